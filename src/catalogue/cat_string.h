// Strings of catalogue records. Millions of records carry a name and a folder path, so their text
// lives in the catalogue's string pool: a name is one copy, and a folder path is stored once and
// shared by every record in that folder. A CatString is a pointer-sized handle into the pool; it
// stays valid until the catalogue is reset (ResetCatalogue releases the pool).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestory {

class CatString {
 public:
  CatString() = default;
  std::string_view view() const;
  const char* c_str() const;  // zero-terminated; "" for an empty string
  size_t size() const;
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
  const char* stored_ = nullptr;  // points at a uint32 length, then the text and a zero byte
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
