// The result codes of the engines' data routines and of the restore writer, and the status-log
// line each one produces.
#pragma once

#include <cstdint>
#include <string>

namespace kestory {

// What a data routine (or the writer itself, for codes 4 and 5) reports for one file.
enum RestoreResult : int32_t {
  kRestored = 0,                          // the data was written
  kRestoreInterrupted = 1,                // StopRequested was seen while copying
  kRestoreCannotLoadMft = 2,              // the volume's master file table did not load
  kRestoreWriteFailed = 3,                // the output took fewer bytes than given (disk full)
  kRestoreCannotCreate = 4,               // the output file could not be created
  kRestoreUnsupportedKind = 5,            // no data routine for the entry's kind
  kRestoreReadError = 6,                  // a read from the disk failed
  kRestoreEncrypted = 7,                  // an encrypted file could not be restored
  kRestoreDiskOpenError = 8,              // the volume did not open
  kRestoreRecordNotFound = 9,             // the file's record was not found
  kRestoreDataNotFound = 10,              // the file's data was not found
  kRestoreRecordBroken = 11,              // the record or its data mapping is broken
  kRestoreCompressedCorrupt = 12,         // compressed data did not decompress
  kRestoreNoDecompressor = 13,            // the decompression module did not load
  kRestoreDecompressionUnsupported = 14,  // decompression is not available
  kRestoreCarvedDataCorrupt = 15,         // the carved data is corrupt
  kRestoreSkippedExisting = 16,           // the output name was taken before the run (skipped)
};

// One status-log line and whether it is also shown in an error message box.
struct RestoreResultLine {
  std::string text;
  bool show_dialog = false;
};

// The line for a result; path is the full output path. failure_text is the system's message for
// a failed creation (code 4). A code outside 0..16 gets "Error: " with its number and the path, so
// that no failure passes without a line.
RestoreResultLine ResultLine(int32_t code, const std::string& path,
                             const std::string& failure_text = "");

}  // namespace kestory
