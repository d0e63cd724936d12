// One NTFS file record met by the sweep, outside any readable MFT: the tests that make a block a
// usable record, its attribute walk, the name that names it, and the volume reads it needs.
//
// Besides the header fields of ntfs/mft_record.h, the sweep reads the record's own number, the
// 32-bit value at 0x2C (NTFS 3.1 records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ntfs/ntfs_attribute.h"

namespace kestory {

struct DriveInfo;
struct SweepGeometry;

constexpr size_t kSweptRecordNumber = 0x2C;
// The check words that every intact 1,024-byte record repeats at the end of its two strides.
constexpr size_t kSweptFirstCheckWord = 510;
constexpr size_t kSweptSecondCheckWord = 1022;
constexpr size_t kSweptSmallestRecord = 1024;
constexpr size_t kSweptLargestRecord = 4096;

// The record size to sweep with: the geometry's NtfsRecordBytes when it is a power of two from
// 1,024 to 4,096 bytes, else 1,024.
size_t SweptRecordBytes(const SweepGeometry& geometry);

// True when the block (one record, as large as the swept record size) starts with "FILE", holds
// the same word at 510 and 1,022, names its first attribute within the record and its update
// sequence array below the record's end, and its fix-ups (applied here) lie inside the record.
bool PrepareSweptRecord(std::span<uint8_t> record);

// The record's attributes in order. The walk ends at type 0xFFFF, at a length of 0, shorter than
// an attribute header or above the record size, or at an attribute that runs past the record.
std::vector<NtfsAttribute> SweptAttributes(std::span<const uint8_t> record);
// The first attribute of a type; unnamed_only passes over named ones (a $DATA with a name is an
// alternate stream, not the file's content).
std::optional<NtfsAttribute> FirstSweptAttribute(std::span<const uint8_t> record, uint16_t type,
                                                 bool unnamed_only);

struct SweptFileName {
  std::u16string Name;
  int32_t ParentId = 0;
};

// The $FILE_NAME that names the record: the first Win32 name (namespace bit 0), else the first
// DOS name (bit 1), else (with allow_posix) the first POSIX name (namespace 0). None without a
// non-empty name.
std::optional<SweptFileName> ChooseSweptFileName(std::span<const uint8_t> record,
                                                 bool allow_posix = true);

// The folder id of a parent reference (record number in the low 48 bits, sequence number in the
// top 16): the root (5) for a reference to one of the first 24 records made without a sequence
// number, and for a record number beyond 31 bits; else the record number.
int32_t SweptParentId(uint64_t reference);

// The names of NTFS system files and folders, which never become entries.
bool IsSweptSystemName(const std::string& name);

// Reads an attribute's value through the sweep geometry: resident values from the record,
// non-resident ones cluster by cluster from the device (StartOffset + cluster x
// NtfsSectorsPerCluster x SectorBytes; sparse runs as zeros), at most limit bytes. False when the
// value is larger than limit or a cluster cannot be mapped or read.
bool ReadSweptAttributeValue(const DriveInfo& drive, const NtfsAttribute& attribute, int64_t limit,
                             std::vector<uint8_t>& value);

}  // namespace kestory
