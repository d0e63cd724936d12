// The .reg text parser over arbitrary text. Formatting what was read and reading it again must
// settle: a second round gives the same keys as the first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  kestory::platform::RegKeys keys = kestory::platform::ParseRegText(text);
  std::string first = kestory::platform::FormatRegText(keys);
  kestory::platform::RegKeys again = kestory::platform::ParseRegText(first);
  std::string second = kestory::platform::FormatRegText(again);
  if (first != second)
    std::abort();
  return 0;
}
