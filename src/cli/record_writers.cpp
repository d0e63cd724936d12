#include "cli/record_writers.h"

#include <cstdio>

namespace kestory::cli {
namespace {

std::string FieldText(const FieldValue& value, bool json) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    return json ? "\"" + JsonEscape(*text) + "\"" : *text;
  }
  if (const auto* number = std::get_if<int64_t>(&value))
    return std::to_string(*number);
  return std::get<bool>(value) ? "true" : "false";
}

std::string CsvQuote(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string JsonEscape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        escaped += "\\\"";
        break;
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", c);
          escaped += code;
        } else {
          escaped += static_cast<char>(c);
        }
    }
  }
  return escaped;
}

void WriteJson(std::ostream& out, const std::vector<Record>& records) {
  out << "[";
  for (size_t i = 0; i < records.size(); ++i) {
    out << (i == 0 ? "\n  {" : ",\n  {");
    for (size_t f = 0; f < records[i].size(); ++f) {
      if (f > 0)
        out << ", ";
      out << '"' << JsonEscape(records[i][f].key) << "\": " << FieldText(records[i][f].value, true);
    }
    out << "}";
  }
  out << (records.empty() ? "]\n" : "\n]\n");
}

void WriteCsv(std::ostream& out, const std::vector<Record>& records) {
  if (records.empty())
    return;
  for (size_t f = 0; f < records[0].size(); ++f) {
    out << (f > 0 ? "," : "") << CsvQuote(records[0][f].key);
  }
  out << "\r\n";
  for (const auto& record : records) {
    for (size_t f = 0; f < record.size(); ++f) {
      out << (f > 0 ? "," : "") << CsvQuote(FieldText(record[f].value, false));
    }
    out << "\r\n";
  }
}

}  // namespace kestory::cli
