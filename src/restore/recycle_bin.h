// Original names of files found in a Windows recycle bin (the INFO/INFO2 index of the 9x and
// NT-family bins), and the UTF-16 to 8-bit conversion the engines use for long names.
//
// A recycled file was renamed to D + drive letter + number + extension (Dc5.txt); the index in
// the same folder maps record numbers to former full paths. Index file, little-endian:
//   header (20 bytes): 0 version (0 or 5, else the file is ignored), 12 record size
//                      (280 = 8-bit records, anything else = wide records of 800 bytes)
//   records from 20:   0 former path, 260 bytes of 8-bit text, zero-terminated
//                      260 record number, 264 drive number, 268 deletion time, 276 size
//                      wide records only: 280 former path, 260 UTF-16 units, zero-terminated
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/file_info.h"

namespace kestory {

// The bin folder directly under a drive root (the NT-family name). The engines compare folder
// names with it exactly.
inline constexpr std::string_view RecycleBinFolderName = "RECYCLER";
// The index file inside a bin folder (INFO on the 9x bins, which this platform never names).
inline constexpr std::string_view RecycleIndexFileName = "INFO2";

// Code page arguments of WideToAnsi. The program's 8-bit text is UTF-8, so every code page
// converts to UTF-8 without loss (an unpaired surrogate becomes "?").
inline constexpr uint32_t kAnsiCodePage = 0;
std::string WideToAnsi(std::u16string_view text, uint32_t code_page = kAnsiCodePage);

// True for a path inside the bin folder directly under a drive root ("C:\RECYCLER\" and every
// folder below it); a path without ":" is examined from its start.
bool IsRecycleBinPath(std::string_view path);

// One bin folder's index: lines "number=size,former path", searched by number.
class TRecycler {
 public:
  static constexpr size_t kHeaderBytes = 20;
  static constexpr size_t kNarrowRecordBytes = 280;
  static constexpr size_t kWideRecordBytes = 800;

  // Reads an index file's bytes; a wrong version or a short file leaves the list empty, and a
  // record cut short by the end of the file is left out.
  void LoadRecycleIndex(std::span<const uint8_t> index);
  // The former full path of a recycled file named `name` ("Dc5.txt", or "_c5.txt" with its first
  // character lost), or "" when the index has none.
  std::string LookupRecycledFile(std::string_view name) const;

  void Clear();
  const std::vector<std::string>& Lines() const { return lines_; }
  uint32_t RecordSize() const { return record_size_; }

 private:
  std::vector<std::string> lines_;
  uint32_t record_size_ = 0;
};

// Forgets the held bin folder; with `release` also frees the index. The engines call it before
// and after a scan.
void ResetRecycleCache(bool release = false);

// For an entry whose Path passes IsRecycleBinPath: loads that folder's index through the mounted
// volume (unless it is the folder already held) and, when the entry's name is found in it,
// replaces Path and Name with the former folder and file name. An unmounted volume, a missing or
// unreadable index, or no matching record leaves the entry as it is.
void ResolveRecycledName(FileInfo& entry);
// The same with the letter -> mount point lookup given ("" = not mounted).
void ResolveRecycledName(FileInfo& entry,
                         const std::function<std::string(char)>& mount_point_of_letter);

// Where the index of the bin folder `folder_path` ("C:\RECYCLER\S-1-5-21-1\") lies under the
// volume's mount point; "" when the folder path has a component that could leave the mount
// point ("..", ".", an empty name or a "/" inside a name).
std::string RecycleIndexLocation(std::string_view folder_path, std::string_view mount_point);

}  // namespace kestory
