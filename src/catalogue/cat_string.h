// Strings of catalogue records. Millions of records carry a name and a folder path, so their text
// lives in the catalogue's string pool: a name is one copy, and a folder path is stored once and
// shared by every record in that folder. A CatString is a pointer-sized handle into the pool; it
// stays valid until the catalogue is reset (ResetCatalogue releases the pool).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kestory {

class CatString {
 public:
  // A stored text: its length as a uint32 (host order, unaligned), the bytes, a zero byte.
  static constexpr size_t kLengthBytes = sizeof(uint32_t);

  CatString() = default;
  std::string_view view() const {
    if (stored_ == nullptr)
      return {};
    uint32_t length = 0;
    std::memcpy(&length, stored_, kLengthBytes);
    return {stored_ + kLengthBytes, length};
  }
  // Zero-terminated; "" for an empty string.
  const char* c_str() const { return stored_ == nullptr ? "" : stored_ + kLengthBytes; }
  size_t size() const { return view().size(); }
  bool empty() const { return size() == 0; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT: reads as text everywhere

  // Only the pool makes handles.
  static CatString FromPool(const char* stored) {
    CatString s;
    s.stored_ = stored;
    return s;
  }

 private:
  const char* stored_ = nullptr;
};

// Copies text into the pool (a file name).
CatString PoolName(std::string_view text);
// Returns the pooled copy of a folder path; equal paths share one copy.
CatString PoolPath(std::string_view text);
// Releases every pooled string (part of ResetCatalogue).
void ReleaseStringPool();
// Bytes the pool holds (for the catalogue benchmark).
size_t StringPoolBytes();

}  // namespace kestory
