// Machine-readable output of kestory-cli: JSON arrays of flat objects (bare, or
// as the list of an object that says whether the run was complete) and CSV with a
// header row.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestory::cli {

// std::monostate is JSON null (an empty CSV field): a value the record does not
// have.
using FieldValue = std::variant<std::string, int64_t, bool, std::monostate>;
struct Field {
  std::string key;
  FieldValue value;
};
using Record = std::vector<Field>;

enum class RecordFormat { Json, Csv };

// The JSON object around a list of records:
//   {"partial": false, "<list_key>": [ ...records... ]<tail>}
// partial is true when the run was stopped before its end (what is listed is what
// was found until then); tail holds further members, each starting with ", ".
struct JsonEnvelope {
  bool partial = false;
  std::string list_key;
  std::string tail;
};

// Writes records field by field into a large block of text that goes to the
// stream whenever it is full: a listing of a million entries is one formatting
// pass and a few hundred writes, with no record objects in between. Every
// record has the fields of the keys, in their order.
//   JSON: [ {...}, {...} ] with one object per line; strings escaped for JSON
//   (UTF-8 kept). CSV: a header row of the keys, then one row per record (RFC
//   4180 quoting), CRLF line ends;
//        nothing at all without a record.
class RecordBlockWriter {
 public:
  // With an envelope, the JSON array is the list of that object (CSV ignores it).
  RecordBlockWriter(std::ostream& out, RecordFormat format, const std::vector<std::string>& keys,
                    const JsonEnvelope* envelope = nullptr);
  ~RecordBlockWriter();  // Finish()
  RecordBlockWriter(const RecordBlockWriter&) = delete;
  RecordBlockWriter& operator=(const RecordBlockWriter&) = delete;

  void Text(std::string_view value);
  void Number(int64_t value);
  void Bool(bool value);
  void Null();
  void Value(const FieldValue& value);
  void EndRecord();
  // Closes the JSON array (and the envelope) and hands the rest of the block to the
  // stream.
  void Finish();

 private:
  void StartField();
  void FlushIfFull();

  std::ostream& out_;
  RecordFormat format_;
  std::vector<std::string> keys_;
  std::vector<std::string> json_prefixes_;  // "\"key\": " of each key
  std::string json_close_;                  // what follows the array's "]"
  std::string buffer_;
  size_t field_ = 0;
  int64_t records_ = 0;
  bool finished_ = false;
};

void WriteJson(std::ostream& out, const std::vector<Record>& records);
// One record as a JSON object on one line, without a line end: {"key": value, ...}.
std::string JsonObjectText(const Record& record);
void WriteCsv(std::ostream& out, const std::vector<Record>& records);

}  // namespace kestory::cli
