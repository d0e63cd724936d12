// Where the data of deleted FAT files lies once their chains are cleared. Deleting a file frees
// its clusters and clears their table entries, so only the first cluster and the size are known.
//
// Each file is first read the plain way: it runs on over the free clusters after its first one,
// passing over allocated clusters (a live file owns them now). That is right for every file whose
// clusters were contiguous, and for a file written around live files.
//
// It cannot be right where the plain reading of a file runs over the first cluster of another
// deleted file that was being written at the same time (a file that overwrote an older one, or
// was overwritten by a newer one, explains itself by the claims instead). Such files are placed
// together over the free clusters between and after them, as files written one after another
// into ascending free clusters leave them: each first cluster is its file's; a free cluster goes
// on with the file of the cluster before it while that file needs more, else to the earliest
// started file that still does. The joint placement is kept only when it gives every file of the
// group all its clusters with no cluster left over between them; otherwise the plain readings
// stay.
//
// Only the clusters before the first one passed over are the file's for sure (the leading run),
// and in a joint placement only those placed while no other started file of the group still
// needed clusters; the rest is the likeliest place of its data, which the copy writes and the
// rating does not count, so a file placed jointly is not rated intact.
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

// What placing files asks of a volume: which cluster numbers are data clusters, and each one's
// allocation-table entry (0: free). The FAT engine answers from its volume, the sweep from the
// tables it found (or none: every cluster free).
class FatClusterMap {
 public:
  virtual ~FatClusterMap() = default;
  virtual bool IsDataCluster(int64_t cluster) const = 0;
  virtual uint32_t TableEntry(int64_t cluster) = 0;
};

// The placement of every file (by index into files). A file whose first cluster is not a free
// data cluster gets none (no runs): it is overwritten, or not deleted. Stops early on a stop
// request, leaving the rest empty.
std::vector<FatPlacement> PlaceFatFiles(FatClusterMap& map,
                                        const std::vector<FatDeletedFile>& files);
std::vector<FatPlacement> PlaceFatFiles(FatVolume& volume,
                                        const std::vector<FatDeletedFile>& files);

// A placement as FileInfo::DataExtents stores it: first cluster and count of each run in turn.
std::vector<int64_t> PlacementExtents(const FatPlacement& placement);

}  // namespace kestory
