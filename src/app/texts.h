// The text lookup: every user-visible text is a numbered text from one of three sources, in this
// order: the language file (a compiled .res file given with "RS"), the text library (a shared
// library beside the program exporting GetMessage), the built-in table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestory {

// The text of number 10000 + n (or of -n when n is negative) with "%0" replaced by the program
// title and then "%s" replaced by arg.
std::string UiText(int n, const std::string& arg = "");
// The first non-empty text of the id from the three sources; fallback when all are empty.
std::string RawText(int id, const std::string& fallback = "");

// The program title (branding text 1403, else the product name 1402).
std::string ProgramTitle();

// The text sources. They are opened at start-up (see command_switches.h) before any text is read;
// the lookups may then run on any thread.
// Opens a language file in place of the one open; false (and the file open before is closed)
// when it cannot be read.
bool OpenLanguageFile(const std::string& path);
void CloseLanguageFile();
bool LanguageFileOpen();
// A raw data resource (type 10) of the open language file; empty when none.
std::vector<uint8_t> LanguageFileRawData(int number);
// Opens the text library "<base_name>*.so" of the folder; false when none exports GetMessage.
bool OpenTextLibrary(const std::string& folder, const std::string& base_name);
void CloseTextLibrary();

}  // namespace kestory
