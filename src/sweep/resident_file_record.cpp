/*
 * Checks whether a swept block holds a file whose data sits inside its MFT record, and returns its
 * name and bytes. One block is copied and prepared, then extension records and directories are
 * refused, a file name is chosen, and the first $DATA attribute is taken.
 */
#include "sweep/resident_file_record.h"

#include <algorithm>
#include <optional>

#include "ntfs/mft_record.h"
#include "ntfs/ntfs_attribute.h"
#include "platform/little_endian.h"
#include "restore/recycle_bin.h"
#include "sweep/swept_ntfs_record.h"

namespace kestory {
namespace {

constexpr size_t kBlockBytes = 1024;
// Flags 0 (deleted file) and 1 (file in use); directories have bit 1 set.
constexpr uint16_t kLowestDirectoryFlags = 2;

}  // namespace

bool IsResidentFileRecord(std::span<const uint8_t> block, std::vector<uint8_t>* data,
                          std::string& name, int64_t& size) {
  if (block.size() < kBlockBytes || !HasFileSignature(block))
    return false;
  std::vector<uint8_t> record(block.begin(), block.begin() + kBlockBytes);
  // A nonzero base reference marks an extension record; flags of 2 or more have the directory bit.
  if (!PrepareSweptRecord(record) || platform::ReadLe64(record, kMftBaseReference) != 0 ||
      MftRecordFlags(record) >= kLowestDirectoryFlags)
    return false;
  const std::optional<SweptFileName> file_name = ChooseSweptFileName(record, false);
  if (!file_name)
    return false;
  const std::optional<NtfsAttribute> own = FirstSweptAttribute(record, kAttrData, true);
  if (!own || own->NonResident())
    return false;
  const std::span<const uint8_t> value = own->ResidentValue();
  // A value shorter than its stated length ran past the record, so it is refused.
  if (own->ValueLength() >= kBlockBytes || value.size() != own->ValueLength())
    return false;
  name = WideToAnsi(file_name->Name);
  size = static_cast<int64_t>(value.size());
  // With data null the call only tests the block and fills name and size.
  if (data != nullptr)
    data->assign(value.begin(), value.end());
  return true;
}

}  // namespace kestory
