// Result code -> status-log line, with the texts of the numbered text table.
#include "restore/restore_result.h"

#include "app/text_ids.h"
#include "app/texts.h"

namespace kestory {

namespace {

// "<text>: <path>", the form of the record and data faults.
std::string WithPath(int text_id, const std::string& path) {
  // A colon and a blank join the text and the path. The record and data faults use this form.
  return UiText(text_id) + ": " + path;
}

// "<text> <path>", the form of the encrypted and corrupted-file lines.
std::string WithBlankAndPath(int text_id, const std::string& path) {
  return UiText(text_id) + " " + path;
}

}  // namespace

RestoreResultLine ResultLine(int32_t code, const std::string& path,
                             const std::string& failure_text) {
  // Only code 2 sets show_dialog. Every other line stays in the log alone. A code with no case,
  // such as 20 with path "/out/a.txt", falls to default and gives the error text filled with "20:
  // /out/a.txt".
  switch (code) {
    case kRestored:
      return {UiText(text::kRestoredSuccessfully, path)};
    case kRestoreInterrupted:
      return {UiText(text::kProcessInterruptedFile, path)};
    case kRestoreCannotLoadMft:
      // This line takes no path, because the fault belongs to the volume and not to one file. It
      // is the one result that also opens a message box.
      return {UiText(text::kCannotLoadMft), true};
    case kRestoreWriteFailed:
      return {UiText(text::kUnableToWrite, path)};
    case kRestoreCannotCreate:
      // failure_text fills this line in place of path. The writer already starts that text with
      // the output path and ": ", so the path is not repeated.
      return {UiText(text::kErrorWithText, failure_text)};
    case kRestoreUnsupportedKind:
      // No path is given here. The line names the unsupported file system and nothing else.
      return {UiText(text::kErrorWithText, UiText(text::kUnsupportedFileSystem))};
    case kRestoreReadError:
      return {UiText(text::kErrorWithText, WithPath(text::kReadError, path))};
    case kRestoreEncrypted:
      return {WithBlankAndPath(text::kCannotRestoreEncrypted, path)};
    case kRestoreDiskOpenError:
      return {UiText(text::kDiskOpenError)};
    case kRestoreRecordNotFound:
      return {WithPath(text::kFileRecordNotFound, path)};
    case kRestoreDataNotFound:
      return {WithPath(text::kFileDataNotFound, path)};
    case kRestoreRecordBroken:
      return {WithPath(text::kFileRecordBroken, path)};
    case kRestoreCompressedCorrupt:
      return {WithPath(text::kCompressedFileCorrupted, path)};
    case kRestoreNoDecompressor:
      return {UiText(text::kCannotLoadNtdll)};
    case kRestoreDecompressionUnsupported:
      return {WithPath(text::kDecompressionNotSupported, path)};
    case kRestoreCarvedDataCorrupt:
      return {WithBlankAndPath(text::kCorruptedFile, path)};
    case kRestoreSkippedExisting:
      return {UiText(text::kRestoreSkippedExisting, path)};
    default:
      return {UiText(text::kErrorWithText, std::to_string(code) + ": " + path)};
  }
}

}  // namespace kestory
