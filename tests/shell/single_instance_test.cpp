// One instance per user: a second start's "-f" folders go through the queue in the settings
// store to the instance listening on the socket, which reads them into FolderFilter and is asked
// to come to the front; with nobody listening the hand-over fails and the caller starts normally.
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "catalogue/scan_session.h"
#include "platform/registry.h"
#include "shell/main_window.h"
#include "shell_fixture.h"

namespace kestory::shell::testing {
namespace {

using Folders = std::vector<std::string>;

// Counts a server's signals; Wait runs the event loop until the next one comes (the bound only
// keeps a broken hand-over from hanging the test program).
class SignalCounter {
 public:
  template <typename Signal>
  SignalCounter(InstanceServer* server, Signal signal) {
    QObject::connect(server, signal, &loop_, [this] {
      ++count_;
      loop_.quit();
    });
  }
  bool Wait() {
    int before = count_;
    QTimer::singleShot(kSafetyBoundMs, &loop_, &QEventLoop::quit);
    if (count_ == before)
      loop_.exec();
    return count_ > before;
  }
  int count() const { return count_; }

 private:
  static constexpr int kSafetyBoundMs = 10000;
  QEventLoop loop_;
  int count_ = 0;
};

class SingleInstanceTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    FolderFilter.reset();
  }
  void TearDown() override {
    FolderFilter.reset();
    ShellTest::TearDown();
  }
  // A socket name of this test alone.
  static QString SocketName(const char* which) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("kestory-test-%1-%2-%3")
        .arg(getpid())
        .arg(QString::fromLatin1(test->name()))
        .arg(QString::fromLatin1(which));
  }
  static bool QueueEmpty() {
    auto values = platform::RegistryStore(SettingsStorePath()).ReadKey(QueueKey());
    return !values || values->empty();
  }
};

TEST_F(SingleInstanceTest, SecondStartHandsItsFoldersToTheListeningInstance) {
  InstanceServer first;
  InstanceServer other;
  ASSERT_TRUE(first.Listen(SocketName("first")));
  ASSERT_TRUE(other.Listen(SocketName("other")));
  SignalCounter read(&first, &InstanceServer::QueueRead);
  SignalCounter raise(&first, &InstanceServer::RaiseRequested);
  SignalCounter other_read(&other, &InstanceServer::QueueRead);
  window_->showMinimized();
  QObject::connect(&first, &InstanceServer::RaiseRequested, window_.get(), &Ttool::BringToFront);

  const char* argv[] = {"kestory", "-f", "/data/photos", "-f", "C:\\Old\\"};
  ProgramArguments second = SplitProgramArguments(5, argv);
  WriteQueuedFolders(second.folders);
  ASSERT_TRUE(HandOverToRunningInstance(SocketName("first")));
  ASSERT_TRUE(read.Wait());

  EXPECT_EQ(raise.count(), 1);
  EXPECT_EQ(other_read.count(), 0);
  ASSERT_TRUE(FolderFilter.has_value());
  std::vector<std::string> folders = *FolderFilter;
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (Folders{"/data/photos\\", "C:\\Old\\"}));
  EXPECT_TRUE(QueueEmpty());
  EXPECT_FALSE(window_->isMinimized());

  // A later start without folders still raises the window and leaves the list as it is.
  ASSERT_TRUE(HandOverToRunningInstance(SocketName("first")));
  ASSERT_TRUE(raise.Wait());
  EXPECT_EQ(FolderFilter->size(), 2u);
}

TEST_F(SingleInstanceTest, NobodyListeningMeansNoHandOver) {
  EXPECT_FALSE(HandOverToRunningInstance(SocketName("nobody")));
  // A name that was given up can be listened on again.
  {
    InstanceServer gone;
    ASSERT_TRUE(gone.Listen(SocketName("reused")));
  }
  InstanceServer again;
  EXPECT_TRUE(again.Listen(SocketName("reused")));
}

TEST_F(SingleInstanceTest, QueueReadAppendsToTheFolderListAndDropsAnEmptyOne) {
  ReadQueuedFolders();
  EXPECT_FALSE(FolderFilter.has_value());

  FolderFilter = Folders{"D:\\Kept\\"};
  WriteQueuedFolders({{3, "E:\\New"}});
  ReadQueuedFolders();
  EXPECT_EQ(FolderFilter, (Folders{"D:\\Kept\\", "E:\\New\\"}));
  EXPECT_TRUE(QueueEmpty());

  FolderFilter = Folders{};
  ReadQueuedFolders();
  EXPECT_FALSE(FolderFilter.has_value());
}

}  // namespace
}  // namespace kestory::shell::testing
