#include "platform/lznt1.h"

#include <algorithm>

#include "platform/little_endian.h"

namespace kestory::platform {
namespace {

constexpr size_t kChunkHeaderBytes = 2;
constexpr uint16_t kChunkCompressedFlag = 0x8000;
constexpr uint16_t kChunkSizeMask = 0x0FFF;
constexpr size_t kChunkSizeBias = 3;  // the size field is the chunk's bytes less 3
constexpr size_t kTokensPerFlag = 8;
constexpr size_t kBackReferenceBytes = 2;
constexpr size_t kMinimumMatch = 3;
constexpr unsigned kMaximumLengthBits = 12;

// Offset/length split of a back-reference made at `position` bytes into the chunk's output:
// the length field loses one bit each time the position passes 16, 32, 64, ... bytes.
unsigned LengthBitsAt(size_t position) {
  unsigned length_bits = kMaximumLengthBits;
  for (size_t reach = position - 1; reach >= 0x10; reach >>= 1)
    --length_bits;
  return length_bits;
}

// Decompresses the data of one compressed chunk into out[0, out.size()). Returns the bytes
// produced, or nullopt when the chunk is malformed.
std::optional<size_t> DecompressChunk(std::span<const uint8_t> data, std::span<uint8_t> out) {
  size_t in = 0;
  size_t produced = 0;
  while (in < data.size()) {
    const uint8_t flags = data[in++];
    for (size_t token = 0; token < kTokensPerFlag && in < data.size(); ++token) {
      if ((flags & (1u << token)) == 0) {
        if (produced >= out.size())
          return std::nullopt;
        out[produced++] = data[in++];
        continue;
      }
      if (data.size() - in < kBackReferenceBytes || produced == 0)
        return std::nullopt;
      const uint16_t reference = ReadLe16(data, in);
      in += kBackReferenceBytes;
      const unsigned length_bits = LengthBitsAt(produced);
      const size_t length = (reference & ((1u << length_bits) - 1)) + kMinimumMatch;
      const size_t offset = (static_cast<size_t>(reference) >> length_bits) + 1;
      if (offset > produced || length > out.size() - produced)
        return std::nullopt;
      // Byte by byte: a match may overlap the bytes it produces (a run of one repeated byte).
      for (size_t i = 0; i < length; ++i, ++produced)
        out[produced] = out[produced - offset];
    }
  }
  return produced;
}

}  // namespace

std::optional<size_t> DecompressLznt1(std::span<const uint8_t> compressed,
                                      std::span<uint8_t> output) {
  size_t in = 0;
  size_t out = 0;       // where the next chunk's output starts
  size_t produced = 0;  // end of the last chunk's output (padding between chunks excluded)
  while (compressed.size() - in >= kChunkHeaderBytes) {
    const uint16_t header = ReadLe16(compressed, in);
    if (header == 0)
      break;
    const size_t chunk_bytes = (header & kChunkSizeMask) + kChunkSizeBias;
    if (chunk_bytes > compressed.size() - in)
      return std::nullopt;
    std::span<const uint8_t> data =
        compressed.subspan(in + kChunkHeaderBytes, chunk_bytes - kChunkHeaderBytes);
    in += chunk_bytes;

    if (out >= output.size())
      return std::nullopt;
    // A chunk after a short one starts on the next 4096-byte boundary; the gap reads as zeros.
    std::fill(output.begin() + static_cast<ptrdiff_t>(produced),
              output.begin() + static_cast<ptrdiff_t>(out), uint8_t{0});
    std::span<uint8_t> chunk_out =
        output.subspan(out, std::min(kLznt1ChunkBytes, output.size() - out));

    size_t chunk_produced = 0;
    if ((header & kChunkCompressedFlag) != 0) {
      std::optional<size_t> result = DecompressChunk(data, chunk_out);
      if (!result)
        return std::nullopt;
      chunk_produced = *result;
    } else {
      if (data.size() > chunk_out.size())
        return std::nullopt;
      std::copy(data.begin(), data.end(), chunk_out.begin());
      chunk_produced = data.size();
    }
    produced = out + chunk_produced;
    out += kLznt1ChunkBytes;
  }
  return produced;
}

}  // namespace kestory::platform
