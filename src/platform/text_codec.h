// Text conversions that stand in for the Windows code pages. The program's 8-bit text is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestory::platform {

// UTF-16 (little-endian code units) to UTF-8; an unpaired surrogate becomes "?".
std::string Utf16ToUtf8(std::u16string_view text);
// Reads count UTF-16LE code units from raw bytes and converts them.
std::string Utf16LeBytesToUtf8(const uint8_t* bytes, size_t count);
// UTF-8 to UTF-16 (invalid sequences become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view text);
// An OEM (DOS code page, 437 by default, 850 when asked) byte string to UTF-8, through iconv.
std::string OemToUtf8(std::string_view text, int code_page = 437);
// Windows-1251 text (the built-in table's 8-bit form) is not used here: built-in texts are UTF-8.

}  // namespace kestory::platform
