// Update-sequence fix-ups and the boot-sector rules.
#include <gtest/gtest.h>

#include "ntfs/mft_record.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs_test_image.h"

namespace kestory {
namespace {

using testing::PutLe;
using testing::TestRecord;

// For each size there is one 512-byte stride per 512 bytes, so 4096 gives 8 strides. The last word
// of stride i is set to 0xC000+i. OnDisk hides these words, and ApplyFixups must put each one back
// so the result equals the in-memory image.
TEST(Fixups, RestoreTheSavedWordOfEveryStride) {
  for (size_t size : {512u, 1024u, 4096u}) {
    TestRecord built(size, 7);
    for (size_t i = 1; i <= size / 512; ++i)
      PutLe(built.Bytes(), i * 512 - 2, 0xC000 + i, 2);
    std::vector<uint8_t> record = built.OnDisk();
    ASSERT_TRUE(HasFileSignature(record));
    ASSERT_TRUE(ApplyFixups(record));
    EXPECT_EQ(record, built.InMemory()) << size;
  }
}

// The saved word is restored even when a stride does not end in the check value. So 0x1234 at
// offset 510 comes back as the little-endian bytes 0x34, 0x12.
TEST(Fixups, CheckValueIsNotCompared) {
  TestRecord built(1024);
  PutLe(built.Bytes(), 510, 0x1234, 2);
  std::vector<uint8_t> record = built.OnDisk();
  PutLe(record, 1022, 0x5555, 2);  // a stride that does not end in the check value
  ASSERT_TRUE(ApplyFixups(record));
  EXPECT_EQ(record[510], 0x34);
  EXPECT_EQ(record[511], 0x12);
}

TEST(Fixups, ArrayOrStridesOutsideTheRecordFailWithoutChange) {
  struct Case {
    uint16_t offset;
    uint16_t count;
  };
  // Offset 0x04 gives the array's place and 0x06 its count. At offset 1020, three words end at
  // 1026, past the 1024-byte record. A count of 4 asks for three strides, 1536 bytes. Each case
  // must fail and leave every byte as it was.
  for (Case c : {Case{1020, 3}, Case{0xFFFF, 3}, Case{0x30, 4}, Case{0x30, 0xFFFF}}) {
    std::vector<uint8_t> record = TestRecord(1024).OnDisk();
    PutLe(record, 0x04, c.offset, 2);
    PutLe(record, 0x06, c.count, 2);
    const std::vector<uint8_t> before = record;
    EXPECT_FALSE(ApplyFixups(record)) << c.offset << " " << c.count;
    EXPECT_EQ(record, before);
  }
  std::vector<uint8_t> tiny(3, 0);
  EXPECT_TRUE(ApplyFixups(tiny));  // no array: nothing to apply
  // Three bytes cannot hold the four-byte "FILE" signature.
  EXPECT_FALSE(HasFileSignature(tiny));
}

// The boot sector has 512-byte sectors and 8 sectors per cluster, giving 4096-byte clusters. The
// MFT is at cluster 4, and the record-size byte 0xF6 gives 1024-byte records. The FAT-only fields
// stay zero.
std::vector<uint8_t> NtfsBoot() {
  std::vector<uint8_t> boot(512, 0);
  const char oem[] = "NTFS    ";
  std::copy(oem, oem + 8, boot.begin() + 3);
  PutLe(boot, 0x0B, 512, 2);
  boot[0x0D] = 8;
  PutLe(boot, 0x18, 63, 2);
  PutLe(boot, 0x28, 131071, 8);
  PutLe(boot, 0x30, 4, 8);
  boot[0x40] = 0xF6;
  PutLe(boot, 0x1FE, 0xAA55, 2);
  return boot;
}

TEST(NtfsBootSector, ValidOnlyWithNtfsNameSignatureAndNoFatFields) {
  EXPECT_TRUE(NtfsBootSectorValid(NtfsBoot()));
  struct Change {
    size_t offset;
    uint8_t value;
  };
  // Each change breaks one rule. The changes are the OEM name, zero sectors per cluster, a nonzero
  // FAT field (reserved sectors, FAT count, root entries, 16-bit sector count, sectors per FAT, or
  // the high byte of the 32-bit sector count), and the 0xAA55 signature.
  for (Change c :
       {Change{0x03, 'X'}, Change{0x0D, 0}, Change{0x0E, 1}, Change{0x10, 2}, Change{0x11, 1},
        Change{0x13, 1}, Change{0x16, 1}, Change{0x23, 1}, Change{0x1FE, 0}}) {
    std::vector<uint8_t> boot = NtfsBoot();
    boot[c.offset] = c.value;
    EXPECT_FALSE(NtfsBootSectorValid(boot)) << std::hex << c.offset;
  }
  // mkntfs leaves the CHS geometry 0 on image files and many devices; no read needs it.
  std::vector<uint8_t> no_geometry = NtfsBoot();
  PutLe(no_geometry, 0x18, 0, 2);
  PutLe(no_geometry, 0x1A, 0, 2);
  EXPECT_TRUE(NtfsBootSectorValid(no_geometry));
  // Clusters above 64 KiB: a byte above 0x80 is a negative power of two of sectors.
  for (const auto& [byte, bytes] :
       {std::pair{0x80, 65536}, std::pair{0xF8, 131072}, std::pair{0xF4, 2 * 1024 * 1024}}) {
    std::vector<uint8_t> large = NtfsBoot();
    large[0x0D] = static_cast<uint8_t>(byte);
    EXPECT_TRUE(NtfsBootSectorValid(large));
    // 0xF8 is -8, giving 2^8 = 256 sectors of 512 bytes, which is 131072. 0xF4 is -12, giving 4096
    // sectors, which is 2 MiB. 0x80 gives 128 sectors, which is 65536.
    EXPECT_EQ(ReadNtfsGeometry(large).ClusterBytes(), bytes) << std::hex << byte;
  }
  EXPECT_FALSE(NtfsBootSectorValid(std::vector<uint8_t>(100, 0)));
  NtfsGeometry geometry = ReadNtfsGeometry(NtfsBoot());
  EXPECT_EQ(geometry.ClusterBytes(), 4096);
  EXPECT_EQ(geometry.TotalSectors, 131071);
  EXPECT_EQ(geometry.MftCluster, 4);
  // The byte 0xF6 is kept as its signed value.
  EXPECT_EQ(geometry.ClustersPerMftRecord, -10);
}

TEST(NtfsBootSector, RecordSizeIsClustersWhenPositiveAndPowerOfTwoWhenNegative) {
  struct Case {
    uint8_t byte;
    int64_t cluster_bytes;
    int64_t record_bytes;
  };
  // A positive byte counts clusters: 0x02 with 512-byte clusters gives 1024. A negative byte n
  // gives 2^-n whatever the cluster size: 0xF6 gives 1024. Results that are not a power of two
  // (0x03 gives 1536), larger than 65536 (0xEF gives 131072), or from nonsense exponents or a zero
  // cluster size come back as 0.
  for (Case c :
       {Case{0xF6, 4096, 1024}, Case{0xF6, 512, 1024}, Case{0xF4, 65536, 4096},
        Case{0xF7, 512, 512}, Case{0x01, 4096, 4096}, Case{0x02, 512, 1024}, Case{0x04, 1024, 4096},
        // damaged: zero, too large, not a power of two, nonsense exponents
        Case{0x00, 4096, 0}, Case{0x7F, 4096, 0}, Case{0x7F, 512, 0}, Case{0x03, 512, 0},
        Case{0x80, 4096, 0}, Case{0xC1, 4096, 0}, Case{0xF0, 4096, 65536}, Case{0xEF, 4096, 0},
        Case{0xFF, 4096, 0}, Case{0x01, 0, 0}}) {
    EXPECT_EQ(MftRecordBytes(static_cast<int8_t>(c.byte), c.cluster_bytes), c.record_bytes)
        << std::hex << int{c.byte} << " " << std::dec << c.cluster_bytes;
  }
}

}  // namespace
}  // namespace kestory
