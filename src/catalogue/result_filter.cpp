// The result filter's tests, in the order the list applies them; the first failing test rejects.
#include "catalogue/result_filter.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "app/text_ids.h"
#include "app/texts.h"
#include "disk/drive_info.h"

namespace kestory {

// Decides whether a catalogue record shows in the file list. PassesFilter first rejects non-file
// records and records whose drive letter no longer appears in Drives. It then applies each
// switched-on condition in turn, returning false at the first one that fails. The one-argument
// forms read the shared CurrentFilter, which also sets the filter link's caption.
TCustomFilter CurrentFilter;

namespace {

// Only ASCII a to z change, so other bytes, including those of multibyte characters, pass
// unchanged and compare by exact value.
char UpperChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperChar);
  return upper;
}

// An empty needle never occurs.
bool Contains(std::string_view text, std::string_view needle) {
  return !needle.empty() && text.find(needle) != std::string_view::npos;
}

bool DriveListed(char letter) {
  char upper = UpperChar(letter);
  return std::any_of(Drives.begin(), Drives.end(),
                     [&](const DriveInfo& drive) { return UpperChar(drive.Letter) == upper; });
}

bool IsTemporary(const FileInfo& record) {
  std::string name = Upper(record.Name.view());
  return Contains(name, "TEMP") || Contains(name, "TMP") ||
         Contains(Upper(record.Path.view()), "TEMP");
}

}  // namespace

bool PassesFilter(const FileInfo& record, const TCustomFilter& filter) {
  if (record.DriveIndex == -1)
    return false;
  if (!DriveListed(record.DriveLetter))
    return false;
  if (filter.NameOn && !Contains(Upper(record.Name.view()), Upper(filter.NameText)))
    return false;
  if (filter.DateOn) {
    DateTime stamp = filter.DateKind == kFilterModifiedDate ? record.Modified : record.Created;
    // Both bounds are exclusive: with DateFrom 45000 and DateTo 45001, a stamp of exactly 45000.0
    // fails while 45000.5 passes.
    if (!(filter.DateFrom < stamp && stamp < filter.DateTo))
      return false;
  }
  if (filter.SizeOn) {
    // The comparisons are strict, so a record of exactly SizeLimit bytes fails under either kind.
    bool passes = filter.SizeKind == kFilterAtLeast ? record.Size > filter.SizeLimit
                                                    : record.Size < filter.SizeLimit;
    if (!passes)
      return false;
  }
  if (filter.HideOverwritten && record.Status == kStatusOverwritten)
    return false;
  if (filter.HideTemporary && IsTemporary(record))
    return false;
  return true;
}

bool PassesFilter(const FileInfo& record) {
  return PassesFilter(record, CurrentFilter);
}

bool FilterActive(const TCustomFilter& filter) {
  return filter.NameOn || filter.DateOn || filter.SizeOn || filter.HideOverwritten ||
         filter.HideTemporary;
}

bool FilterActive() {
  return FilterActive(CurrentFilter);
}

std::string FilterLinkText() {
  return UiText(FilterActive() ? text::kLinkFilterOn : text::kLinkFilter);
}

DateTime WholeDay(DateTime value) {
  // trunc moves toward zero, so a negative date-time such as -3.5 becomes -3, the later day.
  return std::trunc(value);
}

}  // namespace kestory
