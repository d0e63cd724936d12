// Makes the NTFS scan engine the scan session's engine for NTFS drives.
#pragma once

namespace kestory {

void RegisterNtfsEngine();

}  // namespace kestory
