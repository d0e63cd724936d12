// Where the data of deleted FAT files lies once their chains are cleared. Deleting a file frees
// its clusters and clears their table entries, so only the first cluster is known. The file is
// taken to run on over the clusters after its first one, passing over those that certainly hold
// something else:
//   - clusters allocated in the table: a live file owns them now;
//   - clusters of another deleted file that was being written at the same time (their write
//     intervals meet): its first cluster, and the clusters already placed for it.
// Files are placed in order of first cluster, so of two files written interleaved the one that
// starts first takes the free clusters after it, and the other passes over them.
//
// Only the clusters before the first one passed over are the file's for sure (the leading run);
// the rest is the likeliest place of its data, which the copy writes and the rating does not
// count.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/file_info.h"
#include "fat/fat_volume.h"

namespace kestory {

struct FatDeletedFile {
  int32_t Position = 0;  // the file's catalogue position
  int64_t FirstCluster = 0;
  int64_t Clusters = 0;  // the size in clusters, rounded up
  // The time the file was being written: from its creation (with the 10-ms part) to its last
  // write (kept to 2 s, so 2 s later), or only its creation when the last write is older (a
  // copied file keeps its source's last-write time).
  DateTime WriteStart = 0;
  DateTime WriteEnd = 0;
  bool TimeKnown = false;  // the entry carries a valid creation date
};

// A FatDeletedFile from a catalogue entry of a FAT deleted file.
FatDeletedFile DescribeFatDeletedFile(const FileInfo& entry, int32_t position, uint8_t created_fine,
                                      int64_t cluster_bytes);

struct FatClusterRun {
  int64_t First = 0;
  int64_t Count = 0;
};

struct FatPlacement {
  std::vector<FatClusterRun> Runs;  // the file's clusters in file order
  int64_t Placed = 0;               // clusters in Runs (fewer than the file's when the volume ends)
  int64_t Leading = 0;              // clusters before the first one passed over
};

// True when two files starting at different clusters were being written at the same time. Files
// without a valid creation date are never, and neither are files of a crowd that shares one
// write time exactly (a device without a clock stamps every file alike): PlaceFatFiles leaves
// them out.
bool WrittenTogether(const FatDeletedFile& a, const FatDeletedFile& b);

// The placement of every file (by index into files). A file whose first cluster is not a free
// data cluster gets none (no runs): it is overwritten, or not deleted. Stops early on a stop
// request, leaving the rest empty.
std::vector<FatPlacement> PlaceFatFiles(FatVolume& volume,
                                        const std::vector<FatDeletedFile>& files);

// A placement as FileInfo::DataExtents stores it: first cluster and count of each run in turn.
std::vector<int64_t> PlacementExtents(const FatPlacement& placement);

}  // namespace kestory
