// The recorded times of a restored file: the last-write time (futimens, the last-access time left
// as it is) and, where the destination keeps one, the creation time (ntfs-3g's
// "system.ntfs_crtime" attribute; other file systems refuse it and it is skipped silently).
#pragma once

#include <cstdint>
#include <optional>

#include "catalogue/file_info.h"
#include "restore/restore_stream.h"

namespace kestory {

// The entry's local date-time as Unix time (UTC), in milliseconds; none for a missing date
// (IsMissingDate) and for a value that names no time between the years 1601 and 9999.
std::optional<int64_t> LocalDateTimeToUnixMilliseconds(DateTime local);

// Sets the entry's Modified and Created on the open output file; a missing date leaves that time
// of the file alone. It flushes the stream first, so that no buffered write changes the
// last-write time afterwards. False when a recorded last-write time could not be set (the
// creation time is best effort and never makes it false).
bool SetOriginalFileTimes(const FileInfo& entry, RestoreFileStream& output);

}  // namespace kestory
