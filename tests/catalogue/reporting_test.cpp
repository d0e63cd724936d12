// The status log and the reports an engine sends from its scan thread.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "catalogue/scan_session.h"
#include "platform/device.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

// Records on which thread each call ran.
class ThreadCheckingFrontEnd : public testing::RecordingFrontEnd {
 public:
  // Records whether the call ran on a thread other than the one that built this object, then
  // forwards it, so the line is still recorded and the base class's line index is still returned.
  int AppendLogLine(const std::string& text, int kind, bool show) override {
    if (std::this_thread::get_id() != main_thread)
      off_main_thread = true;
    return RecordingFrontEnd::AppendLogLine(text, kind, show);
  }
  void SetStatusLine(const std::string& text) override {
    if (std::this_thread::get_id() != main_thread)
      off_main_thread = true;
    RecordingFrontEnd::SetStatusLine(text);
  }
  void SetProgress(int percent) override {
    if (std::this_thread::get_id() != main_thread)
      off_main_thread = true;
    RecordingFrontEnd::SetProgress(percent);
  }
  // Captured when the fixture constructs front_, which happens on the thread running the test, so
  // this is the main thread.
  std::thread::id main_thread = std::this_thread::get_id();
  // Once set, this is never cleared, so a check that it is false covers every call made during the
  // whole test.
  bool off_main_thread = false;
};

class ReportingTest : public ::testing::Test {
 protected:
  // LogLine, SetStatusLine and the Report functions reach front_ only while it is installed.
  void SetUp() override { InstallFrontEnd(&front_); }
  // Uninstalls front_ before it is destroyed. Also restores the global LogSilenced, so a test that
  // stops partway while silenced does not leave later tests without a log.
  void TearDown() override {
    InstallFrontEnd(nullptr);
    LogSilenced = false;
  }
  ThreadCheckingFrontEnd front_;
};

// Leading and trailing spaces, tabs and newlines are trimmed. The return value is the new line's
// index in the log: 0 for the first line, 1 for the second.
TEST_F(ReportingTest, LogLineTrimsAndReturnsTheLineIndex) {
  EXPECT_EQ(LogLine("  first \t"), 0);
  EXPECT_EQ(LogLine("\nsecond", kDialogError, true), 1);
  EXPECT_EQ(front_.lines[0].text, "first");
  EXPECT_EQ(front_.lines[1].text, "second");
  EXPECT_EQ(front_.lines[1].dialog_kind, kDialogError);
  EXPECT_TRUE(front_.lines[1].show_dialog);
  SetStatusLine("  busy  ");
  EXPECT_EQ(front_.status_lines, (std::vector<std::string>{"busy"}));
}

// There are two separate reasons for nothing to be logged: LogSilenced, or no front end installed.
// In both cases LogLine returns -1. Reports with a null thread and no front end are dropped
// without error.
TEST_F(ReportingTest, SilencedOrWithoutFrontEndNothingIsLogged) {
  LogSilenced = true;
  EXPECT_EQ(LogLine("hidden"), -1);
  SetStatusLine("hidden");
  LogSilenced = false;
  InstallFrontEnd(nullptr);
  EXPECT_EQ(LogLine("nowhere"), -1);
  SetStatusLine("nowhere");
  ReportLog(nullptr, "nowhere");
  ReportProgress(nullptr, 10);
  EXPECT_TRUE(front_.lines.empty());
  EXPECT_TRUE(front_.status_lines.empty());
  EXPECT_TRUE(front_.progress.empty());
}

// A code of 0 means no error, so nothing is logged. A real code gives "prefix: system text (code)"
// as an error-kind line that does not raise a dialog.
TEST_F(ReportingTest, OsErrorLineOnlyForANonZeroCode) {
  LogOsError("Open /dev/sdz", 0);
  EXPECT_TRUE(front_.lines.empty());
  LogOsError("Open /dev/sdz", ENOENT);
  ASSERT_EQ(front_.lines.size(), 1u);
  EXPECT_EQ(front_.lines[0].text, "Open /dev/sdz: " + platform::SystemErrorText(ENOENT) + " (" +
                                      std::to_string(ENOENT) + ")");
  EXPECT_EQ(front_.lines[0].dialog_kind, kDialogError);
  EXPECT_FALSE(front_.lines[0].show_dialog);
}

// The sector reader logs with LogLine on the scan thread; the line still reaches the front end
// on the main thread, between the engine's reports.
TEST_F(ReportingTest, LogLineFromTheScanThreadRunsOnTheMainThread) {
  // "before" takes index 0, so LogLine returns 1 here. This shows that the call from the scan
  // thread waited for the main thread to append the line and then got its real index back.
  RunScanThread([](TScanThread* thread) {
    ReportLog(thread, "before");
    EXPECT_EQ(LogLine("  reader error  ", kDialogError, false), 1);
    SetStatusLine("reader status");
    ReportLog(thread, "after");
    return 1;
  });
  // Every front-end call, including those started by LogLine and SetStatusLine on the scan thread,
  // was carried out on the main thread.
  EXPECT_FALSE(front_.off_main_thread);
  EXPECT_EQ(front_.LogTexts(), (std::vector<std::string>{"before", "reader error", "after"}));
  EXPECT_EQ(front_.status_lines, (std::vector<std::string>{"reader status"}));
}

TEST_F(ReportingTest, ReportsFromTheScanThreadArriveInOrderOnTheMainThread) {
  int32_t result = RunScanThread([](TScanThread* thread) {
    // The three report kinds are interleaved 200 times, and each kind must come out in its own
    // order. i % 101 keeps progress within 0..100; for example, i = 150 reports 49.
    for (int i = 0; i < 200; ++i) {
      ReportLog(thread, "line " + std::to_string(i));
      ReportStatus(thread, "status " + std::to_string(i));
      ReportProgress(thread, i % 101);
    }
    return 7;
  });
  // RunScanThread hands back the engine's own return value.
  EXPECT_EQ(result, 7);
  EXPECT_FALSE(front_.off_main_thread);
  ASSERT_EQ(front_.lines.size(), 200u);
  ASSERT_EQ(front_.status_lines.size(), 200u);
  ASSERT_EQ(front_.progress.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(front_.lines[i].text, "line " + std::to_string(i));
    EXPECT_EQ(front_.status_lines[i], "status " + std::to_string(i));
    EXPECT_EQ(front_.progress[i], i % 101);
  }
}

// A null thread means the engine runs on the main thread, so reports go straight to the front end
// and are still trimmed (" direct " becomes "direct").
TEST_F(ReportingTest, EngineCalledWithoutThreadReportsDirectly) {
  ReportLog(nullptr, " direct ");
  ReportStatus(nullptr, "state");
  ReportProgress(nullptr, 42);
  EXPECT_EQ(front_.LogTexts(), (std::vector<std::string>{"direct"}));
  EXPECT_EQ(front_.status_lines, (std::vector<std::string>{"state"}));
  EXPECT_EQ(front_.progress, (std::vector<int>{42}));
}

// With no front end the reports are dropped, but the engine's result still comes back. An engine
// that throws, or no engine at all, yields 0.
TEST_F(ReportingTest, WithoutFrontEndTheEngineStillRunsToItsResult) {
  InstallFrontEnd(nullptr);
  EXPECT_EQ(RunScanThread([](TScanThread* thread) {
              ReportLog(thread, "unseen");
              ReportProgress(thread, 5);
              return 3;
            }),
            3);
  EXPECT_EQ(RunScanThread([](TScanThread*) -> int32_t { throw 1; }), 0);
  EXPECT_EQ(RunScanThread(nullptr), 0);
}

}  // namespace
}  // namespace kestory
