// The folders of FAT entries found by the sweep, rebuilt from the directories they lay in: every
// directory's first cluster begins with "." (its own cluster) and ".." (its parent's, 0 for the
// root), and the folder's name is the entry its parent holds for it.
#pragma once

#include <cstdint>

namespace kestory {

struct SweepContext;

// Gives each swept FAT entry of this sweep that has no folder yet the folder whose directory held
// its slot, with the folders above it up to the root: a folder whose entry in its parent was not
// found is named "Deleted N" (N its first cluster), and so is the stand-in for a parent directory
// the sweep never met, placed under the root. Entries in a root directory, or in clusters no
// directory start explains, keep their place at the root. Needs the data area's layout (sectors
// per cluster and data start), so it runs after the sweep.
void PlaceSweptFatEntries(SweepContext& context);

}  // namespace kestory
