// The command-line switches that the start-up reads before the settings are loaded: "RS" with a
// language file and "/A" (administrator mode). "-f" folders are the single-instance queue's.
#pragma once

#include <string>
#include <vector>

namespace kestory {

struct CommandSwitches {
  std::string language_file;  // full path, as given after "RS"; empty when none
  bool admin_mode = false;
};

// Reads the switches of the arguments (without the program name).
CommandSwitches ReadCommandSwitches(const std::vector<std::string>& arguments);
// Start-up: reads the switches of argv, sets Settings.AdminMode, and opens the language file when
// it exists (the built-in texts stay otherwise).
CommandSwitches ApplyCommandSwitches(int argc, const char* const argv[]);
// Start-up of the text sources: ApplyCommandSwitches, then the text library beside the program.
void InitializeTextSources(int argc, const char* const argv[]);

}  // namespace kestory
