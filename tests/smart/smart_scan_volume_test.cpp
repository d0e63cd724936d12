// The SmartScan sweep with test detectors in place of the real ones: names numbered on from the
// catalogue, skipping behind found files (also across the read chunks), the size limit, files
// that begin before their signature, MFT records of small files; and the copy of carved files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "platform/device.h"
#include "restore/restore_stream.h"
#include "smart/carved_file_restore.h"
#include "smart/detectors/detectors.h"
#include "smart/smart_filters.h"
#include "smart/smart_scan_volume.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"
#include "sweep/sweep_test_images.h"
#include "sweep/swept_ntfs_test_records.h"

namespace kestory {
namespace {

constexpr char kDevice[] = "/test/smart-volume";
constexpr int32_t kSkipType = 1;  // "SKIP": skips behind the file
constexpr int32_t kStayType = 2;  // "STAY": the sweep goes on at the next sector
constexpr int32_t kBackType = 3;  // "BACK": the file began StartAdjust bytes earlier
constexpr int64_t kTestMaxSize = 1 << 20;

// A test file: a 4-byte signature, then its size (8 bytes) and, for BACK, its start adjustment.
void PutFile(std::string& image, int64_t offset, const char* signature, int64_t size,
             int64_t adjust = 0) {
  std::memcpy(&image[static_cast<size_t>(offset)], signature, 4);
  testing::PutLe(image, static_cast<size_t>(offset) + 8, static_cast<uint64_t>(size), 8);
  testing::PutLe(image, static_cast<size_t>(offset) + 16, static_cast<uint64_t>(adjust), 8);
}

template <char A, char B, char C, char D>
bool DetectSignature(SmartStream&, const uint8_t* bytes, int32_t count) {
  return count >= 4 && bytes[0] == A && bytes[1] == B && bytes[2] == C && bytes[3] == D;
}

SmartMeasure MeasureField(SmartStream& stream, int32_t, TScanThread*) {
  StreamPositionScope scope(stream);
  uint8_t header[24] = {};
  if (stream.Read(header, sizeof header) != sizeof header)
    return {};
  int64_t size = 0;
  int64_t adjust = 0;
  std::memcpy(&size, header + 8, 8);
  std::memcpy(&adjust, header + 16, 8);
  return {size, adjust, kSmartAccepted};
}

void RegisterTestFilter(int32_t type, SmartDetectRoutine detect, bool skip, const char* ext) {
  TSmartFilterInfo info;
  info.Detect = detect;
  info.Measure = MeasureField;
  info.TypeId = type;
  info.Order = type;
  info.MaxSize = kTestMaxSize;
  info.SkipFound = skip;
  info.DefaultExt = ext;
  info.Extensions = {ext};
  info.Group = kSmartGroupImages;
  RegisterSmartFilter(info);
}

class SmartScanVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_settings_ = Settings;
    Settings.mask1 = (1 << kSkipType) | (1 << kStayType) | (1 << kBackType);
    Settings.sdtex = true;
    ResetCatalogue();
    StopRequested = false;
    InstallFrontEnd(&front_end_);
    ClearSmartFilters();
    RegisterTestFilter(kSkipType, DetectSignature<'S', 'K', 'I', 'P'>, true, "SKP");
    RegisterTestFilter(kStayType, DetectSignature<'S', 'T', 'A', 'Y'>, false, "STY");
    RegisterTestFilter(kBackType, DetectSignature<'B', 'A', 'C', 'K'>, false, "BCK");
  }
  void TearDown() override {
    InstallFrontEnd(nullptr);
    platform::UnregisterMemoryDevice(kDevice);
    Drives.clear();
    ResetCatalogue();
    RegisterSmartDetectors();
    StopRequested = false;
    Settings = saved_settings_;
  }

  int32_t Scan(const std::string& image) {
    platform::RegisterMemoryDevice(kDevice, image);
    Drives = {testing::MemoryDrive(kDevice, static_cast<int64_t>(image.size()))};
    CurrentDrive = 0;
    return SmartScanVolume(nullptr);
  }

  struct Hit {
    std::string name;
    int64_t start;
    int64_t size;
    bool operator==(const Hit&) const = default;
    friend void PrintTo(const Hit& hit, std::ostream* out) {
      *out << hit.name << "@" << hit.start << "+" << hit.size;
    }
  };
  static std::vector<Hit> Hits(int32_t from = 0) {
    std::vector<Hit> hits;
    for (int32_t i = from; i < CatalogueCount; ++i)
      hits.push_back({Catalogue[i].Name.str(), Catalogue[i].DataStart, Catalogue[i].Size});
    return hits;
  }

  TProgramSettings saved_settings_;
  testing::RecordingFrontEnd front_end_;
};

TEST_F(SmartScanVolumeTest, SkipsBehindFoundFilesOnlyForTypesThatSaySo) {
  std::string image(64 * 1024, '\0');
  PutFile(image, 1024, "SKIP", 3100);  // covers sectors 2..8, hides the STAY at 4096
  PutFile(image, 4096, "STAY", 100);
  PutFile(image, 8192, "STAY", 5000);  // does not skip: the SKIP inside it is found
  PutFile(image, 9216, "SKIP", 600);
  ASSERT_EQ(Scan(image), 1);
  EXPECT_EQ(Hits(), (std::vector<Hit>{{"00000001.SKP", 1024, 3100},
                                      {"00000002.STY", 8192, 5000},
                                      {"00000003.SKP", 9216, 600}}));
  const FileInfo& entry = Catalogue[0];
  EXPECT_EQ(entry.Kind, CarvedFile);
  EXPECT_EQ(entry.RecordNo, kSkipType);
  EXPECT_EQ(entry.Status, kStatusExcellent);
  EXPECT_TRUE(entry.Path.str().empty());
  // Carving finds no dates: none is listed (and none stamped on the restored file), not today's.
  EXPECT_TRUE(IsMissingDate(entry.Created));
  EXPECT_TRUE(IsMissingDate(entry.Modified));
  EXPECT_EQ(front_end_.LogTexts().front(), "Using SmartScan: Mixed file types");
  EXPECT_EQ(front_end_.LogTexts()[1], "Starting detection...");
}

TEST_F(SmartScanVolumeTest, NamesContinueFromTheCatalogueAndSkipsCrossReadChunks) {
  for (int i = 0; i < 100; ++i) {
    Catalogue.Prepare().Name = PoolName("earlier");
    Catalogue.Commit();
  }
  // A file that starts 4 KiB before the end of a 64 KiB chunk and runs into the next ones.
  std::string image(1 << 20, '\0');
  PutFile(image, 60 * 1024, "SKIP", 200 * 1024);
  PutFile(image, 100 * 1024, "STAY", 10);  // inside the skipped file
  PutFile(image, 260 * 1024, "STAY", 10);  // right behind it
  ASSERT_EQ(Scan(image), 1);
  EXPECT_EQ(Hits(100), (std::vector<Hit>{{"00000101.SKP", 60 * 1024, 200 * 1024},
                                         {"00000102.STY", 260 * 1024, 10}}));
}

TEST_F(SmartScanVolumeTest, RejectsWhatTheMeasureRefusesOrWhatExceedsTheLimit) {
  std::string image(32 * 1024, '\0');
  PutFile(image, 512, "STAY", kTestMaxSize + 1);
  PutFile(image, 2048, "STAY", 0);
  PutFile(image, 4096, "STAY", 40 * 1024);  // runs past the device's end
  PutFile(image, 8192, "BACK", 100, 9000);  // would begin before the device
  PutFile(image, 10240, "BACK", 1000, 512);
  Settings.mask1 |= 1 << 9;  // a type no detector has changes nothing
  ASSERT_EQ(Scan(image), 1);
  EXPECT_EQ(Hits(), (std::vector<Hit>{{"00000001.BCK", 10240 - 512, 1000}}));
}

TEST_F(SmartScanVolumeTest, OnlyEnabledTypesAreLookedFor) {
  std::string image(16 * 1024, '\0');
  PutFile(image, 0, "SKIP", 100);
  PutFile(image, 1024, "STAY", 100);
  Settings.mask1 = 1 << kStayType;
  ASSERT_EQ(Scan(image), 1);
  EXPECT_EQ(Hits(), (std::vector<Hit>{{"00000001.STY", 1024, 100}}));
}

TEST_F(SmartScanVolumeTest, SmallFilesInMftRecordsAreCaughtByTheirExtension) {
  using testing::FileNameValue;
  using testing::Reference;
  using testing::StandardInformation;
  using testing::TestRecord;
  const std::vector<uint8_t> value(300, 'r');
  auto record = [&](const std::u16string& name) {
    TestRecord built(1024, 40, 0);
    built.Resident(0x10, StandardInformation())
        .Resident(0x30, FileNameValue(Reference(5, 5), name, 1))
        .Resident(0x80, value);
    const std::vector<uint8_t> bytes = built.OnDisk();
    return std::string(bytes.begin(), bytes.end());
  };
  std::string image(64 * 1024, '\0');
  testing::Place(image, 4096, record(u"small.sty"));
  testing::Place(image, 8192, record(u"other.txt"));
  // The last sector of the first 64 KiB chunk: the record's second half lies in the next chunk.
  testing::Place(image, 65536 - 512 - 32768, record(u"edge.STY"));
  PutFile(image, 8192 + 512, "STAY", 10);  // inside a record: not a candidate
  ASSERT_EQ(Scan(image), 1);
  EXPECT_EQ(Hits(), (std::vector<Hit>{{"small.sty", 4096, 300}, {"edge.STY", 32256, 300}}));
  EXPECT_EQ(Catalogue[0].RecordNo, -7);

  RestoreMemoryStream output;
  ASSERT_EQ(CopyCarvedFile(Catalogue[0], output), kRestored);
  EXPECT_EQ(output.Bytes(), std::string(300, 'r'));
}

class CopyCarvedFileTest : public SmartScanVolumeTest {};

TEST_F(CopyCarvedFileTest, CopiesTheRangeAndFailsWhenTheDeviceEndsFirst) {
  std::string image(12 << 20, '\0');
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>(i * 7 / 3);
  platform::RegisterMemoryDevice(kDevice, image);
  Drives = {testing::MemoryDrive(kDevice, static_cast<int64_t>(image.size()))};
  struct Case {
    int64_t start;
    int64_t size;
    RestoreResult result;
  };
  const Case cases[] = {
      {512, 100 * 1024, kRestored},
      {1024, 9 << 20, kRestored},                                    // more than one copy block
      {static_cast<int64_t>(image.size()) - 4096, 4096, kRestored},  // the device's last bytes
      {static_cast<int64_t>(image.size()) - 4096, 8192, kRestoreReadError},
  };
  for (const Case& c : cases) {
    FileInfo entry;
    entry.Kind = CarvedFile;
    entry.DriveIndex = 0;
    entry.RecordNo = 1;
    entry.DataStart = c.start;
    entry.Size = c.size;
    RestoreMemoryStream output;
    EXPECT_EQ(CopyCarvedFile(entry, output), c.result) << c.start << " " << c.size;
    if (c.result == kRestored) {
      EXPECT_EQ(output.Bytes(),
                image.substr(static_cast<size_t>(c.start), static_cast<size_t>(c.size)));
    }
  }
  FileInfo elsewhere;
  elsewhere.DriveIndex = 3;
  elsewhere.Size = 10;
  RestoreMemoryStream output;
  EXPECT_EQ(CopyCarvedFile(elsewhere, output), kRestoreDiskOpenError);
  StopRequested = true;
  FileInfo stopped;
  stopped.Size = 10;
  EXPECT_EQ(CopyCarvedFile(stopped, output), kRestoreInterrupted);
}

}  // namespace
}  // namespace kestory

namespace kestory {
namespace {

std::string SampleBytes(const std::string& relative) {
  std::ifstream in(std::string(KESTORY_TESTDATA_DIR) + "/samples/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// With SmartScan chosen, every selected drive is carved, whatever its file system, and the names
// of the second drive's files go on from the first drive's.
TEST(SmartScanPass, EverySelectedDriveIsCarvedWithNamesNumberedOn) {
  if (!testing::NeedTestData())
    return;
  const TProgramSettings saved = Settings;
  Settings.sms = true;
  Settings.sdtex = true;
  Settings.mask1 = static_cast<int32_t>(SmartGroupMask(0));
  RegisterSmartScanEngine();
  const std::string jpeg = SampleBytes("images/testJPEG.jpg");
  ASSERT_GT(jpeg.size(), 1000u);
  std::vector<std::string> names = {"/test/smart-pass-0", "/test/smart-pass-1"};
  Drives.clear();
  for (size_t d = 0; d < names.size(); ++d) {
    std::string image(256 * 1024, '\0');
    testing::Place(image, static_cast<int64_t>(4096 * (d + 1)), jpeg);
    platform::RegisterMemoryDevice(names[d], image);
    DriveInfo drive = testing::MemoryDrive(names[d], static_cast<int64_t>(image.size()));
    drive.FsType = d == 0 ? kFsFat : kFsOther;
    drive.Selected = true;
    Drives.push_back(drive);
  }
  StopRequested = false;
  testing::RecordingFrontEnd front_end;
  InstallFrontEnd(&front_end);
  // The pass scans the list as it is: no refresh from the machine's devices.
  std::function<void()> refresh = std::exchange(RefreshDrivesHook, nullptr);
  const bool scanned = ScanAllDrives();
  RefreshDrivesHook = refresh;
  InstallFrontEnd(nullptr);
  ASSERT_TRUE(scanned) << ::testing::PrintToString(front_end.LogTexts());
  ASSERT_EQ(CatalogueCount, 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Catalogue[i].DriveIndex, i);
    EXPECT_EQ(Catalogue[i].Name.str(), "0000000" + std::to_string(i + 1) + ".JPG");
    EXPECT_EQ(Catalogue[i].DataStart, 4096 * (i + 1));
    EXPECT_EQ(Catalogue[i].Size, static_cast<int64_t>(jpeg.size()));
  }
  for (const std::string& name : names)
    platform::UnregisterMemoryDevice(name);
  Drives.clear();
  ResetCatalogue();
  Settings = saved;
}

}  // namespace
}  // namespace kestory
