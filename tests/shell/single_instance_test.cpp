// One instance per user: a second start's "-f" folders go through the queue in the settings
// store to the instance listening on the socket, which reads them into FolderFilter and is asked
// to come to the front; with nobody listening the hand-over fails and the caller starts normally.
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/text_ids.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "platform/volumes.h"
#include "shell/main_window.h"
#include "shell/qt_text.h"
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

TEST_F(SingleInstanceTest, SecondStartHandsItsImagesOverToBeAttachedAndTicked) {
  InstanceServer first;
  ASSERT_TRUE(first.Listen(SocketName("images")));
  SignalCounter raise(&first, &InstanceServer::RaiseRequested);
  QObject::connect(&first, &InstanceServer::ImagesHandedOver, window_.get(),
                   [this](const QStringList& images) {
                     std::vector<std::string> paths;
                     for (const QString& image : images)
                       paths.push_back(FromQt(image));
                     window_->AttachDiskImages(paths);
                   });
  platform::SetIncludeMachineDevices(false);
  Drives.clear();
  kestory::testing::TempDir dir;
  // A name with a blank and a line break travels whole.
  const std::string image = dir.File("card dump\n1.bin");
  kestory::testing::WriteFileBytes(image, std::string(128 * 1024, '\0'));
  std::filesystem::create_directory(dir.File("folder"));

  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(HandOverStart(SocketName("images"), {image, dir.File("folder")}, out, err), 1);
  ASSERT_TRUE(raise.Wait());
  platform::SetIncludeMachineDevices(true);

  EXPECT_EQ(out.str(), UiText(text::kImageHandedOver, image) + "\n");
  EXPECT_EQ(err.str(), UiText(text::kImageNotAttached, dir.File("folder")) + ": " +
                           platform::SystemErrorText(EISDIR) + "\n");
  ASSERT_EQ(Drives.size(), 1u);
  EXPECT_EQ(Drives[0].DevicePath, image);
  EXPECT_TRUE(Drives[0].Selected);
  EXPECT_EQ(platform::AttachedImages(), std::vector<std::string>{image});
  platform::DetachAllImages();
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

TEST_F(SingleInstanceTest, AStartDuringAScanHandsItsFoldersOverAtOnce) {
  InstanceServer first;
  ASSERT_TRUE(first.Listen(SocketName("busy")));
  RegisterEngine(EngineRole::Fat, EngineUntilStopped);
  bool handed_over = false;
  QObject::connect(&first, &InstanceServer::QueueRead, [] { StopRequested = true; });
  QTimer starter;
  QObject::connect(&starter, &QTimer::timeout, [&] {
    if (handed_over || !LogHas(kEngineRunningLine))
      return;
    WriteQueuedFolders({{2, "/media/card/DCIM"}});
    handed_over = HandOverToRunningInstance(SocketName("busy"));
  });
  starter.start(5);
  window_->StartScanCommand();  // returns once the queue read stopped the scan
  starter.stop();
  RegisterEngine(EngineRole::Fat, nullptr);

  EXPECT_TRUE(handed_over);
  EXPECT_EQ(FolderFilter, (Folders{"/media/card/DCIM\\"}));
  EXPECT_TRUE(QueueEmpty());
}

// Two real processes of the desktop program: the second start queues its folder, hands over its
// image, says so on its terminal, wakes the first and ends at once; the first empties the queue
// and stays.
TEST_F(SingleInstanceTest, ASecondProgramHandsItsFolderToTheFirstAndEnds) {
  kestory::testing::TempDir home;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), ToQt(home.File("config")));
  environment.insert(QStringLiteral("XDG_STATE_HOME"), ToQt(home.File("state")));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), ToQt(home.path()));
  // Under the sanitizers the programs' leak check at exit (Qt's own caches) is not this test's
  // business.
  environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  const QString program = QStringLiteral(KESTORY_GUI_PATH);
  const QString socket = ToQt(home.File(ProductName() + ".instance"));
  const std::string store = home.File("config/Brelmont/" + ProductName() + ".reg");

  QProcess first;
  first.setProcessEnvironment(environment);
  first.start(program, {});
  ASSERT_TRUE(first.waitForStarted());
  QElapsedTimer clock;
  clock.start();
  while (!QFileInfo::exists(socket) && clock.elapsed() < 20000)
    QThread::msleep(20);
  ASSERT_TRUE(QFileInfo::exists(socket)) << "the first instance never listened";

  // The second start also brings a disk image (a raw dump: no partition table, no file system)
  // and says on its terminal that the running program has it.
  const std::string image = home.File("dump.bin");
  kestory::testing::WriteFileBytes(image, std::string(64 * 1024, '\0'));
  QProcess second;
  second.setProcessEnvironment(environment);
  second.setWorkingDirectory(ToQt(home.path()));
  second.start(program, {QStringLiteral("-f"), QStringLiteral("/data/photos"),
                         QStringLiteral("--image"), QStringLiteral("dump.bin")});
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(FromQt(QString::fromUtf8(second.readAllStandardOutput())),
            UiText(text::kImageHandedOver, image) + "\n");

  auto queue_empty = [&] {
    auto values = platform::RegistryStore(store).ReadKey(SettingsKey() + "\\Queue");
    return values.has_value() && values->empty();
  };
  clock.restart();
  while (!queue_empty() && clock.elapsed() < 20000)
    QThread::msleep(20);
  EXPECT_TRUE(queue_empty()) << "the first instance did not read the queue";
  EXPECT_EQ(first.state(), QProcess::Running);
  first.kill();
  first.waitForFinished();
}

}  // namespace
}  // namespace kestory::shell::testing
