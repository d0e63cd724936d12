// Placeholder: replaced by the work on this file.
#include "sweep/fat_tree_walk.h"
#include "sweep/sweep_context.h"
namespace kestory {
void WalkFat32Tree(SweepContext&) {}
}  // namespace kestory
