/*
 * Walks argv once, taking each "--image" path and each usable "-f" folder out of the stream and
 * keeping everything else, argv[0] first, as switches in their original order.
 */
#include "shell/program_arguments.h"

#include <string_view>

namespace kestory::shell {
namespace {

constexpr std::string_view kImageOption = "--image";
constexpr std::string_view kFolderOption = "-f";
constexpr std::string_view kShellPathMark = "::";

}  // namespace

ProgramArguments SplitProgramArguments(int argc, const char* const argv[]) {
  ProgramArguments arguments;
  if (argc > 0)
    arguments.switches.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    // A trailing "--image" with nothing after it falls through to the switches, while a trailing
    // "-f" is dropped; after ++i, i - 1 is the position of "-f" itself.
    if (argv[i] == kImageOption && i + 1 < argc) {
      arguments.images.emplace_back(argv[++i]);
      continue;
    }
    if (argv[i] == kFolderOption) {
      if (i + 1 < argc) {
        std::string_view folder = argv[++i];
        if (!folder.empty() && folder.find(kShellPathMark) == std::string_view::npos)
          arguments.folders.push_back({i - 1, std::string(folder)});
      }
      continue;
    }
    arguments.switches.push_back(argv[i]);
  }
  return arguments;
}

}  // namespace kestory::shell
