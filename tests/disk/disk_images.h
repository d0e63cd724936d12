// Disk images for the drive-list tests, made with the real tools on files in a temporary folder:
// sfdisk writes the partition table, mkfs.fat writes FAT volumes in place, mkntfs makes an NTFS
// volume in a file of its own that is then copied into the image.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kestory::testing {

constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kSector = 512;

inline bool RunTool(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool MakeSparseFile(const std::string& path, int64_t bytes) {
  return RunTool("truncate -s " + std::to_string(bytes) + " '" + path + "'");
}

struct PartitionSpec {
  int64_t start_bytes = 0;
  int64_t length_bytes = 0;
  const char* type = "83";  // MBR type, as sfdisk writes it
};

// An MBR partition table with the given entries.
inline bool WritePartitionTable(const std::string& image, const std::vector<PartitionSpec>& parts) {
  std::string script = "label: dos\n";
  for (const auto& part : parts) {
    script += "start=" + std::to_string(part.start_bytes / kSector) +
              ", size=" + std::to_string(part.length_bytes / kSector) + ", type=" + part.type +
              "\n";
  }
  return RunTool("printf '" + script + "' | sfdisk -q --no-reread --no-tell-kernel '" + image +
                 "'");
}

// A FAT volume written into the image at a byte offset (fat_bits 12, 16 or 32).
inline bool WriteFatVolume(const std::string& image, int64_t start_bytes, int64_t length_bytes,
                           int fat_bits) {
  return RunTool("mkfs.fat -F " + std::to_string(fat_bits) + " --offset " +
                 std::to_string(start_bytes / kSector) + " '" + image + "' " +
                 std::to_string(length_bytes / 1024));
}

// An NTFS volume made in scratch_file and copied into the image at a byte offset.
inline bool WriteNtfsVolume(const std::string& image, const std::string& scratch_file,
                            int64_t start_bytes, int64_t length_bytes) {
  return MakeSparseFile(scratch_file, length_bytes) &&
         RunTool("mkntfs -F -Q -q -s 512 -p " + std::to_string(start_bytes / kSector) +
                 " -H 255 -S 63 '" + scratch_file + "'") &&
         RunTool("dd if='" + scratch_file + "' of='" + image + "' bs=512 seek=" +
                 std::to_string(start_bytes / kSector) + " conv=notrunc,sparse status=none");
}

}  // namespace kestory::testing
