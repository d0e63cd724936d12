/*
 * Builds the list of disks and partitions from a sysfs block folder by reading each device's
 * attribute files as text. ReadBlockDisks lists the folder and skips any entry whose size cannot
 * be read or that IsLeftOut rejects. For each remaining disk it gathers the /dev path, device
 * number, size, sector size, drive type and the partitions found in its subfolders. Sizes and
 * starts are converted from 512-byte units to bytes. Disks are then sorted with DeviceNameLess and
 * partitions by their kernel number.
 */
#include "platform/block_devices.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/volumes.h"

namespace kestory::platform {
namespace {

namespace fs = std::filesystem;

// sysfs counts sizes and starts in 512-byte units whatever the device's sector size.
constexpr uint64_t kSysfsUnit = 512;
// The kernel shows an MBR extended partition as a stub of at most 2 units.
constexpr uint64_t kExtendedStubUnits = 2;
// DriveTypeOf treats a device whose resolved sysfs path contains this text as removable, since the
// path passes through the USB bus.
constexpr char kUsbMarker[] = "/usb";

bool HasPrefix(const std::string& text, const char* prefix) {
  // rfind starting at position 0 can only match there, so this is true exactly when text begins
  // with prefix.
  return text.rfind(prefix, 0) == 0;
}

// The first line of a sysfs attribute, "" when it cannot be read.
std::string ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line))
    return {};
  // Strips the trailing newline and spaces, so an attribute holding "1\n" compares equal to "1".
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
    line.pop_back();
  return line;
}

// Accepts only 1 to 20 decimal digits; on any other text it returns false and leaves *value as it
// was.
bool ReadNumber(const fs::path& file, uint64_t* value) {
  std::string text = ReadAttribute(file);
  if (text.empty() || text.size() > 20 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  *value = std::stoull(text);
  return true;
}

// The /dev path of a device: DEVNAME from its uevent, else the sysfs name with '!' as '/'.
std::string DevicePathOf(const fs::path& folder, const std::string& name) {
  std::ifstream in(folder / "uevent");
  std::string line;
  while (std::getline(in, line)) {
    // "DEVNAME=" is 8 characters, so a line with nothing after it is passed over.
    if (HasPrefix(line, "DEVNAME=") && line.size() > 8)
      return "/dev/" + line.substr(8);
  }
  // Used when uevent is missing or has no DEVNAME: a sysfs name such as "cciss!c0d0" becomes
  // "/dev/cciss/c0d0".
  std::string converted = name;
  std::replace(converted.begin(), converted.end(), '!', '/');
  return "/dev/" + converted;
}

bool IsLeftOut(const fs::path& folder, const std::string& name, uint64_t size_units) {
  if (HasPrefix(name, "ram") || HasPrefix(name, "zram") || HasPrefix(name, "sr"))
    return true;
  if (size_units == 0)
    return true;
  if (ReadAttribute(folder / "hidden") == "1")
    return true;
  // A loop device whose backing_file attribute is missing or empty has nothing attached and is
  // left out.
  if (HasPrefix(name, "loop") && ReadAttribute(folder / "loop" / "backing_file").empty())
    return true;
  return false;
}

int32_t DriveTypeOf(const fs::path& folder, const std::string& name) {
  // Names starting with "fd" are floppies, checked before the removable attribute.
  if (HasPrefix(name, "fd"))
    return kDriveTypeFloppy;
  if (ReadAttribute(folder / "removable") == "1")
    return kDriveTypeRemovable;
  std::error_code error;
  // canonical resolves the /sys/block link to the device's folder under /sys/devices, whose path
  // names the bus chain; if this fails, the device counts as fixed.
  fs::path device = fs::canonical(folder, error);
  if (!error && device.string().find(kUsbMarker) != std::string::npos)
    return kDriveTypeRemovable;
  return kDriveTypeFixed;
}

// The entries of a folder; never throws (an unreadable folder or entry ends the list).
std::vector<fs::path> FolderEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  fs::directory_iterator item(folder, error);
  // Entries come in directory order; callers sort what they build from them.
  for (; !error && item != fs::directory_iterator(); item.increment(error)) {
    entries.push_back(item->path());
  }
  return entries;
}

std::vector<BlockPartition> ReadPartitions(const fs::path& disk_folder) {
  std::vector<BlockPartition> partitions;
  // Only partition subfolders have partition, start and size attributes; other subfolders such as
  // queue or holders fail ReadNumber and are skipped.
  for (const fs::path& folder : FolderEntries(disk_folder)) {
    uint64_t number = 0;
    uint64_t start = 0;
    uint64_t size = 0;
    if (!ReadNumber(folder / "partition", &number) || !ReadNumber(folder / "start", &start) ||
        !ReadNumber(folder / "size", &size)) {
      continue;
    }
    // An extended MBR container shows a size of 2 units or less and is skipped, so only real
    // partitions remain.
    if (size <= kExtendedStubUnits)
      continue;
    BlockPartition partition;
    partition.name = folder.filename().string();
    partition.device_path = DevicePathOf(folder, partition.name);
    partition.device_number = ReadAttribute(folder / "dev");
    partition.number = static_cast<int>(number);
    // Example: a start of 2048 units is 2048 * 512 = 1048576 bytes, also on a disk with 4096-byte
    // sectors.
    partition.start_bytes = start * kSysfsUnit;
    partition.length_bytes = size * kSysfsUnit;
    partitions.push_back(std::move(partition));
  }
  std::sort(partitions.begin(), partitions.end(),
            [](const BlockPartition& a, const BlockPartition& b) { return a.number < b.number; });
  return partitions;
}

}  // namespace

bool DeviceNameLess(const std::string& a, const std::string& b) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  size_t j = 0;
  // Walks both names in step, comparing digit runs as numbers and every other character as a char.
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      size_t end_a = i;
      size_t end_b = j;
      while (end_a < a.size() && is_digit(a[end_a]))
        ++end_a;
      while (end_b < b.size() && is_digit(b[end_b]))
        ++end_b;
      // Compare the runs by value: skip leading zeros, then longer is larger, then by text.
      size_t start_a = i;
      size_t start_b = j;
      // Leading zeros are skipped but one digit is always kept, so "000" compares as "0".
      while (start_a + 1 < end_a && a[start_a] == '0')
        ++start_a;
      while (start_b + 1 < end_b && b[start_b] == '0')
        ++start_b;
      size_t length_a = end_a - start_a;
      size_t length_b = end_b - start_b;
      // A longer run without leading zeros is a larger number: in "loop2" vs "loop10" the runs are
      // 1 and 2 digits long, so "loop2" comes first.
      if (length_a != length_b)
        return length_a < length_b;
      // Runs of the same length compare by text, which matches numeric order.
      int order = a.compare(start_a, length_a, b, start_b, length_b);
      if (order != 0)
        return order < 0;
      i = end_a;
      j = end_b;
    } else {
      if (a[i] != b[j])
        return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // When one name is a prefix of the other, the one with less left comes first: "sda" vs "sdaa"
  // leaves 0 and 1 characters, so "sda" is first.
  if ((a.size() - i) != (b.size() - j))
    return (a.size() - i) < (b.size() - j);
  // Reached only when the names are equal by value, such as "loop07" and "loop7"; plain text order
  // still separates them ("loop07" first).
  return a < b;
}

std::vector<BlockDisk> ReadBlockDisks(const std::string& sys_block_folder) {
  std::vector<BlockDisk> disks;
  for (const fs::path& folder : FolderEntries(sys_block_folder)) {
    std::string name = folder.filename().string();
    uint64_t size_units = 0;
    // A device whose size cannot be read is skipped before IsLeftOut runs.
    if (!ReadNumber(folder / "size", &size_units))
      continue;
    if (IsLeftOut(folder, name, size_units))
      continue;
    BlockDisk disk;
    disk.name = name;
    disk.device_path = DevicePathOf(folder, name);
    disk.device_number = ReadAttribute(folder / "dev");
    disk.size_bytes = size_units * kSysfsUnit;
    uint64_t sector_size = 0;
    // Only a logical block size from 512 to 65536 is used; otherwise the struct's default of 512
    // stays.
    if (ReadNumber(folder / "queue" / "logical_block_size", &sector_size) && sector_size >= 512 &&
        sector_size <= 65536) {
      disk.sector_size = static_cast<uint32_t>(sector_size);
    }
    disk.drive_type = DriveTypeOf(folder, name);
    disk.partitions = ReadPartitions(folder);
    disks.push_back(std::move(disk));
  }
  std::sort(disks.begin(), disks.end(),
            [](const BlockDisk& a, const BlockDisk& b) { return DeviceNameLess(a.name, b.name); });
  return disks;
}

}  // namespace kestory::platform
