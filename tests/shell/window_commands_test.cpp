// The window's own commands and timers: the start line, the dialog slots, the select-all box set
// without its click action, the list rebuilt for the current selection, RunTimer's one deferred
// action, and the end of the desktop session closing without questions.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <thread>

#include "app/text_ids.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "catalogue/show_files.h"
#include "catalogue/types_tree.h"
#include "dialogs/filter_dialog.h"
#include "shell/file_list_model.h"
#include "shell/file_ticks.h"
#include "shell/qt_text.h"
#include "shell_fixture.h"

namespace kestory::shell::testing {
namespace {

// Runs the event loop until done() holds; false when it does not within a minute, a bound far
// above what the work takes, also on a loaded machine or under the sanitizers.
bool ProcessUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 60'000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Runs the event loop for a second: a wait during which something must not happen.
void ProcessForASecond() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 1000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class WindowCommandsTest : public ShellTest {
 protected:
  void TearDown() override {
    ExitRequested = false;
    RegisterEngine(EngineRole::Fat, nullptr);
    ShellTest::TearDown();
  }
};

TEST_F(WindowCommandsTest, TheStartLineIsLoggedOnceTheLoopRuns) {
  const std::string prefix = UiText(text::kApplicationStarted, "");
  auto started = [&] {
    for (const QString& line : window_->StatusLines())
      if (FromQt(line).rfind(prefix, 0) == 0)
        return true;
    return false;
  };
  ASSERT_TRUE(ProcessUntil(started));
  EXPECT_EQ(window_->StatusLines().size(), 1);
}

TEST_F(WindowCommandsTest, DialogSlotsHoldTheOpenDialogs) {
  QWidget dialog;
  window_->HandleCommand(kCommandFirstDialogSlot + kScanSummaryDialog,
                         reinterpret_cast<intptr_t>(&dialog));
  EXPECT_EQ(window_->open_dialog(kScanSummaryDialog), &dialog);
  EXPECT_EQ(window_->open_dialog(kRestoreSummaryDialog), nullptr);
  window_->ApplicationActivated();  // brings it to the front; nothing else changes
  window_->HandleCommand(kCommandFirstDialogSlot + kScanSummaryDialog, 0);
  EXPECT_EQ(window_->open_dialog(kScanSummaryDialog), nullptr);

  // The filter dialog holds its slot while it is open.
  QWidget* seen_while_open = nullptr;
  QTimer::singleShot(0, [&] {
    seen_while_open = window_->open_dialog(kFilterDialogSlot);
    window_->filter_dialog().reject();
  });
  window_->OpenFilterDialog();
  EXPECT_EQ(seen_while_open, &window_->filter_dialog());
  EXPECT_EQ(window_->open_dialog(kFilterDialogSlot), nullptr);
}

TEST_F(WindowCommandsTest, SelectAllBoxCommandChangesNoMark) {
  AddRecord({.name = "a.txt", .size = 10});
  ShowFiles(0, '?', kAllRecordsKey);
  window_->HandleCommand(kCommandSelectAllBox, 1);
  EXPECT_TRUE(window_->select_all_box().isChecked());
  EXPECT_EQ(Catalogue[0].Checked, 0);
  EXPECT_EQ(SelectedTotal, 0);
  window_->HandleCommand(kCommandSelectAllBox, 0);
  EXPECT_FALSE(window_->select_all_box().isChecked());
}

TEST_F(WindowCommandsTest, ApplyTextsCommandRebuildsTheListForTheCurrentSelection) {
  AddRecord({.name = "keep.txt", .size = 1});
  AddRecord({.name = "gone.txt", .size = 2});
  ShowFiles(0, '?', kAllRecordsKey);
  ASSERT_EQ(window_->file_list_model().rowCount(), 2);
  Catalogue[1].Name = PoolName("");  // renamed to nothing: drops out at the next rebuild
  window_->PostCommand(kCommandApplyTexts);
  ASSERT_TRUE(ProcessUntil([&] { return window_->file_list_model().rowCount() == 1; }));
  EXPECT_EQ(ColumnTexts(0), (std::vector<std::string>{"keep.txt"}));
}

TEST_F(WindowCommandsTest, RunTimerRunsOnlyTheLastArmedActionOnce) {
  std::vector<int> ran;
  window_->ArmRunTimer([&] { ran.push_back(1); });
  window_->ArmRunTimer([&] { ran.push_back(2); });
  ASSERT_TRUE(ProcessUntil([&] { return !ran.empty(); }));
  ProcessForASecond();  // a further wait: nothing more runs
  EXPECT_EQ(ran, (std::vector<int>{2}));
  EXPECT_FALSE(window_->RunTimerArmed());

  window_->ArmRunTimer([&] { ran.push_back(3); });
  window_->StopRunTimer();
  ProcessForASecond();
  EXPECT_EQ(ran, (std::vector<int>{2}));
}

TEST_F(WindowCommandsTest, SessionEndStopsTheScanWithoutQuestionsAndKeepsTheDestination) {
  kestory::testing::TempDir destination;
  RegisterEngine(EngineRole::Fat, EngineUntilStopped);
  window_->show();
  QTimer ender;
  QObject::connect(&ender, &QTimer::timeout, [&] {
    if (!LogHas(kEngineRunningLine) || ExitRequested)
      return;
    window_->destination_edit().setText(ToQt(destination.path()));
    window_->SessionEnding();
    window_->close();
  });
  ender.start(5);
  window_->StartScanCommand();
  ender.stop();

  EXPECT_TRUE(ExitRequested);
  EXPECT_FALSE(ScanRunning());
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(message_titles_.empty());
  EXPECT_EQ(Settings.path, destination.path());
}

}  // namespace
}  // namespace kestory::shell::testing
