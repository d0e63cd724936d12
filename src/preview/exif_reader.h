// TExif: the four strings a picture's caption shows from a JPEG's EXIF block (description, make,
// model, date and time), read from the first image file directory of the block's TIFF structure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestory {

class TExif {
 public:
  // Empties the four strings.
  void Reset();
  // Finds the first APP1 "Exif" segment of the JPEG data and reads the four strings from it. A
  // string whose tag is absent or cannot be read stays empty. False when no EXIF block was found.
  bool Read(std::span<const uint8_t> jpeg);

  const std::string& Description() const { return description_; }
  const std::string& Make() const { return make_; }
  const std::string& Model() const { return model_; }
  const std::string& DateTime() const { return date_time_; }
  bool BigEndian() const { return big_endian_; }

 private:
  void ReadDirectory(std::span<const uint8_t> tiff);

  std::string description_;
  std::string make_;
  std::string model_;
  std::string date_time_;
  bool big_endian_ = false;
};

// The JPEG thumbnail a camera stores in the EXIF block (the second image file directory's
// JPEGInterchangeFormat offset and length), copied into thumbnail. False when the data holds no
// EXIF block, no thumbnail, or one that does not lie wholly inside the block.
bool ReadExifThumbnail(std::span<const uint8_t> jpeg, std::string& thumbnail);

// The caption lines of a JPEG's EXIF block: "Description: ...", "Date: ...", "Camera: make model",
// each only when it has something to say.
std::vector<std::string> ReadExifCaption(std::span<const uint8_t> jpeg);

}  // namespace kestory
