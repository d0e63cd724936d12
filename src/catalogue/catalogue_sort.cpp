// Ordering the catalogue by a list column, and a drive's folder table by parent.
//
// The catalogue is ordered on small keys (sort_order.h) and its records are then moved once into
// their new places (sort_move.h): comparing records directly would fetch a record and its name
// per comparison and exchange whole records. Records with equal values keep their relative
// order. The folder table is small and is ordered in place by a quicksort.
#include "catalogue/catalogue_sort.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "catalogue/catalogue.h"
#include "catalogue/sort_move.h"
#include "catalogue/sort_order.h"
#include "disk/drive_info.h"

namespace kestory {

namespace {

struct ColumnOrder {
  SortKey key;
  bool descending;
};

// The key of a list column and direction; none when the order stays as it is.
std::optional<ColumnOrder> OrderOfColumn(int column, int direction) {
  bool first_direction = direction == 0;
  switch (column) {
    case -1:
      if (first_direction)
        return std::nullopt;  // the engines' order
      return ColumnOrder{SortKey::RecordNo, false};
    case 0:
      return ColumnOrder{SortKey::Name, !first_direction};  // A to Z first
    case 1:
      return ColumnOrder{SortKey::Path, !first_direction};
    case 2:
      return ColumnOrder{SortKey::Status, first_direction};  // highest first
    case 3:
      return ColumnOrder{SortKey::Size, first_direction};  // largest first
    case 4:
      return ColumnOrder{SortKey::Created, first_direction};  // newest first
    case 5:
      return ColumnOrder{SortKey::Modified, first_direction};
    default:
      return std::nullopt;  // not a list column
  }
}

bool IsIdentity(const SortBuffer<int32_t>& order) {
  for (size_t k = 0; k < order.size(); ++k) {
    if (order[k] != static_cast<int32_t>(k))
      return false;
  }
  return true;
}

// Hoare quicksort over [left, right]: the pivot is a copy of the middle element, I and J run
// towards each other, elements are exchanged by value. The smaller part is sorted by recursion
// and the larger one by the loop, which keeps the stack shallow on unlucky inputs.
template <typename Element, typename ElementAt, typename Before>
void QuickSort(int64_t left, int64_t right, ElementAt element, Before before) {
  while (left < right) {
    const Element pivot = element((left + right) / 2);
    int64_t i = left;
    int64_t j = right;
    while (i <= j) {
      while (before(element(i), pivot))
        ++i;
      while (before(pivot, element(j)))
        --j;
      if (i <= j) {
        std::swap(element(i), element(j));
        ++i;
        --j;
      }
    }
    if (j - left < right - i) {
      if (left < j)
        QuickSort<Element>(left, j, element, before);
      left = i;
    } else {
      if (i < right)
        QuickSort<Element>(i, right, element, before);
      right = j;
    }
  }
}

}  // namespace

void SortCatalogue(int column, int direction, int32_t two_threads_from) {
  if (CatalogueCount < 2)
    return;
  std::optional<ColumnOrder> order = OrderOfColumn(column, direction);
  if (!order)
    return;
  SortBuffer<int32_t> positions = SortedPositions(order->key, order->descending, two_threads_from);
  if (IsIdentity(positions))
    return;  // already in order: nothing to move
  MoveRecordsIntoOrder(positions);
}

void SortCatalogue(int column, int direction) {
  SortCatalogue(column, direction, kTwoThreadSortFrom);
}

void SortFolderTable(DriveInfo& drive) {
  int64_t count =
      std::min<int64_t>(drive.FolderCount, static_cast<int64_t>(drive.FolderTable.size()));
  if (count < 2)
    return;
  auto element = [&drive](int64_t position) -> FolderInfo& { return drive.FolderTable[position]; };
  QuickSort<FolderInfo>(0, count - 1, element, [](const FolderInfo& a, const FolderInfo& b) {
    return a.ParentId < b.ParentId;
  });
}

}  // namespace kestory
