// The NTFS volume layer on real volumes: the fixture image made by mkntfs and ntfs-3g, and a
// Windows-made volume from the shared test data. The Sleuth Kit (istat, icat, ifind) is the
// reference for record counts, record numbers and attribute contents.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "catalogue/scan_session.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_volume.h"
#include "platform/device.h"
#include "platform/little_endian.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

using testing::CommandOutput;
using testing::Quoted;

// $FILE_NAME value: name length in characters at 0x40, the UTF-16 name at 0x42.
constexpr size_t kFileNameLength = 0x40;
constexpr size_t kFileNameText = 0x42;

// The data size of $MFT's unnamed $DATA as istat reports it.
int64_t MftDataSize(const std::string& image) {
  const std::string report = CommandOutput("istat " + Quoted(image) + " 0");
  std::smatch match;
  static const std::regex data(
      R"(Type: \$DATA \(128-\d+\)\s+Name: N/A\s+Non-Resident\s+size: (\d+))");
  return std::regex_search(report, match, data) ? std::stoll(match[1]) : -1;
}

int32_t RecordOf(const std::string& image, const std::string& path) {
  const std::string found = CommandOutput("ifind -n " + Quoted(path) + " " + Quoted(image));
  return found.empty() ? -1 : std::stoi(found);
}

std::vector<uint8_t> IcatBytes(const std::string& image, const std::string& address) {
  const std::string bytes = CommandOutput("icat " + Quoted(image) + " " + address);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

DeviceOpener FileOpener(const std::string& path) {
  return [path] { return platform::OpenDevice(path); };
}

std::u16string FileNameOf(const std::vector<uint8_t>& record) {
  std::optional<NtfsAttribute> name = FindAttribute(record, kAttrFileName, 0);
  if (!name)
    return {};
  std::span<const uint8_t> value = name->ResidentValue();
  std::u16string text;
  for (size_t i = 0; i < platform::ReadLe8(value, kFileNameLength); ++i)
    text.push_back(static_cast<char16_t>(platform::ReadLe16(value, kFileNameText + 2 * i)));
  return text;
}

struct VolumeCase {
  const char* label;
  std::string (*image)();  // the image path, prepared on first use
  const char* known_path;  // a file whose record and data are checked
  std::u16string known_name;
};

std::string FixtureImage() {
  return std::string(KESTORY_FIXTURE_DIR) + "/ntfs.img";
}

// charlie.dd, made on Windows.
std::string WindowsImage() {
  return testing::TestDataImage("ntfs/go-ntfs/charlie.dd.bz2");
}

class NtfsRealVolume : public ::testing::TestWithParam<VolumeCase> {
 protected:
  void SetUp() override {
    InstallFrontEnd(&front_end_);
    StopRequested = false;
    if (!testing::NeedTools("istat"))
      return;
    image_ = GetParam().image();
    if (image_.empty())
      return;  // no shared test data (skipped) or an image that does not decompress (failed)
    volume_ = std::make_unique<NtfsVolume>("x", FileOpener(image_));
    ASSERT_EQ(volume_->OpenNtfsVolume(true), NtfsOpenResult::Opened);
  }
  void TearDown() override {
    volume_.reset();
    EXPECT_TRUE(front_end_.lines.empty());
    InstallFrontEnd(nullptr);
  }

  testing::RecordingFrontEnd front_end_;
  std::string image_;
  std::unique_ptr<NtfsVolume> volume_;
};

TEST_P(NtfsRealVolume, RecordCountAndBitmapsMatchTheSleuthKit) {
  EXPECT_EQ(volume_->MftRecordSize, 1024);
  EXPECT_EQ(volume_->ClusterBytes(), 4096);
  const int64_t data_size = MftDataSize(image_);
  ASSERT_GT(data_size, 0);
  EXPECT_EQ(volume_->SetMftRecordCount(), static_cast<uint32_t>(data_size / 1024));

  ASSERT_TRUE(volume_->LoadMftBitmap());
  EXPECT_TRUE(volume_->MftRecordAllocated(0));
  EXPECT_TRUE(volume_->MftRecordAllocated(5));

  ASSERT_TRUE(volume_->LoadVolumeBitmap());
  const std::vector<uint8_t> reference = IcatBytes(image_, "6");
  ASSERT_FALSE(reference.empty());
  ASSERT_GE(volume_->VolumeBitmap.size(), reference.size());
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), volume_->VolumeBitmap.begin()));
  EXPECT_EQ(static_cast<int64_t>(reference.size()), (volume_->NtfsClusterCount + 7) / 8);
  EXPECT_TRUE(ClusterInUse(volume_->VolumeBitmap, 0));
  EXPECT_TRUE(ClusterInUse(volume_->VolumeBitmap, volume_->Geometry.MftCluster));
}

TEST_P(NtfsRealVolume, KnownFileIsReadDirectlyAndThroughTheWindow) {
  volume_->SetMftRecordCount();
  const int32_t number = RecordOf(image_, GetParam().known_path);
  ASSERT_GT(number, 0);
  std::vector<uint8_t> through_window;
  std::vector<uint8_t> direct;
  ASSERT_TRUE(volume_->ReadMftRecord(number, through_window, true));
  EXPECT_EQ(volume_->MftWindow.First, 0);
  EXPECT_GT(volume_->MftWindow.Count, 0);
  ASSERT_TRUE(volume_->ReadMftRecordDirect(number, direct));
  EXPECT_EQ(through_window, direct);
  EXPECT_EQ(FileNameOf(direct), GetParam().known_name);

  std::optional<NtfsAttribute> data = FindAttribute(direct, kAttrData, 0);
  ASSERT_TRUE(data);
  std::vector<uint8_t> value;
  ASSERT_TRUE(volume_->ReadAttributeValue(*data, value));
  const std::vector<uint8_t> reference = IcatBytes(image_, std::to_string(number));
  ASSERT_GE(value.size(), reference.size());
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), value.begin()));

  // Every record reads the same both ways.
  for (int32_t n = 0; n < static_cast<int32_t>(volume_->MftRecordCount); ++n) {
    const bool windowed = volume_->ReadMftRecord(n, through_window, true);
    EXPECT_EQ(volume_->ReadMftRecordDirect(n, direct), windowed) << n;
    EXPECT_EQ(through_window, direct) << n;
  }
  EXPECT_FALSE(volume_->MftWindowDisabled);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, NtfsRealVolume,
    ::testing::Values(VolumeCase{"mkntfs", FixtureImage, "/Fragmented.bin", u"Fragmented.bin"},
                      VolumeCase{"windows", WindowsImage, "/Nine.txt", u"Nine.txt"}),
    [](const ::testing::TestParamInfo<VolumeCase>& info) { return info.param.label; });

TEST(NtfsFixtureVolume, DeletedRecordsAreCountedAndTheBitmapLoads) {
  const std::string image = FixtureImage();
  int32_t records = 0;
  int32_t deleted = 0;
  CountNtfsRecords(records, deleted, FileOpener(image));
  EXPECT_EQ(records, MftDataSize(image) / 1024);
  // The reference count straight from the image: mkntfs lays $MFT out in one run from its first
  // cluster; a deleted file record has the signature, neither flag, and a clear bit in $MFT's
  // $BITMAP (icat 0-176). Formatted but never used records count too.
  const std::string bytes = testing::ReadFileBytes(image);
  const std::vector<uint8_t> mft_bitmap = IcatBytes(image, "0-176");
  const auto mft_start =
      static_cast<size_t>(platform::ReadLe64(
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), 512), 0x30)) *
      4096;
  int32_t expected = 0;
  int32_t deleted_files_seen = 0;
  for (int32_t n = 0; n < records; ++n) {
    const std::string_view record(bytes.data() + mft_start + size_t(n) * 1024, 1024);
    const bool allocated = (mft_bitmap[n / 8] >> (n % 8)) & 1;
    if (record.substr(0, 4) == "FILE" && !allocated && (record[0x16] & 3) == 0) {
      ++expected;
      deleted_files_seen += record[0x38] != 0;  // records that held a file have attributes
    }
  }
  EXPECT_EQ(deleted, expected);
  EXPECT_GE(deleted_files_seen, 8);  // the five deleted files and the three in the folder

  const int32_t deleted_small = RecordOf(image, "/Deleted small.txt");
  ASSERT_GT(deleted_small, 0);
  NtfsVolume volume("x", FileOpener(image));
  ASSERT_EQ(volume.OpenNtfsVolume(true), NtfsOpenResult::Opened);
  volume.SetMftRecordCount();
  ASSERT_TRUE(volume.LoadMftBitmap());
  std::vector<uint8_t> record;
  ASSERT_TRUE(volume.ReadMftRecord(deleted_small, record, true));
  EXPECT_EQ(MftRecordFlags(record) & kMftRecordInUse, 0);
  EXPECT_FALSE(volume.MftRecordAllocated(deleted_small));

  std::vector<uint8_t> bitmap;
  int32_t clusters = 0;
  int32_t sectors_per_cluster = 0;
  LoadNtfsVolumeBitmap(bitmap, clusters, sectors_per_cluster, FileOpener(image));
  EXPECT_EQ(clusters, 16383);
  EXPECT_EQ(sectors_per_cluster, 8);
  const std::vector<uint8_t> reference = IcatBytes(image, "6");
  ASSERT_GE(bitmap.size(), reference.size());
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), bitmap.begin()));
}

}  // namespace
}  // namespace kestory
