// Facts of the running system that the program takes once at start-up.
#pragma once

#include <cstdint>
#include <string>

namespace kestory::platform {

// Minutes to add to local time to get UTC (Windows bias convention: UTC = local + bias), taken
// from the C library's tm_gmtoff for the current moment, so it includes daylight saving.
int32_t CurrentTimeZoneBias();
// The user's documents folder ($XDG_DOCUMENTS_DIR from user-dirs.dirs, else $HOME/Documents),
// without a trailing slash.
std::string DocumentsFolder();
// $XDG_CONFIG_HOME (else $HOME/.config) and $XDG_STATE_HOME (else $HOME/.local/state).
std::string ConfigFolder();
std::string StateFolder();
// Folder and file name (without extension) of the running program.
std::string ProgramFolder();
std::string ProgramBaseName();

}  // namespace kestory::platform
