// LZNT1 decompression, the format of NTFS compressed files (one compression unit at a time).
//
// A stream is a sequence of chunks, each the compressed form of up to 4096 output bytes:
//   header (16-bit LE): bit 15 compressed, bits 12-14 signature (3), bits 0-11 chunk size - 3
//                       (the chunk's bytes including its 2-byte header); 0 ends the stream.
//   uncompressed chunk: the data bytes as they are (4096 in a well-formed stream).
//   compressed chunk:   groups of a flag byte and up to 8 tokens; bit i of the flag set means
//                       token i is a 16-bit LE back-reference, clear means a literal byte.
// A back-reference splits into offset and length by the position p inside the chunk's output:
// the offset takes just enough bits to reach back p bytes (4 bits up to p = 16, 5 up to 32, ...,
// 12 at most), the length the rest; length = field + 3, offset = field + 1, and the copy may
// overlap its own output. A chunk that produced fewer than 4096 bytes and is followed by another
// is padded with zeros, since every chunk but the last stands for 4096 output bytes.
// The signature bits are not checked (a chunk is read by its compressed flag and size alone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kestory::platform {

constexpr size_t kLznt1ChunkBytes = 4096;

// Decompresses `compressed` into `output` (normally one compression unit, 16 clusters) and
// returns the number of bytes produced. A malformed stream is a failure (nullopt): a chunk that
// runs past the input, a token cut short, a back-reference before the chunk's first byte, a
// chunk that would produce more than 4096 bytes, or output beyond `output`. Bytes of `output`
// past the returned count are left as they were.
std::optional<size_t> DecompressLznt1(std::span<const uint8_t> compressed,
                                      std::span<uint8_t> output);

}  // namespace kestory::platform
