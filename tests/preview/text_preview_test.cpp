// The text previewer: which data its probe takes for text (the first 512 bytes decide), and the
// lines it shows: line breaks of every kind, the first 60 lines, UTF-8 and Windows-1252 text,
// control characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview/preview_bitmap.h"
#include "preview/preview_registry.h"

namespace kestory {
namespace {

// Each case goes to the probe with the ".txt" extension, and a non-null work area counts as
// accepted. The cases pin the rules. Three bytes decline and four accept. A UTF-16 byte-order mark
// declines. A UTF-8 mark accepts even with zero and control bytes after it. Tab, CR, LF and
// Windows-1252 letters pass, but 0x0B, 0x0C, 0x00, 0x1B, 0x7F and 0xFF decline. Only offsets 0 to
// 511 are examined, so a control byte at 511 declines while one at 512 or 513 is accepted.
TEST(TextPreviewProbe, AcceptsWhatTheFirst512BytesAllow) {
  const std::string plain = "Shopping list\r\n\teggs\r\n";
  struct Case {
    const char* what;
    std::string data;
    bool text;
  };
  const Case cases[] = {
      {"plain text with tab, CR and LF", plain, true},
      {"3 bytes", "abc", false},
      {"4 bytes", "abcd", true},
      {"a PDF", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", false},
      {"UTF-16 mark FF FE", std::string("\xFF\xFEh\0i\0", 6), false},
      {"UTF-16 mark FE FF", std::string("\xFE\xFF\0h\0i", 6), false},
      {"UTF-8 mark followed by control bytes", std::string("\xEF\xBB\xBFok\0\x01\x02", 8), true},
      {"Windows-1252 letters",
       "caf\xE9 cr\xE8me br\xFBl\xE9"
       "e",
       true},
      {"byte 127", plain + "\x7F", false},
      {"byte 255", plain + "\xFF", false},
      {"vertical tab 0x0B", plain + "\x0B", false},
      {"form feed 0x0C", plain + "\x0C", false},
      {"a zero byte", plain + std::string(1, '\0'), false},
      {"escape 0x1B", plain + "\x1B", false},
      {"control byte at offset 511", std::string(511, 'a') + "\x01", false},
      {"control byte at offset 512 (the 513th byte)", std::string(512, 'a') + "\x01", true},
      {"600 bytes with a control byte at offset 513",
       std::string(513, 'a') + "\x02" + std::string(86, 'b'), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProbeTextPreview(".txt", c.data) != nullptr, c.text) << c.what;
}

// What the renderer puts into the preview bitmap for the data, as the dispatcher drives it.
PreviewBitmap Rendered(const std::string& data, int32_t available_width = 400) {
  // The empty extension leaves acceptance to the data alone.
  std::unique_ptr<tWorkAreaData> work = ProbeTextPreview("", data);
  PreviewBitmap bitmap;
  // A declined probe, or one without a renderer, records a failure and returns an empty bitmap, so
  // the caller's comparisons fail rather than call an empty renderer.
  if (work == nullptr || !work->Renderer) {
    ADD_FAILURE() << "not accepted as text";
    return bitmap;
  }
  // Data and AvailableWidth are set after probing, so the renderer sees the whole data and the
  // width under test, whatever the probe stored.
  work->Data = data;
  work->AvailableWidth = available_width;
  work->Renderer(bitmap, *work);
  return bitmap;
}

// Breaks: CR LF is one break and a lone CR or LF is one each, so LF followed by CR is two. A final
// break starts no line. Encoding: without a UTF-8 mark, one byte sequence that is not UTF-8 turns
// the whole text into Windows-1252. In "\xC3\xA9t\xE9" the lone \xE9 does that, so the valid pair
// \xC3\xA9 also becomes two characters, "Ã©". A sequence cut only by the data's end keeps the text
// UTF-8 and shows as U+FFFD.
TEST(TextPreviewRenderer, LinesAndEncodings) {
  using Lines = std::vector<std::string>;
  // UTF-8 bytes of U+FFFD, shown for control characters, C1 controls and malformed sequences.
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string data;
    Lines lines;
  };
  const Case cases[] = {
      {"CR LF, lone CR and lone LF each end a line",
       "one\r\ntwo\rthree\nfour",
       {"one", "two", "three", "four"}},
      {"CR-only line breaks (old Macintosh text)",
       "alpha\rbeta\rgamma\r",
       {"alpha", "beta", "gamma"}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
      {"empty lines are kept, a final break starts no line",
       "a\r\n\r\n\r\nb\r\n",
       {"a", "", "", "b"}},
      {"UTF-8 text",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC 5\n\xE6\x97\xA5\xE6\x9C\xAC",
       {"Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC 5",
        "\xE6\x97\xA5\xE6\x9C\xAC"}},
      {"the UTF-8 mark is not shown", "\xEF\xBB\xBFhello\nworld", {"hello", "world"}},
      {"Windows-1252 accented letters and the euro sign",
       "caf\xE9 cr\xE8me\r\nna\xEFve \x80 5",
       {"caf\xC3\xA9 cr\xC3\xA8me", "na\xC3\xAFve \xE2\x82\xAC 5"}},
      {"one 1252 byte makes the whole text 1252", "\xC3\xA9t\xE9\n", {"\xC3\x83\xC2\xA9t\xC3\xA9"}},
      {"UTF-8 cut at the data's end stays UTF-8",
       "d\xC3\xA9j\xC3\xA0 \xE2\x82",
       {"d\xC3\xA9j\xC3\xA0 " + replacement}},
      {"control characters after a UTF-8 mark show as U+FFFD, tab stays",
       std::string("\xEF\xBB\xBF"
                   "a\tb\0c\x1B"
                   "d\x7F",
                   11),
       {"a\tb" + replacement + "c" + replacement + "d" + replacement}},
      {"malformed UTF-8 after a UTF-8 mark shows as U+FFFD",
       "\xEF\xBB\xBFok \xC3( \xED\xA0\x80",
       {"ok " + replacement + "( " + replacement + replacement + replacement}},
      {"C1 controls in UTF-8 show as U+FFFD", "a\xC2\x85z!", {"a" + replacement + "z!"}},
  };
  // Lines are compared in order and in full, so a UTF-8 mark left in the first line would also
  // fail.
  for (const Case& c : cases) {
    const PreviewBitmap bitmap = Rendered(c.data);
    EXPECT_EQ(bitmap.Lines, c.lines) << c.what;
  }
}

TEST(TextPreviewRenderer, KeepsTheFirst60LinesAndTheWidth) {
  struct Case {
    const char* what;
    int lines;
    const char* line_break;
    size_t shown;
  };
  const Case cases[] = {
      {"59 lines", 59, "\r\n", 59},
      {"60 lines", 60, "\r\n", 60},
      {"61 lines", 61, "\r\n", 60},
      {"500 lines with CR breaks", 500, "\r", 60},
      {"500 lines with LF breaks", 500, "\n", 60},
  };
  for (const Case& c : cases) {
    std::string data;
    for (int i = 1; i <= c.lines; ++i)
      data += "line " + std::to_string(i) + c.line_break;
    const PreviewBitmap bitmap = Rendered(data, 333);
    EXPECT_EQ(bitmap.Layout, PreviewLayout::Text) << c.what;
    EXPECT_EQ(bitmap.AvailableWidth, 333) << c.what;
    ASSERT_EQ(bitmap.Lines.size(), c.shown) << c.what;
    EXPECT_EQ(bitmap.Lines.front(), "line 1") << c.what;
    EXPECT_EQ(bitmap.Lines.back(), "line " + std::to_string(c.shown)) << c.what;
  }
}

TEST(TextPreviewRenderer, AFileWithoutLineBreaksShowsItsFirst16KiB) {
  // 4 MiB with no break at all form a single line, which is cut to 16384 bytes.
  const PreviewBitmap bitmap = Rendered(std::string(4194304, 'x'));
  ASSERT_EQ(bitmap.Lines.size(), 1u);
  EXPECT_EQ(bitmap.Lines.front().size(), 16384u);
}

// The registry must be filled by RegisterPreviewers before RenderPreview dispatches. Text data
// with ".txt" reaches the text previewer, whose type name comes back through the last argument,
// and the width 250 reaches the bitmap.
TEST(TextPreviewRenderer, ShownThroughTheRegistry) {
  RegisterPreviewers();
  PreviewBitmap bitmap;
  std::string type;
  EXPECT_EQ(RenderPreview(bitmap, "first\r\nsecond\r\n", false, ".txt", 250, &type), kPreviewShown);
  EXPECT_EQ(type, kTextPreviewType);
  EXPECT_EQ(bitmap.Layout, PreviewLayout::Text);
  EXPECT_EQ(bitmap.Lines, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(bitmap.AvailableWidth, 250);
}

}  // namespace
}  // namespace kestory
