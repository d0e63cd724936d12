// The data-routine table, indexed by catalogue kind.
#include "restore/data_routines.h"

#include <array>
#include <utility>
#include <vector>

namespace kestory {

namespace {

// Built on first use, whatever order registering modules are initialised in; its 256 slots cover
// every uint8_t kind, so indexing needs no range check.
std::array<DataRoutine, 256>& RoutineTable() {
  static std::array<DataRoutine, 256> table;
  return table;
}

std::vector<std::function<void()>>& RunEndReleases() {
  static std::vector<std::function<void()>> releases;
  return releases;
}

}  // namespace

void RegisterDataRoutine(uint8_t kind, DataRoutine routine) {
  RoutineTable()[kind] = std::move(routine);
}

bool HasDataRoutine(uint8_t kind) {
  return static_cast<bool>(RoutineTable()[kind]);
}

RestoreResult RunDataRoutine(const FileInfo& entry, RestoreStream& output) {
  const DataRoutine& routine = RoutineTable()[entry.Kind];
  // Empty when the kind never got a routine or an empty one replaced it.
  if (!routine)
    return kRestoreUnsupportedKind;
  return routine(entry, output);
}

void RegisterRestoreRunEnd(std::function<void()> release) {
  RunEndReleases().push_back(std::move(release));
}

void EndRestoreRun() {
  // Releases stay registered and run in registration order at every run's end.
  for (const auto& release : RunEndReleases())
    release();
}

}  // namespace kestory
