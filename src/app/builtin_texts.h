// The built-in text table compiled into the program (resources/builtin_texts.inc): the last of the
// three text sources, and the branding values.
#pragma once

#include <span>
#include <string_view>

namespace kestory {

struct BuiltinTextEntry {
  int id;
  const char* text;  // UTF-8
};

// The text of the id, empty when the table has none.
std::string_view BuiltinText(int id);
// The whole table in file order (for checks of its consistency).
std::span<const BuiltinTextEntry> BuiltinTextEntries();

}  // namespace kestory
