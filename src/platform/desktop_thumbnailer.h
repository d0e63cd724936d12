// Thumbnails of arbitrary file types from the desktop's thumbnailers (the freedesktop thumbnail
// convention): the MIME type of a file name comes from shared-mime-info's globs2 files, the
// thumbnailer of that type from the *.thumbnailer desktop-entry files, and the thumbnailer runs
// as a plain argument vector (never through a shell) on a private copy of the bytes, with a time
// limit, writing a PNG that is read back.
//
// The bytes come from recovered, possibly crafted files and the thumbnailer is a parser of them:
// nothing runs while the program has root rights, the copy is readable by its owner only, the
// thumbnailer's whole process group is killed at the end, and both temporary files are removed
// whatever happens.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestory::platform {

constexpr int32_t kThumbnailSize = 300;  // the %s of the Exec line: the longer side asked for
constexpr std::chrono::milliseconds kThumbnailerTimeLimit{5000};
constexpr size_t kMaxThumbnailBytes = size_t{4} << 20;  // a larger output file is not read
constexpr size_t kMaxCopyExtensionBytes = 16;           // ".jpeg" fits, a crafted name does not
constexpr std::string_view kTemporaryCopyPrefix = "VTL";

// The XDG data folders, searched in this order: $XDG_DATA_HOME (else $HOME/.local/share), then
// each folder of $XDG_DATA_DIRS (else /usr/local/share and /usr/share). Relative entries are
// ignored, as the XDG base directory rules ask; one trailing slash is dropped.
std::vector<std::string> XdgDataFolders();

// The MIME type of a file whose name ends with extension (".pdf"), from the globs2 files
// <folder>/mime/globs2 ("weight:type:glob[:flags]" lines). Only globs of the form "*.<suffix>"
// without further wildcards are used; they match case-insensitively unless flagged "cs". The
// highest weight wins, the earlier folder on a tie; a "__NOGLOBS__" line drops the type's globs of
// the later folders. Empty when no glob matches.
std::string MimeTypeForExtension(const std::vector<std::string>& data_folders,
                                 std::string_view extension);

// One [Thumbnailer Entry] of a *.thumbnailer file.
struct ThumbnailerEntry {
  std::string file;                         // the .thumbnailer file it came from
  std::string try_exec;                     // TryExec, empty when absent
  std::vector<std::string> exec_arguments;  // Exec split into arguments, field codes kept
  std::vector<std::string> mime_types;      // MimeType, the semicolon list
};

// The thumbnailers of <folder>/thumbnailers/*.thumbnailer, folders in the order given and files
// by name within a folder; a file name already seen in an earlier folder is passed over (a user's
// file overrides the system's). Entries without a usable Exec are left out.
std::vector<ThumbnailerEntry> LoadThumbnailers(const std::vector<std::string>& data_folders);

// The first entry that lists mime_type (compared case-insensitively) and whose TryExec and Exec
// program both resolve to executable files; nullptr when none.
const ThumbnailerEntry* ThumbnailerForType(const std::vector<ThumbnailerEntry>& thumbnailers,
                                           std::string_view mime_type);

// An executable file for a program name: a name with a slash must be an absolute path to an
// executable file; a bare name is looked up in $PATH (else /usr/local/bin:/usr/bin:/bin). Empty
// when there is none.
std::string ResolveProgram(std::string_view program);

// An Exec value (its desktop-entry string escapes already undone) split into arguments: blanks
// separate, double quotes group, and inside them a backslash makes the next character literal;
// outside quotes a backslash also escapes the next character. Nothing else is special: ";", "|",
// "$(...)" are plain characters, since no shell ever sees the line. nullopt for an unterminated
// quote or a trailing backslash.
std::optional<std::vector<std::string>> SplitExecLine(std::string_view exec);

// The values the field codes of an Exec line stand for.
struct ThumbnailerFields {
  std::string input_path;         // %i, and %u as a file:// URI
  std::string output_path;        // %o
  int32_t size = kThumbnailSize;  // %s
};

// The arguments with their field codes replaced: %i, %u, %o, %s, and %% for a percent sign. Other
// field codes are dropped, and an argument that was only such a code is dropped with it.
std::vector<std::string> ExpandFieldCodes(const std::vector<std::string>& arguments,
                                          const ThumbnailerFields& fields);

// "file://" and the absolute path with every byte outside the URI's unreserved characters and
// "/" percent-encoded ("%20" for a blank).
std::string FileUri(std::string_view absolute_path);

// How a child process ended.
enum class ChildEnd {
  Succeeded,   // exit status 0
  Failed,      // another exit status, or ended by a signal
  TimedOut,    // still running at the limit: its process group was killed
  NotStarted,  // the program could not be started
};

// Runs program with arguments (arguments[0] is the name it sees) in a process group of its own,
// stdin, stdout and stderr on /dev/null, no descriptor but those three inherited, default signal
// handling. Waits at most time_limit; then kills the group with SIGKILL. When the child ends in
// time, whatever it left running in its group is killed too. The child is always reaped.
ChildEnd RunWithTimeLimit(const std::string& program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds time_limit);

// Whether the program runs with root rights (effective user id 0). Tests may replace the answer.
bool RunningAsRoot();
void SetRunningAsRootForTesting(std::optional<bool> running_as_root);  // nullopt: ask the system

// Why a thumbnail was or was not made.
enum class ThumbnailOutcome {
  Made,
  RunningAsRoot,      // refused: a thumbnailer must not parse recovered data with root rights
  BadExtension,       // not ".x...", longer than kMaxCopyExtensionBytes, or holds "/" or NUL
  NoMimeType,         // no glob gives the extension a type
  NoThumbnailer,      // no thumbnailer for the type, or its program is missing
  CopyFailed,         // the temporary copy could not be made
  ThumbnailerFailed,  // not started, failed exit status or signal
  TimedOut,           // killed at the time limit
  NoOutput,           // the output file is missing, empty or not a regular file
  OutputTooLarge,     // more than kMaxThumbnailBytes
  NotPng,             // the output does not start with the PNG signature
};

struct ThumbnailResult {
  ThumbnailOutcome outcome = ThumbnailOutcome::NoThumbnailer;
  std::string png;  // the PNG file's bytes when Made
};

// Makes a thumbnail of data as a file with the given extension: refuses when RunningAsRoot();
// finds the type and its thumbnailer in XdgDataFolders() (the parsed tables are kept while the
// globs2 files and thumbnailer folders stay unchanged); writes data to a new private file
// "<folder>/VTLxxxxxx" (mode 0600) renamed to "<folder>/VTLxxxxxx<extension>" without replacing
// anything; runs the thumbnailer with the output "<folder>/VTLxxxxxx.png" (made private before
// the run) and size kThumbnailSize; reads the PNG back. Both files are removed before returning.
ThumbnailResult MakeDesktopThumbnail(std::string_view extension, std::string_view data,
                                     const std::string& folder,
                                     std::chrono::milliseconds time_limit = kThumbnailerTimeLimit);

}  // namespace kestory::platform
