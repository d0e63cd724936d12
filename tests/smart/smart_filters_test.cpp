// The detector registry: masks and their texts, the type names the command line takes, detection
// order and the first-byte dispatch, and measures that throw.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "smart/detectors/detectors.h"
#include "smart/smart_filters.h"
#include "smart/smart_type_names.h"

namespace kestory {
namespace {

class SmartFiltersTest : public ::testing::Test {
 protected:
  // Re-registering before and after each test matters because the dispatch test clears the
  // registry and leaves only its own three filters in it.
  void SetUp() override { RegisterSmartDetectors(); }
  void TearDown() override { RegisterSmartDetectors(); }
};

TEST_F(SmartFiltersTest, GroupMasksAndTheirTexts) {
  struct Case {
    int64_t group;
    int64_t mask;
    const char* text;
  };
  // Group 0 sets bits 1 to 21 (0x3FFFFE), negative groups select subsets such as bits 1 to 5 plus
  // 20 and 21 for images, and a positive value is its own mask: 0x80002 is bits 1 and 19, JPEG and
  // PDF.
  const Case cases[] = {
      {0, 0x3FFFFE, "All Supported File Types"},
      {-1, 0x30003E, "All Supported Image Types"},
      {-2, 0x78000, "All Supported Archive Types"},
      {-3, 0xFC0, "All Supported MS Office Documents"},
      {-4, 0x80000, "All Other Supported Documents"},
      {-5, 0x7000, "All Supported OpenOffice Documents"},
      {0x80002, 0x80002, "Mixed file types"},  // JPEG and PDF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SmartGroupMask(c.group), c.mask) << c.group;
    EXPECT_EQ(SmartMaskText(c.mask), c.text) << c.group;
  }
}

TEST_F(SmartFiltersTest, EveryTypeIsRegisteredOnceInDetectionOrder) {
  const auto& filters = SmartFilters();
  // Orders run 1 to 21 in vector order, and with 21 entries whose bits together form the group-0
  // mask, each type id from 1 to 21 appears exactly once.
  ASSERT_EQ(filters.size(), 21u);
  int64_t mask = 0;
  for (size_t i = 0; i < filters.size(); ++i) {
    EXPECT_EQ(filters[i].Info.Order, static_cast<int32_t>(i) + 1);
    mask |= int64_t{1} << filters[i].Info.TypeId;
  }
  EXPECT_EQ(mask, SmartGroupMask(0));
  EXPECT_EQ(filters[4].Info.TypeId, 21);  // camera raw before the plain TIFF test
  EXPECT_EQ(filters[20].Info.TypeId, 5);
  // An id with no registered filter, such as 99, has the maximum size 0.
  EXPECT_EQ(SmartMaxSize(1), 0x4000000);
  EXPECT_EQ(SmartMaxSize(99), 0);
}

TEST_F(SmartFiltersTest, ExtensionsOfEnabledTypesOnly) {
  // The extension after the dot is matched regardless of case, and only for enabled types; a bare
  // "jpg" with no dot does not match.
  EnableSmartFilters(SmartGroupMask(-1));
  EXPECT_TRUE(IsSmartExtension("photo.jpeg"));
  EXPECT_TRUE(IsSmartExtension("RAW.Dng"));
  EXPECT_FALSE(IsSmartExtension("report.doc"));
  EXPECT_FALSE(IsSmartExtension("jpg"));
  // Enabling only type 6 makes .doc match and turns .jpeg off.
  EnableSmartFilters(1 << 6);
  EXPECT_TRUE(IsSmartExtension("report.doc"));
  EXPECT_FALSE(IsSmartExtension("photo.jpeg"));
}

TEST_F(SmartFiltersTest, TypeListsOfTheCommandLine) {
  struct Case {
    const char* list;
    bool valid;
    int32_t mask;
  };
  // Names match regardless of case, group names expand to their masks, a space after a comma is
  // allowed, hex and decimal numbers are taken as masks; an empty list, an empty item, an unknown
  // name or bad hex fails.
  const Case cases[] = {
      {"jpg,png,pdf", true, (1 << 1) | (1 << 3) | (1 << 19)},
      {"JPEG", true, 1 << 1},
      {"images", true, 0x30003E},
      {"office,openoffice", true, 0xFC0 | 0x7000},
      {"archives", true, 0x78000},
      {"documents", true, 0x80000},
      {"all", true, 0x3FFFFE},
      {"7z", true, 1 << 18},
      {"raw, dng", true, 1 << 21},
      {"0x30003E", true, 0x30003E},
      {"6", true, 6},
      {"jpg,,png", false, 0},
      {"", false, 0},
      {"mp3", false, 0},
      {"0xZZ", false, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows whether the parser wrote a mask; it is compared only for valid lists.
    int32_t mask = -1;
    EXPECT_EQ(ParseSmartTypeList(c.list, &mask), c.valid) << c.list;
    if (c.valid) {
      EXPECT_EQ(mask, c.mask) << c.list;
    }
  }
}

bool AcceptAll(SmartStream& stream, const uint8_t*, int32_t) {
  // Moves the stream: the registry puts it back before the next detector.
  stream.Seek(stream.Position() + 100);
  return true;
}
bool RefuseAll(SmartStream& stream, const uint8_t*, int32_t) {
  stream.Seek(stream.Position() + 100);
  return false;
}
// Moves the stream and throws; MeasureSmartFile is expected to catch it, report size 0 without
// acceptance and put the position back.
SmartMeasure Throwing(SmartStream& stream, int32_t, TScanThread*) {
  stream.Seek(stream.Position() + 5);
  throw std::runtime_error("bad");
}

TEST_F(SmartFiltersTest, FirstEnabledDetectorThatTakesTheLeadByteDecides) {
  // Type 1 accepts anything but lists only 'B' as its lead byte, so on a sector starting with 'A'
  // it is expected to be passed over; type 2 refuses, and type 3 decides.
  ClearSmartFilters();
  auto add = [](int32_t type, int32_t order, SmartDetectRoutine detect, std::vector<uint8_t> lead) {
    TSmartFilterInfo info;
    info.Detect = detect;
    info.Measure = Throwing;
    info.TypeId = type;
    info.Order = order;
    info.DefaultExt = "T" + std::to_string(type);
    info.LeadBytes = std::move(lead);
    RegisterSmartFilter(info);
  };
  add(3, 30, AcceptAll, {'A'});
  add(2, 20, RefuseAll, {});
  add(1, 10, AcceptAll, {'B'});
  const std::string bytes = std::string("A") + std::string(511, '\0');
  SmartMemoryStream stream(bytes);
  SmartDetection detection;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  ASSERT_TRUE(DetectSmartType(stream, data, 512, detection));
  EXPECT_EQ(detection.TypeId, 3);
  EXPECT_EQ(detection.DefaultExt, "T3");
  // With only type 2 enabled, the one detector tried refuses, so nothing is detected.
  EnableSmartFilters(1 << 2);
  EXPECT_FALSE(DetectSmartType(stream, data, 512, detection));

  // Type 3 is enabled again for the measure, whose routine moves the stream 5 bytes before
  // throwing.
  EnableSmartFilters(1 << 3);
  stream.Seek(0);
  const SmartMeasure measure = MeasureSmartFile(stream, 3, nullptr);
  EXPECT_EQ(measure.Acceptance, 0);
  EXPECT_EQ(measure.Size, 0);
  EXPECT_EQ(stream.Position(), 0);
}

}  // namespace
}  // namespace kestory
