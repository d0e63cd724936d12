// The names behind the device namespace: which volume a drive letter stands for, which disk a
// "\\.\PhysicalDriveN" number is, and which image files are attached (with their sector size).
// The enumeration fills the letter and disk tables; OpenDevice reads them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestory::platform {

struct AttachedImage {
  std::string path;  // absolute path of the image file
  uint32_t sector_size = 512;
  bool sector_size_given = false;  // attached with an explicit sector size
};

// Attached images in the order they were attached.
std::vector<AttachedImage> AttachedImageList();
// The sector size of an attached image file, 0 when the path is not attached.
uint32_t AttachedImageSectorSize(const std::string& path);
// The attached image of a path, if it is attached.
std::optional<AttachedImage> FindAttachedImage(const std::string& path);

// Letter table: lower-case letter -> volume device path.
void SetLetterTable(const std::map<char, std::string>& letters);
std::map<char, std::string> LetterTable();
// Disk table: "\\.\PhysicalDriveN" number -> disk device path (block device or image file).
void SetDiskTable(const std::map<int, std::string>& disks);
std::string DiskPathOfNumber(int number);

// Splits "FILE#pN" into FILE and N. False when the name has no such suffix.
bool SplitImagePartitionName(const std::string& name, std::string* file, int* partition_number);

}  // namespace kestory::platform
