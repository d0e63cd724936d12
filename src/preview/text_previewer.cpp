// The text previewer ("text/plain"): accepts data whose first 512 bytes look like 8-bit text and
// shows its first 60 lines, which the front end word-wraps to the preview's width.
//
// The program's 8-bit text is UTF-8, so text that is valid UTF-8 is shown as such (a leading
// UTF-8 mark is not shown); anything else is taken for a Windows-1252 file and converted, so its
// accented letters show instead of replacement marks. Control characters other than tab are shown
// as U+FFFD, which draws as a visible mark and cannot upset the drawing.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_codec.h"
#include "preview/preview_bitmap.h"
#include "preview/preview_registry.h"

namespace kestory {
namespace {

constexpr size_t kTextProbeBytes = 512;
constexpr size_t kTextMinimumBytes = 4;
constexpr size_t kTextShownLines = 60;
// Of a file without line breaks the view shows no more than this: the front end wraps the text
// to the panel's width, and a 4 MiB line would make a bitmap of a million lines.
constexpr size_t kTextShownBytes = 16384;
constexpr std::string_view kPdfSignature = "%PDF";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// 0xFF + 0xFE: a UTF-16 byte-order mark in either byte order.
constexpr int kUtf16MarkSum = 0xFF + 0xFE;
constexpr int kWindowsLatinCodePage = 1252;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

uint8_t Byte(char c) {
  return static_cast<uint8_t>(c);
}

// Tab, line feed, carriage return, printable ASCII and the upper half except 0xFF.
bool IsTextByte(uint8_t b) {
  return b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b <= 0x7E) ||
         (b >= 0x80 && b <= 0xFE);
}

// Length of the well-formed UTF-8 sequence at the front of text (1 to 4), 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF are not), and the code point.
// cut is set when the text ends inside a sequence that was well-formed so far.
size_t Utf8Sequence(std::string_view text, char32_t& code_point, bool& cut) {
  cut = false;
  const uint8_t lead = Byte(text[0]);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  size_t length = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    minimum = 0x80;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    minimum = 0x800;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    minimum = 0x10000;
    code_point = lead & 0x07;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= text.size()) {
      cut = true;
      return 0;
    }
    const uint8_t next = Byte(text[i]);
    if ((next & 0xC0) != 0x80)
      return 0;
    code_point = code_point << 6 | (next & 0x3F);
  }
  if (code_point < minimum || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF))
    return 0;
  return length;
}

// Whether the lines are UTF-8; a sequence cut by the end of the data (a file recovered only in
// part) does not count against it.
bool IsUtf8(const std::vector<std::string_view>& lines, bool last_line_ends_data) {
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    while (!line.empty()) {
      char32_t code_point = 0;
      bool cut = false;
      const size_t length = Utf8Sequence(line, code_point, cut);
      if (length == 0)
        return cut && last_line_ends_data && n + 1 == lines.size();
      line.remove_prefix(length);
    }
  }
  return true;
}

bool IsControl(char32_t code_point) {
  return (code_point < 0x20 && code_point != '\t') || (code_point >= 0x7F && code_point <= 0x9F);
}

// UTF-8 with every malformed sequence and every control character but tab as U+FFFD.
std::string Displayable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t code_point = 0;
    bool cut = false;
    const size_t length = Utf8Sequence(text, code_point, cut);
    if (cut) {  // a sequence cut by the end of the data: one mark for it
      out += kReplacement;
      break;
    }
    if (length == 0 || IsControl(code_point)) {
      out += kReplacement;
      text.remove_prefix(length == 0 ? 1 : length);
      continue;
    }
    out += text.substr(0, length);
    text.remove_prefix(length);
  }
  return out;
}

// The first lines of the data; a CR LF pair, a lone CR and a lone LF each end a line, and a break
// at the very end starts no further line.
std::vector<std::string_view> FirstLines(std::string_view data, bool& last_line_ends_data) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < data.size() && lines.size() < kTextShownLines) {
    const char c = data[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.push_back(data.substr(start, i - start));
    if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
      ++i;
    start = ++i;
  }
  last_line_ends_data = false;
  if (lines.size() < kTextShownLines && start < data.size()) {
    lines.push_back(data.substr(start));
    last_line_ends_data = true;
  }
  return lines;
}

std::vector<std::string> TextPreviewLines(std::string_view data) {
  data = data.substr(0, kTextShownBytes);
  const bool marked = data.starts_with(kUtf8Mark);
  if (marked)
    data.remove_prefix(kUtf8Mark.size());
  bool last_line_ends_data = false;
  const std::vector<std::string_view> lines = FirstLines(data, last_line_ends_data);
  const bool utf8 = marked || IsUtf8(lines, last_line_ends_data);
  std::vector<std::string> shown;
  shown.reserve(lines.size());
  for (std::string_view line : lines) {
    shown.push_back(utf8 ? Displayable(line)
                         : Displayable(platform::OemToUtf8(line, kWindowsLatinCodePage)));
  }
  return shown;
}

void RenderText(PreviewBitmap& bitmap, tWorkAreaData& work) {
  bitmap.Layout = PreviewLayout::Text;
  bitmap.Lines = TextPreviewLines(work.Data);
  bitmap.AvailableWidth = work.AvailableWidth;
}

}  // namespace

std::unique_ptr<tWorkAreaData> ProbeTextPreview(std::string_view /*extension*/,
                                                std::string_view data) {
  const std::string_view head = data.substr(0, kTextProbeBytes);
  if (head.size() < kTextMinimumBytes || head.starts_with(kPdfSignature) ||
      Byte(head[0]) + Byte(head[1]) == kUtf16MarkSum)
    return nullptr;
  if (!head.starts_with(kUtf8Mark)) {
    for (char c : head) {
      if (!IsTextByte(Byte(c)))
        return nullptr;
    }
  }
  auto work = std::make_unique<tWorkAreaData>();
  work->Renderer = RenderText;
  return work;
}

}  // namespace kestory
