/*
 * Keeps the process-wide tables that device names resolve through: attached image files with their
 * sector sizes, drive letter to volume path, and disk number to disk path. All three sit behind
 * one mutex, and the getters return copies, so callers never hold references into them. Images are
 * matched by absolute path, so different spellings of one file attach once. Attaching checks that
 * the file exists, is a regular file or block device, and has a readable first byte. The letter
 * and disk tables are replaced whole by their setters and are only read by the lookups.
 */
#include "platform/device_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/device.h"
#include "platform/volumes.h"

namespace kestory::platform {
namespace {

std::mutex table_mutex;
std::vector<AttachedImage> attached_images;
std::map<char, std::string> letter_table;
std::map<int, std::string> disk_table;

// realpath resolves dot components and symbolic links. When it fails, as for a file that no longer
// exists, the path is kept as given and compared as raw text.
std::string AbsolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr)
    return resolved;
  return path;
}

}  // namespace

// Returns 0 when the path can serve as an image. Otherwise it returns an errno value: stat's
// error, EISDIR, ENODEV for other kinds of file, open's error, or ENODATA for an empty file.
int ImageFileProblem(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0)
    return errno;
  if (S_ISDIR(status.st_mode))
    return EISDIR;
  if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode))
    return ENODEV;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  unsigned char first = 0;
  ssize_t got = -1;
  do {
    // One byte at offset 0 proves the file can be read; the read is retried if a signal interrupts
    // it.
    got = pread(fd, &first, 1, 0);
  } while (got < 0 && errno == EINTR);
  int problem = got < 0 ? errno : (got == 0 ? ENODATA : 0);
  close(fd);
  return problem;
}

bool AttachImage(const std::string& path, uint32_t sector_size) {
  // A size of 0 means none was given: 512 is used and recorded as not given.
  const bool given = sector_size != 0;
  if (sector_size == 0)
    sector_size = 512;
  // The size must be a power of two from 512 to 65536. For example, 4096 passes, while 520 and 256
  // give EINVAL.
  if (sector_size < 512 || sector_size > 65536 || (sector_size & (sector_size - 1)) != 0) {
    SetLastOsError(EINVAL);
    return false;
  }
  if (int problem = ImageFileProblem(path); problem != 0) {
    SetLastOsError(problem);
    return false;
  }
  std::string absolute = AbsolutePath(path);
  // Path resolution and the file checks run before the lock is taken, so those file-system calls
  // do not hold up other users of the table.
  std::lock_guard lock(table_mutex);
  for (auto& image : attached_images) {
    // Attaching the same file again updates its sector size in place and keeps its position in the
    // attach order.
    if (image.path == absolute) {
      image.sector_size = sector_size;
      image.sector_size_given = given;
      return true;
    }
  }
  attached_images.push_back({absolute, sector_size, given});
  return true;
}

void DetachAllImages() {
  std::lock_guard lock(table_mutex);
  attached_images.clear();
}

void DetachImage(const std::string& path) {
  std::string absolute = AbsolutePath(path);
  std::lock_guard lock(table_mutex);
  std::erase_if(attached_images,
                [&absolute](const AttachedImage& image) { return image.path == absolute; });
}

std::vector<std::string> AttachedImages() {
  std::lock_guard lock(table_mutex);
  std::vector<std::string> paths;
  for (const auto& image : attached_images)
    paths.push_back(image.path);
  return paths;
}

std::vector<AttachedImage> AttachedImageList() {
  std::lock_guard lock(table_mutex);
  return attached_images;
}

std::optional<AttachedImage> FindAttachedImage(const std::string& path) {
  std::string absolute = AbsolutePath(path);
  std::lock_guard lock(table_mutex);
  for (const auto& image : attached_images) {
    if (image.path == absolute)
      return image;
  }
  return std::nullopt;
}

uint32_t AttachedImageSectorSize(const std::string& path) {
  const std::optional<AttachedImage> image = FindAttachedImage(path);
  return image ? image->sector_size : 0;
}

void SetLetterTable(const std::map<char, std::string>& letters) {
  std::lock_guard lock(table_mutex);
  letter_table = letters;
}

std::map<char, std::string> LetterTable() {
  std::lock_guard lock(table_mutex);
  return letter_table;
}

std::string VolumePathOfLetter(char letter) {
  std::lock_guard lock(table_mutex);
  // Letters are stored lower-case, so \\.\E: and \\.\e: find the same volume.
  auto found =
      letter_table.find(static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
  return found == letter_table.end() ? std::string() : found->second;
}

void SetDiskTable(const std::map<int, std::string>& disks) {
  std::lock_guard lock(table_mutex);
  disk_table = disks;
}

std::string DiskPathOfNumber(int number) {
  std::lock_guard lock(table_mutex);
  auto found = disk_table.find(number);
  return found == disk_table.end() ? std::string() : found->second;
}

bool SplitImagePartitionName(const std::string& name, std::string* file, int* partition_number) {
  size_t marker = name.rfind("#p");
  // The last "#p" counts, and at least one character must come before it and after it. For
  // example, disk#p1#p3 gives file disk#p1 and number 3.
  if (marker == std::string::npos || marker == 0 || marker + 2 >= name.size())
    return false;
  std::string digits = name.substr(marker + 2);
  // At most four digits, so stoi cannot overflow. "#p0" returns false, though file and number have
  // already been written.
  if (digits.size() > 4 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  *file = name.substr(0, marker);
  *partition_number = std::stoi(digits);
  return *partition_number > 0;
}

}  // namespace kestory::platform
