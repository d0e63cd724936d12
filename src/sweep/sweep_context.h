// The state of one sweep of one drive, handed to the detectors chunk by chunk.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/file_info.h"

namespace kestory {

class CurrentFileSystem;
class TScanThread;
struct DriveInfo;

// Where the sweep met the start of a FAT directory (a "." slot followed by a ".." slot): the
// sector that holds it, the directory's own cluster, as the "." slot names it, and its parent's
// cluster, as the ".." slot names it (0: the root).
struct DirectorySighting {
  int64_t Sector = 0;
  uint32_t Cluster = 0;
  uint32_t Parent = 0;
  bool operator==(const DirectorySighting&) const = default;
  auto operator<=>(const DirectorySighting&) const = default;
};

// The sweep keeps the first this many directory starts it meets.
constexpr size_t kMaxDirectorySightings = 4096;

// A folder's entry met by the sweep: the sector that holds its slot, the folder's first cluster
// and its name.
struct SweptFolderSlot {
  int64_t Sector = 0;
  uint32_t Cluster = 0;
  std::string Name;
};

// The sweep keeps the first this many folder entries it meets.
constexpr size_t kMaxFolderSlots = 65536;

struct SweepContext {
  TScanThread* Scan = nullptr;  // null when run on the main thread (tests)
  int32_t Mode = 0;             // kSweepRaw, kSweepFat or kSweepNtfs (catalogue/scan_session.h)
  int32_t DriveIndex = 0;
  DriveInfo* Drive = nullptr;
  // Sector (relative to StartOffset) of the first byte handed to the detector.
  int64_t ChunkSector = 0;
  // RecordNo of the next swept FAT entry the slot detector makes: -1, -2, ...; the finishing
  // pass moves them above the highest MFT record number.
  int32_t NextFatStamp = -1;
  // The highest MFT record number this sweep catalogued.
  int32_t HighestRecordNo = 0;
  // One flag per MFT record number already catalogued by this sweep (grown on demand), for the
  // first NTFS volume met (and records of no known volume), and for each later volume.
  std::vector<bool> SeenRecords;
  std::vector<std::vector<bool>> LaterVolumeSeenRecords;
  // A cluster's bytes for the header check of the cft setting.
  std::vector<uint8_t> HeaderCheckBuffer;
  // The date window of volume labels: after 2000-01-01, before now.
  DateTime DateFloor = 0;
  DateTime Now = 0;
  // CatalogueCount when the sweep began: the entries from here on are this sweep's.
  int32_t FirstEntry = 0;
  // The finishing pass of swept NTFS entries: the folder path of the previous entry's parent.
  int32_t LastParentId = -1;
  std::string LastFolderPath;
  // FAT directory starts met by the slot detector (at most kMaxDirectorySightings): without a
  // FAT32 boot sector they tell the old volume's cluster size and data start.
  std::vector<DirectorySighting> DirectorySightings;
  // The file system now on the area, read on first use (CurrentFileSystemOf): what it owns is
  // existing, everything else the sweep finds is lost.
  std::shared_ptr<CurrentFileSystem> Current;
  // Folder entries met by the slot detector (at most kMaxFolderSlots): the names of the folders
  // that the directory starts tell apart.
  std::vector<SweptFolderSlot> FolderSlots;
  // First cluster -> catalogue position of the entries the slot detector made.
  std::unordered_map<uint32_t, int32_t> SweptFatClaims;
  // Sectors where the slot detector met directory entries of any kind, ascending (a stretch read
  // again may repeat some): a directory's later clusters are told by them.
  std::vector<int64_t> DirectorySlotSectors;
};

}  // namespace kestory
