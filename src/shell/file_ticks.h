// The file list's ticks: the running total of the ticked records' size, shift-click ranges and
// the commands that tick or untick the shown rows. Rows are positions in ViewIndex.
#pragma once

#include <cstdint>

namespace kestory::shell {

// Sum of Size over the ticked records; zeroed when a scan starts.
extern int64_t SelectedTotal;
// The row of the last click in the list (-1 after a scan) for shift-click ranges.
extern int32_t LastClickedRow;

// Forgets the total and the last clicked row (a scan starts).
void ResetTicks();
// Flips a shown row's mark.
void ToggleRow(int32_t row);
// A left click in a row's first column: toggles it, or with Shift toggles it and gives its new
// mark to every row from it to the last clicked row.
void ClickFirstColumn(int32_t row, bool shift);
// Ticks or unticks every shown row.
void TickAllShown(bool tick);
// Inverts the mark of every shown row.
void ReverseShown();
// Ticks or unticks the shown rows whose record lies directly in the folder (every row for 0).
void TickFolder(int32_t folder_key, bool tick);
// True when at least one row is shown and every shown row is ticked.
bool AllShownTicked();

}  // namespace kestory::shell
