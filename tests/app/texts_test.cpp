// The text lookup: placeholders, the order of the three sources, branding, and the built-in
// table's agreement with the text numbers the code uses.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "app/builtin_texts.h"
#include "app/res_builder.h"
#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

using testing::ResBuilder;
using testing::TempDir;

class TextsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CloseLanguageFile();
    CloseTextLibrary();
  }
  void OpenTexts(const std::map<int, std::u16string>& texts) {
    ResBuilder res;
    res.AddTexts(texts);
    testing::WriteFileBytes(dir.File("texts.res"), res.ByteString());
    ASSERT_TRUE(OpenLanguageFile(dir.File("texts.res")));
  }
  TempDir dir;
};

TEST_F(TextsTest, UiTextPutsTheTitleInPlaceOfPercentZero) {
  std::string raw = RawText(10121);
  ASSERT_NE(raw.find("%0"), std::string::npos) << raw;
  std::string expected = std::regex_replace(raw, std::regex("%0"), "Kestory");
  EXPECT_EQ(ProgramTitle(), "Kestory");
  EXPECT_EQ(UiText(121), expected);
}

TEST_F(TextsTest, UiTextReplacesEveryPlaceholderTitleFirst) {
  OpenTexts({{10500, u"%0 - %s, %s; %0"}, {10501, u"no placeholders"}});
  EXPECT_EQ(UiText(500, "x"), "Kestory - x, x; Kestory");
  // The argument is put in after the title, so a "%0" in it stays as it is.
  EXPECT_EQ(UiText(500, "%0"), "Kestory - %0, %0; Kestory");
  EXPECT_EQ(UiText(501, "x"), "no placeholders");
}

TEST_F(TextsTest, ANegativeNumberNamesTheIdItself) {
  EXPECT_EQ(UiText(-1402), "Kestory");
  EXPECT_EQ(UiText(-10010), RawText(10010));
}

TEST_F(TextsTest, TheFirstSourceHoldingATextWins) {
  OpenTexts({{10121, u"language file 10121"}, {10122, u""}});
  ASSERT_TRUE(OpenTextLibrary(KESTORY_TEST_TEXT_LIBRARY_DIR, "apptexts"));
  EXPECT_EQ(RawText(10121), "language file 10121");
  EXPECT_EQ(RawText(10123), "library only %0");   // not in the language file
  EXPECT_EQ(RawText(10010), BuiltinText(10010));  // in neither
  EXPECT_EQ(RawText(10122), BuiltinText(10122));  // empty in the language file
  EXPECT_EQ(UiText(123), "library only Kestory");

  CloseLanguageFile();
  EXPECT_EQ(RawText(10121), "library 10121");
  CloseTextLibrary();
  EXPECT_EQ(RawText(10121), BuiltinText(10121));
}

TEST_F(TextsTest, AnUnknownIdGivesTheFallback) {
  EXPECT_EQ(RawText(9999, "fallback"), "fallback");
  EXPECT_EQ(RawText(0x10000 + 10010, "fallback"), "fallback");  // no text addresses here
  EXPECT_EQ(UiText(9999), "");
}

TEST_F(TextsTest, BrandingComesFromTheTextsAndALanguageFileMayReplaceIt) {
  EXPECT_EQ(ProductName(), "Kestory");
  EXPECT_EQ(EditionCode(), "2");
  EXPECT_EQ(ProductCode(), 0);
  EXPECT_EQ(BuildLabelText(), "Release Build");
  EXPECT_FALSE(BuildLabelShown());

  OpenTexts({{1378, u"1"}, {1401, u"7"}, {1402, u"Other"}, {1403, u"Other Pro"}});
  EXPECT_TRUE(BuildLabelShown());
  EXPECT_EQ(ProductCode(), 7);
  EXPECT_EQ(ProgramTitle(), "Other Pro");
  EXPECT_EQ(SettingsKey(), "HKEY_CURRENT_USER\\SOFTWARE\\Brelmont\\Other");
}

TEST(BuiltinTextTableTest, IdsAreUniqueAndInTheirRanges) {
  std::set<int> seen;
  const std::set<int> branding = {1377, 1378, 1401, 1402, 1403, 1405};
  for (const BuiltinTextEntry& entry : BuiltinTextEntries()) {
    EXPECT_TRUE(seen.insert(entry.id).second) << "repeated id " << entry.id;
    // 10000..10862: the program's texts; 10900 on: kestory-cli's own; 11000..11019: the NTFS
    // engine's reasons for refusing a volume.
    EXPECT_TRUE(branding.count(entry.id) || (entry.id >= 10000 && entry.id <= 10862) ||
                (entry.id >= 10900 && entry.id <= 10999) ||
                (entry.id >= 11000 && entry.id <= 11019))
        << "id out of range " << entry.id;
    EXPECT_NE(std::string(entry.text), "") << entry.id;
  }
}

// Every number in text_ids.h has a built-in text, so a text the code asks for is never empty.
TEST(BuiltinTextTableTest, EveryNamedTextNumberHasABuiltInText) {
  std::ifstream header(std::string(KESTORY_SOURCE_DIR) + "/src/app/text_ids.h");
  ASSERT_TRUE(header.good());
  std::regex constant(R"(constexpr int (k\w+) = (\d+);)");
  std::string line;
  int count = 0;
  std::map<int, std::string> names_by_number;
  while (std::getline(header, line)) {
    std::smatch match;
    if (!std::regex_search(line, match, constant))
      continue;
    int number = std::stoi(match[2]);
    ++count;
    EXPECT_FALSE(BuiltinText(10000 + number).empty()) << match[1] << " = " << number;
    auto [existing, inserted] = names_by_number.emplace(number, match[1]);
    EXPECT_TRUE(inserted) << match[1] << " and " << existing->second << " share " << number;
  }
  EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace kestory
