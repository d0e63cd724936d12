// A fixture image's manifest (tests/fixtures/README.md): tab-separated lines
//   image   NAME    BYTES   SECTOR_BYTES
//   region  NAME    OFFSET  LENGTH  CONTENT  NOTE
//   entry   VOLUME  TYPE    PATH    SIZE     SHA256  DELETED  MODIFIED  NOTE
// one "entry" per file or folder put on the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestory::testing {

// A file or folder entry.
struct ManifestFile {
  std::string path;  // "/Documents/Deleted big.bin"
  int64_t size = 0;
  std::string sha256;
  bool deleted = false;
  std::string note;      // ";"-separated notes, "-" for none
  std::string volume;    // the region the entry is on ("-" for an image that is one volume)
  std::string modified;  // "2020-01-03 22:20:02", UTC
  bool folder = false;

  std::string Name() const { return path.substr(path.rfind('/') + 1); }
  // The folder path with its final "/" ("/" for the root).
  std::string Folder() const { return path.substr(0, path.rfind('/') + 1); }
  bool Noted(const std::string& token) const {
    return (";" + note + ";").find(";" + token + ";") != std::string::npos;
  }
};

struct ManifestRegion {
  std::string name;
  int64_t offset = 0;
  int64_t length = 0;
  std::string content;
  std::string note;
};

struct Manifest {
  int64_t image_bytes = 0;
  uint32_t sector_bytes = 512;
  std::vector<ManifestRegion> regions;
  std::vector<ManifestFile> entries;  // files and folders, in the manifest's order

  // The region of that name, null when there is none.
  const ManifestRegion* Region(const std::string& name) const;
};

// The whole manifest; a manifest that cannot be read fails the test that asks for it.
Manifest ReadManifest(const std::string& manifest);
// The file entries of a manifest (no folders).
std::vector<ManifestFile> ManifestFiles(const std::string& manifest);
// The deleted file entries of a manifest.
std::vector<ManifestFile> DeletedManifestFiles(const std::string& manifest);

}  // namespace kestory::testing
