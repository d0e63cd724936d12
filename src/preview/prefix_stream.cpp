/*
 * Keeps the first kept_bytes_ bytes written in kept_, while position_ and size_ follow every write
 * as if all bytes were stored. Read serves stored bytes from kept_ and zeros past them, so a
 * reader sees a stream of the written size; TakeKeptBytes hands the prefix over and resets the
 * stream to empty.
 */
#include "preview/prefix_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestory {

int64_t PrefixMemoryStream::Write(const void* data, int64_t count) {
  if (count <= 0)
    return 0;
  if (position_ < kept_bytes_) {
    // Only the part of the write below kept_bytes_ is copied: 10 bytes written at position 95 with
    // kept_bytes_ 100 store 5. After a seek past kept_.size(), the resize fills the gap with
    // zeros.
    const int64_t stored = std::min(count, kept_bytes_ - position_);
    if (position_ + stored > static_cast<int64_t>(kept_.size()))
      kept_.resize(static_cast<size_t>(position_ + stored));
    std::memcpy(kept_.data() + position_, data, static_cast<size_t>(stored));
  }
  position_ += count;
  size_ = std::max(size_, position_);
  return count;
}

int64_t PrefixMemoryStream::Read(void* data, int64_t count) {
  if (count <= 0 || position_ >= size_)
    return 0;
  const int64_t got = std::min(count, size_ - position_);
  auto* out = static_cast<char*>(data);
  // Clamped to [0, got]: a position at or past kept_.size() copies nothing, and the whole read is
  // zero-filled.
  const int64_t stored =
      std::clamp<int64_t>(static_cast<int64_t>(kept_.size()) - position_, 0, got);
  if (stored > 0)
    std::memcpy(out, kept_.data() + position_, static_cast<size_t>(stored));
  std::memset(out + stored, 0, static_cast<size_t>(got - stored));
  position_ += got;
  return got;
}

bool PrefixMemoryStream::Seek(int64_t position) {
  if (position < 0)
    return false;
  position_ = position;
  return true;
}

bool PrefixMemoryStream::SetSize(int64_t size) {
  if (size < 0)
    return false;
  size_ = size;
  if (static_cast<int64_t>(kept_.size()) > size)
    kept_.resize(static_cast<size_t>(size));
  position_ = std::min(position_, size);
  return true;
}

std::string PrefixMemoryStream::TakeKeptBytes() {
  // Bytes the size was extended over without being written are zeros.
  kept_.resize(static_cast<size_t>(std::min(size_, kept_bytes_)), '\0');
  position_ = 0;
  size_ = 0;
  return std::move(kept_);
}

}  // namespace kestory
