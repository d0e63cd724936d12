// The drive list itself, the selection kept across rebuilds, removal of a drive, and the names
// by which drives and their file systems are known.
#include "disk/drives.h"

#include <algorithm>
#include <cctype>

#include "catalogue/catalogue.h"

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

}  // namespace

void RefreshDrives() {
  std::vector<DriveInfo> selected;
  for (const auto& drive : Drives) {
    if (drive.Selected)
      selected.push_back(drive);
  }
  EnumerateDrives();
  RestoreSelection(Drives, selected);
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

}  // namespace kestory
