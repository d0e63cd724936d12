// Block devices plugged in or pulled out: a udev monitor on the "block" subsystem whose socket the
// GUI thread watches. After a burst of add or remove events settles, the volumes are enumerated
// again and the drive letters that came or went are reported.
#pragma once

#include <QObject>
#include <map>
#include <string>

class QSocketNotifier;
class QTimer;
struct udev;
struct udev_monitor;

namespace kestory::shell {

// Drive letters (upper case, no colons, in letter order) that a new letter table brought and took
// away.
struct LetterChanges {
  std::string arrived;
  std::string removed;
};

// Compares two letter tables (lower-case letter -> volume device path). A letter that now stands
// for another volume was removed and has arrived.
LetterChanges CompareLetterTables(const std::map<char, std::string>& before,
                                  const std::map<char, std::string>& after);

class DeviceWatcher : public QObject {
  Q_OBJECT

 public:
  explicit DeviceWatcher(QObject* parent = nullptr);
  ~DeviceWatcher() override;
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  // Whether the udev monitor listens. Without netlink (a container) it does not, and the watcher
  // stays silent.
  bool Listening() const { return monitor_ != nullptr; }
  // Enumerates the volumes again and reports the letters that arrived and went away since the
  // previous enumeration, whoever made it.
  void CheckLetters();

 signals:
  void DrivesArrived(const std::string& letters);
  void DrivesRemoved(const std::string& letters);

 private:
  bool OpenMonitor();
  void CloseMonitor();
  // Drains the monitor's queue; add and remove events (re)start the settle timer. A change event
  // (new media in a card reader, a partition table re-read) is not an arrival.
  void ReadEvents();

  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* settle_timer_ = nullptr;
};

}  // namespace kestory::shell
