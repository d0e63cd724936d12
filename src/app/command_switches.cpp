/*
 * Scans the command line for the switches needed before the settings load, and applies them.
 * ReadCommandSwitches walks the arguments once, treating a leading dash, or a slash with no
 * further slash, as a switch. It records the language file after "RS" and the flag after "A", and
 * steps over the values of "-f" and "--image". ApplyCommandSwitches turns argv into strings, sets
 * Settings.AdminMode and opens the language file. InitializeTextSources runs it before opening the
 * text library.
 */
#include "app/command_switches.h"

#include <filesystem>

#include "app/settings.h"
#include "app/texts.h"
#include "platform/system_info.h"

namespace kestory {

namespace {

// Switches whose next argument is their value; the value is never read as a switch itself (on
// Linux a path such as "/archive/disk.img" starts like a switch).
constexpr const char* kSwitchesWithValue[] = {"-f", "--image"};

bool IsSwitch(const std::string& argument) {
  if (argument.size() < 2)
    return false;
  if (argument[0] == '-')
    return true;
  // "/A", "/RS": a slash followed by a word; "/home/user" is a path.
  return argument[0] == '/' && argument.find('/', 1) == std::string::npos;
}

bool TakesValue(const std::string& argument) {
  for (const char* name : kSwitchesWithValue) {
    if (argument == name)
      return true;
  }
  return false;
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

CommandSwitches ReadCommandSwitches(const std::vector<std::string>& arguments) {
  CommandSwitches switches;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!IsSwitch(argument))
      continue;
    // Only the first three characters are compared, so "/rs" and "-RSxyz" both count. A trailing
    // "RS" with no value after it sets nothing.
    if (argument.size() >= 3 && Upper(argument[1]) == 'R' && Upper(argument[2]) == 'S') {
      if (i + 1 < arguments.size()) {
        std::error_code error;
        std::filesystem::path full = std::filesystem::absolute(arguments[i + 1], error);
        switches.language_file = error ? arguments[i + 1] : full.string();
        ++i;
      }
      continue;
    }
    // This is checked after RS, so any other switch whose second character is A, such as "/Admin"
    // or "-a", turns administrator mode on.
    if (Upper(argument[1]) == 'A') {
      switches.admin_mode = true;
      continue;
    }
    if (TakesValue(argument))
      ++i;
  }
  return switches;
}

CommandSwitches ApplyCommandSwitches(int argc, const char* const argv[]) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i)
    arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  CommandSwitches switches = ReadCommandSwitches(arguments);
  if (switches.admin_mode)
    Settings.AdminMode = true;
  if (!switches.language_file.empty()) {
    std::error_code error;
    if (std::filesystem::is_regular_file(switches.language_file, error)) {
      OpenLanguageFile(switches.language_file);
    }
  }
  return switches;
}

void InitializeTextSources(int argc, const char* const argv[]) {
  ApplyCommandSwitches(argc, argv);
  OpenTextLibrary(platform::ProgramFolder(), platform::ProgramBaseName());
}

}  // namespace kestory
