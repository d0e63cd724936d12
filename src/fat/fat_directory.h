// FAT directories: the 32-byte entries, long-name assembly, and the walk of a directory tree that
// hands every file entry to a sink (the scan records deleted files, the listing collects them).
//
// Directory entry, little-endian:
//   0 base name (8; 0xE5 at byte 0 marks a deleted entry, '.' the "." and ".." entries)
//   8 extension (3)   11 attributes (0x10 directory, 0x08 volume label, 0x0F long-name entry)
//   12 case flags (0x08 base name lower case, 0x10 extension lower case)
//   13 creation time, 10-ms part   14 creation time   16 creation date   20 first cluster, high
//   22 last-write time   24 last-write date   26 first cluster, low   28 size (32)
// Long-name entry (attribute 0x0F): UTF-16 units, 5 at 1, 6 at 14, 2 at 28.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/file_info.h"
#include "fat/fat_volume.h"

namespace kestory {

constexpr size_t kEntryExtension = 8;
constexpr size_t kEntryAttributes = 11;
constexpr size_t kEntryCaseFlags = 12;
constexpr size_t kEntryCreatedFine = 13;
constexpr size_t kEntryCreatedTime = 14;
constexpr size_t kEntryCreatedDate = 16;
constexpr size_t kEntryClusterHigh = 20;
constexpr size_t kEntryModifiedTime = 22;
constexpr size_t kEntryModifiedDate = 24;
constexpr size_t kEntryClusterLow = 26;
constexpr size_t kEntrySize = 28;

constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kDeletedEntryMark = 0xE5;
// Byte 12 of a short entry: show the base name, the extension in lower case.
constexpr uint8_t kCaseFlagLowerBase = 0x08;
constexpr uint8_t kCaseFlagLowerExtension = 0x10;

using FatRawEntry = std::array<uint8_t, kFatDirectoryEntryBytes>;

// The 8.3 name in OEM bytes: the base name and, when not empty, "." and the extension, each
// trimmed of leading and trailing bytes up to 32, and each in lower case (letters A-Z) when the
// entry's case flags (byte 12: 0x08 base name, 0x10 extension) say so.
std::string ShortNameBytes(std::span<const uint8_t> entry);
// The UTF-16 units of a long-name entry: each of its three groups up to its first 0 unit.
std::u16string LongNameUnits(std::span<const uint8_t> entry);
// UTF-16 name units to UTF-8; unpaired surrogates and the filler unit 0xFFFF become "?".
std::string LongNameText(std::u16string_view units);
// Removes every trailing "?".
void TrimTrailingQuestionMarks(std::string& name);
// False when bit 0x40 or 0x80 is set, or bit 0x08 without the whole value being 0x0F.
bool PassesAttributeTest(uint8_t attributes);

// One file or folder as the walk read it: the assembled name and its short entry.
struct FatEntrySet {
  std::string Name;          // UTF-8
  std::string ShortNameOem;  // the 8.3 name's OEM bytes (empty for a long name)
  bool HasLongName = false;
  FatRawEntry Entry{};       // the short entry
  int64_t MetaCluster = 0;   // directory cluster of the set's first entry (0: fixed root)
  int32_t MetaOffset = 0;    // its byte offset in that cluster or in the fixed root
  int64_t VolumeOffset = 0;  // its byte position on the volume

  uint8_t FirstByte() const { return Entry[0]; }
  uint8_t Attributes() const { return Entry[kEntryAttributes]; }
  uint32_t FirstCluster() const;
  uint32_t Size() const;
  DateTime Created() const;
  DateTime Modified() const;
  uint8_t CreatedFine() const { return Entry[kEntryCreatedFine]; }
};

// The catalogue fields every FAT entry takes from its entry set and folder: drive, kind, letter,
// sizes, times, name, path, parent and the place of its first entry. Record number, data start,
// status and ticks are the caller's.
void FillFatEntry(FileInfo& entry, const FatEntrySet& set, const DriveInfo& drive,
                  const std::string& path, int32_t folder_id);

// Replaces a first OEM byte 0xE5 of a short name by '_' and converts it to UTF-8 again (a deleted
// entry's lost first character); min_length 2 keeps a name that is only that byte.
void MarkLostFirstCharacter(FatEntrySet& set, size_t min_length);

// What the walk hands out.
class FatWalkSink {
 public:
  virtual ~FatWalkSink() = default;
  // Before each entry is read.
  virtual void BeforeEntry() {}
  // A live file outside deleted folders.
  virtual void LiveFile(const FatEntrySet& /*set*/) {}
  // A deleted file, or any file inside a deleted folder, in the folder of id folder_id; its name
  // still holds 0xE5 as first character when it was a short entry.
  virtual void DeletedFile(FatEntrySet& set, int32_t folder_id) = 0;
};

// The folders the walks enter, in the order entered; a folder's id is its position + 5.
extern std::vector<FolderInfo> FatFolderList;
void ClearFatFolderList();

class FatDirectoryWalker {
 public:
  // A FAT directory holds at most 65,536 entries, and no more clusters than the volume has; a
  // chain that runs on (a loop) ends at the first of the two limits.
  static constexpr int64_t kMaxDirectoryBytes = 65536 * kFatDirectoryEntryBytes;

  FatDirectoryWalker(FatVolume& volume, FatWalkSink& sink) : volume_(volume), sink_(sink) {}

  // Walks the directory at cluster c (0: the fixed FAT12/16 root) and every directory below it,
  // to any depth. A directory is walked once (which also ends loops). A deleted one whose first
  // cluster is allocated is walked last, and only when no other folder took that cluster and its
  // "." entry names it.
  void WalkFatDirectory(int64_t cluster, const std::string& name, bool deleted, int32_t parent_id);
  // The number of directories being walked (0 outside a walk).
  int32_t Depth() const { return static_cast<int32_t>(frames_.size()); }

 private:
  struct Cursor {
    int64_t Cluster = 0;
    int64_t Position = 0;
    int64_t BytesRead = 0;
    bool FixedRoot = false;
    bool Ended = false;
  };
  struct Frame {
    Cursor Reading;
    int32_t FolderId = 0;
    bool Deleted = false;
    bool FirstEntry = true;
    bool Done = false;
    int64_t SelfCluster = -1;  // the cluster its "." entry must name, or -1
  };
  struct Waiting {
    int64_t Cluster = 0;
    std::string Name;
    int32_t ParentId = 0;
  };
  // Appends the folder record and starts walking the directory; false when it is not walked now.
  bool Enter(int64_t cluster, const std::string& name, bool deleted, int32_t parent_id,
             bool allocated_deleted = false);
  // Reads the entry at the cursor and moves the cursor past it (to the next cluster of the chain
  // when the cluster is used up). False when nothing more can be read.
  bool ReadEntry(Cursor& cursor, FatRawEntry& entry, int64_t& cluster, int64_t& offset,
                 int64_t& volume_offset);
  void AdvanceCluster(Cursor& cursor);
  // Completes the set whose first entry is in set.Entry: a short entry's name, or a long name
  // with the entries that follow it up to its short entry (which becomes set.Entry).
  void AssembleSet(Cursor& cursor, FatEntrySet& set);

  FatVolume& volume_;
  FatWalkSink& sink_;
  std::vector<Frame> frames_;
  std::deque<Waiting> waiting_;
  std::unordered_set<int64_t> walked_clusters_;
};

}  // namespace kestory
