// Data runs: the run list of a non-resident attribute, which maps its virtual cluster numbers
// (VCNs) to logical clusters (LCNs) of the volume.
//
// Each run starts with a header byte h: L = h & 0x0F bytes of run length (unsigned little-endian)
// follow, then O = h >> 4 bytes of cluster offset (signed little-endian, relative to the previous
// run's cluster). O = 0 marks a sparse run. A header byte of 0 ends the list. The first run starts
// at the attribute's first VCN, each next one where the previous ended.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ntfs/ntfs_attribute.h"

namespace kestory {

struct DataRun {
  int64_t FirstVcn = 0;
  int64_t Length = 0;   // clusters
  int64_t Cluster = 0;  // the logical cluster; 0 for a sparse run
  bool Sparse = false;

  bool operator==(const DataRun&) const = default;
};

// Steps through a run list. The list ends at a 0 header byte, at the end of the bytes, at a
// header whose length or offset field does not fit in 8 bytes or in the bytes left, at a
// non-positive length, and where a VCN or cluster sum would leave the 64-bit range, so a damaged
// list always ends. A list whose first VCN is negative has no runs.
class RunListReader {
 public:
  RunListReader(std::span<const uint8_t> runs, int64_t first_vcn);
  // The next run, or false at the end of the list.
  bool Next(DataRun& run);

 private:
  std::span<const uint8_t> runs_;
  size_t position_ = 0;
  int64_t next_vcn_ = 0;
  int64_t cluster_ = 0;
  bool ended_ = false;
};

// All runs of a run list.
std::vector<DataRun> DecodeRunList(std::span<const uint8_t> runs, int64_t first_vcn);

struct VcnMapping {
  bool Found = false;
  int64_t Cluster = 0;       // 0 for a sparse run
  int64_t ClustersLeft = 0;  // in the run, from the VCN on
};

// Maps a VCN of a non-resident attribute: fails unless first VCN <= vcn <= last VCN and a run
// holds it.
VcnMapping MapVcn(const NtfsAttribute& attribute, int64_t vcn);

}  // namespace kestory
