/*
 * Exercises TBuffer, the sector reader. It opens a volume through a DeviceOpener and reads the
 * boot sector to settle sector size, sectors per cluster and total sectors. It serves ReadBytes
 * through a read-ahead window of buffer_sectors sectors and reports failures as front-end lines.
 * RecordingSource is the device: it serves bytes from a shared string and appends each read to a
 * shared ReadLog, so tests can count device reads and opens and make reads fail. The fixture
 * installs a RecordingFrontEnd around each test, so the lines a test checks are only its own.
 */
#include "disk/sector_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "disk/test_volumes.h"
#include "platform/device.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

using testing::PatternedVolume;
using testing::PutLe;
using testing::RecordingFrontEnd;

// The window given to most readers. 64 sectors of 512 bytes make 32768 bytes, the ReadCount shown
// in the device-error line.
constexpr int32_t kWindowSectors = 64;
constexpr int64_t kWindowBytes = kWindowSectors * 512;

// A memory device that records every read and can be told to fail.
struct ReadLog {
  std::vector<std::pair<uint64_t, size_t>> reads;  // (offset, count)
  int fail_after = -1;                             // reads that succeed before EIO
  // The number of times an opener was called, i.e. how many devices were opened.
  int opens = 0;
};

// The image and the log are shared pointers, so opener lambdas, copies of the reader and the test
// all see the same bytes and the same record.
class RecordingSource : public platform::ByteSource {
 public:
  RecordingSource(std::shared_ptr<const std::string> bytes, uint32_t sector_size,
                  std::shared_ptr<ReadLog> log)
      : bytes_(std::move(bytes)), sector_size_(sector_size), log_(std::move(log)) {}

  int64_t ReadAt(void* destination, size_t count, uint64_t offset) override {
    // Once fail_after reads are on record, each further read is still logged but returns -1 with
    // EIO as the last OS error. With fail_after at -1, no read fails.
    if (log_->fail_after >= 0 && static_cast<int>(log_->reads.size()) >= log_->fail_after) {
      log_->reads.emplace_back(offset, count);
      platform::SetLastOsError(EIO);
      return -1;
    }
    log_->reads.emplace_back(offset, count);
    // A read at or past the end returns 0 without setting an error code. A read that crosses the
    // end is short: with 51300 bytes, 512 bytes asked at 51200 give 100.
    if (offset >= bytes_->size())
      return 0;
    size_t n = std::min<uint64_t>(count, bytes_->size() - offset);
    std::memcpy(destination, bytes_->data() + offset, n);
    return static_cast<int64_t>(n);
  }
  uint32_t SectorSize() const override { return sector_size_; }
  uint64_t Size() const override { return bytes_->size(); }

 private:
  std::shared_ptr<const std::string> bytes_;
  uint32_t sector_size_;
  std::shared_ptr<ReadLog> log_;
};

class SectorReaderTest : public ::testing::Test {
 protected:
  // Messages go to front_end_ during the test. TearDown removes it again, so the global front end
  // never points at a destroyed fixture.
  void SetUp() override { InstallFrontEnd(&front_end_); }
  void TearDown() override { InstallFrontEnd(nullptr); }

  // A reader over bytes whose reads are recorded in log_.
  std::unique_ptr<TBuffer> Open(std::string bytes, uint32_t sector_size = 512,
                                bool ignore_ntfs_total = true,
                                int32_t buffer_sectors = kWindowSectors) {
    // image_ is replaced before Opener runs, because the opener captures the image_ pointer
    // current at that moment.
    image_ = std::make_shared<const std::string>(std::move(bytes));
    // ignore_ntfs_total defaults to true, so the 8-byte total at 0x28 is passed over and the FAT
    // rules decide the total.
    return TBuffer::OpenVolume(Opener(sector_size), "x", ignore_ntfs_total, buffer_sectors);
  }

  DeviceOpener Opener(uint32_t sector_size) {
    // Each call counts an open and builds a new RecordingSource over the same image and log. A
    // copy of the reader that opens its own device therefore shows up as a further open.
    return [image = image_, sector_size, log = log_] {
      ++log->opens;
      return std::make_unique<RecordingSource>(image, sector_size, log);
    };
  }

  std::string Read(TBuffer& reader, uint32_t count, int64_t offset) {
    std::string out(count, '\0');
    // ReadBytes returns how many bytes it delivered. Trimming to that count lets a short read
    // compare equal to a shorter expected string.
    out.resize(reader.ReadBytes(count, out.data(), offset));
    return out;
  }

  // substr stops at the end of the image, so the expected bytes shorten the same way a short read
  // does.
  std::string Expected(int64_t offset, size_t count) const { return image_->substr(offset, count); }

  // Every line the front end recorded, in order.
  std::vector<std::string> Lines() const { return front_end_.LogTexts(); }

  RecordingFrontEnd front_end_;
  std::shared_ptr<const std::string> image_;
  std::shared_ptr<ReadLog> log_ = std::make_shared<ReadLog>();
};

// ---- Boot sector: total sectors and geometry ----

struct TotalCase {
  // One boot-sector case. fill writes fields into a zeroed 1024-byte image, and expected_total is
  // the total sector count the reader should arrive at.
  const char* name;
  std::function<void(std::string&)> fill;
  bool ignore_ntfs_total;
  int64_t expected_total;
};

// Copies the text without its terminating zero, as fixed-width boot-sector text fields hold it.
void PutText(std::string& boot, size_t offset, const char* text) {
  std::memcpy(boot.data() + offset, text, std::strlen(text));
}

// The cases show each rule. The 8-byte total at 0x28 is used when not ignored. FAT12 type text at
// 0x36, trimmed but matched whole, takes the 2-byte total at 0x13. Signature 0x29 or 0x28 at 0x26
// takes 0x13 when it is set, else 0x20. Signature 0x29 at 0x42 takes 0x20 even when 0x13 is set.
// Media byte 0xF0 gives sectors per track times heads times 80, e.g. 18 * 2 * 80 = 2880. Otherwise
// the total is 0.
TEST_F(SectorReaderTest, TotalSectorsFollowTheFirstRuleThatApplies) {
  const std::vector<TotalCase> cases = {
      {"ntfs total kept", [](std::string& b) { PutLe(b, 0x28, 1000003, 8); }, false, 1000003},
      {"ntfs total ignored for FAT",
       [](std::string& b) {
         PutLe(b, 0x28, 1000000, 8);
         PutLe(b, 0x42, 0x29, 1);
         PutLe(b, 0x20, 5000, 4);
       },
       true, 5000},
      {"FAT12 type text wins over the signature",
       [](std::string& b) {
         PutText(b, 0x36, "FAT12   ");
         PutLe(b, 0x13, 2880, 2);
         PutLe(b, 0x26, 0x29, 1);
         PutLe(b, 0x20, 9999, 4);
       },
       true, 2880},
      {"FAT12 type text trimmed of blanks",
       [](std::string& b) {
         PutText(b, 0x36, "  FAT12 ");
         PutLe(b, 0x13, 720, 2);
       },
       true, 720},
      {"FAT12X is not FAT12",
       [](std::string& b) {
         PutText(b, 0x36, "FAT12X  ");
         PutLe(b, 0x13, 720, 2);
       },
       true, 0},
      {"FAT16 small total at 0x13",
       [](std::string& b) {
         PutLe(b, 0x26, 0x29, 1);
         PutLe(b, 0x13, 40000, 2);
         PutLe(b, 0x20, 99999, 4);
       },
       true, 40000},
      {"FAT16 large total at 0x20 (signature 0x28)",
       [](std::string& b) {
         PutLe(b, 0x26, 0x28, 1);
         PutLe(b, 0x20, 300000, 4);
       },
       true, 300000},
      {"FAT32 total at 0x20",
       [](std::string& b) {
         PutLe(b, 0x42, 0x29, 1);
         PutLe(b, 0x13, 1234, 2);
         PutLe(b, 0x20, 2000000, 4);
       },
       true, 2000000},
      {"floppy media byte: track x heads x 80",
       [](std::string& b) {
         PutLe(b, 0x15, 0xF0, 1);
         PutLe(b, 0x18, 18, 2);
         PutLe(b, 0x1A, 2, 2);
       },
       true, 2880},
      {"no rule applies",
       [](std::string& b) {
         PutLe(b, 0x15, 0xF8, 1);
         PutLe(b, 0x20, 5000, 4);
       },
       true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string boot(1024, '\0');
    // Every case has 4 sectors per cluster, so ClusterCount is the total divided by 4, e.g. 2880 /
    // 4 = 720. A total of 0 gives 0 clusters, yet the reader still opens ready.
    PutLe(boot, 0x0D, 4, 1);
    c.fill(boot);
    auto reader = Open(boot, 512, c.ignore_ntfs_total);
    ASSERT_EQ(reader->OpenState, TBuffer::kReady);
    EXPECT_EQ(reader->SectorsPerCluster, 4);
    EXPECT_EQ(reader->ClusterCount, c.expected_total / 4);
    // The completed total is written back into the boot sector copy at 0x28.
    int64_t stored = 0;
    std::memcpy(&stored, reader->Buffer.data() + 0x28, 8);
    EXPECT_EQ(stored, c.expected_total);
    // BootSector holds the patched first 512 bytes, the same bytes as the start of Buffer.
    EXPECT_EQ(0, std::memcmp(reader->BootSector.data(), reader->Buffer.data(), 512));
  }
  // None of these totals, zero included, produces a front-end line.
  EXPECT_TRUE(Lines().empty());
}

// A zero byte at 0x0D refuses the volume with an error dialog. The reader object is still
// returned.
TEST_F(SectorReaderTest, ZeroSectorsPerClusterIsRefusedWithItsBox) {
  auto reader = Open(std::string(4096, '\0'));
  EXPECT_EQ(reader->OpenState, TBuffer::kNoSectorsPerCluster);
  ASSERT_EQ(front_end_.lines.size(), 1u);
  EXPECT_EQ(front_end_.lines[0].text, "Sector Per Cluster - Zero");
  EXPECT_EQ(front_end_.lines[0].dialog_kind, kDialogError);
  EXPECT_TRUE(front_end_.lines[0].show_dialog);
  // Without geometry nothing can be read, and nothing breaks.
  char byte = 0;
  EXPECT_EQ(reader->ReadBytes(1, &byte, 0), 0u);
}

// ---- Opening the device ----

TEST_F(SectorReaderTest, UnopenableDeviceGivesStateTwoAndTheRightsLine) {
  // An opener that returns no device, with EACCES set. The reader first logs the system text and
  // number of the error, then shows the rights dialog.
  auto reader = TBuffer::OpenVolume(
      []() -> std::unique_ptr<platform::ByteSource> {
        platform::SetLastOsError(EACCES);
        return nullptr;
      },
      "x", false, kWindowSectors);
  EXPECT_EQ(reader->OpenState, TBuffer::kUnreadable);
  ASSERT_EQ(front_end_.lines.size(), 2u);
  EXPECT_EQ(front_end_.lines[0].text,
            "Open disk error: " + platform::SystemErrorText(EACCES) + " (13)");
  EXPECT_EQ(front_end_.lines[1].text,
            "Unable to read drive. Administrator rights may be required.");
  EXPECT_EQ(front_end_.lines[1].dialog_kind, kDialogError);
  EXPECT_TRUE(front_end_.lines[1].show_dialog);
}

TEST_F(SectorReaderTest, UnknownLetterCannotBeRead) {
  // This overload finds the device from the letter itself. No device is registered for q, so the
  // volume is unreadable.
  auto reader = TBuffer::OpenVolume("q", false, kWindowSectors);
  EXPECT_EQ(reader->OpenState, TBuffer::kUnreadable);
  ASSERT_FALSE(Lines().empty());
  EXPECT_EQ(Lines().back(), "Unable to read drive. Administrator rights may be required.");
}

// The empty image opens, but its boot-sector read returns 0 without an error code. Only the rights
// line appears, with no Open disk error line.
TEST_F(SectorReaderTest, EmptyDeviceReadsNothingWithoutAnErrorCode) {
  auto reader = Open(std::string());
  EXPECT_EQ(reader->OpenState, TBuffer::kUnreadable);
  EXPECT_EQ(Lines(), std::vector<std::string>{
                         "Unable to read drive. Administrator rights may be required."});
}

TEST_F(SectorReaderTest, LettersOpenTheirDeviceNamesAndQuestionMarkTheCurrentDrive) {
  std::string volume = PatternedVolume(64 * 1024, 128, 1);
  platform::RegisterMemoryDevice("\\\\.\\q:", volume);
  platform::RegisterMemoryDevice("/virtual/unlettered", volume);
  auto lettered = TBuffer::OpenVolume("q", true, kWindowSectors);
  EXPECT_EQ(lettered->OpenState, TBuffer::kReady);
  EXPECT_EQ(lettered->ClusterCount, 128);

  DriveInfo drive;
  drive.Letter = '?';
  drive.DevicePath = "/virtual/unlettered";
  Drives = {drive};
  CurrentDrive = 0;
  auto unlettered = TBuffer::OpenVolume("?", true, kWindowSectors);
  EXPECT_EQ(unlettered->OpenState, TBuffer::kReady);
  std::string bytes(100, '\0');
  EXPECT_EQ(unlettered->ReadBytes(100, bytes.data(), 5000), 100u);
  EXPECT_EQ(bytes, volume.substr(5000, 100));

  Drives.clear();
  platform::UnregisterMemoryDevice("\\\\.\\q:");
  platform::UnregisterMemoryDevice("/virtual/unlettered");
}

// ---- The read-ahead window ----

TEST_F(SectorReaderTest, WindowServesRequestsThatEndBeforeItsLastSector) {
  // The image has 2048 sectors at 8 per cluster. A request at 600 fills the window from its own
  // first sector, sector 1, with one 32768-byte device read at offset 512. The window then covers
  // sectors 1 to 64, and CacheEnd is one past them.
  auto reader = Open(PatternedVolume(1 << 20, 2048, 8));
  ASSERT_EQ(reader->OpenState, TBuffer::kReady);
  ASSERT_EQ(log_->reads.size(), 1u);  // the boot sector

  EXPECT_EQ(Read(*reader, 100, 600), Expected(600, 100));
  ASSERT_EQ(log_->reads.size(), 2u);
  EXPECT_EQ(log_->reads[1], std::make_pair(uint64_t{512}, size_t(kWindowBytes)));
  EXPECT_EQ(reader->CacheFirst, 1);
  EXPECT_EQ(reader->CacheEnd, 1 + kWindowSectors);

  // Ends one byte before the window's last byte: served from the window.
  int64_t window_end = reader->CacheEnd * 512;
  EXPECT_EQ(Read(*reader, 100, window_end - 101), Expected(window_end - 101, 100));
  EXPECT_EQ(log_->reads.size(), 2u);

  // Ends on the window's last byte: the window is refilled from the request's first sector.
  EXPECT_EQ(Read(*reader, 100, window_end - 100), Expected(window_end - 100, 100));
  ASSERT_EQ(log_->reads.size(), 3u);
  // (33280 - 100) / 512 = 64, so the refill starts at byte 32768.
  EXPECT_EQ(log_->reads[2].first, static_cast<uint64_t>((window_end - 100) / 512 * 512));

  // Before the window: refilled.
  EXPECT_EQ(Read(*reader, 10, 0), Expected(0, 10));
  EXPECT_EQ(log_->reads.size(), 4u);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(SectorReaderTest, LongRequestsAreServedInPiecesFromTheirOwnPlaces) {
  auto reader = Open(PatternedVolume(1 << 20, 2048, 8));
  // The offsets start mid-sector, on a sector boundary and far into the volume, and each request
  // spans more than three windows. The '#' bytes after the request check that nothing is written
  // past count.
  for (int64_t offset : {int64_t{700}, int64_t{512}, int64_t{513 * 1000 + 3}}) {
    SCOPED_TRACE(offset);
    const uint32_t count = 3 * kWindowBytes + 100;
    std::string out(count + 16, '#');
    EXPECT_EQ(reader->ReadBytes(count, out.data(), offset), count);
    EXPECT_EQ(out.substr(0, count), Expected(offset, count));
    EXPECT_EQ(out.substr(count), std::string(16, '#'));  // nothing written past the request
  }
  EXPECT_TRUE(Lines().empty());
}

// At an aligned offset, the whole sectors of a long request are read straight into the
// destination. 5 * 32768 + 700 bytes hold 5 * 32768 + 512 bytes of whole sectors, read in one
// device read, and the last 188 bytes come through one window fill.
TEST_F(SectorReaderTest, AlignedLongRequestsGoStraightToTheDeviceInOneRead) {
  auto reader = Open(PatternedVolume(1 << 20, 2048, 8));
  const size_t reads_before = log_->reads.size();
  const uint32_t count = 5 * kWindowBytes + 700;
  EXPECT_EQ(Read(*reader, count, 4096), Expected(4096, count));
  // One read of the whole sectors into the destination, one window for the last 188 bytes.
  ASSERT_EQ(log_->reads.size(), reads_before + 2);
  EXPECT_EQ(log_->reads[reads_before],
            std::make_pair(uint64_t{4096}, size_t(5 * kWindowBytes + 512)));
  // Near the end of the volume the direct read stops at its last sector.
  EXPECT_EQ(Read(*reader, 4 * kWindowBytes, (2048 - 70) * 512),
            Expected((2048 - 70) * 512, 70 * 512));
  EXPECT_TRUE(Lines().empty());
}

TEST_F(SectorReaderTest, RequestsBeyondTheLastWholeClusterComeFromTheSectorAfterIt) {
  // 1000 sectors at 8 per cluster: 125 clusters, 1000 usable sectors; the image is longer.
  auto reader = Open(PatternedVolume(1100 * 512, 1003, 8));
  ASSERT_EQ(reader->TotalSectors(), 1000);
  // A request at sector 1050 with an in-sector offset of 40 is expected to return the bytes at
  // sector 1000 plus 40. Those bytes come from a single one-sector read at 1000 * 512.
  EXPECT_EQ(Read(*reader, 32, 1050 * 512 + 40), Expected(1000 * 512 + 40, 32));
  EXPECT_EQ(log_->reads.back(), std::make_pair(uint64_t{1000 * 512}, size_t(512)));
  EXPECT_TRUE(Lines().empty());
}

// -1000 / 512 truncates to sector -1, leaving an in-sector offset of -1000 + 512 = -488. The first
// line (whose 256 and 8 match the cluster count and the sectors per cluster) is logged without a
// dialog, the second with one. The 16 bytes from offset 0 are still returned.
TEST_F(SectorReaderTest, NegativeOffsetIsLoggedAndServedFromSectorZero) {
  auto reader = Open(PatternedVolume(1 << 20, 2048, 8));
  EXPECT_EQ(Read(*reader, 16, -1000), Expected(0, 16));
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Start Sector invalid: -1||-1000||256||8");
  EXPECT_EQ(lines[1], "Start Offset Error-488||-1000||512");
  EXPECT_FALSE(front_end_.lines[0].show_dialog);
  EXPECT_TRUE(front_end_.lines[1].show_dialog);
}

TEST_F(SectorReaderTest, VolumeWithoutTotalFailsEveryRangeCheck) {
  std::string volume = PatternedVolume(64 * 1024, 0, 1);
  // With total 0 and the 0x42 signature cleared, no rule gives a total, so the read at 4096
  // returns nothing and the sector-count line comes first.
  PutLe(volume, 0x42, 0, 1);  // no rule gives a total
  auto reader = Open(volume);
  ASSERT_EQ(reader->OpenState, TBuffer::kReady);
  EXPECT_EQ(Read(*reader, 16, 4096), "");
  ASSERT_FALSE(Lines().empty());
  EXPECT_EQ(Lines()[0], "Sector count invalid: 1||4096||0||1");
}

TEST_F(SectorReaderTest, ShortImageReadsShortAndStaysUsable) {
  // The boot sector claims 1000 sectors; the image ends 100 bytes into sector 100.
  auto reader = Open(PatternedVolume(100 * 512 + 100, 1000, 1));
  ASSERT_EQ(reader->TotalSectors(), 1000);

  // Up to the end of the image: only what is there; the rest of the request is refused.
  EXPECT_EQ(Read(*reader, 200, 100 * 512 + 50), Expected(100 * 512 + 50, 50));
  EXPECT_EQ(Lines(), std::vector<std::string>{"Start Offset Error100||51300||512"});
  // The window holds no sector it did not receive: nothing is served from stale bytes.
  EXPECT_EQ(Read(*reader, 16, 101 * 512), "");
  EXPECT_EQ(Lines().size(), 1u);
  // Wholly past the end of the image: nothing, and no error line (no error code).
  EXPECT_EQ(Read(*reader, 200, 300 * 512), "");
  // The reader still serves the rest of the volume in full windows.
  EXPECT_EQ(Read(*reader, 4000, 10 * 512 + 7), Expected(10 * 512 + 7, 4000));
  EXPECT_EQ(log_->reads.back().second, size_t(kWindowBytes));
  EXPECT_EQ(Lines().size(), 1u);  // short reads set no error code: no "Read Error" lines
}

TEST_F(SectorReaderTest, DeviceErrorsAreLoggedInTheSystemErrorForm) {
  log_->fail_after = 1;  // the boot sector reads, everything after fails
  auto reader = Open(PatternedVolume(1 << 20, 2048, 8));
  ASSERT_EQ(reader->OpenState, TBuffer::kReady);
  // The window fill at 4096 fails. The line shows the 32768-byte count, a result of 0, and the EIO
  // text with its number, and nothing is returned.
  EXPECT_EQ(Read(*reader, 16, 4096), "");
  EXPECT_EQ(Lines(), std::vector<std::string>{"Read Error: ReadCount = 32768 Result = 0: " +
                                              platform::SystemErrorText(EIO) + " (5)"});
}

// With 4096-byte sectors the window keeps its 64 sectors and so grows to 262144 bytes. 1024
// sectors at 2 per cluster give 512 clusters. The request at 4096 * 3 + 11 fills its first window
// from sector 3.
TEST_F(SectorReaderTest, FourKilobyteSectorsKeepTheNumberOfBufferSectors) {
  std::string volume = PatternedVolume(4 << 20, 1024, 2);  // 1024 sectors of 4096 bytes
  auto reader = Open(volume, 4096);
  ASSERT_EQ(reader->OpenState, TBuffer::kReady);
  EXPECT_EQ(reader->SectorSize, 4096);
  EXPECT_EQ(reader->BufferBytes, uint32_t{kWindowSectors * 4096});
  EXPECT_EQ(reader->Buffer.size(), size_t{kWindowSectors * 4096});
  EXPECT_EQ(reader->ClusterCount, 512);
  const uint32_t count = 2 * kWindowSectors * 4096 + 999;
  EXPECT_EQ(Read(*reader, count, 4096 * 3 + 11), Expected(4096 * 3 + 11, count));
  EXPECT_EQ(log_->reads[1], std::make_pair(uint64_t{4096 * 3}, size_t(kWindowSectors * 4096)));
}

// An image file cannot tell its sector size (the device says 512 by default): the boot sector's
// own size counts there, so that a volume made with 4096-byte sectors is read to its end. A device
// that knows its size keeps it; a stated size that no volume has is passed over.
TEST_F(SectorReaderTest, ImageThatCannotTellTakesTheSectorSizeItsBootSectorStates) {
  struct Case {
    uint32_t device;  // 0: cannot tell
    uint16_t stated;
    int32_t expected;
  };
  // Each case is {device size, stated size, expected size}. Only sizes that a device cannot tell
  // are replaced, and 3000 is not taken up, so 512 stays.
  for (const Case& c : {Case{0, 4096, 4096}, Case{0, 512, 512}, Case{512, 4096, 512},
                        Case{0, 3000, 512}, Case{0, 2048, 2048}}) {
    SCOPED_TRACE(std::to_string(c.device) + "/" + std::to_string(c.stated));
    std::string volume = PatternedVolume(4 << 20, 1024, 1);
    PutLe(volume, 0x0B, c.stated, 2);
    auto reader = TBuffer::OpenVolume(MemoryDeviceOpener(volume, c.device), "x", true, 64);
    ASSERT_EQ(reader->OpenState, TBuffer::kReady);
    EXPECT_EQ(reader->SectorSize, c.expected);
    EXPECT_EQ(reader->ClusterCount, 1024);
    EXPECT_EQ(reader->Buffer.size(), size_t{64} * c.expected);
    // The last 16 bytes of 1024 sectors of the chosen size. At 4096 bytes that end is 4194304, the
    // end of the image, while a 512-byte reading of the same volume would stop at 524288.
    const int64_t end = int64_t{1024} * c.expected;
    std::string tail(16, '\0');
    ASSERT_EQ(reader->ReadBytes(16, tail.data(), end - 16), 16u);
    EXPECT_EQ(tail, volume.substr(static_cast<size_t>(end - 16), 16));
  }
}

// ---- Copies and probes ----

TEST_F(SectorReaderTest, CopyTakesOverGeometryWithItsOwnDeviceAndWindow) {
  // The copy takes the geometry and boot sector of the original but starts with an empty window.
  // It opens its own device only at its first read, which is the second open. Its 16-sector window
  // makes its fills 8192 bytes.
  auto reader = Open(PatternedVolume(1 << 20, 2048, 8));
  EXPECT_EQ(Read(*reader, 10, 5000), Expected(5000, 10));
  auto copy = TBuffer::CreateCopy(*reader, 16);
  EXPECT_EQ(copy->VolumeLetter, "x");
  EXPECT_EQ(copy->SectorsPerCluster, 8);
  EXPECT_EQ(copy->ClusterCount, 256);
  EXPECT_EQ(copy->BootSector, reader->BootSector);
  EXPECT_EQ(copy->CacheFirst, 0);
  EXPECT_EQ(copy->CacheEnd, 0);
  EXPECT_EQ(log_->opens, 1);
  EXPECT_EQ(Read(*copy, 9000, 70000), Expected(70000, 9000));
  EXPECT_EQ(log_->opens, 2);
  EXPECT_EQ(log_->reads.back().second, size_t(16 * 512));
}

// The probe reads sector 0 into Buffer with one device read and runs no geometry checks, so
// sectors per cluster 0 still gives kReady. On an empty image it reports kNoSectorsPerCluster.
TEST_F(SectorReaderTest, ProbeReadsOnlySectorZero) {
  image_ = std::make_shared<const std::string>(PatternedVolume(8192, 16, 0));
  auto probe = TBuffer::CreateProbe(Opener(512), "x");
  EXPECT_EQ(probe->OpenState, TBuffer::kReady);
  EXPECT_EQ(std::string(probe->Buffer.begin(), probe->Buffer.begin() + 512), Expected(0, 512));
  EXPECT_EQ(log_->reads.size(), 1u);
  EXPECT_TRUE(Lines().empty());  // no geometry checks

  image_ = std::make_shared<const std::string>();
  EXPECT_EQ(TBuffer::CreateProbe(Opener(512), "x")->OpenState, TBuffer::kNoSectorsPerCluster);
}

}  // namespace
}  // namespace kestory
