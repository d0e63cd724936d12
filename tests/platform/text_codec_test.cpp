/*
 * Checks the text conversions. Going to UTF-8, unpaired surrogates become "?". Going to UTF-16,
 * malformed UTF-8 becomes U+FFFD. DOS code-page bytes are mapped through a table chosen by number,
 * and an unknown number gives the same result as 437.
 */
#include "platform/text_codec.h"

#include <gtest/gtest.h>

namespace kestory::platform {
namespace {

TEST(Utf16ToUtf8, ConvertsPairsAndReplacesUnpairedSurrogates) {
  struct Case {
    std::u16string input;
    std::string expected;
  };
  // The cases cover ASCII and one-, two-, three- and four-byte UTF-8 forms, plus each way a
  // surrogate can lack its partner.
  const Case cases[] = {
      {u"plain.txt", "plain.txt"},
      {u"\u00fcber \u4e2d",
       "\xc3\xbc"
       "ber \xe4\xb8\xad"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},             // a surrogate pair
      {std::u16string(1, char16_t(0xD83D)), "?"},      // high surrogate at the end
      {std::u16string{char16_t(0xDE00), u'a'}, "?a"},  // lone low surrogate
      {std::u16string{char16_t(0xD83D), u'x', char16_t(0xD83D)}, "?x?"},         // high without low
      {std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}, "\xf4\x8f\xbf\xbf"},  // U+10FFFF
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utf16ToUtf8(c.input), c.expected);
}

TEST(Utf16ToUtf8, ReadsLittleEndianBytes) {
  const uint8_t bytes[] = {'A', 0, 0x3D, 0xD8, 0x00, 0xDE, 0xE9, 0x00};
  // The count is in UTF-16 units, not bytes: 4 units from the 8 bytes are 'A', the pair D83D DE00,
  // and 00E9.
  EXPECT_EQ(Utf16LeBytesToUtf8(bytes, 4), "A\xf0\x9f\x98\x80\xc3\xa9");
  EXPECT_EQ(Utf16LeBytesToUtf8(bytes, 0), "");
}

TEST(Utf8ToUtf16, DecodesValidTextAndReplacesMalformedBytes) {
  EXPECT_EQ(Utf8ToUtf16("a\xc3\xbc\xf0\x9f\x98\x80"),
            (std::u16string{u'a', 0x00FC, 0xD83D, 0xDE00}));
  const std::string malformed[] = {
      "\xc0\xaf",          // overlong "/"
      "\xed\xa0\x80",      // an encoded surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xe4\xb8",          // cut short
      "\xff",
  };
  // Each malformed input must decode to U+FFFD units only, with at least one of them; the number
  // of replacements is not fixed.
  for (const std::string& text : malformed) {
    std::u16string decoded = Utf8ToUtf16(text);
    ASSERT_FALSE(decoded.empty()) << text;
    EXPECT_EQ(decoded.front(), 0xFFFD) << text;
    EXPECT_EQ(decoded.find_first_not_of(u'\xFFFD'), std::u16string::npos) << text;
  }
  std::u16string round_trip = u"R\u00e9sum\u00e9 \U0001F600";
  // Valid text survives a round trip through UTF-8 unchanged, including a surrogate pair.
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(round_trip)), round_trip);
}

TEST(OemToUtf8, ConvertsDosCodePages) {
  // Called without a code page, so the default table applies.
  EXPECT_EQ(OemToUtf8("\xc9\xcd\xbb"), "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97");  // box corners
  EXPECT_EQ(OemToUtf8("M\x81LLER.TXT", 437), "M\xc3\xbcLLER.TXT");
  EXPECT_EQ(OemToUtf8("\x9b", 437), "\xc2\xa2");    // cent sign in 437
  EXPECT_EQ(OemToUtf8("\x9b", 850), "\xc3\xb8");    // o with stroke in 850
  EXPECT_EQ(OemToUtf8("\x9b", 99999), "\xc2\xa2");  // unknown code page: 437
  // The string_view length is used rather than a terminating NUL, so the embedded zero byte passes
  // through.
  EXPECT_EQ(OemToUtf8(std::string_view("A\0B", 3)), std::string("A\0B", 3));
}

}  // namespace
}  // namespace kestory::platform
