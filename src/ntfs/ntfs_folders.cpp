#include "ntfs/ntfs_folders.h"

#include <cctype>

#include "app/text_ids.h"
#include "app/texts.h"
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
constexpr int32_t kFolderTableStep = 100'000;
// FindAttribute passes this many attributes at most; a record holds far fewer.
constexpr int32_t kMaxAttributeSkip = 4096;

std::string DrivePrefix(char letter) {
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) +
         ":\\";
}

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
    name.ParentId = static_cast<int32_t>(platform::ReadLe32(value, kFileNameParent));
    for (size_t i = 0; i < length && kFileNameText + 2 * i + 2 <= value.size(); ++i)
      name.Name.push_back(static_cast<char16_t>(platform::ReadLe16(value, kFileNameText + 2 * i)));
    chosen = std::move(name);
  }
  return chosen;
}

const FolderInfo* FindFolder(const DriveInfo& drive, int32_t folder_id) {
  for (int32_t i = 0; i < drive.FolderCount; ++i) {
    if (drive.FolderTable[i].FolderId == folder_id)
      return &drive.FolderTable[i];
  }
  return nullptr;
}

void AddFolder(DriveInfo& drive, const FolderInfo& folder) {
  if (drive.FolderCount >= static_cast<int32_t>(drive.FolderTable.size()))
    drive.FolderTable.resize(static_cast<size_t>(drive.FolderCount) + kFolderTableStep);
  drive.FolderTable[drive.FolderCount] = folder;
  ++drive.FolderCount;
}

std::string NtfsFolderPath(int32_t record_number, bool& in_recycle_bin, NtfsVolume& volume,
                           DriveInfo& drive) {
  std::string chain;
  int32_t n = record_number;
  std::vector<uint8_t> record;
  for (int level = 0; n > RootFolderId && level < kMaxFolderDepth; ++level) {
    if (static_cast<uint32_t>(n) > volume.MftRecordCount)
      break;
    if (const FolderInfo* known = FindFolder(drive, n)) {
      chain = known->Name + "\\" + chain;
      in_recycle_bin = in_recycle_bin || known->IsRecycleBin;
      n = known->ParentId;
      continue;
    }
    if (!volume.ReadMftRecord(n, record, false))
      return UiText(text::kFolderPathError);

    FolderInfo folder;
    folder.FolderId = n;
    folder.FsCode = drive.FsType;
    folder.Letter = drive.Letter;
    const uint16_t flags = MftRecordFlags(record);
    std::optional<NtfsFileName> name;
    if ((flags & kMftRecordIsDirectory) != 0)
      name = ChooseFileName(record);
    if (name) {
      folder.Name = WideToAnsi(name->Name);
      folder.ParentId = name->ParentId;
    } else {
      folder.Name = UiText(text::kDeletedFolder) + " " + std::to_string(n);
      folder.ParentId = RootFolderId;
      folder.Deleted = true;
    }
    if ((flags & kMftRecordInUse) == 0)
      folder.Deleted = true;
    folder.IsRecycleBin = folder.Name == RecycleBinFolderName && folder.ParentId == RootFolderId;
    AddFolder(drive, folder);
    in_recycle_bin = in_recycle_bin || folder.IsRecycleBin;
    chain = folder.Name + "\\" + chain;
    n = folder.ParentId;
  }
  return DrivePrefix(drive.Letter) + chain;
}

}  // namespace kestory
