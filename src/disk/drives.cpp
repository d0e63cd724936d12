// The drive list itself, the selection kept across rebuilds, removal of a drive, and the names
// by which drives and their file systems are known.
#include "disk/drives.h"

#include <algorithm>
#include <cctype>

#include "catalogue/catalogue.h"
#include "platform/device_table.h"
#include "platform/volumes.h"

namespace kestory {

std::vector<DriveInfo> Drives;
int32_t CurrentDrive = 0;

namespace {

constexpr char kVolumeLetterPrefix[] = "\\\\.\\";  // \\.\ then the letter and a colon
constexpr char kSystemDriveLetter = 'C';

char UpperLetter(char letter) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

std::string UpperText(std::string text) {
  for (char& c : text)
    c = UpperLetter(c);
  return text;
}

bool IsSameDrive(const DriveInfo& a, const DriveInfo& b) {
  return a.Letter == b.Letter && a.DevicePath == b.DevicePath && a.StartOffset == b.StartOffset;
}

// The same drive in a rebuilt list: same letter, device paths and byte range. An unallocated area
// is named only by its disk number, which a new enumeration may give to another disk, so its whole
// range must match as well.
bool IsSameVolume(const DriveInfo& a, const DriveInfo& b) {
  return IsSameDrive(a, b) && a.RawDevicePath == b.RawDevicePath && a.EndOffset == b.EndOffset &&
         a.ExtentLength == b.ExtentLength;
}

// After a rebuild, a drive that is still present keeps what the last scan left on it (folder
// table, engine values) at its new position, and the catalogue's entries follow their drive there;
// the entries of a drive that is gone get DriveIndex -1, so that no entry points at another drive.
void CarryScanResults(std::vector<DriveInfo>& previous) {
  std::vector<int32_t> new_position(previous.size(), -1);
  std::vector<bool> taken(Drives.size(), false);
  for (size_t old_index = 0; old_index < previous.size(); ++old_index) {
    for (size_t index = 0; index < Drives.size(); ++index) {
      if (taken[index] || !IsSameVolume(previous[old_index], Drives[index]))
        continue;
      taken[index] = true;
      new_position[old_index] = static_cast<int32_t>(index);
      Drives[index].FolderCount = previous[old_index].FolderCount;
      Drives[index].FolderTable = std::move(previous[old_index].FolderTable);
      Drives[index].EngineValues = std::move(previous[old_index].EngineValues);
      break;
    }
  }
  for (int32_t position = 0; position < CatalogueCount; ++position) {
    FileInfo& entry = Catalogue[position];
    if (entry.DriveIndex < 0)
      continue;
    const size_t old_index = static_cast<size_t>(entry.DriveIndex);
    entry.DriveIndex =
        static_cast<int8_t>(old_index < new_position.size() ? new_position[old_index] : -1);
  }
}

}  // namespace

void RefreshDrives() {
  std::vector<DriveInfo> previous = std::move(Drives);
  std::vector<DriveInfo> selected;
  for (const auto& drive : previous) {
    if (drive.Selected)
      selected.push_back(drive);
  }
  EnumerateDrives();
  RestoreSelection(Drives, selected);
  CarryScanResults(previous);
}

void RestoreSelection(std::vector<DriveInfo>& drives,
                      const std::vector<DriveInfo>& previously_selected) {
  bool kept_any = false;
  for (auto& drive : drives) {
    for (const auto& previous : previously_selected) {
      if (IsSameDrive(drive, previous)) {
        drive.Selected = true;
        kept_any = true;
      }
    }
  }
  if (kept_any)
    return;

  bool removable_found = false;
  for (auto& drive : drives) {
    if (drive.MediaKind == kMediaRemovable) {
      drive.Selected = true;
      removable_found = true;
    }
  }
  if (removable_found)
    return;
  auto system_drive = std::find_if(drives.begin(), drives.end(), [](const DriveInfo& drive) {
    return UpperLetter(drive.Letter) == kSystemDriveLetter;
  });
  if (system_drive != drives.end())
    system_drive->Selected = true;
}

void RemoveDrive(char letter) {
  const char wanted = UpperLetter(letter);
  int32_t removed = -1;
  for (int32_t i = static_cast<int32_t>(Drives.size()) - 1; i >= 0; --i) {
    if (UpperLetter(Drives[i].Letter) == wanted) {
      removed = i;
      break;
    }
  }
  if (removed < 0)
    return;
  Drives.erase(Drives.begin() + removed);

  for (int32_t position = 0; position < CatalogueCount; ++position) {
    FileInfo& entry = Catalogue[position];
    if (entry.DriveIndex == removed) {
      entry.DriveIndex = -1;
    } else if (entry.DriveIndex > removed) {
      --entry.DriveIndex;
    }
  }
}

uint8_t FileSystemCode(const std::string& fs_name) {
  const std::string name = UpperText(fs_name);
  if (name.find("FAT32") != std::string::npos)
    return kFsFat32;
  if (name.find("FAT") != std::string::npos)
    return kFsFat;
  if (name.find("NTFS") != std::string::npos)
    return kFsNtfs;
  return kFsOther;
}

std::string DriveDeviceName(const DriveInfo& drive) {
  if (!drive.RawDevicePath.empty())
    return drive.RawDevicePath;
  if (drive.Letter == '?')
    return drive.DevicePath;
  return kVolumeLetterPrefix + std::string(1, drive.Letter) + ":";
}

bool DriveInImageFile(const DriveInfo& drive) {
  if (drive.InImageFile)
    return true;
  // A drive made before its image was attached, or by hand: its paths tell.
  const std::vector<std::string> images = platform::AttachedImages();
  for (const std::string* path : {&drive.VolumePath, &drive.DevicePath, &drive.DiskPath}) {
    std::string file = *path;
    int partition = 0;
    platform::SplitImagePartitionName(*path, &file, &partition);
    if (!file.empty() && std::find(images.begin(), images.end(), file) != images.end())
      return true;
  }
  return false;
}

}  // namespace kestory
