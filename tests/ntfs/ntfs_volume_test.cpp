// The volume layer over small NTFS volumes built in memory: opening, record 0, records through
// the window and one at a time, $MFT continued in an extension record, attribute data with sparse
// runs, the bitmaps and the record count.
#include <gtest/gtest.h>

#include "app/text_ids.h"
#include "catalogue/scan_session.h"
#include "ntfs/attribute_list.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_volume.h"
#include "ntfs_test_image.h"
#include "platform/little_endian.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

using testing::EncodeRun;
using testing::PutLe;
using testing::RecordingFrontEnd;
using testing::RunList;
using testing::TestRecord;
using testing::TestVolume;

constexpr uint32_t kRecordNumberField = 0x2C;

struct Layout {
  int64_t cluster_bytes;
  uint8_t record_byte;
  int64_t record_bytes;
  int64_t records;
};

int64_t MftClusters(const Layout& layout) {
  return (layout.records * layout.record_bytes + layout.cluster_bytes - 1) / layout.cluster_bytes;
}

// A volume with a contiguous MFT from cluster 4 holding `layout.records` records, each telling
// its number; record 0 has $DATA and a resident $BITMAP with every record allocated.
TestVolume MakeVolume(const Layout& layout, int64_t spare_clusters = 16) {
  const int64_t mft_clusters = MftClusters(layout);
  TestVolume volume(layout.cluster_bytes, static_cast<int8_t>(layout.record_byte),
                    4 + mft_clusters + spare_clusters, 4);
  // Small records have no room for the whole bitmap; its first bytes are enough here.
  std::vector<uint8_t> mft_bitmap(std::min<size_t>((layout.records + 7) / 8, 64), 0xFF);
  volume.PutRecord(
      0, layout.record_bytes,
      TestRecord(static_cast<size_t>(layout.record_bytes), 0)
          .NonResident(0x80, 0, mft_clusters - 1, RunList({EncodeRun(mft_clusters, 4, 4, 4)}),
                       mft_clusters * layout.cluster_bytes, layout.records * layout.record_bytes)
          .Resident(0xB0, mft_bitmap));
  for (int64_t n = 1; n < layout.records; ++n) {
    volume.PutRecord(
        n, layout.record_bytes,
        TestRecord(static_cast<size_t>(layout.record_bytes), static_cast<uint32_t>(n)));
  }
  return volume;
}

uint32_t RecordNumber(const std::vector<uint8_t>& record) {
  return platform::ReadLe32(record, kRecordNumberField);
}

class NtfsVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFrontEnd(&front_end_);
    StopRequested = false;
  }
  void TearDown() override { InstallFrontEnd(nullptr); }

  std::unique_ptr<NtfsVolume> Open(const TestVolume& image, NtfsOpenResult expected,
                                   bool require_ntfs = true) {
    auto volume = std::make_unique<NtfsVolume>("x", MemoryDeviceOpener(image.Image()));
    EXPECT_EQ(volume->OpenNtfsVolume(require_ntfs), expected);
    return volume;
  }

  RecordingFrontEnd front_end_;
};

TEST_F(NtfsVolumeTest, OpensAndLoadsRecordZero) {
  const Layout layout{4096, 0xF6, 1024, 64};
  TestVolume image = MakeVolume(layout);
  {
    auto volume = Open(image, NtfsOpenResult::Opened);
    EXPECT_EQ(CurrentReader, volume->Reader.get());
    EXPECT_EQ(volume->MftRecordSize, 1024);
    EXPECT_EQ(volume->ClusterBytes(), 4096);
    EXPECT_EQ(volume->NtfsClusterCount, 4 + 16 + 16);
    EXPECT_TRUE(HasFileSignature(volume->MftRecordZero));
    EXPECT_EQ(volume->SetMftRecordCount(), 64u);
    EXPECT_TRUE(volume->LoadMftBitmap());
    EXPECT_TRUE(volume->MftRecordAllocated(63));
    EXPECT_FALSE(volume->MftRecordAllocated(64));
  }
  EXPECT_EQ(CurrentReader, nullptr);
  EXPECT_TRUE(front_end_.lines.empty());
}

TEST_F(NtfsVolumeTest, DamagedBootSectorsAndRecordZeroFailQuietly) {
  struct Case {
    size_t offset;
    uint64_t value;
    size_t width;
    NtfsOpenResult scan;     // with the NTFS test
    NtfsOpenResult lenient;  // without it (bitmap load, restore)
  };
  const Case cases[] = {
      {0x03, 'X', 1, NtfsOpenResult::NotNtfs, NtfsOpenResult::Opened},
      {0x0B, 0, 2, NtfsOpenResult::NotNtfs, NtfsOpenResult::CannotLoadMft},
      {0x0B, 3000, 2, NtfsOpenResult::NotNtfs, NtfsOpenResult::CannotLoadMft},
      {0x0D, 3, 1, NtfsOpenResult::NotNtfs, NtfsOpenResult::CannotLoadMft},
      // 0xF8 is 256 sectors: $MFT at cluster 4 then lies past this small volume's one cluster.
      {0x0D, 0xF8, 1, NtfsOpenResult::CannotLoadMft, NtfsOpenResult::CannotLoadMft},
      {0x40, 0x00, 1, NtfsOpenResult::CannotLoadMft, NtfsOpenResult::CannotLoadMft},
      {0x40, 0x7F, 1, NtfsOpenResult::CannotLoadMft, NtfsOpenResult::CannotLoadMft},
      {0x40, 0x80, 1, NtfsOpenResult::CannotLoadMft, NtfsOpenResult::CannotLoadMft},
      {0x30, 1000, 8, NtfsOpenResult::CannotLoadMft, NtfsOpenResult::CannotLoadMft},
      {0x30, ~uint64_t{0}, 8, NtfsOpenResult::CannotLoadMft, NtfsOpenResult::CannotLoadMft},
      {0x4000 + 0x06, 9, 2, NtfsOpenResult::CannotLoadMft, NtfsOpenResult::CannotLoadMft},
      {0x4000, 0, 4, NtfsOpenResult::CannotLoadMft, NtfsOpenResult::CannotLoadMft},
  };
  for (const Case& c : cases) {
    TestVolume image = MakeVolume({4096, 0xF6, 1024, 16});
    PutLe(image.bytes, c.offset, c.value, c.width);
    Open(image, c.scan, true);
    Open(image, c.lenient, false);
  }
  EXPECT_TRUE(front_end_.lines.empty());

  TestVolume no_clusters = MakeVolume({4096, 0xF6, 1024, 16});
  no_clusters.bytes[0x0D] = 0;
  Open(no_clusters, NtfsOpenResult::ReaderFailed);
  ASSERT_EQ(front_end_.LogTexts().size(), 1u);  // the reader's own line
  front_end_.lines.clear();

  // A zero total: not NTFS for the scan; without the test the volume has no clusters, so record 0
  // cannot be loaded. Both quietly.
  TestVolume no_total = MakeVolume({4096, 0xF6, 1024, 16});
  PutLe(no_total.bytes, 0x28, 0, 8);
  Open(no_total, NtfsOpenResult::NotNtfs, true);
  Open(no_total, NtfsOpenResult::CannotLoadMft, false);
  EXPECT_TRUE(front_end_.lines.empty());
}

// A volume as mkntfs writes it on an image file or a device without geometry: sectors per track
// and heads 0. Clusters above 64 KiB are stored as a negative power of two.
TEST_F(NtfsVolumeTest, GeometryFieldsAreNotNeededAndLargeClustersAreDecoded) {
  TestVolume plain = MakeVolume({4096, 0xF6, 1024, 16});
  PutLe(plain.bytes, 0x18, 0, 2);
  PutLe(plain.bytes, 0x1A, 0, 2);
  EXPECT_EQ(Open(plain, NtfsOpenResult::Opened)->SetMftRecordCount(), 16u);

  struct Case {
    uint8_t byte;
    int64_t cluster_bytes;
  };
  for (const Case& c : {Case{0xF8, 128 * 1024}, Case{0xF5, 1024 * 1024}}) {
    SCOPED_TRACE(c.cluster_bytes);
    TestVolume image = MakeVolume({c.cluster_bytes, 0xF6, 1024, 16}, 1);
    image.bytes[0x0D] = c.byte;
    PutLe(image.bytes, 0x18, 0, 2);
    auto volume = Open(image, NtfsOpenResult::Opened);
    EXPECT_EQ(volume->ClusterBytes(), c.cluster_bytes);
    EXPECT_EQ(volume->SetMftRecordCount(), 16u);
    std::vector<uint8_t> record;
    ASSERT_TRUE(volume->ReadMftRecord(15, record, true));
    EXPECT_EQ(RecordNumber(record), 15u);
  }
}

// An image file cannot tell its sector size: a volume made with 4096-byte sectors is read in the
// sectors its boot sector states, up to its last cluster. A device that says otherwise is refused
// with the reason.
TEST_F(NtfsVolumeTest, SectorSizeOfAnImageComesFromItsBootSector) {
  TestVolume image = MakeVolume({4096, 0xF6, 1024, 16}, 28);  // 36 clusters
  PutLe(image.bytes, 0x0B, 4096, 2);
  image.bytes[0x0D] = 1;
  PutLe(image.bytes, 0x28, 36, 8);
  image.Put(35 * 4096, std::vector<uint8_t>(4096, 0x77));

  NtfsVolume volume("x", MemoryDeviceOpener(image.Image(), 0));
  ASSERT_EQ(volume.OpenNtfsVolume(true), NtfsOpenResult::Opened);
  EXPECT_EQ(volume.Reader->SectorSize, 4096);
  EXPECT_EQ(volume.NtfsClusterCount, 36);
  std::vector<uint8_t> last(4096, 0);
  EXPECT_EQ(volume.ReadClusters(1, last, 35), 4096u);
  EXPECT_EQ(last[4095], 0x77);
  volume.SetMftRecordCount();
  std::vector<uint8_t> record;
  ASSERT_TRUE(volume.ReadMftRecord(15, record, true));
  EXPECT_EQ(RecordNumber(record), 15u);

  NtfsVolume on_device("x", MemoryDeviceOpener(image.Image(), 512));
  EXPECT_EQ(on_device.OpenNtfsVolume(true), NtfsOpenResult::NotNtfs);
  EXPECT_EQ(on_device.RefusalText, text::kUnsupportedSectorSize);
  TestVolume not_ntfs = MakeVolume({4096, 0xF6, 1024, 16});
  not_ntfs.bytes[0x03] = 'X';
  NtfsVolume other("x", MemoryDeviceOpener(not_ntfs.Image()));
  EXPECT_EQ(other.OpenNtfsVolume(true), NtfsOpenResult::NotNtfs);
  EXPECT_EQ(other.RefusalText, text::kNotNtfsBootSector);
}

// Record counts and the MFT bitmap come from 64-bit sizes, and the bitmap is bounded by what one
// bit per record needs.
TEST_F(NtfsVolumeTest, LargeMftSizesCountAllRecordsAndBitmapClaimsAreBounded) {
  TestVolume image = MakeVolume({4096, 0xF6, 1024, 16}, 28);
  image.Put(30 * 4096, std::vector<uint8_t>(4096, 0xFF));
  const int64_t five_gib = int64_t{5} << 30;
  auto record_zero = [&](int64_t bitmap_allocated) {
    return TestRecord(1024, 0)
        .NonResident(0x80, 0, 3, RunList({EncodeRun(4, 4, 1, 1)}), five_gib, five_gib)
        .NonResident(0xB0, 0, 0, RunList({EncodeRun(1, 30, 1, 1)}), bitmap_allocated, 4096);
  };
  image.PutRecord(0, 1024, record_zero(4096));
  auto volume = Open(image, NtfsOpenResult::Opened);
  EXPECT_EQ(volume->SetMftRecordCount(), 5u * 1024 * 1024);
  ASSERT_TRUE(volume->LoadMftBitmap());
  EXPECT_TRUE(volume->MftRecordAllocated(4096 * 8 - 1));

  image.PutRecord(0, 1024, record_zero(int64_t{1} << 40));
  auto crafted = Open(image, NtfsOpenResult::Opened);
  crafted->SetMftRecordCount();
  EXPECT_FALSE(crafted->LoadMftBitmap());
  EXPECT_TRUE(crafted->MftBitmap.empty());

  // 16 records need one cluster of bitmap, whatever the record claims (here 20 clusters, all
  // inside the volume): only that cluster is allocated and read.
  TestVolume small = MakeVolume({4096, 0xF6, 1024, 16}, 28);
  small.Put(8 * 4096, std::vector<uint8_t>(20 * 4096, 0xFF));
  small.PutRecord(
      0, 1024,
      TestRecord(1024, 0)
          .NonResident(0x80, 0, 3, RunList({EncodeRun(4, 4, 1, 1)}), 4 * 4096, 16 * 1024)
          .NonResident(0xB0, 0, 19, RunList({EncodeRun(20, 8, 1, 1)}), 20 * 4096, 2));
  auto bounded = Open(small, NtfsOpenResult::Opened);
  bounded->SetMftRecordCount();
  ASSERT_TRUE(bounded->LoadMftBitmap());
  EXPECT_EQ(bounded->MftBitmap.size(), 4096u);
  EXPECT_TRUE(bounded->MftRecordAllocated(15));
}

// NTFS keeps an attribute list below 256 KiB: a record claiming a larger one (inside the volume,
// so that the volume size does not stop it) is damaged, and nothing of that size is allocated.
TEST_F(NtfsVolumeTest, AttributeListsLargerThanNtfsAllowsAreDamage) {
  TestVolume image = MakeVolume({4096, 0xF6, 1024, 16}, 150);  // 632 KiB
  auto volume = Open(image, NtfsOpenResult::Opened);
  struct Case {
    int64_t allocated;
    bool read;
  };
  for (const Case& c : {Case{8192, true}, Case{kLargestAttributeList, true},
                        Case{kLargestAttributeList + 4096, false}}) {
    SCOPED_TRACE(c.allocated);
    const int64_t clusters = c.allocated / 4096;
    std::vector<uint8_t> storage =
        TestRecord(1024)
            .NonResident(0x20, 0, clusters - 1, RunList({EncodeRun(clusters, 8, 1, 1)}),
                         c.allocated, 0x40)
            .InMemory();
    NtfsAttribute attribute{std::span<const uint8_t>(storage).subspan(storage[0x14])};
    std::vector<uint8_t> list;
    EXPECT_EQ(ReadAttributeList(*volume, attribute, list), c.read);
    EXPECT_EQ(list.size(), c.read ? 0x40u : 0u);
  }
}

TEST_F(NtfsVolumeTest, WindowPlacesRecordsByClusterArithmetic) {
  struct Case {
    Layout layout;
    int64_t record;
    int64_t window_first;  // -1: records are read one at a time
    int32_t window_count;
  };
  const Case cases[] = {
      // 4 records to a 4 KiB cluster: record 4,100 lies in cluster 1,025 of the window at 0.
      {{4096, 0xF6, 1024, 4200}, 4100, 0, 1050},
      // 1 KiB records in 512-byte clusters: no window, two clusters per record.
      {{512, 0xF6, 1024, 100}, 57, -1, 0},
      // one 4 KiB record to a 4 KiB cluster.
      {{4096, 0x01, 4096, 50}, 33, 0, 50},
      // 512-byte records and clusters: the second window starts at cluster 16,384.
      {{512, 0xF7, 512, 16400}, 16390, 16384, 16},
      // 2 KiB records on 1 KiB clusters (positive byte: 2 clusters).
      {{1024, 0x02, 2048, 40}, 39, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    TestVolume image = MakeVolume(c.layout);
    auto volume = Open(image, NtfsOpenResult::Opened);
    volume->SetMftRecordCount();
    std::vector<uint8_t> record;
    ASSERT_TRUE(volume->ReadMftRecord(static_cast<int32_t>(c.record), record, true));
    EXPECT_EQ(RecordNumber(record), c.record);
    EXPECT_EQ(record, TestRecord(static_cast<size_t>(c.layout.record_bytes),
                                 static_cast<uint32_t>(c.record))
                          .InMemory());
    EXPECT_EQ(volume->MftWindow.First, c.window_first);
    EXPECT_EQ(volume->MftWindow.Count, c.window_count);
    EXPECT_FALSE(volume->MftWindowDisabled);

    std::vector<uint8_t> direct;
    ASSERT_TRUE(volume->ReadMftRecordDirect(static_cast<int32_t>(c.record), direct));
    EXPECT_EQ(direct, record);
    // Records of the same window come from memory without another fill.
    ASSERT_TRUE(volume->ReadMftRecord(static_cast<int32_t>(c.record - 1), record, false));
    EXPECT_EQ(RecordNumber(record), c.record - 1);
    // Record numbers outside 0 .. MftRecordCount fail.
    EXPECT_FALSE(volume->ReadMftRecord(-1, record, true));
    EXPECT_FALSE(volume->ReadMftRecord(static_cast<int32_t>(c.layout.records + 1), record, true));
    EXPECT_TRUE(record.empty());
  }
}

TEST_F(NtfsVolumeTest, UnusedOrDamagedRecordsAreSilentFailures) {
  const Layout layout{4096, 0xF6, 1024, 64};
  TestVolume image = MakeVolume(layout);
  PutLe(image.bytes, 4 * 4096 + 20 * 1024, 0, 4);         // record 20: no signature
  PutLe(image.bytes, 4 * 4096 + 21 * 1024 + 0x06, 4, 2);  // record 21: update array too long
  auto volume = Open(image, NtfsOpenResult::Opened);
  volume->SetMftRecordCount();
  std::vector<uint8_t> record;
  EXPECT_FALSE(volume->ReadMftRecord(20, record, true));
  EXPECT_FALSE(volume->ReadMftRecord(21, record, true));
  EXPECT_FALSE(volume->ReadMftRecordDirect(21, record));
  EXPECT_TRUE(volume->ReadMftRecord(22, record, true));
  EXPECT_FALSE(volume->MftWindowDisabled);
  EXPECT_TRUE(front_end_.lines.empty());
}

// $MFT in two extents: record 0's $DATA maps VCNs 0-7; record 5, named in record 0's attribute
// list, maps VCNs 8-15 to clusters elsewhere.
TestVolume SplitMftVolume() {
  const Layout layout{4096, 0xF6, 1024, 64};
  TestVolume image(4096, static_cast<int8_t>(0xF6), 64, 4);
  const int64_t second_extent = 40;
  std::vector<uint8_t> list;
  auto entry = [&list](uint16_t type, int64_t vcn, uint32_t record) {
    std::vector<uint8_t> bytes(0x20, 0);
    PutLe(bytes, 0x00, type, 4);
    PutLe(bytes, 0x04, 0x20, 2);
    PutLe(bytes, 0x08, static_cast<uint64_t>(vcn), 8);
    PutLe(bytes, 0x10, record, 8);
    list.insert(list.end(), bytes.begin(), bytes.end());
  };
  entry(0x10, 0, 0);
  entry(0x20, 0, 0);
  entry(0x80, 0, 0);
  entry(0x80, 8, 5);
  auto place = [&](int64_t n, const TestRecord& record) {
    const int64_t cluster = n < 32 ? 4 + n / 4 : second_extent + (n - 32) / 4;
    image.Put(cluster * 4096 + (n % 4) * 1024, record.OnDisk());
  };
  place(0, TestRecord(1024, 0)
               .Resident(0x10, std::vector<uint8_t>(0x30, 0))
               .Resident(0x20, list)
               .NonResident(0x80, 0, 7, RunList({EncodeRun(8, 4, 1, 1)}), 16 * 4096, 64 * 1024)
               .Resident(0xB0, std::vector<uint8_t>(8, 0xFF)));
  place(5, TestRecord(1024, 5).NonResident(0x80, 8, 15,
                                           RunList({EncodeRun(8, second_extent, 1, 1)}), 0, 0));
  for (int64_t n = 1; n < layout.records; ++n) {
    if (n != 5)
      place(n, TestRecord(1024, static_cast<uint32_t>(n)));
  }
  return image;
}

TEST_F(NtfsVolumeTest, MftBeyondItsFirstExtentIsReadThroughTheExtensionRecord) {
  TestVolume image = SplitMftVolume();
  auto volume = Open(image, NtfsOpenResult::Opened);
  EXPECT_EQ(volume->SetMftRecordCount(), 64u);
  std::vector<uint8_t> record;
  // The window fill needs VCNs 0-15 through record 0 alone, fails, and turns the window off.
  ASSERT_TRUE(volume->ReadMftRecord(3, record, true));
  EXPECT_EQ(RecordNumber(record), 3u);
  EXPECT_TRUE(volume->MftWindowDisabled);
  for (int32_t n : {40, 63, 31, 32}) {
    ASSERT_TRUE(volume->ReadMftRecord(n, record, true)) << n;
    EXPECT_EQ(RecordNumber(record), static_cast<uint32_t>(n));
  }
  // Extension records are looked up only through record 0's own extent: nothing loops.
  PutLe(image.bytes, 4 * 4096 + 5 * 1024, 0, 4);
  auto damaged = Open(image, NtfsOpenResult::Opened);
  damaged->SetMftRecordCount();
  EXPECT_FALSE(damaged->ReadMftRecordDirect(40, record));
  EXPECT_TRUE(damaged->ReadMftRecordDirect(6, record));
}

TEST_F(NtfsVolumeTest, MftWithoutDataHasNoRecords) {
  TestVolume image(4096, static_cast<int8_t>(0xF6), 32, 4);
  image.PutRecord(0, 1024, TestRecord(1024, 0).Resident(0x10, std::vector<uint8_t>(0x30, 0)));
  auto volume = Open(image, NtfsOpenResult::Opened);
  EXPECT_EQ(volume->SetMftRecordCount(), 0u);
  EXPECT_FALSE(volume->LoadMftBitmap());
  std::vector<uint8_t> record;
  EXPECT_FALSE(volume->ReadMftRecord(0, record, true));
  EXPECT_TRUE(volume->MftWindowDisabled);
  EXPECT_FALSE(volume->LoadVolumeBitmap());
}

TEST_F(NtfsVolumeTest, AttributeClustersReadSparseRunsAsZerosAndStayInsideTheVolume) {
  TestVolume image = MakeVolume({4096, 0xF6, 1024, 16}, 28);  // 36 clusters
  for (int64_t c = 30; c < 36; ++c)
    image.Put(c * 4096, std::vector<uint8_t>(4096, static_cast<uint8_t>(c)));
  auto volume = Open(image, NtfsOpenResult::Opened);

  std::vector<uint8_t> storage =
      TestRecord(1024)
          .NonResident(
              0x80, 0, 5,
              RunList({EncodeRun(2, 30, 1, 1), EncodeRun(1, 0, 1, 0), EncodeRun(3, 3, 1, 1)}),
              6 * 4096, 6 * 4096)
          .InMemory();
  NtfsAttribute attribute{std::span<const uint8_t>(storage).subspan(storage[0x14])};
  std::vector<uint8_t> data(6 * 4096, 0xEE);
  ASSERT_TRUE(volume->ReadAttributeClusters(attribute, 6, data, 0));
  const uint8_t expected[] = {30, 31, 0, 33, 34, 35};
  for (size_t c = 0; c < 6; ++c) {
    EXPECT_EQ(data[c * 4096], expected[c]) << c;
    EXPECT_EQ(data[c * 4096 + 4095], expected[c]) << c;
  }
  // Not mapped, or no room in the destination: false.
  EXPECT_FALSE(volume->ReadAttributeClusters(attribute, 1, data, 6));
  EXPECT_FALSE(volume->ReadAttributeClusters(attribute, 7, data, 0));
  // A value ending inside a cluster gets only its own bytes.
  std::vector<uint8_t> value(4096 + 10, 0);
  ASSERT_TRUE(volume->ReadAttributeValue(attribute, value));
  EXPECT_EQ(value[4096 + 9], 31);

  // Clusters at or past the volume's end are not read; the destination keeps its content.
  std::vector<uint8_t> past(3 * 4096, 0xEE);
  EXPECT_EQ(volume->ReadClusters(3, past, 35), 4096u);
  EXPECT_EQ(past[0], 35);
  EXPECT_EQ(past[4096], 0xEE);
  EXPECT_EQ(volume->ReadClusters(1, past, 36), 0u);
  EXPECT_EQ(volume->ReadClusters(1, past, -1), 0u);
  EXPECT_EQ(past[0], 35);
}

TEST_F(NtfsVolumeTest, VolumeBitmapFromRecordSix) {
  const Layout layout{4096, 0xF6, 1024, 16};
  TestVolume image = MakeVolume(layout, 28);
  image.Put(30 * 4096, std::vector<uint8_t>(4096, 0x5A));
  image.Put(31 * 4096, std::vector<uint8_t>(4096, 0xA5));
  image.PutRecord(
      6, 1024,
      TestRecord(1024, 6).NonResident(0x80, 0, 1, RunList({EncodeRun(2, 30, 1, 1)}), 2 * 4096, 5));
  auto volume = Open(image, NtfsOpenResult::Opened);
  volume->SetMftRecordCount();
  ASSERT_TRUE(volume->LoadVolumeBitmap());
  ASSERT_EQ(volume->VolumeBitmap.size(), 2u * 4096);
  EXPECT_EQ(volume->VolumeBitmap[0], 0x5A);
  EXPECT_EQ(volume->VolumeBitmap[4096], 0xA5);
  EXPECT_TRUE(ClusterInUse(volume->VolumeBitmap, 1));
  EXPECT_FALSE(ClusterInUse(volume->VolumeBitmap, 0));
  EXPECT_TRUE(ClusterInUse(volume->VolumeBitmap, 2 * 4096 * 8));  // beyond the bitmap

  // A resident bitmap is copied over the start of what is there.
  std::vector<uint8_t> small(1024, 0);
  const std::vector<uint8_t> resident = TestRecord(1024, 6).Resident(0x80, {1, 2, 3}).InMemory();
  ASSERT_TRUE(volume->LoadVolumeBitmap(resident, small));
  EXPECT_EQ(small.size(), 1024u);
  EXPECT_EQ(small[2], 3);
  std::vector<uint8_t> none;
  ASSERT_TRUE(volume->LoadVolumeBitmap(resident, none));
  EXPECT_EQ(none, (std::vector<uint8_t>{1, 2, 3}));

  // An allocated size beyond the volume is refused, not allocated.
  image.PutRecord(6, 1024,
                  TestRecord(1024, 6).NonResident(0x80, 0, 1, RunList({EncodeRun(2, 30, 1, 1)}),
                                                  int64_t{1} << 50, 5));
  auto huge = Open(image, NtfsOpenResult::Opened);
  huge->SetMftRecordCount();
  EXPECT_FALSE(huge->LoadVolumeBitmap());
}

TEST_F(NtfsVolumeTest, EntryPointsCountDeletedRecordsAndLoadTheBitmap) {
  const Layout layout{4096, 0xF6, 1024, 48};
  TestVolume image = MakeVolume(layout);
  // MFT bitmap: records 0-15 and 20 allocated.
  std::vector<uint8_t> mft_bitmap = {0xFF, 0xFF, 0x10, 0, 0, 0};
  image.PutRecord(
      0, 1024,
      TestRecord(1024, 0)
          .NonResident(0x80, 0, 11, RunList({EncodeRun(12, 4, 1, 1)}), 12 * 4096, 48 * 1024)
          .Resident(0xB0, mft_bitmap));
  image.PutRecord(
      6, 1024,
      TestRecord(1024, 6).NonResident(0x80, 0, 0, RunList({EncodeRun(1, 30, 1, 1)}), 4096, 5));
  image.Put(30 * 4096, std::vector<uint8_t>(4096, 0x0F));
  for (int64_t n : {30, 31, 32})
    image.PutRecord(n, 1024, TestRecord(1024, static_cast<uint32_t>(n), 0));  // deleted files
  image.PutRecord(33, 1024, TestRecord(1024, 33, kMftRecordIsDirectory));     // deleted folder
  image.PutRecord(34, 1024, TestRecord(1024, 34, 0));
  PutLe(image.bytes, 4 * 4096 + 34 * 1024, 0, 4);  // never used
  const std::string bytes = image.Image();

  int32_t records = -1;
  int32_t deleted = -1;
  CountNtfsRecords(records, deleted, MemoryDeviceOpener(bytes));
  EXPECT_EQ(records, 48);
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(CurrentReader, nullptr);

  std::vector<uint8_t> bitmap;
  int32_t clusters = 0;
  int32_t sectors_per_cluster = 0;
  LoadNtfsVolumeBitmap(bitmap, clusters, sectors_per_cluster, MemoryDeviceOpener(bytes));
  EXPECT_EQ(clusters, 4 + 12 + 16);
  EXPECT_EQ(sectors_per_cluster, 8);
  ASSERT_EQ(bitmap.size(), 4096u);
  EXPECT_EQ(bitmap[100], 0x0F);
  EXPECT_TRUE(front_end_.lines.empty());

  // Record size byte 0: the count shows "Cannot load MFT" in an error box; the bitmap load only
  // reports the geometry.
  image.bytes[0x40] = 0;
  CountNtfsRecords(records, deleted, MemoryDeviceOpener(image.Image()));
  EXPECT_EQ(records, 0);
  ASSERT_EQ(front_end_.lines.size(), 1u);
  EXPECT_EQ(front_end_.lines[0].text, "Cannot load MFT");
  EXPECT_EQ(front_end_.lines[0].dialog_kind, kDialogError);
  EXPECT_TRUE(front_end_.lines[0].show_dialog);
  bitmap.clear();
  LoadNtfsVolumeBitmap(bitmap, clusters, sectors_per_cluster, MemoryDeviceOpener(image.Image()));
  EXPECT_EQ(clusters, 32);
  EXPECT_TRUE(bitmap.empty());
  EXPECT_EQ(front_end_.lines.size(), 1u);
}

TEST_F(NtfsVolumeTest, StopRequestEndsMftReads) {
  TestVolume image = MakeVolume({512, 0xF6, 1024, 16});
  auto volume = Open(image, NtfsOpenResult::Opened);
  volume->SetMftRecordCount();
  StopRequested = true;
  std::vector<uint8_t> record;
  EXPECT_FALSE(volume->ReadMftRecord(3, record, true));
  StopRequested = false;
  EXPECT_TRUE(volume->ReadMftRecord(3, record, true));
}

}  // namespace
}  // namespace kestory
