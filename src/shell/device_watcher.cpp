/*
 * Watches udev block-device events on the GUI thread and turns each burst of add or remove events
 * into one letter-table comparison. The socket notifier calls ReadEvents, which drains the monitor
 * and restarts a single-shot timer. When the timer fires, CheckLetters takes the letter table,
 * enumerates the system again and compares the two tables. OpenMonitor, CloseMonitor and the
 * destructor share the udev and monitor handles, and a failed open leaves both null with no
 * notifier.
 */
#include "shell/device_watcher.h"

#include <libudev.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cctype>
#include <cstring>

#include "platform/device_table.h"
#include "platform/volumes.h"

namespace kestory::shell {
namespace {

// One plug or pull brings several events (the disk, then each partition): they are taken as one
// change once none came for this long.
constexpr int kSettleMilliseconds = 300;

char UpperLetter(char letter) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

bool IsAddOrRemove(const char* action) {
  return action != nullptr &&
         (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0);
}

}  // namespace

LetterChanges CompareLetterTables(const std::map<char, std::string>& before,
                                  const std::map<char, std::string>& after) {
  LetterChanges changes;
  // Example: before {e: /dev/sdb1} and after {e: /dev/sdc1, f: /dev/sdd1} give removed "E" and
  // arrived "EF"; iterating the std::map keeps the letters in order.
  for (const auto& [letter, path] : before) {
    auto now = after.find(letter);
    if (now == after.end() || now->second != path)
      changes.removed += UpperLetter(letter);
  }
  for (const auto& [letter, path] : after) {
    auto then = before.find(letter);
    if (then == before.end() || then->second != path)
      changes.arrived += UpperLetter(letter);
  }
  return changes;
}

DeviceWatcher::DeviceWatcher(QObject* parent) : QObject(parent) {
  settle_timer_ = new QTimer(this);
  settle_timer_->setSingleShot(true);
  settle_timer_->setInterval(kSettleMilliseconds);
  connect(settle_timer_, &QTimer::timeout, this, &DeviceWatcher::CheckLetters);
  // A failure part-way can leave udev_ or monitor_ set; CloseMonitor releases them and nulls both,
  // so Listening reports false and no notifier is made.
  if (!OpenMonitor()) {
    CloseMonitor();
    return;
  }
  notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &DeviceWatcher::ReadEvents);
}

DeviceWatcher::~DeviceWatcher() {
  // The notifier goes before the monitor whose descriptor it watches.
  delete notifier_;
  CloseMonitor();
}

bool DeviceWatcher::OpenMonitor() {
  udev_ = udev_new();
  if (udev_ == nullptr)
    return false;
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ == nullptr)
    return false;
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", nullptr) < 0)
    return false;
  return udev_monitor_enable_receiving(monitor_) >= 0 && udev_monitor_get_fd(monitor_) >= 0;
}

void DeviceWatcher::CloseMonitor() {
  if (monitor_ != nullptr)
    udev_monitor_unref(monitor_);
  monitor_ = nullptr;
  if (udev_ != nullptr)
    udev_unref(udev_);
  udev_ = nullptr;
}

void DeviceWatcher::ReadEvents() {
  if (monitor_ == nullptr)
    return;
  // The monitor's socket does not block: an empty queue ends the loop.
  while (udev_device* device = udev_monitor_receive_device(monitor_)) {
    if (IsAddOrRemove(udev_device_get_action(device)))
      settle_timer_->start();
    udev_device_unref(device);
  }
}

void DeviceWatcher::CheckLetters() {
  std::map<char, std::string> before = platform::LetterTable();
  platform::EnumerateSystem();
  LetterChanges changes = CompareLetterTables(before, platform::LetterTable());
  if (!changes.removed.empty())
    emit DrivesRemoved(changes.removed);
  if (!changes.arrived.empty())
    emit DrivesArrived(changes.arrived);
}

}  // namespace kestory::shell
