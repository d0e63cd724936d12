#include "fat/fat_directory.h"

#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "fat/fat_dates.h"
#include "fat/fat_table.h"
#include "platform/little_endian.h"
#include "platform/text_codec.h"

namespace kestory {

std::vector<FolderInfo> FatFolderList;

namespace {

constexpr size_t kBaseNameBytes = 8;
constexpr size_t kExtensionBytes = 3;
constexpr uint8_t kLastTrimmedByte = 32;
constexpr uint8_t kBadAttributeBits = 0x40 | 0x80;
constexpr size_t kFolderListStep = 100'000;
constexpr char16_t kFillerUnit = 0xFFFF;

struct UnitGroup {
  size_t offset;
  size_t count;
};
constexpr UnitGroup kLongNameGroups[] = {{1, 5}, {14, 6}, {28, 2}};

std::string Trimmed(std::span<const uint8_t> bytes) {
  size_t first = 0;
  size_t end = bytes.size();
  while (first < end && bytes[first] <= kLastTrimmedByte)
    ++first;
  while (end > first && bytes[end - 1] <= kLastTrimmedByte)
    --end;
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                     bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// Only the letters A-Z: the flags do not apply to the code page's other letters.
void LowerAsciiLetters(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
}

std::string BaseName(std::span<const uint8_t> entry) {
  return Trimmed(entry.subspan(0, kBaseNameBytes));
}

// A folder id as its position in FatFolderList.
int32_t NextFolderId() {
  return static_cast<int32_t>(FatFolderList.size()) + RootFolderId;
}

void AppendFolder(const FolderInfo& folder) {
  if (FatFolderList.size() % kFolderListStep == 0)
    FatFolderList.reserve(FatFolderList.size() + kFolderListStep);
  FatFolderList.push_back(folder);
}

}  // namespace

std::string ShortNameBytes(std::span<const uint8_t> entry) {
  std::string name = BaseName(entry);
  std::string extension = Trimmed(entry.subspan(kEntryExtension, kExtensionBytes));
  // Windows (and mtools) store a name like "backup.zip", whose parts are each all lower case, as
  // the upper-case 8.3 name with flags in byte 12 saying which part to show in lower case.
  if (entry.size() > kEntryCaseFlags) {
    const uint8_t flags = entry[kEntryCaseFlags];
    if ((flags & kCaseFlagLowerBase) != 0)
      LowerAsciiLetters(name);
    if ((flags & kCaseFlagLowerExtension) != 0)
      LowerAsciiLetters(extension);
  }
  if (!extension.empty())
    name += "." + extension;
  return name;
}

std::u16string LongNameUnits(std::span<const uint8_t> entry) {
  std::u16string units;
  for (const UnitGroup& group : kLongNameGroups) {
    for (size_t i = 0; i < group.count; ++i) {
      const auto unit = static_cast<char16_t>(platform::ReadLe16(entry, group.offset + 2 * i));
      if (unit == 0)
        break;
      units.push_back(unit);
    }
  }
  return units;
}

std::string LongNameText(std::u16string_view units) {
  std::u16string mapped(units);
  for (char16_t& unit : mapped) {
    if (unit == kFillerUnit)
      unit = u'?';
  }
  return platform::Utf16ToUtf8(mapped);
}

void TrimTrailingQuestionMarks(std::string& name) {
  while (!name.empty() && name.back() == '?')
    name.pop_back();
}

bool PassesAttributeTest(uint8_t attributes) {
  if ((attributes & kBadAttributeBits) != 0)
    return false;
  return (attributes & kAttrVolumeLabel) == 0 || attributes == kAttrLongName;
}

uint32_t FatEntrySet::FirstCluster() const {
  return (uint32_t{platform::ReadLe16(Entry, kEntryClusterHigh)} << 16) |
         platform::ReadLe16(Entry, kEntryClusterLow);
}

uint32_t FatEntrySet::Size() const {
  return platform::ReadLe32(Entry, kEntrySize);
}

DateTime FatEntrySet::Created() const {
  return FatDateTime(platform::ReadLe16(Entry, kEntryCreatedDate),
                     platform::ReadLe16(Entry, kEntryCreatedTime));
}

DateTime FatEntrySet::Modified() const {
  return FatDateTime(platform::ReadLe16(Entry, kEntryModifiedDate),
                     platform::ReadLe16(Entry, kEntryModifiedTime));
}

void MarkLostFirstCharacter(FatEntrySet& set, size_t min_length) {
  std::string& oem = set.ShortNameOem;
  if (set.HasLongName || oem.size() < min_length || oem.empty() ||
      static_cast<uint8_t>(oem[0]) != kDeletedEntryMark)
    return;
  oem[0] = '_';
  set.Name = platform::OemToUtf8(oem);
  TrimTrailingQuestionMarks(set.Name);
}

void ClearFatFolderList() {
  FatFolderList.clear();
  FatFolderList.shrink_to_fit();
}

bool FatDirectoryWalker::ReadEntry(Cursor& cursor, FatRawEntry& entry, int64_t& cluster,
                                   int64_t& offset, int64_t& volume_offset) {
  if (cursor.Ended || cursor.BytesRead >= kMaxDirectoryBytes)
    return false;
  // A chain cannot hold more clusters than the volume has: one that does runs in a loop.
  if (!cursor.FixedRoot &&
      cursor.BytesRead >= (volume_.ClusterLimit() - kFatFirstDataCluster) * volume_.ClusterBytes())
    return false;
  const FatGeometry& geometry = volume_.Geometry();
  const int64_t base = cursor.FixedRoot
                           ? geometry.RootDirectoryStartSector() * geometry.BytesPerSector
                           : volume_.ClusterOffset(cursor.Cluster);
  volume_offset = base + cursor.Position;
  if (volume_.Read(kFatDirectoryEntryBytes, entry.data(), volume_offset) != kFatDirectoryEntryBytes)
    return false;
  cluster = cursor.FixedRoot ? 0 : cursor.Cluster;
  offset = cursor.Position;
  cursor.Position += kFatDirectoryEntryBytes;
  cursor.BytesRead += kFatDirectoryEntryBytes;
  AdvanceCluster(cursor);
  return true;
}

void FatDirectoryWalker::AdvanceCluster(Cursor& cursor) {
  if (cursor.FixedRoot) {
    if (volume_.Geometry().RootDirectoryBytes() - cursor.Position < kFatDirectoryEntryBytes)
      cursor.Ended = true;
    return;
  }
  if (volume_.ClusterBytes() - cursor.Position >= kFatDirectoryEntryBytes)
    return;
  const uint32_t next = volume_.ReadFatEntry(cursor.Cluster);
  // A self-reference or a chain end ends the directory, and so does a value that names no data
  // cluster on the volume (0 or 1 after a cleared chain, or a damaged table).
  if (ClassifyFatValue(next, cursor.Cluster, volume_.Width()) != FatLink::Next ||
      !volume_.IsDataCluster(next)) {
    cursor.Ended = true;
    return;
  }
  cursor.Cluster = next;
  cursor.Position = 0;
}

void FatDirectoryWalker::AssembleSet(Cursor& cursor, FatEntrySet& set) {
  if (set.Entry[kEntryAttributes] != kAttrLongName) {
    set.ShortNameOem = ShortNameBytes(set.Entry);
    set.Name = platform::OemToUtf8(set.ShortNameOem);
    TrimTrailingQuestionMarks(set.Name);
    return;
  }
  // The entries of a long name come last part first; each one read goes in front.
  set.HasLongName = true;
  std::u16string units = LongNameUnits(set.Entry);
  FatRawEntry next{};
  int64_t cluster = 0;
  int64_t offset = 0;
  int64_t volume_offset = 0;
  while (ReadEntry(cursor, next, cluster, offset, volume_offset)) {
    set.Entry = next;
    if (next[kEntryAttributes] != kAttrLongName)
      break;
    units.insert(0, LongNameUnits(next));
  }
  set.Name = LongNameText(units);
  TrimTrailingQuestionMarks(set.Name);
}

bool FatDirectoryWalker::Enter(int64_t cluster, const std::string& name, bool deleted,
                               int32_t parent_id, bool allocated_deleted) {
  if (cluster < 0 || cluster > volume_.ReaderClusterCount())
    return false;
  const bool fixed_root = cluster == 0 && !volume_.IsFat32();
  if (!fixed_root && !volume_.IsDataCluster(cluster))
    return false;
  // A deleted folder whose first cluster is allocated may have given it to a live folder (which
  // also begins with "."): it waits until every other folder has been walked, and is walked only
  // when no folder took that cluster (its chain was left allocated).
  if (deleted && !allocated_deleted && !fixed_root && volume_.ReadFatEntry(cluster) != 0) {
    if (!walked_clusters_.contains(cluster))
      waiting_.push_back({cluster, name, parent_id});
    return false;
  }
  if (!walked_clusters_.insert(cluster).second)
    return false;

  FolderInfo folder;
  folder.FolderId = NextFolderId();
  folder.FolderCluster = static_cast<int32_t>(cluster);
  folder.Name = name;
  folder.ParentId = parent_id;
  folder.Deleted = deleted;
  AppendFolder(folder);

  Frame frame;
  frame.FolderId = folder.FolderId;
  frame.Deleted = deleted;
  frame.SelfCluster = allocated_deleted ? cluster : -1;
  frame.Reading.Cluster = cluster;
  frame.Reading.FixedRoot = fixed_root;
  frame.Reading.Ended =
      fixed_root && volume_.Geometry().RootDirectoryBytes() < kFatDirectoryEntryBytes;
  frames_.push_back(std::move(frame));
  return true;
}

void FatDirectoryWalker::WalkFatDirectory(int64_t cluster, const std::string& name, bool deleted,
                                          int32_t parent_id) {
  // Folders are walked depth first as their entries are met; the folders being walked are kept
  // on a list of their own instead of the call stack, so any depth is walked.
  const size_t base = frames_.size();
  const bool outermost = base == 0;
  Enter(cluster, name, deleted, parent_id);
  while (frames_.size() > base || (outermost && !waiting_.empty())) {
    if (frames_.size() == base) {
      const Waiting folder = waiting_.front();
      waiting_.pop_front();
      Enter(folder.Cluster, folder.Name, true, folder.ParentId, true);
      continue;
    }
    Frame& frame = frames_.back();
    if (frame.Done || StopRequested) {
      frames_.pop_back();
      continue;
    }
    sink_.BeforeEntry();
    FatEntrySet set;
    int64_t meta_offset = 0;
    if (!ReadEntry(frame.Reading, set.Entry, set.MetaCluster, meta_offset, set.VolumeOffset)) {
      frames_.pop_back();
      continue;
    }
    set.MetaOffset = static_cast<int32_t>(meta_offset);
    // A deleted folder's clusters may hold something else by now: it must begin with ".".
    // One whose chain stayed allocated must name its own cluster there.
    if (frame.Deleted && frame.FirstEntry &&
        (BaseName(set.Entry) != "." ||
         (frame.SelfCluster >= 0 && set.FirstCluster() != frame.SelfCluster))) {
      frames_.pop_back();
      continue;
    }
    frame.FirstEntry = false;
    AssembleSet(frame.Reading, set);
    // The walk of this folder goes on after this entry unless it was the last one.
    frame.Done = set.Name.empty() || frame.Reading.Ended;

    const uint8_t attributes = set.Attributes();
    const uint8_t first_byte = set.FirstByte();
    const bool folder_deleted = frame.Deleted;
    const int32_t folder_id = frame.FolderId;
    if (!IsPlausibleFileName(set.Name) || !PassesAttributeTest(attributes))
      continue;
    if (attributes != kAttrLongName && (attributes & kAttrDirectory) == 0 &&
        first_byte != kDeletedEntryMark && !set.Name.empty() && !folder_deleted)
      sink_.LiveFile(set);
    if ((attributes & (kAttrDirectory | kAttrVolumeLabel)) == 0 && first_byte != '.' &&
        !set.Name.empty() && (first_byte == kDeletedEntryMark || folder_deleted))
      sink_.DeletedFile(set, folder_id);
    if ((attributes & kAttrDirectory) != 0 && (attributes & kAttrVolumeLabel) == 0 &&
        first_byte != '.') {
      FatEntrySet folder_set = set;
      if (first_byte == kDeletedEntryMark)
        MarkLostFirstCharacter(folder_set, 1);
      // (frame is not used past this point: entering a folder may move the list.)
      Enter(set.FirstCluster(), folder_set.Name, first_byte == kDeletedEntryMark || folder_deleted,
            folder_id);
    }
  }
}

void FillFatEntry(FileInfo& entry, const FatEntrySet& set, const DriveInfo& drive,
                  const std::string& path, int32_t folder_id) {
  entry.DriveIndex = static_cast<int8_t>(CurrentDrive);
  entry.Kind = drive.FsType == kFsFat32 ? Fat32Entry : FatEntry;
  entry.DriveLetter = drive.Letter;
  entry.Size = set.Size();
  entry.Created = set.Created();
  entry.Modified = set.Modified();
  entry.Name = PoolName(set.Name);
  entry.Path = PoolPath(path);
  entry.ParentId = folder_id;
  entry.MetaCluster = set.MetaCluster;
  entry.MetaOffset = set.MetaOffset;
  entry.SweepSector = -1;
}

}  // namespace kestory
