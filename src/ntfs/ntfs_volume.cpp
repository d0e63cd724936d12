/*
 * Implements NtfsVolume. Opening takes the boot sector the sector reader already holds, checks the
 * sector and cluster sizes, reopens the reader with a larger buffer when a cluster is more than 64
 * sectors, and loads MFT record 0 with fix-ups. Later reads of $MFT data go through record 0's
 * unnamed $DATA runs, or through extension records named in its $ATTRIBUTE_LIST when a VCN lies
 * beyond them. Records come either from a read-ahead window aligned to its own size or from single
 * direct reads. Attribute values and both bitmaps use the same cluster reads, and each size is
 * checked against the volume before anything is allocated.
 */
#include "ntfs/ntfs_volume.h"

#include "ntfs/attribute_list.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/front_end.h"
#include "catalogue/large_block.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "ntfs/mft_record.h"
#include "platform/little_endian.h"

namespace kestory {

namespace {

// $ATTRIBUTE_LIST entry: the type, the low byte of the entry length, the file reference of the
// record that holds the attribute.

constexpr int32_t kBitmapRecord = 6;
// Separates the fields of the record-error log line built by ReportRecordError.
constexpr char kLogSeparator[] = "||";
// ReadBytes takes a 32-bit count; larger reads go in pieces of this size.
constexpr uint64_t kLargestRead = uint64_t{1} << 30;
constexpr int kBitsPerByte = 8;
// A bitmap may claim up to this many clusters beyond what one bit per record (or per cluster)
// needs; more than that is treated as damage.
constexpr int64_t kBitmapSpareClusters = 64;

// a * b, or false when it does not fit in an int64 or either is negative.
bool MultiplyFits(int64_t a, int64_t b, int64_t& product) {
  // The sign checks come first, so a negative operand fails without multiplying;
  // __builtin_mul_overflow stores the product and returns true when it overflowed.
  return a >= 0 && b >= 0 && !__builtin_mul_overflow(a, b, &product);
}

// Sizes a buffer to size zero bytes; false (buffer emptied) when memory runs out.
bool AssignZeros(std::vector<uint8_t>& buffer, int64_t size) {
  try {
    buffer.assign(static_cast<size_t>(size), 0);
    return true;
  } catch (const std::bad_alloc&) {
    // Swapping with an empty vector drops any capacity left over, so the caller always gets an
    // empty buffer after a failure.
    std::vector<uint8_t>().swap(buffer);
    return false;
  }
}

}  // namespace

// Storage comes from AllocateLargeBlock, so it has to go back through ReleaseLargeBlock, not
// delete[].
void MftWindowStore::LargeBlockDeleter::operator()(uint8_t* block) const {
  ReleaseLargeBlock(block);
}

// With First -1 and Count 0, Holds is false for every cluster, because no cluster is both >= -1
// and < -1.
void MftWindowStore::Empty() {
  First = -1;
  Count = 0;
  Storage.reset();
  StorageBytes = 0;
}

NtfsVolume::NtfsVolume(std::string letter, DeviceOpener opener, TScanThread* scan)
    : ScanThread(scan), letter_(std::move(letter)), opener_(std::move(opener)) {}

NtfsVolume::~NtfsVolume() {
  Close();
}

// An empty opener opens the device by letter; otherwise the opener supplies the bytes.
std::unique_ptr<TBuffer> NtfsVolume::OpenReader(int32_t buffer_sectors) {
  if (opener_)
    return TBuffer::OpenVolume(opener_, letter_, false, buffer_sectors);
  return TBuffer::OpenVolume(letter_, false, buffer_sectors);
}

void NtfsVolume::Close() {
  // Swapping rather than clearing also releases the buffers' capacity.
  std::vector<uint8_t>().swap(MftRecordZero);
  mft_extensions_.clear();
  mft_extensions_loaded_ = false;
  std::vector<uint8_t>().swap(VolumeBitmap);
  std::vector<uint8_t>().swap(MftBitmap);
  MftWindow.Empty();
  // CurrentReader is cleared only when it still points at this volume's reader, so a reader
  // published elsewhere is left alone.
  if (Reader && CurrentReader == Reader.get())
    CurrentReader = nullptr;
  Reader.reset();
}

NtfsOpenResult NtfsVolume::OpenNtfsVolume(bool require_ntfs) {
  // Closing first means a reopen keeps no record 0, window, bitmap or extension records from an
  // earlier open.
  Close();
  Reader = OpenReader(kReaderBufferSectors);
  CurrentReader = Reader.get();
  if (Reader->OpenState != TBuffer::kReady)
    return NtfsOpenResult::ReaderFailed;

  // Sector 0 as the reader read it when it opened (a fresh read through the window would fail
  // the reader's range checks, with log lines, on a volume whose total is 0).
  std::copy(Reader->BootSector.begin(), Reader->BootSector.end(), NtfsBootSector.begin());
  Geometry = ReadNtfsGeometry(NtfsBootSector);
  // Reset on every open so an earlier refusal reason does not survive.
  RefusalText = 0;
  // Only with require_ntfs do a bad signature or a zero total or cluster size refuse the volume;
  // otherwise the size checks below still reject a zero cluster size.
  if (require_ntfs && (!NtfsBootSectorValid(NtfsBootSector) || Geometry.TotalSectors == 0 ||
                       Geometry.SectorsPerCluster == 0)) {
    RefusalText = text::kNotNtfsBootSector;
    return NtfsOpenResult::NotNtfs;
  }
  // Without a usable sector and cluster size nothing on the volume can be located. Sectors per
  // cluster are a power of two on NTFS; the record arithmetic of the window relies on it. The
  // reader must count in the volume's own sectors: its range checks use the boot sector's total.
  if (!UsableNtfsSectorSize(Geometry.BytesPerSector) ||
      Geometry.BytesPerSector != Reader->SectorSize) {
    RefusalText = text::kUnsupportedSectorSize;
  } else if (Geometry.SectorsPerCluster == 0 ||
             (Geometry.SectorsPerCluster & (Geometry.SectorsPerCluster - 1)) != 0 ||
             Geometry.SectorsPerCluster > TBuffer::kMaxBufferSectors) {
    RefusalText = text::kUnsupportedClusterSize;
  }
  // Without require_ntfs a size refusal comes back as CannotLoadMft, which lets
  // LoadNtfsVolumeBitmap still report the geometry.
  if (RefusalText != 0)
    return require_ntfs ? NtfsOpenResult::NotNtfs : NtfsOpenResult::CannotLoadMft;

  // A whole cluster must fit in the reader's buffer. For example, 128 sectors per cluster exceeds
  // 64, so the reader is reopened with a 128-sector buffer.
  if (Geometry.SectorsPerCluster > kReaderBufferSectors) {
    // Cleared before the assignment destroys the old reader, so CurrentReader never points at a
    // freed reader.
    CurrentReader = nullptr;
    Reader = OpenReader(static_cast<int32_t>(Geometry.SectorsPerCluster));
    CurrentReader = Reader.get();
    if (Reader->OpenState != TBuffer::kReady)
      return NtfsOpenResult::ReaderFailed;
  }
  // A negative total counts as 0. For example, 1,000,000 sectors at 8 sectors per cluster give
  // 125,000 clusters.
  NtfsClusterCount = std::max<int64_t>(Geometry.TotalSectors, 0) / Geometry.SectorsPerCluster;
  MftWindow.Empty();
  MftRecordZero.clear();
  MftRecordCount = 0;
  if (!LoadMftRecordZero())
    return NtfsOpenResult::CannotLoadMft;
  return NtfsOpenResult::Opened;
}

bool NtfsVolume::LoadMftRecordZero() {
  MftRecordZero.clear();
  mft_extensions_.clear();
  mft_extensions_loaded_ = false;
  const int64_t record_bytes = MftRecordBytes(Geometry.ClustersPerMftRecord, ClusterBytes());
  MftRecordSize = static_cast<int32_t>(record_bytes);
  // A zero record size, or an MFT cluster outside the volume, leaves record 0 empty and fails the
  // open.
  if (record_bytes == 0 || !Reader || Geometry.MftCluster < 0 ||
      Geometry.MftCluster >= NtfsClusterCount) {
    return false;
  }
  std::vector<uint8_t> record(static_cast<size_t>(record_bytes), 0);
  // The read result is not checked: bytes not read stay zero and fail the signature test below.
  Reader->ReadBytes(static_cast<uint32_t>(record_bytes), record.data(),
                    Geometry.MftCluster * ClusterBytes());
  if (!HasFileSignature(record) || !ApplyFixups(record))
    return false;
  MftRecordZero = std::move(record);
  return true;
}

int64_t NtfsVolume::RecordsPerCluster() const {
  // For example, 4096-byte clusters with 1024-byte records give 4; 1024-byte records on 512-byte
  // clusters give 0, which sends ReadMftRecord to direct reads.
  return MftRecordSize > 0 ? ClusterBytes() / MftRecordSize : 0;
}

int64_t NtfsVolume::MftWindowClusters() const {
  const int64_t cluster_bytes = ClusterBytes();
  if (cluster_bytes <= 0)
    return 0;
  // For example, 4 KiB clusters give 64 MiB / 4096 = 16384 clusters, while 64 KiB clusters give
  // 1024. The lower bound of 1 covers clusters larger than 64 MiB.
  return std::clamp<int64_t>(kMftWindowLargestBytes / cluster_bytes, 1, kMftWindowClusters);
}

int64_t NtfsVolume::VolumeBytes() const {
  int64_t bytes = 0;
  // An overflowing size gives 0, so ReadAttributeValue then accepts no non-resident value larger
  // than zero bytes.
  if (!MultiplyFits(NtfsClusterCount, ClusterBytes(), bytes))
    return 0;
  // A boot sector may claim more than the device holds (a truncated image): nothing past the
  // device's end can be read, so no size beyond it is worth a buffer.
  if (Reader && Reader->Device)
    bytes = std::min<int64_t>(bytes, static_cast<int64_t>(Reader->Device->Size()));
  return bytes;
}

uint64_t NtfsVolume::ReadClusters(int64_t count, std::span<uint8_t> destination, int64_t cluster) {
  const int64_t cluster_bytes = ClusterBytes();
  if (!Reader || count <= 0 || cluster < 0 || cluster >= NtfsClusterCount || cluster_bytes <= 0)
    return 0;
  // The count is clipped at the volume's end. For example, 10 clusters from cluster 99,995 on a
  // 100,000-cluster volume become 5.
  count = std::min(count, NtfsClusterCount - cluster);
  int64_t wanted = 0;
  if (!MultiplyFits(count, cluster_bytes, wanted))
    wanted = std::numeric_limits<int64_t>::max();
  uint64_t remaining = std::min<uint64_t>(static_cast<uint64_t>(wanted), destination.size());
  int64_t offset = cluster * cluster_bytes;  // below the volume's byte size, so it fits
  uint64_t done = 0;
  while (remaining > 0) {
    // Each piece is at most 1 GiB, because ReadBytes takes a 32-bit count.
    const auto piece = static_cast<uint32_t>(std::min(remaining, kLargestRead));
    const uint64_t got = Reader->ReadBytes(piece, destination.data() + done, offset);
    done += got;
    // A short read ends the loop, so the return value counts only the contiguous bytes read from
    // the start.
    if (got < piece)
      break;
    remaining -= piece;
    offset += piece;
  }
  return done;
}

bool NtfsVolume::ReadAttributeClusters(const NtfsAttribute& attribute, int64_t count,
                                       std::span<uint8_t> destination, int64_t first_vcn) {
  const int64_t cluster_bytes = ClusterBytes();
  if (cluster_bytes <= 0)
    return false;
  // The destination must hold all count clusters before any of them is read.
  if (count > static_cast<int64_t>(destination.size() / static_cast<uint64_t>(cluster_bytes)))
    return false;
  size_t position = 0;
  int64_t vcn = first_vcn;
  while (count > 0) {
    // Each step maps the current VCN to a run: its logical cluster and the clusters left in that
    // run.
    const VcnMapping mapping = MapVcn(attribute, vcn);
    if (!mapping.Found)
      return false;
    const int64_t clusters = std::min(count, mapping.ClustersLeft);
    // A run with no clusters left would never advance the VCN, so it ends the read as a failure.
    if (clusters <= 0)
      return false;
    std::span<uint8_t> piece =
        destination.subspan(position, static_cast<size_t>(clusters * cluster_bytes));
    // Sparse clusters, and clusters that cannot be read, are zeros.
    const uint64_t got = mapping.Cluster == 0 ? 0 : ReadClusters(clusters, piece, mapping.Cluster);
    if (got < piece.size())
      std::fill(piece.begin() + static_cast<std::ptrdiff_t>(got), piece.end(), 0);
    position += piece.size();
    vcn += clusters;
    count -= clusters;
  }
  return true;
}

bool NtfsVolume::ReadAttributeValue(const NtfsAttribute& attribute,
                                    std::span<uint8_t> destination) {
  if (!attribute.NonResident()) {
    std::span<const uint8_t> value = attribute.ResidentValue();
    // A resident value whose bytes do not match the recorded value length counts as damaged.
    if (value.size() != attribute.ValueLength())
      return false;
    // At most the destination's size is copied; when the destination is longer, its remaining
    // bytes keep their previous contents.
    const size_t bytes = std::min(value.size(), destination.size());
    std::copy_n(value.begin(), bytes, destination.begin());
    return true;
  }
  const int64_t cluster_bytes = ClusterBytes();
  const int64_t last_vcn = attribute.LastVcn();
  // A LastVcn of -1 means no clusters. The maximum is rejected because adding 1 to it would
  // overflow.
  if (cluster_bytes <= 0 || last_vcn < -1 || last_vcn == std::numeric_limits<int64_t>::max())
    return false;
  const int64_t clusters = last_vcn + 1;
  const auto whole =
      static_cast<int64_t>(destination.size() / static_cast<uint64_t>(cluster_bytes));
  // For example, with 4096-byte clusters, 5 clusters and a 10,000-byte destination: whole is 2, so
  // 2 clusters are read, then 1808 bytes are copied from VCN 2.
  if (clusters <= whole)
    return ReadAttributeClusters(attribute, clusters, destination, 0);
  // The destination ends inside a cluster: read the whole ones, then the start of the next.
  if (!ReadAttributeClusters(attribute, whole, destination, 0))
    return false;
  const size_t tail = destination.size() % static_cast<uint64_t>(cluster_bytes);
  if (tail == 0)
    return true;
  std::vector<uint8_t> cluster(static_cast<size_t>(cluster_bytes), 0);
  if (!ReadAttributeClusters(attribute, 1, cluster, whole))
    return false;
  std::copy_n(cluster.begin(), tail, destination.end() - static_cast<ptrdiff_t>(tail));
  return true;
}

bool NtfsVolume::ReadAttributeValue(const NtfsAttribute& attribute, std::vector<uint8_t>& value) {
  // A non-resident value is sized by its allocated size, in whole clusters, so every cluster fits;
  // a resident value is sized by its value length.
  const int64_t size =
      attribute.NonResident() ? attribute.AllocatedSize() : attribute.ValueLength();
  // A resident value lies inside its attribute; a non-resident one inside the volume. A length
  // beyond either is a damaged record, not a size to allocate.
  const bool fits = attribute.NonResident()
                        ? size <= VolumeBytes()
                        : attribute.ResidentValue().size() == static_cast<size_t>(size);
  if (size < 0 || !fits) {
    value.clear();
    return false;
  }
  if (!AssignZeros(value, size))
    return false;
  return ReadAttributeValue(attribute, std::span<uint8_t>(value));
}

bool NtfsVolume::ReadMftClusters(int64_t vcn, int64_t count, std::span<uint8_t> destination) {
  // Once a stop is requested, every $MFT read fails, so scans that read records end quickly.
  if (StopRequested.load())
    return false;
  if (std::optional<NtfsAttribute> data = FindAttribute(MftRecordZero, kAttrData, 0)) {
    // Record 0's own $DATA serves any VCN inside its range; only VCNs beyond it need the attribute
    // list.
    if (data->NonResident() && vcn >= data->FirstVcn() && vcn <= data->LastVcn())
      return ReadAttributeClusters(*data, count, destination, vcn);
  }
  // An extension record's own clusters are always read through record 0's $DATA: the list is
  // never walked again from inside the walk.
  if (walking_attribute_list_)
    return false;
  // The flag is held during the list walk. ReadMftRecordDirect on an extension record calls back
  // into ReadMftClusters, which can then use only record 0's $DATA.
  walking_attribute_list_ = true;
  const bool read = ReadMftClustersThroughList(vcn, count, destination);
  walking_attribute_list_ = false;
  return read;
}

bool NtfsVolume::ReadMftClustersThroughList(int64_t vcn, int64_t count,
                                            std::span<uint8_t> destination) {
  // The extension records are loaded lazily, on the first VCN that lies beyond record 0's range.
  if (!mft_extensions_loaded_)
    LoadMftExtensions();
  for (const std::vector<uint8_t>& extension : mft_extensions_) {
    std::optional<NtfsAttribute> data = FindAttribute(extension, kAttrData, 0);
    // The first extension whose $DATA range holds the VCN serves the read.
    if (data && vcn >= data->FirstVcn() && vcn <= data->LastVcn())
      return ReadAttributeClusters(*data, count, destination, vcn);
  }
  return false;
}

void NtfsVolume::LoadMftExtensions() {
  mft_extensions_.clear();
  std::optional<NtfsAttribute> list_attribute = FindAttribute(MftRecordZero, kAttrAttributeList, 0);
  std::vector<uint8_t> list;
  if (!list_attribute || !ReadAttributeList(*this, *list_attribute, list))
    return;

  // Extension records can only be read once the record count is known.
  mft_extensions_loaded_ = MftRecordCount > 0;
  std::vector<uint8_t> extension;
  for (int32_t record_number : AttributeListRecords(list, kAttrData)) {
    // An extension is kept only when NamesBaseRecord accepts it against record 0 and it has a
    // non-resident unnamed $DATA.
    if (ReadMftRecordDirect(record_number, extension) &&
        NamesBaseRecord(extension, 0, MftRecordZero)) {
      std::optional<NtfsAttribute> data = FindAttribute(extension, kAttrData, 0);
      if (data && data->NonResident())
        mft_extensions_.push_back(extension);
    }
  }
}

void NtfsVolume::ReportRecordError(int64_t index, int64_t clusters) {
  const std::string line =
      UiText(text::kReadFileRecordError) + std::to_string(index) + kLogSeparator +
      std::to_string(MftRecordSize) + kLogSeparator + std::to_string(clusters) + kLogSeparator +
      std::to_string(BytesPerSector()) + kLogSeparator + std::to_string(SectorsPerCluster());
  // Inside a scan, the line goes through the scan thread's log; outside one, it goes through
  // LogLine as an error.
  if (ScanThread != nullptr)
    ReportLog(ScanThread, line);
  else
    LogLine(line, kDialogError, true);
}

bool NtfsVolume::ReadMftRecordDirect(int32_t record_number, std::vector<uint8_t>& buffer) {
  buffer.clear();
  const int64_t cluster_bytes = ClusterBytes();
  if (record_number < 0 || static_cast<uint32_t>(record_number) > MftRecordCount ||
      MftRecordSize <= 0 || cluster_bytes <= 0) {
    return false;
  }
  // For example, 1024-byte records on 4096-byte clusters give a ceiling of 1 cluster when the
  // boot-sector field is not positive.
  int64_t clusters = Geometry.ClustersPerMftRecord > 0
                         ? Geometry.ClustersPerMftRecord
                         : (MftRecordSize + cluster_bytes - 1) / cluster_bytes;
  clusters = std::max<int64_t>(clusters, 1);
  // For example, record 13 with 1024-byte records and 4096-byte clusters lies at VCN 13312 / 4096
  // = 3.
  const int64_t vcn = int64_t{record_number} * MftRecordSize / cluster_bytes;
  std::vector<uint8_t> read(static_cast<size_t>(clusters * cluster_bytes), 0);
  // The result is ignored: clusters that were not read stay zero and fail the signature test
  // below.
  ReadMftClusters(vcn, clusters, read);

  const int64_t per_cluster = RecordsPerCluster();
  // Continuing the example, with 4 records per cluster, 13 & 3 = 1, so the record starts 1024
  // bytes into the cluster.
  const int64_t index = per_cluster < 2 ? 0 : record_number & (per_cluster - 1);
  const int64_t offset = index * MftRecordSize;
  if (offset + MftRecordSize > static_cast<int64_t>(read.size())) {
    ReportRecordError(index, clusters);
    return false;
  }
  buffer.assign(read.begin() + offset, read.begin() + offset + MftRecordSize);
  if (!HasFileSignature(buffer) || !ApplyFixups(buffer)) {
    buffer.clear();
    return false;
  }
  return true;
}

bool NtfsVolume::CopyRecordFromWindow(int64_t record_number, std::vector<uint8_t>& buffer) {
  // For example, with First 16384, 4 records per cluster and 1024-byte records, record 65540 sits
  // at (65540 - 65536) * 1024 = 4096.
  const int64_t offset = (record_number - MftWindow.First * RecordsPerCluster()) * MftRecordSize;
  // Only the Count clusters the last fill wrote are valid; an offset outside them fails.
  if (offset < 0 || offset + MftRecordSize > MftWindow.Count * ClusterBytes()) {
    buffer.clear();
    return false;
  }
  buffer.assign(MftWindow.Storage.get() + offset, MftWindow.Storage.get() + offset + MftRecordSize);
  if (!HasFileSignature(buffer) || !ApplyFixups(buffer)) {
    buffer.clear();
    return false;
  }
  return true;
}

bool NtfsVolume::FillMftWindow(int64_t cluster) {
  std::optional<NtfsAttribute> data = FindAttribute(MftRecordZero, kAttrData, 0);
  if (!data || !data->NonResident())
    return false;
  const int64_t cluster_bytes = ClusterBytes();
  const int64_t window_clusters = MftWindowClusters();
  // The window start is aligned down to the window size. For example, cluster 20000 with a
  // 16384-cluster window starts at 16384.
  const int64_t first = cluster - cluster % window_clusters;
  // $MFT cannot hold more clusters than the volume, whatever its allocated size says.
  const int64_t mft_clusters =
      std::min(std::max<int64_t>(data->AllocatedSize(), 0) / cluster_bytes, NtfsClusterCount);
  // The last window may be short. For example, with 20000 $MFT clusters, the window from 16384
  // holds 3616.
  const int64_t count = std::min(window_clusters, mft_clusters - first);
  if (count <= 0)
    return false;
  // Storage is sized for a full window, or for the whole $MFT when that is smaller, so later fills
  // reuse it without reallocating.
  const auto storage_bytes =
      static_cast<size_t>(std::min(window_clusters, mft_clusters) * cluster_bytes);
  // The window is marked empty before the fill, so a failed read leaves no window to copy from.
  MftWindow.First = -1;
  MftWindow.Count = 0;
  if (MftWindow.StorageBytes < storage_bytes) {
    MftWindow.Storage.reset(static_cast<uint8_t*>(AllocateLargeBlock(storage_bytes)));
    MftWindow.StorageBytes = storage_bytes;
  }
  // Clusters that cannot be read come back as zeros, so they never show an earlier fill's records.
  std::span<uint8_t> target(MftWindow.Storage.get(), static_cast<size_t>(count * cluster_bytes));
  if (!ReadAttributeClusters(*data, count, target, first))
    return false;
  MftWindow.First = first;
  MftWindow.Count = static_cast<int32_t>(count);
  return true;
}

bool NtfsVolume::ReadMftRecord(int32_t record_number, std::vector<uint8_t>& buffer,
                               bool allow_fill) {
  // Record numbers are checked against MftRecordCount, so no record beyond 0 can be read until the
  // count is set.
  if (record_number < 0 || static_cast<uint32_t>(record_number) > MftRecordCount) {
    buffer.clear();
    return false;
  }
  const int64_t per_cluster = RecordsPerCluster();
  if (per_cluster == 0 || MftWindowDisabled)
    return ReadMftRecordDirect(record_number, buffer);
  const int64_t cluster = record_number / per_cluster;
  if (MftWindow.Holds(cluster))
    return CopyRecordFromWindow(record_number, buffer);
  if (!allow_fill)
    return ReadMftRecordDirect(record_number, buffer);
  // One failed fill disables the window for this volume's life, and every later record is then
  // read directly.
  if (!FillMftWindow(cluster)) {
    MftWindowDisabled = true;
    return ReadMftRecordDirect(record_number, buffer);
  }
  // allow_fill is false here: the cluster is now held, so the record is copied from the window,
  // and no second fill is tried.
  return ReadMftRecord(record_number, buffer, false);
}

uint32_t NtfsVolume::SetMftRecordCount() {
  MftRecordCount = 0;
  std::optional<NtfsAttribute> data = FindAttribute(MftRecordZero, kAttrData, 0);
  if (data && MftRecordSize > 0) {
    // A non-resident $DATA uses its data size, not its allocated size. For example, 262,144 bytes
    // with 1024-byte records give 256 records.
    const int64_t bytes =
        data->NonResident() ? data->DataSize() : static_cast<int64_t>(data->ValueLength());
    // Record numbers are 31-bit here (2^31 records of 1 KiB are a 2 TiB $MFT).
    MftRecordCount = static_cast<uint32_t>(
        std::clamp<int64_t>(bytes / MftRecordSize, 0, std::numeric_limits<int32_t>::max()));
  }
  return MftRecordCount;
}

bool NtfsVolume::LoadMftBitmap() {
  MftBitmap.clear();
  std::optional<NtfsAttribute> bitmap = FindAttribute(MftRecordZero, kAttrBitmap, 0);
  if (!bitmap)
    return false;
  if (!bitmap->NonResident())
    return ReadAttributeValue(*bitmap, MftBitmap);
  // One bit per record is all the bitmap can hold: a larger claim is damage, and only the bytes
  // the records need (in whole clusters) are read.
  const int64_t cluster_bytes = ClusterBytes();
  if (MftRecordCount == 0)
    SetMftRecordCount();
  // For example, 100,000 records need 12,500 bytes, which is 4 clusters of 4096 bytes.
  const int64_t needed = (int64_t{MftRecordCount} + kBitsPerByte - 1) / kBitsPerByte;
  const int64_t needed_clusters =
      std::max<int64_t>(1, (needed + cluster_bytes - 1) / cluster_bytes);
  const int64_t claimed = bitmap->AllocatedSize();
  // Continuing the example, an allocated size above 68 clusters (4 needed plus 64 spare) is
  // refused.
  if (claimed < 0 || claimed / cluster_bytes > needed_clusters + kBitmapSpareClusters)
    return false;
  // Reading never goes past the attribute's last VCN.
  const int64_t clusters = std::min(needed_clusters, bitmap->LastVcn() + 1);
  if (clusters <= 0 || !AssignZeros(MftBitmap, clusters * cluster_bytes))
    return false;
  return ReadAttributeClusters(*bitmap, clusters, MftBitmap, 0);
}

bool NtfsVolume::MftRecordAllocated(int64_t record_number) const {
  // Records beyond the bitmap count as not allocated. For example, record 13 is bit 5 of byte 1.
  if (record_number < 0 || record_number / kBitsPerByte >= static_cast<int64_t>(MftBitmap.size()))
    return false;
  return (MftBitmap[static_cast<size_t>(record_number / kBitsPerByte)] >>
          (record_number % kBitsPerByte)) &
         1;
}

bool NtfsVolume::LoadVolumeBitmap(std::span<const uint8_t> bitmap_record,
                                  std::vector<uint8_t>& bitmap) {
  std::optional<NtfsAttribute> data = FindAttribute(bitmap_record, kAttrData, 0);
  if (!data)
    return false;
  if (!data->NonResident()) {
    std::span<const uint8_t> value = data->ResidentValue();
    // The bitmap only grows here, so bytes past a short resident value keep their earlier
    // contents.
    if (bitmap.size() < value.size())
      bitmap.resize(value.size(), 0);
    std::copy(value.begin(), value.end(), bitmap.begin());
    return true;
  }
  const int64_t allocated = data->AllocatedSize();
  const int64_t cluster_bytes = ClusterBytes();
  if (cluster_bytes <= 0)
    return false;
  // One bit per cluster in whole clusters, with room to spare: anything larger is a damaged
  // record, not a size to allocate.
  const int64_t largest =
      (NtfsClusterCount / kBitsPerByte / cluster_bytes + kBitmapSpareClusters) * cluster_bytes;
  if (allocated < 0 || allocated > largest || !AssignZeros(bitmap, allocated))
    return false;
  // The allocated size is read as whole clusters.
  return ReadAttributeClusters(*data, allocated / cluster_bytes, bitmap, 0);
}

bool NtfsVolume::LoadVolumeBitmap() {
  std::vector<uint8_t> record;
  // Record 6 is read with window filling allowed, through the cached record 0.
  if (!ReadMftRecord(kBitmapRecord, record, true))
    return false;
  return LoadVolumeBitmap(record, VolumeBitmap);
}

bool ClusterInUse(const std::vector<uint8_t>& bitmap, int64_t cluster) {
  if (cluster < 0 || cluster / kBitsPerByte >= static_cast<int64_t>(bitmap.size()))
    return true;
  return (bitmap[static_cast<size_t>(cluster / kBitsPerByte)] >> (cluster % kBitsPerByte)) & 1;
}

namespace {

// The letter the engines open the current drive by ("?" when it has none).
bool CurrentDriveLetter(std::string& letter) {
  // An out-of-range CurrentDrive gives no letter, and the caller returns without opening anything.
  if (CurrentDrive < 0 || CurrentDrive >= static_cast<int32_t>(Drives.size()))
    return false;
  letter = std::string(1, Drives[CurrentDrive].Letter);
  return true;
}

}  // namespace

void CountNtfsRecords(int32_t& records, int32_t& deleted_files, DeviceOpener opener) {
  records = 0;
  deleted_files = 0;
  std::string letter = "?";
  // With an opener, the letter stays "?" and the current drive is not consulted.
  if (!opener && !CurrentDriveLetter(letter))
    return;
  NtfsVolume volume(letter, std::move(opener));
  volume.MftWindowDisabled = false;
  const NtfsOpenResult opened = volume.OpenNtfsVolume(true);
  // Only CannotLoadMft is logged here; a failed reader has logged already, and NotNtfs shows
  // nothing.
  if (opened == NtfsOpenResult::CannotLoadMft)
    LogLine(UiText(text::kCannotLoadMft), kDialogError, true);
  if (opened != NtfsOpenResult::Opened)
    return;
  volume.VolumeBitmap.assign(static_cast<size_t>(2 * volume.BytesPerSector()), 0);
  if (!volume.LoadMftBitmap())
    return;
  const uint32_t count = volume.SetMftRecordCount();
  std::vector<uint8_t> record;
  int32_t deleted = 0;
  for (uint32_t n = 0; n < count && n <= static_cast<uint32_t>(INT32_MAX); ++n) {
    if (!volume.ReadMftRecord(static_cast<int32_t>(n), record, true))
      continue;
    // Records that cannot be read, and records the MFT bitmap marks allocated, are not counted.
    if (volume.MftRecordAllocated(n))
      continue;
    if ((MftRecordFlags(record) & (kMftRecordInUse | kMftRecordIsDirectory)) == 0)
      ++deleted;
  }
  // records reports the full count, even when some records could not be read.
  records = static_cast<int32_t>(count);
  deleted_files = deleted;
}

void LoadNtfsVolumeBitmap(std::vector<uint8_t>& bitmap, int32_t& cluster_count,
                          int32_t& sectors_per_cluster, DeviceOpener opener) {
  std::string letter = "?";
  if (!opener && !CurrentDriveLetter(letter))
    return;
  NtfsVolume volume(letter, std::move(opener));
  // With the window disabled, record 6 is read by itself rather than filling a window.
  volume.MftWindowDisabled = true;
  const NtfsOpenResult opened = volume.OpenNtfsVolume(false);
  // With require_ntfs false, the outcome is Opened, ReaderFailed or CannotLoadMft; only
  // ReaderFailed leaves all the outputs untouched.
  if (opened == NtfsOpenResult::ReaderFailed)
    return;
  // Both values are narrowed to int32 for the caller.
  cluster_count = static_cast<int32_t>(volume.NtfsClusterCount);
  sectors_per_cluster = static_cast<int32_t>(volume.SectorsPerCluster());
  if (opened != NtfsOpenResult::Opened)
    return;
  // The bitmap is preset to two sectors of zeros; a resident value is then copied over its start.
  bitmap.assign(static_cast<size_t>(2 * volume.BytesPerSector()), 0);
  // The count must be set first: with a count of 0, ReadMftRecord rejects record 6.
  volume.SetMftRecordCount();
  std::vector<uint8_t> record;
  if (volume.ReadMftRecord(kBitmapRecord, record, true))
    volume.LoadVolumeBitmap(record, bitmap);
}

}  // namespace kestory
