/*
 * Converts text between UTF-16, UTF-8 and DOS code pages. Utf16ToUtf8 joins surrogate pairs and
 * writes "?" for a lone surrogate. Utf8ToUtf16 walks the input with DecodeUtf8, which turns each
 * bad byte into U+FFFD. OemToUtf8 uses iconv descriptors cached per thread and per code page. If
 * the requested page has no descriptor it falls back to page 437, and if that has none it keeps
 * ASCII and turns every other byte into "?".
 */
#include "platform/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <map>

namespace kestory::platform {
namespace {

constexpr char kUnpairedSurrogate = '?';
constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr int kDefaultOemCodePage = 437;

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Callers pass only values up to U+10FFFF. Example: U+00E9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Example: U+1F600 minus 0x10000 is 0xF600, which gives the units 0xD83D and 0xDE00.
void AppendUtf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out += static_cast<char16_t>(code_point);
  } else {
    code_point -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (code_point >> 10));
    out += static_cast<char16_t>(0xDC00 | (code_point & 0x3FF));
  }
}

// Decodes one UTF-8 sequence at text[position]; advances position. Returns U+FFFD for a byte
// that does not start a well-formed sequence (overlong forms, surrogates and values above
// U+10FFFF included) and skips only that byte.
char32_t DecodeUtf8(std::string_view text, size_t& position) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(position);
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  size_t length = 0;
  char32_t code_point = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    ++position;
    return kReplacementCharacter;
  }
  // A sequence cut off by the end of the text counts as a bad lead byte.
  if (position + length > text.size()) {
    ++position;
    return kReplacementCharacter;
  }
  for (size_t i = 1; i < length; ++i) {
    uint8_t next = byte(position + i);
    if ((next & 0xC0) != 0x80) {
      ++position;
      return kReplacementCharacter;
    }
    code_point = (code_point << 6) | (next & 0x3F);
  }
  // An overlong C0 80 decodes to 0, which is below 0x80. Only the lead byte is consumed, so the
  // 0x80 that follows also becomes U+FFFD.
  if (code_point < minimum || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    ++position;
    return kReplacementCharacter;
  }
  position += length;
  return code_point;
}

// iconv descriptors are not safe to share between threads; each thread keeps its own per code page.
class OemConverters {
 public:
  ~OemConverters() {
    for (auto& [page, descriptor] : descriptors_) {
      if (descriptor != Invalid())
        iconv_close(descriptor);
    }
  }
  iconv_t For(int code_page) {
    auto found = descriptors_.find(code_page);
    if (found != descriptors_.end())
      return found->second;
    std::string name = "CP" + std::to_string(code_page);
    iconv_t descriptor = iconv_open("UTF-8", name.c_str());
    // A failed iconv_open is cached as Invalid() too, so an unknown code page is not reopened on
    // every call.
    descriptors_[code_page] = descriptor;
    return descriptor;
  }
  static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

 private:
  std::map<int, iconv_t> descriptors_;
};

// The thread_local object's destructor closes that thread's descriptors when the thread ends.
thread_local OemConverters oem_converters;

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if (IsHighSurrogate(unit)) {
      if (i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        char32_t code_point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                              (static_cast<char32_t>(text[i + 1]) - 0xDC00);
        AppendUtf8(out, code_point);
        ++i;
      } else {
        out += kUnpairedSurrogate;
      }
    } else if (IsLowSurrogate(unit)) {
      out += kUnpairedSurrogate;
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::string Utf16LeBytesToUtf8(const uint8_t* bytes, size_t count) {
  // count is in code units, so 2 * count bytes are read, low byte first.
  std::u16string units(count, u'\0');
  for (size_t i = 0; i < count; ++i) {
    units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return Utf16ToUtf8(units);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // UTF-16 never needs more units than the UTF-8 text has bytes, so this reserve is enough.
  out.reserve(text.size());
  size_t position = 0;
  while (position < text.size())
    AppendUtf16(out, DecodeUtf8(text, position));
  return out;
}

std::string OemToUtf8(std::string_view text, int code_page) {
  iconv_t converter = oem_converters.For(code_page);
  if (converter == OemConverters::Invalid())
    converter = oem_converters.For(kDefaultOemCodePage);
  std::string out;
  if (converter == OemConverters::Invalid()) {
    // No converter at all: keep ASCII, mark the rest.
    for (char c : text)
      out += static_cast<uint8_t>(c) < 0x80 ? c : '?';
    return out;
  }
  // This clears any shift state left over from the descriptor's earlier use on this thread.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
  // A DOS code page byte becomes at most 3 UTF-8 bytes.
  std::string buffer(text.size() * 4 + 4, '\0');
  char* input = const_cast<char*>(text.data());
  size_t input_left = text.size();
  char* output = buffer.data();
  size_t output_left = buffer.size();
  while (input_left > 0) {
    // A return other than -1 means all input was converted.
    if (iconv(converter, &input, &input_left, &output, &output_left) != static_cast<size_t>(-1)) {
      break;
    }
    // E2BIG and other errors stop the loop. The output produced so far is kept.
    if (errno != EILSEQ && errno != EINVAL)
      break;
    // A byte the code page does not map: write "?" and go on after it.
    if (output_left == 0)
      break;
    *output++ = '?';
    --output_left;
    // Skips exactly one input byte, whether it was unmapped (EILSEQ) or an incomplete tail
    // (EINVAL).
    ++input;
    --input_left;
  }
  // Drops the unused room so that only converted bytes remain.
  buffer.resize(buffer.size() - output_left);
  return buffer;
}

}  // namespace kestory::platform
