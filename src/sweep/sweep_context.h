// The state of one sweep of one drive, handed to the detectors chunk by chunk.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/file_info.h"

namespace kestory {

class CurrentFileSystem;
class TScanThread;
struct DriveInfo;

// Where the sweep met the start of a FAT directory (a "." slot followed by a ".." slot): the
// sector that holds it and the directory's own cluster, as the "." slot names it.
struct DirectorySighting {
  int64_t Sector = 0;
  uint32_t Cluster = 0;
  bool operator==(const DirectorySighting&) const = default;
  auto operator<=>(const DirectorySighting&) const = default;
};

// The sweep keeps the first this many directory starts it meets.
constexpr size_t kMaxDirectorySightings = 4096;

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
  // One flag per MFT record number already catalogued by this sweep (grown on demand).
  std::vector<bool> SeenRecords;
  // A cluster's bytes for the header check of the cft setting.
  std::vector<uint8_t> HeaderCheckBuffer;
  // The creation-date window of swept FAT slots: after 2000-01-01, before now.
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
};

}  // namespace kestory
