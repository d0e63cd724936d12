/*
 * Turns the packed date and time words of a FAT directory entry into a catalogue date-time. The
 * date fields are checked, turned into a day count since 1970 by a civil-calendar formula, and
 * moved to the 1899-12-30 epoch; the time of day is then added as a fraction of a day.
 */
#include "fat/fat_dates.h"

namespace kestory {

namespace {

constexpr int32_t kFatEpochYear = 1980;
constexpr int32_t kMaxYearOffset = 70;
constexpr uint16_t kMaxTimeValue = 0xBFFF;
constexpr double kSecondsPerDay = 86'400.0;
// Days from 1899-12-30 to 1970-01-01.
constexpr int64_t kUnixEpochDays = 25'569;

bool IsLeapYear(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t DaysInMonth(int32_t year, int32_t month) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month is always 1..12 here, because FatDateTime rejects other months before it calls this.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int32_t year, int32_t month, int32_t day) {
  // Years are counted from March, so a leap day falls last in its year; for 1970-01-01, year
  // becomes 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 4 * 146097 +
  // 135080 - 719468 gives 0.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = year / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

DateTime FatDateTime(uint16_t date, uint16_t time) {
  const int32_t day = date & 0x1F;
  const int32_t month = (date >> 5) & 0x0F;
  const int32_t year_offset = date >> 9;
  if (date == 0 || day == 0 || month == 0 || month > 12 || year_offset > kMaxYearOffset)
    return 0;
  const int32_t year = kFatEpochYear + year_offset;
  if (day > DaysInMonth(year, month))
    return 0;

  // For example, date 0x5021 is 2020-01-01 (18262 days plus 25569 gives 43831), and time 0x6000 is
  // 12:00:00, so the result is 43831.5.
  int32_t seconds = 2 * (time & 0x1F);
  int32_t minutes = (time >> 5) & 0x3F;
  int32_t hours = time >> 11;
  // A time above 0xBFFF has hours of 24 or more.
  if ((time & 0x1F) >= 30 || minutes >= 60 || time > kMaxTimeValue)
    hours = minutes = seconds = 0;
  const double day_seconds = hours * 3600.0 + minutes * 60.0 + seconds;
  return static_cast<double>(DaysFromCivil(year, month, day) + kUnixEpochDays) +
         day_seconds / kSecondsPerDay;
}

}  // namespace kestory
