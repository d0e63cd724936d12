#include "shell/program_arguments.h"

#include <string_view>

namespace kestory::shell {
namespace {

constexpr std::string_view kImageOption = "--image";

}  // namespace

ProgramArguments SplitProgramArguments(int argc, const char* const argv[]) {
  ProgramArguments arguments;
  if (argc > 0)
    arguments.switches.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == kImageOption && i + 1 < argc) {
      arguments.images.emplace_back(argv[++i]);
      continue;
    }
    arguments.switches.push_back(argv[i]);
  }
  return arguments;
}

}  // namespace kestory::shell
