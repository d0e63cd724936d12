/*
 * Makes a PNG thumbnail of in-memory file data by running a desktop thumbnailer program found
 * through the XDG data folders. MakeDesktopThumbnail refuses to run as root and checks the
 * extension. It gets the cached tables (suffix globs from the shared-mime-info globs2 files and
 * the parsed .thumbnailer entries), which CurrentTables rebuilds only when their fingerprint of
 * folders and file stamps changes. It maps the extension to the highest-weight MIME type and picks
 * the first thumbnailer that lists the type and whose programs resolve. It writes the data to a
 * private temporary copy, creates an empty output file, expands the Exec field codes and runs the
 * child in its own process group under a time limit, then reads and checks the PNG. TemporaryFiles
 * removes every file it made on each way out.
 */
#include "platform/desktop_thumbnailer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/write_all.h"

// Passed to posix_spawn, so the child gets this process's environment.
extern char** environ;

namespace kestory::platform {
namespace {

// Appended to each data folder, e.g. "/usr/share" + "/mime/globs2".
constexpr std::string_view kGlobsFile = "/mime/globs2";
constexpr std::string_view kThumbnailersFolder = "/thumbnailers";
constexpr std::string_view kThumbnailerSuffix = ".thumbnailer";
constexpr std::string_view kThumbnailerGroup = "[Thumbnailer Entry]";
// A globs2 entry whose pattern is this text makes LoadSuffixGlobs ignore that type's globs in the
// folders read after the one holding it.
constexpr std::string_view kNoGlobs = "__NOGLOBS__";
// Used when XDG_DATA_DIRS is unset or empty.
constexpr std::string_view kDefaultDataDirs = "/usr/local/share:/usr/share";
// Used for program lookup when PATH is unset or empty.
constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
// Caps on the configuration files read (a globs2 file holds about 1,200 lines, 40 KiB).
constexpr size_t kMaxGlobsFileBytes = size_t{16} << 20;
constexpr size_t kMaxThumbnailerFileBytes = size_t{1} << 20;

// 1 forces root, 0 forces non-root; atomic so a test can set it while other threads read it.
std::atomic<int> running_as_root_override{-1};  // -1: ask the system

char AsciiLower(char c) {
  // Only ASCII A-Z is changed, so bytes of UTF-8 text pass through untouched.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return AsciiLower(c); });
  return lower;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i]))
      return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  // A view made only of blanks gives an empty view.
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos)
    return {};
  size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    // Every separator yields a part, so "a::b" gives "a", "" and "b", and "" gives one empty part;
    // substr with npos takes the rest.
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos)
      return parts;
    start = end + 1;
  }
}

std::string DropOneTrailingSlash(std::string path) {
  // Only one slash is dropped and "/" stays as it is: "/usr/share/" becomes "/usr/share".
  if (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

bool IsAbsolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to an executable regular file counts; access then
  // checks execute permission.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The whole file when it is a regular file of at most max_bytes; nullopt otherwise.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t max_bytes) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    return std::nullopt;
  auto size = std::filesystem::file_size(path, error);
  // The size is checked before reading, so an oversized file is never loaded.
  if (error || size > max_bytes)
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Shrinks to what was actually read, in case the file got shorter since its size was taken.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// --- shared-mime-info globs ---------------------------------------------------------------------

// A "*.<suffix>" glob of a globs2 file.
struct SuffixGlob {
  // The first globs2 field, 0 to 999; higher wins in BestMimeType.
  int weight = 0;
  std::string mime_type;
  std::string suffix;  // dot included; lower case unless case_sensitive
  bool case_sensitive = false;
};

// A glob usable for an extension: "*." followed by at least one character, no further wildcard.
std::optional<std::string_view> SuffixOfGlob(std::string_view glob) {
  // "*.png" gives ".png" and "*.tar.gz" gives ".tar.gz"; "*." is too short and "*.[ch]" holds a
  // wildcard, so both are rejected.
  if (glob.size() < 3 || glob[0] != '*' || glob[1] != '.')
    return std::nullopt;
  std::string_view suffix = glob.substr(1);
  if (suffix.find_first_of("*?[") != std::string_view::npos)
    return std::nullopt;
  return suffix;
}

std::vector<SuffixGlob> LoadSuffixGlobs(const std::vector<std::string>& data_folders) {
  std::vector<SuffixGlob> globs;
  std::vector<std::string> dropped_types;  // __NOGLOBS__ of the folders read so far
  for (const std::string& folder : data_folders) {
    std::optional<std::string> text =
        ReadSmallFile(folder + std::string(kGlobsFile), kMaxGlobsFileBytes);
    if (!text)
      continue;
    std::vector<std::string> dropped_here;
    // Each line has the form weight:type:pattern, with optional flags after a fourth colon.
    for (std::string_view line : Split(*text, '\n')) {
      line = Trim(line);
      if (line.empty() || line.front() == '#')
        continue;
      std::vector<std::string_view> fields = Split(line, ':');
      if (fields.size() < 3)
        continue;
      int weight = 0;
      std::string_view weight_text = fields[0];
      // At most 3 digits, so the weight fits in 0 to 999 and the digit loop cannot overflow.
      if (weight_text.empty() || weight_text.size() > 3 ||
          weight_text.find_first_not_of("0123456789") != std::string_view::npos)
        continue;
      for (char digit : weight_text)
        weight = weight * 10 + (digit - '0');
      std::string mime_type(fields[1]);
      if (mime_type.empty())
        continue;
      // The drop takes effect only after this folder is done: globs of the type from this and
      // earlier folders stay, later folders' globs of it are ignored.
      if (fields[2] == kNoGlobs) {
        dropped_here.push_back(mime_type);
        continue;
      }
      if (std::find(dropped_types.begin(), dropped_types.end(), mime_type) != dropped_types.end())
        continue;
      std::optional<std::string_view> suffix = SuffixOfGlob(fields[2]);
      if (!suffix)
        continue;
      bool case_sensitive = false;
      if (fields.size() > 3) {
        // The flags are comma separated; "cs" anywhere among them makes the glob case sensitive.
        for (std::string_view flag : Split(fields[3], ','))
          case_sensitive = case_sensitive || flag == "cs";
      }
      // Suffixes are stored in lower case unless case sensitive, matching the lowered extension
      // BestMimeType compares with.
      globs.push_back(SuffixGlob{weight, std::move(mime_type),
                                 case_sensitive ? std::string(*suffix) : AsciiLower(*suffix),
                                 case_sensitive});
    }
    dropped_types.insert(dropped_types.end(), dropped_here.begin(), dropped_here.end());
  }
  return globs;
}

std::string BestMimeType(const std::vector<SuffixGlob>& globs, std::string_view extension) {
  std::string lower = AsciiLower(extension);
  const SuffixGlob* best = nullptr;
  for (const SuffixGlob& glob : globs) {
    // ".JPG" matches a glob ".jpg" unless that glob is case sensitive.
    bool matches = glob.case_sensitive ? glob.suffix == extension : glob.suffix == lower;
    // Only a strictly higher weight replaces the best, so on a tie the glob met first (earlier
    // folder, earlier line) wins.
    if (matches && (best == nullptr || glob.weight > best->weight))
      best = &glob;
  }
  return best == nullptr ? std::string() : best->mime_type;
}

// --- thumbnailer desktop entries ----------------------------------------------------------------

// Undoes the escapes of a desktop-entry string value: \s \n \t \r \\. Any other backslash pair
// is kept as it is (the Exec line's own quoting reads it next).
std::string UnescapeDesktopString(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    char next = value[i + 1];
    switch (next) {
      case 's':
        text += ' ';
        break;
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case '\\':
        text += '\\';
        break;
      default:
        // For example a backslash before a quote stays as backslash and quote, which SplitExecLine
        // then reads as an escaped quote.
        text += '\\';
        text += next;
        break;
    }
    // Skips the character just consumed after the backslash.
    ++i;
  }
  return text;
}

std::optional<ThumbnailerEntry> ParseThumbnailerFile(const std::string& path) {
  std::optional<std::string> text = ReadSmallFile(path, kMaxThumbnailerFileBytes);
  if (!text)
    return std::nullopt;
  std::optional<std::string> try_exec;
  std::optional<std::string> exec;
  std::optional<std::string> mime_types;
  bool in_group = false;
  for (std::string_view line : Split(*text, '\n')) {
    line = Trim(line);
    if (line.empty() || line.front() == '#')
      continue;
    if (line.front() == '[') {
      // Only keys inside [Thumbnailer Entry] count; any other group header ends it.
      in_group = line == kThumbnailerGroup;
      continue;
    }
    size_t equals = line.find('=');
    if (!in_group || equals == std::string_view::npos)
      continue;
    std::string_view key = Trim(line.substr(0, equals));
    std::string value = UnescapeDesktopString(Trim(line.substr(equals + 1)));
    // A key given twice is an error in a desktop entry; the first one stands.
    if (key == "TryExec" && !try_exec)
      try_exec = std::move(value);
    else if (key == "Exec" && !exec)
      exec = std::move(value);
    else if (key == "MimeType" && !mime_types)
      mime_types = std::move(value);
  }
  // Exec and MimeType are required; TryExec may be absent.
  if (!exec || !mime_types)
    return std::nullopt;
  std::optional<std::vector<std::string>> arguments = SplitExecLine(*exec);
  // An Exec that yields no words is rejected, so every entry kept has a program name in
  // exec_arguments.front().
  if (!arguments || arguments->empty())
    return std::nullopt;
  ThumbnailerEntry entry;
  entry.file = path;
  entry.try_exec = try_exec.value_or("");
  entry.exec_arguments = std::move(*arguments);
  // A trailing ';' leaves an empty part, which is dropped along with blank ones.
  for (std::string_view type : Split(*mime_types, ';')) {
    type = Trim(type);
    if (!type.empty())
      entry.mime_types.emplace_back(type);
  }
  return entry;
}

// --- the tables kept between calls -------------------------------------------------------------

struct ThumbnailerTables {
  // Compared with a fresh TablesFingerprint on each lookup; a difference rebuilds the tables.
  std::string fingerprint;
  std::vector<SuffixGlob> globs;
  std::vector<ThumbnailerEntry> thumbnailers;
};

// Identity and change time of a file or folder; "-" when it is missing.
std::string FileStamp(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    return "-";
  // Device and inode change when a file is replaced, even when its size and times stay the same.
  return std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':' +
         std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '.' +
         std::to_string(info.st_mtim.tv_nsec) + ':' + std::to_string(info.st_ctim.tv_sec) + '.' +
         std::to_string(info.st_ctim.tv_nsec);
}

// What the tables were read from: the folders, their globs2 files, and each thumbnailer file
// (names and stamps, so that a thumbnailer added, removed or replaced shows even within the
// file system's timestamp granularity).
std::string TablesFingerprint(const std::vector<std::string>& data_folders) {
  std::string fingerprint;
  for (const std::string& folder : data_folders) {
    fingerprint += folder;
    fingerprint += '\n';
    fingerprint += FileStamp(folder + std::string(kGlobsFile));
    fingerprint += '\n';
    std::error_code error;
    // A folder without a thumbnailers subfolder still contributes its path and its globs2 stamp.
    std::filesystem::directory_iterator listing(folder + std::string(kThumbnailersFolder), error);
    if (error)
      continue;
    std::vector<std::string> paths;
    for (const auto& item : listing)
      paths.push_back(item.path().string());
    // Sorted so the fingerprint does not depend on directory order.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
      fingerprint += path;
      fingerprint += '=';
      fingerprint += FileStamp(path);
      fingerprint += '\n';
    }
  }
  return fingerprint;
}

std::shared_ptr<const ThumbnailerTables> CurrentTables(
    const std::vector<std::string>& data_folders) {
  static std::mutex mutex;
  static std::shared_ptr<const ThumbnailerTables> kept;
  // Computed before taking the lock, so the file stats of one call do not hold up other callers.
  std::string fingerprint = TablesFingerprint(data_folders);
  std::lock_guard lock(mutex);
  // Builds new tables rather than changing the kept ones, so a caller still holding the previous
  // shared pointer keeps a consistent copy.
  if (!kept || kept->fingerprint != fingerprint) {
    auto tables = std::make_shared<ThumbnailerTables>();
    tables->fingerprint = std::move(fingerprint);
    tables->globs = LoadSuffixGlobs(data_folders);
    tables->thumbnailers = LoadThumbnailers(data_folders);
    kept = std::move(tables);
  }
  return kept;
}

// --- running a child ----------------------------------------------------------------------------

// posix_spawn's attribute and file-action objects, destroyed on every way out.
class SpawnSetup {
 public:
  SpawnSetup() {
    // SpawnSetup lives only for the block around posix_spawn, so both objects are destroyed right
    // after the spawn or its failure.
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // stdin, stdout and stderr on /dev/null, every other descriptor closed; a process group of
  // its own (so that a time-out can kill what the child started); no blocked signals and the
  // default action for the signals a parent commonly ignores or handles.
  bool Prepare() {
    // stdout must be opened before it is duplicated onto stderr; closefrom then closes descriptor
    // 3 and above in the child.
    if (posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) != 0)
      return false;
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Signals ignored by this process stay ignored across exec, so these are reset to their
    // default action in the child.
    for (int signal_number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2,
                              SIGALRM, SIGTTIN, SIGTTOU, SIGTSTP})
      sigaddset(&defaults, signal_number);
    // A process group of 0 makes the child's process id its group id, which lets kill(-child, ...)
    // reach everything in that group.
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                      POSIX_SPAWN_SETSIGDEF) == 0 &&
           posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
           posix_spawnattr_setsigmask(&attributes_, &no_signals) == 0 &&
           posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// --- the temporary files ------------------------------------------------------------------------

// The names of the files made for one thumbnail, removed when the object goes (an empty folder a
// thumbnailer put in a file's place too).
class TemporaryFiles {
 public:
  TemporaryFiles() = default;
  ~TemporaryFiles() {
    // std::remove deletes a file or an empty folder; a failure is passed over.
    for (const std::string& path : paths_)
      std::remove(path.c_str());
  }
  TemporaryFiles(const TemporaryFiles&) = delete;
  TemporaryFiles& operator=(const TemporaryFiles&) = delete;

  void Add(const std::string& path) { paths_.push_back(path); }
  void Rename(const std::string& from, const std::string& to) {
    // After a rename the recorded name is swapped, so the destructor removes the file under its
    // new name.
    std::replace(paths_.begin(), paths_.end(), from, to);
  }

 private:
  std::vector<std::string> paths_;
};

// Renames from to to unless to exists. Where the file system cannot rename without replacing
// atomically (nor link), it checks first and renames then.
bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  // With RENAME_NOREPLACE the rename fails with EEXIST when to exists.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  // Only errors meaning the flag is not supported fall back; any other error, EEXIST included,
  // returns false.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    return false;
  // link also fails with EEXIST when to exists; on success from is unlinked, leaving the file only
  // under to.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST)
    return false;
  struct stat info {};
  // lstat, so a symbolic link at to counts as existing; any error other than ENOENT returns false.
  if (lstat(to.c_str(), &info) == 0 || errno != ENOENT)
    return false;
  return rename(from.c_str(), to.c_str()) == 0;
}

// "<folder>/VTLxxxxxx" with the data, then renamed to "<folder>/VTLxxxxxx<extension>"; the
// path under its final name, empty when it could not be made (the files made are in files).
std::string WriteTemporaryCopy(const std::string& folder, std::string_view extension,
                               std::string_view data, TemporaryFiles& files) {
  // mkostemp replaces the six X's with a unique ending and creates the file exclusively.
  std::string first_name = folder + '/' + std::string(kTemporaryCopyPrefix) + "XXXXXX";
  int descriptor = mkostemp(first_name.data(), O_CLOEXEC);  // mode 0600
  if (descriptor < 0)
    return {};
  files.Add(first_name);
  bool written = WriteAll(descriptor, data);
  // The file stays listed in files, so it is removed when the caller returns.
  if (close(descriptor) != 0 || !written)
    return {};
  std::string final_name = first_name + std::string(extension);
  // The extension is added by renaming because mkostemp needs the X's at the end of the name; an
  // existing file of the final name is never replaced.
  if (!RenameWithoutReplacing(first_name, final_name))
    return {};
  files.Rename(first_name, final_name);
  return final_name;
}

// An empty private "<folder>/VTLxxxxxx.png" for the thumbnailer to write.
std::string MakeOutputFile(const std::string& folder, TemporaryFiles& files) {
  constexpr std::string_view kPngSuffix = ".png";
  std::string name =
      folder + '/' + std::string(kTemporaryCopyPrefix) + "XXXXXX" + std::string(kPngSuffix);
  // mkostemps keeps the last 4 characters (".png") after the X's.
  int descriptor = mkostemps(name.data(), static_cast<int>(kPngSuffix.size()), O_CLOEXEC);
  if (descriptor < 0)
    return {};
  files.Add(name);
  // The file is left empty for the thumbnailer to fill; still empty after the run, it reads as
  // NoOutput.
  if (close(descriptor) != 0)
    return {};
  return name;
}

ThumbnailResult ReadThumbnail(const std::string& path) {
  // No symbolic link followed, and no waiting on a FIFO put in the file's place.
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0)
    return {ThumbnailOutcome::NoOutput, {}};
  struct stat info {};
  ThumbnailResult result{ThumbnailOutcome::NoOutput, {}};
  // A missing, non-regular or empty file gives NoOutput.
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    close(descriptor);
    return result;
  }
  // The size cap is checked before allocating the buffer.
  if (static_cast<uint64_t>(info.st_size) > kMaxThumbnailBytes) {
    close(descriptor);
    return {ThumbnailOutcome::OutputTooLarge, {}};
  }
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    // Reads until full, end of file or an error; a file that got shorter keeps what was read.
    ssize_t got = read(descriptor, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    filled += static_cast<size_t>(got);
  }
  close(descriptor);
  bytes.resize(filled);
  if (bytes.empty())
    return result;
  // Output that does not begin with the PNG signature is NotPng.
  if (!bytes.starts_with(kPngSignature))
    return {ThumbnailOutcome::NotPng, {}};
  return {ThumbnailOutcome::Made, std::move(bytes)};
}

bool UsableExtension(std::string_view extension) {
  // ".png" passes; "." is too short, "png" lacks the dot, and ".a/b" is rejected because it would
  // name a file in another folder.
  return extension.size() >= 2 && extension.size() <= kMaxCopyExtensionBytes &&
         extension.front() == '.' && extension.find('/') == std::string_view::npos &&
         extension.find('\0') == std::string_view::npos;
}

}  // namespace

std::vector<std::string> XdgDataFolders() {
  // User folder first, then XDG_DATA_DIRS in order; relative entries are dropped.
  std::vector<std::string> folders;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // XDG_DATA_HOME only when absolute, else $HOME/.local/share; with neither usable, only the
  // system folders are listed.
  if (data_home != nullptr && IsAbsolute(data_home))
    folders.push_back(DropOneTrailingSlash(data_home));
  else if (home != nullptr && IsAbsolute(home))
    folders.push_back(DropOneTrailingSlash(std::string(home) + "/.local/share"));
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view dirs =
      (data_dirs != nullptr && *data_dirs != '\0') ? std::string_view(data_dirs) : kDefaultDataDirs;
  for (std::string_view folder : Split(dirs, ':')) {
    if (IsAbsolute(folder))
      folders.push_back(DropOneTrailingSlash(std::string(folder)));
  }
  return folders;
}

std::string MimeTypeForExtension(const std::vector<std::string>& data_folders,
                                 std::string_view extension) {
  // Loads the globs afresh on each call, without the cached tables.
  return BestMimeType(LoadSuffixGlobs(data_folders), extension);
}

std::vector<ThumbnailerEntry> LoadThumbnailers(const std::vector<std::string>& data_folders) {
  std::vector<ThumbnailerEntry> entries;
  // Thumbnailer file names already taken: a file in an earlier folder hides any file of the same
  // name in later ones, so a user's copy overrides the system's.
  std::vector<std::string> names_seen;
  for (const std::string& folder : data_folders) {
    std::error_code error;
    std::filesystem::directory_iterator listing(folder + std::string(kThumbnailersFolder), error);
    if (error)
      continue;
    std::vector<std::string> names;
    for (const auto& item : listing) {
      std::string name = item.path().filename().string();
      // The name must be longer than the suffix, so a file named just ".thumbnailer" is skipped.
      if (name.size() > kThumbnailerSuffix.size() && name.ends_with(kThumbnailerSuffix))
        names.push_back(std::move(name));
    }
    // Alphabetical within a folder; ThumbnailerForType picks the first match, so this order
    // decides which thumbnailer wins.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (std::find(names_seen.begin(), names_seen.end(), name) != names_seen.end())
        continue;
      names_seen.push_back(name);
      std::optional<ThumbnailerEntry> entry =
          ParseThumbnailerFile(folder + std::string(kThumbnailersFolder) + '/' + name);
      if (entry)
        entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

const ThumbnailerEntry* ThumbnailerForType(const std::vector<ThumbnailerEntry>& thumbnailers,
                                           std::string_view mime_type) {
  for (const ThumbnailerEntry& entry : thumbnailers) {
    // MIME types are compared ignoring ASCII case.
    bool listed =
        std::any_of(entry.mime_types.begin(), entry.mime_types.end(),
                    [&](const std::string& type) { return EqualIgnoringCase(type, mime_type); });
    if (!listed)
      continue;
    // An entry whose TryExec or Exec program cannot be resolved is passed over for the next.
    if (!entry.try_exec.empty() && ResolveProgram(entry.try_exec).empty())
      continue;
    if (ResolveProgram(entry.exec_arguments.front()).empty())
      continue;
    return &entry;
  }
  return nullptr;
}

std::string ResolveProgram(std::string_view program) {
  if (program.empty())
    return {};
  // A name containing a slash is used only if absolute; "bin/tool" is rejected rather than looked
  // up.
  if (program.find('/') != std::string_view::npos) {
    std::string path(program);
    return IsAbsolute(program) && IsExecutableFile(path) ? path : std::string();
  }
  const char* search_path = std::getenv("PATH");
  std::string_view folders = (search_path != nullptr && *search_path != '\0')
                                 ? std::string_view(search_path)
                                 : kDefaultPath;
  for (std::string_view folder : Split(folders, ':')) {
    // An empty or relative entry would mean the current folder: never a place to run from.
    if (!IsAbsolute(folder))
      continue;
    // With PATH entry "/usr/bin/" and program "tool" the candidate is "/usr/bin/tool".
    std::string candidate = DropOneTrailingSlash(std::string(folder)) + '/' + std::string(program);
    if (IsExecutableFile(candidate))
      return candidate;
  }
  return {};
}

std::optional<std::vector<std::string>> SplitExecLine(std::string_view exec) {
  std::vector<std::string> arguments;
  std::string current;
  bool in_argument = false;
  bool quoted = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    // A backslash takes the next character literally, inside or outside quotes; at the very end it
    // makes the whole line invalid.
    if (c == '\\') {
      if (i + 1 == exec.size())
        return std::nullopt;
      current += exec[++i];
      in_argument = true;
    } else if (c == '"') {
      // A quote toggles quoting and also starts a word, so "\"\"" yields one empty argument and
      // a"b c" yields "ab c".
      quoted = !quoted;
      in_argument = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
      // Runs of blanks outside quotes end the current word once and add no empty arguments.
      if (in_argument)
        arguments.push_back(std::move(current));
      current.clear();
      in_argument = false;
    } else {
      current += c;
      in_argument = true;
    }
  }
  // An unclosed quote rejects the line.
  if (quoted)
    return std::nullopt;
  if (in_argument)
    arguments.push_back(std::move(current));
  return arguments;
}

std::vector<std::string> ExpandFieldCodes(const std::vector<std::string>& arguments,
                                          const ThumbnailerFields& fields) {
  std::vector<std::string> expanded;
  expanded.reserve(arguments.size());
  for (const std::string& argument : arguments) {
    std::string text;
    bool dropped_code = false;
    for (size_t i = 0; i < argument.size(); ++i) {
      if (argument[i] != '%') {
        text += argument[i];
        continue;
      }
      // A lone '%' at the end reads as code '\0' and falls to the default case.
      char code = i + 1 < argument.size() ? argument[++i] : '\0';
      switch (code) {
        case 'i':
          text += fields.input_path;
          break;
        case 'u':
          text += FileUri(fields.input_path);
          break;
        case 'o':
          text += fields.output_path;
          break;
        case 's':
          text += std::to_string(fields.size);
          break;
        case '%':
          text += '%';
          break;
        default:
          // Unknown codes such as %f expand to nothing.
          dropped_code = true;
          break;
      }
    }
    // An argument made only of dropped codes disappears: "%f" is removed, but "x%f" stays as "x".
    if (text.empty() && dropped_code)
      continue;
    expanded.push_back(std::move(text));
  }
  return expanded;
}

std::string FileUri(std::string_view absolute_path) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (char c : absolute_path) {
    auto byte = static_cast<unsigned char>(c);
    // Unreserved characters and '/' stay; every other byte is percent-encoded, so a space becomes
    // "%20" and each byte of a UTF-8 character gets its own %XX.
    bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                 (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                 byte == '~' || byte == '/';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0F];
    }
  }
  return uri;
}

ChildEnd RunWithTimeLimit(const std::string& program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds time_limit) {
  if (arguments.empty())
    return ChildEnd::NotStarted;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // Pointers into the argument strings, which outlive the spawn; the list ends with nullptr as
  // exec requires.
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child = -1;
  {
    SpawnSetup setup;
    // posix_spawn runs program as given, without a PATH search; arguments[0] becomes the child's
    // argv[0].
    if (!setup.Prepare() || posix_spawn(&child, program.c_str(), setup.actions(),
                                        setup.attributes(), argv.data(), environ) != 0)
      return ChildEnd::NotStarted;
  }

  // Wait for the end without reaping (WNOWAIT): while the child is a zombie its process id, and
  // so its process group id, cannot be taken by another process, which makes the kill of the
  // group below safe.
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  // The poll interval doubles 1, 2, 4, 8, 16 ms and then stays at 20 ms; no sleep goes past the
  // deadline.
  auto pause = std::chrono::milliseconds(1);
  bool ended = false;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      // With WNOHANG, waitid returns 0 with si_pid 0 while the child still runs.
      if (info.si_pid == child) {
        ended = true;
        break;
      }
    } else if (errno != EINTR) {
      // The child is gone already (SIGCHLD ignored by the program): its outcome is unknown.
      return ChildEnd::Failed;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
      break;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }

  kill(-child, SIGKILL);  // the whole group at the time limit, else what the child left running
  if (!ended)
    kill(child, SIGKILL);  // in case it left its group
  int status = 0;
  pid_t reaped = -1;
  do {
    // Blocks until the child is reaped; after SIGKILL that happens promptly.
    reaped = waitpid(child, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  // A child still running at the deadline counts as timed out, whatever its status once killed.
  if (!ended)
    return ChildEnd::TimedOut;
  // Only a normal exit with status 0 succeeds; death by a signal or a non-zero status is Failed.
  return reaped == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::Succeeded
                                                                          : ChildEnd::Failed;
}

bool RunningAsRoot() {
  int forced = running_as_root_override.load();
  // A forced value from SetRunningAsRootForTesting takes precedence over the effective user id.
  return forced >= 0 ? forced == 1 : geteuid() == 0;
}

void SetRunningAsRootForTesting(std::optional<bool> running_as_root) {
  // nullopt goes back to asking the system.
  running_as_root_override.store(running_as_root ? (*running_as_root ? 1 : 0) : -1);
}

ThumbnailResult MakeDesktopThumbnail(std::string_view extension, std::string_view data,
                                     const std::string& folder,
                                     std::chrono::milliseconds time_limit) {
  if (RunningAsRoot())
    return {ThumbnailOutcome::RunningAsRoot, {}};
  if (!UsableExtension(extension))
    return {ThumbnailOutcome::BadExtension, {}};
  // The data folders are read from the environment on each call, so their changes are picked up,
  // while unchanged files reuse the kept tables.
  std::shared_ptr<const ThumbnailerTables> tables = CurrentTables(XdgDataFolders());
  std::string mime_type = BestMimeType(tables->globs, extension);
  if (mime_type.empty())
    return {ThumbnailOutcome::NoMimeType, {}};
  const ThumbnailerEntry* thumbnailer = ThumbnailerForType(tables->thumbnailers, mime_type);
  if (thumbnailer == nullptr)
    return {ThumbnailOutcome::NoThumbnailer, {}};
  // Resolved again to get the absolute path that posix_spawn needs.
  std::string program = ResolveProgram(thumbnailer->exec_arguments.front());
  if (program.empty())
    return {ThumbnailOutcome::NoThumbnailer, {}};

  // %u needs an absolute path.
  std::error_code error;
  std::string absolute_folder =
      DropOneTrailingSlash(std::filesystem::absolute(folder, error).string());
  if (error || absolute_folder.empty())
    return {ThumbnailOutcome::CopyFailed, {}};
  // Declared before any file is made, so the copy and the output file are removed on every return,
  // after ReadThumbnail has taken the bytes.
  TemporaryFiles files;
  std::string input = WriteTemporaryCopy(absolute_folder, extension, data, files);
  if (input.empty())
    return {ThumbnailOutcome::CopyFailed, {}};
  std::string output = MakeOutputFile(absolute_folder, files);
  if (output.empty())
    return {ThumbnailOutcome::CopyFailed, {}};

  std::vector<std::string> arguments =
      ExpandFieldCodes(thumbnailer->exec_arguments, {input, output, kThumbnailSize});
  switch (RunWithTimeLimit(program, arguments, time_limit)) {
    case ChildEnd::Succeeded:
      return ReadThumbnail(output);
    case ChildEnd::TimedOut:
      return {ThumbnailOutcome::TimedOut, {}};
    case ChildEnd::Failed:
    // A thumbnailer that could not start and one that failed both give ThumbnailerFailed.
    case ChildEnd::NotStarted:
      break;
  }
  return {ThumbnailOutcome::ThumbnailerFailed, {}};
}

}  // namespace kestory::platform
