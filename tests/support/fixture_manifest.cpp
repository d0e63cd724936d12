#include "support/fixture_manifest.h"

#include <fstream>
#include <sstream>

namespace kestory::testing {

std::vector<ManifestFile> ManifestFiles(const std::string& manifest) {
  std::vector<ManifestFile> files;
  std::ifstream input(manifest);
  std::string line;
  while (std::getline(input, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');)
      fields.push_back(field);
    if (fields.size() < 9 || fields[0] != "entry" || fields[2] != "file")
      continue;
    files.push_back({fields[3], std::stoll(fields[4]), fields[5], fields[6] == "yes", fields[8]});
  }
  return files;
}

}  // namespace kestory::testing
