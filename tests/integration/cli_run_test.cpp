// kestory-cli run as a new user would run it (HOME and the XDG folders in a temporary folder) on
// images made with mkfs.fat and mtools: the exit status of each kind of outcome, SIGINT and SIGTERM
// during a long sweep and during a restore, what --existing adds, and the drive a scan takes
// when none is named.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

using testing::Quoted;

// A user who never ran the program: an empty home and XDG folders, UTC.
class FreshUser {
 public:
  FreshUser() {
    for (const char* folder : {"home", "config", "data", "runtime"})
      std::filesystem::create_directories(root_.File(folder));
    chmod(root_.File("runtime").c_str(), 0700);
  }
  std::vector<std::string> Environment() const {
    return {"HOME=" + root_.File("home"),
            "XDG_CONFIG_HOME=" + root_.File("config"),
            "XDG_DATA_HOME=" + root_.File("data"),
            "XDG_RUNTIME_DIR=" + root_.File("runtime"),
            "TZ=UTC",
            "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"};
  }

 private:
  testing::TempDir root_;
};

// One kestory-cli process with its output in files.
class CliProcess {
 public:
  CliProcess(const FreshUser& user, const std::vector<std::string>& args) {
    const std::string out = folder_.File("out");
    const std::string err = folder_.File("err");
    std::vector<std::string> environment = user.Environment();
    pid_ = fork();
    if (pid_ == 0) {
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out_fd, STDOUT_FILENO);
      dup2(err_fd, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(KESTORY_CLI_PATH)};
      for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (std::string& variable : environment)
        envp.push_back(variable.data());
      envp.push_back(nullptr);
      execve(KESTORY_CLI_PATH, argv.data(), envp.data());
      _exit(127);
    }
  }
  ~CliProcess() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool Running() const {
    int status = 0;
    return !waited_ && waitpid(pid_, &status, WNOHANG) == 0;
  }
  // The bytes the process has read so far (its rchar).
  int64_t BytesRead() const {
    std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value) {
      if (key == "rchar:")
        return value;
    }
    return -1;
  }
  // The exit status; a process ended by a signal gives -signal.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  std::string Out() const { return testing::ReadFileBytes(folder_.File("out")); }
  std::string Err() const { return testing::ReadFileBytes(folder_.File("err")); }

 private:
  testing::TempDir folder_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

RunResult RunCli(const std::vector<std::string>& args) {
  FreshUser user;
  CliProcess process(user, args);
  RunResult result;
  result.status = process.Wait();
  result.out = process.Out();
  result.err = process.Err();
  return result;
}

bool Shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// A file of the given size whose bytes depend on the seed.
void WriteFile(const std::string& path, size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + seed * 7919 + (i >> 9) * seed) & 0xFF);
  testing::WriteFileBytes(path, bytes);
}

// A FAT volume made by mkfs.fat with its default options on a sparse file of the given size,
// holding the files (name -> size, "docs/" names in a folder), of which the ones in deleted are
// deleted with mdel afterwards.
std::string MakeFatImage(const testing::TempDir& folder, const std::string& name,
                         const std::string& size, const std::map<std::string, size_t>& files,
                         const std::set<std::string>& deleted) {
  const std::string image = folder.File(name);
  if (!Shell("truncate -s " + size + " " + Quoted(image) + " && mkfs.fat " + Quoted(image) +
             " >/dev/null && mmd -i " + Quoted(image) + " ::/docs"))
    return "";
  unsigned seed = 1;
  for (const auto& [file, bytes] : files) {
    const std::string source = folder.File("source_" + std::to_string(seed));
    WriteFile(source, bytes, seed++);
    if (!Shell("mcopy -i " + Quoted(image) + " " + Quoted(source) + " " + Quoted("::/" + file)))
      return "";
  }
  for (const std::string& file : deleted) {
    if (!Shell("mdel -i " + Quoted(image) + " " + Quoted("::/" + file)))
      return "";
  }
  return image;
}

bool HaveFatTools() {
  return testing::HaveTools("mkfs.fat mcopy mdel mmd truncate");
}

// The "name" fields of a listing, and the "partial" flag of a listing or a restore's records (""
// when there is none).
std::vector<std::string> ListedNames(const std::string& json) {
  std::vector<std::string> names;
  const std::regex name_field("\"name\": \"([^\"]*)\"");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), name_field);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

std::string PartialFlag(const std::string& json) {
  std::smatch match;
  if (std::regex_search(json, match,
                        std::regex("^\\{\"partial\": (true|false), \"(entries|files)\": \\[")))
    return match[1];
  return "";
}

std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n')
    trimmed.pop_back();
  const size_t start = trimmed.rfind('\n');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

class CliRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFatTools())
      GTEST_SKIP() << "mkfs.fat, mtools or truncate is not installed";
  }
  testing::TempDir folder_;
};

TEST_F(CliRunTest, ExitStatusTellsTheOutcomeApart) {
  const std::string image = MakeFatImage(
      folder_, "card.img", "64M", {{"photo.jpg", 30000}, {"notes.txt", 5000}}, {"photo.jpg"});
  const std::string empty = MakeFatImage(folder_, "empty.img", "64M", {{"live.txt", 100}}, {});
  ASSERT_FALSE(image.empty());
  ASSERT_FALSE(empty.empty());
  testing::WriteFileBytes(folder_.File("a_file"), "x");
  const std::string to = folder_.File("restored");

  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"scan", "--image", image}, 0},
      {{"recover", "--image", image, "--to", to}, 0},
      {{"scan", "--image", empty}, 3},
      {{"recover", "--image", empty, "--to", to}, 3},
      {{"recover", "--image", image, "--to", to, "--name", "nomatch"}, 3},
      {{"scan", "--image", folder_.File("missing.img")}, 1},
      // A destination that cannot be made (a file stands where its folder would go).
      {{"recover", "--image", image, "--to", folder_.File("a_file") + "/sub"}, 1},
      {{"scan", "--bogus"}, 2},
      {{"scan", "--image", image, "Q:"}, 2},
      {{"recover", "--image", image, "--to", to, "--id", "0", "99"}, 2},
      {{"frobnicate"}, 2},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args)
      line += arg + " ";
    SCOPED_TRACE(line);
    const RunResult run = RunCli(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
  }
}

// A sparse 100 GiB FAT32 volume whose deleted files lie at its start: the raw sweep reading every
// sector (--tune 0) runs long after it has found them.
class InterruptedSweepTest : public CliRunTest {
 protected:
  void SetUp() override {
    CliRunTest::SetUp();
    if (IsSkipped())
      return;
    image_ = MakeFatImage(folder_, "disk.img", "100G",
                          {{"alpha.bin", 20000},
                           {"bravo.bin", 40000},
                           {"charlie.bin", 60000},
                           {"docs/delta.bin", 80000}},
                          {"bravo.bin", "docs/delta.bin"});
    ASSERT_FALSE(image_.empty());
  }

  // Waits until the process has read well past the volume's directories (the sweep has met the
  // entries).
  static bool WaitUntilPastTheVolume(const CliProcess& process) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!process.Running())
        return false;
      if (process.BytesRead() > (256 << 20))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string image_;
};

TEST_F(InterruptedSweepTest, ASignalListsWhatWasFoundSoFarMarkedPartial) {
  struct Case {
    int signal_number;
    int status;
    const char* format;
  };
  const Case cases[] = {{SIGINT, 130, "--json"}, {SIGTERM, 143, "--csv"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal_number);
    FreshUser user;
    CliProcess process(user, {"scan", "--image", image_, "--mode", "raw", "--tune", "0", c.format});
    ASSERT_TRUE(WaitUntilPastTheVolume(process)) << process.Err();
    kill(process.pid(), c.signal_number);
    EXPECT_EQ(process.Wait(), c.status) << process.Err();

    const std::string out = process.Out();
    if (std::string(c.format) == "--json") {
      EXPECT_EQ(PartialFlag(out), "true") << out.substr(0, 300);
      const std::vector<std::string> names = ListedNames(out);
      for (const char* deleted : {"_ravo.bin", "_elta.bin"})
        EXPECT_NE(std::find(names.begin(), names.end(), deleted), names.end()) << out;
    } else {
      EXPECT_EQ(out.rfind("position,drive,device,kind,kind_name,name,", 0), 0u)
          << out;  // stdout stays CSV
      EXPECT_NE(out.find(",_ravo.bin,"), std::string::npos) << out;
      EXPECT_NE(out.find(",_elta.bin,"), std::string::npos) << out;
    }
    const std::string err = process.Err();
    EXPECT_NE(err.find("Process interrupted\n"), std::string::npos) << err;
    std::smatch percent;
    const std::string last = LastLine(err);
    ASSERT_TRUE(std::regex_search(last, percent, std::regex("^Scan interrupted at ([0-9]+)% ")))
        << err;
    EXPECT_LT(std::stoi(percent[1]), 100);
  }
}

TEST_F(InterruptedSweepTest, RecoverStoppedDuringTheScanRestoresNothing) {
  FreshUser user;
  const std::string to = folder_.File("restored");
  CliProcess process(
      user, {"recover", "--image", image_, "--mode", "raw", "--tune", "0", "--to", to, "--json"});
  ASSERT_TRUE(WaitUntilPastTheVolume(process)) << process.Err();
  kill(process.pid(), SIGINT);
  EXPECT_EQ(process.Wait(), 130) << process.Err();
  EXPECT_EQ(PartialFlag(process.Out()), "true");
  EXPECT_NE(process.Err().find("nothing was restored"), std::string::npos) << process.Err();
  EXPECT_TRUE(!std::filesystem::exists(to) || std::filesystem::is_empty(to));
}

// A restore stopped while a 300 MB file is written: the files before it stay, byte for byte, the
// one in progress is removed, and the ones after it are not started.
TEST_F(CliRunTest, RecoverStoppedDuringARestoreKeepsOnlyWholeFiles) {
  const std::map<std::string, size_t> files = {{"alpha.bin", 30000},
                                               {"bravo.bin", 40000},
                                               {"huge.bin", size_t{300} << 20},
                                               {"zulu.bin", 50000}};
  std::set<std::string> all;
  for (const auto& [name, size] : files)
    all.insert(name);
  const std::string image = MakeFatImage(folder_, "card.img", "512M", files, all);
  ASSERT_FALSE(image.empty());
  const std::string to = folder_.File("restored");
  const std::string huge = to + "/_uge.bin";

  FreshUser user;
  CliProcess process(user, {"recover", "--image", image, "--to", to});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!std::filesystem::exists(huge) && process.Running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(std::filesystem::exists(huge)) << "the restore of the large file was not seen";
  kill(process.pid(), SIGINT);
  ASSERT_EQ(process.Wait(), 130) << process.Err();

  EXPECT_FALSE(std::filesystem::exists(huge)) << "a partly written file stayed";
  std::set<std::string> restored;
  for (const auto& entry : std::filesystem::directory_iterator(to))
    restored.insert(entry.path().filename().string());
  EXPECT_EQ(restored, (std::set<std::string>{"_lpha.bin", "_ravo.bin"})) << process.Err();
  // The sources were written in name order with seeds 1, 2, ...
  EXPECT_EQ(testing::ReadFileBytes(to + "/_lpha.bin"),
            testing::ReadFileBytes(folder_.File("source_1")));
  EXPECT_EQ(testing::ReadFileBytes(to + "/_ravo.bin"),
            testing::ReadFileBytes(folder_.File("source_2")));
  EXPECT_NE(process.Err().find("\nRestore interrupted after 2/4 files"), std::string::npos)
      << process.Err();
  EXPECT_EQ(LastLine(process.Err()).rfind("Restored: 2, ", 0), 0u) << process.Err();
}

// A new user's scans list deleted files only; --existing adds exactly the live ones.
TEST_F(CliRunTest, ExistingAddsExactlyTheLiveFiles) {
  const std::map<std::string, size_t> files = {{"live1.dat", 20000},
                                               {"gone1.dat", 21000},
                                               {"docs/live2.dat", 22000},
                                               {"docs/gone2.dat", 23000}};
  const std::string image =
      MakeFatImage(folder_, "fat32.img", "512M", files, {"gone1.dat", "docs/gone2.dat"});
  ASSERT_FALSE(image.empty());
  ASSERT_NE(testing::CommandOutput("file " + Quoted(image)).find("FAT (32 bit)"),
            std::string::npos);
  const std::set<std::string> deleted = {"_one1.dat", "_one2.dat"};
  const std::set<std::string> live = {"live1.dat", "live2.dat"};

  for (const char* mode : {"deep", "raw"}) {
    SCOPED_TRACE(mode);
    const RunResult plain = RunCli({"scan", "--image", image, "--mode", mode, "--json"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::string> plain_names = ListedNames(plain.out);
    EXPECT_EQ(std::set<std::string>(plain_names.begin(), plain_names.end()), deleted);

    const RunResult existing =
        RunCli({"scan", "--image", image, "--mode", mode, "--existing", "--json"});
    ASSERT_EQ(existing.status, 0) << existing.err;
    const std::vector<std::string> names = ListedNames(existing.out);
    std::set<std::string> added(names.begin(), names.end());
    for (const std::string& name : deleted)
      EXPECT_EQ(added.erase(name), 1u) << name;
    EXPECT_EQ(added, live);
  }
}

// SmartScan passes over the clusters live files hold unless --existing is given.
TEST_F(CliRunTest, SmartScanCarvesLiveFilesOnlyWithExisting) {
  if (!testing::NeedTools("convert"))
    return;
  const std::string image = MakeFatImage(folder_, "photos.img", "512M", {}, {});
  ASSERT_FALSE(image.empty());
  std::map<std::string, int64_t> sizes;
  for (const char* name : {"keep1.jpg", "keep2.jpg", "lost1.jpg", "lost2.jpg"}) {
    const std::string picture = folder_.File(name);
    ASSERT_TRUE(Shell("convert -size 200x150 plasma:fractal " + Quoted(picture) + " && mcopy -i " +
                      Quoted(image) + " " + Quoted(picture) + " ::/"));
    sizes[name] = static_cast<int64_t>(std::filesystem::file_size(picture));
  }
  ASSERT_TRUE(Shell("mdel -i " + Quoted(image) + " ::/lost1.jpg ::/lost2.jpg"));

  auto carved_sizes = [&](bool existing) {
    std::vector<std::string> args = {"scan",  "--image", image, "--mode",
                                     "smart", "--types", "jpg", "--json"};
    if (existing)
      args.push_back("--existing");
    const RunResult run = RunCli(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::multiset<int64_t> found;
    const std::regex size_field("\"size\": ([0-9]+)");
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), size_field);
         it != std::sregex_iterator(); ++it) {
      found.insert(std::stoll((*it)[1]));
    }
    return found;
  };
  EXPECT_EQ(carved_sizes(false), (std::multiset<int64_t>{sizes["lost1.jpg"], sizes["lost2.jpg"]}));
  EXPECT_EQ(carved_sizes(true), (std::multiset<int64_t>{sizes["lost1.jpg"], sizes["lost2.jpg"],
                                                        sizes["keep1.jpg"], sizes["keep2.jpg"]}));
}

// Without a drive or an image a scan takes removable drives only: on a machine with none it says
// so, lists the drives and scans nothing.
TEST(CliRunSelection, NoDriveNamedScansNoFixedDisk) {
  const RunResult drives = RunCli({"drives", "--json"});
  if (drives.status != 0)
    GTEST_SKIP() << "this machine's drives cannot be read: " << drives.err;
  if (drives.out.find("\"media_kind\": 2") != std::string::npos)
    GTEST_SKIP() << "this machine has a removable drive, which a scan would take";
  ASSERT_NE(drives.out.find("\"media_kind\": 3"), std::string::npos) << drives.out;
  // The drive list itself no longer preselects a fixed disk.
  EXPECT_EQ(drives.out.find("\"selected\": true"), std::string::npos) << drives.out;

  const RunResult scan = RunCli({"scan"});
  EXPECT_EQ(scan.status, 2) << scan.err;
  EXPECT_EQ(scan.out, "");
  EXPECT_EQ(scan.err.find("Scan "), std::string::npos) << scan.err;
  EXPECT_NE(scan.err.find("No drive given"), std::string::npos) << scan.err;
  EXPECT_NE(scan.err.find("Selected  Device"), std::string::npos) << scan.err;  // the table
}

}  // namespace
}  // namespace kestory
