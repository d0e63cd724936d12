/*
 * Turns kestory-cli's argument list into a CliOptions. The first word picks the command through a
 * table, and help and version take only their own short forms. Every later word is matched against
 * the options that command accepts, with values and numbers read by local helpers. An option the
 * command does not take is refused as unknown, and a word without a leading '-' becomes a drive
 * for the scanning commands and dump-boot. Checks after the loop enforce the combinations each
 * command needs, and CommandHelp builds each command's help from shared text pieces.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>

#include "app/texts.h"
#include "cli/cli_text_ids.h"
#include "smart/smart_type_names.h"

namespace kestory::cli {
namespace {

// Accepts only a whole decimal string inside [low, high]. from_chars must consume every character,
// so "12x", "" or " 12" fail, and *value is left untouched on failure. For example, "4096" with
// 512..65536 gives 4096, while "100000" fails the range.
bool ParseInt(const std::string& text, int64_t low, int64_t high, int64_t* value) {
  int64_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size())
    return false;
  if (parsed < low || parsed > high)
    return false;
  *value = parsed;
  return true;
}

// "--help" and "-h" map to Help so that they work as the first word; "--version" has no bare form.
const std::map<std::string, Command> kCommands = {
    {"drives", Command::Drives},
    {"scan", Command::Scan},
    {"recover", Command::Recover},
    {"preview", Command::Preview},
    {"dump-boot", Command::DumpBoot},
    {"types", Command::Types},
    {"help", Command::Help},
    {"--help", Command::Help},
    {"-h", Command::Help},
    {"--version", Command::Version},
};

bool IsHelpOption(const std::string& arg) {
  return arg == "--help" || arg == "-h";
}

const std::map<std::string, ScanMode> kModes = {
    {"default", ScanMode::Default},
    {"deep", ScanMode::Deep},
    {"raw", ScanMode::Raw},
    {"smart", ScanMode::Smart},
};

// The commands that list a scan's entries (--csv).
bool IsScanCommand(Command command) {
  return command == Command::Scan || command == Command::Recover;
}

// The commands that scan first, and so take the drives and the scan options.
bool ScansFirst(Command command) {
  return IsScanCommand(command) || command == Command::Preview;
}

}  // namespace

bool ParseCliOptions(const std::vector<std::string>& args, CliOptions* options,
                     std::string* error) {
  *options = CliOptions();
  // An empty list fails here, before args[0] is read.
  if (args.empty()) {
    *error = UiText(text::kCliNoCommand);
    return false;
  }
  auto command = kCommands.find(args[0]);
  if (command == kCommands.end()) {
    *error = UiText(text::kCliUnknownCommand, args[0]);
    return false;
  }
  options->command = command->second;
  const Command c = options->command;
  if (c == Command::Help) {
    if (args.size() > 2) {
      *error = UiText(text::kCliUnknownOption, args[2]);
      return false;
    }
    if (args.size() == 2) {
      auto topic = kCommands.find(args[1]);
      // A topic must name a command that has a page of its own, so help, --help, -h and --version
      // are refused as topics.
      if (topic == kCommands.end() || topic->second == Command::Help ||
          topic->second == Command::Version) {
        *error = UiText(text::kCliUnknownCommand, args[1]);
        return false;
      }
      options->help_topic = topic->second;
    }
    return true;
  }
  if (c == Command::Version) {
    if (args.size() > 1) {
      *error = UiText(text::kCliUnknownOption, args[1]);
      return false;
    }
    return true;
  }
  // "COMMAND --help" asks for the command's options, whatever else the line holds.
  if (std::any_of(args.begin() + 1, args.end(), IsHelpOption)) {
    // Returns before the loop, so no other word is checked: "recover --bogus -h" prints recover's
    // help rather than an error.
    options->help = true;
    options->help_topic = c;
    return true;
  }
  bool json_given = false;
  bool csv_given = false;

  // An option with a value advances i inside the lambdas below, so the loop resumes after that
  // value.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next word whatever it looks like, so "--to --flat" makes "--flat" the destination.
    // It fails with a missing-value error only when the option is the last word.
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *error = UiText(text::kCliMissingValue, arg);
        return false;
      }
      *out = args[++i];
      return true;
    };
    // A bad number is reported with the option and its text together, e.g. "--tune 9", which is
    // outside 0..8.
    auto number = [&](int64_t low, int64_t high, int64_t* out) {
      std::string text;
      if (!value(&text))
        return false;
      if (!ParseInt(text, low, high, out)) {
        *error = UiText(text::kCliBadNumber, arg + " " + text);
        return false;
      }
      return true;
    };
    auto refuse = [&] {
      *error = UiText(text::kCliUnknownOption, arg);
      return false;
    };
    std::string text_value;
    int64_t number_value = 0;

    if (arg == "--image") {
      if (!value(&text_value))
        return false;
      options->images.push_back(text_value);
    } else if (arg == "--sector-size") {
      if (!number(512, 65536, &number_value))
        return false;
      // Power-of-two test: n & (n-1) clears the lowest set bit, leaving zero only when one bit is
      // set. 4096 & 4095 = 0 passes, while 1000 & 999 = 992 fails.
      if ((number_value & (number_value - 1)) != 0) {
        *error = UiText(text::kCliBadNumber, arg + " " + std::to_string(number_value));
        return false;
      }
      options->sector_size = static_cast<uint32_t>(number_value);
    } else if (arg == "--json" && c != Command::DumpBoot) {
      options->format = OutputFormat::Json;
      json_given = true;
    } else if (arg == "--csv" && IsScanCommand(c)) {
      options->format = OutputFormat::Csv;
      csv_given = true;
    } else if (arg == "--mode" && ScansFirst(c)) {
      if (!value(&text_value))
        return false;
      auto mode = kModes.find(text_value);
      if (mode == kModes.end()) {
        *error = UiText(text::kCliBadMode, text_value);
        return false;
      }
      options->mode = mode->second;
    } else if (arg == "--types" && ScansFirst(c)) {
      if (!value(&text_value))
        return false;
      int32_t mask = 0;
      if (!ParseSmartTypeList(text_value, &mask)) {
        *error = UiText(text::kCliBadTypeMask, text_value);
        return false;
      }
      options->types = mask;
    } else if (arg == "--tune" && ScansFirst(c)) {
      if (!number(0, 8, &number_value))
        return false;
      options->tune = static_cast<int32_t>(number_value);
    } else if (arg == "--zero-size" && ScansFirst(c)) {
      options->zero_size = true;
    } else if (arg == "--existing" && ScansFirst(c)) {
      options->existing = true;
    } else if (arg == "--check-headers" && ScansFirst(c)) {
      options->check_headers = true;
    } else if (arg == "--folder" && ScansFirst(c)) {
      if (!value(&text_value))
        return false;
      options->folders.push_back(text_value);
    } else if (arg == "--to" &&
               (c == Command::Recover || c == Command::Preview || c == Command::DumpBoot)) {
      if (!value(&options->to))
        return false;
    } else if (arg == "--progress" && ScansFirst(c)) {
      options->progress = true;
    } else if (arg == "--quiet" && ScansFirst(c)) {
      options->quiet = true;
    } else if (arg == "--name" && IsScanCommand(c)) {
      if (!value(&text_value))
        return false;
      options->name = text_value;
    } else if (arg == "--status-min" && c == Command::Recover) {
      if (!number(-4, 100, &number_value))
        return false;
      options->status_min = static_cast<int32_t>(number_value);
    } else if (arg == "--all" && c == Command::Recover) {
      options->all = true;
    } else if (arg == "--id" && c == Command::Preview) {
      // Preview's --id takes a single number, but it may repeat; the count is checked after the
      // loop.
      if (!number(0, INT32_MAX, &number_value))
        return false;
      options->ids.push_back(static_cast<int32_t>(number_value));
    } else if (arg == "--id" && c == Command::Recover) {
      if (!number(0, INT32_MAX, &number_value))
        return false;
      options->ids.push_back(static_cast<int32_t>(number_value));
      // "--id N..." takes every following number too.
      while (i + 1 < args.size() && ParseInt(args[i + 1], 0, INT32_MAX, &number_value)) {
        options->ids.push_back(static_cast<int32_t>(number_value));
        ++i;
      }
    } else if (arg == "--flat" && c == Command::Recover) {
      options->flat = true;
    } else if (arg == "--no-timestamps" && c == Command::Recover) {
      options->no_timestamps = true;
    } else if (arg == "--allow-same-disk" && c == Command::Recover) {
      options->allow_same_disk = true;
    } else if (arg == "--skip-existing" && c == Command::Recover) {
      options->skip_existing = true;
    } else if (arg == "--hex" && (c == Command::DumpBoot || c == Command::Preview)) {
      options->hex = true;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return refuse();
    } else if (ScansFirst(c) || c == Command::DumpBoot) {
      options->drives.push_back(arg);
    } else {
      return refuse();
    }
  }

  // The combination checks run after the loop, so the order of options on the line never matters.
  if (json_given && csv_given) {
    *error = UiText(text::kCliJsonOrCsv);
    return false;
  }
  // recover, preview and dump-boot each need --to.
  if (c == Command::Recover) {
    if (options->to.empty()) {
      *error = UiText(text::kCliMissingOption, "--to");
      return false;
    }
    if (options->all && !options->ids.empty()) {
      *error = UiText(text::kCliAllOrIds);
      return false;
    }
  }
  if (c == Command::Preview) {
    // Exactly one id: none, or --id given twice, fails here.
    if (options->ids.size() != 1) {
      *error = UiText(text::kCliPreviewOneId);
      return false;
    }
    if (options->to.empty()) {
      *error = UiText(text::kCliMissingOption, "--to");
      return false;
    }
  }
  if (c == Command::DumpBoot) {
    // dump-boot reads a single drive, so zero or several positional words fail.
    if (options->drives.size() != 1) {
      *error = UiText(text::kCliOneDrive);
      return false;
    }
    if (options->to.empty()) {
      *error = UiText(text::kCliMissingOption, "--to");
      return false;
    }
  }
  return true;
}

// Scan and recover share the scan-options block and end with the exit codes. Preview gets the scan
// options but no exit codes. None, Help and Version fall through to the general usage, the exit
// codes and the pointer to per-command help.
std::string CommandHelp(Command command) {
  switch (command) {
    case Command::Drives:
      return UiText(text::kCliHelpDrives);
    case Command::Scan:
      return UiText(text::kCliHelpScan) + UiText(text::kCliHelpScanOptions) +
             UiText(text::kCliHelpScanOutput) + "\n" + UiText(text::kCliExitCodes);
    case Command::Recover:
      return UiText(text::kCliHelpRecover) + UiText(text::kCliHelpScanOptions) +
             UiText(text::kCliHelpRecoverOptions) + "\n" + UiText(text::kCliExitCodes);
    case Command::Preview:
      return UiText(text::kCliHelpPreview) + UiText(text::kCliHelpScanOptions);
    case Command::DumpBoot:
      return UiText(text::kCliHelpDumpBoot);
    case Command::Types:
      return UiText(text::kCliHelpTypes);
    case Command::None:
    case Command::Help:
    case Command::Version:
      break;
  }
  return UiText(text::kCliUsage) + "\n" + UiText(text::kCliExitCodes) + "\n" +
         UiText(text::kCliMoreHelp);
}

}  // namespace kestory::cli
