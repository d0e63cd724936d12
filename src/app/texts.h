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

}  // namespace kestory
