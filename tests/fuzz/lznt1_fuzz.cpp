// Feeds arbitrary bytes to the LZNT1 decompressor. The first two input bytes choose the output
// size less one (little-endian, so anything from 1 byte to a whole 64 KiB compression unit);
// the rest is the compressed stream. The output buffer is exactly that size,
// so a write past it is caught, and the reported size must fit in it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/little_endian.h"
#include "platform/lznt1.h"

namespace {
constexpr size_t kOptionBytes = 2;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kOptionBytes)
    return 0;
  std::span<const uint8_t> input(data, size);
  const size_t output_size = kestory::platform::ReadLe16(input, 0) + size_t{1};
  auto output = std::make_unique_for_overwrite<uint8_t[]>(output_size);
  std::optional<size_t> produced = kestory::platform::DecompressLznt1(
      input.subspan(kOptionBytes), std::span<uint8_t>(output.get(), output_size));
  if (produced && *produced > output_size)
    __builtin_trap();
  return 0;
}
