#include "shell/file_ticks.h"

#include "catalogue/catalogue.h"

namespace kestory::shell {

int64_t SelectedTotal = 0;
int32_t LastClickedRow = -1;

namespace {

bool RowShown(int32_t row) {
  return row >= 0 && row < static_cast<int32_t>(ViewIndex.size()) &&
         ViewIndex[row] < CatalogueCount;
}

FileInfo& RecordOfRow(int32_t row) {
  return Catalogue[ViewIndex[row]];
}

// Sets a record's mark; only a change moves the total.
void SetMark(FileInfo& record, bool tick) {
  uint8_t mark = tick ? 1 : 0;
  if (record.Checked == mark)
    return;
  record.Checked = mark;
  SelectedTotal += tick ? record.Size : -record.Size;
}

// A total that is not above 0 shows nothing and starts again from 0.
void SettleTotal() {
  if (SelectedTotal < 0)
    SelectedTotal = 0;
}

template <typename Change>
void ForEachShown(Change change) {
  for (int32_t row = 0; row < static_cast<int32_t>(ViewIndex.size()); ++row) {
    if (RowShown(row))
      change(RecordOfRow(row));
  }
  SettleTotal();
}

}  // namespace

void ResetTicks() {
  SelectedTotal = 0;
  LastClickedRow = -1;
}

void ToggleRow(int32_t row) {
  if (!RowShown(row))
    return;
  FileInfo& record = RecordOfRow(row);
  SetMark(record, record.Checked != 1);
  SettleTotal();
}

void ClickFirstColumn(int32_t row, bool shift) {
  if (!RowShown(row))
    return;
  if (!shift) {
    ToggleRow(row);
    LastClickedRow = row;
    return;
  }
  // The clicked row is toggled first; the rows towards the last clicked one (towards row 0 when
  // there was none) take its new mark.
  FileInfo& clicked = RecordOfRow(row);
  bool tick = clicked.Checked != 1;
  SetMark(clicked, tick);
  int32_t last = LastClickedRow;
  int32_t step = last >= row ? 1 : -1;
  int32_t end = last < 0 ? 0 : last;
  for (int32_t r = row + step; step > 0 ? r <= end : r >= end; r += step) {
    if (RowShown(r))
      SetMark(RecordOfRow(r), tick);
  }
  LastClickedRow = row;
  SettleTotal();
}

void TickAllShown(bool tick) {
  ForEachShown([tick](FileInfo& record) { SetMark(record, tick); });
}

void ReverseShown() {
  ForEachShown([](FileInfo& record) { SetMark(record, record.Checked != 1); });
}

void TickFolder(int32_t folder_key, bool tick) {
  ForEachShown([&](FileInfo& record) {
    if (folder_key == 0 || record.ParentId == folder_key)
      SetMark(record, tick);
  });
}

bool AllShownTicked() {
  bool any = false;
  for (int32_t row = 0; row < static_cast<int32_t>(ViewIndex.size()); ++row) {
    if (!RowShown(row))
      continue;
    if (RecordOfRow(row).Checked != 1)
      return false;
    any = true;
  }
  return any;
}

}  // namespace kestory::shell
