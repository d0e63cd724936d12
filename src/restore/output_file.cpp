// The output file of one restored entry, created below the destination without following links.
#include "restore/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "catalogue/scan_session.h"
#include "restore/data_routines.h"
#include "restore/output_path.h"

namespace kestory {

namespace {

constexpr mode_t kFolderMode = 0777;  // narrowed by the umask
constexpr mode_t kFileMode = 0666;

// A folder descriptor closed when it goes.
class FolderHandle {
 public:
  explicit FolderHandle(int fd) : fd_(fd) {}
  ~FolderHandle() {
    if (fd_ >= 0)
      close(fd_);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  void Reset(int fd) {
    if (fd_ >= 0)
      close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The longest name the file system of a folder takes, in bytes.
size_t NameMax(int folder_fd) {
  long name_max = fpathconf(folder_fd, _PC_NAME_MAX);
  return name_max > 0 ? static_cast<size_t>(name_max) : NAME_MAX;
}

// A cut name could in theory end up as one of the names that mean something else.
std::string FinalName(std::string name) {
  if (name.empty() || name == "." || name == "..")
    return SafeNameComponent(name);
  return name;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

// Opens (creating when missing) a folder below parent_fd without following a link.
int OpenSubFolder(int parent_fd, const std::string& name) {
  if (mkdirat(parent_fd, name.c_str(), kFolderMode) != 0 && errno != EEXIST)
    return -1;
  return openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

OutputFile Failure(std::string path, int error_code) {
  return {-1, std::move(path), error_code};
}

// The output folder of the previous file of a restore run: files of one catalogue folder follow
// each other, so the next one usually goes into the same folder without opening the chain again.
struct RunFolder {
  std::string Destination;
  std::string CataloguePath;
  bool KeepStructure = false;
  int Fd = -1;
  std::string Path;
  size_t NameMaxBytes = NAME_MAX;
};

RunFolder& KeptFolder() {
  static RunFolder kept;
  return kept;
}

void ReleaseKeptFolder() {
  RunFolder& kept = KeptFolder();
  if (kept.Fd >= 0)
    close(kept.Fd);
  kept = RunFolder{};
}

void KeepFolder(const std::string& destination, std::string_view catalogue_path,
                bool keep_folder_structure, FolderHandle& folder, const std::string& path,
                size_t name_max) {
  static bool release_registered = false;
  if (!release_registered) {
    RegisterRestoreRunEnd(ReleaseKeptFolder);
    release_registered = true;
  }
  ReleaseKeptFolder();
  KeptFolder() = RunFolder{
      destination, std::string(catalogue_path), keep_folder_structure, folder.Release(), path,
      name_max};
}

// The next number to try for a name of a folder within one restore run ("folder/name" -> n),
// kept only for names that were already taken once.
std::unordered_map<std::string, int64_t>& NextNumbers() {
  static std::unordered_map<std::string, int64_t> numbers;
  return numbers;
}

// The names ("folder/name") a run that skips existing names created under their own name: they
// were not there before the run, so another entry of that name is numbered, not skipped.
std::unordered_set<std::string>& CreatedNames() {
  static std::unordered_set<std::string> names;
  return names;
}

void ForgetNextNumbers() {
  NextNumbers().clear();
  CreatedNames().clear();
}

OutputFile Created(int fd, std::string path) {
  OutputFile file{fd, std::move(path), 0};
  struct stat status {};
  if (fstat(fd, &status) == 0) {
    file.device = status.st_dev;
    file.inode = status.st_ino;
  }
  return file;
}

// Creates the file in an open folder under its safe name, numbered while the name is taken.
OutputFile CreateInFolder(int folder_fd, const std::string& folder_path, std::string_view name,
                          size_t name_max, bool skip_existing) {
  static bool release_registered = false;
  if (!release_registered) {
    RegisterRestoreRunEnd(ForgetNextNumbers);
    release_registered = true;
  }
  NameParts parts = SplitExtension(SafeNameComponent(name));
  std::string key;
  int64_t first = 0;
  if (RestoreRunning || skip_existing) {
    key = JoinPath(folder_path, parts.base + parts.extension);
    if (auto known = NextNumbers().find(key); known != NextNumbers().end())
      first = known->second;
  }
  for (int64_t number = first;; ++number) {
    std::string candidate = FinalName(NumberedName(parts, number, name_max));
    std::string path = JoinPath(folder_path, candidate);
    int fd = openat(folder_fd, candidate.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd >= 0) {
      if (RestoreRunning && number > 0)
        NextNumbers()[key] = number + 1;
      if (RestoreRunning && skip_existing && number == 0)
        CreatedNames().insert(key);
      return Created(fd, std::move(path));
    }
    int error_code = errno;
    if (error_code != EEXIST)
      return Failure(path, error_code);
    struct stat status {};
    if (fstatat(folder_fd, candidate.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode)) {
      return Failure(path, EISDIR);
    }
    if (skip_existing && number == 0 && !CreatedNames().contains(key)) {
      OutputFile skipped;
      skipped.path = std::move(path);
      skipped.skipped_existing = true;
      return skipped;
    }
  }
}

}  // namespace

OutputFile CreateOutputFile(const std::string& destination, std::string_view catalogue_path,
                            std::string_view name, bool keep_folder_structure, bool skip_existing) {
  const RunFolder& kept = KeptFolder();
  if (RestoreRunning && kept.Fd >= 0 && kept.Destination == destination &&
      kept.CataloguePath == catalogue_path && kept.KeepStructure == keep_folder_structure)
    return CreateInFolder(kept.Fd, kept.Path, name, kept.NameMaxBytes, skip_existing);
  std::string folder_path = ExcludeTrailingSlash(destination);
  if (destination.empty())
    return Failure(JoinPath(folder_path, SafeNameComponent(name)), ENOENT);
  // "/" leaves folder_path empty: the files go to "/name".
  std::string open_path = folder_path.empty() ? "/" : folder_path;
  CreateFolderTree(open_path);  // a failure shows as the open's error below
  FolderHandle folder(open(open_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0)
    return Failure(JoinPath(folder_path, SafeNameComponent(name)), errno);

  for (const std::string& sub_folder : OutputSubFolders(catalogue_path, keep_folder_structure)) {
    std::string fitted =
        FinalName(NumberedName(SplitExtension(sub_folder), 0, NameMax(folder.get())));
    folder_path = JoinPath(folder_path, fitted);
    int sub_fd = OpenSubFolder(folder.get(), fitted);
    if (sub_fd < 0)
      return Failure(JoinPath(folder_path, SafeNameComponent(name)), errno);
    folder.Reset(sub_fd);
  }

  const size_t name_max = NameMax(folder.get());
  OutputFile file = CreateInFolder(folder.get(), folder_path, name, name_max, skip_existing);
  if (RestoreRunning)
    KeepFolder(destination, catalogue_path, keep_folder_structure, folder, folder_path, name_max);
  return file;
}

bool RemoveOutputFile(const OutputFile& file) {
  struct stat status {};
  if (file.path.empty() || lstat(file.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_dev != file.device || status.st_ino != file.inode)
    return false;
  return unlink(file.path.c_str()) == 0;
}

}  // namespace kestory
