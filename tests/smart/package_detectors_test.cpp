// ZIP-structured files through the detector registry: Office Open XML and OpenDocument packages
// (found at their first local header, told apart by their parts) and plain ZIP archives (found at
// their end record, moved back to their first local header).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "smart/detectors/detectors.h"
#include "smart/smart_filters.h"
#include "smart/smart_stream.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

constexpr int32_t kDocx = 9;
constexpr int32_t kXlsx = 10;
constexpr int32_t kPptx = 11;
constexpr int32_t kOdt = 12;
constexpr int32_t kOds = 13;
constexpr int32_t kOdp = 14;
constexpr int32_t kZip = 15;
// The package and ZIP types.
constexpr int64_t kZipFamilyMask = 0xFE00;

std::string Le16(uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string Le32(uint32_t value) {
  return Le16(value & 0xFFFF) + Le16(value >> 16);
}

std::string EndRecord(uint32_t directory_size, uint32_t directory_offset,
                      const std::string& comment = "") {
  return std::string("PK\5\6") + Le16(0) + Le16(0) + Le16(1) + Le16(1) + Le32(directory_size) +
         Le32(directory_offset) + Le16(static_cast<uint32_t>(comment.size())) + comment;
}

struct Part {
  std::string name;
  std::string data;
};

// A ZIP of stored parts: local headers with their data, the central directory, the end record.
std::string MakeZip(const std::vector<Part>& parts, const std::string& comment = "") {
  std::string zip;
  std::string directory;
  for (const Part& part : parts) {
    const auto offset = static_cast<uint32_t>(zip.size());
    const auto size = static_cast<uint32_t>(part.data.size());
    const auto name_length = static_cast<uint32_t>(part.name.size());
    zip += std::string("PK\3\4") + Le16(20) + Le16(0) + Le16(0) + Le32(0) + Le32(0) + Le32(size) +
           Le32(size) + Le16(name_length) + Le16(0) + part.name + part.data;
    directory += std::string("PK\1\2") + Le16(20) + Le16(20) + Le16(0) + Le16(0) + Le32(0) +
                 Le32(0) + Le32(size) + Le32(size) + Le16(name_length) + Le16(0) + Le16(0) +
                 Le16(0) + Le16(0) + Le32(0) + Le32(offset) + part.name;
  }
  const auto directory_offset = static_cast<uint32_t>(zip.size());
  zip += directory;
  return zip + EndRecord(static_cast<uint32_t>(directory.size()), directory_offset, comment);
}

std::string OfficePackage(const std::string& main_part, const std::string& filler = "") {
  return MakeZip({{"[Content_Types].xml", "<Types/>"},
                  {"_rels/.rels", "<Relationships/>"},
                  {"docProps/app.xml", filler},
                  {main_part, "<x/>"}});
}

std::string OpenDocumentPackage(const std::string& media_type) {
  return MakeZip({{"mimetype", media_type},
                  {"content.xml", "<office:document-content/>"},
                  {"META-INF/manifest.xml", "<manifest:manifest/>"}});
}

class ZipFamilyDetectors : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSmartDetectors();
    EnableSmartFilters(kZipFamilyMask);
  }
};

struct Hit {
  int32_t TypeId = 0;
  int64_t Start = -1;
  int64_t Size = 0;
};

// The device's candidates sector by sector, as the sweep sees them: the first file detected and
// measured within its type's limit.
Hit FirstHit(const std::string& device) {
  SmartMemoryStream stream(device);
  for (int64_t m = 0; m < stream.Size(); m += 512) {
    uint8_t sector[512] = {};
    std::memcpy(sector, device.data() + m, std::min<size_t>(512, device.size() - m));
    stream.Seek(m);
    SmartDetection detection;
    if (!DetectSmartType(stream, sector, 512, detection))
      continue;
    stream.Seek(m);
    const SmartMeasure measure = MeasureSmartFile(stream, detection.TypeId, nullptr);
    EXPECT_EQ(stream.Position(), m) << "the measure moved the stream";
    if (measure.Acceptance == kSmartAccepted && measure.Size <= SmartMaxSize(detection.TypeId))
      return {detection.TypeId, m - measure.StartAdjust, measure.Size};
  }
  return {};
}

// The candidate at the stream's start: detected type and measure.
Hit HitAtStart(const std::string& device) {
  SmartMemoryStream stream(device);
  uint8_t sector[512] = {};
  std::memcpy(sector, device.data(), std::min<size_t>(512, device.size()));
  SmartDetection detection;
  if (!DetectSmartType(stream, sector, 512, detection))
    return {};
  stream.Seek(0);
  const SmartMeasure measure = MeasureSmartFile(stream, detection.TypeId, nullptr);
  return {detection.TypeId, -measure.StartAdjust, measure.Size};
}

TEST_F(ZipFamilyDetectors, PartsTellThePackageTypes) {
  struct Case {
    const char* what;
    std::string package;
    int32_t type;
  };
  const std::vector<Case> cases = {
      {"docx", OfficePackage("word/document.xml"), kDocx},
      {"xlsx", OfficePackage("xl/workbook.xml"), kXlsx},
      {"pptx", OfficePackage("ppt/presentation.xml"), kPptx},
      // Some writers store the relationship parts first.
      {"docx, relationships first",
       MakeZip({{"_rels/.rels", "<Relationships/>"},
                {"[Content_Types].xml", "<Types/>"},
                {"word/document.xml", "<x/>"}}),
       kDocx},
      {"relationships without a content-type list",
       MakeZip({{"_rels/.rels", "<Relationships/>"}, {"word/document.xml", "<x/>"}}), kZip},
      // A content-type list without a known main part is a plain ZIP (its end record lies in
      // the first sector here).
      {"package of another kind", OfficePackage("visio/document.xml"), kZip},
      {"odt", OpenDocumentPackage("application/vnd.oasis.opendocument.text"), kOdt},
      {"ods", OpenDocumentPackage("application/vnd.oasis.opendocument.spreadsheet"), kOds},
      {"odp", OpenDocumentPackage("application/vnd.oasis.opendocument.presentation"), kOdp},
      {"odg", OpenDocumentPackage("application/vnd.oasis.opendocument.graphics"), kZip},
      {"plain zip", MakeZip({{"readme.txt", "hello"}, {"word/document.xml", "<x/>"}}), kZip},
  };
  for (const Case& c : cases) {
    const Hit hit = HitAtStart(c.package);
    EXPECT_EQ(hit.TypeId, c.type) << c.what;
    EXPECT_EQ(hit.Start, 0) << c.what;
    EXPECT_EQ(hit.Size, static_cast<int64_t>(c.package.size())) << c.what;
  }
}

TEST_F(ZipFamilyDetectors, PackageEndsWithTheEndRecordOfItsOwnDirectory) {
  // A ZIP stored inside the package has an end record of its own, beyond the directory it names.
  const std::string inner = MakeZip({{"inner.txt", "inner"}});
  const std::string with_inner = MakeZip({{"[Content_Types].xml", "<Types/>"},
                                          {"word/embeddings/inner.zip", inner},
                                          {"word/document.xml", "<x/>"}});
  const std::string with_comment =
      MakeZip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", "<x/>"}}, "made by hand");
  const std::string junk(3000, '\x5A');
  for (const std::string& package : {with_inner, with_comment}) {
    const Hit hit = HitAtStart(package + junk);
    EXPECT_EQ(hit.TypeId, kDocx);
    EXPECT_EQ(hit.Size, static_cast<int64_t>(package.size()));
  }
}

TEST_F(ZipFamilyDetectors, EndRecordCutByAReadBorderIsFound) {
  // The package is read in pieces of 64 KiB first; its end record lies across that border.
  const int64_t border = 0x10000;
  for (int64_t before_border : {1, 4, 10, 21, 22}) {
    const std::string bare = OfficePackage("word/document.xml");
    const int64_t filler = border - before_border - static_cast<int64_t>(bare.size()) + 22;
    const std::string package =
        OfficePackage("word/document.xml", std::string(static_cast<size_t>(filler), 'f'));
    ASSERT_EQ(static_cast<int64_t>(package.size()) - 22, border - before_border);
    const Hit hit = HitAtStart(package + std::string(1000, '\0'));
    EXPECT_EQ(hit.TypeId, kDocx) << before_border;
    EXPECT_EQ(hit.Size, static_cast<int64_t>(package.size())) << before_border;
  }
}

TEST_F(ZipFamilyDetectors, PackagesWithoutAUsableEndRecordAreNotReported) {
  const std::string docx = OfficePackage("word/document.xml");
  const size_t end = docx.size() - 22;
  std::string zip64 = docx;
  zip64.replace(end + 16, 4, Le32(0xFFFFFFFF));
  // An end record that lies before the directory it names.
  std::string early = docx;
  early.replace(end + 16, 4, Le32(static_cast<uint32_t>(end + 100)));
  const std::string cut = docx.substr(0, docx.size() - 5);
  for (const std::string& package : {zip64, early, cut}) {
    const Hit hit = HitAtStart(package);
    EXPECT_NE(hit.TypeId, kDocx);
  }
}

TEST_F(ZipFamilyDetectors, MeasureDoesNotTrustAnAnalysisOfOtherBytes) {
  std::string device = OfficePackage("word/document.xml");
  SmartMemoryStream stream(device);
  uint8_t sector[512] = {};
  std::memcpy(sector, device.data(), std::min<size_t>(512, device.size()));
  SmartDetection detection;
  ASSERT_TRUE(DetectSmartType(stream, sector, 512, detection));
  ASSERT_EQ(detection.TypeId, kDocx);
  // The same stream and position, but the end record is gone.
  device.replace(device.size() - 22, 4, "XXXX");
  stream.Seek(0);
  EXPECT_EQ(MeasureSmartFile(stream, kDocx, nullptr).Acceptance, 0);
}

TEST_F(ZipFamilyDetectors, ZipIsFoundAtItsEndRecordAndMovedBackToItsStart) {
  const std::string zip = MakeZip({{"a.txt", std::string(1500, 'a')}, {"b.txt", "b"}});
  const std::string lead(2048, '\0');
  // In one sector: a bogus end record (inside a stored file) naming a start before the device,
  // then the archive's own.
  const std::string bogus = EndRecord(0x10, 0x7FFFFFF0);
  const std::string small = MakeZip({{"bogus.bin", bogus}});
  struct Case {
    const char* what;
    std::string device;
    int64_t start;  // -1: not reported
    int64_t size;
  };
  const std::vector<Case> cases = {
      {"plain", lead + zip, 2048, static_cast<int64_t>(zip.size())},
      {"with comment", lead + MakeZip({{"a.txt", "a"}}, "a comment with PK\5\6 inside"), 2048,
       static_cast<int64_t>(MakeZip({{"a.txt", "a"}}, "a comment with PK\5\6 inside").size())},
      {"two end records in a sector", lead + small, 2048, static_cast<int64_t>(small.size())},
      {"begins before the device", zip.substr(700), -1, 0},
      {"no local header at its start", lead + "XK" + zip.substr(2), -1, 0},
      {"zip64 figures", lead + zip.substr(0, zip.size() - 22) + EndRecord(0xFFFFFFFF, 0xFFFFFFFF),
       -1, 0},
      {"end record cut by the device end", lead + zip.substr(0, zip.size() - 4), -1, 0},
  };
  for (const Case& c : cases) {
    const Hit hit = FirstHit(c.device);
    if (c.start < 0) {
      EXPECT_EQ(hit.TypeId, 0) << c.what;
      continue;
    }
    EXPECT_EQ(hit.TypeId, kZip) << c.what;
    EXPECT_EQ(hit.Start, c.start) << c.what;
    EXPECT_EQ(hit.Size, c.size) << c.what;
  }
}

TEST_F(ZipFamilyDetectors, ArchiveThatWouldBeginInsideItsEndSectorIsNotMeasured) {
  // The archive starts 100 bytes into the sector that holds its end record: the start cannot be
  // expressed as bytes before the candidate.
  const std::string zip = MakeZip({{"a", "a"}});
  const std::string device = std::string(100, '\0') + zip + std::string(512, '\0');
  SmartMemoryStream stream(device);
  EXPECT_EQ(MeasureSmartFile(stream, kZip, nullptr).Acceptance, 0);
}

TEST_F(ZipFamilyDetectors, SampleDocumentsMeasureToTheirLength) {
  if (!testing::NeedTestData())
    return;
  struct Sample {
    const char* path;
    int32_t type;  // 0: not a package
  };
  const std::vector<Sample> samples = {
      {"office/plaso-Document.docx", kDocx},
      {"office/testWORD.docx", kDocx},
      {"office/testEXCEL.xlsx", kXlsx},
      {"office/testPPT.pptx", kPptx},
      // An encrypted document is a compound file, not a ZIP.
      {"office/msoffcrypto-example_password.docx", 0},
      {"odf/LibreOfficeWriter_odt_1.3.odt", kOdt},
      {"odf/testODFwithOOo3.odt", kOdt},
      {"odf/testOpenOffice2.odt", kOdt},
      {"odf/LibreOfficeCalc_ods_1.3.ods", kOds},
      {"odf/testFooter.ods", kOds},
      {"odf/LibreOfficeImpress_odp_1.3.odp", kOdp},
      {"odf/testMasterFooter.odp", kOdp},
      // Drawings are no registered type: the sweep finds them as ZIP archives at their end record.
      {"odf/LibreOfficeDraw_odg_1.3.odg", kZip},
  };
  const std::string samples_dir = std::string(KESTORY_TESTDATA_DIR) + "/samples/";
  for (const Sample& sample : samples) {
    const std::string bytes = testing::ReadFileBytes(samples_dir + sample.path);
    ASSERT_FALSE(bytes.empty()) << sample.path;
    // Alone on the device, and between a free sector and bytes of something else.
    for (const std::string& device :
         {bytes, std::string(1024, '\0') + bytes + std::string(4096, '\x37')}) {
      const int64_t start = device.size() == bytes.size() ? 0 : 1024;
      const Hit hit = FirstHit(device);
      EXPECT_EQ(hit.TypeId, sample.type) << sample.path;
      if (sample.type == 0)
        continue;
      EXPECT_EQ(hit.Start, start) << sample.path;
      EXPECT_EQ(hit.Size, static_cast<int64_t>(bytes.size())) << sample.path;
    }
  }
}

}  // namespace
}  // namespace kestory
