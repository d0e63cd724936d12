// The output file of one restored entry, created below the destination without following links.
#include "restore/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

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

}  // namespace

OutputFile CreateOutputFile(const std::string& destination, std::string_view catalogue_path,
                            std::string_view name, bool keep_folder_structure) {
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

  NameParts parts = SplitExtension(SafeNameComponent(name));
  size_t name_max = NameMax(folder.get());
  for (int64_t number = 0;; ++number) {
    std::string candidate = FinalName(NumberedName(parts, number, name_max));
    std::string path = JoinPath(folder_path, candidate);
    int fd = openat(folder.get(), candidate.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd >= 0)
      return {fd, path, 0};
    int error_code = errno;
    if (error_code != EEXIST)
      return Failure(path, error_code);
    struct stat status {};
    if (fstatat(folder.get(), candidate.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode)) {
      return Failure(path, EISDIR);
    }
  }
}

}  // namespace kestory
