// Allocation-table entry widths and values, and the choice between the table's two copies.
#pragma once

#include <cstdint>

namespace kestory {

// A FAT12/16 volume with fewer clusters than this is read with 12-bit entries.
constexpr int64_t kFat12ClusterLimit = 4087;

// 12, 16 or 32 for a drive's file-system code (FsType) and its cluster count: FAT32 (2) and
// every code but FAT12/16 (1) read 32-bit entries.
int32_t FatWidthFor(uint8_t fs_type, int64_t cluster_count);

// The start of the reserved range of each width: this value and every one above it ends a chain
// (also bad and reserved marks). A 32-bit value keeps its top four bits.
uint32_t FatChainEndThreshold(int32_t width);
bool IsFatChainEnd(uint32_t value, int32_t width);
// The value reduced to the entry width (12 or 16 bits; 32 bits are kept whole).
uint32_t MaskFatValue(uint32_t value, int32_t width);

// What a value read for cluster n means to a chain walk.
enum class FatLink { Free, ChainEnd, Next };
// 0 is free; a chain-end value or n itself ends the chain; 1 counts as the next "cluster" and
// is left to the walk to refuse.
FatLink ClassifyFatValue(uint32_t value, int64_t cluster, int32_t width);

// The copy choice: once set, only the secondary copy is read. Cleared at the start of every FAT
// scan and deleted-entry listing; set only by ChooseSecondaryFat (the deep scan calls it).
extern bool SecondaryFatChosen;
void ChooseSecondaryFat();

}  // namespace kestory
