// The crash reporter, exercised in child processes that really crash: each child points
// XDG_STATE_HOME at a temporary folder, installs the reporter and fails in one way; the parent
// checks how the child ended and what report it left behind.
#include "platform/crash_report.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/recording_front_end.h"

namespace kestory::platform {
namespace {

using kestory::testing::ReadFileBytes;
using kestory::testing::TempDir;

constexpr char kProgram[] = "crash-test-program";
constexpr char kVersion[] = "9.8.7.6";

// An exception that leaves failure ends the program here, as one that leaves a thread's function
// does: nothing above catches it (the test framework would).
void RunUncaught(const std::function<void()>& failure) noexcept {
  failure();
}

struct ChildEnd {
  pid_t pid = -1;
  bool signalled = false;
  int signal = 0;
};

// Runs failure in a child that has the reporter installed (reports on or off) with its state
// folder in state_home, and waits for it.
ChildEnd RunCrashingChild(const std::string& state_home, bool enabled,
                          const std::function<void()>& failure) {
  pid_t pid = fork();
  if (pid == 0) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    setenv("XDG_STATE_HOME", state_home.c_str(), 1);
    InstallCrashReporter(kProgram, kVersion);
    SetCrashReportsEnabled(true);
    SetCrashReportsEnabled(enabled);
    RunUncaught(failure);
    _exit(0);
  }
  ChildEnd end;
  end.pid = pid;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status)) {
    end.signalled = true;
    end.signal = WTERMSIG(status);
  }
  return end;
}

std::vector<std::filesystem::path> FilesIn(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    files.push_back(entry.path());
  return files;
}

// The one report of a child, checked for its name and modes; empty when there is none.
std::string OnlyReport(const std::string& state_home, pid_t pid) {
  std::string folder = state_home + "/kestory";
  std::vector<std::filesystem::path> files = FilesIn(folder);
  EXPECT_EQ(files.size(), 1u);
  if (files.size() != 1)
    return {};
  std::string name = files[0].filename().string();
  EXPECT_TRUE(std::regex_match(
      name, std::regex("crash-[0-9]{8}T[0-9]{6}Z-" + std::to_string(pid) + "\\.txt")))
      << name;
  struct stat folder_stat {};
  struct stat file_stat {};
  EXPECT_EQ(stat(folder.c_str(), &folder_stat), 0);
  EXPECT_EQ(folder_stat.st_mode & 0777, 0700u);
  EXPECT_EQ(stat(files[0].c_str(), &file_stat), 0);
  EXPECT_EQ(file_stat.st_mode & 0777, 0600u);
  return ReadFileBytes(files[0].string());
}

// backtrace_symbols_fd writes each frame as "module(symbol+offset)[address]".
bool HasBacktraceLine(const std::string& report) {
  size_t backtrace = report.find("Backtrace:\n");
  return backtrace != std::string::npos &&
         std::regex_search(report.substr(backtrace), std::regex("\n[^\n]+\\[0x[0-9a-f]+\\]\n"));
}

volatile int never_stop = -1;

// Recurses until the stack runs out.
int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == never_stop)
    return 0;
  return Recurse(depth + 1) + frame[0];
}

struct SignalCase {
  int number;
  const char* name;
};

TEST(CrashReport, AFatalSignalWritesOneReportAndTheProcessStillDiesByIt) {
  const SignalCase cases[] = {{SIGSEGV, "SIGSEGV"},
                              {SIGBUS, "SIGBUS"},
                              {SIGFPE, "SIGFPE"},
                              {SIGILL, "SIGILL"},
                              {SIGABRT, "SIGABRT"}};
  for (const SignalCase& signal_case : cases) {
    SCOPED_TRACE(signal_case.name);
    TempDir state;
    ChildEnd end = RunCrashingChild(state.path(), true, [&] { raise(signal_case.number); });
    EXPECT_TRUE(end.signalled);
    EXPECT_EQ(end.signal, signal_case.number);
    std::string report = OnlyReport(state.path(), end.pid);
    EXPECT_NE(report.find(std::string("Signal: ") + signal_case.name + " (" +
                          std::to_string(signal_case.number) + ")"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(std::string(kProgram) + " " + kVersion), std::string::npos) << report;
    EXPECT_NE(report.find("Process: " + std::to_string(end.pid) + "\n"), std::string::npos);
    EXPECT_TRUE(HasBacktraceLine(report)) << report;
  }
}

TEST(CrashReport, AnUncaughtExceptionIsReportedOnceWithItsMessage) {
  TempDir state;
  ChildEnd end = RunCrashingChild(state.path(), true,
                                  [] { throw std::runtime_error("the volume bitmap ran out"); });
  EXPECT_TRUE(end.signalled);
  EXPECT_EQ(end.signal, SIGABRT);
  // The abort() that ends the terminate handler must not add a second report.
  std::string report = OnlyReport(state.path(), end.pid);
  EXPECT_NE(report.find("std::runtime_error"), std::string::npos) << report;
  EXPECT_NE(report.find("the volume bitmap ran out"), std::string::npos) << report;
  EXPECT_EQ(report.find("SIGABRT"), std::string::npos) << report;
  EXPECT_TRUE(HasBacktraceLine(report)) << report;
}

TEST(CrashReport, AStackOverflowIsReportedFromTheAlternateStack) {
  TempDir state;
  ChildEnd end = RunCrashingChild(state.path(), true, [] { Recurse(0); });
  EXPECT_TRUE(end.signalled);
  EXPECT_EQ(end.signal, SIGSEGV);
  std::string report = OnlyReport(state.path(), end.pid);
  EXPECT_NE(report.find("Signal: SIGSEGV (11), address 0x"), std::string::npos) << report;
  EXPECT_TRUE(HasBacktraceLine(report)) << report;
}

TEST(CrashReport, ReportsSwitchedOffWriteNothingAndTheCrashStands) {
  TempDir state;
  ChildEnd signal_end = RunCrashingChild(state.path(), false, [] { raise(SIGSEGV); });
  EXPECT_TRUE(signal_end.signalled);
  EXPECT_EQ(signal_end.signal, SIGSEGV);
  ChildEnd exception_end =
      RunCrashingChild(state.path(), false, [] { throw std::logic_error("not reported"); });
  EXPECT_TRUE(exception_end.signalled);
  EXPECT_EQ(exception_end.signal, SIGABRT);
  EXPECT_TRUE(FilesIn(state.path()).empty());
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_value_ = old != nullptr;
    if (had_value_)
      old_value_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnvironment() {
    if (had_value_)
      setenv(name_, old_value_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_value_ = false;
  std::string old_value_;
};

TEST(CrashReport, TheFolderFollowsTheStateHome) {
  struct Case {
    const char* state_home;
    const char* home;
    const char* folder;
  };
  const Case cases[] = {
      {"/tmp/state", "/home/ann", "/tmp/state/kestory"},
      {nullptr, "/home/ann", "/home/ann/.local/state/kestory"},
      // A relative state home is not a valid one: the default applies.
      {"relative/state", "/home/ann", "/home/ann/.local/state/kestory"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    ScopedEnvironment state_home("XDG_STATE_HOME", c.state_home);
    ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(CrashReportFolder(), c.folder);
  }
}

}  // namespace
}  // namespace kestory::platform
