// kestory-cli drives and scan when the machine offers no readable drive: the reason is said and
// the exit status is 1, whatever the output format.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/texts.h"
#include "cli/cli_text_ids.h"
#include "cli/commands.h"
#include "cli/record_writers.h"
#include "disk/drives.h"
#include "platform/volumes.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory::cli {
namespace {

TEST(DrivesCommand, NoReadableDriveIsAFailureWithTheReason) {
  platform::SetIncludeMachineDevices(false);  // this machine's devices stay out of sight
  platform::DetachAllImages();
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"drives"}, {"drives", "--json"}, {"scan"}}) {
    SCOPED_TRACE(args.size() == 1 ? args[0] : args[0] + " " + args[1]);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCli(args, out, err), kExitFailure);
    EXPECT_NE(err.str().find(UiText(text::kCliNoDrives)), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(UiText(text::kCliNoReadableDrives)), std::string::npos);
    EXPECT_EQ(out.str(), "");
  }
  platform::SetIncludeMachineDevices(true);
  Drives.clear();
}

TEST(PrintableText, ControlCharactersBecomeQuestionMarks) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"AB\x1b[31mX", "AB?[31mX"},
      {std::string("a\0b", 3), "a?b"},
      {"tab\there\nnext\r", "tab?here?next?"},
      {"del\x7f", "del?"},
      {"c1 \xc2\x9b"
       "2J",
       "c1 ?2J"},  // U+009B, the one-byte CSI
      {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5", "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5"},  // é, 日 kept
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(PrintableText(c.text), c.shown);
  }
}

// A disk label is outside input: one with an escape sequence and a bell does not reach the
// terminal as control characters.
TEST(DrivesCommand, LabelsWithControlCharactersArePrintedSafely) {
  if (!kestory::testing::HaveTools("mkfs.fat"))
    GTEST_SKIP() << "mkfs.fat is not installed";
  kestory::testing::TempDir work;
  const std::string image = work.path() + "/label.img";
  kestory::testing::CommandOutput("truncate -s 8M " + kestory::testing::Quoted(image) +
                                  " && mkfs.fat -n LABELXXXXXX " + kestory::testing::Quoted(image) +
                                  " >/dev/null");
  // The label in the boot sector and in the root directory's label entry (FAT12/16: the root
  // directory follows the reserved sectors and the tables).
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(file.good());
  unsigned char boot[512];
  file.read(reinterpret_cast<char*>(boot), sizeof boot);
  const std::string label = "AB\x1b[31mX\x07Z  ";
  auto u16 = [&](size_t at) {
    return std::streamoff{boot[at]} | (std::streamoff{boot[at + 1]} << 8);
  };
  const std::streamoff root = (u16(14) + boot[16] * u16(22)) * u16(11);
  file.seekp(0x2B);
  file.write(label.data(), 11);
  file.seekp(root);
  file.write(label.data(), 11);
  file.close();

  platform::SetIncludeMachineDevices(false);
  platform::DetachAllImages();
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunCli({"drives", "--image", image}, out, err), kExitSuccess) << err.str();
  EXPECT_NE(out.str().find("AB?[31mX?Z"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find_first_of(std::string("\x1b\x07", 2)), std::string::npos);
  platform::DetachAllImages();
  platform::SetIncludeMachineDevices(true);
  Drives.clear();
}

}  // namespace
}  // namespace kestory::cli
