// Emptying the catalogue before a scan pass (or after a drive was cleaned).
#include "catalogue/catalogue.h"
#include "disk/drive_info.h"

namespace kestory {

void ResetCatalogue() {
  Catalogue.Clear();
  CatalogueCount = 0;
  ReleaseStringPool();
  std::vector<int32_t>().swap(ViewIndex);
  for (DriveInfo& drive : Drives) {
    drive.FolderCount = 0;
    std::vector<FolderInfo>().swap(drive.FolderTable);
  }
}

}  // namespace kestory
