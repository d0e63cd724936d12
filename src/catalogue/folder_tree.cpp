// The folder hierarchy of one drive, built from its folder table sorted by ParentId.
//
// Every folder's children form one contiguous run of the sorted table. From a folder at position
// p with parent b and id c, the run of records with ParentId = c lies after p when b < c and
// before p when b > c (the root is visited with b = c and starts at p itself). So the walk scans
// forwards or backwards from the folder's own position and stops at the first record whose
// ParentId has passed c.
//
// The walk keeps its own stack instead of recursing, so a deep or damaged table cannot exhaust
// the thread's stack; a folder whose id is already on the path from the root (a loop of parent
// links) is not entered again.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "catalogue/catalogue.h"
#include "disk/drive_info.h"

namespace kestory {

namespace {

constexpr int kFolderImage = 2;
constexpr int kDeletedFolderImage = 3;

struct Visit {
  FolderNode* node;   // the folder's node; its children are being added
  int32_t folder_id;  // c: the id whose children are looked for
  int64_t next;       // the next table position to look at
  int step;           // +1 forwards, -1 backwards
};

}  // namespace

void BuildFolderTree(FolderNode& parent, const DriveInfo& drive) {
  const int64_t count =
      std::min<int64_t>(drive.FolderCount, static_cast<int64_t>(drive.FolderTable.size()));
  const std::vector<FolderInfo>& table = drive.FolderTable;

  // Position p, parent b and id c of a folder give where and which way its children lie.
  auto visit_of = [](FolderNode* node, int64_t position, int32_t parent_id, int32_t id) {
    if (parent_id < id)
      return Visit{node, id, position + 1, +1};
    if (parent_id == id)
      return Visit{node, id, position, +1};
    return Visit{node, id, position - 1, -1};
  };

  std::vector<Visit> stack{visit_of(&parent, 0, RootFolderId, RootFolderId)};
  std::unordered_set<int32_t> ids_on_path{RootFolderId};

  while (!stack.empty()) {
    Visit& visit = stack.back();
    bool in_run = false;
    int64_t position = visit.next;
    while (position >= 0 && position < count) {
      int32_t parent_id = table[position].ParentId;
      if (visit.step > 0 ? parent_id > visit.folder_id : parent_id < visit.folder_id)
        break;
      if (parent_id == visit.folder_id && !ids_on_path.contains(table[position].FolderId)) {
        in_run = true;
        break;
      }
      position += visit.step;
    }
    if (!in_run) {
      ids_on_path.erase(visit.folder_id);
      stack.pop_back();
      continue;
    }
    const FolderInfo& folder = table[position];
    visit.next = position + visit.step;
    FolderNode child;
    child.Folder = &folder;
    child.ImageIndex = folder.Deleted ? kDeletedFolderImage : kFolderImage;
    visit.node->Children.push_back(std::move(child));
    FolderNode* child_node = &visit.node->Children.back();
    ids_on_path.insert(folder.FolderId);
    stack.push_back(visit_of(child_node, position, folder.ParentId, folder.FolderId));
  }
}

}  // namespace kestory
