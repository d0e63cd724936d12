// Output folder and file names of the restore.
#include "restore/output_path.h"

#include <sys/stat.h>

#include <cerrno>

namespace kestory {

namespace {

constexpr size_t kDriveRootLength = 3;  // "C:\"
constexpr char kReplacement = '_';

bool IsUnsafeByte(unsigned char c) {
  return c == '/' || c == '\\' || c < 0x20 || c == 0x7F;
}

bool IsUtf8ContinuationByte(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The first length bytes of text or fewer, never splitting a UTF-8 sequence.
std::string_view CutAtCharacter(std::string_view text, size_t length) {
  if (text.size() <= length)
    return text;
  size_t cut = length;
  // A continuation byte at index length means a sequence starts before it and would be split, so
  // the cut backs up to that sequence's lead byte: "aé" is 61 C3 A9, and length 2 sees A9, so the
  // cut moves to 1 and gives "a".
  while (cut > 0 && IsUtf8ContinuationByte(static_cast<unsigned char>(text[cut])))
    --cut;
  // Bytes that are no UTF-8 text at all are cut where they must be.
  return text.substr(0, cut > 0 ? cut : length);
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::string ExcludeTrailingSlash(std::string_view path) {
  if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
    path.remove_suffix(1);
  return std::string(path);
}

bool CreateFolderTree(const std::string& path) {
  if (path.empty())
    return false;
  std::string folder = ExcludeTrailingSlash(path);
  // An empty result is the root "/" with its slash dropped.
  if (folder.empty() || IsFolder(folder))
    return true;  // "/" or an existing folder
  // The parent keeps its trailing slash, which the recursive call drops; a path without a slash
  // gets no parent step.
  size_t slash = folder.rfind('/');
  if (slash != std::string::npos) {
    std::string parent = folder.substr(0, slash + 1);
    if (parent != folder && !CreateFolderTree(parent))
      return false;
  }
  // EEXIST counts as success only when the entry there is a folder, so a file in the way gives
  // false.
  return mkdir(folder.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(folder));
}

std::string SafeNameComponent(std::string_view name) {
  if (name.empty() || name == ".")
    return std::string(1, kReplacement);
  if (name == "..")
    return std::string(2, kReplacement);
  std::string safe(name);
  for (char& c : safe) {
    if (IsUnsafeByte(static_cast<unsigned char>(c)))
      c = kReplacement;
  }
  return safe;
}

std::vector<std::string> OutputSubFolders(std::string_view catalogue_path,
                                          bool keep_folder_structure) {
  std::vector<std::string> folders;
  // Three bytes or fewer is at most the drive root, which has no folders below it.
  if (!keep_folder_structure || catalogue_path.size() <= kDriveRootLength)
    return folders;
  std::string_view rest = catalogue_path.substr(kDriveRootLength);
  while (!rest.empty()) {
    size_t separator = rest.find('\\');
    std::string_view folder = rest.substr(0, separator);
    // A trailing backslash leaves an empty last component, dropped here like a doubled one's.
    if (!folder.empty())
      folders.push_back(SafeNameComponent(folder));
    if (separator == std::string_view::npos)
      break;
    rest.remove_prefix(separator + 1);
  }
  return folders;
}

NameParts SplitExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string NumberedName(const NameParts& parts, int64_t number, size_t name_max) {
  std::string suffix = number > 0 ? "(" + std::to_string(number) + ")" : "";
  std::string_view base = parts.base;
  std::string_view extension = parts.extension;
  if (base.size() + suffix.size() + extension.size() <= name_max)
    return std::string(base) + suffix + std::string(extension);
  // The extension and number take at most half of name_max, so the base alone is cut: with
  // name_max 255, ".jpg" and "(12)" take 8 bytes and leave the base 247.
  if (suffix.size() + extension.size() <= name_max / 2) {
    size_t room = name_max - suffix.size() - extension.size();
    return std::string(CutAtCharacter(base, room)) + suffix + std::string(extension);
  }
  std::string whole = parts.base + parts.extension;
  // Room is 0 when the suffix fills name_max, leaving the suffix alone.
  size_t room = name_max > suffix.size() ? name_max - suffix.size() : 0;
  return std::string(CutAtCharacter(whole, room)) + suffix;
}

}  // namespace kestory
