// The NTFS volumes of a swept area, worked out from the "$MFT" records the sweep meets: where each
// volume's clusters start on the device, which of its MFT's places holds a given record, and so
// where a swept record's data clusters are counted from.
//
// Record 0 of an MFT names the cluster its $MFT data starts at (L) and, through its allocated
// size over its clusters, the cluster size (C); record 1 names where $MFTMirr starts (M). The
// same record 0 is met in the MFT itself and in the mirror, so the volume starts either at the
// place met - L x C or at the place met - M x C. A start is taken only when the volume's other
// structures agree with it: an NTFS boot sector there that names the same $MFT cluster and
// cluster size, or the MFT at start + L x C holding record 0 and the first record the mirror does
// not hold, with the mirror's copy of record 0 at start + M x C.
#pragma once

#include <cstdint>
#include <span>

namespace kestory {

struct DriveInfo;
struct FileInfo;
struct SweepGeometry;

// Notes the volume that a record 0 named "$MFT" (fix-ups applied) met at a device byte offset
// tells of, once per volume; reads the places it names through the swept NTFS device.
void NoteSweptMftRecord(std::span<const uint8_t> record, int64_t position, DriveInfo& drive);

// The index in geometry.NtfsVolumes of the volume whose MFT holds record `number` at the device
// byte offset `position`; -1 when no volume met so far has it there.
int32_t SweptNtfsVolumeAt(const SweepGeometry& geometry, int64_t position, int64_t number,
                          int64_t record_bytes);

// The volume index of a swept entry (kind SweptNtfsRecord) from its sweep position: the volume
// whose MFT holds its record in the sector where it was found; -1 for none.
int32_t SweptEntryVolume(const DriveInfo& drive, const FileInfo& entry);

// Record numbers and folder ids are only unique within one volume: the key that tells the
// volumes apart (0 for records of the first volume met and records of no known volume, 1 for
// the second, ...), and a record number or folder id made unique with it. The root and the
// system records stay as they are (their paths end at the root of every volume).
int32_t SweptNtfsVolumeKey(int32_t volume_index);
int32_t KeyedSweptFolderId(int32_t folder_id, int32_t key);
// The record number of a keyed folder id.
int32_t UnkeyedSweptFolderId(int32_t folder_id);

// Where a swept record's data clusters lie: the device byte offset of cluster 0, the cluster
// size in sectors (0: unknown, the file's own sizes tell) and the sectors the volume has from
// that start.
struct SweptDataPlace {
  bool Known = false;  // false: no start agrees with the records; nothing may be read
  int64_t Start = 0;
  uint32_t SectorsPerCluster = 0;
  int64_t Sectors = 0;
};

// The place for the record `number` found at the device byte offset `position`: its volume's
// start when a known volume's MFT holds it there and that start is settled; for a record that no
// known MFT holds, the area's start when an NTFS boot sector was found there; else unknown.
SweptDataPlace SweptDataPlaceOf(const DriveInfo& drive, int64_t position, int64_t number,
                                int64_t record_bytes);

// The place for a swept entry, from its sweep position (the sector's records tried in turn).
SweptDataPlace SweptEntryDataPlace(const DriveInfo& drive, const FileInfo& entry);

}  // namespace kestory
