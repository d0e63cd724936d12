/*
 * Rereads a catalogued NTFS record from its volume and proposes a file name for saving it, opening
 * the volume, reading the record by number and closing the volume again on every path.
 */
#include "ntfs/mft_record_dump.h"

#include "disk/drive_info.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs_volume.h"

namespace kestory {

std::vector<uint8_t> ReadEntryMftRecord(const FileInfo& entry, DeviceOpener opener) {
  std::vector<uint8_t> record;
  const bool known_drive =
      entry.DriveIndex >= 0 && entry.DriveIndex < static_cast<int32_t>(Drives.size());
  // A drive index out of range is accepted only when a byte source is given.
  if (entry.Kind != NtfsRecord || (!known_drive && !opener))
    return record;
  CurrentDriveScope drive(entry.DriveIndex);
  // A drive that is not known gets the letter "?".
  const std::string letter = known_drive ? std::string(1, Drives[entry.DriveIndex].Letter) : "?";
  NtfsVolume volume(letter, std::move(opener));
  volume.MftWindowDisabled = true;
  if (volume.OpenNtfsVolume(false) == NtfsOpenResult::Opened) {
    volume.SetMftRecordCount();
    // A record without the "FILE" signature is dropped, so the caller gets either an empty vector
    // or a signed record.
    if (!volume.ReadMftRecordDirect(entry.RecordNo, record) || !HasFileSignature(record))
      record.clear();
  }
  volume.Close();
  return record;
}

std::string MftDumpName(std::string_view name) {
  const size_t dot = name.rfind('.');
  // With no dot, or only a leading dot, the whole name is kept: "a.txt" gives "a.mft.bin" and
  // ".hidden" gives ".hidden.mft.bin".
  std::string stem(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
  return stem + ".mft.bin";
}

}  // namespace kestory
