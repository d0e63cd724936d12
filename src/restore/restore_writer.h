// The restore writer: every ticked catalogue entry becomes a file under the destination
// (Settings.path), through the data routine of the engine that found it, with one status-log
// line per file.
//
// The caller (the main window's restore command, kestory-cli recover) checks the destination,
// clears StopRequested when it enters its restoring state, runs UndeleteSelected, and afterwards
// shows the summary from RestoreSuccessCount. StopRequested (scan_session.h) stops the loop before
// the next entry; RestoreRunning is set while UndeleteSelected runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/file_info.h"
#include "restore/restore_result.h"
#include "restore/restore_stream.h"

namespace kestory {

// Restore state (main thread; the window reads it).
extern std::vector<FileInfo*> RestoreList;  // the ticked entries, in catalogue order
extern int64_t RestoreTotalBytes;           // sum of their sizes: the progress denominator
extern int64_t RestoreBytesDone;            // sizes of the entries already processed
// Bytes of the current file written so far: the data routines may advance it; the writer zeroes
// it at the start and the end of a restore.
extern int64_t RestoreCurrentFileBytes;
extern int64_t RestoreSuccessCount;  // entries restored with result 0
// The result of every processed entry, in the order of RestoreList: an entry without a result
// was not processed (a stop, a full destination).
extern std::vector<RestoreResult> RestoreOutcomes;
// Set when the run ended because the destination is full (no space or quota left).
extern bool RestoreDestinationFull;
// The output path of every processed entry, in the order of RestoreOutcomes (on a failure: the
// path that was tried, now removed; for a skipped entry: the file that was already there).
extern std::vector<std::string> RestoreOutputPaths;
// Entries whose output name is already taken when the run starts are skipped (result
// kRestoreSkippedExisting) instead of being restored under a numbered name. Off unless the
// caller sets it (kestory-cli recover --skip-existing).
extern bool RestoreSkipExisting;

// Called after each processed entry (its Checked already cleared) with its catalogue position:
// the window lowers its ticked count by one and SelectedTotal by the entry's Size, and repaints
// the entry's row.
extern std::function<void(int32_t position, const FileInfo& entry)> RestoreEntryProcessedHook;

// Restores every ticked entry (Checked 1) with the settings kfs and rts into Settings.path.
// Without a ticked entry it shows the "No file selected" message and logs nothing. A full
// destination ends the run with one line: the entries not yet processed stay ticked, as after a
// stop, instead of each getting an empty file and a line of its own.
void UndeleteSelected();

// Restores one entry into Settings.path: creates the output file (output_file.h for the naming
// rules), runs the entry kind's data routine, sets the original times when Settings.rts is on,
// logs the result's line, and returns the result. The output of a file that was not restored
// (any result but kRestored) is removed: no partial or empty file stays under the real name.
// With output_path, the path of the output (or of the one tried) is stored there.
RestoreResult UndeleteFile(FileInfo& entry, bool keep_folder_structure,
                           std::string* output_path = nullptr);

// Called by the data routines with the bytes of the current file after each write. While a
// restore shows its progress, moves the bar to (bytes done + current) * 100 / total when that
// changes the whole percent, and lets the front end handle pending work once. Does nothing
// otherwise (a preview fetch).
void ReportRestoreProgress(int64_t current_file_bytes);

}  // namespace kestory
