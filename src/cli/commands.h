// kestory-cli's subcommands. Each returns the program's exit status: 0 success, 1 nothing scanned
// or a failure, 2 a usage error.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace kestory::cli {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The whole program but the engine registration (main does it first, so that tests can run the
// commands with engines of their own): parses args (without the program name) and runs the command.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Attaches the images and builds the drive list; selects the drives named on the command line
// (none named: the selection RefreshDrives makes). False with a message on err when an image
// cannot be attached or a named drive does not exist.
bool PrepareDrives(const CliOptions& options, std::ostream& err);

int RunDrivesCommand(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunScanCommand(const CliOptions& options, std::ostream& out, std::ostream& err);
// After the scan of a preview command: previews the entry options.ids[0] into options.to and prints
// the result.
int PreviewEntry(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunDumpBootCommand(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunTypesCommand(const CliOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kestory::cli
