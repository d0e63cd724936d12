// FAT directory-entry dates and times as catalogue date-times (days since 1899-12-30, local time:
// FAT stores the wall-clock time).
//   date: bits 0-4 day, 5-8 month, 9-15 years since 1980
//   time: bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours
#pragma once

#include <cstdint>

#include "catalogue/file_info.h"

namespace kestory {

// 0 for an invalid date (0, day 0, month 0 or above 12, year offset above 70, a day past the
// month's end); an invalid time (seconds field 30 or more, minutes 60 or more, a value above
// 0xBFFF) counts as midnight.
DateTime FatDateTime(uint16_t date, uint16_t time);

}  // namespace kestory
