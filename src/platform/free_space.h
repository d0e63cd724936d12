// Free-space figures read from a FAT or NTFS volume's own structures, for volumes that are not
// mounted (the kernel cannot be asked) and for the real cluster geometry of mounted ones.
#pragma once

#include <optional>

#include "platform/device.h"
#include "platform/volumes.h"

namespace kestory::platform {

// Geometry from the FAT boot sector: bytes per sector, sectors per cluster and the number of
// data clusters; free_clusters is 0. Empty when the boot sector does not describe a FAT volume.
std::optional<FreeSpaceFigures> ReadFatGeometry(ByteSource& volume);
// The geometry and the free-cluster count: the FAT32 FSInfo count when it is valid, else the
// free entries of the first allocation table. Empty when the boot sector is not FAT. When the
// table cannot be read, the free count is the total (unknown).
std::optional<FreeSpaceFigures> ReadFatFreeSpace(ByteSource& volume);

// Geometry from the NTFS boot sector (total clusters = total sectors / sectors per cluster).
std::optional<FreeSpaceFigures> ReadNtfsGeometry(ByteSource& volume);
// The geometry and the free clusters counted in $Bitmap (MFT record 6). Empty when the boot
// sector is not NTFS. When $Bitmap cannot be read, the free count is the total (unknown).
std::optional<FreeSpaceFigures> ReadNtfsFreeSpace(ByteSource& volume);

}  // namespace kestory::platform
