// Ordering the catalogue with the size from which the work is shared between two threads.
#pragma once

#include <cstdint>

namespace kestory {

// SortCatalogue(column, direction), splitting keys and record moves between two threads from
// two_threads_from records on (SortCatalogue uses kTwoThreadSortFrom).
void SortCatalogue(int column, int direction, int32_t two_threads_from);

}  // namespace kestory
