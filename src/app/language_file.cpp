// The compiled resource file format, as read here:
//   An entry starts at a 4-byte aligned offset (the first at 0):
//     +0  DataSize   uint32
//     +4  HeaderSize uint32  (from the entry start to its data)
//     +8  type: 0xFFFF then a uint16 number, or a zero-terminated UTF-16 name
//         name: the same, right after the type
//     the data: DataSize bytes at entry start + HeaderSize
//   The next entry starts at entry start + HeaderSize + DataSize, rounded up to 4.
//   A string table entry (type 6) named n holds texts 16 * (n - 1) .. 16 * (n - 1) + 15: sixteen
//   strings, each a uint16 count of UTF-16 units and those units.
// Every size and offset is checked against the file; an entry that does not fit ends the scan.
#include "app/language_file.h"

#include <fstream>

#include "platform/little_endian.h"
#include "platform/text_codec.h"

namespace kestory {

namespace {

constexpr size_t kEntryDataSizeOffset = 0;
constexpr size_t kEntryHeaderSizeOffset = 4;
constexpr size_t kEntryTypeOffset = 8;
constexpr uint16_t kNumberedMarker = 0xFFFF;
constexpr int kStringsPerBlock = 16;
// A language file larger than this is not one; it is not read.
constexpr std::streamoff kMaxLanguageFileSize = 64 * 1024 * 1024;

// Reads a type or name field at offset within header (the bytes before the data). Sets number
// for a numbered field; advances offset past the field. False when the field does not fit.
bool ReadNameField(std::span<const uint8_t> header, size_t& offset,
                   std::optional<uint16_t>& number) {
  if (offset + 2 > header.size())
    return false;
  if (platform::ReadLe16(header, offset) == kNumberedMarker) {
    if (offset + 4 > header.size())
      return false;
    number = platform::ReadLe16(header, offset + 2);
    offset += 4;
    return true;
  }
  number.reset();
  while (offset + 2 <= header.size()) {
    uint16_t unit = platform::ReadLe16(header, offset);
    offset += 2;
    if (unit == 0)
      return true;
  }
  return false;  // no terminating zero inside the header
}

}  // namespace

ResourceFile::ResourceFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
  ReadEntries();
}

std::optional<ResourceFile> ResourceFile::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxLanguageFileSize)
    return std::nullopt;
  in.seekg(0, std::ios::beg);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
    return std::nullopt;
  return ResourceFile(std::move(bytes));
}

void ResourceFile::ReadEntries() {
  std::span<const uint8_t> file(bytes_);
  size_t start = 0;
  while (start + kEntryTypeOffset <= file.size()) {
    uint64_t data_size = platform::ReadLe32(file, start + kEntryDataSizeOffset);
    uint64_t header_size = platform::ReadLe32(file, start + kEntryHeaderSizeOffset);
    if (header_size < kEntryTypeOffset)
      break;  // no room for its own sizes: not an entry
    uint64_t data_offset = start + header_size;
    uint64_t data_end = data_offset + data_size;
    if (data_end > file.size())
      break;  // sizes point outside the file
    Entry entry;
    entry.data_offset = static_cast<size_t>(data_offset);
    entry.data_size = static_cast<size_t>(data_size);
    std::span<const uint8_t> header = file.subspan(start, static_cast<size_t>(header_size));
    size_t field = kEntryTypeOffset;
    if (ReadNameField(header, field, entry.type) && ReadNameField(header, field, entry.name)) {
      entries_.push_back(entry);
    }
    start = static_cast<size_t>((data_end + 3) & ~uint64_t{3});
  }
}

std::optional<std::span<const uint8_t>> ResourceFile::Find(uint16_t type, uint16_t name) const {
  for (const Entry& entry : entries_) {
    if (entry.type == type && entry.name == name) {
      return std::span<const uint8_t>(bytes_).subspan(entry.data_offset, entry.data_size);
    }
  }
  return std::nullopt;
}

std::string ResourceFile::Text(int id) const {
  if (id < 0 || id > 0xFFFF)
    return {};
  std::optional<std::span<const uint8_t>> block =
      Find(kResourceTypeStringTable, static_cast<uint16_t>(id / kStringsPerBlock + 1));
  if (!block)
    return {};
  size_t offset = 0;
  for (int index = 0; index < kStringsPerBlock; ++index) {
    if (offset + 2 > block->size())
      return {};
    size_t count = platform::ReadLe16(*block, offset);
    offset += 2;
    if (offset + count * 2 > block->size())
      return {};
    if (index == id % kStringsPerBlock) {
      return platform::Utf16LeBytesToUtf8(block->data() + offset, count);
    }
    offset += count * 2;
  }
  return {};
}

std::vector<uint8_t> ResourceFile::RawData(int number) const {
  if (number < 0 || number > 0xFFFF)
    return {};
  std::optional<std::span<const uint8_t>> data =
      Find(kResourceTypeRawData, static_cast<uint16_t>(number));
  if (!data)
    return {};
  return {data->begin(), data->end()};
}

}  // namespace kestory
