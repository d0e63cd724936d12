// What the file list shows for a record: the status word and icon, the size text, the date text,
// and the conversion of UTC stamps to local time.
#include <chrono>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "platform/system_info.h"

namespace kestory {

namespace {

struct StatusLook {
  int text_id;
  int icon;
};

StatusLook LookOf(int8_t status) {
  if (status == kStatusEncrypted)
    return {text::kStatusEncrypted, 2};
  if (status == kStatusCompressed)
    return {text::kStatusCompressed, 1};
  if (status == kStatusError)
    return {text::kStatusError, 4};
  if (status == kStatusOverwritten)
    return {text::kStatusOverwritten, 4};
  if (status >= 1 && status <= 30)
    return {text::kStatusPoor, 2};
  if (status >= 31 && status <= 70)
    return {text::kStatusFair, 3};
  if (status >= 71 && status <= 99)
    return {text::kStatusGood, 1};
  if (status == kStatusExcellent)
    return {text::kStatusExcellent, 0};
  return {text::kStatusUnknown, 2};  // -4 and any value outside the table
}

// Date-time 0 is 1899-12-30; the civil-date arithmetic below counts from 1970-01-01.
constexpr int64_t kUnixEpochDay = 25569;
constexpr int64_t kMillisecondsPerDay = 86'400'000;
// 0001-01-01 and 9999-12-31 as date-time days: the range a date text can show.
constexpr double kFirstDay = -693593;
constexpr double kLastDay = 2958466;

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned day_of_era = static_cast<unsigned>(days - era * 146097);
  unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  unsigned month_index = (5 * day_of_year + 2) / 153;
  unsigned day = day_of_year - (153 * month_index + 2) / 5 + 1;
  unsigned month = month_index < 10 ? month_index + 3 : month_index - 9;
  int64_t year = static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::string StatusText(int8_t status) {
  return UiText(LookOf(status).text_id);
}

int StatusIcon(int8_t status) {
  return LookOf(status).icon;
}

std::string FormatSize(int64_t bytes) {
  if (bytes < 1024)
    return std::to_string(bytes) + UiText(text::kUnitBytes);
  if (bytes < 1'048'576)
    return std::to_string(bytes / 1024) + UiText(text::kUnitKilobytes);
  char digits[64];
  double megabytes = static_cast<double>(bytes) / 1'048'576.0;
  auto [end, error] =
      std::to_chars(digits, digits + sizeof digits, megabytes, std::chars_format::fixed, 2);
  std::string number(digits, error == std::errc() ? end : digits);
  const char* separator = std::localeconv()->decimal_point;
  size_t point = number.find('.');
  if (point != std::string::npos && separator != nullptr && *separator != '\0') {
    number.replace(point, 1, separator);
  }
  return number + UiText(text::kUnitMegabytes);
}

namespace {

// The calendar fields of a date-time, rounded to the millisecond; false outside 0001..9999.
struct DateTimeFields {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};

bool SplitDateTime(DateTime value, DateTimeFields& fields) {
  if (IsMissingDate(value) || !std::isfinite(value) || value < kFirstDay || value >= kLastDay)
    return false;
  // The whole part counts days (also below zero); the fraction is the time of that day.
  double whole = std::trunc(value);
  int64_t day = static_cast<int64_t>(whole);
  int64_t milliseconds = std::llround(std::fabs(value - whole) * kMillisecondsPerDay);
  if (milliseconds >= kMillisecondsPerDay) {
    ++day;
    milliseconds -= kMillisecondsPerDay;
  }
  CivilDate date = CivilFromDays(day - kUnixEpochDay);
  int seconds = static_cast<int>(milliseconds / 1000);
  fields = {static_cast<int>(date.year), static_cast<int>(date.month),
            static_cast<int>(date.day),  seconds / 3600,
            seconds / 60 % 60,           seconds % 60};
  return true;
}

}  // namespace

std::string FormatDateTime(DateTime value) {
  DateTimeFields f;
  if (!SplitDateTime(value, f))
    return {};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", f.year, f.month, f.day, f.hour,
                f.minute);
  return text;
}

std::string FormatIsoDateTime(DateTime value) {
  DateTimeFields f;
  if (!SplitDateTime(value, f))
    return {};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                f.minute, f.second);
  return text;
}

int32_t TimeZoneBias = platform::CurrentTimeZoneBias();

void InitTimeZoneBias() {
  TimeZoneBias = platform::CurrentTimeZoneBias();
}

DateTime UtcToLocal(DateTime t) {
  return t - TimeZoneBias / 1440.0;
}

DateTime LocalNow() {
  constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a date-time
  constexpr double kSecondsPerDay = 86400.0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  return UtcToLocal(kUnixEpochDays + static_cast<double>(seconds) / kSecondsPerDay);
}

}  // namespace kestory
