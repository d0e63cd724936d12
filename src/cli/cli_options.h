// kestory-cli's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestory::cli {

enum class Command { None, Drives, Scan, Recover, Preview, DumpBoot, Types, Help, Version };
enum class OutputFormat { Lines, Json, Csv };
enum class ScanMode { Default, Deep, Raw, Smart };

struct CliOptions {
  Command command = Command::None;
  // "COMMAND --help" (help true, topic the command) or "help COMMAND" (command Help): print the
  // options of that command; None for the general usage.
  bool help = false;
  Command help_topic = Command::None;
  std::vector<std::string> images;
  uint32_t sector_size = 0;  // of the attached images; 0 = 512
  std::vector<std::string> drives;
  OutputFormat format = OutputFormat::Lines;
  // Scan settings for this run only.
  ScanMode mode = ScanMode::Default;
  std::optional<int32_t> types;  // the SmartScan type mask
  std::optional<int32_t> tune;
  bool zero_size = false;
  bool existing = false;
  bool check_headers = false;
  std::vector<std::string> folders;
  // stderr: plain progress lines even on a terminal (--progress); errors only (--quiet).
  bool progress = false;
  bool quiet = false;
  // recover
  std::string to;
  std::optional<std::string> name;
  std::optional<int32_t> status_min;
  bool all = false;
  std::vector<int32_t> ids;
  bool flat = false;
  bool no_timestamps = false;
  bool allow_same_disk = false;
  bool skip_existing = false;
  // dump-boot and preview
  bool hex = false;
};

// Parses argv[1..]. On a usage error returns false with the reason in *error.
bool ParseCliOptions(const std::vector<std::string>& args, CliOptions* options, std::string* error);

// The help of a command: its synopsis and one line per option; the general usage for None.
std::string CommandHelp(Command command);

}  // namespace kestory::cli
