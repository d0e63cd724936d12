// PDF documents through the detector registry: the first-line test, and the end after the last
// "%%EOF" line that no incremental update follows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "smart/detectors/detectors.h"
#include "smart/smart_filters.h"
#include "smart/smart_stream.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

// The mask is 1 << 19, the filter bit of that type id.
constexpr int32_t kPdf = 19;
constexpr int64_t kPdfMask = 0x80000;

class PdfDetector : public ::testing::Test {
 protected:
  // Only the PDF filter is enabled, so no other type claims the candidates.
  void SetUp() override {
    RegisterSmartDetectors();
    EnableSmartFilters(kPdfMask);
  }
};

// Up to 512 bytes are copied into a zeroed sector buffer, so a shorter device is padded with
// zeros; the result is true only when the detected type is PDF.
bool Detected(const std::string& device) {
  SmartMemoryStream stream(device);
  uint8_t sector[512] = {};
  std::memcpy(sector, device.data(), std::min<size_t>(512, device.size()));
  SmartDetection detection;
  return DetectSmartType(stream, sector, 512, detection) && detection.TypeId == kPdf;
}

// The measured size of the document at the device's start (0: rejected).
int64_t Measured(const std::string& device) {
  // Measures from position 0 and requires the measure to leave the stream where it was; a rejected
  // document counts as 0.
  SmartMemoryStream stream(device);
  const SmartMeasure measure = MeasureSmartFile(stream, kPdf, nullptr);
  EXPECT_EQ(stream.Position(), 0);
  return measure.Acceptance == kSmartAccepted ? measure.Size : 0;
}

TEST_F(PdfDetector, FirstLineNamesTheHeaderAndAVersion) {
  struct Case {
    const char* first_bytes;
    bool detected;
  };
  const std::vector<Case> cases = {
      {"%PDF-1.4\r1 0 obj", true},
      {"%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", true},
      {"%PDF-2.0\r\n1 0 obj", true},
      {"   %PDF-1.3\n1 0 obj", true},
      {"%PDF-14\n1 0 obj\n<<>>", false},   // no full stop
      {"%PDF-\n1.4 0 obj\n<<>>", false},   // the full stop is on the next line
      {"%PDF-1.4 obj<<>>\n", false},       // "o" is no header character
      {"\n%PDF-1.4\n1 0 obj<<>>", false},  // the first line is empty
      {"%!PS-Adobe-3.0\n%%EOF", false},
      {"12345678901234567%PDF-1.4\n", false},  // the header lies beyond the first 17 characters
  };
  // The 32 trailing spaces let the first-line rules decide each case, rather than the end of the
  // device.
  for (const Case& c : cases)
    EXPECT_EQ(Detected(std::string(c.first_bytes) + std::string(32, ' ')), c.detected)
        << c.first_bytes;
}

TEST_F(PdfDetector, EveryFirstByteTheTestAcceptsReachesIt) {
  // Dispatch shows a candidate only to the types listed for its first byte.
  const std::string accepted = " %-.0123456789DFP";
  // Each of the 256 byte values is placed before "%PDF-1.4"; detection must succeed exactly for
  // the bytes listed, since any other first byte never reaches the PDF test.
  for (int lead = 0; lead < 256; ++lead) {
    const std::string device =
        std::string(1, static_cast<char>(lead)) + "%PDF-1.4\n" + std::string(64, ' ');
    EXPECT_EQ(Detected(device), accepted.find(static_cast<char>(lead)) != std::string::npos)
        << lead;
  }
}

// A minimal document of 59 bytes without an end marker; the cases append "%%EOF" lines and updates
// to it.
const std::string kBody = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< >>\n";

TEST_F(PdfDetector, DocumentEndsAfterTheLastEndMarkerLine) {
  const std::string update = "2 0 obj\n<< /Producer (x) >>\nendobj\nxref\n0 1\ntrailer\n<< >>\n";
  // An update after padding, beginning in the next sector.
  const std::string padded =
      kBody + "%%EOF\r" + std::string(600 - kBody.size(), ' ') + "\r" + update + "%%EOF\r";
  struct Case {
    const char* what;
    std::string document;
    std::string after;  // bytes that follow the document on the device
  };
  // The expected size is the document alone: it ends after the line end of the last "%%EOF" that
  // no update, cross-reference section or comment follows. In "update after padding", 59 + 6 + 541
  // + 1 puts the update at byte 607, in the second sector.
  const std::vector<Case> cases = {
      {"line feed", kBody + "%%EOF\n", std::string(3000, '\0')},
      {"carriage return, line feed", kBody + "%%EOF\r\n", std::string(3000, '\0')},
      {"no line end at the device end", kBody + "%%EOF", ""},
      {"junk in the same sector", kBody + "%%EOF\n", "JUNKJUNK" + std::string(2000, 'J')},
      {"incremental update", kBody + "%%EOF\n" + update + "%%EOF\n", std::string(100, '\0')},
      {"update after padding", padded, std::string(100, '\0')},
      {"cross-reference section", kBody + "%%EOF\nxref\n0 1\ntrailer\n<< >>\n%%EOF\n",
       std::string(100, '\0')},
      {"comment line", kBody + "%%EOF\n%comment\n" + update + "%%EOF\n", std::string(100, '\0')},
      {"another document behind", kBody + "%%EOF\n", kBody + "%%EOF\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Detected(c.document + c.after)) << c.what;
    EXPECT_EQ(Measured(c.document + c.after), static_cast<int64_t>(c.document.size())) << c.what;
  }
  // With no end marker anywhere on the device, the document is rejected.
  EXPECT_EQ(Measured(kBody + std::string(5000, 'x')), 0) << "no end marker";
}

// Bytes up to the next sector start, so that what follows begins a sector.
std::string ToSector(std::string bytes, char fill = ' ') {
  // Rounds the length up to a multiple of 512, so 59 bytes become 512 and 0 stays 0.
  bytes.resize((bytes.size() + 511) / 512 * 512, fill);
  return bytes;
}

TEST_F(PdfDetector, SearchEndsAtASectorThatBeginsAnotherFile) {
  // A JPEG of 4 + 700 + 2 = 706 bytes, which matches the /Length 706 of the image object.
  const std::string jpeg = "\xFF\xD8\xFF\xE0" + std::string(700, '\x41') + "\xFF\xD9";
  const std::string image_object = "3 0 obj\n<< /Filter /DCTDecode /Length 706 >>\nstream\n";
  // A stream body that begins a sector: the image stored in the document, not another file.
  const std::string with_image = std::string(512 - image_object.size(), ' ') + image_object;
  const std::string stored_image =
      ToSector(kBody) + with_image + jpeg + "\nendstream\nendobj\n%%EOF\n";
  // An unfinished stream that declares 9000 bytes and is padded to a sector, so whatever comes
  // next begins a sector.
  const std::string head = ToSector(kBody + "4 0 obj\n<< /Length 9000 >>\nstream\nxyz");
  const std::string ended_stream = ToSector(kBody + "5 0 obj\n<< >>\nstream\nabc\nendstream\n");
  const int64_t head_size = static_cast<int64_t>(head.size());
  struct Case {
    const char* what;
    std::string device;
    int64_t size;  // 0: rejected
    bool complete;
  };
  // After an unfinished part, a sector that begins with another file's signature ends the document
  // there (head_size) and marks it incomplete; a JPEG inside a stream body does not end it; with
  // no marker before the device end, the document is rejected.
  const std::vector<Case> cases = {
      {"image stored as a stream body", stored_image + std::string(2000, '\0'),
       static_cast<int64_t>(stored_image.size()), true},
      {"a photo written over the rest", head + jpeg + "%%EOF\n", head_size, false},
      {"another document", head + kBody + "%%EOF\n", head_size, false},
      {"a zip archive", head + "PK\x03\x04" + std::string(100, 'z') + "%%EOF\n", head_size, false},
      {"a photo right after a stream's end", ended_stream + jpeg + "%%EOF\n",
       static_cast<int64_t>(ended_stream.size()), false},
      {"zeros to the device end", head + std::string(5000, '\0'), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Detected(c.device));
    SmartMemoryStream stream(c.device);
    const SmartMeasure measure = MeasureSmartFile(stream, kPdf, nullptr);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(measure.Size, c.size);
    // Acceptance and completeness are checked only for cases with a size.
    if (c.size > 0) {
      EXPECT_EQ(measure.Acceptance, kSmartAccepted);
      EXPECT_EQ(measure.Complete, c.complete);
    }
  }
}

TEST_F(PdfDetector, EndMarkerCutByAReadBorderIsFound) {
  const int64_t border = 0x10000;  // the first read piece
  for (int64_t before_border : {1, 2, 4, 5, 6}) {
    // The 22 bytes are the length of kBody's 59 bytes' follow-up line "3 0 obj\n<< >>\nstream\n"
    // plus one, and the 17 bytes are "\nendstream\nendobj\n" minus one; together they are 39
    // bytes, so the document ends exactly before_border bytes before the 64 KiB border. The
    // "%%EOF\n" that follows then lies across the border for 1 to 5, and ends exactly at it for 6.
    std::string document =
        kBody + "3 0 obj\n<< >>\nstream\n" +
        std::string(static_cast<size_t>(border - before_border) - kBody.size() - 22 - 17, 's') +
        "\nendstream\nendobj\n";
    ASSERT_EQ(static_cast<int64_t>(document.size()), border - before_border);
    document += "%%EOF\n";
    EXPECT_EQ(Measured(document + std::string(2000, '\0')), static_cast<int64_t>(document.size()))
        << before_border;
  }
}

TEST_F(PdfDetector, SampleDocumentsMeasureToTheirLength) {
  if (!testing::NeedTestData())
    return;
  const std::string samples_dir = std::string(KESTORY_TESTDATA_DIR) + "/samples/pdf/";
  for (const char* name : {"exiftool-PDF.pdf", "testPDF.pdf", "testPDF_incrementalUpdates.pdf"}) {
    const std::string bytes = testing::ReadFileBytes(samples_dir + name);
    ASSERT_FALSE(bytes.empty()) << name;
    // Each sample is measured alone and followed by 0x37 bytes; in both cases its size must be the
    // file's length.
    for (const std::string& after : {std::string(), std::string(4096, '\x37')}) {
      EXPECT_TRUE(Detected(bytes + after)) << name;
      EXPECT_EQ(Measured(bytes + after), static_cast<int64_t>(bytes.size())) << name;
    }
  }
}

}  // namespace
}  // namespace kestory
