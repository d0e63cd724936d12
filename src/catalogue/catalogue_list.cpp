// The process-wide catalogue: records by value in blocks of a million, appended by the engines
// through Prepare/Commit.
#include <new>
#include <type_traits>

#include "catalogue/catalogue.h"
#include "catalogue/large_block.h"

namespace kestory {

// Records are exchanged and copied as plain bytes by the sort; the owned pointers travel along.
static_assert(std::is_trivially_copyable_v<FileInfo>);
static_assert(std::is_trivially_destructible_v<FileInfo>);

CatalogueList Catalogue;
int32_t CatalogueCount = 0;
std::vector<int32_t> ViewIndex;

void ReleaseRecordData(FileInfo& record) {
  delete record.DataExtents;
  record.DataExtents = nullptr;
  ClusterNode* node = record.ClusterChain;
  while (node != nullptr) {
    ClusterNode* next = node->Next;
    delete node;
    node = next;
  }
  record.ClusterChain = nullptr;
}

void CatalogueList::BlockRelease::operator()(FileInfo* block) const {
  ReleaseLargeBlock(block);
}

FileInfo& CatalogueList::Prepare() {
  int64_t position = CatalogueCount;
  while (Length() < position + 1) {
    // Left uninitialised: the memory of a block is only touched as records are prepared.
    void* block = AllocateLargeBlock(sizeof(FileInfo) * kGrowthStep);
    blocks_.emplace_back(static_cast<FileInfo*>(block));
  }
  FileInfo* slot = Slot(position);
  if (position < constructed_) {
    // A record prepared earlier and not kept (or left behind by a shortened count).
    ReleaseRecordData(*slot);
  } else {
    constructed_ = position + 1;
  }
  return *new (slot) FileInfo();
}

void CatalogueList::Commit() {
  ++CatalogueCount;
}

int64_t CatalogueList::Length() const {
  return static_cast<int64_t>(blocks_.size()) * kGrowthStep;
}

void CatalogueList::Clear() {
  for (int64_t position = 0; position < constructed_; ++position) {
    ReleaseRecordData(*Slot(position));
  }
  blocks_.clear();
  blocks_.shrink_to_fit();
  constructed_ = 0;
}

}  // namespace kestory
