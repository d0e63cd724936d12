// Read-only access to disks, volumes and image files by the names the rest of the program uses.
//
// Names understood by OpenDevice:
//   "\\.\X:"              the volume that carries drive letter X (see letters.h)
//   "\\.\PhysicalDriveN"  disk N: a block device of this machine or an attached image file
//   "/dev/sdb1", ...      a Linux block device or any readable file, as it is
//   "FILE#pN"             partition N (1-based, as libblkid numbers them) of the attached image
//   FILE "FILE"                an attached image file as a whole disk (a bare file system is its
//   one volume)
// A volume inside an image is a byte window of the image file: reads outside the window return
// short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestory::platform {

// What a failed system call left behind: errno and the system's text for it.
struct OsError {
  int code = 0;
  std::string text;
};

// The error of the last failed platform call on this thread (code 0 when the last call succeeded).
const OsError& LastOsError();
void SetLastOsError(int code);
// strerror text for an errno value.
std::string SystemErrorText(int code);

// How a reader means to go through a source, passed on to the system's read-ahead.
enum class AccessHint { Normal, Sequential, Random };

// Bytes at an offset: a device, a byte window of an image file, or a memory buffer in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to count bytes at offset. Returns the number of bytes read: fewer than count at the
  // end of the source, -1 on an error (LastOsError tells which).
  virtual int64_t ReadAt(void* destination, size_t count, uint64_t offset) = 0;
  // Writes are only for drive cleaning; sources opened read-only refuse them with EBADF.
  virtual int64_t WriteAt(const void* source, size_t count, uint64_t offset);
  // Logical sector size in bytes (512 for image files unless attached with another size).
  virtual uint32_t SectorSize() const = 0;
  // False when SectorSize is only the 512-byte default: an image file attached without a sector
  // size cannot tell what its volumes use, so their boot sectors say it.
  virtual bool SectorSizeKnown() const { return true; }
  // Size in bytes.
  virtual uint64_t Size() const = 0;
  // Tells the system how the source will be read (files and devices: posix_fadvise over the
  // source's bytes). Only a hint: sources that cannot use it ignore it.
  virtual void SetAccessHint(AccessHint) {}
};

enum class OpenMode { ReadOnly, ReadWrite };

// Opens a device by one of the names above. Returns null on failure (LastOsError tells why).
std::unique_ptr<ByteSource> OpenDevice(const std::string& name, OpenMode mode = OpenMode::ReadOnly);

// A byte source over a memory buffer (tests and fuzzers put one at the bottom of the read path).
// sector_size 0 stands for an image file that cannot tell: it reports 512, not known.
std::unique_ptr<ByteSource> MakeMemorySource(std::string bytes, uint32_t sector_size = 512);

// A byte range of a memory device that cannot be read, like a damaged stretch of a disk.
struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Lets tests and fuzzers put their own source behind a device name: while registered, OpenDevice
// of that exact name returns a fresh reader over the same bytes. A read that touches one of the
// failing ranges fails as a whole with EIO, as a read over a bad sector of a disk does.
void RegisterMemoryDevice(const std::string& name, std::string bytes, uint32_t sector_size = 512,
                          std::vector<ByteRange> failing = {});
void UnregisterMemoryDevice(const std::string& name);

}  // namespace kestory::platform
