#include <iostream>
#include <string>
#include <vector>

#include "app/builtin_engines.h"
#include "cli/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  kestory::RegisterBuiltInEngines();
  return kestory::cli::RunCli(args, std::cout, std::cerr);
}
