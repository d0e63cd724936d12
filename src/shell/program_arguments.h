// The desktop program's command line: the disk images given after "--image" (an option of this
// port), the folders given after "-f" (handed to the running instance's queue) and the rest,
// which the start-up reads as switches ("/A", "RS" with a language file).
#pragma once

#include <string>
#include <vector>

namespace kestory::shell {

// A folder given after "-f", with the position of its "-f" on the command line.
struct QueuedFolder {
  int position = 0;
  std::string folder;
  bool operator==(const QueuedFolder&) const = default;
};

struct ProgramArguments {
  std::vector<std::string> images;
  // The "-f" folders worth queueing: not empty and not a shell path (holding "::").
  std::vector<QueuedFolder> folders;
  // argv[0] and the other arguments, in order. The "--image" and "-f" pairs are taken out first,
  // so that a path such as "/archive/a.img" is never read as a switch ("/A").
  std::vector<const char*> switches;
};

ProgramArguments SplitProgramArguments(int argc, const char* const argv[]);

}  // namespace kestory::shell
