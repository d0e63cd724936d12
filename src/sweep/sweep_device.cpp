// The one device handle of the sweep and the restores of what it found, with the copy of the last
// block read and reads of byte ranges through whole sectors.
#include "sweep/sweep_device.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "disk/drive_info.h"
#include "disk/drives.h"
#include "sweep/fat_copy_cache.h"

namespace kestory {
namespace {

// Blocks longer than this are not kept as the read copy: the copy serves the small repeated reads
// (directory slots, table entries, one cluster), not bulk reads.
constexpr size_t kLargestCopiedBlock = 4u << 20;

struct ReadCopy {
  int64_t position = -1;
  std::vector<uint8_t> bytes;
};

struct SweepDeviceState {
  std::recursive_mutex lock;
  std::unique_ptr<platform::ByteSource> source;
  ReadCopy copy;
};

SweepDeviceState& State() {
  static SweepDeviceState state;
  return state;
}

platform::AccessHint HintOf(SweepAccess access) {
  switch (access) {
    case SweepAccess::Sequential:
      return platform::AccessHint::Sequential;
    case SweepAccess::Random:
      return platform::AccessHint::Random;
    case SweepAccess::Normal:
      break;
  }
  return platform::AccessHint::Normal;
}

}  // namespace

std::string SweepDevicePath(const DriveInfo& drive) {
  return DriveDeviceName(drive);
}

bool OpenSweepDevice(const DriveInfo& drive, SweepAccess access) {
  DropFatCopyCache();
  SweepDeviceState& state = State();
  std::lock_guard guard(state.lock);
  state.source.reset();
  state.copy = {};
  state.source = platform::OpenDevice(SweepDevicePath(drive), platform::OpenMode::ReadOnly);
  if (!state.source)
    return false;
  state.source->SetAccessHint(HintOf(access));
  return true;
}

void CloseSweepDevice() {
  SweepDeviceState& state = State();
  std::lock_guard guard(state.lock);
  state.source.reset();
  state.copy = {};
}

bool SweepDeviceIsOpen() {
  SweepDeviceState& state = State();
  std::lock_guard guard(state.lock);
  return state.source != nullptr;
}

platform::ByteSource* SweepDeviceSource() {
  SweepDeviceState& state = State();
  std::lock_guard guard(state.lock);
  return state.source.get();
}

int64_t ReadDeviceBytes(void* buffer, size_t count, int64_t position) {
  SweepDeviceState& state = State();
  std::lock_guard guard(state.lock);
  if (!state.source || position < 0)
    return -1;
  if (state.copy.position == position && count <= state.copy.bytes.size()) {
    std::memcpy(buffer, state.copy.bytes.data(), count);
    return static_cast<int64_t>(count);
  }
  const int64_t got = state.source->ReadAt(buffer, count, static_cast<uint64_t>(position));
  if (got < 0)
    return -1;
  if (static_cast<size_t>(got) <= kLargestCopiedBlock) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    state.copy.position = position;
    state.copy.bytes.assign(bytes, bytes + got);
  } else {
    state.copy = {};
  }
  return got;
}

int64_t ReadDeviceRange(void* buffer, size_t count, int64_t position) {
  SweepDeviceState& state = State();
  std::lock_guard guard(state.lock);
  if (!state.source || position < 0 || position > std::numeric_limits<int64_t>::max() / 2)
    return -1;
  if (count == 0)
    return 0;
  if (count > kLargestCopiedBlock * 16)
    return -1;  // no caller reads ranges this long; refuse rather than allocate for one
  const int64_t sector = std::max<int64_t>(1, state.source->SectorSize());
  const int64_t first = position / sector * sector;
  const int64_t lead = position - first;
  const int64_t end = position + static_cast<int64_t>(count);
  const int64_t last = (end + sector - 1) / sector * sector;
  std::vector<uint8_t> sectors(static_cast<size_t>(last - first));
  const int64_t got = ReadDeviceBytes(sectors.data(), sectors.size(), first);
  if (got < 0)
    return -1;
  const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(count), got - lead);
  if (wanted <= 0)
    return 0;
  std::memcpy(buffer, sectors.data() + lead, static_cast<size_t>(wanted));
  return wanted;
}

}  // namespace kestory
