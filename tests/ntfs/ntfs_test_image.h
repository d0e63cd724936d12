// NTFS structures built in memory for the engine's tests: MFT records with resident and
// non-resident attributes (fix-ups applied the way they are on disk), run lists, and whole small
// volumes with a boot sector and a contiguous MFT.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestory::testing {

inline void PutLe(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i)
    bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline size_t AlignTo8(size_t value) {
  return (value + 7) & ~size_t{7};
}

// One run: the header byte from the field widths, then the length and the signed offset.
// offset_bytes 0 makes a sparse run.
inline std::vector<uint8_t> EncodeRun(uint64_t length, int64_t offset, size_t length_bytes,
                                      size_t offset_bytes) {
  std::vector<uint8_t> run(1 + length_bytes + offset_bytes);
  run[0] = static_cast<uint8_t>(length_bytes | (offset_bytes << 4));
  PutLe(run, 1, length, length_bytes);
  PutLe(run, 1 + length_bytes, static_cast<uint64_t>(offset), offset_bytes);
  return run;
}

inline std::vector<uint8_t> RunList(std::initializer_list<std::vector<uint8_t>> runs) {
  std::vector<uint8_t> list;
  for (const auto& run : runs)
    list.insert(list.end(), run.begin(), run.end());
  list.push_back(0);
  return list;
}

// An MFT record under construction, with sequence number 1 (kSequence) unless Sequence() sets
// another. The record number is stored at 0x2C so tests can tell which record came back.
class TestRecord {
 public:
  static constexpr size_t kUsaOffset = 0x30;
  static constexpr uint16_t kCheckValue = 0x0A0B;
  static constexpr uint16_t kSequence = 1;

  explicit TestRecord(size_t size, uint32_t number = 0, uint16_t flags = 1) : bytes_(size, 0) {
    bytes_[0] = 'F';
    bytes_[1] = 'I';
    bytes_[2] = 'L';
    bytes_[3] = 'E';
    const size_t count = size / 512 + 1;
    PutLe(bytes_, 0x04, kUsaOffset, 2);
    PutLe(bytes_, 0x06, count, 2);
    next_ = AlignTo8(kUsaOffset + 2 * count);
    PutLe(bytes_, 0x14, next_, 2);
    PutLe(bytes_, 0x10, kSequence, 2);
    PutLe(bytes_, 0x16, flags, 2);
    PutLe(bytes_, 0x2C, number, 4);
  }

  TestRecord& Sequence(uint16_t sequence) {
    PutLe(bytes_, 0x10, sequence, 2);
    return *this;
  }
  // Makes this an extension record of a base record (reference at 0x20).
  TestRecord& Base(uint64_t base_record, uint16_t base_sequence = kSequence) {
    PutLe(bytes_, 0x20, base_record | (uint64_t{base_sequence} << 48), 8);
    return *this;
  }

  TestRecord& Resident(uint16_t type, const std::vector<uint8_t>& value,
                       const std::u16string& name = u"") {
    const size_t value_offset = AlignTo8(0x18 + 2 * name.size());
    const size_t length = AlignTo8(value_offset + value.size());
    std::vector<uint8_t> attribute(length, 0);
    Header(attribute, type, length, false, name, 0x18);
    PutLe(attribute, 0x10, value.size(), 4);
    PutLe(attribute, 0x14, value_offset, 2);
    std::copy(value.begin(), value.end(), attribute.begin() + value_offset);
    return Append(attribute);
  }

  TestRecord& NonResident(uint16_t type, int64_t first_vcn, int64_t last_vcn,
                          const std::vector<uint8_t>& runs, int64_t allocated, int64_t data_size,
                          const std::u16string& name = u"") {
    const size_t runs_offset = AlignTo8(0x40 + 2 * name.size());
    const size_t length = AlignTo8(runs_offset + runs.size());
    std::vector<uint8_t> attribute(length, 0);
    Header(attribute, type, length, true, name, 0x40);
    PutLe(attribute, 0x10, static_cast<uint64_t>(first_vcn), 8);
    PutLe(attribute, 0x18, static_cast<uint64_t>(last_vcn), 8);
    PutLe(attribute, 0x20, runs_offset, 2);
    PutLe(attribute, 0x28, static_cast<uint64_t>(allocated), 8);
    PutLe(attribute, 0x30, static_cast<uint64_t>(data_size), 8);
    PutLe(attribute, 0x38, static_cast<uint64_t>(data_size), 8);
    std::copy(runs.begin(), runs.end(), attribute.begin() + runs_offset);
    return Append(attribute);
  }

  // Raw bytes as the next attribute (for damaged headers).
  TestRecord& Raw(const std::vector<uint8_t>& attribute) { return Append(attribute); }

  // The record as it lies on disk: end marker written, each 512-byte stride ending in the check
  // value, the original words saved in the update-sequence array.
  std::vector<uint8_t> OnDisk() const {
    std::vector<uint8_t> disk = bytes_;
    PutLe(disk, next_, 0xFFFFFFFF, 4);
    const size_t count = disk.size() / 512 + 1;
    PutLe(disk, kUsaOffset, kCheckValue, 2);
    for (size_t i = 1; i < count; ++i) {
      const size_t end = i * 512 - 2;
      disk[kUsaOffset + 2 * i] = disk[end];
      disk[kUsaOffset + 2 * i + 1] = disk[end + 1];
      PutLe(disk, end, kCheckValue, 2);
    }
    return disk;
  }
  // The record with fix-ups applied (what the engine hands out).
  std::vector<uint8_t> InMemory() const {
    std::vector<uint8_t> memory = bytes_;
    PutLe(memory, next_, 0xFFFFFFFF, 4);
    PutLe(memory, kUsaOffset, kCheckValue, 2);
    const size_t count = memory.size() / 512 + 1;
    for (size_t i = 1; i < count; ++i) {
      memory[kUsaOffset + 2 * i] = memory[i * 512 - 2];
      memory[kUsaOffset + 2 * i + 1] = memory[i * 512 - 1];
    }
    return memory;
  }

  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  static void Header(std::vector<uint8_t>& attribute, uint16_t type, size_t length,
                     bool non_resident, const std::u16string& name, size_t name_offset) {
    PutLe(attribute, 0x00, type, 4);
    PutLe(attribute, 0x04, length, 4);
    attribute[0x08] = non_resident ? 1 : 0;
    attribute[0x09] = static_cast<uint8_t>(name.size());
    PutLe(attribute, 0x0A, name_offset, 2);
    for (size_t i = 0; i < name.size(); ++i)
      PutLe(attribute, name_offset + 2 * i, name[i], 2);
  }

  TestRecord& Append(const std::vector<uint8_t>& attribute) {
    if (next_ + attribute.size() + 8 > bytes_.size())
      throw std::length_error("attribute does not fit in the test record");
    std::copy(attribute.begin(), attribute.end(), bytes_.begin() + next_);
    next_ += attribute.size();
    return *this;
  }

  std::vector<uint8_t> bytes_;
  size_t next_ = 0;
};

// A small NTFS volume: 512-byte sectors, a boot sector, and room for records at the MFT cluster.
struct TestVolume {
  TestVolume(int64_t cluster_bytes, int8_t record_byte, int64_t clusters, int64_t mft_cluster)
      : ClusterBytes(cluster_bytes),
        MftCluster(mft_cluster),
        bytes(static_cast<size_t>(cluster_bytes * clusters), 0) {
    std::vector<uint8_t> boot(512, 0);
    const char oem[] = "NTFS    ";
    std::copy(oem, oem + 8, boot.begin() + 3);
    PutLe(boot, 0x0B, 512, 2);
    PutLe(boot, 0x0D, static_cast<uint64_t>(cluster_bytes / 512), 1);
    PutLe(boot, 0x18, 63, 2);
    PutLe(boot, 0x1A, 255, 2);
    PutLe(boot, 0x28, static_cast<uint64_t>(cluster_bytes / 512 * clusters), 8);
    PutLe(boot, 0x30, static_cast<uint64_t>(mft_cluster), 8);
    boot[0x40] = static_cast<uint8_t>(record_byte);
    PutLe(boot, 0x1FE, 0xAA55, 2);
    std::copy(boot.begin(), boot.end(), bytes.begin());
  }

  void Put(int64_t offset, const std::vector<uint8_t>& data) {
    if (offset < 0 || static_cast<size_t>(offset) + data.size() > bytes.size())
      throw std::out_of_range("write past the test volume");
    std::copy(data.begin(), data.end(), bytes.begin() + offset);
  }
  // Writes record n of an MFT that lies contiguous from the MFT cluster.
  void PutRecord(int64_t number, int64_t record_bytes, const TestRecord& record) {
    Put(MftCluster * ClusterBytes + number * record_bytes, record.OnDisk());
  }
  std::string Image() const { return std::string(bytes.begin(), bytes.end()); }

  int64_t ClusterBytes;
  int64_t MftCluster;
  std::vector<uint8_t> bytes;
};

// One $ATTRIBUTE_LIST entry of 0x20 bytes: type, length, first VCN, record number.
inline std::vector<uint8_t> AttributeListEntry(uint16_t type, uint64_t first_vcn, uint32_t record) {
  std::vector<uint8_t> entry(0x20, 0);
  PutLe(entry, 0x00, type, 4);
  PutLe(entry, 0x04, entry.size(), 2);
  PutLe(entry, 0x08, first_vcn, 8);
  PutLe(entry, 0x10, record, 4);
  return entry;
}

}  // namespace kestory::testing
