// Placeholder: replaced by the work on this file.
#include "sweep/swept_ntfs_entry.h"
#include "sweep/sweep_context.h"
namespace kestory {
void FinishSweptNtfsEntry(FileInfo&, SweepContext&) {}
}  // namespace kestory
