/*
 * Copies bytes from the held span into the caller's buffer, starting at the stream position and
 * stopping at the span's end; a negative or past-end position reads nothing.
 */
#include "smart/smart_stream.h"

#include <algorithm>
#include <cstring>

namespace kestory {

int64_t SmartMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t size = Size();
  if (count <= 0 || position_ < 0 || position_ >= size)
    return 0;
  const int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

}  // namespace kestory
