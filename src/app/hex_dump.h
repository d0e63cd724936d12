// The hex dump text of a byte buffer, as the dump files and the hex view lay it out: one line per
// 16 bytes, "OFS:" then " XX" per byte (three blanks past the end), two blanks, the bytes as
// characters, CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestory {

std::string HexDumpText(const uint8_t* bytes, size_t length);

}  // namespace kestory
