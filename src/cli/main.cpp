#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/builtin_engines.h"
#include "cli/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The status log goes to stderr, a line per restored file. Into a file or a pipe it is written
  // in blocks (and at the end) rather than with a system call per line; a terminal sees each line.
  if (isatty(STDERR_FILENO) == 0) {
    std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
    std::cerr.unsetf(std::ios_base::unitbuf);
  }
  kestory::RegisterBuiltInEngines();
  return kestory::cli::RunCli(args, std::cout, std::cerr);
}
