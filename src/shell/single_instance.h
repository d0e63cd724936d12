// One program per user: the first instance listens on a local socket named after the product. A
// second instance writes its "-f" folders to the "Queue" subkey of the settings store, connects
// to that socket, sends its "--image" files and asks the first one to read the queue and raise its
// window, and ends.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <iosfwd>
#include <string>
#include <vector>

#include "shell/program_arguments.h"

class QLocalServer;
class QLocalSocket;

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

// Tells the instance listening on a socket to attach the disk images (absolute paths), read the
// queue and come to the front. False when no instance listens there.
bool HandOverToRunningInstance(const QString& socket_name, const QStringList& images = {});

// A second start's side of the hand-over: the readable images go to the running instance with
// the request to read the queue and come to the front, and the terminal is told (out: what was
// handed over, or that the program runs already; err: why an image could not be read). -1 when
// no instance listens (this one is the first); else the exit status: 1 when an image could not
// be read, 0 otherwise.
int HandOverStart(const QString& socket_name, const std::vector<std::string>& images,
                  std::ostream& out, std::ostream& err);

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
  // Another instance handed over disk images (absolute paths) to attach.
  void ImagesHandedOver(const QStringList& images);
  // Another instance asks for the window to come to the front.
  void RaiseRequested();

 private:
  void OnNewConnection();
  void ReadMessages(QLocalSocket* socket);

  QLocalServer* server_;
};

}  // namespace kestory::shell
