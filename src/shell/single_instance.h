// One program per user: the first instance listens on a local socket named after the product. A
// second instance writes its "-f" folders to the "Queue" subkey of the settings store, connects
// to that socket (which makes the first one read the queue and raise its window) and ends.
#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "shell/program_arguments.h"

class QLocalServer;

namespace kestory::shell {

// The socket name of this user's instance.
QString InstanceSocketName();

// The queue's key path: the settings key's "Queue" subkey.
std::string QueueKey();
// Writes the folders as queue values named "<process id>_<position>". Store errors are ignored.
void WriteQueuedFolders(const std::vector<QueuedFolder>& folders);
// Reads and deletes every queued folder and appends it, ending in a backslash, to FolderFilter
// (an empty result leaves no list). Store errors are ignored.
void ReadQueuedFolders();

// Tells the instance listening on a socket to read the queue and come to the front. False when
// no instance listens there.
bool HandOverToRunningInstance(const QString& socket_name);

class InstanceServer : public QObject {
  Q_OBJECT

 public:
  explicit InstanceServer(QObject* parent = nullptr);
  ~InstanceServer() override;

  // Starts listening (taking over a socket file that a crashed instance left behind). False when
  // the socket cannot be had.
  bool Listen(const QString& socket_name);

 signals:
  // Another instance started: the queue has been read into FolderFilter.
  void QueueRead();
  // Another instance asks for the window to come to the front.
  void RaiseRequested();

 private:
  void OnNewConnection();

  QLocalServer* server_;
};

}  // namespace kestory::shell
