// Moving the catalogue's records into a new order.
#pragma once

#include <cstdint>

#include "catalogue/sort_buffer.h"

namespace kestory {

// Puts the record from position order[k] at position k, for every k below order.size() (a
// permutation of 0..CatalogueCount-1), in place: records are exchanged whole, so what a record
// owns travels with it. Throws std::bad_alloc before touching the catalogue when the bookkeeping
// arrays cannot be had.
void MoveRecordsIntoOrder(const SortBuffer<int32_t>& order);

}  // namespace kestory
