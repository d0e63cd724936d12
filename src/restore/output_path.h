// The naming rules of restored files: the folder an entry goes to under the destination, the safe
// form of a recovered name, the numbered name when a name is taken, and the destination's folders.
//
// Recovered names and folder names are outside input. Each one becomes one safe path component:
// - "/", "\", NUL and the control characters (1..31, 127) become "_";
// - an empty name becomes "_", "." becomes "_" and ".." becomes "__";
// - a name longer than the destination file system allows (NAME_MAX bytes, UTF-8 bytes counted)
//   is cut at a character boundary, keeping its extension (and the "(n)" of a numbered name).
// The catalogue path's empty components (a doubled "\") are dropped. So every output path lies
// below the destination; the file creation (output_file.h) also never follows a symbolic link
// found below the destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestory {

// Drops one trailing "/" or "\"; an empty path stays empty.
std::string ExcludeTrailingSlash(std::string_view path);

// Creates a folder and every missing parent. False for an empty path or when a folder could not
// be made (a file of that name is in the way, no rights, ...). A root is taken as existing.
bool CreateFolderTree(const std::string& path);

// The safe component of one recovered name (rules above), not yet cut to a length.
std::string SafeNameComponent(std::string_view name);

// The folders below the destination for an entry's catalogue path ("C:\Photos\2020\"): with the
// folder structure kept, the path without its drive root split at "\" into safe components;
// without it, or for a root or empty path, none.
std::vector<std::string> OutputSubFolders(std::string_view catalogue_path,
                                          bool keep_folder_structure);

// A name split at its last dot: "photo.jpg" -> "photo" + ".jpg", "README" -> "README" + "",
// ".profile" -> "" + ".profile".
struct NameParts {
  std::string base;
  std::string extension;
};
NameParts SplitExtension(std::string_view name);

// base + "(n)" + extension (number 0: base + extension), cut to name_max bytes at a character
// boundary: the base is shortened first; an extension too long to keep (over half of name_max)
// is cut with the base, and the number then closes the name.
std::string NumberedName(const NameParts& parts, int64_t number, size_t name_max);

}  // namespace kestory
