/*
 * Tests, walks and reads NTFS file records that the sweep finds outside a readable MFT.
 * PrepareSweptRecord checks a block's header and applies its fix-ups in place, so it comes before
 * the other readers here. SweptAttributes walks the attributes from the first offset;
 * FirstSweptAttribute and ChooseSweptFileName each repeat that walk on every call.
 * ChooseSweptFileName turns the parent reference into a folder id through SweptParentId.
 * ReadSweptAttributeValue takes cluster size, cluster total and start offset from the drive's
 * sweep geometry.
 */
#include "sweep/swept_ntfs_record.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <string_view>

#include "disk/drive_info.h"
#include "ntfs/data_runs.h"
#include "ntfs/mft_record.h"
#include "platform/little_endian.h"
#include "sweep/swept_ntfs_device.h"

namespace kestory {
namespace {

// $FILE_NAME value: parent reference, name length in UTF-16 units, namespace, the name.
constexpr size_t kFileNameParent = 0x00;
constexpr size_t kFileNameLength = 0x40;
constexpr size_t kFileNameNamespace = 0x41;
constexpr size_t kFileNameText = 0x42;
// Namespace 1 is Win32 and 2 is DOS, so namespace 3 (a name valid in both) has both bits set and
// counts as a Win32 name.
constexpr uint8_t kNamespaceWin32Bit = 0x01;
constexpr uint8_t kNamespaceDosBit = 0x02;
constexpr uint8_t kNamespacePosix = 0;
constexpr uint8_t kHighestNamespace = 3;

// References to the first 24 records (the system files and the records NTFS keeps for them)
// stand for the root.
constexpr int64_t kFirstUserRecord = 24;

// Matched exactly and case-sensitively; "." is the root folder's name.
constexpr std::array<std::string_view, 22> kSystemNames = {
    "$MFT",    "$MFTMirr",    "$LogFile",    "$Volume",  "$AttrDef", ".",
    "$Bitmap", "$Boot",       "$BadClus",    "$Quota",   "$Secure",  "$UpCase",
    "$Extend", "$ObjId",      "$Reparse",    "$UsnJrnl", "$Tops",    "$Txf",
    "$TxfLog", "$TxfLog.blf", "$RmMetadata", "$Repair"};
constexpr std::string_view kTxfLogContainerPrefix = "$TxfLogContainer";

}  // namespace

size_t SweptRecordBytes(const SweepGeometry& geometry) {
  const int64_t bytes = geometry.NtfsRecordBytes;
  // Only 1,024, 2,048 and 4,096 pass; 1,536 or 8,192 fall back to 1,024.
  for (size_t size = kSweptSmallestRecord; size <= kSweptLargestRecord; size *= 2) {
    if (bytes == static_cast<int64_t>(size))
      return size;
  }
  return kSweptSmallestRecord;
}

bool PrepareSweptRecord(std::span<uint8_t> record) {
  if (record.size() < kSweptSmallestRecord || !HasFileSignature(record))
    return false;
  // Before fix-ups these two words are the update sequence slots of the two 512-byte strides, so
  // an intact record repeats the same value in both.
  if (platform::ReadLe16(record, kSweptFirstCheckWord) !=
      platform::ReadLe16(record, kSweptSecondCheckWord))
    return false;
  // Bounds the attribute walk and the fix-up array before ApplyFixups reads them.
  if (MftFirstAttributeOffset(record) > record.size() ||
      platform::ReadLe16(record, kMftUpdateSequenceOffset) >= record.size())
    return false;
  return ApplyFixups(record);
}

std::vector<NtfsAttribute> SweptAttributes(std::span<const uint8_t> record) {
  std::vector<NtfsAttribute> attributes;
  size_t offset = MftFirstAttributeOffset(record);
  while (offset + sizeof(uint32_t) <= record.size()) {
    if (platform::ReadLe16(record, offset + kAttrType) == kAttrEnd)
      break;
    if (offset + kAttrResidentHeaderBytes > record.size())
      break;
    const uint32_t length = platform::ReadLe32(record, offset + kAttrLength);
    // A length below the header size also catches 0, which would otherwise never advance the
    // offset.
    if (length < kAttrResidentHeaderBytes || length > record.size() - offset)
      break;
    attributes.push_back(NtfsAttribute{record.subspan(offset, length)});
    offset += length;
  }
  return attributes;
}

std::optional<NtfsAttribute> FirstSweptAttribute(std::span<const uint8_t> record, uint16_t type,
                                                 bool unnamed_only) {
  for (const NtfsAttribute& attribute : SweptAttributes(record)) {
    if (attribute.Type() == type && (!unnamed_only || attribute.NameLength() == 0))
      return attribute;
  }
  return std::nullopt;
}

std::optional<SweptFileName> ChooseSweptFileName(std::span<const uint8_t> record,
                                                 bool allow_posix) {
  std::optional<NtfsAttribute> win32;
  std::optional<NtfsAttribute> dos;
  std::optional<NtfsAttribute> posix;
  for (const NtfsAttribute& attribute : SweptAttributes(record)) {
    if (attribute.Type() != kAttrFileName || attribute.NonResident())
      continue;
    const std::span<const uint8_t> value = attribute.ResidentValue();
    // The value must reach the name text at 0x42 and claim at least one character.
    if (value.size() < kFileNameText || platform::ReadLe8(value, kFileNameLength) == 0)
      continue;
    const uint8_t name_space = platform::ReadLe8(value, kFileNameNamespace);
    if (name_space > kHighestNamespace)
      continue;
    // Only the first name of each kind is kept; later ones of the same kind are passed over.
    if ((name_space & kNamespaceWin32Bit) != 0 && !win32)
      win32 = attribute;
    else if ((name_space & kNamespaceDosBit) != 0 && !dos)
      dos = attribute;
    else if (name_space == kNamespacePosix && allow_posix && !posix)
      posix = attribute;
  }
  const std::optional<NtfsAttribute>& chosen = win32 ? win32 : (dos ? dos : posix);
  if (!chosen)
    return std::nullopt;
  const std::span<const uint8_t> value = chosen->ResidentValue();
  SweptFileName name;
  const size_t length = platform::ReadLe8(value, kFileNameLength);
  // The loop also stops at the value's end: a claimed length of 10 with only 8 bytes of text
  // yields 4 characters.
  for (size_t i = 0; i < length && kFileNameText + 2 * i + 2 <= value.size(); ++i)
    name.Name.push_back(static_cast<char16_t>(platform::ReadLe16(value, kFileNameText + 2 * i)));
  if (name.Name.empty())
    return std::nullopt;
  name.ParentId = SweptParentId(platform::ReadLe64(value, kFileNameParent));
  return name;
}

int32_t SweptParentId(uint64_t reference) {
  const FileReference parent = SplitFileReference(reference);
  // Comparing the whole reference means only references with a zero sequence number and a record
  // below 24 map to the root; record 30 with sequence 1 gives 30.
  if (reference < static_cast<uint64_t>(kFirstUserRecord) ||
      parent.Record > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    return RootFolderId;
  return static_cast<int32_t>(parent.Record);
}

bool IsSweptSystemName(const std::string& name) {
  if (std::find(kSystemNames.begin(), kSystemNames.end(), name) != kSystemNames.end())
    return true;
  // A shorter name cannot hold the prefix, and std::equal would otherwise read past its end.
  if (name.size() < kTxfLogContainerPrefix.size())
    return false;
  // The prefix test ignores case, unlike the exact list lookup above.
  return std::equal(kTxfLogContainerPrefix.begin(), kTxfLogContainerPrefix.end(), name.begin(),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

bool ReadSweptAttributeValue(const DriveInfo& drive, const NtfsAttribute& attribute, int64_t limit,
                             std::vector<uint8_t>& value) {
  value.clear();
  if (!attribute.NonResident()) {
    const std::span<const uint8_t> resident = attribute.ResidentValue();
    if (static_cast<int64_t>(resident.size()) > limit)
      return false;
    value.assign(resident.begin(), resident.end());
    return true;
  }
  const SweepGeometry& geometry = drive.Sweep;
  const int64_t cluster_bytes = int64_t{geometry.NtfsSectorsPerCluster} * geometry.SectorBytes;
  const int64_t size = attribute.DataSize();
  // Only an attribute that starts the stream (VCN 0) is read; extents held elsewhere are not
  // joined here.
  if (cluster_bytes <= 0 || size < 0 || size > limit || attribute.FirstVcn() != 0)
    return false;
  // Rounds up to whole clusters: 5,000 bytes with 4,096-byte clusters gives 2 clusters and an
  // 8,192-byte buffer.
  const int64_t clusters = size / cluster_bytes + (size % cluster_bytes != 0 ? 1 : 0);
  // Zero-filled so that clusters mapped to 0 are left as zeros.
  value.assign(static_cast<size_t>(clusters * cluster_bytes), 0);
  int64_t vcn = 0;
  while (vcn < clusters) {
    const VcnMapping mapping = MapVcn(attribute, vcn);
    if (!mapping.Found)
      return false;
    // Caps a run at the clusters still needed.
    const int64_t count = std::min(mapping.ClustersLeft, clusters - vcn);
    if (mapping.Cluster != 0) {
      // Written as a subtraction so Cluster + count cannot overflow.
      if (mapping.Cluster >= geometry.NtfsClusterTotal ||
          count > geometry.NtfsClusterTotal - mapping.Cluster)
        return false;
      const int64_t bytes = count * cluster_bytes;
      const int64_t position = drive.StartOffset + mapping.Cluster * cluster_bytes;
      if (ReadSweptNtfsBytes(value.data() + vcn * cluster_bytes, static_cast<size_t>(bytes),
                             position) != bytes)
        return false;
    }
    vcn += count;
  }
  // Trims the cluster padding back to the data size, 8,192 to 5,000 in the example above.
  value.resize(static_cast<size_t>(size));
  return true;
}

}  // namespace kestory
