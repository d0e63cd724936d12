// The NTFS engine's access layer for one volume: the boot sector and geometry, MFT record 0 (the
// $MFT file itself), MFT records by number (through a large read-ahead window of $MFT data or one
// at a time), attribute values through their data runs, and the volume and MFT bitmaps.
//
// An NtfsVolume lives for one scan, one record count, one bitmap load or one data copy. It owns
// its sector reader and publishes it as CurrentReader while it is open.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "disk/sector_reader.h"
#include "ntfs/data_runs.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_boot_sector.h"

namespace kestory {

class TScanThread;

// Read-ahead store of $MFT data: Count clusters from cluster First of $MFT. Empty: First = -1,
// Count = 0. Record n lies at (n - First * p) * record size, p records to a cluster.
struct MftWindowStore {
  int64_t First = -1;
  int32_t Count = 0;
  // Left uninitialised (tens of MiB, on huge pages where the system has them): only the Count
  // clusters a fill wrote are ever read.
  struct LargeBlockDeleter {
    void operator()(uint8_t* block) const;
  };
  std::unique_ptr<uint8_t[], LargeBlockDeleter> Storage;
  size_t StorageBytes = 0;

  bool Holds(int64_t cluster) const { return cluster >= First && cluster < First + Count; }
  // Empties the window and releases its storage.
  void Empty();
};

enum class NtfsOpenResult {
  Opened,
  ReaderFailed,   // the sector reader could not open the volume (it has logged why)
  NotNtfs,        // the boot sector is not NTFS, or its total or cluster size is zero
  CannotLoadMft,  // MFT record 0 could not be loaded
};

class NtfsVolume {
 public:
  static constexpr int32_t kReaderBufferSectors = 64;
  // The window holds up to this many clusters of $MFT, and never more than kMftWindowLargestBytes
  // (fewer clusters on volumes with clusters above 4 KiB).
  static constexpr int64_t kMftWindowClusters = 16384;
  static constexpr int64_t kMftWindowLargestBytes = int64_t{64} * 1024 * 1024;

  // letter: the drive letter ("?" for the current drive when it has none). opener: the byte source
  // under the reader; empty opens the letter's device. scan: the scan thread for ReportLog, or
  // null outside a scan.
  explicit NtfsVolume(std::string letter, DeviceOpener opener = {}, TScanThread* scan = nullptr);
  ~NtfsVolume();
  NtfsVolume(const NtfsVolume&) = delete;
  NtfsVolume& operator=(const NtfsVolume&) = delete;

  // Opens the reader, reads the boot sector and geometry, empties the window and loads record 0.
  // require_ntfs: the scan's and the count's test of the boot sector (the bitmap load and the
  // restore pass false). Shows nothing itself for CannotLoadMft; the caller decides.
  NtfsOpenResult OpenNtfsVolume(bool require_ntfs);
  // Releases record 0, the window, the bitmaps and the reader (and clears CurrentReader).
  void Close();

  bool LoadMftRecordZero();

  // Record n with fix-ups applied, through the window (filling it when allowed) unless records
  // are larger than a cluster or the window is disabled. On failure the buffer is cleared.
  bool ReadMftRecord(int32_t record_number, std::vector<uint8_t>& buffer, bool allow_fill);
  // Record n read by itself through $MFT's data runs; on failure the buffer is cleared.
  bool ReadMftRecordDirect(int32_t record_number, std::vector<uint8_t>& buffer);
  // count clusters of $MFT data from vcn, through record 0's unnamed $DATA or, beyond it, through
  // the first extension record (named in record 0's $ATTRIBUTE_LIST) whose $DATA holds vcn. The
  // extension records are read once per volume. Nothing is read once StopRequested is set.
  bool ReadMftClusters(int64_t vcn, int64_t count, std::span<uint8_t> destination);

  // Reads count clusters at a logical cluster into the destination (never past its end, never
  // past the volume's last cluster); a cluster beyond the volume leaves the destination as it
  // is. Returns the bytes read.
  uint64_t ReadClusters(int64_t count, std::span<uint8_t> destination, int64_t cluster);
  // count clusters of a non-resident attribute from first_vcn; sparse runs, and clusters that
  // cannot be read, come back as zeros.
  // False when a VCN is not mapped or the destination has no room for count clusters.
  bool ReadAttributeClusters(const NtfsAttribute& attribute, int64_t count,
                             std::span<uint8_t> destination, int64_t first_vcn);
  // The value of an attribute into a destination sized by the caller (allocated size when
  // non-resident, value length when resident); never writes past its end.
  bool ReadAttributeValue(const NtfsAttribute& attribute, std::span<uint8_t> destination);
  // The same into a buffer this call sizes; false when the size is negative or larger than the
  // volume.
  bool ReadAttributeValue(const NtfsAttribute& attribute, std::vector<uint8_t>& value);

  // MftRecordCount from the data size of record 0's unnamed $DATA (its value length when
  // resident); 0 without one.
  uint32_t SetMftRecordCount();
  // MftBitmap from record 0's unnamed $BITMAP; false without one, or when it claims more clusters
  // than one bit per record needs (damage). Only the clusters the records need are read.
  bool LoadMftBitmap();
  bool MftRecordAllocated(int64_t record_number) const;
  // Loads a volume bitmap from the unnamed $DATA of a $Bitmap record (record 6): non-resident
  // values are read as allocated-size bytes, a resident value is copied over the start of the
  // bitmap (growing it when shorter). False without such a $DATA.
  bool LoadVolumeBitmap(std::span<const uint8_t> bitmap_record, std::vector<uint8_t>& bitmap);
  // Reads record 6 (window fill allowed) and loads VolumeBitmap from it.
  bool LoadVolumeBitmap();

  int64_t BytesPerSector() const { return Geometry.BytesPerSector; }
  int64_t SectorsPerCluster() const { return Geometry.SectorsPerCluster; }
  int64_t ClusterBytes() const { return Geometry.ClusterBytes(); }
  // Records per cluster (0 when records are larger than a cluster).
  int64_t RecordsPerCluster() const;
  // The clusters the window holds at most on this volume.
  int64_t MftWindowClusters() const;

  std::unique_ptr<TBuffer> Reader;
  NtfsBootSectorBytes NtfsBootSector{};
  NtfsGeometry Geometry;
  int64_t NtfsClusterCount = 0;
  int32_t MftRecordSize = 0;
  std::vector<uint8_t> MftRecordZero;
  std::vector<uint8_t> VolumeBitmap;
  std::vector<uint8_t> MftBitmap;
  MftWindowStore MftWindow;
  bool MftWindowDisabled = false;
  // Number of MFT records (the upper bound of record numbers).
  uint32_t MftRecordCount = 0;
  // Why OpenNtfsVolume refused the volume (a text number), 0 when it did not.
  int RefusalText = 0;
  TScanThread* ScanThread = nullptr;

 private:
  std::unique_ptr<TBuffer> OpenReader(int32_t buffer_sectors);
  bool ReadMftClustersThroughList(int64_t vcn, int64_t count, std::span<uint8_t> destination);
  // Reads the records named by type-0x80 entries of record 0's $ATTRIBUTE_LIST that hold an
  // unnamed non-resident $DATA, once per volume, in list order.
  void LoadMftExtensions();
  bool CopyRecordFromWindow(int64_t record_number, std::vector<uint8_t>& buffer);
  bool FillMftWindow(int64_t cluster);
  void ReportRecordError(int64_t index, int64_t clusters);
  int64_t VolumeBytes() const;

  std::string letter_;
  DeviceOpener opener_;
  bool walking_attribute_list_ = false;
  std::vector<std::vector<uint8_t>> mft_extensions_;
  bool mft_extensions_loaded_ = false;
};

// Cluster c is in use when bit (c mod 8) of byte c / 8 is set; clusters beyond the bitmap count as
// in use.
bool ClusterInUse(const std::vector<uint8_t>& bitmap, int64_t cluster);

// For drive cleaning: the number of MFT records of the current drive and how many of them are
// deleted file records (read, not allocated in the MFT bitmap, neither in use nor a directory).
// Both stay 0 when the volume is not NTFS or has no MFT bitmap. opener as for NtfsVolume.
void CountNtfsRecords(int32_t& records, int32_t& deleted_files, DeviceOpener opener = {});

// For SmartScan: the current drive's cluster bitmap, cluster count and sectors per cluster.
// Nothing is reported when a step fails; the caller gets whatever was loaded.
void LoadNtfsVolumeBitmap(std::vector<uint8_t>& bitmap, int32_t& cluster_count,
                          int32_t& sectors_per_cluster, DeviceOpener opener = {});

}  // namespace kestory
