#include "sweep/fat_slot_check.h"

#include <cstring>
#include <string_view>

#include "fat/fat_dates.h"
#include "fat/fat_directory.h"
#include "platform/little_endian.h"
#include "platform/text_codec.h"

namespace kestory {

namespace {

constexpr size_t kSlotBytes = 32;
constexpr size_t kBaseBytes = 8;
constexpr size_t kExtensionBytes = 3;
constexpr size_t kLongNameChecksum = 0x0D;
constexpr size_t kLabelReserved = 0x0C;
constexpr size_t kEntryAccessDate = 0x12;
// Byte 0x0C of a short entry holds only the lower-case flags of the base (0x08) and the
// extension (0x10).
constexpr uint8_t kCaseFlags = 0x18;
// The creation time's hundredths of a second run to 199 (two seconds).
constexpr uint8_t kLargestCreatedFine = 199;
// A long name holds fewer units than this.
constexpr size_t kLongNameLimit = 256;
constexpr uint8_t kShortRefusedAttributes = kAttrDirectory | kAttrVolumeLabel | 0x40 | 0x80;
constexpr uint8_t kFirstControlByte = 0x20;
constexpr uint8_t kKanjiLeadMark = 0x05;
constexpr uint8_t kEndOfDirectory = 0x00;
constexpr uint8_t kRefusedSecondByte = 0x14;
// Printable bytes a short name never holds.
constexpr std::string_view kRefusedPrintable = "\"*+,./:;<=>?[\\]|";

bool InNameSet(uint8_t byte) {
  return byte < kFirstControlByte ||
         kRefusedPrintable.find(static_cast<char>(byte)) != std::string_view::npos;
}

bool InFirstCharacterSet(uint8_t byte) {
  return byte != kKanjiLeadMark && InNameSet(byte);
}

bool IsLongNameSlot(std::span<const uint8_t> slot) {
  return slot[kEntryAttributes] == kAttrLongName &&
         platform::ReadLe16(slot, kEntryClusterLow) == 0 && slot[kLongNameChecksum] != 0;
}

uint32_t FirstCluster(std::span<const uint8_t> slot) {
  return (uint32_t{platform::ReadLe16(slot, kEntryClusterHigh)} << 16) |
         platform::ReadLe16(slot, kEntryClusterLow);
}

bool InDateWindow(DateTime value, const FatSlotLimits& limits) {
  return value > limits.Floor && value < limits.Now;
}

// A date as the format encodes it: day 1..31 of a month 1..12 (the day checked against the month),
// any year from 1980 on.
bool ValidDate(uint16_t date) {
  return date != 0 && FatDateTime(date, 0) != 0;
}

// Two-second units below 30, minutes below 60, hours below 24.
bool ValidTime(uint16_t time) {
  return (time & 0x1F) < 30 && ((time >> 5) & 0x3F) < 60 && (time >> 11) < 24;
}

// The time fields of a short entry as a format writes them: a valid write date and time; a
// creation date, time and hundredths that are each valid or 0 (FAT leaves them optional); a last
// access date valid or 0. Whether a date looks recent decides nothing: clocks that were never set,
// cameras ahead of time and old files all write valid fields.
bool ValidTimeFields(std::span<const uint8_t> slot) {
  if (!ValidDate(platform::ReadLe16(slot, kEntryModifiedDate)) ||
      !ValidTime(platform::ReadLe16(slot, kEntryModifiedTime)))
    return false;
  const uint16_t created_date = platform::ReadLe16(slot, kEntryCreatedDate);
  if (created_date != 0 && !ValidDate(created_date))
    return false;
  if (!ValidTime(platform::ReadLe16(slot, kEntryCreatedTime)) ||
      slot[kEntryCreatedFine] > kLargestCreatedFine)
    return false;
  const uint16_t accessed = platform::ReadLe16(slot, kEntryAccessDate);
  return accessed == 0 || ValidDate(accessed);
}

// The bytes without blanks at either end.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

std::string_view SlotText(std::span<const uint8_t> slot, size_t offset, size_t count) {
  return {reinterpret_cast<const char*>(slot.data()) + offset, count};
}

bool HasLowerCase(std::string_view text) {
  for (char c : text) {
    if (c >= 'a' && c <= 'z')
      return true;
  }
  return false;
}

// The 11 name bytes of a short slot as a format writes them: upper case, no blanks inside the base
// or the extension, no byte a short name never holds.
bool ValidShortName(std::span<const uint8_t> slot) {
  const std::string_view base = SlotText(slot, 0, kBaseBytes);
  const std::string_view extension = SlotText(slot, kEntryExtension, kExtensionBytes);
  const std::string_view trimmed_base = TrimBlanks(base);
  const std::string_view trimmed_extension = TrimBlanks(extension);
  if (trimmed_base.empty())
    return false;
  // Blanks only pad the base and the extension at their ends.
  if (base.front() == ' ' || trimmed_base.find(' ') != std::string_view::npos ||
      (extension.front() == ' ' && !trimmed_extension.empty()) ||
      trimmed_extension.find(' ') != std::string_view::npos)
    return false;
  if (slot[1] == kRefusedSecondByte || InFirstCharacterSet(slot[0]))
    return false;
  for (size_t i = 1; i < kBaseBytes + kExtensionBytes; ++i) {
    if (InNameSet(slot[i]))
      return false;
  }
  // The first byte may be a deletion or lead-byte mark instead of a character.
  const std::string name = std::string(trimmed_base) + std::string(trimmed_extension);
  const uint8_t first = slot[0];
  const bool marked_first =
      first == kEndOfDirectory || first == kKanjiLeadMark || first == kDeletedEntryMark;
  const std::string_view tested =
      marked_first && name.size() > 1 ? std::string_view(name).substr(1) : std::string_view(name);
  return !HasLowerCase(tested);
}

bool IsShortEntry(std::span<const uint8_t> slot, const FatSlotLimits& limits) {
  if ((slot[kEntryAttributes] & kShortRefusedAttributes) != 0)
    return false;
  const uint32_t cluster = FirstCluster(slot);
  if (cluster == 0 || int64_t{cluster} >= limits.ClusterCount)
    return false;
  const uint32_t size = platform::ReadLe32(slot, kEntrySize);
  if (size == 0)
    return false;
  // The file's clusters, as many as its size needs, lie on the volume.
  if (limits.ClusterBytes > 0 &&
      int64_t{cluster} + (int64_t{size} + limits.ClusterBytes - 1) / limits.ClusterBytes >
          limits.ClusterCount)
    return false;
  if ((slot[kLabelReserved] & ~kCaseFlags) != 0 || !ValidTimeFields(slot))
    return false;

  return ValidShortName(slot);
}

// A folder's entry: attribute 0x10 without 0x08, 0x40 and 0x80; a first cluster on the volume; size
// 0; valid time fields and name. "." and ".." fail the name test.
bool IsFolderEntry(std::span<const uint8_t> slot, const FatSlotLimits& limits) {
  const uint8_t attributes = slot[kEntryAttributes];
  if ((attributes & kAttrDirectory) == 0 || (attributes & (kAttrVolumeLabel | 0x40 | 0x80)) != 0)
    return false;
  const uint32_t cluster = FirstCluster(slot);
  if (cluster < 2 || int64_t{cluster} >= limits.ClusterCount)
    return false;
  if (platform::ReadLe32(slot, kEntrySize) != 0 || (slot[kLabelReserved] & ~kCaseFlags) != 0 ||
      !ValidTimeFields(slot))
    return false;
  return ValidShortName(slot);
}

bool IsVolumeLabel(std::span<const uint8_t> slot, const FatSlotLimits& limits) {
  if (slot[kEntryAttributes] != kAttrVolumeLabel)
    return false;
  if (slot[kLabelReserved] != 0 || slot[kEntryCreatedFine] != 0 ||
      platform::ReadLe16(slot, kEntryCreatedTime) != 0 ||
      platform::ReadLe16(slot, kEntryCreatedDate) != 0 || FirstCluster(slot) != 0 ||
      platform::ReadLe32(slot, kEntrySize) != 0)
    return false;
  return InDateWindow(FatDateTime(platform::ReadLe16(slot, kEntryModifiedDate),
                                  platform::ReadLe16(slot, kEntryModifiedTime)),
                      limits);
}

// A long-name slot and the slots that continue it (same checksum; each one met later holds an
// earlier part of the name), then the short slot that carries the entry.
FatSlotMatch CheckLongName(std::span<const uint8_t> bytes, size_t offset,
                           const FatSlotLimits& limits) {
  const uint8_t checksum = bytes[offset + kLongNameChecksum];
  std::u16string units = LongNameUnits(bytes.subspan(offset, kSlotBytes));
  size_t next = offset + kSlotBytes;
  while (units.size() < kLongNameLimit && next + kSlotBytes <= bytes.size()) {
    const std::span<const uint8_t> slot = bytes.subspan(next, kSlotBytes);
    if (!IsLongNameSlot(slot) || slot[kLongNameChecksum] != checksum)
      break;
    units.insert(0, LongNameUnits(slot));
    next += kSlotBytes;
  }
  FatSlotMatch match;
  if (units.size() >= kLongNameLimit || next + kSlotBytes > bytes.size())
    return match;
  const std::span<const uint8_t> short_slot = bytes.subspan(next, kSlotBytes);
  if (IsLongNameSlot(short_slot))
    return match;
  if (IsShortEntry(short_slot, limits))
    match.Result = kFatSlotLongEntry;
  else if (IsFolderEntry(short_slot, limits))
    match.Result = kFatSlotLongFolder;
  else
    return match;
  match.LongName = LongNameText(units);
  TrimTrailingQuestionMarks(match.LongName);
  match.ShortOffset = next;
  return match;
}

}  // namespace

FatSlotMatch CheckFatEntry(std::span<const uint8_t> bytes, size_t offset,
                           const FatSlotLimits& limits) {
  FatSlotMatch match;
  if (offset > bytes.size() || bytes.size() - offset < kSlotBytes)
    return match;
  const std::span<const uint8_t> slot = bytes.subspan(offset, kSlotBytes);
  if (IsLongNameSlot(slot))
    return CheckLongName(bytes, offset, limits);
  if (IsShortEntry(slot, limits)) {
    match.Result = kFatSlotShortEntry;
    match.ShortOffset = offset;
  } else if (IsVolumeLabel(slot, limits)) {
    match.Result = kFatSlotVolumeLabel;
  } else if (IsFolderEntry(slot, limits)) {
    match.Result = kFatSlotFolder;
    match.ShortOffset = offset;
  }
  return match;
}

std::string SweptShortName(std::span<const uint8_t> slot) {
  std::string name = ShortNameBytes(slot);
  // A deleted entry has lost its first character to the 0xE5 mark: shown as '_', as the FAT
  // engine shows it, not as the code page's letter for that byte.
  if (!name.empty() && static_cast<uint8_t>(name[0]) == kDeletedEntryMark)
    name[0] = '_';
  return platform::OemToUtf8(name);
}

}  // namespace kestory
