/*
 * Formats a byte buffer as hex dump lines of sixteen bytes each, padding a short last row so its
 * character column lines up.
 */
#include "app/hex_dump.h"

#include <cstdio>

namespace kestory {
namespace {

constexpr size_t kBytesPerLine = 16;

char PrintableCharacter(uint8_t byte) {
  // A zero byte prints as a blank; other control bytes and bytes above 126 print as a dot.
  if (byte == 0)
    return ' ';
  if (byte < 32 || byte > 126)
    return '.';
  return static_cast<char>(byte);
}

}  // namespace

std::string HexDumpText(const uint8_t* bytes, size_t length) {
  std::string text;
  text.reserve((length / kBytesPerLine + 1) * 72);
  char field[24];
  for (size_t row = 0; row < length; row += kBytesPerLine) {
    // The offset has at least three upper-case hex digits: row 16 gives "010:" and row 4096 gives
    // "1000:".
    std::snprintf(field, sizeof field, "%3.3zX:", row);
    text += field;
    for (size_t column = 0; column < kBytesPerLine; ++column) {
      if (row + column < length) {
        std::snprintf(field, sizeof field, " %2.2X", bytes[row + column]);
        text += field;
      } else {
        text += "   ";
      }
    }
    text += "  ";
    for (size_t i = row; i < length && i < row + kBytesPerLine; ++i) {
      text += PrintableCharacter(bytes[i]);
    }
    text += "\r\n";
  }
  return text;
}

}  // namespace kestory
