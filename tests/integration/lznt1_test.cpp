// The LZNT1 decompressor on compression units that ntfs-3g wrote into the NTFS fixture: each
// unit's raw clusters (found with sleuthkit's istat) decompress to the bytes that icat reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "platform/lznt1.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

// NTFS compresses data in units of this many clusters; a unit whose run list maps fewer clusters
// than this, followed by sparse ones, holds its data compressed.
constexpr size_t kUnitClusters = 16;
// Offsets into the NTFS boot sector of the little-endian 16-bit bytes-per-sector field and the
// 8-bit sectors-per-cluster field; their product is the cluster size, e.g. 512 × 8 = 4096 bytes.
constexpr size_t kBootBytesPerSector = 0x0B;
constexpr size_t kBootSectorsPerCluster = 0x0D;

std::string NtfsImage() {
  return std::string(KESTORY_FIXTURE_DIR) + "/ntfs.img";
}

// Runs a sleuthkit tool and returns what it printed on stdout.
std::string ToolOutput(const std::string& command) {
  // Output goes through a temporary file removed on return; a non-zero exit status yields an empty
  // string, which callers treat as failure.
  testing::TempDir dir;
  std::string full = command + " >" + dir.File("out") + " 2>/dev/null";
  if (std::system(full.c_str()) != 0)
    return {};
  return testing::ReadFileBytes(dir.File("out"));
}

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

// count bytes of the image at offset; shorter when the image ends first.
std::vector<uint8_t> ImageBytes(uint64_t offset, size_t count) {
  std::vector<uint8_t> bytes(count);
  std::ifstream in(NtfsImage(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  // gcount is how many bytes were really read, so a read past the end of the image shrinks the
  // vector instead of leaving trailing zeros.
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// The clusters of the unnamed $DATA attribute as istat lists them (0 = sparse).
std::vector<uint64_t> DataClusters(const std::string& istat) {
  std::vector<uint64_t> clusters;
  std::istringstream lines(istat);
  std::string line;
  bool in_data = false;
  while (std::getline(lines, line)) {
    // Each "Type:" header switches collection on or off, so only run-list lines under the unnamed
    // $DATA header are gathered; number extraction on a line stops at the first token that is not
    // an unsigned integer.
    if (line.rfind("Type:", 0) == 0) {
      in_data = line.find("$DATA (128-") != std::string::npos;
      continue;
    }
    if (!in_data)
      continue;
    std::istringstream numbers(line);
    uint64_t cluster = 0;
    while (numbers >> cluster)
      clusters.push_back(cluster);
  }
  return clusters;
}

class Lznt1Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Lznt1Fixture, CompressedUnitsDecompressToWhatSleuthkitReads) {
  const std::string path = GetParam();
  std::vector<uint8_t> boot = ImageBytes(0, 512);
  const size_t cluster_bytes = size_t{platform::ReadLe16(boot, kBootBytesPerSector)} *
                               platform::ReadLe8(boot, kBootSectorsPerCluster);
  ASSERT_GT(cluster_bytes, 0u);

  std::string inode = ToolOutput("ifind -n " + Quoted(path) + " " + NtfsImage());
  ASSERT_FALSE(inode.empty()) << path;
  // Only the first line of ifind's output is kept as the record number handed to istat and icat.
  inode = inode.substr(0, inode.find_first_of("\n"));
  std::vector<uint64_t> clusters = DataClusters(ToolOutput("istat " + NtfsImage() + " " + inode));
  std::string expected = ToolOutput("icat " + NtfsImage() + " " + inode);
  ASSERT_FALSE(expected.empty());

  const size_t unit_bytes = kUnitClusters * cluster_bytes;
  int compressed_units = 0;
  // Only whole units are walked; a trailing group shorter than kUnitClusters is never examined.
  for (size_t first = 0; first + kUnitClusters <= clusters.size(); first += kUnitClusters) {
    size_t mapped = 0;
    while (mapped < kUnitClusters && clusters[first + mapped] != 0)
      ++mapped;
    // Only leading mapped clusters are counted: 5 mapped clusters followed by 11 sparse ones means
    // 5 clusters of compressed data that expand to up to a full unit.
    if (mapped == 0 || mapped == kUnitClusters)
      continue;  // sparse or stored uncompressed
    SCOPED_TRACE(::testing::Message() << "unit at cluster " << first);
    std::vector<uint8_t> raw;
    for (size_t i = 0; i < mapped; ++i) {
      std::vector<uint8_t> cluster = ImageBytes(clusters[first + i] * cluster_bytes, cluster_bytes);
      ASSERT_EQ(cluster.size(), cluster_bytes);
      raw.insert(raw.end(), cluster.begin(), cluster.end());
    }
    std::vector<uint8_t> unit(unit_bytes, 0);
    std::optional<size_t> produced = platform::DecompressLznt1(raw, unit);
    ASSERT_TRUE(produced);
    const size_t start = first * cluster_bytes;
    ASSERT_LT(start, expected.size());
    // The file's last unit may be short: a 70000-byte file with 4096-byte clusters has its second
    // unit start at 65536, so only 4464 bytes are compared.
    const size_t want = std::min(unit_bytes, expected.size() - start);
    ASSERT_GE(*produced, want);
    EXPECT_TRUE(std::equal(unit.begin(), unit.begin() + static_cast<ptrdiff_t>(want),
                           expected.begin() + static_cast<ptrdiff_t>(start)));
    ++compressed_units;

    // The same unit cut short inside its chunks no longer decompresses.
    raw.resize(raw.size() / 2);
    std::vector<uint8_t> again(unit_bytes, 0);
    std::optional<size_t> cut = platform::DecompressLznt1(raw, again);
    EXPECT_TRUE(!cut || *cut < want);
  }
  EXPECT_GT(compressed_units, 0) << "no compressed unit found in " << path;
}

INSTANTIATE_TEST_SUITE_P(NtfsFixture, Lznt1Fixture,
                         ::testing::Values("/Compressed/Compressible text.txt",
                                           "/Compressed/Deleted compressed.txt"));

}  // namespace
}  // namespace kestory
