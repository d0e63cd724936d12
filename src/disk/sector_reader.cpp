/*
 * Implements TBuffer, the sector reader that serves byte ranges of a volume to its callers. The
 * factory functions build a reader around a DeviceOpener; the device is opened only by the first
 * sector read, and a sector size it reports replaces the default. OpenVolume then reads sector 0,
 * may switch to the sector size the boot sector states, completes the total at 0x28 and derives
 * the cluster geometry that bounds every later read. ReadBytes serves requests from a window of
 * whole sectors [CacheFirst, CacheEnd) that RefillWindow moves on demand, or reads large aligned
 * requests straight into the caller's memory.
 */
#include "disk/sector_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "platform/little_endian.h"

namespace kestory {

TBuffer* CurrentReader = nullptr;

namespace {

constexpr char kVolumeLetterPrefix[] = "\\\\.\\";  // \\.\ then the letter and a colon
constexpr char kNoLetter[] = "?";
constexpr char kLogSeparator[] = "||";
constexpr uint32_t kLargestSectorSize = 65536;

// Sector sizes the reader accepts from a device: powers of two from 512 to 64 KiB.
bool IsUsableSectorSize(uint32_t size) {
  // The bit test rejects sizes that are not powers of two: 4096 & 4095 is 0, while 1536 & 1535 is
  // 1024.
  return size >= TBuffer::kDefaultSectorSize && size <= kLargestSectorSize &&
         (size & (size - 1)) == 0;
}

int32_t ClampBufferSectors(int64_t sectors) {
  // A request for 0 or fewer sectors becomes 1, and 100000 becomes 65535, the most a 16-bit
  // ReadSectors count can carry.
  return static_cast<int32_t>(std::clamp<int64_t>(sectors, 1, TBuffer::kMaxBufferSectors));
}

// The device a reader opens: "\\.\X:" for a letter, the current drive's device for "?".
std::string VolumeDeviceName(const std::string& letter) {
  if (letter == kNoLetter) {
    // When CurrentDrive does not index Drives, the name is empty and that empty name reaches
    // platform::OpenDevice.
    if (CurrentDrive < 0 || CurrentDrive >= static_cast<int32_t>(Drives.size()))
      return {};
    return DriveDeviceName(Drives[CurrentDrive]);
  }
  // For "C" this gives "\\.\C:".
  return kVolumeLetterPrefix + letter + ":";
}

DeviceOpener NamedDeviceOpener(const std::string& letter) {
  // The name is worked out at each open, so for "?" a reopen follows whatever CurrentDrive is at
  // that moment.
  return [letter] { return platform::OpenDevice(VolumeDeviceName(letter)); };
}

// The byte position of a sector, or the largest offset (which no source holds) when the sector is
// negative or its position does not fit.
uint64_t SectorPosition(int64_t sector, int32_t sector_size) {
  if (sector < 0)
    return std::numeric_limits<uint64_t>::max();
  auto unsigned_sector = static_cast<uint64_t>(sector);
  // The product would pass 2^64 - 1 exactly when the sector exceeds the quotient; with 512-byte
  // sectors that is any sector above 2^55 - 1.
  if (unsigned_sector > std::numeric_limits<uint64_t>::max() / static_cast<uint32_t>(sector_size)) {
    return std::numeric_limits<uint64_t>::max();
  }
  return unsigned_sector * static_cast<uint32_t>(sector_size);
}

}  // namespace

DeviceOpener MemoryDeviceOpener(std::string bytes, uint32_t sector_size) {
  // The bytes sit behind a shared pointer, so the opener can be copied (CreateCopy does this) and
  // called again while the bytes are stored once.
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  return [shared, sector_size] { return platform::MakeMemorySource(*shared, sector_size); };
}

TBuffer::TBuffer(DeviceOpener opener, std::string letter)
    : VolumeLetter(std::move(letter)), opener_(std::move(opener)) {}

std::unique_ptr<TBuffer> TBuffer::OpenVolume(const std::string& letter, bool ignore_ntfs_total,
                                             int32_t buffer_sectors) {
  return OpenVolume(NamedDeviceOpener(letter), letter, ignore_ntfs_total, buffer_sectors);
}

std::unique_ptr<TBuffer> TBuffer::OpenVolume(DeviceOpener opener, const std::string& letter,
                                             bool ignore_ntfs_total, int32_t buffer_sectors) {
  std::unique_ptr<TBuffer> reader(new TBuffer(std::move(opener), letter));
  // This size is provisional: opening the device or reading the boot sector may change SectorSize.
  reader->SetBufferSectors(kDefaultSectorSize, ClampBufferSectors(buffer_sectors));
  reader->ReadBootSector(ignore_ntfs_total);
  return reader;
}

std::unique_ptr<TBuffer> TBuffer::CreateCopy(const TBuffer& source, int32_t buffer_sectors) {
  // Only the opener is shared; Device is not copied, so the copy opens its own source on its first
  // read. CacheFirst and CacheEnd stay 0, so WindowHolds is false until the first refill.
  std::unique_ptr<TBuffer> reader(new TBuffer(source.opener_, source.VolumeLetter));
  reader->SetBufferSectors(source.SectorSize, ClampBufferSectors(buffer_sectors));
  reader->BootSector = source.BootSector;
  std::copy(source.BootSector.begin(), source.BootSector.end(), reader->Buffer.begin());
  reader->SectorsPerCluster = source.SectorsPerCluster;
  reader->ClusterCount = source.ClusterCount;
  return reader;
}

std::unique_ptr<TBuffer> TBuffer::CreateProbe(const std::string& letter) {
  return CreateProbe(NamedDeviceOpener(letter), letter);
}

std::unique_ptr<TBuffer> TBuffer::CreateProbe(DeviceOpener opener, const std::string& letter) {
  std::unique_ptr<TBuffer> reader(new TBuffer(std::move(opener), letter));
  reader->SetBufferSectors(kDefaultSectorSize, 1);
  int64_t delivered = reader->ReadSectors(1, 0);
  // A failed read delivers 0, which leaves BufferBytes at 0 and the whole buffer zeroed.
  reader->BufferBytes = static_cast<uint32_t>(delivered);
  std::fill(reader->Buffer.begin() + delivered, reader->Buffer.end(), 0);
  reader->OpenState = delivered > 0 ? kReady : kNoSectorsPerCluster;
  return reader;
}

void TBuffer::SetBufferSectors(int32_t sector_size, int64_t sectors) {
  SectorSize = sector_size;
  size_t bytes = static_cast<size_t>(sector_size) * static_cast<size_t>(sectors);
  BufferBytes = static_cast<uint32_t>(bytes);
  // Never smaller than a boot sector, so the boot-sector fields can always be read from it.
  Buffer.resize(std::max(bytes, kBootSectorBytes), 0);
}

void TBuffer::ReadBootSector(bool ignore_ntfs_total) {
  int64_t delivered = ReadSectors(1, 0);
  if (delivered <= 0) {
    LogLine(" " + UiText(text::kUnableToReadDrive), kDialogError, true);
    OpenState = kUnreadable;
    return;
  }
  // A short first sector (a tiny image) leaves the rest of the boot sector blank.
  if (static_cast<uint64_t>(delivered) < kBootSectorBytes) {
    std::fill(Buffer.begin() + delivered, Buffer.begin() + kBootSectorBytes, 0);
  }
  std::span<uint8_t> boot(Buffer.data(), kBootSectorBytes);
  // This may reallocate Buffer, so it rebinds boot to the new storage; boot must not be reached
  // through an older pointer after this call.
  AdoptStatedSectorSize(boot);
  if (ignore_ntfs_total)
    ClearNtfsTotal(boot);
  if (platform::ReadLe64(boot, kBootNtfsTotalSectors) == 0) {
    StoreNtfsTotal(boot, BootSectorTotalSectors(boot));
  }
  // Later reads overwrite Buffer, so the completed boot sector is kept apart.
  std::copy(boot.begin(), boot.end(), BootSector.begin());

  auto total = static_cast<int64_t>(platform::ReadLe64(boot, kBootNtfsTotalSectors));
  const int64_t sectors_per_cluster = SectorsPerClusterOf(boot);
  // This guard also keeps the division below from dividing by zero.
  if (sectors_per_cluster == 0) {
    LogLine(UiText(text::kSectorPerClusterZero), kDialogError, true);
    OpenState = kNoSectorsPerCluster;
    return;
  }
  SectorsPerCluster = sectors_per_cluster;
  // The division floors: a total of 1003 sectors with 8 per cluster gives 125 clusters, so
  // TotalSectors is 1000 and the last 3 sectors are never served.
  ClusterCount = total / sectors_per_cluster;
}

void TBuffer::AdoptStatedSectorSize(std::span<uint8_t>& boot) {
  // A device that knows its sector size is the authority; an image file is not: there the
  // volume's own boot sector says in which sectors its totals and positions are counted.
  if (!Device || Device->SectorSizeKnown())
    return;
  const uint32_t stated = StatedSectorSize(boot);
  if (stated == 0 || static_cast<int32_t>(stated) == SectorSize)
    return;
  std::array<uint8_t, kBootSectorBytes> copy{};
  std::copy(boot.begin(), boot.end(), copy.begin());
  // The window keeps its sector count: 4096 bytes of 512-byte sectors are 8 sectors, so the new
  // buffer holds 8 sectors of 4096, which is 32768 bytes.
  const int64_t sectors = static_cast<int64_t>(Buffer.size()) / SectorSize;
  SetBufferSectors(static_cast<int32_t>(stated), ClampBufferSectors(sectors));
  std::copy(copy.begin(), copy.end(), Buffer.begin());
  boot = std::span<uint8_t>(Buffer.data(), kBootSectorBytes);
  // The old window's sector numbers were counted in the old size, so it is emptied.
  CacheFirst = 0;
  CacheEnd = 0;
}

bool TBuffer::OpenDeviceIfClosed() {
  if (Device)
    return true;
  // Device stays null after a failed open, so the next read calls the opener again.
  Device = opener_ ? opener_() : nullptr;
  if (!Device)
    return false;
  uint32_t reported = Device->SectorSize();
  // A size the device reports is taken only when it is usable, and the buffer keeps its sector
  // count, as in AdoptStatedSectorSize.
  if (IsUsableSectorSize(reported) && static_cast<int32_t>(reported) != SectorSize) {
    int64_t sectors = static_cast<int64_t>(Buffer.size()) / SectorSize;
    SetBufferSectors(static_cast<int32_t>(reported), ClampBufferSectors(sectors));
  }
  return true;
}

int64_t TBuffer::ReadSectors(uint16_t count, int64_t first_sector) {
  if (!OpenDeviceIfClosed()) {
    int code = platform::LastOsError().code;
    LogOsError(UiText(text::kOpenDiskError), code);
    return 0;
  }
  const size_t wanted = static_cast<size_t>(count) * static_cast<size_t>(SectorSize);
  // A count larger than the allocation grows the buffer to fit, and BufferBytes is set to match.
  if (Buffer.size() < wanted)
    SetBufferSectors(SectorSize, count);

  // The error is cleared first, so a code logged after a short read belongs to this read.
  platform::SetLastOsError(0);
  int64_t got = Device->ReadAt(Buffer.data(), wanted, SectorPosition(first_sector, SectorSize));
  // A negative result from ReadAt counts as 0 bytes, and a larger one is capped at the request.
  int64_t read = std::clamp<int64_t>(got, 0, static_cast<int64_t>(wanted));
  if (static_cast<size_t>(read) == wanted)
    return read;

  int code = platform::LastOsError().code;
  LogOsError(UiText(text::kReadErrorCount) + std::to_string(wanted) +
                 UiText(text::kReadErrorResult) + std::to_string(read),
             code);
  return read;
}

uint64_t TBuffer::ReadSectorsDirect(uint32_t count, uint8_t* destination, int64_t offset) {
  const int64_t sector_size = SectorSize;
  const int64_t first = offset / sector_size;
  // The count is floored to whole sectors and cut at the volume's end: with 512-byte sectors, 1000
  // bytes give 1 sector, and ReadBytes passes the rest through the window.
  const int64_t sectors = std::min<int64_t>(count / sector_size, TotalSectors() - first);
  if (sectors <= 0 || !OpenDeviceIfClosed())
    return 0;
  const auto wanted = static_cast<size_t>(sectors * sector_size);
  const int64_t got = Device->ReadAt(destination, wanted, SectorPosition(first, SectorSize));
  // A short read is read again through the window, which reports the failure.
  return got == static_cast<int64_t>(wanted) ? wanted : 0;
}

bool TBuffer::WindowHolds(int64_t offset, uint32_t count) const {
  const int64_t sector_size = SectorSize;
  // The end test asks for the sector after the last byte's sector: at 512 bytes per sector, offset
  // 1000 and count 100 need sectors 1 and 2 held, so CacheFirst ≤ 1 and CacheEnd ≥ 3.
  return BufferBytes != 0 && offset / sector_size >= CacheFirst &&
         (offset + count) / sector_size + 1 <= CacheEnd;
}

void TBuffer::LogRangeError(int text_id, int64_t value, int64_t offset) const {
  // Logged as the text, then value||offset||ClusterCount||SectorsPerCluster.
  LogLine(UiText(text_id) + " " + std::to_string(value) + kLogSeparator + std::to_string(offset) +
              kLogSeparator + std::to_string(ClusterCount) + kLogSeparator +
              std::to_string(SectorsPerCluster),
          kDialogError, false);
}

bool TBuffer::RefillWindow(int64_t offset) {
  const int64_t sector_size = SectorSize;
  const int64_t total = TotalSectors();
  // The window's size comes from the allocation, so that one short read (at the end of an image)
  // does not shrink every later window.
  const int64_t window_sectors = static_cast<int64_t>(Buffer.size()) / sector_size;

  // The window starts at the sector of the offset and is clipped to the volume: with 1000 sectors
  // and a 128-sector window, offset at sector 950 gives sectors 950 to 999.
  CacheFirst = std::min(offset / sector_size, total);
  CacheEnd = std::min(CacheFirst + window_sectors, total);
  int64_t sectors = CacheEnd - CacheFirst;
  // On a volume of total 0 (a probe, or a failed open) the check below puts this count back to 0,
  // so nothing is read.
  if (sectors == 0)
    sectors = 1;
  sectors = std::min(sectors, window_sectors);

  // Each bad value is logged and reset to 0, so the read fails without leaving the window past the
  // volume.
  if (sectors > total || sectors < 0) {
    LogRangeError(text::kSectorCountInvalid, sectors, offset);
    sectors = 0;
  }
  if (CacheFirst < 0 || CacheFirst > total || CacheFirst > CacheEnd) {
    LogRangeError(text::kStartSectorInvalid, CacheFirst, offset);
    CacheFirst = 0;
  }
  if (CacheEnd < 0 || CacheEnd > total) {
    LogRangeError(text::kEndSectorInvalid, CacheEnd, offset);
    CacheEnd = 0;
  }
  if (sectors <= 0)
    return false;

  BufferBytes = static_cast<uint32_t>(ReadSectors(static_cast<uint16_t>(sectors), CacheFirst));
  if (BufferBytes == 0)
    return false;
  // The window holds only the whole sectors that were delivered.
  CacheEnd = std::min<int64_t>(CacheEnd, CacheFirst + BufferBytes / sector_size);
  return true;
}

uint64_t TBuffer::ReadBytes(uint32_t count, void* destination, int64_t offset) {
  auto* out = static_cast<uint8_t*>(destination);
  uint64_t copied = 0;
  // Nothing lies at offsets that do not fit a 64-bit position.
  if (offset > std::numeric_limits<int64_t>::max() - static_cast<int64_t>(count))
    return 0;

  while (count > 0 && SectorSize > 0) {
    const int64_t sector_size = SectorSize;
    // The direct path is taken only for an aligned request at least one allocation long that the
    // window does not already hold; when it returns 0, the window path makes the same read and
    // logs the failure.
    if (offset % sector_size == 0 && count >= Buffer.size() && !WindowHolds(offset, count)) {
      const uint64_t direct = ReadSectorsDirect(count, out, offset);
      if (direct > 0) {
        out += direct;
        offset += static_cast<int64_t>(direct);
        count -= static_cast<uint32_t>(direct);
        copied += direct;
        continue;
      }
    }
    int64_t position = 0;
    if (WindowHolds(offset, count)) {
      // With CacheFirst 10 and 512-byte sectors, offset 5820 lies in sector 11 at byte 188, so
      // position is 512 + 188 = 700.
      position = (offset / sector_size - CacheFirst) * sector_size + offset % sector_size;
    } else {
      if (!RefillWindow(offset))
        break;
      // A refill starts the window at the offset's own sector, so only the offset within that
      // sector remains.
      position = offset % sector_size;
    }
    if (position < 0 || position >= static_cast<int64_t>(BufferBytes)) {
      LogLine(UiText(text::kStartOffsetError) + std::to_string(position) + kLogSeparator +
                  std::to_string(offset) + kLogSeparator + std::to_string(SectorSize),
              kDialogError, true);
      // Past the delivered bytes there is nothing to serve (the device ended inside the sector).
      if (position >= 0)
        break;
      position = 0;
    }
    // A piece stops at the delivered bytes; whatever is left is read by the next turn of the loop
    // after a refill.
    uint32_t piece = static_cast<uint32_t>(
        std::min<int64_t>(count, static_cast<int64_t>(BufferBytes) - position));
    std::memcpy(out, Buffer.data() + position, piece);
    out += piece;
    offset += piece;
    count -= piece;
    copied += piece;
  }
  // This is less than the requested count whenever the loop ended early on a failed refill or an
  // offset past the delivered bytes.
  return copied;
}

}  // namespace kestory
