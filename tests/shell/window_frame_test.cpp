// The frame of the main window: closing asks first while a scan runs (No keeps the window and the
// scan, Yes stops the scan), an idle window closes without a question, and the tray menu's Close
// closes the window; maximising brings the file list back to its first column.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/text_ids.h"
#include "catalogue/scan_session.h"
#include "catalogue/show_files.h"
#include "disk/drives.h"
#include "shell/file_list_model.h"
#include "shell/qt_text.h"
#include "shell_fixture.h"

namespace kestory::shell::testing {
namespace {

class WindowFrameTest : public ShellTest {
 protected:
  void TearDown() override {
    RegisterEngine(EngineRole::Fat, nullptr);
    ShellTest::TearDown();
  }
};

TEST_F(WindowFrameTest, ClosingDuringAScanAsksAndOnlyYesStopsIt) {
  Drives = {FatDrive('x', true)};
  RegisterEngine(EngineRole::Fat, EngineUntilStopped);
  window_->show();
  struct Attempt {
    MessageAnswer answer;
    bool closed;
  };
  const Attempt attempts[] = {{MessageAnswer::No, false}, {MessageAnswer::Yes, true}};
  std::vector<bool> visible_after;
  std::vector<bool> scanning_after;
  size_t next = 0;
  // Once the engine runs, the window is closed from its own event loop, once per attempt.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (next >= std::size(attempts) || !LogHas(kEngineRunningLine))
      return;
    answer_ = attempts[next++].answer;
    window_->close();
    visible_after.push_back(window_->isVisible());
    scanning_after.push_back(ScanRunning() && !StopRequested);
  });
  closer.start(5);
  window_->StartScanCommand();
  closer.stop();

  ASSERT_EQ(visible_after.size(), std::size(attempts));
  for (size_t i = 0; i < std::size(attempts); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(visible_after[i], !attempts[i].closed);
    EXPECT_EQ(scanning_after[i], !attempts[i].closed);
  }
  std::string question = UiText(text::kCancelScanQuestion);
  EXPECT_NE(question.find(ProgramTitle()), std::string::npos);
  EXPECT_EQ(message_titles_, (std::vector<std::string>(2, UiText(text::kCancelOperation))));
  EXPECT_EQ(message_texts_, (std::vector<std::string>(2, question)));
  EXPECT_FALSE(ScanRunning());
}

TEST_F(WindowFrameTest, IdleWindowClosesWithoutAQuestionAlsoFromTheTrayMenu) {
  window_->show();
  EXPECT_TRUE(window_->close());
  EXPECT_FALSE(window_->isVisible());

  window_->show();
  EXPECT_EQ(FromQt(window_->tray_close().text()), UiText(text::kTrayClose));
  window_->tray_close().trigger();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(message_texts_.empty());
}

TEST_F(WindowFrameTest, MaximisingScrollsTheFileListFullyLeft) {
  AddRecord({"wide.txt", 10});
  ShowFiles(0, '?', 0);
  window_->show();
  window_->file_list().horizontalHeader()->resizeSection(kColumnPath, 4000);
  QCoreApplication::processEvents();
  QScrollBar* scroll = window_->file_list().horizontalScrollBar();
  ASSERT_GT(scroll->maximum(), 0);
  scroll->setValue(scroll->maximum());
  window_->showMaximized();
  EXPECT_EQ(scroll->value(), 0);
}

// Without a saved size the window opens at two thirds of the screen (never narrower than its
// minimum), centred on it, not at a fixed size that cuts the list's columns off on a large screen.
TEST_F(WindowFrameTest, NewUserWindowTakesTwoThirdsOfTheScreen) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect available = screen->availableGeometry();
  EXPECT_EQ(window_->width(), std::max(window_->minimumWidth(), available.width() * 2 / 3));
  EXPECT_EQ(window_->height(), std::max(window_->minimumHeight(), available.height() * 2 / 3));
  // Centred to the pixel (halving an even size rounds either way).
  EXPECT_LE((window_->geometry().center() - available.center()).manhattanLength(), 2);
}

}  // namespace
}  // namespace kestory::shell::testing
