/*
 * Restores a carved entry straight from the raw device of its drive. CopyCarvedFile checks the
 * drive index, opens the device and picks one of two copiers: resident hits take the data parsed
 * out of the 1024-byte file record at DataStart; other entries copy Size bytes from DataStart in
 * blocks of up to 0x800000 bytes. Both add the bytes written to RestoreCurrentFileBytes and report
 * progress after each write.
 */
#include "smart/carved_file_restore.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/front_end.h"
#include "catalogue/scan_session.h"
#include "disk/drive_info.h"
#include "platform/device.h"
#include "restore/restore_writer.h"
#include "sweep/resident_file_record.h"
#include "sweep/sweep_device.h"

namespace kestory {
namespace {

constexpr int64_t kCopyBlockBytes = 0x800000;
constexpr int64_t kRecordBytes = 1024;

RestoreResult CopyResidentRecord(const FileInfo& entry, platform::ByteSource& device,
                                 RestoreStream& output) {
  // A resident hit larger than one record cannot come from a single record, so it is refused
  // before any read.
  if (entry.Size > kRecordBytes)
    return kRestoreReadError;
  std::vector<uint8_t> record(kRecordBytes);
  // The whole record must come back; a short read fails the file.
  if (entry.DataStart < 0 || device.ReadAt(record.data(), record.size(),
                                           static_cast<uint64_t>(entry.DataStart)) != kRecordBytes)
    return kRestoreReadError;
  std::vector<uint8_t> data;
  std::string name;
  int64_t size = 0;
  if (!IsResidentFileRecord(record, &data, name, size))
    return kRestoreReadError;
  const auto count = static_cast<int64_t>(data.size());
  const int64_t taken = output.Write(data.data(), count);
  // A negative write result adds nothing to the byte count.
  RestoreCurrentFileBytes += std::max<int64_t>(taken, 0);
  ReportRestoreProgress(output.Size());
  return taken == count ? kRestored : kRestoreWriteFailed;
}

RestoreResult CopyRange(const FileInfo& entry, platform::ByteSource& device,
                        RestoreStream& output) {
  if (entry.DataStart < 0 || entry.Size < 0)
    return kRestoreReadError;
  // Never more than the entry's size is read: the tail of a block past the file is not copied.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(kCopyBlockBytes, entry.Size)));
  int64_t written = 0;
  while (written < entry.Size) {
    // Messages are pumped before each block so that a stop asked for in the interface is seen by
    // the StopRequested check below.
    if (CurrentFrontEnd() != nullptr)
      CurrentFrontEnd()->ProcessMessages();
    if (StopRequested)
      return kRestoreInterrupted;
    // Example: Size 20 MiB with an 8 MiB buffer gives reads of 8, 8 and 4 MiB.
    const int64_t wanted =
        std::min<int64_t>(static_cast<int64_t>(buffer.size()), entry.Size - written);
    const int64_t read = device.ReadAt(buffer.data(), static_cast<size_t>(wanted),
                                       static_cast<uint64_t>(entry.DataStart + written));
    if (read < 0)
      return kRestoreReadError;
    // A zero read ends the loop; the check after it turns the shortfall into a read error.
    if (read == 0)
      break;
    const int64_t taken = output.Write(buffer.data(), read);
    written += std::max<int64_t>(taken, 0);
    RestoreCurrentFileBytes += std::max<int64_t>(taken, 0);
    ReportRestoreProgress(output.Size());
    // A write that stores less than given (a full disk) fails the file.
    if (taken < read)
      return kRestoreWriteFailed;
    // A short read means the device ended, so no further read is tried.
    if (read < wanted)
      break;
  }
  // The device ended before the file did: what is missing is not there to be restored.
  if (written < entry.Size)
    return kRestoreReadError;
  return kRestored;
}

}  // namespace

RestoreResult CopyCarvedFile(const FileInfo& entry, RestoreStream& output) {
  CurrentDriveScope drive_scope(entry.DriveIndex);
  if (entry.DriveIndex < 0 || entry.DriveIndex >= static_cast<int32_t>(Drives.size()))
    return kRestoreDiskOpenError;
  const DriveInfo& drive = Drives[static_cast<size_t>(entry.DriveIndex)];
  // The device is opened anew for each restored entry and released when the function returns.
  std::unique_ptr<platform::ByteSource> device = platform::OpenDevice(SweepDevicePath(drive));
  if (device == nullptr)
    return kRestoreDiskOpenError;
  try {
    if (entry.RecordNo == kResidentRecordHit)
      return CopyResidentRecord(entry, *device, output);
    return CopyRange(entry, *device, output);
  } catch (...) {
    return kRestoreReadError;
  }
}

}  // namespace kestory
