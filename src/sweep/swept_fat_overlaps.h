// Deleted FAT files found by the sweep lost their chains: only the first cluster and the size of
// each are known. They are placed as the FAT engine places them (fat/fat_placement.h): each read
// on from its first cluster over free clusters, files written at the same time placed together.
// Where two placements take the same cluster (files written in turns, a file that reused an older
// one's clusters), the FAT engine's claims give it to the file created later; a file's status is
// the share of its clusters in the leading run of its placement that it keeps.
#pragma once

namespace kestory {

struct SweepContext;

// Lowers the status of this sweep's deleted FAT entries (from context.FirstEntry on) to that
// share. Needs the volume's cluster size; nothing without it.
void RateOverlappingSweptFatEntries(SweepContext& context);

}  // namespace kestory
