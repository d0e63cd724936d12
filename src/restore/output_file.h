// Creating a restored file under the destination: the entry's folders (created as needed), its
// safe name, and a numbered name while the name is taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestory {

struct OutputFile {
  int fd = -1;         // open for reading and writing; -1 when the file could not be created
  std::string path;    // the output path (on failure: the path that was tried)
  int error_code = 0;  // errno of the failure
  // Skipping was asked and the file's own name was taken before this restore run: nothing was
  // created (fd -1), path is the name that is there.
  bool skipped_existing = false;
  // Device and inode of the created file: RemoveOutputFile removes nothing else.
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Creates the output file for a recovered name from a catalogue folder path ("C:\Photos\").
// The destination itself is the user's folder: it is created when missing and may be reached
// through a symbolic link. Everything below it is reached only through real folders: each folder
// is opened with O_NOFOLLOW (a symbolic link or a file in its place fails the restore of this
// file), and the file is created with O_EXCL | O_NOFOLLOW, so an existing file, link or other
// entry of that name is never opened or replaced: the name is numbered instead, "photo(1).jpg",
// "README(1)", "(1).profile". An existing folder of the file's name is not avoided: the creation
// fails with EISDIR.
// While a restore runs (RestoreRunning), the next free number of each name in each folder is
// remembered until the run ends: a thousand files of one name try their own number, not every
// number from 1 again.
// With skip_existing, a name that was there before the run is not numbered: the file is skipped
// (skipped_existing). Names this run created itself are numbered as usual, so two entries of one
// name both come back.
OutputFile CreateOutputFile(const std::string& destination, std::string_view catalogue_path,
                            std::string_view name, bool keep_folder_structure,
                            bool skip_existing = false);

// Removes the output file of a failed restore (its descriptor already closed), but only while the
// path still names the file that was created: whatever took its place is left alone.
bool RemoveOutputFile(const OutputFile& file);

}  // namespace kestory
