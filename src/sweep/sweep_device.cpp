// Placeholder: replaced by the work on this file.
#include "sweep/sweep_device.h"
#include "disk/drive_info.h"
namespace kestory {
std::string SweepDevicePath(const DriveInfo&) {
  return {};
}
bool OpenSweepDevice(const DriveInfo&, SweepAccess) {
  return false;
}
void CloseSweepDevice() {}
bool SweepDeviceIsOpen() {
  return false;
}
platform::ByteSource* SweepDeviceSource() {
  return nullptr;
}
int64_t ReadDeviceBytes(void*, size_t, int64_t) {
  return -1;
}
int64_t ReadDeviceRange(void*, size_t, int64_t) {
  return -1;
}
}  // namespace kestory
