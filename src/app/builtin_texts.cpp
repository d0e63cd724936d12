// The built-in text table. The texts are kept as UTF-8, the program's 8-bit text, so they need no
// code-page conversion on the way out.
#include "app/builtin_texts.h"

#include <algorithm>
#include <vector>

namespace kestory {

namespace {

// The program's texts (10000..10862 and the branding values), then kestory-cli's own (10900 on).
constexpr BuiltinTextEntry kBuiltinTexts[] = {
#include "builtin_texts.inc"
#if __has_include("builtin_texts_cli.inc")
#include "builtin_texts_cli.inc"
#endif
};

// The table sorted by id for lookups; for a repeated id the first entry in the file wins.
const std::vector<BuiltinTextEntry>& SortedTable() {
  static const std::vector<BuiltinTextEntry> table = [] {
    std::vector<BuiltinTextEntry> sorted(std::begin(kBuiltinTexts), std::end(kBuiltinTexts));
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const BuiltinTextEntry& a, const BuiltinTextEntry& b) { return a.id < b.id; });
    return sorted;
  }();
  return table;
}

}  // namespace

std::string_view BuiltinText(int id) {
  const std::vector<BuiltinTextEntry>& table = SortedTable();
  auto found =
      std::lower_bound(table.begin(), table.end(), id,
                       [](const BuiltinTextEntry& entry, int key) { return entry.id < key; });
  if (found == table.end() || found->id != id)
    return {};
  return found->text;
}

std::span<const BuiltinTextEntry> BuiltinTextEntries() {
  return kBuiltinTexts;
}

}  // namespace kestory
