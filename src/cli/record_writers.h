// Machine-readable output of kestory-cli: JSON arrays of flat objects and CSV with a header row.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace kestory::cli {

using FieldValue = std::variant<std::string, int64_t, bool>;
struct Field {
  std::string key;
  FieldValue value;
};
using Record = std::vector<Field>;

// [ {...}, {...} ] with one object per line; strings escaped for JSON (UTF-8 kept).
void WriteJson(std::ostream& out, const std::vector<Record>& records);
// A header row of the keys of the first record, then one row per record (RFC 4180 quoting).
void WriteCsv(std::ostream& out, const std::vector<Record>& records);
std::string JsonEscape(const std::string& text);

}  // namespace kestory::cli
