// Folder paths of swept NTFS records: chains up to the root, stand-ins for parents never met,
// loops, system parents and deep trees; and the stand-ins the folder table gets after a sweep.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/drive_folders.h"
#include "sweep/swept_ntfs_folders.h"
#include "swept_ntfs_test_records.h"

namespace kestory {
namespace {

class SweptNtfsFoldersTest : public testing::SweptDriveTest {
 protected:
  // Adds one folder to the drive's folder table under letter x; the paths come back with an
  // upper-case X.
  void Folder(int32_t id, int32_t parent, const std::string& name) {
    FolderInfo folder;
    folder.FolderId = id;
    folder.ParentId = parent;
    folder.Name = name;
    folder.Letter = 'x';
    AddDriveFolder(Drive(), folder);
  }
};

// Ids 5 and 24, with no folder of their own, give the bare root, and a parent id of 11 is passed
// over so its child hangs from the root. The ring 50, 51 stops when the chain comes back to 50, so
// each name shows once.
TEST_F(SweptNtfsFoldersTest, PathsFollowTheChainAndEndAtLostParentsLoopsAndSystemRecords) {
  Folder(30, 31, "Inner");
  Folder(31, 5, "Outer");
  Folder(40, 99, "Orphan");
  Folder(50, 51, "Loop A");
  Folder(51, 50, "Loop B");
  Folder(60, 11, "Under extend");

  EXPECT_EQ(SweptFolderPath(Drive(), 30), "X:\\Outer\\Inner\\");
  EXPECT_EQ(SweptFolderPath(Drive(), 5), "X:\\");
  EXPECT_EQ(SweptFolderPath(Drive(), 24), "X:\\");
  EXPECT_EQ(SweptFolderPath(Drive(), 60), "X:\\Under extend\\");
  EXPECT_EQ(SweptFolderPath(Drive(), 50), "X:\\Loop B\\Loop A\\");

  const int32_t before = Drive().FolderCount;
  EXPECT_EQ(SweptFolderPath(Drive(), 40), "X:\\Deleted 99\\Orphan\\");
  ASSERT_EQ(Drive().FolderCount, before + 1);
  const FolderInfo* stand_in = FindDriveFolder(Drive(), 99);
  ASSERT_NE(stand_in, nullptr);
  EXPECT_EQ(stand_in->ParentId, 5);
  EXPECT_TRUE(stand_in->Deleted);
  // The stand-in is found the next time, not added again.
  EXPECT_EQ(SweptFolderPath(Drive(), 99), "X:\\Deleted 99\\");
  EXPECT_EQ(Drive().FolderCount, before + 1);
}

// Each level adds "d" and a separator, so 50,000 levels under the 3-character root make 3 + 2 ×
// 50,000 = 100,003 characters; the chain runs from id 100, a child of the root, down to 50,099.
TEST_F(SweptNtfsFoldersTest, ADeepTreeGivesItsWholePath) {
  constexpr int32_t kDepth = 50'000;
  for (int32_t level = 0; level < kDepth; ++level)
    Folder(100 + level, level == 0 ? 5 : 99 + level, "d");
  const std::string path = SweptFolderPath(Drive(), 99 + kDepth);
  EXPECT_EQ(path.size(), 3u + 2u * kDepth);
}

TEST_F(SweptNtfsFoldersTest, MissingParentsGetStandInsUnderTheRoot) {
  Folder(30, 77, "Child of lost");
  Folder(31, 77, "Sibling");
  Folder(32, 11, "Child of a system folder");
  Folder(33, 30, "Grandchild");
  AddMissingFolders(Drive());

  ASSERT_EQ(Drive().FolderCount, 5);
  const FolderInfo* lost = FindDriveFolder(Drive(), 77);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(lost->Name, "Deleted 77");
  EXPECT_EQ(lost->ParentId, 5);
  EXPECT_TRUE(lost->Deleted);
  EXPECT_EQ(FindDriveFolder(Drive(), 32)->ParentId, 5);
  EXPECT_EQ(SweptFolderPath(Drive(), 33), "X:\\Deleted 77\\Child of lost\\Grandchild\\");
}

}  // namespace
}  // namespace kestory
