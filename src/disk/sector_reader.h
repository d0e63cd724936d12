// TBuffer: the sector reader through which the NTFS and FAT engines, their restores and the
// boot-sector dump read a volume. It opens the volume's device read-only on the first read, learns
// the sector size from it, reads the boot sector once to know the cluster geometry, and serves byte
// ranges through a read-ahead window of whole sectors. All offsets are 64-bit.
//
// What lies under a reader is a platform::ByteSource: a device, a byte window of an image file, or
// a memory buffer. By default the reader opens its volume by name ("\\.\X:", or for the letter "?"
// the device of the current drive); tests and fuzzers pass their own DeviceOpener instead.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "disk/boot_sector.h"
#include "platform/device.h"

namespace kestory {

// Opens the byte source under a reader; called by the reader's first sector read (and again by
// later reads while it fails). Null means the open failed, with platform::LastOsError telling why.
using DeviceOpener = std::function<std::unique_ptr<platform::ByteSource>()>;

// An opener over a copy of the given bytes (tests and fuzzers); sector_size 0 behaves as an image
// file that cannot tell its sector size.
DeviceOpener MemoryDeviceOpener(std::string bytes, uint32_t sector_size = 512);

class TBuffer {
 public:
  // OpenState values.
  static constexpr int32_t kReady = 0;
  static constexpr int32_t kNoSectorsPerCluster = 1;  // also: a probe read nothing
  static constexpr int32_t kUnreadable = 2;

  static constexpr int32_t kDefaultSectorSize = 512;
  // A sector read transfers at most this many sectors (a 16-bit count).
  static constexpr int32_t kMaxBufferSectors = 0xFFFF;

  // Opens the volume of a drive letter ("?" for the current drive when it has no letter), reads
  // its boot sector and works out the geometry. The FAT engine passes ignore_ntfs_total = true
  // (FAT boot sectors hold other fields at 0x28). Check OpenState before any use.
  static std::unique_ptr<TBuffer> OpenVolume(const std::string& letter, bool ignore_ntfs_total,
                                             int32_t buffer_sectors);
  static std::unique_ptr<TBuffer> OpenVolume(DeviceOpener opener, const std::string& letter,
                                             bool ignore_ntfs_total, int32_t buffer_sectors);
  // A second reader on the volume of source with its own device handle and buffer; it takes over
  // the sector size, letter, boot sector and geometry, and starts with an empty window.
  static std::unique_ptr<TBuffer> CreateCopy(const TBuffer& source, int32_t buffer_sectors);
  // Reads sector 0 into a one-sector buffer, nothing else; OpenState 0 when any byte came back.
  static std::unique_ptr<TBuffer> CreateProbe(const std::string& letter);
  static std::unique_ptr<TBuffer> CreateProbe(DeviceOpener opener, const std::string& letter);

  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;
  ~TBuffer() = default;

  // Copies count bytes of the volume at a byte offset into destination; returns how many were
  // copied (fewer when the range is outside the volume or the device fails; never raises).
  // Whole sectors beyond a window's worth, starting on a sector boundary, go straight from the
  // device into destination; the rest passes through the buffer window.
  uint64_t ReadBytes(uint32_t count, void* destination, int64_t offset);
  // Reads count whole sectors into the reader's own buffer; returns the byte count read.
  int64_t ReadSectors(uint16_t count, int64_t first_sector);

  // The usable extent of the volume in sectors: whole clusters only.
  int64_t TotalSectors() const { return ClusterCount * SectorsPerCluster; }

  int32_t OpenState = kReady;
  std::string VolumeLetter;  // one character; "?" for a volume without letter
  // The read buffer's size after an allocation, afterwards the bytes the last sector read
  // delivered.
  uint32_t BufferBytes = 0;
  int64_t CacheFirst = 0;  // first sector held in the buffer
  int64_t CacheEnd = 0;    // the sector after the last one held
  int64_t ClusterCount = 0;
  int64_t SectorsPerCluster = 0;
  // The read buffer; after OpenVolume its first 512 bytes are the boot sector with its total
  // completed at 0x28. Its size is the allocation (at least BufferBytes).
  std::vector<uint8_t> Buffer;
  std::unique_ptr<platform::ByteSource> Device;  // opened by the first read
  int32_t SectorSize = kDefaultSectorSize;

  // The boot sector as OpenVolume completed it, kept apart from the window (which later reads
  // overwrite).
  std::array<uint8_t, kBootSectorBytes> BootSector{};

 private:
  TBuffer(DeviceOpener opener, std::string letter);

  void SetBufferSectors(int32_t sector_size, int64_t sectors);
  void ReadBootSector(bool ignore_ntfs_total);
  // On a device that cannot tell its sector size, takes the one the boot sector states.
  void AdoptStatedSectorSize(std::span<uint8_t>& boot);
  bool OpenDeviceIfClosed();
  // Moves the window to the sectors around offset; false when nothing could be read.
  bool RefillWindow(int64_t offset);
  bool WindowHolds(int64_t offset, uint32_t count) const;
  // Reads whole sectors from a sector-aligned offset into destination without the window; the
  // bytes read, or 0 when the device is not open or delivers fewer.
  uint64_t ReadSectorsDirect(uint32_t count, uint8_t* destination, int64_t offset);
  void LogRangeError(int text_id, int64_t value, int64_t offset) const;

  DeviceOpener opener_;
};

// The reader of the drive in hand; the engine that opened it owns it and clears this when done.
extern TBuffer* CurrentReader;

}  // namespace kestory
