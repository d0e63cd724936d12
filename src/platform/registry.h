// A typed value store standing in for the Windows registry: one file in the Windows .reg text
// format ("Windows Registry Editor Version 5.00", [key] sections, "name"=dword:0000002a,
// "name"="text", "name"=hex:01,02, "name"=hex(2):... for expanded strings). Value types are kept.
// Writes are atomic (temporary file + rename), the file is mode 0600, and writers in different
// processes are serialised with a lock file beside it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestory::platform {

enum class RegType : uint32_t { Sz = 1, ExpandSz = 2, Binary = 3, Dword = 4 };

struct RegValue {
  RegType type = RegType::Sz;
  std::string text;            // Sz and ExpandSz (UTF-8)
  uint32_t dword = 0;          // Dword
  std::vector<uint8_t> bytes;  // Binary

  static RegValue Sz(std::string text);
  static RegValue ExpandSz(std::string text);
  static RegValue Dword(uint32_t value);
  static RegValue Binary(std::vector<uint8_t> bytes);
  bool operator==(const RegValue&) const = default;
};

// Orders names the way the registry compares them: ASCII letters without regard to case.
struct RegNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
bool RegNamesEqual(std::string_view a, std::string_view b);

// One key: its values by name (names compare case-insensitively, as the registry does).
using RegValues = std::map<std::string, RegValue, RegNameLess>;
// Keys by path ("HKEY_CURRENT_USER\SOFTWARE\Brelmont\Kestory"), case-insensitive.
using RegKeys = std::map<std::string, RegValues, RegNameLess>;

class RegistryStore {
 public:
  // The store file, e.g. $XDG_CONFIG_HOME/Brelmont/Kestory.reg.
  explicit RegistryStore(std::string file_path);

  // Reads one key ("HKEY_CURRENT_USER\SOFTWARE\Brelmont\Kestory" or a subkey path).
  // Empty optional when the key does not exist. A malformed file: bad lines are ignored.
  // A key exists when it has a section of its own or a subkey has one.
  std::optional<RegValues> ReadKey(const std::string& key_path) const;
  // Sets values of a key (creating it), leaving its other values. Returns false when the store
  // cannot be written.
  bool WriteValues(const std::string& key_path, const RegValues& values);
  // Removes a value; removes a whole key with its subkeys.
  bool DeleteValue(const std::string& key_path, const std::string& name);
  bool DeleteKey(const std::string& key_path);
  // Names of the direct subkeys of a key.
  std::vector<std::string> SubKeys(const std::string& key_path) const;

  const std::string& FilePath() const { return file_path_; }

 private:
  std::string file_path_;
};

// Parses .reg text into keys (key path -> values); used by the store and its fuzzer. Lines that
// cannot be read are skipped; value types other than the four above are skipped too.
RegKeys ParseRegText(const std::string& text);
std::string FormatRegText(const RegKeys& keys);

}  // namespace kestory::platform
