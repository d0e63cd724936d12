// Language files: a real .res compiled by windres replaces texts and pictures, and damaged files
// give up only what cannot be read.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/builtin_texts.h"
#include "app/language_file.h"
#include "app/pictures.h"
#include "app/res_builder.h"
#include "app/texts.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

using testing::ResBuilder;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr char kWindres[] = "x86_64-w64-mingw32-windres";
const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "picture 280";

// Runs a program with arguments (no shell); true when it exits with 0.
bool RunProgram(const std::vector<std::string>& arguments) {
  pid_t child = ::fork();
  if (child < 0)
    return false;
  if (child == 0) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class LanguageFileTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseLanguageFile(); }

  // Compiles an .rc file with a string table and a picture into a .res file.
  std::string CompileRes() {
    WriteFileBytes(dir.File("logo.png"), kPngBytes);
    WriteFileBytes(dir.File("texts.rc"),
                   "STRINGTABLE\n"
                   "BEGIN\n"
                   "  10121 \"From the language file, %0\"\n"
                   "  10200 L\"\\x0416\\x0443\\x043a (%s)\"\n"
                   "  10230 \"\"\n"
                   "END\n"
                   "280 RCDATA \"logo.png\"\n");
    std::string res = dir.File("texts.res");
    bool compiled = RunProgram(
        {kWindres, "--preprocessor=cpp", "-J", "rc", "-O", "res", dir.File("texts.rc"), res});
    EXPECT_TRUE(compiled);
    return res;
  }

  TempDir dir;
};

TEST_F(LanguageFileTest, ACompiledResourceFileReplacesTextsAndPictures) {
  if (!testing::NeedTools(kWindres))
    return;
  std::string res = CompileRes();
  ASSERT_TRUE(OpenLanguageFile(res));

  EXPECT_EQ(UiText(121), "From the language file, Kestory");
  EXPECT_EQ(UiText(200, "1"), "\xD0\x96\xD1\x83\xD0\xBA (1)");  // UTF-16 to UTF-8
  EXPECT_EQ(RawText(10230), BuiltinText(10230));                // empty in the file
  EXPECT_EQ(RawText(10010), BuiltinText(10010));                // not in the file
  EXPECT_FALSE(BuiltinText(10010).empty());

  Picture logo = LoadPicture(280);
  EXPECT_EQ(std::string(logo.bytes.begin(), logo.bytes.end()), kPngBytes);
  EXPECT_EQ(logo.format, PictureFormat::Png);
  EXPECT_TRUE(LoadPicture(281).Empty());
}

// Cut at every length, the file never breaks the reader: each text is either the right one or
// left to the next source.
TEST_F(LanguageFileTest, ATruncatedFileFallsBackForWhatIsCutOff) {
  if (!testing::NeedTools(kWindres))
    return;
  std::string whole = testing::ReadFileBytes(CompileRes());
  ASSERT_FALSE(whole.empty());
  const std::string full_text = "From the language file, %0";
  bool saw_text = false;
  bool saw_fallback = false;
  for (size_t length = 0; length <= whole.size(); ++length) {
    ResourceFile file(std::vector<uint8_t>(whole.begin(), whole.begin() + length));
    std::string text = file.Text(10121);
    EXPECT_TRUE(text.empty() || text == full_text) << length;
    std::vector<uint8_t> picture = file.RawData(280);
    EXPECT_TRUE(picture.empty() || std::string(picture.begin(), picture.end()) == kPngBytes)
        << length;
    (text.empty() ? saw_fallback : saw_text) = true;
  }
  EXPECT_TRUE(saw_text);
  EXPECT_TRUE(saw_fallback);

  std::string cut = whole.substr(0, whole.size() - 3);  // the picture loses its end
  WriteFileBytes(dir.File("cut.res"), cut);
  ASSERT_TRUE(OpenLanguageFile(dir.File("cut.res")));
  EXPECT_EQ(RawText(10121), full_text);
  EXPECT_TRUE(LoadPicture(280).Empty());
}

// Patches a uint32 of a built file.
std::vector<uint8_t> WithU32At(std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
  if (offset + 4 > bytes.size())
    return bytes;
  for (int i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

TEST(ResourceFileTest, SizesPointingOutsideTheFileEndTheScanThere) {
  ResBuilder res;
  res.AddTexts({{10121, u"first block"}});
  size_t second_entry = res.Bytes().size();
  res.AddTexts({{10200, u"second block"}});
  res.AddRawData(280, {1, 2, 3});
  ASSERT_EQ(ResourceFile(res.Bytes()).Text(10200), "second block");

  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  };
  const Case cases[] = {
      {"data size past the end", second_entry, 0xFFFFFFF0},
      {"header size past the end", second_entry + 4, 0x7FFFFFFF},
      {"header size too small to hold itself", second_entry + 4, 4},
      {"header size zero", second_entry + 4, 0},
  };
  for (const Case& c : cases) {
    ResourceFile file(WithU32At(res.Bytes(), c.offset, c.value));
    EXPECT_EQ(file.Text(10121), "first block") << c.what;
    EXPECT_EQ(file.Text(10200), "") << c.what;
    EXPECT_TRUE(file.RawData(280).empty()) << c.what;
  }
}

TEST(ResourceFileTest, AStringCountPastItsBlockGivesNoText) {
  ResBuilder res;
  res.AddTexts({{10120, u"ok"}, {10121, u"abc"}});
  std::vector<uint8_t> bytes = res.Bytes();
  // String 8 is "ok" (count 2, then "o", "k"); string 9's count follows it.
  const std::vector<uint8_t> ok = {2, 0, 'o', 0, 'k', 0};
  size_t count_of_abc =
      static_cast<size_t>(std::search(bytes.begin(), bytes.end(), ok.begin(), ok.end()) -
                          bytes.begin()) +
      ok.size();
  ASSERT_EQ(bytes[count_of_abc], 3);
  bytes[count_of_abc] = 200;
  ResourceFile file(bytes);
  EXPECT_EQ(file.Text(10120), "ok");
  EXPECT_EQ(file.Text(10121), "");
}

TEST(ResourceFileTest, OnlyNumberedEntriesAreFoundAndTheFirstMatchWins) {
  ResBuilder res;
  res.AddEntry(ResBuilder::Named("RCDATA"), ResBuilder::Numbered(280), {'n'});
  res.AddEntry(ResBuilder::Numbered(10), ResBuilder::Named("#280"), {'s'});
  res.AddRawData(280, {'1'});
  res.AddRawData(280, {'2'});
  ResourceFile file(res.Bytes());
  EXPECT_EQ(file.EntryCount(), 5u);
  EXPECT_EQ(file.RawData(280), std::vector<uint8_t>{'1'});
}

TEST(ResourceFileTest, ANameWithoutItsTerminatorSkipsOnlyThatEntry) {
  ResBuilder res;
  std::vector<uint8_t> unterminated = {'A', 0, 'B', 0, 'C', 0, 'D', 0};
  res.AddEntry(unterminated, unterminated, {});
  res.AddRawData(281, {7});
  // The broken entry's header ends right after its fields: no terminator fits.
  std::vector<uint8_t> bytes = res.Bytes();
  size_t broken = 32;  // after the leading empty entry
  bytes = WithU32At(bytes, broken + 4, 8 + 16);
  bytes = WithU32At(bytes, broken, 16);  // the rest of the old header becomes its data
  ResourceFile file(bytes);
  EXPECT_EQ(file.RawData(281), std::vector<uint8_t>{7});
}

TEST(ResourceFileTest, AMissingOrEmptyFileHasNothing) {
  EXPECT_FALSE(ResourceFile::Load("/nonexistent/texts.res").has_value());
  ResourceFile empty(std::vector<uint8_t>{});
  EXPECT_EQ(empty.EntryCount(), 0u);
  EXPECT_EQ(empty.Text(10121), "");
  EXPECT_FALSE(OpenLanguageFile("/nonexistent/texts.res"));
  EXPECT_FALSE(LanguageFileOpen());
}

}  // namespace
}  // namespace kestory
