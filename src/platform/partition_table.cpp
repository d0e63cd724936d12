// Partition tables of disks and image files through libblkid's partition prober: MBR (with the
// logical partitions of an extended one) and GPT.
#include <blkid/blkid.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/device.h"
#include "platform/volumes.h"

namespace kestory::platform {
namespace {

// libblkid reports partition starts and sizes in 512-byte units, whatever the sector size.
constexpr uint64_t kBlkidUnit = 512;
// The marker stored as `type` for GPT entries, which have no type byte.
constexpr uint32_t kGptEntryType = 1;

// Probe owns both the blkid probe and the file descriptor and releases both when it is destroyed,
// so every early return below frees them.
class Probe {
 public:
  explicit Probe(int fd) : probe_(blkid_new_probe()), fd_(fd) {}
  ~Probe() {
    if (probe_ != nullptr)
      blkid_free_probe(probe_);
    if (fd_ >= 0)
      close(fd_);
  }
  blkid_probe get() const { return probe_; }

 private:
  blkid_probe probe_;
  int fd_;
};

}  // namespace

std::vector<PartitionEntry> ReadPartitionTable(const std::string& device_path,
                                               uint32_t sector_size) {
  std::vector<PartitionEntry> entries;
  int fd = open(device_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastOsError(errno);
    return entries;
  }
  // From here the descriptor belongs to probe. Only a failed open records errno through
  // SetLastOsError.
  Probe probe(fd);
  if (probe.get() == nullptr || blkid_probe_set_device(probe.get(), fd, 0, 0) != 0)
    return entries;
  // Sector sizes below 512, including 0, leave the sector size to libblkid.
  if (sector_size >= 512)
    blkid_probe_set_sectorsize(probe.get(), sector_size);
  // Only partition probing is enabled. The entry-details flag is what makes per-entry types
  // available.
  blkid_probe_enable_superblocks(probe.get(), 0);
  blkid_probe_enable_partitions(probe.get(), 1);
  blkid_probe_set_partitions_flags(probe.get(), BLKID_PARTS_ENTRY_DETAILS);

  blkid_partlist list = blkid_probe_get_partitions(probe.get());
  if (list == nullptr)
    return entries;
  blkid_parttable root = blkid_partlist_get_table(list);
  bool is_gpt = false;
  if (root != nullptr) {
    const char* table_type = blkid_parttable_get_type(root);
    // The partition type cannot serve for GPT entries, so every entry of a GPT table gets
    // kGptEntryType instead.
    is_gpt = table_type != nullptr && std::string(table_type) == "gpt";
  }
  int count = blkid_partlist_numof_partitions(list);
  for (int i = 0; i < count; ++i) {
    blkid_partition partition = blkid_partlist_get_partition(list, i);
    if (partition == nullptr)
      continue;
    blkid_loff_t start = blkid_partition_get_start(partition);
    blkid_loff_t size = blkid_partition_get_size(partition);
    // Entries with a negative start or no size are skipped, so the returned numbering may have
    // gaps.
    if (start < 0 || size <= 0)
      continue;
    PartitionEntry entry;
    entry.number = blkid_partition_get_partno(partition);
    // A start of 2048 units is 1,048,576 bytes, whatever the device's sector size.
    entry.start_bytes = static_cast<uint64_t>(start) * kBlkidUnit;
    entry.length_bytes = static_cast<uint64_t>(size) * kBlkidUnit;
    entry.type =
        is_gpt ? kGptEntryType : static_cast<uint32_t>(blkid_partition_get_type(partition));
    entry.is_container = blkid_partition_is_extended(partition) != 0;
    entries.push_back(entry);
  }
  // The entries are returned in order of partition number.
  std::sort(entries.begin(), entries.end(),
            [](const PartitionEntry& a, const PartitionEntry& b) { return a.number < b.number; });
  return entries;
}

}  // namespace kestory::platform
