// The chunk sweep with a test detector in place of the modes' own: every sector handed over once
// and unchanged, the tuning's jumps and the re-read after a find, unreadable stretches, a stop,
// and the finishing pass (log lines, record numbers, paths, the FatDataStart mark).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "platform/device.h"
#include "support/recording_front_end.h"
#include "sweep/sweep_chunk_detector.h"
#include "sweep/sweep_context.h"
#include "sweep/sweep_test_images.h"
#include "sweep/sweep_volume.h"
#include "sweep/swept_ntfs_test_records.h"

namespace kestory {
namespace {

constexpr char kDevice[] = "/test/sweep-volume";
constexpr char kMarker[] = "HIT!";
// Catalogued like kMarker, but in the folder \Pictures (folder id 9).
constexpr char kPictureMarker[] = "PIC!";

// An image whose every sector begins with its own number (8 bytes) unless it is a marked sector.
std::string StampedImage(int64_t sectors, uint32_t sector_bytes,
                         const std::vector<int64_t>& marks) {
  std::string image(static_cast<size_t>(sectors) * sector_bytes, '\0');
  for (int64_t s = 0; s < sectors; ++s)
    testing::PutLe(image, static_cast<size_t>(s) * sector_bytes, static_cast<uint64_t>(s) + 1, 8);
  for (int64_t s : marks)
    std::memcpy(&image[static_cast<size_t>(s) * sector_bytes], kMarker, 4);
  return image;
}

struct SeenChunk {
  int64_t sector;
  size_t bytes;
};

class SweepVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_settings_ = Settings;
    Settings.tune = 0;
    Settings.cft = false;
    ResetCatalogue();
    StopRequested = false;
    InstallFrontEnd(&front_end_);
    ReplaceSweepChunkDetector(
        [this](std::span<const uint8_t> bytes, SweepContext& context) { Detect(bytes, context); });
  }
  void TearDown() override {
    ReplaceSweepChunkDetector(nullptr);
    InstallFrontEnd(nullptr);
    platform::UnregisterMemoryDevice(kDevice);
    Drives.clear();
    ResetCatalogue();
    StopRequested = false;
    FolderFilter.reset();
    Settings = saved_settings_;
  }

  // Records the chunk, checks its stamps, and catalogues a marked sector as a swept FAT entry.
  void Detect(std::span<const uint8_t> bytes, SweepContext& context) {
    seen_.push_back({context.ChunkSector, bytes.size()});
    const uint32_t sector_bytes = context.Drive->Sweep.SectorBytes;
    for (size_t offset = 0; offset + sector_bytes <= bytes.size(); offset += sector_bytes) {
      const int64_t sector = context.ChunkSector + static_cast<int64_t>(offset / sector_bytes);
      const bool picture = std::memcmp(bytes.data() + offset, kPictureMarker, 4) == 0;
      if (picture || std::memcmp(bytes.data() + offset, kMarker, 4) == 0) {
        FileInfo& entry = Catalogue.Prepare();
        if (picture) {
          entry.ParentId = 9;
          entry.Path = PoolPath(std::string(1, context.Drive->Letter) + ":\\Pictures\\");
        }
        entry.Kind = SweptFatEntry;
        entry.DriveIndex = static_cast<int8_t>(context.DriveIndex);
        entry.RecordNo = context.NextFatStamp--;
        entry.DataStart = sector;
        entry.Name = PoolName("found" + std::to_string(sector));
        Catalogue.Commit();
        continue;
      }
      uint64_t stamp = 0;
      for (int i = 7; i >= 0; --i)
        stamp = (stamp << 8) | bytes[offset + static_cast<size_t>(i)];
      if (check_stamps_ && stamp != static_cast<uint64_t>(sector) + 1)
        zero_or_wrong_.push_back(sector);
    }
    if (on_chunk_)
      on_chunk_(context);
  }

  std::vector<int64_t> FoundSectors() const {
    std::vector<int64_t> sectors;
    for (int32_t i = 0; i < CatalogueCount; ++i)
      sectors.push_back(Catalogue[i].DataStart);
    return sectors;
  }

  std::vector<std::string> ReadErrorLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : front_end_.LogTexts()) {
      if (line.rfind("Read Error", 0) == 0)
        lines.push_back(line);
    }
    return lines;
  }

  int32_t Sweep(const DriveInfo& drive, int32_t mode = kSweepNtfs) {
    Drives = {drive};
    CurrentDrive = 0;
    return SweepVolume(mode, nullptr);
  }

  TProgramSettings saved_settings_;
  testing::RecordingFrontEnd front_end_;
  std::vector<SeenChunk> seen_;
  std::vector<int64_t> zero_or_wrong_;
  bool check_stamps_ = true;
  std::function<void(SweepContext&)> on_chunk_;
};

// Whatever the read-ahead does, the detector gets every sector once, in order, in chunks of 128.
TEST_F(SweepVolumeTest, EverySectorIsHandedOverOnceAndUnchanged) {
  for (uint32_t sector_bytes : {512u, 4096u}) {
    seen_.clear();
    ResetCatalogue();
    const int64_t sectors = sector_bytes == 512 ? 20'037 : 2'061;
    platform::RegisterMemoryDevice(kDevice, StampedImage(sectors, sector_bytes, {7, sectors - 1}),
                                   sector_bytes);
    ASSERT_EQ(Sweep(testing::MemoryDrive(kDevice, sectors * sector_bytes)), 1);
    ASSERT_EQ(seen_.size(), static_cast<size_t>((sectors + 127) / 128)) << sector_bytes;
    for (size_t i = 0; i < seen_.size(); ++i) {
      EXPECT_EQ(seen_[i].sector, static_cast<int64_t>(i) * 128);
      const int64_t n = std::min<int64_t>(128, sectors - seen_[i].sector);
      EXPECT_EQ(seen_[i].bytes, static_cast<size_t>(n) * sector_bytes);
    }
    EXPECT_TRUE(zero_or_wrong_.empty()) << zero_or_wrong_.front();
    EXPECT_EQ(FoundSectors(), (std::vector<int64_t>{7, sectors - 1}));
  }
}

TEST_F(SweepVolumeTest, LogLinesAndTheFinishingOfSweptFatEntries) {
  const char* letter_device = "\\\\.\\q:";
  platform::RegisterMemoryDevice(letter_device, StampedImage(1000, 512, {10, 300}));
  DriveInfo drive = testing::MemoryDrive(letter_device, 1000 * 512);
  drive.Letter = 'q';
  drive.DevicePath.clear();
  for (int32_t highest : {0, 500}) {
    ResetCatalogue();
    front_end_.lines.clear();
    on_chunk_ = [highest](SweepContext& context) {
      context.HighestRecordNo = std::max(context.HighestRecordNo, highest);
    };
    ASSERT_EQ(Sweep(drive), 1);
    ASSERT_EQ(CatalogueCount, 2);
    const int32_t base = std::max(24, highest);
    EXPECT_EQ(Catalogue[0].RecordNo, base + 1);
    EXPECT_EQ(Catalogue[1].RecordNo, base + 2);
    EXPECT_EQ(Catalogue[0].Path.str(), "Q:\\");
    EXPECT_EQ(front_end_.LogTexts(),
              (std::vector<std::string>{"Using DeepScan engine.", "Building virtual filesystem ...",
                                        "Total scan time: 0 min 0 sec"}));
    EXPECT_EQ(front_end_.progress.back(), 100);
  }
  platform::UnregisterMemoryDevice(letter_device);
}

// tune 8: after 128 empty chunks every further empty chunk also skips 32,768 sectors; a find
// after jumps reads every stretch jumped since the last find, so nothing in them is lost.
TEST_F(SweepVolumeTest, Tune8JumpsEmptyStretchesAndReadsThemAllAfterAFind) {
  testing::TempDir folder;
  const std::string path = folder.File("long.img");
  const int64_t sectors = 120'000;
  // Allocation-table sectors at the start never count as empty: the default FAT32 geometry of
  // 120,000 sectors has 930-sector tables, so counting starts at the chunk of sector 3,840.
  const int64_t first_jump_chunk = 3840 + 128 * 128;            // 20,224: the 129th empty chunk
  const int64_t second_chunk = first_jump_chunk + 32768 + 128;  // 53,120
  const int64_t hit_chunk = second_chunk + 32768 + 128;         // 86,016
  const int64_t in_first_jump = 30'000;
  const int64_t in_second_jump = 60'000;
  std::vector<std::pair<int64_t, std::string>> marks;
  for (int64_t s : {in_first_jump, in_second_jump, hit_chunk})
    marks.push_back({s * 512, kMarker});
  testing::WriteSparseImage(path, sectors * 512, marks);
  Settings.tune = 8;
  check_stamps_ = false;
  ASSERT_EQ(Sweep(testing::MemoryDrive(path, sectors * 512)), 1);

  EXPECT_EQ(FoundSectors(), (std::vector<int64_t>{hit_chunk, in_first_jump, in_second_jump}));
  std::vector<int64_t> starts;
  for (const SeenChunk& chunk : seen_)
    starts.push_back(chunk.sector);
  auto at = [&](int64_t sector) { return std::find(starts.begin(), starts.end(), sector); };
  ASSERT_NE(at(first_jump_chunk), starts.end());
  EXPECT_EQ(*(at(first_jump_chunk) + 1), second_chunk);
  EXPECT_EQ(*(at(second_chunk) + 1), hit_chunk);
  // After the find: the 256 chunks of the first jump, the 256 of the second, then on from the
  // chunk after the find.
  auto after_hit = at(hit_chunk) + 1;
  for (int64_t i = 0; i < 256; ++i) {
    ASSERT_EQ(after_hit[i], first_jump_chunk + 128 + 128 * i) << i;
    ASSERT_EQ(after_hit[256 + i], second_chunk + 128 + 128 * i) << i;
  }
  EXPECT_EQ(after_hit[512], hit_chunk + 128);
  // Behind the find too few chunks are left for another jump: every sector was handed over,
  // each once.
  std::sort(starts.begin(), starts.end());
  EXPECT_EQ(std::adjacent_find(starts.begin(), starts.end()), starts.end());
  EXPECT_EQ(starts.size(), static_cast<size_t>((sectors + 127) / 128));
  // Near the end (fewer than 32,768 sectors left) nothing is skipped.
  EXPECT_EQ(starts.back(), (sectors - 1) / 128 * 128);
}

TEST_F(SweepVolumeTest, TuningTableJumpsAndPatience) {
  struct Case {
    int32_t tune;
    int64_t jump;
    int32_t patience;
  };
  for (const Case& c :
       {Case{1, 256, 240}, Case{4, 2048, 192}, Case{7, 16384, 144}, Case{9, 32768, 128}}) {
    // A blank area: the first jump comes after patience + 1 empty chunks past the tables.
    testing::TempDir folder;
    const std::string path = folder.File("blank.img");
    const int64_t sectors = 200'000;
    testing::WriteSparseImage(path, sectors * 512, {});
    seen_.clear();
    Settings.tune = c.tune;
    check_stamps_ = false;
    ASSERT_EQ(Sweep(testing::MemoryDrive(path, sectors * 512)), 1);
    size_t jump_at = 1;
    while (jump_at < seen_.size() && seen_[jump_at].sector - seen_[jump_at - 1].sector == 128)
      ++jump_at;
    ASSERT_LT(jump_at, seen_.size()) << c.tune;
    EXPECT_EQ(seen_[jump_at].sector - seen_[jump_at - 1].sector, c.jump + 128) << c.tune;
    // Default tables of 200,000 sectors: 1,551 sectors each, counting starts after 6,204.
    EXPECT_EQ(seen_[jump_at - 1].sector, 6272 + 128 * c.patience) << c.tune;
  }
}

// An unreadable stretch is read sector by sector, logged once as one range, swept as zeros, and
// the sweep goes on behind it.
TEST_F(SweepVolumeTest, ReadErrorsAreLoggedOnceAndTheSweepGoesOn) {
  const int64_t sectors = 4096;
  platform::RegisterMemoryDevice(kDevice, StampedImage(sectors, 512, {2000}), 512,
                                 {{1000 * 512, 16 * 512}, {1020 * 512, 21 * 512}});
  ASSERT_EQ(Sweep(testing::MemoryDrive(kDevice, sectors * 512)), 1);
  EXPECT_EQ(FoundSectors(), (std::vector<int64_t>{2000}));
  EXPECT_EQ(ReadErrorLines(),
            (std::vector<std::string>{"Read Error Input/output error (sectors 1000-1015)",
                                      "Read Error Input/output error (sectors 1020-1040)"}));
  std::vector<int64_t> expected_zero;
  for (int64_t s = 1000; s <= 1040; ++s) {
    if (s < 1016 || s >= 1020)
      expected_zero.push_back(s);
  }
  EXPECT_EQ(zero_or_wrong_, expected_zero);
  EXPECT_EQ(seen_.size(), static_cast<size_t>(sectors / 128));
}

TEST_F(SweepVolumeTest, AStopEndsTheSweepButTheFinishingRuns) {
  const int64_t sectors = 20'000;
  platform::RegisterMemoryDevice(kDevice, StampedImage(sectors, 512, {5}));
  front_end_.on_process_messages = [this] {
    if (!front_end_.progress.empty() && front_end_.progress.back() >= 10)
      StopRequested = true;
  };
  ASSERT_EQ(Sweep(testing::MemoryDrive(kDevice, sectors * 512)), 1);
  EXPECT_LT(seen_.size(), static_cast<size_t>(sectors / 128 / 2));
  EXPECT_EQ(CatalogueCount, 1);
  EXPECT_EQ(Catalogue[0].RecordNo, 25);
  EXPECT_EQ(front_end_.LogTexts().back().rfind("Total scan time:", 0), 0u);
}

TEST_F(SweepVolumeTest, ADeviceThatDoesNotOpenGivesZero) {
  EXPECT_EQ(Sweep(testing::MemoryDrive("/test/not-there", 0), kSweepRaw), 0);
  EXPECT_EQ(front_end_.LogTexts(), (std::vector<std::string>{"Using RawScan engine."}));
  Drives.clear();
  CurrentDrive = 3;
  EXPECT_EQ(SweepVolume(kSweepFat, nullptr), 0);
}

// Without a FAT32 tree, FatDataStart holds a mark during the sweep; a volume label found by the
// sweep may lower it, else it is taken back.
TEST_F(SweepVolumeTest, FatDataStartMarkIsKeptOnlyWhenLowered) {
  testing::TempDir folder;
  const std::string path = folder.File("blank.img");
  const int64_t sectors = 200'000;
  testing::WriteSparseImage(path, sectors * 512, {});
  check_stamps_ = false;
  for (bool lower : {false, true}) {
    int64_t during = -1;
    on_chunk_ = [&](SweepContext& context) {
      SweepGeometry& geometry = context.Drive->Sweep;
      if (during < 0)
        during = geometry.FatDataStart;
      if (lower && context.ChunkSector == 1280)
        geometry.FatDataStart = 1280;
    };
    ASSERT_EQ(Sweep(testing::MemoryDrive(path, sectors * 512), kSweepRaw), 1);
    const SweepGeometry& geometry = Drives[0].Sweep;
    EXPECT_EQ(during, geometry.FatClusterCount);
    EXPECT_EQ(geometry.FatDataStart, lower ? 1280 : 4096);  // 2 x 1,551 + 1 + 32, raised
    EXPECT_TRUE(geometry.FatBootFound);
    EXPECT_EQ(geometry.ClusterClaims.size(), static_cast<size_t>(geometry.FatClusterCount));
  }
}

TEST_F(SweepVolumeTest, RegisteredEntryRunsTheModeItIsGiven) {
  platform::RegisterMemoryDevice(kDevice, StampedImage(300, 512, {}));
  Drives = {testing::MemoryDrive(kDevice, 300 * 512)};
  CurrentDrive = 0;
  RegisterSweepEngine();
  EXPECT_EQ(RunSweepFallback(nullptr, kSweepFat), 1);
  EXPECT_EQ(RunSweepFallback(nullptr, kSweepRaw), 1);
  std::vector<std::string> engine_lines;
  for (const std::string& line : front_end_.LogTexts()) {
    if (line.rfind("Using", 0) == 0)
      engine_lines.push_back(line);
  }
  EXPECT_EQ(engine_lines,
            (std::vector<std::string>{"Using DeepScan engine.", "Using RawScan engine."}));
  RegisterEngine(EngineRole::Sweep, nullptr);
}

// A jump stops short of what the volume's own structures say holds records: the MFT and $MFTMirr
// of an NTFS boot sector or its backup, the extents the $MFT record names, the root directory of
// a FAT32 boot sector, and the directories that FAT directory slots name. Where nothing names a
// stretch, the tuning still jumps over it.
TEST_F(SweepVolumeTest, JumpsStopShortOfWhereTheVolumeKeepsRecords) {
  constexpr int64_t kSectors = 200'000;
  // Inside a jump of tune 7 in every row (the tuning starts jumping at sector 22,656 or later and
  // reads one chunk in 129).
  constexpr int64_t kFar = 120'000;
  constexpr uint64_t kFarNtfsCluster = kFar / 8;
  // FAT32 rows: cluster 2 at sector 32 + 2 x 1,000, 8 sectors per cluster.
  constexpr uint32_t kFarFatCluster = (kFar - 2032) / 8 + 2;

  auto ntfs_boot = [](size_t field, uint64_t cluster) {
    std::string boot = testing::MakeNtfsBoot({.total = kSectors - 1});
    testing::PutLe(boot, field, cluster, 8);
    return boot;
  };
  const std::string fat_boot = testing::MakeFat32Boot({.total = kSectors});
  auto slot = [](const char* name, uint8_t attributes, uint32_t cluster) {
    std::string bytes(32, '\0');
    std::memcpy(bytes.data(), name, 11);
    bytes[11] = static_cast<char>(attributes);
    testing::PutLe(bytes, 20, cluster >> 16, 2);
    testing::PutLe(bytes, 26, cluster & 0xFFFF, 2);
    return bytes;
  };
  std::vector<uint8_t> mft_record =
      testing::TestRecord(1024, 0, 1)
          .Resident(0x30, testing::FileNameValue(testing::Reference(5, 5), u"$MFT", 3))
          .NonResident(0x80, 0, 31,
                       testing::RunList({testing::EncodeRun(16, 4, 1, 1),
                                         testing::EncodeRun(16, kFarNtfsCluster - 4, 1, 2)}),
                       32 * 4096, 32 * 4096)
          .OnDisk();

  // A long MFT of records the sweep does not catalogue (files in use, without --existing): records
  // all the same, so no jump starts inside it.
  std::vector<std::pair<int64_t, std::string>> uncatalogued_records;
  for (int64_t s = 20'000; s < kFar; s += 128)
    uncatalogued_records.push_back({s * 512, "FILE"});

  struct Case {
    const char* layout;
    int32_t mode;
    std::vector<std::pair<int64_t, std::string>> pieces;
    bool found;
  };
  const Case cases[] = {
      {"uncatalogued NTFS records up to it", kSweepNtfs, uncatalogued_records, true},
      {"nothing names the stretch", kSweepNtfs, {}, false},
      {"NTFS boot sector: MFT", kSweepNtfs, {{0, ntfs_boot(0x30, kFarNtfsCluster)}}, true},
      {"NTFS boot sector: $MFTMirr", kSweepNtfs, {{0, ntfs_boot(0x38, kFarNtfsCluster)}}, true},
      {"NTFS backup boot sector: MFT",
       kSweepRaw,
       {{(kSectors - 1) * 512, ntfs_boot(0x30, kFarNtfsCluster)}},
       true},
      {"$MFT record: second extent",
       kSweepNtfs,
       {{0, ntfs_boot(0x30, 4)}, {32 * 512, std::string(mft_record.begin(), mft_record.end())}},
       true},
      {"FAT32 boot sector: root directory",
       kSweepFat,
       {{0, testing::MakeFat32Boot({.total = kSectors, .root_cluster = kFarFatCluster})}},
       true},
      {"FAT directory: subdirectory slot",
       kSweepFat,
       {{0, fat_boot},
        {2040 * 512, slot(".          ", 0x10, 3) + slot("..         ", 0x10, 0) +
                         slot("\xE5"
                              "AMERA     ",
                              0x10, kFarFatCluster)}},
       true},
      {"FAT directory: parent named by ..",
       kSweepRaw,
       {{0, fat_boot},
        {2048 * 512, slot(".          ", 0x10, 4) + slot("..         ", 0x10, kFarFatCluster)}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    testing::TempDir folder;
    const std::string path = folder.File("zones.img");
    std::vector<std::pair<int64_t, std::string>> pieces = c.pieces;
    pieces.push_back({kFar * 512, kMarker});
    testing::WriteSparseImage(path, kSectors * 512, pieces);
    ResetCatalogue();
    seen_.clear();
    Settings.tune = 7;
    check_stamps_ = false;
    ASSERT_EQ(Sweep(testing::MemoryDrive(path, kSectors * 512), c.mode), 1);
    const std::vector<int64_t> found = FoundSectors();
    EXPECT_EQ(std::find(found.begin(), found.end(), kFar) != found.end(), c.found);
    // The tuning did jump: fewer chunks were read than the area holds.
    EXPECT_LT(seen_.size(), static_cast<size_t>(kSectors / 128));
  }
}

// The folder filter keeps the swept entries below one of its folders, with their own paths; the
// others leave the catalogue (an entry without a folder is the root's).
TEST_F(SweepVolumeTest, FolderFilterKeepsSweptEntriesBelowItsFolders) {
  const char* letter_device = "\\\\.\\q:";
  std::string image = StampedImage(1000, 512, {10, 300});
  for (int64_t s : {200, 600})
    std::memcpy(&image[static_cast<size_t>(s) * 512], kPictureMarker, 4);
  platform::RegisterMemoryDevice(letter_device, image);
  DriveInfo drive = testing::MemoryDrive(letter_device, 1000 * 512);
  drive.Letter = 'q';
  drive.DevicePath.clear();
  struct Case {
    std::vector<std::string> filter;
    std::vector<int64_t> kept;
  };
  const Case cases[] = {
      {{}, {10, 200, 300, 600}},        {{"Q:\\"}, {10, 200, 300, 600}},
      {{"q:\\pictures\\"}, {200, 600}}, {{"Q:\\Docs\\", "Q:\\PICTURES\\"}, {200, 600}},
      {{"Q:\\Pictures\\2019\\"}, {}},   {{"Q:\\Pic\\"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.empty() ? std::string("no filter") : c.filter.front());
    ResetCatalogue();
    if (c.filter.empty())
      FolderFilter.reset();
    else
      FolderFilter = c.filter;
    ASSERT_EQ(Sweep(drive), 1);
    EXPECT_EQ(FoundSectors(), c.kept);
    for (int32_t i = 0; i < CatalogueCount; ++i) {
      const FileInfo& entry = Catalogue[i];
      const bool picture = entry.DataStart == 200 || entry.DataStart == 600;
      EXPECT_EQ(entry.Path.str(), picture ? "q:\\Pictures\\" : "Q:\\") << entry.DataStart;
      // Numbered in the order met, whatever was left out before them.
      const std::vector<int64_t> all{10, 200, 300, 600};
      const auto met = std::find(all.begin(), all.end(), entry.DataStart) - all.begin();
      EXPECT_EQ(entry.RecordNo, 24 + 1 + met) << entry.DataStart;
    }
  }
  platform::UnregisterMemoryDevice(letter_device);
}

}  // namespace
}  // namespace kestory
