#include "ntfs/ntfs_folders.h"

#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/drive_folders.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_attribute.h"
#include "platform/little_endian.h"
#include "restore/recycle_bin.h"

namespace kestory {

namespace {

constexpr size_t kFileNameParent = 0x00;
constexpr size_t kFileNameLength = 0x40;
constexpr size_t kFileNameNamespace = 0x41;
constexpr size_t kFileNameText = 0x42;
constexpr uint8_t kHighestNamespace = 3;
// FindAttribute passes this many attributes at most; a record holds far fewer.
constexpr int32_t kMaxAttributeSkip = 4096;

// Resolves parent references to folder ids of the drive's table, adding the folders it meets.
class FolderResolver {
 public:
  FolderResolver(NtfsVolume& volume, DriveInfo& drive) : volume_(volume), drive_(drive) {}

  // The folder id a parent reference stands for, with the folder in the table.
  int32_t Resolve(uint64_t record, uint16_t sequence) {
    if (record <= static_cast<uint64_t>(RootFolderId) || record > volume_.MftRecordCount ||
        record > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      return RootFolderId;
    }
    const auto n = static_cast<int32_t>(record);
    if (const FolderInfo* known = FindDriveFolder(drive_, n)) {
      if (known->Sequence == 0 || SameFolder(known->Sequence, !known->Deleted, sequence))
        return n;
      return LostFolder(-n, n);
    }
    std::vector<uint8_t> bytes;
    if (!volume_.ReadMftRecord(n, bytes, false))
      return LostFolder(n, n);
    std::optional<NtfsFileName> name;
    if ((MftRecordFlags(bytes) & kMftRecordIsDirectory) != 0)
      name = ChooseFileName(bytes);
    if (!name)
      return LostFolder(n, n);
    if (!SequenceMatches(bytes, sequence))
      return LostFolder(-n, n);

    FolderInfo folder;
    folder.FolderId = n;
    folder.FsCode = drive_.FsType;
    folder.Letter = drive_.Letter;
    folder.Name = WideToAnsi(name->Name);
    folder.ParentId = RootFolderId;  // until its own parent is resolved
    folder.Sequence = MftRecordSequence(bytes);
    folder.Deleted = (MftRecordFlags(bytes) & kMftRecordInUse) == 0;
    folder.IsRecycleBin = folder.Name == RecycleBinFolderName &&
                          name->ParentRecord == static_cast<uint64_t>(RootFolderId);
    AddDriveFolder(drive_, folder);
    pending_.emplace(n, *name);
    return n;
  }

  // The parent id of a folder in the table; resolved now for a folder this resolver added.
  int32_t ParentOf(int32_t folder_id) {
    const auto pending = pending_.find(folder_id);
    if (pending == pending_.end()) {
      const FolderInfo* folder = FindDriveFolder(drive_, folder_id);
      return folder != nullptr ? folder->ParentId : RootFolderId;
    }
    const NtfsFileName name = pending->second;
    pending_.erase(pending);
    const int32_t parent = Resolve(name.ParentRecord, name.ParentSequence);
    if (FolderInfo* folder = FindDriveFolder(drive_, folder_id))
      folder->ParentId = parent;
    return parent;
  }

 private:
  static bool SameFolder(uint16_t current, bool in_use, uint16_t referenced) {
    if (referenced == 0 || current == referenced)
      return true;
    const auto next = static_cast<uint16_t>(referenced + 1);
    return !in_use && current == (next == 0 ? 1 : next);
  }

  // The stand-in "Deleted <n>" under the root for a parent that is gone.
  int32_t LostFolder(int32_t id, int32_t n) {
    if (FindDriveFolder(drive_, id) == nullptr) {
      FolderInfo folder;
      folder.FolderId = id;
      folder.FsCode = drive_.FsType;
      folder.Letter = drive_.Letter;
      folder.Name = UiText(text::kDeletedFolder) + " " + std::to_string(n);
      folder.ParentId = RootFolderId;
      folder.Deleted = true;
      AddDriveFolder(drive_, folder);
    }
    return id;
  }

  NtfsVolume& volume_;
  DriveInfo& drive_;
  // Folders added by this resolver whose own parent reference is still to be resolved.
  std::unordered_map<int32_t, NtfsFileName> pending_;
};

}  // namespace

std::optional<NtfsFileName> ChooseFileName(std::span<const uint8_t> record) {
  std::optional<NtfsFileName> chosen;
  for (int32_t skip = 0; skip < kMaxAttributeSkip; ++skip) {
    std::optional<NtfsAttribute> attribute = FindAttribute(record, kAttrFileName, skip);
    if (!attribute)
      break;
    std::span<const uint8_t> value = attribute->ResidentValue();
    if (value.size() < kFileNameText)
      continue;
    const uint8_t name_space = platform::ReadLe8(value, kFileNameNamespace);
    if (name_space > kHighestNamespace || (chosen && name_space >= chosen->Namespace))
      continue;
    const size_t length = platform::ReadLe8(value, kFileNameLength);
    NtfsFileName name;
    name.Namespace = name_space;
    const FileReference parent = SplitFileReference(platform::ReadLe64(value, kFileNameParent));
    name.ParentRecord = parent.Record;
    name.ParentSequence = parent.Sequence;
    for (size_t i = 0; i < length && kFileNameText + 2 * i + 2 <= value.size(); ++i)
      name.Name.push_back(static_cast<char16_t>(platform::ReadLe16(value, kFileNameText + 2 * i)));
    chosen = std::move(name);
  }
  return chosen;
}

NtfsFolderPlace NtfsFolderPath(uint64_t parent_record, uint16_t parent_sequence,
                               bool& in_recycle_bin, NtfsVolume& volume, DriveInfo& drive) {
  FolderResolver resolver(volume, drive);
  NtfsFolderPlace place;
  place.FolderId = resolver.Resolve(parent_record, parent_sequence);
  // Names from the parent up, joined once at the end.
  std::vector<const std::string*> names;
  std::unordered_set<int32_t> on_path;
  std::vector<int32_t> ids;
  for (int32_t id = place.FolderId; id != RootFolderId;) {
    on_path.insert(id);
    ids.push_back(id);
    const int32_t parent = resolver.ParentOf(id);
    if (on_path.contains(parent)) {
      // A loop of parent links: the path ends here, and the folder that closes the loop hangs
      // from the root so that the folder tree reaches it.
      if (FolderInfo* folder = FindDriveFolder(drive, id))
        folder->ParentId = RootFolderId;
      break;
    }
    id = parent;
  }
  // The table may have grown (and moved) while the chain was resolved: names are read after.
  size_t length = 3;
  for (int32_t id : ids) {
    const FolderInfo* folder = FindDriveFolder(drive, id);
    if (folder == nullptr)
      continue;
    in_recycle_bin = in_recycle_bin || folder->IsRecycleBin;
    names.push_back(&folder->Name);
    length += folder->Name.size() + 1;
  }
  place.Path.reserve(length);
  place.Path = DrivePrefix(drive.Letter);
  for (auto name = names.rbegin(); name != names.rend(); ++name)
    place.Path.append(**name).push_back('\\');
  return place;
}

}  // namespace kestory
