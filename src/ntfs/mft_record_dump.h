// The MFT record behind a catalogue entry of the MFT scan, read again from its volume so that an
// expert can save it ("Read selected MFT").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/file_info.h"
#include "disk/sector_reader.h"

namespace kestory {

// The entry's file record as the volume holds it now (fix-ups applied, record size of the
// volume); empty when the entry is not an NTFS record, its drive is gone, or the record cannot be
// read. opener: the byte source under the reader; empty opens the drive's device.
std::vector<uint8_t> ReadEntryMftRecord(const FileInfo& entry, DeviceOpener opener = {});

// The name proposed for the dump: the entry's name with its extension replaced by ".mft.bin".
std::string MftDumpName(std::string_view name);

}  // namespace kestory
