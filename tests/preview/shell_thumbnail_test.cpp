// The thumbnail previewer ("image/unknown"): its probe runs the desktop's thumbnailer for the
// file's type on a temporary copy (in a private folder of the runtime or temporary folder that is
// not on a disk being recovered) and accepts only with a PNG back; its renderer shows that PNG
// with the caption "Detected format: Thumbnail".
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/shell_command.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "platform/desktop_thumbnailer.h"
#include "platform/fake_thumbnailer.h"
#include "preview/preview_bitmap.h"
#include "preview/preview_registry.h"
#include "restore/same_disk.h"
#include "support/recording_front_end.h"

namespace kestory {
namespace {

using kestory::testing::FakeThumbnailer;
using kestory::testing::ReadFileBytes;
using kestory::testing::ScopedEnvironment;
using kestory::testing::SmallPng;
using kestory::testing::TempDir;
using kestory::testing::WriteFileBytes;

const char kCopyPng[] = "cp \"$(dirname \"$record\")/source.png\" \"$2\"";
const char kData[] = "not a picture, not text either: \x01\x02\x03";

// $XDG_RUNTIME_DIR at a folder for the life of the object: the copies go to its private
// "kestory-<uid>" folder.
class ScopedRuntimeFolder {
 public:
  explicit ScopedRuntimeFolder(std::string path)
      : path_(std::move(path)), runtime_("XDG_RUNTIME_DIR", path_) {}
  std::string PrivateFolder() const { return path_ + "/kestory-" + std::to_string(geteuid()); }
  // Nothing but the (empty) private folder is left.
  bool LeftClean() const {
    for (const auto& item : std::filesystem::directory_iterator(path_)) {
      if (item.path() != PrivateFolder() || !std::filesystem::is_empty(item.path()))
        return false;
    }
    return true;
  }

 private:
  std::string path_;
  ScopedEnvironment runtime_;
};

// The st_dev of a folder as a backing device of the drives being recovered.
DriveBacking ScannedDeviceOf(const std::string& folder) {
  struct stat info {};
  EXPECT_EQ(stat(folder.c_str(), &info), 0) << folder;
  DriveBacking backing;
  backing.devices.insert(info.st_dev);
  return backing;
}

std::string ThumbnailCaption() {
  return UiText(text::kDetectedFormat, UiText(text::kThumbnail));
}

bool ProcessRuns(const std::string& pid) {
  std::string stat = ReadFileBytes("/proc/" + pid + "/stat");
  size_t close_paren = stat.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < stat.size() &&
         stat[close_paren + 2] != 'Z';
}

TEST(ShellThumbnailProbe, AcceptsWithTheThumbnailersPng) {
  FakeThumbnailer fake(kCopyPng);
  ScopedRuntimeFolder runtime(fake.CopyFolder());
  std::unique_ptr<tWorkAreaData> work = ProbeShellThumbnail(".kst", kData);
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->Thumbnail, SmallPng());
  EXPECT_TRUE(work->Renderer);
  EXPECT_EQ(fake.InputBytes(), kData);
  EXPECT_EQ(std::filesystem::path(fake.Arguments().at(0)).parent_path(), runtime.PrivateFolder());
  EXPECT_TRUE(runtime.LeftClean());
}

TEST(ShellThumbnailProbe, TheCopyNeverGoesToADiskBeingRecovered) {
  // Two folders on different file systems: the runtime folder in a TempDir, the temporary folder
  // in /dev/shm (a tmpfs of its own on most systems).
  if (!std::filesystem::is_directory("/dev/shm"))
    GTEST_SKIP() << "no /dev/shm";
  TempDir shm_root("/dev/shm");
  FakeThumbnailer fake(kCopyPng);
  struct stat runtime_info {
  }, shm_info{};
  ASSERT_EQ(stat(fake.CopyFolder().c_str(), &runtime_info), 0);
  if (stat(shm_root.path().c_str(), &shm_info) != 0 || shm_info.st_dev == runtime_info.st_dev)
    GTEST_SKIP() << "/dev/shm is not a file system apart from the temporary folder";
  ScopedRuntimeFolder runtime(fake.CopyFolder());
  ScopedEnvironment tmpdir("TMPDIR", shm_root.path());
  const std::string shm_private = shm_root.File("kestory-" + std::to_string(geteuid()));

  // Nothing is being recovered from the runtime folder's disk: the copy goes there.
  ASSERT_NE(ProbeShellThumbnail(".kst", kData), nullptr);
  EXPECT_EQ(std::filesystem::path(fake.Arguments().at(0)).parent_path(), runtime.PrivateFolder());
  {
    // The runtime folder's disk is being recovered: the temporary folder takes the copy.
    PreviewSettingsScope scanned({ScannedDeviceOf(fake.CopyFolder()), false});
    ASSERT_NE(ProbeShellThumbnail(".kst", kData), nullptr);
    EXPECT_EQ(std::filesystem::path(fake.Arguments().at(0)).parent_path(), shm_private);
    EXPECT_TRUE(std::filesystem::is_empty(shm_private));
  }
  // Every candidate is on a disk being recovered (the system /tmp too): the probe declines
  // without writing anything.
  DriveBacking everything = ScannedDeviceOf(fake.CopyFolder());
  everything.devices.merge(ScannedDeviceOf(shm_root.path()).devices);
  everything.devices.merge(ScannedDeviceOf("/tmp").devices);
  std::filesystem::remove_all(runtime.PrivateFolder());
  std::filesystem::remove_all(shm_private);
  std::filesystem::remove(fake.RecordFolder() + "/argv");
  PreviewSettingsScope scanned({everything, false});
  EXPECT_EQ(ProbeShellThumbnail(".kst", kData), nullptr);
  EXPECT_FALSE(fake.Ran());
  EXPECT_TRUE(std::filesystem::is_empty(fake.CopyFolder()));
  EXPECT_TRUE(std::filesystem::is_empty(shm_root.path()));
}

TEST(ShellThumbnailProbe, DeclinesWithoutAPngAndLeavesNothingBehind) {
  struct Case {
    std::string commands;
    std::string extension;
    bool root = false;
    bool runs = true;
  };
  const Case cases[] = {
      {"exit 0", ".kst", false, true},                            // no output
      {"echo 'P6 1 1 255' > \"$2\"", ".kst", false, true},        // not a PNG
      {std::string(kCopyPng) + "; exit 2", ".kst", false, true},  // the thumbnailer failed
      {kCopyPng, ".txt", false, false},                           // no thumbnailer for the type
      {kCopyPng, ".k/st", false, false},                          // an extension with a slash
      {kCopyPng, ".kst", true, false},                            // running as root
  };
  for (const Case& test : cases) {
    FakeThumbnailer fake(test.commands);
    WriteFileBytes(fake.Root() + "/data dir/mime/globs2",
                   "50:application/x-kestory-test:*.kst\n50:text/plain:*.txt\n");
    ScopedRuntimeFolder runtime(fake.CopyFolder());
    if (test.root)
      platform::SetRunningAsRootForTesting(true);
    EXPECT_EQ(ProbeShellThumbnail(test.extension, kData), nullptr) << test.commands;
    EXPECT_EQ(fake.Ran(), test.runs) << test.commands;
    EXPECT_TRUE(runtime.LeftClean()) << test.commands;
  }
}

TEST(ShellThumbnailProbe, AThumbnailerPastTheTimeLimitIsKilledAndDeclined) {
  FakeThumbnailer fake("sleep 60 & echo $! > \"$record/pid\"; wait");
  ScopedRuntimeFolder runtime(fake.CopyFolder());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ProbeShellThumbnail(".kst", kData), nullptr);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, platform::kThumbnailerTimeLimit);
  // Well before the thumbnailer's own 60 s end, with room for a loaded machine.
  EXPECT_LT(elapsed, platform::kThumbnailerTimeLimit + std::chrono::seconds(30));
  std::string pid = ReadFileBytes(fake.RecordFolder() + "/pid");
  while (!pid.empty() && pid.back() == '\n')
    pid.pop_back();
  ASSERT_FALSE(pid.empty());
  for (int i = 0; i < 100 && ProcessRuns(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(ProcessRuns(pid));
  EXPECT_TRUE(runtime.LeftClean());
}

TEST(ShellThumbnailRenderer, ShowsTheThumbnailScaledWithItsCaption) {
  FakeThumbnailer fake(kCopyPng);
  ScopedRuntimeFolder runtime(fake.CopyFolder());
  std::unique_ptr<tWorkAreaData> work = ProbeShellThumbnail(".kst", kData);
  ASSERT_NE(work, nullptr);
  PreviewBitmap bitmap;
  work->Renderer(bitmap, *work);
  EXPECT_EQ(bitmap.Layout, PreviewLayout::Picture);
  EXPECT_EQ(bitmap.Captions, std::vector<std::string>{ThumbnailCaption()});
  // The 40 x 20 thumbnail is drawn at the preview's smallest size, 64 x 32.
  ASSERT_EQ(bitmap.Picture.Width, 64);
  ASSERT_EQ(bitmap.Picture.Height, 32);
  EXPECT_EQ(bitmap.Picture.At(0, 0), 0xFF3366CCu);
  EXPECT_EQ(bitmap.Picture.At(63, 31), 0xFF3366CCu);
}

TEST(ShellThumbnailRenderer, AThumbnailThatCannotBeDecodedKeepsItsCaption) {
  // The PNG signature and then nothing a decoder can read.
  FakeThumbnailer fake("printf '\\211PNG\\r\\n\\032\\nbroken' > \"$2\"");
  ScopedRuntimeFolder runtime(fake.CopyFolder());
  std::unique_ptr<tWorkAreaData> work = ProbeShellThumbnail(".kst", kData);
  ASSERT_NE(work, nullptr);
  PreviewBitmap bitmap;
  work->Renderer(bitmap, *work);
  EXPECT_EQ(bitmap.Layout, PreviewLayout::Picture);
  EXPECT_TRUE(bitmap.Picture.Empty());
  EXPECT_EQ(bitmap.Captions, std::vector<std::string>{ThumbnailCaption()});
}

TEST(ShellThumbnailRegistry, FilesNoOtherPreviewerTakesGetTheThumbnail) {
  RegisterPreviewers();
  FakeThumbnailer fake(kCopyPng);
  ScopedRuntimeFolder runtime(fake.CopyFolder());
  PreviewBitmap bitmap;
  std::string type_name;
  EXPECT_EQ(RenderPreview(bitmap, kData, false, ".kst", 500, &type_name), kPreviewShown);
  EXPECT_EQ(type_name, kShellPreviewType);
  EXPECT_EQ(bitmap.Captions, std::vector<std::string>{ThumbnailCaption()});
  // The engines' header check never runs a thumbnailer.
  std::filesystem::remove(fake.RecordFolder() + "/argv");
  EXPECT_FALSE(
      IsPreviewableData(reinterpret_cast<const uint8_t*>(kData), sizeof kData - 1, ".kst"));
  EXPECT_FALSE(fake.Ran());
}

TEST(ShellThumbnailRegistry, ARealThumbnailerShowsATiff) {
  if (!testing::NeedTools("convert"))
    return;
  TempDir root;
  ScopedEnvironment data_home("XDG_DATA_HOME", root.File("empty"));
  ScopedEnvironment data_dirs("XDG_DATA_DIRS", std::nullopt);
  const auto installed = platform::LoadThumbnailers(platform::XdgDataFolders());
  if (platform::ThumbnailerForType(installed, "image/tiff") == nullptr)
    GTEST_SKIP() << "no thumbnailer for image/tiff is installed";
  const std::string tiff = root.File("picture.tif");
  ASSERT_EQ(std::system(("convert -size 640x480 gradient:red-blue '" + tiff + "'").c_str()), 0);
  const std::string data = ReadFileBytes(tiff);
  std::filesystem::remove(tiff);
  ScopedRuntimeFolder runtime(root.path());
  platform::SetRunningAsRootForTesting(false);
  std::unique_ptr<tWorkAreaData> work = ProbeShellThumbnail(".tif", data);
  platform::SetRunningAsRootForTesting(std::nullopt);
  ASSERT_NE(work, nullptr);
  PreviewBitmap bitmap;
  work->Renderer(bitmap, *work);
  EXPECT_EQ(bitmap.Picture.Width, 300);
  EXPECT_EQ(bitmap.Picture.Height, 225);
  EXPECT_EQ(bitmap.Captions, std::vector<std::string>{ThumbnailCaption()});
  EXPECT_TRUE(runtime.LeftClean());
}

}  // namespace
}  // namespace kestory
