// The texts the file list shows for a record: status word and icon, size, date, local time.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "catalogue/catalogue.h"

namespace kestory {
namespace {

struct StatusCase {
  int status;
  const char* word;
  int icon;
};

TEST(StatusLook, WordAndIconFollowTheRecoverabilityTable) {
  const StatusCase cases[] = {
      {100, "Excellent", 0}, {99, "Good", 1},       {71, "Good", 1},      {70, "Fair", 3},
      {31, "Fair", 3},       {30, "Poor", 2},       {1, "Poor", 2},       {0, "Overwritten", 4},
      {-1, "Error", 4},      {-2, "Compressed", 1}, {-3, "Encrypted", 2}, {-4, "Unknown", 2},
      {101, "Unknown", 2},   {127, "Unknown", 2},   {-5, "Unknown", 2},   {-128, "Unknown", 2},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(StatusText(static_cast<int8_t>(c.status)), c.word);
    EXPECT_EQ(StatusIcon(static_cast<int8_t>(c.status)), c.icon);
  }
}

TEST(StatusLook, StoredByteIsReadSigned) {
  // 0xFC as stored is -4.
  EXPECT_EQ(StatusText(static_cast<int8_t>(0xFC)), "Unknown");
  EXPECT_EQ(StatusText(static_cast<int8_t>(0xFE)), "Compressed");
}

TEST(SizeText, UnitsAndRounding) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 b"},
      {1023, "1023 b"},
      {-5, "-5 b"},
      {1024, "1 Kb"},
      {2047, "1 Kb"},
      {1'048'575, "1023 Kb"},
      {1'048'576, "1.00 Mb"},
      {5'000'000'000, "4768.37 Mb"},
      {1'572'864, "1.50 Mb"},
      {INT64_MAX, "8796093022208.00 Mb"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(FormatSize(bytes), text) << bytes;
  }
}

TEST(SizeText, UsesTheLocaleDecimalSeparator) {
  std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  const char* german = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      german = name;
      break;
    }
  }
  if (german == nullptr)
    GTEST_SKIP() << "no locale with a decimal comma installed";
  std::string text = FormatSize(1'048'576);
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_EQ(text, "1,00 Mb");
}

TEST(DateText, DayCountsFrom18991230) {
  const std::pair<double, const char*> cases[] = {
      {2.0, "1900-01-01 00:00"},
      {25569.0, "1970-01-01 00:00"},
      {45000.5, "2023-03-15 12:00"},
      {45000.0 + 23.0 / 24 + 59.0 / 1440, "2023-03-15 23:59"},
      {36951.0, "2001-03-01 00:00"},            // after a non-leap February
      {36585.75, "2000-02-29 18:00"},           // leap day of a century leap year
      {-1.25, "1899-12-29 06:00"},              // fraction below zero is the time of that day
      {45000.99999999999, "2023-03-16 00:00"},  // rounds to the millisecond into the next day
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(FormatDateTime(value), text) << value;
  }
}

TEST(DateText, MissingDatesAndValuesOutsideTheCalendarGiveNoText) {
  // 0 is the date a volume did not hold, not 1899-12-30.
  EXPECT_EQ(FormatDateTime(kNoDate), "");
  EXPECT_EQ(FormatIsoDateTime(kNoDate), "");
  EXPECT_EQ(FormatDateTime(1e300), "");
  EXPECT_EQ(FormatDateTime(-1e9), "");
  EXPECT_EQ(FormatDateTime(std::numeric_limits<double>::quiet_NaN()), "");
}

TEST(LocalTime, SubtractsTheBiasInDays) {
  int32_t saved = TimeZoneBias;
  TimeZoneBias = -60;  // one hour east of UTC
  EXPECT_DOUBLE_EQ(UtcToLocal(45000.0), 45000.0 + 1.0 / 24);
  TimeZoneBias = 300;
  EXPECT_DOUBLE_EQ(UtcToLocal(45000.5), 45000.5 - 300.0 / 1440);
  TimeZoneBias = saved;
}

}  // namespace
}  // namespace kestory
