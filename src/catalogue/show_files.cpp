// Building the file list's row index for a folder or a Types-tree node.
#include "catalogue/show_files.h"

#include <cctype>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "catalogue/types_tree.h"

namespace kestory {

TListSelection ListSelection;

namespace {

bool SameLetter(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

bool HasCategory(const FileInfo& record, uint16_t position) {
  return (record.Categories[position / 8] >> (position % 8)) & 1u;
}

// Tells the front end that the rows are ready when it goes, also when building failed.
class ListShownNotice {
 public:
  ~ListShownNotice() {
    if (FrontEnd* front_end = CurrentFrontEnd())
      front_end->FileListShown(static_cast<int32_t>(ViewIndex.size()));
  }
};

template <typename Selects>
std::vector<int32_t> PositionsOf(Selects selects) {
  std::vector<int32_t> rows;
  for (int32_t position = 0; position < CatalogueCount; ++position) {
    const FileInfo& record = Catalogue[position];
    if (record.Name.empty() || !selects(record) || !PassesFilter(record))
      continue;
    if (rows.size() == rows.capacity())
      rows.reserve(rows.size() + CatalogueList::kGrowthStep);
    rows.push_back(position);
  }
  rows.shrink_to_fit();
  return rows;
}

}  // namespace

void ShowFiles(int32_t folder, char letter, uint16_t type_key) {
  ListSelection = TListSelection{folder, letter, type_key};
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->FileListClearing();
  std::vector<int32_t>().swap(ViewIndex);
  ListShownNotice notice;

  if (folder != 0) {
    ViewIndex = PositionsOf([&](const FileInfo& record) {
      return record.ParentId == folder && SameLetter(record.DriveLetter, letter);
    });
  } else if (type_key == kAllRecordsKey) {
    ViewIndex = PositionsOf([](const FileInfo&) { return true; });
  } else if (!IsCategoryKey(type_key)) {
    ViewIndex = PositionsOf([&](const FileInfo& record) { return record.TypeIndex == type_key; });
  } else {
    uint16_t category = static_cast<uint16_t>(type_key - CategoryKeyBase);
    ViewIndex = PositionsOf([&](const FileInfo& record) { return HasCategory(record, category); });
  }
}

void RefreshFileList() {
  ShowFiles(ListSelection.Folder, ListSelection.Letter, ListSelection.TypeKey);
}

void ApplyFilter(const TCustomFilter& filter) {
  CurrentFilter = filter;
  CurrentFilter.DateFrom = WholeDay(filter.DateFrom);
  CurrentFilter.DateTo = WholeDay(filter.DateTo);
  RefreshFileList();
}

}  // namespace kestory
