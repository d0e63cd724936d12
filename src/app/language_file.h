// A language file: a compiled 32-bit resource file (.res) with string tables (type 6) and raw data
// (type 10), held in memory and read with bounds checks, so a damaged file gives up only what
// cannot be read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestory {

// Resource type numbers used by the program.
constexpr uint16_t kResourceTypeStringTable = 6;
constexpr uint16_t kResourceTypeRawData = 10;

class ResourceFile {
 public:
  ResourceFile() = default;
  // Reads the entries of the file's bytes. Entries past a damaged one are not reached.
  explicit ResourceFile(std::vector<uint8_t> bytes);
  // Reads a file; empty optional when it cannot be read.
  static std::optional<ResourceFile> Load(const std::string& path);

  // The data of the first entry of that numbered type and name; empty optional when absent.
  std::optional<std::span<const uint8_t>> Find(uint16_t type, uint16_t name) const;
  // Text id of the string tables as UTF-8; empty when missing or unreadable.
  std::string Text(int id) const;
  // Raw data resource (type 10) of that number; empty when missing.
  std::vector<uint8_t> RawData(int number) const;

  size_t EntryCount() const { return entries_.size(); }

 private:
  struct Entry {
    std::optional<uint16_t> type;  // empty for a type given by name
    std::optional<uint16_t> name;  // empty for a name given by name
    size_t data_offset = 0;
    size_t data_size = 0;
  };
  void ReadEntries();

  std::vector<uint8_t> bytes_;
  std::vector<Entry> entries_;
};

}  // namespace kestory
