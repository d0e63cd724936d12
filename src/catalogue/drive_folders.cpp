/*
 * Keeps each drive's folder table appendable and searchable by folder id. Lookups go through a
 * per-thread map from id to table position. The map is filled lazily up to FolderCount, and
 * started over when the drive differs, FolderCount drops below what was indexed, or a found slot
 * holds another id.
 */
#include "catalogue/drive_folders.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "catalogue/scan_session.h"

namespace kestory {

namespace {

constexpr size_t kFolderTableStep = 100'000;

class FolderTableIndex {
 public:
  const FolderInfo* Find(const DriveInfo& table, int32_t id);

 private:
  void Rebuild(const DriveInfo& table);
  const FolderInfo* Lookup(const DriveInfo& table, int32_t id);

  const DriveInfo* drive_ = nullptr;
  // Positions below this are in positions_; later entries up to FolderCount are added on the next
  // Lookup.
  int32_t indexed_count_ = 0;
  std::unordered_map<int32_t, int32_t> positions_;
};

// One index per thread, so engines on different threads never share one map.
thread_local FolderTableIndex drive_folder_index;

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const FolderInfo* FolderTableIndex::Find(const DriveInfo& table, int32_t id) {
  if (drive_ != &table || indexed_count_ > table.FolderCount)
    Rebuild(table);
  const FolderInfo* found = Lookup(table, id);
  // A slot holding a different id means the table was reordered after indexing, so the map is
  // rebuilt from position 0.
  if (found != nullptr && found->FolderId != id) {
    Rebuild(table);
    found = Lookup(table, id);
  }
  return found;
}

void FolderTableIndex::Rebuild(const DriveInfo& table) {
  drive_ = &table;
  indexed_count_ = 0;
  positions_.clear();
}

const FolderInfo* FolderTableIndex::Lookup(const DriveInfo& table, int32_t id) {
  const auto count =
      static_cast<int32_t>(std::min<int64_t>(table.FolderCount, table.FolderTable.size()));
  // emplace keeps the first position when an id occurs twice.
  for (; indexed_count_ < count; ++indexed_count_)
    positions_.emplace(table.FolderTable[indexed_count_].FolderId, indexed_count_);
  const auto found = positions_.find(id);
  return found == positions_.end() ? nullptr : &table.FolderTable[found->second];
}

}  // namespace

const FolderInfo* FindDriveFolder(const DriveInfo& drive, int32_t folder_id) {
  return drive_folder_index.Find(drive, folder_id);
}

FolderInfo* FindDriveFolder(DriveInfo& drive, int32_t folder_id) {
  return const_cast<FolderInfo*>(drive_folder_index.Find(drive, folder_id));
}

void AddDriveFolder(DriveInfo& drive, const FolderInfo& folder) {
  const auto count = static_cast<size_t>(drive.FolderCount);
  // Room for 100,000 more records whenever the table is full, without building them all.
  if (count >= drive.FolderTable.capacity())
    drive.FolderTable.reserve(count + kFolderTableStep);
  // When the table already has more slots than FolderCount, the slot at FolderCount is reused
  // instead of grown.
  if (drive.FolderTable.size() <= count)
    drive.FolderTable.resize(count + 1);
  drive.FolderTable[count] = folder;
  ++drive.FolderCount;
}

std::string DrivePrefix(char letter) {
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))) +
         ":\\";
}

bool PassesFolderFilter(const std::string& folder_path) {
  if (!FolderFilter || FolderFilter->empty())
    return true;
  std::string path = Lower(folder_path);
  // With filter "C:\Data\", "C:\Data" becomes "c:\data\" and passes, while "C:\Database" becomes
  // "c:\database\" and fails.
  if (path.empty() || path.back() != '\\')
    path += '\\';
  return std::any_of(FolderFilter->begin(), FolderFilter->end(),
                     [&](const std::string& folder) { return path.starts_with(Lower(folder)); });
}

}  // namespace kestory
