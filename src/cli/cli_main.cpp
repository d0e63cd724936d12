/*
 * Runs one kestory-cli invocation: parses the arguments, then either reports a usage error with a
 * hint, prints help, or hands the command to its runner and returns that runner's exit status.
 * Scan, recover and preview share one runner.
 */
#include "app/texts.h"
#include "app/version.h"
#include "cli/cli_text_ids.h"
#include "cli/commands.h"

namespace kestory::cli {

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CliOptions options;
  std::string error;
  if (!ParseCliOptions(args, &options, &error)) {
    // The reason and where to read more: the command's own help once the command is known.
    std::string program = "kestory-cli";
    // args[0] is appended only when parsing got as far as a real command; an empty or unknown
    // first word leaves the command None, so args[0] is never read then.
    if (options.command != Command::None && options.command != Command::Help &&
        options.command != Command::Version)
      program += " " + args[0];
    err << error << '\n' << UiText(text::kCliSeeHelp, program) << '\n';
    return kExitUsage;
  }
  if (options.help) {
    out << CommandHelp(options.help_topic);
    return kExitSuccess;
  }
  switch (options.command) {
    case Command::Drives:
      return RunDrivesCommand(options, out, err);
    case Command::Scan:
    case Command::Recover:
    case Command::Preview:
      return RunScanCommand(options, out, err);
    case Command::DumpBoot:
      return RunDumpBootCommand(options, out, err);
    case Command::Types:
      return RunTypesCommand(options, out, err);
    case Command::Help:
      out << CommandHelp(options.help_topic);
      return kExitSuccess;
    case Command::Version:
      out << UiText(text::kCliVersion, VersionText()) << '\n';
      return kExitSuccess;
    case Command::None:
      break;
  }
  // Reached only for None, which a successful parse never leaves behind.
  err << UiText(text::kCliUsage);
  return kExitUsage;
}

}  // namespace kestory::cli
