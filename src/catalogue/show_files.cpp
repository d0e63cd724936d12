// Building the file list's row index for a folder or a Types-tree node.
#include "catalogue/show_files.h"

#include <cctype>
#include <optional>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "catalogue/types_tree.h"

namespace kestory {

TListSelection ListSelection;

namespace {

// Records between two rounds of pending window messages while the rows are collected. The list is
// cleared meanwhile, so the window repaints and answers while millions of records are read.
constexpr int32_t kRecordsPerMessageRound = 65536;

// Counts the list builds. A ShowFiles that starts while an earlier one lets messages through (a
// click on another folder, a column sort) makes the earlier one give up: the later selection's
// rows are the ones shown.
uint64_t list_builds = 0;

bool SameLetter(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

bool HasCategory(const FileInfo& record, uint16_t position) {
  return (record.Categories[position / 8] >> (position % 8)) & 1u;
}

// Tells the front end that the rows are ready when it goes, also when building failed; not when
// a later ShowFiles took over.
class ListShownNotice {
 public:
  ~ListShownNotice() {
    FrontEnd* front_end = CurrentFrontEnd();
    if (front_end != nullptr && !superseded_)
      front_end->FileListShown(static_cast<int32_t>(ViewIndex.size()));
  }
  void Supersede() { superseded_ = true; }

 private:
  bool superseded_ = false;
};

// Whether a later list build started while pending messages ran (see list_builds).
bool SupersededAfterMessages(FrontEnd* front_end, uint64_t build) {
  if (front_end == nullptr)
    return false;
  front_end->ProcessMessages();
  return build != list_builds;
}

// The positions of the selected records with a name that pass the filter, in catalogue order;
// none when a later list build started while messages were let through. The record's own fields
// are tested first: the name's text lies elsewhere in memory. Positions are collected in blocks of
// CatalogueList::kGrowthStep, so that growing never copies the rows already collected, and then
// copied block by block into one index of the final length; at ten million rows a single copy
// would hold the window up.
template <typename Selects>
std::optional<std::vector<int32_t>> PositionsOf(uint64_t build, Selects selects) {
  FrontEnd* front_end = CurrentFrontEnd();
  std::vector<std::vector<int32_t>> blocks;
  for (int32_t position = 0; position < CatalogueCount; ++position) {
    if (position > 0 && position % kRecordsPerMessageRound == 0 &&
        SupersededAfterMessages(front_end, build))
      return std::nullopt;
    const FileInfo& record = Catalogue[position];
    if (!selects(record) || !PassesFilter(record) || record.Name.empty())
      continue;
    if (blocks.empty() || blocks.back().size() == CatalogueList::kGrowthStep) {
      blocks.emplace_back();
      blocks.back().reserve(CatalogueList::kGrowthStep);
    }
    blocks.back().push_back(position);
  }

  size_t total = 0;
  for (const std::vector<int32_t>& block : blocks)
    total += block.size();
  std::vector<int32_t> rows;
  rows.reserve(total);
  for (std::vector<int32_t>& block : blocks) {
    if (!rows.empty() && SupersededAfterMessages(front_end, build))
      return std::nullopt;
    rows.insert(rows.end(), block.begin(), block.end());
    std::vector<int32_t>().swap(block);
  }
  return rows;
}

}  // namespace

void ShowFiles(int32_t folder, char letter, uint16_t type_key) {
  uint64_t build = ++list_builds;
  ListSelection = TListSelection{folder, letter, type_key};
  if (FrontEnd* front_end = CurrentFrontEnd())
    front_end->FileListClearing();
  std::vector<int32_t>().swap(ViewIndex);
  ListShownNotice notice;

  std::optional<std::vector<int32_t>> rows;
  if (folder != 0) {
    rows = PositionsOf(build, [&](const FileInfo& record) {
      return record.ParentId == folder && SameLetter(record.DriveLetter, letter);
    });
  } else if (type_key == kAllRecordsKey) {
    rows = PositionsOf(build, [](const FileInfo&) { return true; });
  } else if (!IsCategoryKey(type_key)) {
    rows = PositionsOf(build, [&](const FileInfo& record) { return record.TypeIndex == type_key; });
  } else {
    uint16_t category = static_cast<uint16_t>(type_key - CategoryKeyBase);
    rows =
        PositionsOf(build, [&](const FileInfo& record) { return HasCategory(record, category); });
  }
  if (!rows) {
    notice.Supersede();
    return;
  }
  ViewIndex = std::move(*rows);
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
