// The catalogue as scan and recover print it on stdout: one line per listed entry, a JSON object
// holding the array of entries, or CSV with a header row.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "catalogue/file_info.h"
#include "cli/cli_options.h"

namespace kestory::cli {

// An entry that the listing shows (and recover may restore): it belongs to a drive and has a name.
bool IsListed(const FileInfo& entry);

// Whether a name contains the text, in any case (ASCII letters).
bool NameContains(std::string_view name, std::string_view text);

// Writes every listed entry of the catalogue in the format; with name, only the entries whose
// name contains it. JSON is one object, {"partial": ..., "entries": [...]}: partial is true when
// the scan was stopped before its end.
void WriteCatalogueListing(std::ostream& out, OutputFormat format, bool partial = false,
                           const std::optional<std::string>& name = std::nullopt);

// The machine-readable forms of an entry's fields, shared by the listing and recover's outcome.
// How the entry was found: "deleted" (the file system's own records), "swept" (records found by
// sweeping the volume) or "carved" (by its signature).
std::string_view KindName(uint8_t kind);
// "C:" for a lettered drive, else its device path, as the listing's "drive" field.
std::string DriveName(int32_t drive_index);
// The device or image the entry's volume is read from ("/dev/sdb1", "disk.img", "disk.img#p2").
std::string DriveDevice(int32_t drive_index);
// "2020-01-01T12:00:00+01:00": the local date-time with the offset it was taken with; "" when the
// volume holds no date.
std::string IsoDateTimeWithOffset(DateTime value);

}  // namespace kestory::cli
