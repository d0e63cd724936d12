#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/builtin_engines.h"
#include "app/settings.h"
#include "app/version.h"
#include "cli/commands.h"
#include "platform/crash_report.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The status log goes to stderr, a line per restored file. Into a file or a pipe it is written
  // in blocks (and at the end) rather than with a system call per line; a terminal sees each line.
  if (isatty(STDERR_FILENO) == 0) {
    std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
    std::cerr.unsetf(std::ios_base::unitbuf);
  }
  // While the "log" setting is on, a crash leaves a report in the state folder.
  kestory::LoadSettings();
  kestory::platform::InstallCrashReporter(std::filesystem::path(argv[0]).filename().string(),
                                          kestory::VersionText());
  kestory::platform::SetCrashReportsEnabled(kestory::Settings.log);
  kestory::RegisterBuiltInEngines();
  return kestory::cli::RunCli(args, std::cout, std::cerr);
}
