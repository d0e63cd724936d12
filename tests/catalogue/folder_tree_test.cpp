// The folder hierarchy built from a folder table sorted by parent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "disk/drive_info.h"

namespace kestory {
namespace {

// One folder table entry; deleted marks a folder that is drawn with image 3.
struct Folder {
  int32_t id;
  int32_t parent;
  const char* name;
  bool deleted = false;
};

// Keeps the entries in the given order and counts all of them as used.
DriveInfo DriveWith(const std::vector<Folder>& folders) {
  DriveInfo drive;
  for (const Folder& f : folders) {
    FolderInfo info;
    info.FolderId = f.id;
    info.ParentId = f.parent;
    info.Name = f.name;
    info.Deleted = f.deleted;
    drive.FolderTable.push_back(info);
  }
  drive.FolderCount = static_cast<int32_t>(folders.size());
  return drive;
}

// "name[child,child[...]]" with a '*' after deleted folders.
std::string Shape(const FolderNode& node) {
  std::string text;
  // Lists the children in node order, recursing into any that have children.
  for (size_t i = 0; i < node.Children.size(); ++i) {
    const FolderNode& child = node.Children[i];
    if (i > 0)
      text += ",";
    text += child.Folder->Name;
    if (child.ImageIndex == 3)
      text += "*";
    if (!child.Children.empty())
      text += "[" + Shape(child) + "]";
  }
  return text;
}

// A table holding only the drive's own folder yields no nodes; building again from an empty table
// also leaves the root empty.
TEST(FolderTree, RootOnlyTableBuildsNoNodes) {
  DriveInfo drive = DriveWith({{5, 4, "C:"}});
  FolderNode root;
  BuildFolderTree(root, drive);
  EXPECT_TRUE(root.Children.empty());

  DriveInfo empty;
  BuildFolderTree(root, empty);
  EXPECT_TRUE(root.Children.empty());
}

// Children are found forwards when the folder's id is above its parent's and backwards when
// below; the backward run of B reaches the table's first record and stops there.
TEST(FolderTree, FindsChildrenForwardsAndBackwards) {
  // The table is already sorted by parent (3, 4, 5, 5, 8, 30, 30, 40). A and B hang under C:
  // because their parent 5 is its id; A2x sits under A2 (id 8) although its entry comes before
  // A2's.
  DriveInfo drive = DriveWith({
      {50, 3, "B1"},
      {5, 4, "C:"},
      {30, 5, "A"},
      {3, 5, "B", true},
      {60, 8, "A2x"},
      {40, 30, "A1"},
      {8, 30, "A2"},
      {70, 40, "A1x", true},
  });
  FolderNode root;
  BuildFolderTree(root, drive);
  EXPECT_EQ(Shape(root), "A[A1[A1x*],A2[A2x]],B*[B1]");
  ASSERT_EQ(root.Children.size(), 2u);
  // Nodes point into FolderTable, so they are valid only while the table is neither resized nor
  // re-sorted.
  EXPECT_EQ(root.Children[0].Folder, &drive.FolderTable[2]);  // node data is the table record
  // A live folder has image 2, a deleted one image 3.
  EXPECT_EQ(root.Children[0].ImageIndex, 2);
}

TEST(FolderTree, SortedTableFromScrambledInput) {
  DriveInfo drive = DriveWith({
      {12, 11, "deep"},
      {11, 10, "inner"},
      {10, 5, "outer"},
      {9, 5, "docs"},
      {99, 77, "orphan"},  // its parents never reach the root
      {7, 9, "old", true},
  });
  // The tree builder needs the table sorted by parent, so the scrambled input is sorted first.
  SortFolderTable(drive);
  FolderNode root;
  BuildFolderTree(root, drive);
  std::string shape = Shape(root);
  // Both orders are accepted because outer and docs share parent 5.
  EXPECT_TRUE(shape == "outer[inner[deep]],docs[old*]" || shape == "docs[old*],outer[inner[deep]]")
      << shape;
}

TEST(FolderTree, ParentLoopsAreNotFollowed) {
  // "root again" and "A again" make cycles; the build still ends and shows each folder once.
  DriveInfo drive = DriveWith({
      {10, 5, "A"},
      {20, 10, "X"},
      {5, 10, "root again"},
      {10, 20, "A again"},
  });
  FolderNode root;
  BuildFolderTree(root, drive);
  EXPECT_EQ(Shape(root), "A[X]");
}

TEST(FolderTree, OnlyTheUsedPartOfTheTableCounts) {
  DriveInfo drive = DriveWith({{10, 5, "used"}, {11, 5, "spare"}});
  // The spare entry lies past FolderCount and is ignored.
  drive.FolderCount = 1;
  FolderNode root;
  BuildFolderTree(root, drive);
  EXPECT_EQ(Shape(root), "used");
}

TEST(FileNameCheck, AcceptsOnlyPlausibleNames) {
  const std::pair<std::string, bool> cases[] = {
      {"report.doc", true}, {"what?.txt", true},  // '?' is not in the rejected set
      {"", false},          {"a:b", false},
      {"a\\b", false},      {"a/b", false},
      {"a*b", false},       {"a\"b", false},
      {"a<b", false},       {"a>b", false},
      {"a|b", false},       {std::string(1, '\x14'), false},
      {"\x14name", false},  {"name\x14", false},
      {"na\x14me", true},   {" name ", true},
  };
  for (const auto& [name, plausible] : cases) {
    EXPECT_EQ(IsPlausibleFileName(name), plausible) << name;
  }
}

}  // namespace
}  // namespace kestory
