// Uninitialised arrays for the sort's keys, order and scratch records, in large-block memory:
// hundreds of megabytes at ten million records, whose first touch costs a page fault per huge
// page instead of one per 4 KiB.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include "catalogue/large_block.h"

namespace kestory {

template <typename T>
class SortBuffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  // Room for count elements, left uninitialised. Throws std::bad_alloc.
  explicit SortBuffer(size_t count)
      : data_(static_cast<T*>(AllocateLargeBlock(sizeof(T) * (count == 0 ? 1 : count)))),
        size_(count) {}

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  size_t size() const { return size_; }
  T& operator[](size_t index) { return data_.get()[index]; }
  const T& operator[](size_t index) const { return data_.get()[index]; }

 private:
  struct Release {
    void operator()(T* block) const { ReleaseLargeBlock(block); }
  };
  std::unique_ptr<T, Release> data_;
  size_t size_;
};

}  // namespace kestory
