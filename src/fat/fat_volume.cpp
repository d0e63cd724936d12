/*
 * Opens one FAT volume and serves every read of it through bounded helpers. Open must run first:
 * it makes the volume reader and one table reader per table copy, checks the boot sector, then
 * works out the entry width and the highest usable cluster. Read serves directories and file data.
 * ReadFatEntry applies the copy policy over ReadFatEntryFromCopy. That in turn reads 12-bit tables
 * from a cached whole copy and wider ones entry by entry, with a bounds check against both the
 * table and the volume.
 */
#include "fat/fat_volume.h"

#include <algorithm>
#include <span>

#include "fat/fat_table.h"
#include "platform/little_endian.h"

namespace kestory {

namespace {

constexpr int32_t kBootReadBytes = 512;

// The device behind a reader, or the reader's drive letter name when the opener is empty.
std::unique_ptr<TBuffer> OpenReader(const DriveInfo& drive, const DeviceOpener& opener) {
  const std::string letter(1, drive.Letter);
  if (opener)
    return TBuffer::OpenVolume(opener, letter, true, FatVolume::kReaderSectors);
  return TBuffer::OpenVolume(letter, true, FatVolume::kReaderSectors);
}

}  // namespace

FatVolume::FatVolume(const DriveInfo& drive, DeviceOpener opener)
    : drive_(drive), opener_(std::move(opener)) {}

FatVolume::OpenResult FatVolume::Open() {
  reader_ = OpenReader(drive_, opener_);
  // The reader has reported its own failure (an unreadable device, no sectors per cluster).
  if (reader_->OpenState != TBuffer::kReady || !reader_->Device)
    return OpenResult::ReaderFailed;
  // Each table copy gets its own reader, made from the volume reader, so table lookups go through
  // a reader of their own rather than the one serving directories and data.
  table_readers_[0] = TBuffer::CreateCopy(*reader_, kReaderSectors);
  table_readers_[1] = TBuffer::CreateCopy(*reader_, kReaderSectors);

  std::array<uint8_t, kBootReadBytes> boot{};
  const int64_t device_bytes = static_cast<int64_t>(reader_->Device->Size());
  // volume_bytes_ is the smaller of the device size and the reader's sectors times the sector
  // size. A 1,000,000-byte device read as 1000 sectors of 512 gives 512,000.
  volume_bytes_ = std::min(device_bytes, reader_->TotalSectors() * reader_->SectorSize);
  // The size test comes first, so a volume shorter than one boot sector is never read.
  if (volume_bytes_ < kBootReadBytes || Read(kBootReadBytes, boot.data(), 0) != kBootReadBytes ||
      !VerifyFatBootSector(boot))
    return OpenResult::BadBootSector;
  geometry_ = ReadFatGeometry(boot);
  const int64_t cluster_bytes = geometry_.ClusterBytes();
  // N comes from the drive's reported size: 1,048,576 bytes at 8 sectors of 512 give 256. A drive
  // of size 0 gives 0.
  drive_cluster_count_ = drive_.TotalBytes / geometry_.SectorsPerCluster / geometry_.BytesPerSector;
  width_ = FatWidthFor(drive_.FsType, drive_cluster_count_);

  const int64_t data_start = geometry_.DataStartSector(IsFat32()) * geometry_.BytesPerSector;
  const int64_t on_device =
      volume_bytes_ > data_start ? (volume_bytes_ - data_start) / cluster_bytes : 0;
  // A 10,000,000-byte volume whose data starts at 1,000,000, with 4096-byte clusters, holds 2197
  // clusters and gets a limit of 2199. A drive reporting 2000 clusters lowers the limit to 2002,
  // so clusters 2..2001 are usable.
  cluster_limit_ = on_device + kFatFirstDataCluster;
  // The drive reports its N data clusters, numbered 2 .. N+1. A drive of unknown size (0) is
  // bounded by its device alone.
  if (drive_cluster_count_ > 0)
    cluster_limit_ = std::min(cluster_limit_, drive_cluster_count_ + kFatFirstDataCluster);
  return OpenResult::Ready;
}

uint64_t FatVolume::Read(uint32_t count, void* destination, int64_t offset) {
  // Comparing count with volume_bytes_ - offset after offset is known to be in range keeps the
  // test free of overflow, unlike adding offset and count.
  if (!reader_ || offset < 0 || offset > volume_bytes_ || count > volume_bytes_ - offset)
    return 0;
  return reader_->ReadBytes(count, destination, offset);
}

const std::vector<uint8_t>& FatVolume::Fat12Copy(int k) {
  // The flag is set before reading, so an empty or short read is never retried. The copy is empty
  // when the table starts past the volume, and is shortened to the bytes actually read.
  if (!fat12_loaded_[k]) {
    fat12_loaded_[k] = true;
    const int64_t start = geometry_.TableStartSector(k) * geometry_.BytesPerSector;
    std::vector<uint8_t>& copy = fat12_copies_[k];
    if (start < volume_bytes_) {
      const int64_t bytes = std::min(geometry_.TableBytes(), volume_bytes_ - start);
      copy.resize(static_cast<size_t>(bytes));
      const uint64_t got =
          table_readers_[k]->ReadBytes(static_cast<uint32_t>(bytes), copy.data(), start);
      copy.resize(static_cast<size_t>(got));
    }
  }
  return fat12_copies_[k];
}

bool FatVolume::ReadTableBytes(int k, int64_t n, uint32_t& value) {
  // Only 16- and 32-bit entries come here, giving 2 or 4 bytes per entry.
  const int64_t entry_bytes = width_ / 8;
  // The whole entry must lie inside one table copy: a 1024-byte table with 32-bit entries allows n
  // up to 255.
  if (n < 0 || n > (geometry_.TableBytes() - entry_bytes) / entry_bytes)
    return false;  // the entry lies past the table copy
  const int64_t offset = geometry_.TableStartSector(k) * geometry_.BytesPerSector + n * entry_bytes;
  if (offset > volume_bytes_ - entry_bytes)
    return false;
  std::array<uint8_t, 4> bytes{};
  if (table_readers_[k]->ReadBytes(static_cast<uint32_t>(entry_bytes), bytes.data(), offset) !=
      static_cast<uint64_t>(entry_bytes))
    return false;
  // Only entry_bytes of the four are read; the zeroed rest and the 16-bit mask leave just the
  // entry.
  value = MaskFatValue(platform::ReadLe32(bytes, 0), width_);
  return true;
}

uint32_t FatVolume::ReadFatEntryFromCopy(int k, int64_t n) {
  if (!table_readers_[k] || n < 0)
    return 0;
  if (width_ == 12) {
    const std::vector<uint8_t>& copy = Fat12Copy(k);
    // Two 12-bit entries share three bytes. For n = 4 the word at byte 6 is masked to its low 12
    // bits. For n = 5 the word at byte 7 is shifted right by 4.
    const auto position = static_cast<uint64_t>(n) * 3 / 2;
    // Both bytes of the word must be in the loaded copy; otherwise the entry reads as 0 and the
    // other copy is not tried.
    if (position + 2 > copy.size())
      return 0;
    uint32_t value = platform::ReadLe16(copy, static_cast<size_t>(position));
    if (n % 2 == 1)
      value >>= 4;
    return MaskFatValue(value, 12);
  }
  uint32_t value = 0;
  if (ReadTableBytes(k, n, value))
    return value;
  // A copy that cannot be read stands in for the other.
  if (geometry_.TableCount >= 2 && ReadTableBytes(1 - k, n, value))
    return value;
  return 0;
}

uint32_t FatVolume::ReadFatEntry(int64_t n) {
  if (geometry_.TableCount < 2)
    return ReadFatEntryFromCopy(0, n);
  if (SecondaryFatChosen)
    return ReadFatEntryFromCopy(1, n);
  const uint32_t primary = ReadFatEntryFromCopy(0, n);
  const uint32_t secondary = ReadFatEntryFromCopy(1, n);
  // When the copies disagree the secondary wins: primary 0 with secondary 0x123 gives 0x123.
  return primary == secondary ? primary : secondary;
}

}  // namespace kestory
