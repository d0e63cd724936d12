/*
 * Parses a tab-separated manifest into a Manifest. "image" lines set the image and sector sizes,
 * "region" lines append regions, and "entry" lines of type file or dir append entries, keeping the
 * manifest's order. ManifestFiles drops folders, and DeletedManifestFiles narrows that to deleted
 * files; each call rereads the manifest file.
 */
#include "support/fixture_manifest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kestory::testing {

const ManifestRegion* Manifest::Region(const std::string& name) const {
  for (const ManifestRegion& region : regions) {
    // A linear search, so with duplicate names the first region wins.
    if (region.name == name)
      return &region;
  }
  return nullptr;
}

Manifest ReadManifest(const std::string& manifest) {
  Manifest result;
  std::ifstream input(manifest);
  // An unreadable manifest records a nonfatal test failure and yields an empty Manifest whose
  // sector size stays 512.
  if (!input) {
    ADD_FAILURE() << "cannot read the manifest " << manifest;
    return result;
  }
  std::string line;
  while (std::getline(input, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');)
      fields.push_back(field);
    // Lines with too few fields or another first word are skipped; std::stoll and std::stoul throw
    // on non-numeric text.
    if (fields.size() >= 4 && fields[0] == "image") {
      result.image_bytes = std::stoll(fields[2]);
      result.sector_bytes = static_cast<uint32_t>(std::stoul(fields[3]));
    } else if (fields.size() >= 6 && fields[0] == "region") {
      result.regions.push_back(
          {fields[1], std::stoll(fields[2]), std::stoll(fields[3]), fields[4], fields[5]});
    } else if (fields.size() >= 9 && fields[0] == "entry" &&
               (fields[2] == "file" || fields[2] == "dir")) {
      ManifestFile entry;
      entry.volume = fields[1];
      entry.folder = fields[2] == "dir";
      entry.path = fields[3];
      // A size of "-" is stored as 0.
      entry.size = fields[4] == "-" ? 0 : std::stoll(fields[4]);
      entry.sha256 = fields[5];
      entry.deleted = fields[6] == "yes";
      entry.modified = fields[7];
      entry.note = fields[8];
      result.entries.push_back(entry);
    }
  }
  return result;
}

std::vector<ManifestFile> ManifestFiles(const std::string& manifest) {
  std::vector<ManifestFile> files;
  // The Manifest is a temporary, so its entries can be moved out.
  for (ManifestFile& entry : ReadManifest(manifest).entries) {
    if (!entry.folder)
      files.push_back(std::move(entry));
  }
  return files;
}

std::vector<ManifestFile> DeletedManifestFiles(const std::string& manifest) {
  std::vector<ManifestFile> files;
  for (ManifestFile& file : ManifestFiles(manifest)) {
    if (file.deleted)
      files.push_back(std::move(file));
  }
  return files;
}

}  // namespace kestory::testing
