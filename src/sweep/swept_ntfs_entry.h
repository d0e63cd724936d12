// The finishing of a swept NTFS entry after the sweep: its path, the size kept with its extension
// record, and its status.
#pragma once

namespace kestory {

struct FileInfo;
struct SweepContext;

void FinishSweptNtfsEntry(FileInfo& entry, SweepContext& context);

}  // namespace kestory
