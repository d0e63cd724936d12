// The engines' data routines, one per catalogue kind: each engine registers its routine from its
// own module, and the restore and the preview reach it through the entry's Kind.
#pragma once

#include <cstdint>
#include <functional>

#include "catalogue/file_info.h"
#include "restore/restore_result.h"
#include "restore/restore_stream.h"

namespace kestory {

// A data routine writes the entry's data into output from position 0 and returns a result code.
// What the restore writer relies on:
// - it opens and closes its own sector reader on the entry's drive;
// - it writes at most the entry's Size (cutting or padding as its file system requires);
// - it returns kRestoreWriteFailed when a Write took fewer bytes than given, kRestoreInterrupted
//   when it saw StopRequested set, and kRestored only when it wrote the data;
// - it only reads StopRequested: a Stop pressed before or during the file stays set for the
//   writer's loop (the caller clears it when a restore or preview starts);
// - it need not clean up after a failure: the writer removes the output of a file not restored;
// - after each write it calls ReportRestoreProgress(output.Size()) (restore_writer.h).
// The restore hands it a RestoreFileStream, the preview a RestoreMemoryStream.
using DataRoutine = std::function<RestoreResult(const FileInfo& entry, RestoreStream& output)>;

// Registers the routine for a kind (FatEntry, NtfsRecord, ...); an empty routine takes it away.
void RegisterDataRoutine(uint8_t kind, DataRoutine routine);
bool HasDataRoutine(uint8_t kind);
// Runs the routine of the entry's kind; kRestoreUnsupportedKind when the kind has none.
RestoreResult RunDataRoutine(const FileInfo& entry, RestoreStream& output);

// A routine may keep a volume open from one file to the next while RestoreRunning is set (one
// restore of many files); it registers here how to let go of it. EndRestoreRun, called when the
// restore ends, runs every registered release.
void RegisterRestoreRunEnd(std::function<void()> release);
void EndRestoreRun();

}  // namespace kestory
