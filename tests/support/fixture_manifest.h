// The file entries of a fixture image's manifest (tests/fixtures/README.md): one tab-separated
// line "entry VOLUME file PATH SIZE SHA256 DELETED DATE NOTES" per file put on the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestory::testing {

struct ManifestFile {
  std::string path;
  int64_t size = 0;
  std::string sha256;
  bool deleted = false;
  std::string note;  // ";"-separated notes, "-" for none
};

std::vector<ManifestFile> ManifestFiles(const std::string& manifest);

}  // namespace kestory::testing
