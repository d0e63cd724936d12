// The desktop program's arguments: "--image FILE" and "-f FOLDER" pairs are taken out before the
// switches are read, so a path never turns into a switch.
#include "shell/program_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestory::shell {
namespace {

// A trailing "--image" with no path after it stays among the switches, and so do an odd switch and
// its value such as "-RS lang.res"; each pair that is taken keeps its order in images.
TEST(ProgramArgumentsTest, ImagePairsAreTakenOutOfTheSwitches) {
  struct Case {
    std::vector<const char*> argv;
    std::vector<std::string> images;
    std::vector<std::string> switches;
  };
  const Case cases[] = {
      {{"kestory"}, {}, {"kestory"}},
      {{"kestory", "--image", "/archive/a.img", "/A"}, {"/archive/a.img"}, {"kestory", "/A"}},
      {{"kestory", "--image", "/rs/x.img", "--image", "b.img"},
       {"/rs/x.img", "b.img"},
       {"kestory"}},
      {{"kestory", "-RS", "lang.res", "--image"}, {}, {"kestory", "-RS", "lang.res", "--image"}},
  };
  for (const Case& c : cases) {
    ProgramArguments arguments =
        SplitProgramArguments(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(arguments.images, c.images);
    // Copied into strings so the check does not hang on the type that holds the switches.
    std::vector<std::string> switches(arguments.switches.begin(), arguments.switches.end());
    EXPECT_EQ(switches, c.switches);
  }
}

// The number queued with each folder is the position of its "-f" in argv: 1 in the first case, 2
// and 4 in the second.
TEST(ProgramArgumentsTest, FolderPairsAreQueuedUnlessEmptyOrAShellPath) {
  struct Case {
    std::vector<const char*> argv;
    std::vector<QueuedFolder> folders;
    std::vector<std::string> switches;
  };
  // An empty path, a "::" shell path or a lone trailing "-f" is still taken out of the switches
  // but queues nothing; "-F" is not matched.
  const Case cases[] = {
      {{"kestory", "-f", "/Archive/photos", "/A"}, {{1, "/Archive/photos"}}, {"kestory", "/A"}},
      {{"kestory", "/A", "-f", "D:\\", "-f", "E:\\x"},
       {{2, "D:\\"}, {4, "E:\\x"}},
       {"kestory", "/A"}},
      {{"kestory", "-f", ""}, {}, {"kestory"}},
      {{"kestory", "-f", "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"}, {}, {"kestory"}},
      {{"kestory", "-f"}, {}, {"kestory"}},
      {{"kestory", "-F", "x"}, {}, {"kestory", "-F", "x"}},
  };
  for (const Case& c : cases) {
    ProgramArguments arguments =
        SplitProgramArguments(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(arguments.folders, c.folders);
    std::vector<std::string> switches(arguments.switches.begin(), arguments.switches.end());
    EXPECT_EQ(switches, c.switches);
  }
}

}  // namespace
}  // namespace kestory::shell
