// The NTFS scan engine run by the scan session over the fixture image made by mkntfs and ntfs-3g:
// the deleted files it finds, with their folders, against the fixture's manifest and against
// The Sleuth Kit's list of deleted names (fls).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "catalogue/scan_session.h"
#include "disk/drives.h"
#include "ntfs/ntfs_engine.h"
#include "platform/volumes.h"
#include "support/fixture_manifest.h"
#include "support/recording_front_end.h"
#include "support/shell_command.h"

namespace kestory {
namespace {

using testing::CommandOutput;

const std::string kImage = std::string(KESTORY_FIXTURE_DIR) + "/ntfs.img";
const std::string kManifest = std::string(KESTORY_FIXTURE_DIR) + "/ntfs.manifest";

// "/Old projects/Plan.txt" -> "Old projects\Plan.txt".
std::string BackslashPath(std::string path) {
  if (!path.empty() && path[0] == '/')
    path.erase(0, 1);
  for (char& c : path) {
    if (c == '/')
      c = '\\';
  }
  return path;
}

using testing::ManifestFile;

// The deleted files of the manifest, by path below the root.
std::map<std::string, ManifestFile> DeletedFilesOfManifest() {
  std::map<std::string, ManifestFile> files;
  for (ManifestFile& file : testing::DeletedManifestFiles(kManifest)) {
    file.path = BackslashPath(file.path);
    files[file.path] = file;
  }
  return files;
}

// fls's deleted files ("-/r * 87-128-2:<tab>Deleted small.txt"), without $OrphanFiles.
std::set<std::string> DeletedFilesOfFls() {
  std::set<std::string> files;
  std::stringstream listing(CommandOutput("fls -rd -p '" + kImage + "'"));
  std::string line;
  while (std::getline(listing, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || (line.rfind("-/r", 0) != 0 && line.rfind("r/r", 0) != 0))
      continue;
    const std::string path = line.substr(tab + 1);
    if (path.rfind("$OrphanFiles", 0) == 0)
      continue;
    files.insert(BackslashPath(path));
  }
  return files;
}

class NtfsScanSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFrontEnd(&front_end_);
    platform::SetIncludeMachineDevices(false);
    ASSERT_TRUE(platform::AttachImage(kImage));
    RegisterNtfsEngine();
    ResetCatalogue();
    RefreshDrives();
    for (DriveInfo& drive : Drives)
      drive.Selected = drive.FsType == kFsNtfs;
  }
  void TearDown() override {
    RegisterEngine(EngineRole::Ntfs, nullptr);
    ResetCatalogue();
    Drives.clear();
    platform::DetachAllImages();
    InstallFrontEnd(nullptr);
  }

  testing::RecordingFrontEnd front_end_;
};

TEST_F(NtfsScanSessionTest, FindsTheDeletedFilesOfTheManifestAndOfFls) {
  ASSERT_EQ(
      std::count_if(Drives.begin(), Drives.end(), [](const DriveInfo& d) { return d.Selected; }),
      1);
  StartScan();

  const auto manifest = DeletedFilesOfManifest();
  const auto fls = DeletedFilesOfFls();
  ASSERT_FALSE(manifest.empty());
  std::set<std::string> manifest_paths;
  for (const auto& [path, file] : manifest)
    manifest_paths.insert(path);
  EXPECT_EQ(manifest_paths, fls);

  std::set<std::string> found;
  for (int32_t i = 0; i < CatalogueCount; ++i) {
    const FileInfo& entry = Catalogue[i];
    const std::string path(entry.Path.view());
    ASSERT_GE(path.size(), 3u) << path;
    EXPECT_EQ(path.substr(1, 2), ":\\") << path;
    const std::string below_root = path.substr(3) + std::string(entry.Name.view());
    found.insert(below_root);
    EXPECT_EQ(entry.Kind, NtfsRecord);
    const auto in_manifest = manifest.find(below_root);
    if (in_manifest == manifest.end())
      continue;
    // Nothing has been written since the deletions: every file is intact.
    EXPECT_EQ(entry.Status, kStatusExcellent) << below_root;
    EXPECT_FALSE(entry.Exists);
  }
  EXPECT_EQ(found, manifest_paths);

  // The deleted folders keep their names (their records were not reused) and are marked deleted.
  const DriveInfo& drive =
      *std::find_if(Drives.begin(), Drives.end(), [](const DriveInfo& d) { return d.Selected; });
  const FolderInfo* old_projects = nullptr;
  const FolderInfo* drafts = nullptr;
  for (int32_t i = 0; i < drive.FolderCount; ++i) {
    const FolderInfo& folder = drive.FolderTable[i];
    if (folder.Name == "Old projects")
      old_projects = &folder;
    if (folder.Name == "Drafts")
      drafts = &folder;
  }
  ASSERT_NE(old_projects, nullptr);
  ASSERT_NE(drafts, nullptr);
  EXPECT_TRUE(old_projects->Deleted);
  EXPECT_EQ(old_projects->ParentId, RootFolderId);
  EXPECT_TRUE(drafts->Deleted);
  EXPECT_EQ(drafts->ParentId, old_projects->FolderId);
}

}  // namespace
}  // namespace kestory
