/*
 * Keeps one running instance per user. A second start connects to the first instance's local
 * socket: HandOverStart checks and canonicalises the image paths, sends one "image" line for each
 * of them and a final "raise" line, then reports to the console. In the first instance,
 * InstanceServer collects the image lines of each connection in a socket property. On "raise" it
 * reads the folder queue and emits its signals. Folders given with "-f" travel separately:
 * WriteQueuedFolders stores them under the settings key's Queue subkey, and ReadQueuedFolders
 * moves them into FolderFilter.
 */
#include "shell/single_instance.h"

#include <unistd.h>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QVariant>
#include <filesystem>
#include <optional>
#include <ostream>

#include "app/settings.h"
#include "app/text_ids.h"
#include "app/texts.h"
#include "catalogue/scan_session.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "platform/volumes.h"
#include "shell/qt_text.h"

namespace kestory::shell {
namespace {

constexpr char kQueueSubkey[] = "\\Queue";
constexpr char kBackslash = '\\';
// How long a second instance waits for the first one's socket; a local socket answers at once.
constexpr int kConnectWaitMs = 1000;
// What a second instance sends, one line each: the disk images to attach ("image" and the
// percent-encoded absolute path), then the request to read the queue and come to the front.
constexpr char kImageLine[] = "image ";
constexpr char kRaiseLine[] = "raise";
// The images read from a connection so far (a property of its socket).
constexpr char kImagesProperty[] = "handedImages";
constexpr char kSocketSuffix[] = ".instance";

}  // namespace

QString InstanceSocketName() {
  // The user's private runtime folder keeps other users from answering in the first instance's
  // place; without one the name carries the user id.
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty())
    return runtime + QLatin1Char('/') + ToQt(ProductName()) + QLatin1String(kSocketSuffix);
  // Without a runtime folder the name is the product name, "-" and the numeric user id, for
  // example "-1000" appended for uid 1000.
  return ToQt(ProductName()) + QLatin1Char('-') + QString::number(getuid());
}

std::string QueueKey() {
  return SettingsKey() + kQueueSubkey;
}

void WriteQueuedFolders(const std::vector<QueuedFolder>& folders) {
  if (folders.empty())
    return;
  platform::RegValues values;
  // Value names are "<pid>_<position>", so pid 4242 with "-f" at argv[3] gives "4242_3". This
  // keeps folders from different starts and different positions apart.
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
    // Each value is deleted as it is read, so a queued folder is applied only once; the value
    // names are discarded.
    for (const auto& [name, value] : *values) {
      folders.push_back(value.text);
      store.DeleteValue(QueueKey(), name);
    }
  }
  // Appends to any existing filter rather than replacing it; if the result is empty, the filter is
  // reset to none.
  std::vector<std::string> list = FolderFilter.value_or(std::vector<std::string>{});
  for (std::string& folder : folders) {
    // Each folder is made to end in a backslash, so "data" becomes "data\".
    if (folder.empty() || folder.back() != kBackslash)
      folder += kBackslash;
    list.push_back(std::move(folder));
  }
  if (list.empty())
    FolderFilter.reset();
  else
    FolderFilter = std::move(list);
}

bool HandOverToRunningInstance(const QString& socket_name, const QStringList& images) {
  QLocalSocket socket;
  socket.connectToServer(socket_name);
  // No answer within a second means no first instance is listening, and nothing is sent.
  if (!socket.waitForConnected(kConnectWaitMs))
    return false;
  QByteArray message;
  for (const QString& image : images)
    message += kImageLine + image.toUtf8().toPercentEncoding() + '\n';
  message += QByteArray(kRaiseLine) + '\n';
  socket.write(message);
  // Waits up to a second for the message to be written before disconnecting.
  socket.waitForBytesWritten(kConnectWaitMs);
  socket.disconnectFromServer();
  return true;
}

int HandOverStart(const QString& socket_name, const std::vector<std::string>& images,
                  std::ostream& out, std::ostream& err) {
  QStringList readable;
  std::vector<std::string> problems;
  for (const std::string& image : images) {
    // An image that fails the check is not sent; its problem is printed only after the hand-over
    // succeeds.
    if (int problem = platform::ImageFileProblem(image); problem != 0) {
      problems.push_back(UiText(text::kImageNotAttached, image) + ": " +
                         platform::SystemErrorText(problem));
      continue;
    }
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::canonical(image, error);
    // If canonicalisation fails, the path is sent as given.
    readable << ToQt(error ? image : absolute.string());
  }
  // Returns -1 before anything is printed; otherwise it returns 0 when every image was sent and 1
  // when some were rejected.
  if (!HandOverToRunningInstance(socket_name, readable))
    return -1;
  for (const std::string& problem : problems)
    err << problem << '\n';
  for (const QString& image : readable)
    out << UiText(text::kImageHandedOver, FromQt(image)) << '\n';
  if (images.empty())
    out << UiText(text::kAlreadyRunning) << '\n';
  return problems.empty() ? 0 : 1;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  // UserAccessOption limits connections to the current user.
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
  // removeServer deletes the leftover socket file, and a second listen is tried once.
  QLocalServer::removeServer(socket_name);
  return server_->listen(socket_name);
}

void InstanceServer::OnNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // Each socket deletes itself after disconnecting. The direct ReadMessages call handles lines
    // that arrived before readyRead was connected.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadMessages(socket); });
    ReadMessages(socket);
  }
}

void InstanceServer::ReadMessages(QLocalSocket* socket) {
  while (socket->canReadLine()) {
    QByteArray line = socket->readLine();
    // canReadLine guarantees a full line, so chop(1) removes exactly its '\n'.
    line.chop(1);
    if (line.startsWith(kImageLine)) {
      // sizeof counts the terminating NUL, so subtracting 1 skips exactly the "image " prefix.
      QByteArray encoded = line.mid(static_cast<qsizetype>(sizeof kImageLine - 1));
      QStringList images = socket->property(kImagesProperty).toStringList();
      images << QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
      socket->setProperty(kImagesProperty, images);
      continue;
    }
    // Lines other than image and raise lines are ignored.
    if (line != kRaiseLine)
      continue;
    ReadQueuedFolders();
    emit QueueRead();
    QStringList images = socket->property(kImagesProperty).toStringList();
    // Clearing the property keeps a second "raise" on the same connection from handing over the
    // same images again.
    socket->setProperty(kImagesProperty, QVariant());
    if (!images.isEmpty())
      emit ImagesHandedOver(images);
    emit RaiseRequested();
    // The first instance ends the connection after "raise", and deleteLater then frees the socket.
    socket->disconnectFromServer();
  }
}

}  // namespace kestory::shell
