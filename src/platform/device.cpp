/*
 * Turns a device name into a ByteSource. Registered memory devices are tried first. Next,
 * "\\.\PhysicalDriveN" and "\\.\X:" names are looked up in the disk and letter tables and opened
 * again by the path they map to. Then "FILE#pN" names become a window over one partition of an
 * image file, and anything else is opened as a Linux path. FileSource reads and writes a
 * descriptor through pread/pwrite, shifted by a base offset and clipped to a length; MemorySource
 * copies from a shared string and fails reads that overlap a registered bad range. Failures are
 * recorded in a thread-local OsError that LastOsError reports.
 */
#include "platform/device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "platform/device_table.h"
#include "platform/volumes.h"

namespace kestory::platform {
namespace {

// Per thread, so readers on different threads each see only the outcome of their own last call.
thread_local OsError last_error;

constexpr char kLetterPrefix[] = "\\\\.\\";  // \\.\ then a letter and a colon
constexpr char kPhysicalDrivePrefix[] = "\\\\.\\PhysicalDrive";

// A file or block device, or a byte window of one (a partition inside an image file).
class FileSource : public ByteSource {
 public:
  // base is the byte offset of the window inside the file and length is its size; a whole file or
  // device uses base 0. The source takes ownership of fd and closes it when destroyed.
  FileSource(int fd, uint64_t base, uint64_t length, uint32_t sector_size, bool sector_size_known)
      : fd_(fd),
        base_(base),
        length_(length),
        sector_size_(sector_size),
        sector_size_known_(sector_size_known) {}
  ~FileSource() override { close(fd_); }

  int64_t ReadAt(void* destination, size_t count, uint64_t offset) override {
    // Offsets are relative to the window; at or past its end nothing is read and 0 is returned,
    // which is not an error.
    if (offset >= length_)
      return 0;
    // Clips the request to the window: with length 1000, offset 900 and count 512, only 100 bytes
    // are read.
    count = static_cast<size_t>(std::min<uint64_t>(count, length_ - offset));
    auto* out = static_cast<uint8_t*>(destination);
    size_t done = 0;
    while (done < count) {
      // pread may return fewer bytes than asked, so the loop continues from done until the count
      // is reached, an error occurs, or the file ends.
      ssize_t got = pread(fd_, out + done, count - done, static_cast<off_t>(base_ + offset + done));
      if (got < 0) {
        if (errno == EINTR)
          continue;
        SetLastOsError(errno);
        // A failure after some bytes already arrived reports the partial count so the caller keeps
        // them; the errno stays in LastOsError.
        return done > 0 ? static_cast<int64_t>(done) : -1;
      }
      // End of file before the window's end, such as a partition entry running past a shorter
      // file, ends with a short count.
      if (got == 0)
        break;
      done += static_cast<size_t>(got);
    }
    // A successful read, even a short one, leaves error code 0.
    SetLastOsError(0);
    return static_cast<int64_t>(done);
  }

  int64_t WriteAt(const void* source, size_t count, uint64_t offset) override {
    if (offset >= length_)
      return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, length_ - offset));
    const auto* in = static_cast<const uint8_t*>(source);
    size_t done = 0;
    while (done < count) {
      // Same loop as ReadAt but with pwrite: clipped to the window, retried on EINTR, and partial
      // counts kept on error.
      ssize_t put = pwrite(fd_, in + done, count - done, static_cast<off_t>(base_ + offset + done));
      if (put < 0) {
        if (errno == EINTR)
          continue;
        SetLastOsError(errno);
        return done > 0 ? static_cast<int64_t>(done) : -1;
      }
      if (put == 0)
        break;
      done += static_cast<size_t>(put);
    }
    return static_cast<int64_t>(done);
  }

  uint32_t SectorSize() const override { return sector_size_; }
  bool SectorSizeKnown() const override { return sector_size_known_; }
  uint64_t Size() const override { return length_; }
  // The advice covers only this source's bytes, from base for length, so a partition window does
  // not affect the rest of the image file.
  void SetAccessHint(AccessHint hint) override {
    int advice = POSIX_FADV_NORMAL;
    if (hint == AccessHint::Sequential)
      advice = POSIX_FADV_SEQUENTIAL;
    else if (hint == AccessHint::Random)
      advice = POSIX_FADV_RANDOM;
    // A hint the system cannot take changes nothing about the reads.
    (void)posix_fadvise(fd_, static_cast<off_t>(base_), static_cast<off_t>(length_), advice);
  }

 private:
  int fd_;
  uint64_t base_;
  uint64_t length_;
  uint32_t sector_size_;
  bool sector_size_known_;
};

class MemorySource : public ByteSource {
 public:
  // A sector_size of 0 means unknown: 512 is reported and SectorSizeKnown returns false.
  MemorySource(std::shared_ptr<const std::string> bytes, uint32_t sector_size,
               std::vector<ByteRange> failing = {})
      : bytes_(std::move(bytes)),
        sector_size_(sector_size == 0 ? kDefaultSectorSize : sector_size),
        sector_size_known_(sector_size != 0),
        failing_(std::move(failing)) {}

  int64_t ReadAt(void* destination, size_t count, uint64_t offset) override {
    if (offset >= bytes_->size())
      return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, bytes_->size() - offset));
    for (const ByteRange& range : failing_) {
      // Any overlap of the clipped read [offset, offset+n) with a failing range fails the whole
      // read with EIO. For example, a range at 4096 of length 512 and a read of 8192 bytes at 0
      // overlap, so -1 is returned. A zero-count read never fails.
      if (n > 0 && offset < range.offset + range.length && range.offset < offset + n) {
        SetLastOsError(EIO);
        return -1;
      }
    }
    std::memcpy(destination, bytes_->data() + offset, n);
    return static_cast<int64_t>(n);
  }
  uint32_t SectorSize() const override { return sector_size_; }
  bool SectorSizeKnown() const override { return sector_size_known_; }
  uint64_t Size() const override { return bytes_->size(); }

 private:
  static constexpr uint32_t kDefaultSectorSize = 512;
  // Shared with the registry entry, so every source opened from one registered name reads the same
  // string.
  std::shared_ptr<const std::string> bytes_;
  uint32_t sector_size_;
  bool sector_size_known_;
  std::vector<ByteRange> failing_;
};

// A registry entry; OpenDevice builds a new MemorySource from it on each open.
struct MemoryDevice {
  std::shared_ptr<const std::string> bytes;
  uint32_t sector_size = 512;
  std::vector<ByteRange> failing;
};

// Guards the registry map, which is a function-local static created on first use.
std::mutex memory_mutex;
std::map<std::string, MemoryDevice>& MemoryDevices() {
  static std::map<std::string, MemoryDevice> devices;
  return devices;
}

bool StartsWith(const std::string& text, const char* prefix) {
  // compare clips to the text's length, so a text shorter than the prefix simply does not match.
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Opens a Linux path: a block device (sector size and size from the kernel) or a file.
std::unique_ptr<ByteSource> OpenPath(const std::string& path, OpenMode mode) {
  // Read-write only when asked; O_CLOEXEC keeps the descriptor out of child processes.
  int flags = (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  int fd = open(path.c_str(), flags);
  if (fd < 0) {
    SetLastOsError(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    SetLastOsError(errno);
    close(fd);
    return nullptr;
  }
  uint64_t size = 0;
  uint32_t sector_size = 512;
  bool sector_size_known = true;
  // Block devices report their logical sector size and byte size through ioctls. If BLKSSZGET
  // fails, 512 stays; if BLKGETSIZE64 fails, size is 0 and every read returns 0.
  if (S_ISBLK(info.st_mode)) {
    int logical = 0;
    if (ioctl(fd, BLKSSZGET, &logical) == 0 && logical > 0)
      sector_size = logical;
    if (ioctl(fd, BLKGETSIZE64, &size) != 0)
      size = 0;
  } else if (S_ISREG(info.st_mode)) {
    // Regular files take their size from fstat and their sector size from the attach table. A file
    // that is not attached, or was attached without a size, keeps 512 and reports it as not known.
    size = static_cast<uint64_t>(info.st_size);
    const std::optional<AttachedImage> attached = FindAttachedImage(path);
    if (attached)
      sector_size = attached->sector_size;
    sector_size_known = attached && attached->sector_size_given;
  } else {
    // Anything else, such as a directory, character device or socket, is refused with ENODEV.
    close(fd);
    SetLastOsError(ENODEV);
    return nullptr;
  }
  SetLastOsError(0);
  return std::make_unique<FileSource>(fd, 0, size, sector_size, sector_size_known);
}

// Opens partition N of an image file as a byte window of the file.
std::unique_ptr<ByteSource> OpenImagePartition(const std::string& file, int number, OpenMode mode) {
  // The whole file is opened first to learn the sector size the partition table read needs and the
  // file size used for clipping.
  auto whole = OpenPath(file, mode);
  if (!whole)
    return nullptr;
  uint32_t sector_size = whole->SectorSize();
  for (const auto& entry : ReadPartitionTable(file, sector_size)) {
    // Container entries are skipped, so their numbers never open and the search goes on to a later
    // entry with the same number.
    if (entry.number != number || entry.is_container)
      continue;
    int flags = (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    // A second descriptor is opened for the window; whole closes its own when it goes out of
    // scope.
    int fd = open(file.c_str(), flags);
    if (fd < 0) {
      SetLastOsError(errno);
      return nullptr;
    }
    // Clips the entry to the file. A start past the end gives length 0; with a 10 MiB file, a
    // start of 8 MiB and a length of 4 MiB give a 2 MiB window.
    uint64_t start = std::min(entry.start_bytes, whole->Size());
    uint64_t length = std::min(entry.length_bytes, whole->Size() - start);
    return std::make_unique<FileSource>(fd, start, length, sector_size, whole->SectorSizeKnown());
  }
  SetLastOsError(ENOENT);
  return nullptr;
}

}  // namespace

const OsError& LastOsError() {
  return last_error;
}

void SetLastOsError(int code) {
  last_error.code = code;
  // Code 0 clears the text, so success carries no message.
  last_error.text = code == 0 ? std::string() : SystemErrorText(code);
}

std::string SystemErrorText(int code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling buffer; either way the text is
  // copied into the result before buffer goes away.
  return strerror_r(code, buffer, sizeof buffer);  // GNU form returns the text
}

// Default for sources that do not override writing, such as MemorySource: refuses with EBADF.
int64_t ByteSource::WriteAt(const void*, size_t, uint64_t) {
  SetLastOsError(EBADF);
  return -1;
}

std::unique_ptr<ByteSource> MakeMemorySource(std::string bytes, uint32_t sector_size) {
  return std::make_unique<MemorySource>(std::make_shared<const std::string>(std::move(bytes)),
                                        sector_size);
}

void RegisterMemoryDevice(const std::string& name, std::string bytes, uint32_t sector_size,
                          std::vector<ByteRange> failing) {
  std::lock_guard lock(memory_mutex);
  // Registering an existing name replaces its entry; sources already opened keep the earlier bytes
  // through their shared pointer.
  MemoryDevices()[name] = {std::make_shared<const std::string>(std::move(bytes)), sector_size,
                           std::move(failing)};
}

void UnregisterMemoryDevice(const std::string& name) {
  std::lock_guard lock(memory_mutex);
  MemoryDevices().erase(name);
}

std::unique_ptr<ByteSource> OpenDevice(const std::string& name, OpenMode mode) {
  {
    // The scoped lock is released before the recursive OpenDevice calls below, which take it
    // again.
    std::lock_guard lock(memory_mutex);
    auto found = MemoryDevices().find(name);
    if (found != MemoryDevices().end()) {
      SetLastOsError(0);
      return std::make_unique<MemorySource>(found->second.bytes, found->second.sector_size,
                                            found->second.failing);
    }
  }
  if (StartsWith(name, kPhysicalDrivePrefix)) {
    std::string digits = name.substr(std::strlen(kPhysicalDrivePrefix));
    // Allowing at most five digits keeps stoi from overflowing. For example, \\.\PhysicalDrive2
    // looks up disk 2, while \\.\PhysicalDriveX fails with ENOENT.
    bool numeric =
        !digits.empty() && digits.size() < 6 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::string disk = numeric ? DiskPathOfNumber(std::stoi(digits)) : std::string();
    if (disk.empty()) {
      SetLastOsError(ENOENT);
      return nullptr;
    }
    // The table path is opened through OpenDevice again, so it may be a registered name, an image
    // file or a block device.
    return OpenDevice(disk, mode);
  }
  // Matches exactly the prefix, one letter and a colon; the letter lookup lowercases the letter.
  if (StartsWith(name, kLetterPrefix) && name.size() == std::strlen(kLetterPrefix) + 2 &&
      name.back() == ':') {
    std::string volume = VolumePathOfLetter(name[std::strlen(kLetterPrefix)]);
    if (volume.empty()) {
      SetLastOsError(ENOENT);
      return nullptr;
    }
    return OpenDevice(volume, mode);
  }
  std::string file;
  int number = 0;
  // A name that exists as a file is opened as it is even when it ends in #pN, so such files stay
  // reachable.
  if (SplitImagePartitionName(name, &file, &number) && access(name.c_str(), F_OK) != 0) {
    return OpenImagePartition(file, number, mode);
  }
  return OpenPath(name, mode);
}

}  // namespace kestory::platform
