// The finishing of a swept NTFS entry after the sweep: its path, the size kept with its extension
// record, and its status.
#pragma once

namespace kestory {

struct FileInfo;
struct SweepContext;

// False when the folder filter excludes the entry's folder: the entry is then left as it was,
// for the caller to take out of the catalogue.
bool FinishSweptNtfsEntry(FileInfo& entry, SweepContext& context);

}  // namespace kestory
