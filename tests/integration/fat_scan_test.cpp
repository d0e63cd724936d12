// The FAT scan engine run by the scan session over the fixture images made by mkfs.fat and
// mtools: every deleted file of the manifest is listed under its folder path (as The Sleuth Kit's
// fls lists them, at any depth), the intact ones are rated 100 and restored byte-identical by the
// restore writer, the overwritten ones rate lower, and deleted files that lie around other files'
// clusters are restored byte-identical where their clusters can be told apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "fat/fat_copy.h"
#include "fat/fat_engine.h"
#include "platform/volumes.h"
#include "restore/data_routines.h"
#include "restore/restore_writer.h"
#include "support/fixture_manifest.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

using testing::CommandOutput;
using testing::FixturePath;
using testing::Quoted;

using testing::ManifestFile;

std::string BackslashPath(std::string path) {
  if (!path.empty() && path[0] == '/')
    path.erase(0, 1);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::stringstream stream(path);
  for (std::string part; std::getline(stream, part, '\\');)
    parts.push_back(part);
  return parts;
}

// A path as the engine shows it matches the manifest's when every component is equal or is the
// 8.3 name of a deleted entry with its first character lost ("_ELETED.TXT" for "DELETED.TXT").
bool SamePath(const std::string& shown, const std::string& manifest) {
  const auto a = Components(shown);
  const auto b = Components(manifest);
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && !(a[i].size() == b[i].size() && !a[i].empty() && a[i][0] == '_' &&
                          a[i].substr(1) == b[i].substr(1)))
      return false;
  }
  return true;
}

// The deleted files of a fixture's manifest, their paths below the root with "\".
std::vector<ManifestFile> DeletedFilesOfManifest(const std::string& name) {
  std::vector<ManifestFile> files = testing::DeletedManifestFiles(FixturePath(name + ".manifest"));
  for (ManifestFile& file : files)
    file.path = BackslashPath(file.path);
  return files;
}

// fls's deleted files ("r/r * 604:<tab>_ELETED.TXT").
std::set<std::string> DeletedFilesOfFls(const std::string& image) {
  std::set<std::string> files;
  std::stringstream listing(CommandOutput("fls -rd -p " + Quoted(image)));
  std::string line;
  while (std::getline(listing, line)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && line.rfind("r/r", 0) == 0)
      files.insert(BackslashPath(line.substr(tab + 1)));
  }
  return files;
}

class FatFixtureTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    InstallFrontEnd(&front_end_);
    platform::SetIncludeMachineDevices(false);
    saved_settings_ = Settings;
    Settings.zf = false;
    RegisterFatEngine();
    RegisterFatRestore();
    ResetCatalogue();
  }
  void TearDown() override {
    RegisterEngine(EngineRole::Fat, nullptr);
    RegisterDataRoutine(FatEntry, nullptr);
    RegisterDataRoutine(Fat32Entry, nullptr);
    ResetCatalogue();
    Drives.clear();
    platform::DetachAllImages();
    Settings = saved_settings_;
    InstallFrontEnd(nullptr);
  }

  // Attaches the image, scans its FAT volume; the entries by path below the root.
  std::map<std::string, FileInfo*> Scan(const std::string& name, uint32_t sector_size = 0) {
    return ScanImage(FixturePath(name + ".img"), sector_size);
  }
  std::map<std::string, FileInfo*> ScanImage(const std::string& image, uint32_t sector_size = 0) {
    image_ = image;
    EXPECT_TRUE(platform::AttachImage(image_, sector_size));
    RefreshDrives();
    for (DriveInfo& drive : Drives)
      drive.Selected = drive.FsType == kFsFat || drive.FsType == kFsFat32;
    EXPECT_EQ(
        std::count_if(Drives.begin(), Drives.end(), [](const DriveInfo& d) { return d.Selected; }),
        1);
    StartScan();
    std::map<std::string, FileInfo*> found;
    for (int32_t i = 0; i < CatalogueCount; ++i) {
      FileInfo& entry = Catalogue[i];
      const std::string path(entry.Path.view());
      EXPECT_EQ(path.substr(1, 2), ":\\") << path;
      found[path.substr(3) + std::string(entry.Name.view())] = &entry;
    }
    return found;
  }

  testing::RecordingFrontEnd front_end_;
  TProgramSettings saved_settings_;
  std::string image_;
};

TEST_P(FatFixtureTest, ListsTheDeletedFilesAndRestoresTheIntactOnes) {
  const std::string name = GetParam();
  const auto found = Scan(name);
  const auto manifest = DeletedFilesOfManifest(name);
  ASSERT_FALSE(manifest.empty());

  // The same names and folders as fls, but for zero-sized files (zf is off).
  std::set<std::string> expected;
  for (const std::string& path : DeletedFilesOfFls(image_)) {
    const bool empty = std::any_of(manifest.begin(), manifest.end(), [&](const ManifestFile& f) {
      return f.size == 0 && SamePath(path, f.path);
    });
    if (!empty)
      expected.insert(path);
  }
  std::set<std::string> listed;
  for (const auto& [path, entry] : found)
    listed.insert(path);
  EXPECT_EQ(listed, expected);

  testing::TempDir destination;
  Settings.path = destination.path();
  Settings.kfs = true;
  std::map<std::string, std::string> restored_as;  // output file -> manifest hash
  int32_t old_projects = 0;
  for (const ManifestFile& file : manifest) {
    SCOPED_TRACE(file.path);
    const auto match = std::find_if(found.begin(), found.end(), [&](const auto& item) {
      return SamePath(item.first, file.path);
    });
    if (file.size == 0) {
      EXPECT_EQ(match, found.end());
      continue;
    }
    ASSERT_NE(match, found.end());
    FileInfo& entry = *match->second;
    EXPECT_EQ(entry.Size, file.size);
    EXPECT_EQ(entry.Kind, name == "fat12" || name == "fat16" ? FatEntry : Fat32Entry);
    if (file.path.rfind("Old projects\\", 0) == 0)
      ++old_projects;
    if (file.note.find("overwritten") != std::string::npos) {
      EXPECT_LT(entry.Status, 100);
      continue;
    }
    EXPECT_EQ(entry.Status, 100);
    entry.Checked = 1;
    std::string output = destination.path() + "/" + match->first;
    std::replace(output.begin(), output.end(), '\\', '/');
    restored_as[output] = file.sha256;
  }
  EXPECT_EQ(old_projects, 3);
  ASSERT_FALSE(restored_as.empty());

  UndeleteSelected();
  EXPECT_EQ(RestoreSuccessCount, static_cast<int64_t>(restored_as.size()));
  for (const auto& [output, sha256] : restored_as)
    EXPECT_EQ(testing::FileSha256(output), sha256) << output;
}

// fat32_4k has 4096-byte sectors, attached as a user attaches it: with no sector size given.
INSTANTIATE_TEST_SUITE_P(Images, FatFixtureTest,
                         ::testing::Values("fat12", "fat16", "fat32", "fat32_4k"));

// A deleted file whose clusters lie around a live file's comes back byte-identical; files
// interleaved with another deleted file written at the same time, which only their content could
// tell apart, and the placeholders they overwrote are not rated intact.
TEST_F(FatFixtureTest, DeletedFilesAroundOtherClustersAreRestored) {
  const auto found = Scan("fat_frag");
  const auto manifest = DeletedFilesOfManifest("fat_frag");
  std::set<std::string> from_fls = DeletedFilesOfFls(image_);
  ASSERT_EQ(from_fls.size(), 17u);
  std::set<std::string> listed;
  for (const auto& [path, entry] : found)
    listed.insert(path);
  EXPECT_EQ(listed, from_fls);

  testing::TempDir destination;
  Settings.path = destination.path();
  Settings.kfs = true;
  std::map<std::string, std::string> restored_as;
  for (const ManifestFile& file : manifest) {
    SCOPED_TRACE(file.path);
    const auto match = std::find_if(found.begin(), found.end(), [&](const auto& item) {
      return SamePath(item.first, file.path);
    });
    ASSERT_NE(match, found.end());
    FileInfo& entry = *match->second;
    const bool tangled = file.note.find("tangled") != std::string::npos;
    if (tangled || file.note.find("overwritten") != std::string::npos) {
      EXPECT_LT(entry.Status, 100);
      continue;
    }
    ASSERT_NE(file.note.find("scattered"), std::string::npos);
    EXPECT_GT(entry.Status, 0);
    entry.Checked = 1;
    std::string output = destination.path() + "/" + match->first;
    std::replace(output.begin(), output.end(), '\\', '/');
    restored_as[output] = file.sha256;
  }
  ASSERT_EQ(restored_as.size(), 1u);
  UndeleteSelected();
  EXPECT_EQ(RestoreSuccessCount, 1);
  for (const auto& [output, sha256] : restored_as)
    EXPECT_EQ(testing::FileSha256(output), sha256) << output;
}

// Two files grown in turns with a contiguous file between their rounds, then a one-cluster and a
// contiguous file, all deleted: every file that is not fragmented comes back byte-identical, the
// ones whose place is a guess are not rated intact, and no fewer files are identical than
// tsk_recover gives.
TEST_F(FatFixtureTest, FilesWrittenInTurnsRestoreAtLeastAsManyAsTheSleuthKit) {
  const auto found = Scan("fat_turns");
  const auto manifest = DeletedFilesOfManifest("fat_turns");
  ASSERT_EQ(manifest.size(), 5u);
  ASSERT_EQ(found.size(), manifest.size());

  testing::TempDir destination;
  Settings.path = destination.path() + "/ours";
  Settings.kfs = true;
  std::map<std::string, const ManifestFile*> output_of;
  for (const ManifestFile& file : manifest) {
    SCOPED_TRACE(file.path);
    const auto match = std::find_if(found.begin(), found.end(), [&](const auto& item) {
      return SamePath(item.first, file.path);
    });
    ASSERT_NE(match, found.end());
    FileInfo& entry = *match->second;
    // The grown files are not rated intact, nor is the file between them, which only lies where
    // they might have gone on.
    if (file.path != "Single.bin" && file.path != "Whole.bin")
      EXPECT_LT(entry.Status, 100);
    else
      EXPECT_EQ(entry.Status, 100);
    EXPECT_GT(entry.Status, 0);
    entry.Checked = 1;
    std::string output = Settings.path + "/" + match->first;
    std::replace(output.begin(), output.end(), '\\', '/');
    output_of[output] = &file;
  }
  UndeleteSelected();
  ASSERT_EQ(RestoreSuccessCount, static_cast<int64_t>(manifest.size()));
  int ours = 0;
  for (const auto& [output, file] : output_of) {
    const bool same = testing::FileSha256(output) == file->sha256;
    ours += same ? 1 : 0;
    if (file->note.find("scattered") == std::string::npos) {
      EXPECT_TRUE(same) << output;
    }
  }

  const std::string theirs_folder = destination.path() + "/tsk";
  CommandOutput("tsk_recover " + Quoted(image_) + " " + Quoted(theirs_folder));
  int theirs = 0;
  for (const ManifestFile& file : manifest) {
    std::string path = theirs_folder + "/" + file.path;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (std::ifstream(path).good() && testing::FileSha256(path) == file.sha256)
      ++theirs;
  }
  ASSERT_GT(theirs, 0);
  EXPECT_GE(ours, theirs);
}

// Clusters above 64 KiB: mkfs.fat makes 512 KiB clusters on 4096-byte sectors and Linux mounts
// them; a deleted file on such a volume is listed intact and restored byte-identical.
TEST_F(FatFixtureTest, VolumeWithHalfMebibyteClustersIsRead) {
  testing::TempDir work;
  const std::string image = work.path() + "/big_clusters.img";
  const std::string data = work.path() + "/photo.bin";
  CommandOutput("truncate -s 64M " + Quoted(image) + " && mkfs.fat -S 4096 -s 128 " +
                Quoted(image) + " >/dev/null && head -c 1500000 /dev/urandom >" + Quoted(data) +
                " && mcopy -i " + Quoted(image) + " " + Quoted(data) + " ::/photo.bin && mdel -i " +
                Quoted(image) + " ::/photo.bin");
  ASSERT_NE(CommandOutput("fls -rd " + Quoted(image)).find(".bin"), std::string::npos);
  const auto found = ScanImage(image);
  ASSERT_EQ(found.size(), 1u);
  FileInfo& entry = *found.begin()->second;
  EXPECT_EQ(entry.Size, 1500000);
  EXPECT_EQ(entry.Status, 100);
  Settings.path = work.path() + "/out";
  Settings.kfs = false;
  entry.Checked = 1;
  UndeleteSelected();
  ASSERT_EQ(RestoreSuccessCount, 1);
  EXPECT_EQ(testing::FileSha256(Settings.path + "/" + std::string(entry.Name.view())),
            testing::FileSha256(data));
}

}  // namespace
}  // namespace kestory
