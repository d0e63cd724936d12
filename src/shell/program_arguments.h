// The desktop program's command line: the disk images given after "--image" (an option of this
// port) and the rest, which the start-up reads as switches ("/A", "RS" with a language file).
#pragma once

#include <string>
#include <vector>

namespace kestory::shell {

struct ProgramArguments {
  std::vector<std::string> images;
  // argv[0] and the other arguments, in order. The "--image" pairs are taken out first, so that
  // an image path such as "/archive/a.img" is never read as a switch.
  std::vector<const char*> switches;
};

ProgramArguments SplitProgramArguments(int argc, const char* const argv[]);

}  // namespace kestory::shell
