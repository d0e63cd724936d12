// One found file and one found folder: the records every engine appends and every view reads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/cat_string.h"

namespace kestory {

// Which engine produced a record; selects the data routine for restore and preview.
enum FileKind : uint8_t {
  FatEntry = 1,         // FAT12/16 directory walk
  Fat32Entry = 2,       // FAT32 directory walk
  NtfsRecord = 3,       // NTFS MFT scan
  SweptFatEntry = 4,    // FAT entries found by the cluster sweep
  SweptNtfsRecord = 5,  // NTFS records found by the cluster sweep
  CarvedFile = 6,       // SmartScan carving
};

// Recoverability codes (Status): 1..100 are percent intact.
constexpr int8_t kStatusUnknown = -4;
constexpr int8_t kStatusEncrypted = -3;
constexpr int8_t kStatusCompressed = -2;
constexpr int8_t kStatusError = -1;
constexpr int8_t kStatusOverwritten = 0;
constexpr int8_t kStatusExcellent = 100;

constexpr int32_t RootFolderId = 5;

// A node of ClusterChain (kept for the record layout; no engine fills it).
struct ClusterNode {
  int32_t Cluster = 0;
  ClusterNode* Next = nullptr;
  bool Claimed = false;
};

// Date-times are days since 1899-12-30 as a double, local time.
using DateTime = double;

// Fields are ordered by width to keep the record small; names are the catalogue's field names.
struct FileInfo {
  int64_t DataStart = 0;
  int64_t Size = 0;
  ClusterNode* ClusterChain = nullptr;
  DateTime Created = 0;
  DateTime Modified = 0;
  CatString Name;
  CatString Path;
  int64_t MetaCluster = 0;
  int64_t SweepSector = -1;
  std::vector<int64_t>* DataExtents = nullptr;  // kind 5; 1, 2: placed runs; owned by record
  int32_t RecordNo = 0;
  int32_t ParentId = 0;
  int32_t MetaOffset = 0;
  uint16_t TypeIndex = 0;
  int8_t DriveIndex = 0;
  uint8_t Kind = 0;
  char DriveLetter = '?';
  int8_t Status = 0;
  bool DataInBase = false;
  bool Exists = false;
  bool Encrypted = false;
  bool NonResident = false;
  uint8_t Checked = 0;
  std::array<uint8_t, 32> Categories{};  // bit k: member of category k
};

struct FolderInfo {
  int32_t FolderId = 0;
  uint8_t FsCode = 0;
  char Letter = '?';
  int32_t FolderCluster = 0;
  int32_t ParentId = 0;
  std::string Name;
  // NTFS: the folder record's sequence number (0: a stand-in for a lost parent).
  uint16_t Sequence = 0;
  bool Deleted = false;
  bool IsRecycleBin = false;
};

}  // namespace kestory
