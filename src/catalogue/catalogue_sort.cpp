// Ordering the catalogue by a list column, and a drive's folder table by parent.
//
// Both use the same quicksort: the pivot is a copy of the middle element, I and J run towards
// each other, and elements are exchanged by value. The smaller part is sorted by recursion and
// the larger one by the loop, which gives the same order as sorting both parts recursively while
// keeping the stack shallow on unlucky inputs.
#include <algorithm>
#include <utility>

#include "catalogue/catalogue.h"
#include "disk/drive_info.h"

namespace kestory {

namespace {

// Upper-cased (ASCII letters) ordinal comparison of two texts: <0, 0 or >0.
int CompareUpperCase(std::string_view a, std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z')
      ca = static_cast<unsigned char>(ca - 'a' + 'A');
    if (cb >= 'a' && cb <= 'z')
      cb = static_cast<unsigned char>(cb - 'a' + 'A');
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size())
    return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Hoare quicksort over [left, right] of an indexable sequence; before(x, y) says x sorts
// before y; element(i) returns a reference to the element at i.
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

template <typename Before>
void SortRecords(Before before) {
  auto element = [](int64_t position) -> FileInfo& {
    return Catalogue[static_cast<int32_t>(position)];
  };
  QuickSort<FileInfo>(0, int64_t{CatalogueCount} - 1, element, before);
}

}  // namespace

void SortCatalogue(int column, int direction) {
  if (CatalogueCount < 2)
    return;
  bool ascending_setting = direction == 0;
  switch (column) {
    case -1:
      if (!ascending_setting) {
        SortRecords([](const FileInfo& a, const FileInfo& b) { return a.RecordNo < b.RecordNo; });
      }
      return;
    case 0:
      if (ascending_setting) {
        SortRecords([](const FileInfo& a, const FileInfo& b) {
          return CompareUpperCase(a.Name, b.Name) < 0;
        });
      } else {
        SortRecords([](const FileInfo& a, const FileInfo& b) {
          return CompareUpperCase(a.Name, b.Name) > 0;
        });
      }
      return;
    case 1:
      if (ascending_setting) {
        SortRecords([](const FileInfo& a, const FileInfo& b) {
          return CompareUpperCase(a.Path, b.Path) < 0;
        });
      } else {
        SortRecords([](const FileInfo& a, const FileInfo& b) {
          return CompareUpperCase(a.Path, b.Path) > 0;
        });
      }
      return;
    case 2:
      if (ascending_setting) {
        SortRecords([](const FileInfo& a, const FileInfo& b) { return a.Status > b.Status; });
      } else {
        SortRecords([](const FileInfo& a, const FileInfo& b) { return a.Status < b.Status; });
      }
      return;
    case 3:
      if (ascending_setting) {
        SortRecords([](const FileInfo& a, const FileInfo& b) { return a.Size > b.Size; });
      } else {
        SortRecords([](const FileInfo& a, const FileInfo& b) { return a.Size < b.Size; });
      }
      return;
    case 4:
      if (ascending_setting) {
        SortRecords([](const FileInfo& a, const FileInfo& b) { return a.Created > b.Created; });
      } else {
        SortRecords([](const FileInfo& a, const FileInfo& b) { return a.Created < b.Created; });
      }
      return;
    case 5:
      if (ascending_setting) {
        SortRecords([](const FileInfo& a, const FileInfo& b) { return a.Modified > b.Modified; });
      } else {
        SortRecords([](const FileInfo& a, const FileInfo& b) { return a.Modified < b.Modified; });
      }
      return;
    default:
      return;  // not a list column: the order stays
  }
}

void SortFolderTable(DriveInfo& drive) {
  int64_t count =
      std::min<int64_t>(drive.FolderCount, static_cast<int64_t>(drive.FolderTable.size()));
  if (count < 2)
    return;
  auto element = [&drive](int64_t position) -> FolderInfo& { return drive.FolderTable[position]; };
  // Only ParentId is compared, so the pivot copy needs only the key's record fields.
  QuickSort<FolderInfo>(0, count - 1, element, [](const FolderInfo& a, const FolderInfo& b) {
    return a.ParentId < b.ParentId;
  });
}

}  // namespace kestory
