// Run-list decoding and VCN mapping.
#include <gtest/gtest.h>

#include "ntfs/data_runs.h"
#include "ntfs_test_image.h"

namespace kestory {
namespace {

using testing::EncodeRun;
using testing::RunList;
using testing::TestRecord;

TEST(DataRuns, HeaderGivesLengthAndSignedRelativeOffset) {
  const std::vector<uint8_t> runs = {0x21, 0x18, 0x34, 0x56,        // 0x18 at +0x5634
                                     0x31, 0x01, 0x00, 0x00, 0x80,  // 1 at -0x800000
                                     0x01, 0x10,                    // 16 sparse
                                     0x11, 0x02, 0xFF,              // 2 at -1
                                     0x00, 0x11, 0x01, 0x01};       // end; the rest is ignored
  const std::vector<DataRun> decoded = DecodeRunList(runs, 0);
  const std::vector<DataRun> expected = {
      {0, 0x18, 0x5634, false},
      {0x18, 1, 0x5634 - 0x800000, false},
      {0x19, 16, 0, true},
      {0x29, 2, 0x5634 - 0x800000 - 1, false},
  };
  EXPECT_EQ(decoded, expected);
}

TEST(DataRuns, DamagedListsEnd) {
  struct Case {
    std::vector<uint8_t> runs;
    size_t good_runs;
  };
  const Case cases[] = {
      {{0x11, 0x05, 0x10, 0x21, 0x04}, 1},                                      // truncated run
      {{0x11, 0x05, 0x10, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00}, 1},           // 9 length bytes
      {{0x11, 0x05, 0x10, 0x91, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1},           // 9 offset bytes
      {{0x11, 0x00, 0x10, 0x11, 0x01, 0x01, 0x00}, 0},                          // zero length
      {{0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x00}, 0},  // > int64
      // a cluster sum that leaves the 64-bit range
      {{0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x11, 0x01, 0x7F, 0x00}, 1},
      {{}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeRunList(c.runs, 0).size(), c.good_runs);
  // VCNs that would pass the 64-bit end.
  const std::vector<uint8_t> huge = {0x48, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0x7F, 0x10, 0x01, 0x01, 0x00};
  EXPECT_EQ(DecodeRunList(huge, 0).size(), 1u);
  EXPECT_EQ(DecodeRunList(huge, 5).size(), 0u);
}

NtfsAttribute Attribute(std::vector<uint8_t>& storage, int64_t first_vcn, int64_t last_vcn,
                        const std::vector<uint8_t>& runs) {
  storage = TestRecord(1024).NonResident(0x80, first_vcn, last_vcn, runs, 0, 0).InMemory();
  return NtfsAttribute{std::span<const uint8_t>(storage).subspan(storage[0x14])};
}

TEST(MapVcn, FindsTheRunAndTheClustersLeftInIt) {
  std::vector<uint8_t> storage;
  // 4 at 100, 3 sparse, 5 at 60, starting at VCN 10
  const NtfsAttribute attribute =
      Attribute(storage, 10, 21,
                RunList({EncodeRun(4, 100, 1, 1), EncodeRun(3, 0, 1, 0), EncodeRun(5, -40, 1, 1)}));
  struct Case {
    int64_t vcn;
    bool found;
    int64_t cluster;
    int64_t left;
  };
  for (Case c : {Case{9, false, 0, 0}, Case{10, true, 100, 4}, Case{13, true, 103, 1},
                 Case{14, true, 0, 3}, Case{16, true, 0, 1}, Case{17, true, 60, 5},
                 Case{21, true, 64, 1}, Case{22, false, 0, 0}, Case{-1, false, 0, 0}}) {
    const VcnMapping mapping = MapVcn(attribute, c.vcn);
    EXPECT_EQ(mapping.Found, c.found) << c.vcn;
    EXPECT_EQ(mapping.Cluster, c.cluster) << c.vcn;
    EXPECT_EQ(mapping.ClustersLeft, c.left) << c.vcn;
  }
  // Last VCN beyond the runs: the VCN passes the range test but no run holds it.
  const NtfsAttribute short_runs = Attribute(storage, 0, 100, RunList({EncodeRun(4, 100, 1, 1)}));
  EXPECT_TRUE(MapVcn(short_runs, 3).Found);
  EXPECT_FALSE(MapVcn(short_runs, 4).Found);
  // A negative first VCN maps nothing.
  const NtfsAttribute before_zero = Attribute(storage, -5, 10, RunList({EncodeRun(20, 100, 1, 1)}));
  EXPECT_FALSE(MapVcn(before_zero, 3).Found);
  EXPECT_TRUE(DecodeRunList(before_zero.RunList(), -5).empty());
  // A run that maps below cluster 0 is not a mapping.
  const NtfsAttribute negative = Attribute(storage, 0, 3, RunList({EncodeRun(4, -5, 1, 1)}));
  EXPECT_FALSE(MapVcn(negative, 0).Found);
}

}  // namespace
}  // namespace kestory
