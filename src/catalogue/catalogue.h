// The process-wide catalogue of found files, the list's row index, and the record helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/file_info.h"

namespace kestory {

// The catalogue: records held by value in blocks of 1,000,000, so a position keeps its record
// between sorts and appending never moves a record.
class CatalogueList {
 public:
  static constexpr int32_t kGrowthStep = 1'000'000;

  CatalogueList() = default;
  CatalogueList(const CatalogueList&) = delete;
  CatalogueList& operator=(const CatalogueList&) = delete;
  // What the records own goes with the list (at exit too, not only on a reset).
  ~CatalogueList() { Clear(); }

  // Valid for positions 0..CatalogueCount-1 (and the prepared record at CatalogueCount).
  FileInfo& operator[](int32_t position) { return *Slot(position); }
  const FileInfo& operator[](int32_t position) const { return *Slot(position); }
  // The record at position CatalogueCount, reset to a fresh record (SweepSector -1, empty chain),
  // with room made in steps of 1,000,000. The caller fills it and calls Commit to keep it.
  FileInfo& Prepare();
  // Keeps the prepared record: CatalogueCount + 1.
  void Commit();
  // Capacity in records (a multiple of the growth step).
  int64_t Length() const;
  // Releases every record's DataExtents and ClusterChain and every block (part of
  // ResetCatalogue).
  void Clear();

 private:
  // A block is raw memory for kGrowthStep records; a record is constructed when it is prepared,
  // so a small catalogue costs only the pages its records touch.
  struct BlockRelease {
    void operator()(FileInfo* block) const;
  };
  FileInfo* Slot(int64_t position) const {
    return blocks_[position / kGrowthStep].get() + position % kGrowthStep;
  }

  std::vector<std::unique_ptr<FileInfo, BlockRelease>> blocks_;
  int64_t constructed_ = 0;  // positions below this hold a constructed record
};

// Releases what a record owns (DataExtents, ClusterChain) and empties those fields.
void ReleaseRecordData(FileInfo& record);

extern CatalogueList Catalogue;
extern int32_t CatalogueCount;
extern std::vector<int32_t> ViewIndex;

// "Unknown", "Encrypted", ... for a status value; the list's status icon index.
std::string StatusText(int8_t status);
int StatusIcon(int8_t status);
// The Size column's text: "1023 b", "1 Kb", "4768.37 Mb" (locale decimal separator).
std::string FormatSize(int64_t bytes);
// A date the volume does not hold (a FAT entry without a creation date, a cleared stamp) is
// recorded as date-time 0. It is shown empty and never stamped on a restored file.
constexpr DateTime kNoDate = 0;
inline bool IsMissingDate(DateTime value) {
  return value == kNoDate;
}
// "yyyy-mm-dd hh:nn" of a date-time.
std::string FormatDateTime(DateTime value);
// "yyyy-mm-ddThh:nn:ss" (ISO 8601, local time) for machine-readable output. Both date texts are
// empty for a missing date and for a value outside the years 1..9999.
std::string FormatIsoDateTime(DateTime value);
// Minutes to add to local time to get UTC; taken once at start-up.
extern int32_t TimeZoneBias;
// Takes TimeZoneBias from the system again (it is also taken when the program starts).
void InitTimeZoneBias();
DateTime UtcToLocal(DateTime t);
// The current local date-time.
DateTime LocalNow();

// Reorders positions 0..CatalogueCount-1 by a list column (0 name .. 5 modified, -1 none).
void SortCatalogue(int column, int direction);
// Orders a drive's folder table by ParentId.
struct DriveInfo;
void SortFolderTable(DriveInfo& drive);

// One node of the folder hierarchy that BuildFolderTree produces for a front end to render.
struct FolderNode {
  const FolderInfo* Folder = nullptr;  // inside the drive's folder table
  int ImageIndex = 2;                  // 3 when the folder is deleted
  std::vector<FolderNode> Children;
};
// Adds the folders of a (sorted) folder table below parent, starting at the root folder id 5.
// A folder that would repeat one of its own ancestors (a parent loop in a damaged table) is left
// out.
void BuildFolderTree(FolderNode& parent, const DriveInfo& drive);

// A name read from a directory entry: not empty, none of \ / : * " < > |, and neither first nor
// last character of code 20.
bool IsPlausibleFileName(std::string_view name);
// Empties the catalogue, the string pool, ViewIndex and every drive's folder table.
void ResetCatalogue();

}  // namespace kestory
