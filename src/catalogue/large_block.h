// Large zero-cost-until-touched memory for the catalogue's record blocks and string chunks.
#pragma once

#include <cstddef>

namespace kestory {

// Uninitialised memory of at least bytes, aligned for any record; its pages are only backed as
// they are first written. Asks for transparent huge pages, which turns the page faults of a
// filling catalogue from one per 4 KiB into one per 2 MiB. Throws std::bad_alloc.
void* AllocateLargeBlock(size_t bytes);
void ReleaseLargeBlock(void* block);

}  // namespace kestory
