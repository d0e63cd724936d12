/*
 * Writes records, which are ordered key and value fields, as a JSON array or as CSV.
 * RecordBlockWriter gathers the output in a string and hands it to the stream about one mebibyte
 * at a time. Callers pass each field's value in key order and call EndRecord after each record.
 * Finish, which the destructor also runs, closes the JSON array and any envelope and writes what
 * is left.
 */
#include "cli/record_writers.h"

#include <charconv>
#include <sstream>

namespace kestory::cli {
namespace {

constexpr size_t kBlockBytes = 1 << 20;
constexpr char kHexDigits[] = "0123456789abcdef";

void AppendJsonEscaped(std::string& out, std::string_view text) {
  // Bytes below 0x20, the quote, the backslash and DEL are escaped. Every other byte, including
  // the bytes of multibyte UTF-8, is copied in runs.
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F)
      continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 0xF];
    }
  }
  out.append(text, run, text.size() - run);
}

void AppendCsvQuoted(std::string& out, std::string_view text) {
  // Fields without a comma, quote, CR or LF are written bare. Otherwise the field is quoted and
  // each quote doubled, so a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
}

std::vector<std::string> KeysOf(const Record& record) {
  std::vector<std::string> keys;
  keys.reserve(record.size());
  for (const Field& field : record)
    keys.push_back(field.key);
  return keys;
}

void WriteRecords(std::ostream& out, RecordFormat format, const std::vector<Record>& records) {
  RecordBlockWriter writer(out, format,
                           records.empty() ? std::vector<std::string>{} : KeysOf(records[0]));
  for (const Record& record : records) {
    for (const Field& field : record)
      writer.Value(field.value);
    writer.EndRecord();
  }
}

}  // namespace

RecordBlockWriter::RecordBlockWriter(std::ostream& out, RecordFormat format,
                                     const std::vector<std::string>& keys,
                                     const JsonEnvelope* envelope)
    : out_(out), format_(format), keys_(keys) {
  buffer_.reserve(kBlockBytes + kBlockBytes / 4);
  for (const std::string& key : keys_) {
    std::string prefix = "\"";
    AppendJsonEscaped(prefix, key);
    json_prefixes_.push_back(prefix + "\": ");
  }
  if (format_ != RecordFormat::Json)
    return;
  if (envelope != nullptr) {
    // With an envelope, the array sits inside an object that starts with the partial flag and the
    // list key. Finish appends the tail and the closing brace.
    buffer_ += envelope->partial ? "{\"partial\": true, \"" : "{\"partial\": false, \"";
    AppendJsonEscaped(buffer_, envelope->list_key);
    buffer_ += "\": ";
    json_close_ = envelope->tail + "}";
  }
  buffer_ += '[';
}

RecordBlockWriter::~RecordBlockWriter() {
  Finish();
}

void RecordBlockWriter::StartField() {
  if (format_ == RecordFormat::Json) {
    if (field_ == 0)
      buffer_ += records_ == 0 ? "\n  {" : ",\n  {";
    else
      buffer_ += ", ";
    if (field_ < json_prefixes_.size())
      buffer_ += json_prefixes_[field_];
  } else {
    // The CSV header is written by the first field of the first record.
    if (field_ == 0 && records_ == 0) {
      for (size_t k = 0; k < keys_.size(); ++k) {
        if (k > 0)
          buffer_ += ',';
        AppendCsvQuoted(buffer_, keys_[k]);
      }
      buffer_ += "\r\n";
    }
    if (field_ > 0)
      buffer_ += ',';
  }
  ++field_;
}

void RecordBlockWriter::Text(std::string_view value) {
  StartField();
  if (format_ == RecordFormat::Json) {
    buffer_ += '"';
    AppendJsonEscaped(buffer_, value);
    buffer_ += '"';
  } else {
    AppendCsvQuoted(buffer_, value);
  }
}

void RecordBlockWriter::Number(int64_t value) {
  StartField();
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  // 24 bytes hold any int64_t, sign included; if to_chars fails, nothing is appended.
  buffer_.append(digits, error == std::errc() ? end : digits);
}

void RecordBlockWriter::Bool(bool value) {
  StartField();
  buffer_ += value ? "true" : "false";
}

void RecordBlockWriter::Null() {
  StartField();
  // A null becomes an empty CSV cell.
  if (format_ == RecordFormat::Json)
    buffer_ += "null";
}

void RecordBlockWriter::Value(const FieldValue& value) {
  if (const auto* text = std::get_if<std::string>(&value))
    Text(*text);
  else if (const auto* number = std::get_if<int64_t>(&value))
    Number(*number);
  else if (const auto* flag = std::get_if<bool>(&value))
    Bool(*flag);
  else
    Null();
}

void RecordBlockWriter::EndRecord() {
  buffer_ += format_ == RecordFormat::Json ? "}" : "\r\n";
  field_ = 0;
  ++records_;
  // Flushing happens only between records, so a record is never split across writes, and a block
  // can pass kBlockBytes by one record.
  FlushIfFull();
}

void RecordBlockWriter::FlushIfFull() {
  if (buffer_.size() < kBlockBytes)
    return;
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
}

void RecordBlockWriter::Finish() {
  // Guarded so that an explicit Finish followed by the destructor closes the output only once.
  if (finished_)
    return;
  finished_ = true;
  if (format_ == RecordFormat::Json) {
    // An empty list closes as [] on one line; otherwise the ] goes on a line of its own.
    buffer_ += records_ == 0 ? "]" : "\n]";
    buffer_ += json_close_;
    buffer_ += '\n';
  }
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
}

void WriteJson(std::ostream& out, const std::vector<Record>& records) {
  WriteRecords(out, RecordFormat::Json, records);
}

std::string JsonObjectText(const Record& record) {
  std::ostringstream text;
  {
    RecordBlockWriter writer(text, RecordFormat::Json, KeysOf(record));
    for (const Field& field : record)
      writer.Value(field.value);
    writer.EndRecord();
  }
  // "[\n  {...}\n]\n" around the one object.
  std::string array = text.str();
  // The first '{' and the last '}' are the object's own braces, since the array wrapping adds only
  // the brackets and whitespace around them.
  const size_t open = array.find('{');
  const size_t close = array.rfind('}');
  return array.substr(open, close - open + 1);
}

void WriteCsv(std::ostream& out, const std::vector<Record>& records) {
  WriteRecords(out, RecordFormat::Csv, records);
}

}  // namespace kestory::cli
