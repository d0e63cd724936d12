#include "shell/single_instance.h"

#include <unistd.h>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <optional>

#include "app/settings.h"
#include "catalogue/scan_session.h"
#include "platform/registry.h"
#include "shell/qt_text.h"

namespace kestory::shell {
namespace {

constexpr char kQueueSubkey[] = "\\Queue";
constexpr char kBackslash = '\\';
// How long a second instance waits for the first one's socket; a local socket answers at once.
constexpr int kConnectWaitMs = 1000;
// What a second instance sends: read the queue and come to the front.
constexpr char kHandOverMessage[] = "raise\n";
constexpr char kSocketSuffix[] = ".instance";

}  // namespace

QString InstanceSocketName() {
  // The user's private runtime folder keeps other users from answering in the first instance's
  // place; without one the name carries the user id.
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty())
    return runtime + QLatin1Char('/') + ToQt(ProductName()) + QLatin1String(kSocketSuffix);
  return ToQt(ProductName()) + QLatin1Char('-') + QString::number(getuid());
}

std::string QueueKey() {
  return SettingsKey() + kQueueSubkey;
}

void WriteQueuedFolders(const std::vector<QueuedFolder>& folders) {
  if (folders.empty())
    return;
  platform::RegValues values;
  std::string process = std::to_string(getpid());
  for (const QueuedFolder& queued : folders)
    values[process + "_" + std::to_string(queued.position)] = platform::RegValue::Sz(queued.folder);
  platform::RegistryStore(SettingsStorePath()).WriteValues(QueueKey(), values);
}

void ReadQueuedFolders() {
  platform::RegistryStore store(SettingsStorePath());
  std::optional<platform::RegValues> values = store.ReadKey(QueueKey());
  std::vector<std::string> folders;
  if (values) {
    for (const auto& [name, value] : *values) {
      folders.push_back(value.text);
      store.DeleteValue(QueueKey(), name);
    }
  }
  std::vector<std::string> list = FolderFilter.value_or(std::vector<std::string>{});
  for (std::string& folder : folders) {
    if (folder.empty() || folder.back() != kBackslash)
      folder += kBackslash;
    list.push_back(std::move(folder));
  }
  if (list.empty())
    FolderFilter.reset();
  else
    FolderFilter = std::move(list);
}

bool HandOverToRunningInstance(const QString& socket_name) {
  QLocalSocket socket;
  socket.connectToServer(socket_name);
  if (!socket.waitForConnected(kConnectWaitMs))
    return false;
  socket.write(kHandOverMessage);
  socket.waitForBytesWritten(kConnectWaitMs);
  socket.disconnectFromServer();
  return true;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &InstanceServer::OnNewConnection);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::Listen(const QString& socket_name) {
  if (server_->listen(socket_name))
    return true;
  // Nobody answers on the name (checked by the caller), so the socket file is a leftover.
  if (server_->serverError() != QAbstractSocket::AddressInUseError)
    return false;
  QLocalServer::removeServer(socket_name);
  return server_->listen(socket_name);
}

void InstanceServer::OnNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // The connection itself is the message; what it carries is not needed.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer();
    ReadQueuedFolders();
    emit QueueRead();
    emit RaiseRequested();
  }
}

}  // namespace kestory::shell
