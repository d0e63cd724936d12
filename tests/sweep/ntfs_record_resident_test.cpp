// IsResidentFileRecord: which 1,024-byte blocks give a small file straight out of its record.
#include <gtest/gtest.h>

#include <functional>

#include "sweep/resident_file_record.h"
#include "swept_ntfs_test_records.h"

namespace kestory {
namespace {

using testing::EncodeRun;
using testing::FileNameValue;
using testing::Reference;
using testing::RunList;
using testing::StandardInformation;
using testing::TestRecord;

TestRecord FileRecord(uint16_t flags, uint8_t name_space) {
  TestRecord record(1024, 40, flags);
  record.Resident(0x10, StandardInformation())
      .Resident(0x30, FileNameValue(Reference(5, 5), u"note.txt", name_space));
  return record;
}

TEST(IsResidentFileRecord, TakesSmallFilesOutOfIntactFileRecordsOnly) {
  // 700 bytes fit inside the 1,024-byte record as resident data, so this vector is both the data
  // each accepted case must give back and the source of its expected size of 700.
  const std::vector<uint8_t> value(700, 'v');
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> block;
    bool expected;
  };
  // Each case builds its block in a lambda, so every call returns a fresh copy; the loop below
  // calls block() twice for an accepted case.
  const std::vector<Case> cases = {
      {"deleted file", [&] { return FileRecord(0, 1).Resident(0x80, value).OnDisk(); }, true},
      {"file in use", [&] { return FileRecord(1, 3).Resident(0x80, value).OnDisk(); }, true},
      {"DOS name only", [&] { return FileRecord(0, 2).Resident(0x80, value).OnDisk(); }, true},
      {"POSIX name only", [&] { return FileRecord(0, 0).Resident(0x80, value).OnDisk(); }, false},
      {"directory", [&] { return FileRecord(2, 1).Resident(0x80, value).OnDisk(); }, false},
      {"non-resident data",
       [&] {
         // The data attribute here is non-resident: its content is described by a run list rather
         // than held in the record, with 4,096 bytes allocated and 700 in use, so the record has
         // no bytes of its own to give.
         return FileRecord(0, 1)
             .NonResident(0x80, 0, 0, RunList({EncodeRun(1, 100, 1, 1)}), 4096, 700)
             .OnDisk();
       },
       false},
      {"no data", [&] { return FileRecord(0, 1).OnDisk(); }, false},
      {"extension record", [&] { return FileRecord(0, 1).Base(30).Resident(0x80, value).OnDisk(); },
       false},
      {"check words differ",
       [&] {
         // NTFS keeps a check word in the last two bytes of each 512-byte sector of a record,
         // which must match the record's update sequence number.
         std::vector<uint8_t> block = FileRecord(0, 1).Resident(0x80, value).OnDisk();
         // Flipping one bit of byte 510 makes sector 0's check word differ from that number, so
         // the record is refused.
         block[510] ^= 1;
         return block;
       },
       false},
      {"shorter than a record",
       [&] {
         std::vector<uint8_t> block = FileRecord(0, 1).Resident(0x80, value).OnDisk();
         // Cut to 1,000 bytes, the block is below the 1,024-byte record it claims to hold.
         block.resize(1000);
         return block;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data;
    std::string name;
    // Starting at -1 means a result that leaves size untouched fails the check against 700.
    int64_t size = -1;
    EXPECT_EQ(IsResidentFileRecord(c.block(), &data, name, size), c.expected);
    if (c.expected) {
      EXPECT_EQ(name, "note.txt");
      EXPECT_EQ(size, 700);
      EXPECT_EQ(data, value);
      // Passing no data buffer must still give the same verdict for the record.
      EXPECT_TRUE(IsResidentFileRecord(c.block(), nullptr, name, size));
    }
  }
}

}  // namespace
}  // namespace kestory
