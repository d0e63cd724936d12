// The header check of the cft setting for the entries a sweep found: the first cluster of a picture
// file (.JPG, .JPEG, .BMP, .PNG, .GIF) must still start as a picture, or the file is rated
// overwritten.
#pragma once

#include <cstdint>
#include <vector>

namespace kestory {

struct DriveInfo;
struct FileInfo;

// A swept FAT entry: its first cluster is read (a cluster that cannot be read rates the entry
// overwritten, whatever its type); a picture whose cluster no previewer takes is rated overwritten.
// Entries without a first data cluster (empty files) keep their status.
void CheckSweptFatHeader(FileInfo& entry, const DriveInfo& drive, std::vector<uint8_t>& buffer);

// A swept NTFS entry with a first cluster (MetaCluster): a picture whose first cluster lies beyond
// the volume, cannot be read, or is taken by no previewer is rated overwritten.
void CheckSweptNtfsHeader(FileInfo& entry, const DriveInfo& drive, std::vector<uint8_t>& buffer);

}  // namespace kestory
