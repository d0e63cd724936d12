// Partition tables through libblkid: MBR with an extended partition, GPT, and images without one.
#include <gtest/gtest.h>

#include "platform/volumes.h"
#include "test_images.h"

namespace kestory::platform {
namespace {

TEST(PartitionTable, MbrListsPrimaryContainerAndLogicalPartitions) {
  testing::TempDir temp;
  std::string image = temp.File("disk.img");
  testing::MakeMbrImage(image);
  std::vector<PartitionEntry> table = ReadPartitionTable(image);
  // Four entries: primaries 1 and 2, the extended container 3, and logical 5. Logical numbering
  // starts at 5, so there is no entry numbered 4.
  ASSERT_EQ(table.size(), 4u);
  struct Expected {
    int number;
    uint64_t start;
    uint64_t length;
    uint32_t type;
    bool container;
  };
  // Partitions 2 and 3 have no length constants, so their lengths are sector counts times 512:
  // 4096 sectors is 2 MiB and 16384 sectors is 8 MiB. Type 0x05 is the extended container.
  const Expected expected[] = {
      {1, testing::kP1Start, testing::kP1Length, 0x06, false},
      {2, testing::kP2Start, 4096 * 512, 0x07, false},
      {3, testing::kP3Start, 16384 * 512, 0x05, true},
      {5, testing::kP5Start, testing::kP5Length, 0x0B, false},
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(table[i].number, expected[i].number) << i;
    EXPECT_EQ(table[i].start_bytes, expected[i].start) << i;
    EXPECT_EQ(table[i].length_bytes, expected[i].length) << i;
    EXPECT_EQ(table[i].type, expected[i].type) << i;
    EXPECT_EQ(table[i].is_container, expected[i].container) << i;
  }
}

TEST(PartitionTable, GptEntriesCarryTheGptMarker) {
  // Returns early, and so passes without checking anything, when NeedTools returns false.
  if (!testing::NeedTools("sgdisk"))
    return;
  testing::TempDir temp;
  std::string image = temp.File("gpt.img");
  testing::MakeBlankFile(image, 16ull << 20);
  // The last sector given to -n is inclusive: 2048 to 10239 is 8192 sectors, and 10240 to 20479 is
  // 10240 sectors.
  ASSERT_EQ(testing::RunProgram({"sgdisk", "-n", "1:2048:10239", "-n", "2:10240:20479", image}), 0);
  std::vector<PartitionEntry> table = ReadPartitionTable(image);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].number, 1);
  EXPECT_EQ(table[0].start_bytes, 2048u * 512);
  EXPECT_EQ(table[0].length_bytes, 8192u * 512);
  EXPECT_EQ(table[1].start_bytes, 10240u * 512);
  EXPECT_EQ(table[1].length_bytes, 10240u * 512);
  for (const auto& entry : table) {
    // Every GPT entry carries type 1 instead of a byte type code, and none is a container.
    EXPECT_EQ(entry.type, 1u);
    EXPECT_FALSE(entry.is_container);
  }
}

TEST(PartitionTable, BareFileSystemsAndBlankImagesHaveNone) {
  testing::TempDir temp;
  std::string fat = temp.File("fat.img");
  ASSERT_TRUE(testing::MakeFatImage(fat, 16, 16384));
  EXPECT_TRUE(ReadPartitionTable(fat).empty());
  std::string blank = temp.File("blank.img");
  testing::MakeBlankFile(blank, 1 << 20);
  EXPECT_TRUE(ReadPartitionTable(blank).empty());
  // A path that does not exist also yields an empty table rather than an error.
  EXPECT_TRUE(ReadPartitionTable(temp.File("missing.img")).empty());
}

}  // namespace
}  // namespace kestory::platform
