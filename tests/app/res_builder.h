// Builds compiled resource files (.res) in memory for the language-file tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestory::testing {

class ResBuilder {
 public:
  ResBuilder() {
    // A real .res file starts with an empty entry of type 0 and name 0.
    AddEntry(Numbered(0), Numbered(0), {});
  }

  // A type or name field: 0xFFFF and a number, or a zero-terminated UTF-16 name.
  static std::vector<uint8_t> Numbered(uint16_t number) {
    return {0xFF, 0xFF, static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(number >> 8)};
  }
  static std::vector<uint8_t> Named(const std::string& ascii) {
    std::vector<uint8_t> field;
    for (char c : ascii) {
      field.push_back(static_cast<uint8_t>(c));
      field.push_back(0);
    }
    field.push_back(0);
    field.push_back(0);
    return field;
  }

  // One entry: sizes, type, name, padding to 4, the fixed header tail, then the data.
  void AddEntry(const std::vector<uint8_t>& type, const std::vector<uint8_t>& name,
                const std::vector<uint8_t>& data) {
    std::vector<uint8_t> header_fields = type;
    header_fields.insert(header_fields.end(), name.begin(), name.end());
    while (header_fields.size() % 4 != 0)
      header_fields.push_back(0);
    header_fields.resize(header_fields.size() + 16, 0);  // DataVersion .. Characteristics
    uint32_t header_size = static_cast<uint32_t>(8 + header_fields.size());
    Put32(static_cast<uint32_t>(data.size()));
    Put32(header_size);
    bytes_.insert(bytes_.end(), header_fields.begin(), header_fields.end());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    while (bytes_.size() % 4 != 0)
      bytes_.push_back(0);
  }

  // The string tables of the texts (UTF-16 as given), one entry per block of 16.
  void AddTexts(const std::map<int, std::u16string>& texts) {
    std::map<int, std::vector<std::u16string>> blocks;
    for (const auto& [id, text] : texts) {
      auto& block = blocks[id / 16 + 1];
      block.resize(16);
      block[id % 16] = text;
    }
    for (const auto& [block_name, strings] : blocks) {
      std::vector<uint8_t> data;
      for (const std::u16string& text : strings) {
        data.push_back(static_cast<uint8_t>(text.size() & 0xFF));
        data.push_back(static_cast<uint8_t>(text.size() >> 8));
        for (char16_t unit : text) {
          data.push_back(static_cast<uint8_t>(unit & 0xFF));
          data.push_back(static_cast<uint8_t>(unit >> 8));
        }
      }
      AddEntry(Numbered(6), Numbered(static_cast<uint16_t>(block_name)), data);
    }
  }

  void AddRawData(uint16_t number, const std::vector<uint8_t>& data) {
    AddEntry(Numbered(10), Numbered(number), data);
  }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::string ByteString() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  void Put32(uint32_t value) {
    for (int i = 0; i < 4; ++i)
      bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  std::vector<uint8_t> bytes_;
};

}  // namespace kestory::testing
