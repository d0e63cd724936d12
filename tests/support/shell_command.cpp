/*
 * Runs shell commands from tests through popen or system, capturing output either from the pipe or
 * from redirect files in a TempDir. NeedTools and NeedTestData turn a missing tool or data folder
 * into a gtest skip, or into a failure for tools under CI. TestDataImage decompresses each stored
 * image at most once per program into a static folder, with a mutex-guarded cache shared across
 * calls. FreshUserCommand and FreshUserEnvironment both draw a new set of per-user folders from
 * NewUserFolders, one for a child command line and one for this process's environment.
 */
#include "support/shell_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "support/recording_front_end.h"

namespace kestory::testing {

std::string CommandOutput(const std::string& command) {
  std::string output;
  // pclose as the deleter closes the pipe and reaps the child on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe)
    return output;
  char chunk[65536];
  size_t got = 0;
  // Reads to end of file in 64 KiB chunks; a command that prints nothing gives "".
  while ((got = fread(chunk, 1, sizeof(chunk), pipe.get())) > 0)
    output.append(chunk, got);
  return output;
}

CommandResult RunCommand(const std::string& command) {
  TempDir folder;
  // The subshell makes both redirects cover the whole command, even a pipeline or a list. The two
  // files live in folder, which is removed when this function returns.
  const int raw = std::system(
      ("(" + command + ") >" + Quoted(folder.File("out")) + " 2>" + Quoted(folder.File("err")))
          .c_str());
  CommandResult result;
  // system gives -1 when no shell could be run; status then stays at its default -1.
  if (raw != -1 && WIFEXITED(raw))
    result.status = WEXITSTATUS(raw);
  else if (raw != -1 && WIFSIGNALED(raw))
    result.status = 128 + WTERMSIG(raw);
  result.out = ReadFileBytes(folder.File("out"));
  result.err = ReadFileBytes(folder.File("err"));
  return result;
}

bool HaveTools(const std::string& names) {
  // which exits nonzero when any of the names is not found, so several names test them all
  // together.
  return std::system(("which " + names + " >/dev/null 2>&1").c_str()) == 0;
}

namespace {

// GTEST_SKIP and FAIL return from the function they are in: these record the outcome for the
// caller, which then returns itself.
void RecordSkip(const std::string& why) {
  GTEST_SKIP() << why;
}
void RecordFailure(const std::string& why) {
  FAIL() << why;
}

}  // namespace

bool InContinuousIntegration() {
  const char* ci = std::getenv("CI");
  // Only the exact values "true" and "1" count; any other value, or no variable, is not CI.
  return ci != nullptr && (std::string(ci) == "true" || std::string(ci) == "1");
}

bool NeedTools(const std::string& names) {
  std::string missing;
  std::istringstream list(names);
  // Names are split on whitespace; each one is checked alone so the message can list exactly those
  // missing, joined by blanks.
  for (std::string name; list >> name;) {
    if (!HaveTools(name))
      missing += (missing.empty() ? "" : " ") + name;
  }
  if (missing.empty())
    return true;
  if (InContinuousIntegration())
    RecordFailure("not installed: " + missing + " (CI=true: every tool the tests use is needed)");
  else
    RecordSkip("not installed: " + missing);
  return false;
}

std::string Quoted(const std::string& text) {
  // Each quote becomes '\'' (close, escaped quote, reopen): it's gives 'it'\''s'.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

namespace {

bool IsNonEmpty(const std::string& path) {
  struct stat info {};
  // A file that cannot be stat'ed, or one of size 0, counts as empty.
  return stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

}  // namespace

std::string FileSha256(const std::string& path) {
  const std::string out = CommandOutput("sha256sum " + Quoted(path) + " 2>/dev/null");
  // sha256sum prints the 64 hex digits first; shorter output, as when the file cannot be read,
  // gives "".
  return out.size() >= 64 ? out.substr(0, 64) : "";
}

std::string FixturePath(const std::string& name) {
  return std::string(KESTORY_FIXTURE_DIR) + "/" + name;
}

bool NeedTestData() {
  if (std::filesystem::is_directory(KESTORY_TESTDATA_DIR))
    return true;
  RecordSkip(std::string("the shared test data is not here: ") + KESTORY_TESTDATA_DIR +
             " (CMake variable KESTORY_TESTDATA_DIR)");
  return false;
}

std::string TestDataPath(const std::string& stored_path) {
  return std::string(KESTORY_TESTDATA_DIR) + "/" + stored_path;
}

std::string TestDataImage(const std::string& stored_path) {
  if (!NeedTestData())
    return "";
  const std::string source = TestDataPath(stored_path);
  if (!std::filesystem::is_regular_file(source)) {
    RecordFailure("the shared test data lacks " + source);
    return "";
  }
  // These statics live until the program ends, so an image path returned to one test stays valid
  // for later tests.
  static TempDir folder;
  static std::map<std::string, std::string> made;
  static std::mutex lock;
  const std::lock_guard<std::mutex> guard(lock);
  // A cached "" means an earlier attempt failed; each caller is failed again rather than retrying
  // the decompression.
  if (auto known = made.find(stored_path); known != made.end()) {
    if (known->second.empty())
      RecordFailure("cannot decompress " + source);
    return known->second;
  }

  // Files are numbered by the cache size (0.img, 1.img, ...); each stored path is added once, so
  // names never repeat.
  const std::string target = folder.File(std::to_string(made.size()) + ".img");
  const std::string sparse_copy =
      " | dd of=" + Quoted(target) + " bs=1M conv=sparse iflag=fullblock status=none";
  std::string command;
  if (stored_path.ends_with(".tgz"))
    command = "tar -xzf " + Quoted(source) + " -O" + sparse_copy;
  else if (stored_path.ends_with(".gz"))
    command = "zcat " + Quoted(source) + sparse_copy;
  else if (stored_path.ends_with(".bz2"))
    command = "bzcat " + Quoted(source) + sparse_copy;
  else
    command = "cp --sparse=always " + Quoted(source) + " " + Quoted(target);
  // pipefail: a decompressor that fails behind dd fails the command.
  const bool ok =
      std::system(("bash -o pipefail -c " + Quoted(command)).c_str()) == 0 && IsNonEmpty(target);
  if (!ok)
    RecordFailure("cannot decompress " + source);
  // Failures are cached as "" too, and the returned string is the cached value.
  return made[stored_path] = ok ? target : "";
}

namespace {

// A new user's folders in a temporary folder kept until the program ends: variable and folder.
std::vector<std::pair<std::string, std::string>> NewUserFolders() {
  static TempDir users;
  // The atomic counter gives every call its own user folder, even from several threads.
  static std::atomic<int> count{0};
  const std::string user = users.File("user" + std::to_string(count++));
  std::vector<std::pair<std::string, std::string>> folders;
  for (const char* variable :
       {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    const std::string folder = user + "/" + variable;
    std::filesystem::create_directories(folder);
    // 0700 is the mode the XDG base-directory rules require of XDG_RUNTIME_DIR; every folder gets
    // it.
    chmod(folder.c_str(), 0700);
    folders.emplace_back(variable, folder);
  }
  return folders;
}

}  // namespace

std::string FreshUserCommand(const std::string& program) {
  std::string command = "env";
  for (const auto& [variable, folder] : NewUserFolders())
    command += " " + variable + "=" + Quoted(folder);
  // The caller appends the program's arguments after the quoted program.
  return command + " TZ=UTC " + Quoted(program);
}

FreshUserEnvironment::FreshUserEnvironment() {
  auto folders = NewUserFolders();
  // HOME comes first in NewUserFolders' list, so front() is the home folder.
  home_ = folders.front().second;
  folders.emplace_back("TZ", "UTC");
  for (const auto& [variable, value] : folders) {
    const char* old = std::getenv(variable.c_str());
    // nullopt records that the variable was unset, so the destructor can unset it again rather
    // than set it to "".
    saved_.emplace_back(variable, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(variable.c_str(), value.c_str(), 1);
  }
  // tzset makes the C time functions of this process read the new TZ.
  tzset();
}

FreshUserEnvironment::~FreshUserEnvironment() {
  // Restores every saved variable, TZ included, then has tzset read the restored TZ.
  for (const auto& [variable, value] : saved_) {
    if (value)
      setenv(variable.c_str(), value->c_str(), 1);
    else
      unsetenv(variable.c_str());
  }
  tzset();
}

}  // namespace kestory::testing
