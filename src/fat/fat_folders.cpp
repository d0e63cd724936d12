#include "fat/fat_folders.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/scan_session.h"
#include "fat/fat_directory.h"

namespace kestory {

namespace {

constexpr size_t kFolderTableStep = 100'000;

// Positions of the drive folder table by folder id, so that a path does not search the table from
// the start for every folder. Rebuilt when the table is not the one indexed or has changed size
// behind our back (a new scan empties it).
class FolderTableIndex {
 public:
  const FolderInfo* Find(const DriveInfo& table, int32_t id) {
    if (drive != &table || indexed_count > table.FolderCount)
      Rebuild(table);
    const FolderInfo* found = Lookup(table, id);
    if (found != nullptr && found->FolderId != id) {
      // The table was reordered (sorted for the folder tree) since it was indexed.
      Rebuild(table);
      found = Lookup(table, id);
    }
    return found;
  }

 private:
  void Rebuild(const DriveInfo& table) {
    drive = &table;
    indexed_count = 0;
    positions.clear();
  }
  const FolderInfo* Lookup(const DriveInfo& table, int32_t id) {
    for (; indexed_count < table.FolderCount; ++indexed_count)
      positions.emplace(table.FolderTable[indexed_count].FolderId, indexed_count);
    const auto found = positions.find(id);
    return found == positions.end() ? nullptr : &table.FolderTable[found->second];
  }

  const DriveInfo* drive = nullptr;
  int32_t indexed_count = 0;
  std::unordered_map<int32_t, int32_t> positions;
};

FolderTableIndex folder_index;

std::string DrivePrefix(char letter) {
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) +
         ":\\";
}

}  // namespace

bool PassesFatFolderFilter(const std::string& folder_path) {
  if (!FolderFilter || FolderFilter->empty())
    return true;
  auto lower = [](std::string text) {
    for (char& c : text)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::string path = lower(folder_path);
  if (path.empty() || path.back() != '\\')
    path += '\\';
  return std::any_of(FolderFilter->begin(), FolderFilter->end(),
                     [&](const std::string& folder) { return path.starts_with(lower(folder)); });
}

void AddFatDriveFolder(DriveInfo& drive, const FolderInfo& folder) {
  const auto count = static_cast<size_t>(drive.FolderCount);
  // Room for 100,000 more records whenever the table is full, without building them all.
  if (count >= drive.FolderTable.capacity())
    drive.FolderTable.reserve(count + kFolderTableStep);
  if (drive.FolderTable.size() <= count)
    drive.FolderTable.resize(count + 1);
  drive.FolderTable[count] = folder;
  ++drive.FolderCount;
}

std::string FatFolderPath(int32_t folder_id, DriveInfo& drive) {
  // The folders from this one up to the root, to any depth; a folder met twice (a loop in
  // damaged records) ends the path there.
  std::vector<std::string> names;
  std::unordered_set<int32_t> on_path;
  int32_t id = folder_id;
  // The global list is searched downwards only, below where the previous search stopped.
  int64_t search_end = static_cast<int64_t>(FatFolderList.size());
  while (id != RootFolderId && on_path.insert(id).second) {
    if (const FolderInfo* known = folder_index.Find(drive, id)) {
      names.push_back(known->Name);
      id = known->ParentId;
      continue;
    }
    const int64_t position = int64_t{id} - RootFolderId;
    if (position < 0 || position >= search_end)
      break;
    search_end = position;
    FolderInfo folder = FatFolderList[static_cast<size_t>(position)];
    folder.FsCode = drive.FsType;
    folder.Letter = drive.Letter;
    AddFatDriveFolder(drive, folder);
    names.push_back(folder.Name);
    id = folder.ParentId;
  }
  std::string text = DrivePrefix(drive.Letter);
  for (auto name = names.rbegin(); name != names.rend(); ++name)
    text += *name + "\\";
  return text;
}

}  // namespace kestory
