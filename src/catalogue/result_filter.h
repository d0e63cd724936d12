// The result filter: which catalogue records the file list shows. It never changes the
// catalogue; ShowFiles asks it about every record it considers.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/file_info.h"

namespace kestory {

constexpr uint8_t kFilterModifiedDate = 0;
constexpr uint8_t kFilterCreatedDate = 1;
constexpr uint8_t kFilterAtLeast = 0;
constexpr uint8_t kFilterAtMost = 1;

struct TCustomFilter {
  bool NameOn = false;
  std::string NameText;  // the name must contain it (letters compared without regard to case)
  bool DateOn = false;
  uint8_t DateKind = kFilterModifiedDate;
  DateTime DateFrom = 0;  // whole days: a record passes strictly between the two midnights
  DateTime DateTo = 0;
  bool SizeOn = false;
  uint8_t SizeKind = kFilterAtLeast;
  int64_t SizeLimit = 0;         // bytes; "at least" passes larger records, "at most" smaller ones
  bool HideOverwritten = false;  // hides Status 0 only
  bool HideTemporary = false;    // names holding TEMP or TMP, paths holding TEMP
};

// The filter in use; empty at start-up and not stored.
extern TCustomFilter CurrentFilter;

// Whether a record passes CurrentFilter. Records that are not files (DriveIndex -1) and records
// of a drive no longer in Drives never pass.
bool PassesFilter(const FileInfo& record);
bool PassesFilter(const FileInfo& record, const TCustomFilter& filter);
// Any condition of CurrentFilter switched on.
bool FilterActive();
bool FilterActive(const TCustomFilter& filter);
// The filter link's caption: "FILTER ON" while the filter is active, else "FILTER".
std::string FilterLinkText();

// A whole day: the date part of a date-time.
DateTime WholeDay(DateTime value);

}  // namespace kestory
