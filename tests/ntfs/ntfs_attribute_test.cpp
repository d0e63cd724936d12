// The attribute walk: which attribute FindAttribute returns, and where a damaged record ends it.
#include <gtest/gtest.h>

#include "ntfs/ntfs_attribute.h"
#include "ntfs_test_image.h"

namespace kestory {
namespace {

using testing::PutLe;
using testing::TestRecord;

// The first byte of a resident value tells the attributes apart.
uint8_t Tag(const std::optional<NtfsAttribute>& attribute) {
  return attribute ? attribute->ResidentValue()[0] : 0;
}

std::vector<uint8_t> Value(uint8_t tag) {
  return {tag, 0, 0, 0};
}

TEST(FindAttribute, SkipCountsEveryAttributePassedAndNamedOnesAreNeverReturned) {
  const std::vector<uint8_t> record = TestRecord(1024)
                                          .Resident(0x10, Value(1))
                                          .Resident(0x30, Value(2))
                                          .Resident(0x80, Value(3), u"ads")
                                          .Resident(0x80, Value(4))
                                          .Resident(0x30, Value(5))
                                          .Resident(0x80, Value(6))
                                          .InMemory();
  struct Case {
    uint16_t type;
    int32_t skip;
    uint8_t tag;  // 0: none
  };
  for (Case c :
       {Case{0x10, 0, 1}, Case{0x30, 0, 2}, Case{0x80, 0, 4}, Case{0x30, 1, 2}, Case{0x30, 2, 5},
        Case{0x30, 3, 5}, Case{0x30, 4, 5}, Case{0x30, 5, 0}, Case{0x80, 3, 4}, Case{0x80, 4, 6},
        Case{0x80, 5, 6}, Case{0x80, 6, 0}, Case{0xB0, 0, 0}}) {
    EXPECT_EQ(Tag(FindAttribute(record, c.type, c.skip)), c.tag)
        << std::hex << c.type << " skip " << std::dec << c.skip;
  }
  // Enumerating with skip 0, 1, 2 ... meets each unnamed $FILE_NAME (some more than once).
  std::vector<uint8_t> seen;
  for (int32_t skip = 0;; ++skip) {
    std::optional<NtfsAttribute> found = FindAttribute(record, 0x30, skip);
    if (!found)
      break;
    seen.push_back(Tag(found));
  }
  EXPECT_EQ(seen, (std::vector<uint8_t>{2, 2, 5, 5, 5}));
}

TEST(FindAttribute, UnknownTypeOrEndMarkerEndsTheWalk) {
  for (uint32_t stop : {0x18u, 0x110u, 0x00u, 0xFFFFu, 0x1FFFFu}) {
    std::vector<uint8_t> unknown(0x20, 0);
    PutLe(unknown, 0, stop, 4);
    PutLe(unknown, 4, 0x20, 4);
    const std::vector<uint8_t> record =
        TestRecord(1024).Resident(0x10, Value(1)).Raw(unknown).Resident(0x80, Value(3)).InMemory();
    EXPECT_EQ(Tag(FindAttribute(record, 0x10, 0)), 1);
    EXPECT_FALSE(FindAttribute(record, 0x80, 0)) << std::hex << stop;
  }
}

TEST(FindAttribute, LengthsThatCannotBeWalkedEndTheWalk) {
  // length 0 (would never advance), shorter than the type and length, and past the record
  for (uint32_t length : {0u, 4u, 0x10000u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> record = TestRecord(1024).Resident(0x10, Value(1)).InMemory();
    const size_t first = record[0x14];
    PutLe(record, first + 4, length, 4);
    EXPECT_FALSE(FindAttribute(record, 0x80, 0)) << length;
    EXPECT_FALSE(FindAttribute(record, 0x10, 1)) << length;
  }
  std::vector<uint8_t> record = TestRecord(1024).Resident(0x80, Value(1)).InMemory();
  PutLe(record, 0x14, 1020, 2);  // first attribute offset near the end
  EXPECT_FALSE(FindAttribute(record, 0x80, 0));
  PutLe(record, 0x14, 0xFFFF, 2);
  EXPECT_FALSE(FindAttribute(record, 0x80, 0));
  EXPECT_FALSE(FindAttribute({}, 0x80, 0));
}

TEST(NtfsAttribute, NamesAndValuesOutsideTheAttributeReadAsEmpty) {
  std::vector<uint8_t> record = TestRecord(1024).Resident(0x80, Value(9), u"Zone").InMemory();
  const size_t first = record[0x14];
  NtfsAttribute attribute{std::span<const uint8_t>(record).subspan(first, 0x28)};
  EXPECT_EQ(attribute.Name(), u"Zone");
  EXPECT_EQ(attribute.ResidentValue().size(), 4u);

  record[first + 0x09] = 200;                  // name length past the attribute
  PutLe(record, first + 0x10, 0x7FFFFFFF, 4);  // value length past the attribute
  NtfsAttribute damaged{std::span<const uint8_t>(record).subspan(first, 0x28)};
  EXPECT_TRUE(damaged.Name().empty());
  EXPECT_TRUE(damaged.ResidentValue().empty());
  // A named attribute is never returned, even when its name is damaged.
  EXPECT_FALSE(FindAttribute(record, 0x80, 0));
}

}  // namespace
}  // namespace kestory
