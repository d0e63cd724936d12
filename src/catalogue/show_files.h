// The file list's rows: ShowFiles fills ViewIndex with the catalogue positions of the records a
// folder or a Types-tree key selects and the filter passes.
#pragma once

#include <cstdint>

#include "catalogue/result_filter.h"

namespace kestory {

// The last selection handed to ShowFiles; commands that redraw the list reuse it.
struct TListSelection {
  int32_t Folder = 0;  // 0: no folder, the type key decides
  char Letter = '?';
  uint16_t TypeKey = 0;  // see types_tree.h for the keys
};
extern TListSelection ListSelection;

// Rebuilds ViewIndex for a folder of a drive (folder != 0: that folder's own files; subfolders
// are separate nodes) or for a Types-tree key (folder 0), keeping the records with a name that
// pass the filter, in catalogue order. Tells the front end before the list is cleared and when
// the rows are ready (also when building fails).
void ShowFiles(int32_t folder, char letter, uint16_t type_key);
// ShowFiles for ListSelection.
void RefreshFileList();

// Stores a filter as the filter dialog sets it (dates cut to whole days) and rebuilds the list
// for the current selection.
void ApplyFilter(const TCustomFilter& filter);

}  // namespace kestory
