// Makes the FAT scan engine the scan session's engine for FAT12/16/32 drives.
#pragma once

namespace kestory {

void RegisterFatEngine();

}  // namespace kestory
