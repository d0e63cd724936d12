/*
 * Chooses base folders for temporary files from two environment variables and /tmp, then makes or
 * accepts a per-user subfolder in one of them. The caller takes a base from TemporaryFolderBases
 * and passes it to PrivateTemporaryFolder, which returns the path only after checking who owns it
 * and who may enter it.
 */
#include "platform/private_temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace kestory::platform {
namespace {

std::string DropTrailingSlash(std::string path) {
  // Only one trailing slash is removed, and "/" is left as it is.
  if (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder of ours that nobody else can list, enter or write to.
bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link at this path fails the folder test.
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace

std::vector<std::string> TemporaryFolderBases() {
  std::vector<std::string> bases;
  // Values that are not absolute are ignored.
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/')
      bases.push_back(DropTrailingSlash(value));
  }
  bases.emplace_back("/tmp");
  std::vector<std::string> usable;
  for (const std::string& base : bases) {
    // Duplicates keep their first, better position; for example, TMPDIR=/tmp/ becomes "/tmp" and
    // appears once.
    if (IsFolder(base) && std::find(usable.begin(), usable.end(), base) == usable.end())
      usable.push_back(base);
  }
  return usable;
}

std::optional<std::string> PrivateTemporaryFolder(const std::string& base) {
  const std::string folder = DropTrailingSlash(base) + "/kestory-" + std::to_string(geteuid());
  // EEXIST is accepted here, but an existing entry must then pass the private-folder check.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::nullopt;
  if (!IsPrivateFolder(folder))
    return std::nullopt;
  return folder;
}

}  // namespace kestory::platform
