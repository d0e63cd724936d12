// kestory-cli's subcommands. Each returns the program's exit status.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "disk/drive_info.h"

namespace kestory::cli {

// Exit statuses a script can tell apart. A run stopped by a signal ends with 128 + its number
// (130 SIGINT, 143 SIGTERM; stop_signals.h).
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;       // a read or restore failure
constexpr int kExitUsage = 2;         // a bad command line, a name that names nothing, no drive
constexpr int kExitNothingFound = 3;  // the scan listed nothing, or recover had nothing to restore

// The whole program but the engine registration (main does it first, so that tests can run the
// commands with engines of their own): parses args (without the program name) and runs the command.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Attaches the images and builds the drive list; selects the drives named on the command line
// (none named: DefaultSelection). kExitSuccess, or with a message on err kExitFailure when an
// image cannot be attached or nothing can be read, kExitUsage when a named drive does not exist.
int PrepareDrives(const CliOptions& options, std::ostream& err);
// The drives a command takes when none is named: of the selection the drive list made (the
// window's preselection), the removable drives and the volumes of attached images; a fixed disk
// (the machine's system disk, an unallocated area) is only ever taken when named. True when a
// drive remains selected.
bool DefaultSelection(std::vector<DriveInfo>& drives);
// The drive list as the drives command prints it: a table with a header row.
void WriteDriveTable(std::ostream& out);

int RunDrivesCommand(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunScanCommand(const CliOptions& options, std::ostream& out, std::ostream& err);
// After the scan of a preview command: previews the entry options.ids[0] into options.to and prints
// the result.
int PreviewEntry(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunDumpBootCommand(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunTypesCommand(const CliOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kestory::cli
