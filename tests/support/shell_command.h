// Running the independent tools (sleuthkit, sha256sum, kestory-cli) from tests, the fixture
// images' paths, and what a test needs of the machine (tools, the shared test data).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestory::testing {

// Standard output of a shell command ("" when it cannot be started).
std::string CommandOutput(const std::string& command);
// What a shell command printed on stdout and stderr and how it ended: its exit status, or 128 +
// the signal that ended it (as a shell reports it).
struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};
CommandResult RunCommand(const std::string& command);
// Whether every program named (blank-separated) is installed.
bool HaveTools(const std::string& names);
// Whether this is a continuous-integration run (CI=true in the environment), where every tool
// the tests use must be installed.
bool InContinuousIntegration();
// Whether every program named (blank-separated) is installed. When one is missing, the test is
// skipped with the names, or fails under CI=true. In a test or its SetUp:
//   if (!testing::NeedTools("fls icat")) return;
[[nodiscard]] bool NeedTools(const std::string& names);
// text in single quotes for a shell command line (a quote inside is escaped).
std::string Quoted(const std::string& text);
// A file of the fixture folder the build made (tests/fixtures).
// The SHA-256 of a file as sha256sum gives it (64 hex digits); "" when it cannot be read.
std::string FileSha256(const std::string& path);
std::string FixturePath(const std::string& name);

// The shared test data (KESTORY_TESTDATA_DIR, ../shared/testdata by default) is optional: a clone
// without it skips the tests that read it, also under CI=true.
// Whether the folder is there; when it is not, the test is skipped with its path. In a test or its
// SetUp:   if (!testing::NeedTestData()) return;
[[nodiscard]] bool NeedTestData();
// A file of the shared test data by its stored path ("samples/images/testPNG.png").
std::string TestDataPath(const std::string& stored_path);
// A disk image of the shared test data, given by its stored path ("ntfs/go-ntfs/charlie.dd.bz2"),
// decompressed (.gz, .bz2 or a .tgz of one image) once per program into a temporary folder, holes
// kept sparse. "" when there is none: the test is then skipped (no test data folder) or has
// failed (the file is missing or does not decompress). In a test or its SetUp:
//   image_ = testing::TestDataImage(path); if (image_.empty()) return;
std::string TestDataImage(const std::string& stored_path);

// A shell command line that runs `program` as a user who never ran it: HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR in a new temporary folder (removed when the
// test program ends) and TZ=UTC; arguments follow.
std::string FreshUserCommand(const std::string& program);
#ifdef KESTORY_CLI_PATH
// kestory-cli as a new user runs it (see FreshUserCommand).
inline std::string FreshUserCli() {
  return FreshUserCommand(KESTORY_CLI_PATH);
}
#endif

// The same folders and TZ=UTC set in this process while the object lives, for the command line
// run in-process; the earlier values come back afterwards.
class FreshUserEnvironment {
 public:
  FreshUserEnvironment();
  ~FreshUserEnvironment();
  FreshUserEnvironment(const FreshUserEnvironment&) = delete;
  FreshUserEnvironment& operator=(const FreshUserEnvironment&) = delete;
  // The new user's home folder.
  const std::string& home() const { return home_; }

 private:
  std::string home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kestory::testing
