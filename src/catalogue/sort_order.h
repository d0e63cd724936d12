// The catalogue's order by a list column, worked out on small keys instead of whole records.
#pragma once

#include <cstdint>
#include "catalogue/sort_buffer.h"

namespace kestory {

// From this many records the keys are built and sorted as two halves on two threads, then merged.
constexpr int32_t kTwoThreadSortFrom = 65'536;

// Which value orders the records, and which way.
enum class SortKey { Name, Path, Status, Size, Created, Modified, RecordNo };

// Positions 0..CatalogueCount-1 in their new order: entry k is the position whose record belongs
// at k. Texts compare upper-cased (ASCII letters) and ordinally; records with equal values keep
// their relative order.
SortBuffer<int32_t> SortedPositions(SortKey key, bool descending, int32_t two_threads_from);

}  // namespace kestory
