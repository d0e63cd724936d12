// Files whose end was written over by the next file, carved by the whole sweep with the real
// detectors: the next file comes out whole and byte-identical, rated Excellent; the cut one is
// taken up to where the next begins and is not rated Excellent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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
#include "sweep/sweep_test_images.h"

namespace kestory {
namespace {

// The name under which the image bytes are registered as a memory device; TearDown unregisters it.
constexpr char kDevice[] = "/test/smart-cut-files";

// Reads a file under the samples folder; a missing file gives an empty string, which the tests
// assert against.
std::string Sample(const std::string& relative) {
  std::ifstream in(std::filesystem::path(KESTORY_TESTDATA_DIR) / "samples" / relative,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CutFilesSweep : public ::testing::Test {
 protected:
  // When the samples are absent, the test is skipped before anything is saved or installed, which
  // is why TearDown returns early for skipped tests instead of restoring saved_settings_, which
  // was never filled.
  void SetUp() override {
    if (!std::filesystem::is_directory(std::filesystem::path(KESTORY_TESTDATA_DIR) / "samples"))
      GTEST_SKIP() << "the sample files of " << KESTORY_TESTDATA_DIR << " are absent";
    saved_settings_ = Settings;
    // With sdtex on, allocated space is also swept, so every planted file can be found.
    Settings.mask1 = static_cast<int32_t>(SmartGroupMask(0));
    Settings.sdtex = true;
    ResetCatalogue();
    StopRequested = false;
    InstallFrontEnd(&front_end_);
    RegisterSmartDetectors();
  }
  void TearDown() override {
    if (IsSkipped())
      return;
    InstallFrontEnd(nullptr);
    platform::UnregisterMemoryDevice(kDevice);
    Drives.clear();
    ResetCatalogue();
    Settings = saved_settings_;
  }

  // Registers the bytes as a device, makes it the only drive and runs the whole sweep; a failed
  // ASSERT returns only from this helper, and the calling test goes on.
  void Scan(const std::string& image) {
    platform::RegisterMemoryDevice(kDevice, image);
    Drives = {testing::MemoryDrive(kDevice, static_cast<int64_t>(image.size()))};
    CurrentDrive = 0;
    ASSERT_EQ(SmartScanVolume(nullptr), 1);
  }

  // One catalogue entry as the tests compare it; the defaulted == allows whole vectors to be
  // compared, and PrintTo makes a failure list readable entries.
  struct Hit {
    std::string name;
    int64_t start;
    int64_t size;
    int8_t status;
    bool operator==(const Hit&) const = default;
    friend void PrintTo(const Hit& hit, std::ostream* out) {
      *out << hit.name << "@" << hit.start << "+" << hit.size << " status " << int{hit.status};
    }
  };
  static std::vector<Hit> Hits() {
    std::vector<Hit> hits;
    for (int32_t i = 0; i < CatalogueCount; ++i) {
      hits.push_back({Catalogue[i].Name.str(), Catalogue[i].DataStart, Catalogue[i].Size,
                      Catalogue[i].Status});
    }
    return hits;
  }
  // Copies a carved entry into memory, expecting kRestored, and returns the bytes it got.
  static std::string Restored(int32_t index) {
    RestoreMemoryStream output;
    EXPECT_EQ(CopyCarvedFile(Catalogue[index], output), kRestored);
    return output.Bytes();
  }

  TProgramSettings saved_settings_;
  testing::RecordingFrontEnd front_end_;
};

TEST_F(CutFilesSweep, CutJpegFollowedByAWholeJpegCarvesAsTwoFiles) {
  const std::string first = Sample("images/testJPEG_EXIF.jpg");
  const std::string second = Sample("images/testJPEG.jpg");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // The first photo keeps its headers and the start of its scan data (26 sectors); the second
  // was written over the rest.
  const int64_t kept = 26 * 512;
  // The start-of-scan marker FF DA must lie within the kept part, so the cut photo still reaches
  // its scan data.
  ASSERT_LT(first.find("\xFF\xDA"), static_cast<size_t>(kept));
  std::string image(256 * 1024, '\0');
  // The cut head sits at 4096, and the whole photo begins exactly where the head ends; the rest of
  // the image is zeros.
  testing::Place(image, 4096, first.substr(0, kept));
  testing::Place(image, 4096 + kept, second);
  Scan(image);
  // Names are numbered in the order the files were found; the cut photo's size is exactly the kept
  // 13312 bytes.
  EXPECT_EQ(
      Hits(),
      (std::vector<Hit>{
          {"00000001.JPG", 4096, kept, kStatusUnknown},
          {"00000002.JPG", 4096 + kept, static_cast<int64_t>(second.size()), kStatusExcellent},
      }));
  ASSERT_EQ(CatalogueCount, 2);
  EXPECT_EQ(Restored(0), first.substr(0, kept));
  EXPECT_EQ(Restored(1), second);
}

TEST_F(CutFilesSweep, CutPdfHeadFollowedLaterByAWholePdf) {
  const std::string whole = Sample("pdf/testPDF.pdf");
  ASSERT_FALSE(whole.empty());
  const int64_t kept = 16 * 512;  // the head of a document, before any end marker
  ASSERT_EQ(whole.substr(0, kept).find("%%EOF"), std::string::npos);
  // The whole document starts 1 MiB after the cut head ends, leaving zeros between them.
  const int64_t second_at = 4096 + kept + (1 << 20);
  std::string image(static_cast<size_t>(second_at) + 256 * 1024, '\0');
  testing::Place(image, 4096, whole.substr(0, kept));
  testing::Place(image, second_at, whole);
  Scan(image);
  // The cut entry spans up to the next document's start, including the zero gap: second_at − 4096
  // = 8192 + 1048576 = 1056768 bytes.
  EXPECT_EQ(Hits(),
            (std::vector<Hit>{
                {"00000001.PDF", 4096, second_at - 4096, kStatusUnknown},
                {"00000002.PDF", second_at, static_cast<int64_t>(whole.size()), kStatusExcellent},
            }));
  ASSERT_EQ(CatalogueCount, 2);
  // Only the whole document is compared byte for byte; the cut one ends in zeros.
  EXPECT_EQ(Restored(1), whole);
}

}  // namespace
}  // namespace kestory
