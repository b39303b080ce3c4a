// The activation server of the running instance (see InstanceServer.h).
//
// Wire: the client writes one line, "activate\n", and closes. The server reads
// lines from each connection, emits ActivateRequested for each "activate" and
// ignores anything else; a connection that sends more than a short line without
// a line end is dropped, so that nothing can make it buffer without bound.
#include "platform/desktop/InstanceServer.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace platform {

namespace {

constexpr char kActivateLine[] = "activate\n";
constexpr qint64 kMaxLineLength = 64;

QString SocketName(const std::string& name) { return QString::fromStdString(TInstanceServer::SocketPath(name)); }

bool ServerAnswers(const QString& path, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(path);
  const bool connected = socket.state() == QLocalSocket::ConnectedState || socket.waitForConnected(timeoutMs);
  socket.abort();
  return connected;
}

}  // namespace

TInstanceServer::TInstanceServer(QObject* parent) : QObject(parent) {}

TInstanceServer::~TInstanceServer() { Close(); }

std::string TInstanceServer::SocketPath(const std::string& name) {
  std::string plain = name;
  while (!plain.empty() && plain.front() == '/') plain.erase(0, 1);
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QString folder = !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
  return (folder + QLatin1Char('/')).toStdString() + plain;
}

bool TInstanceServer::Listen(const std::string& name) {
  Close();
  const QString path = SocketName(name);
  // QLocalServer makes a socket with access options beside its place and
  // renames it there, over whatever socket was there: so the test for a live
  // instance comes first.
  if (QFileInfo::exists(path)) {
    if (ServerAnswers(path, 1000)) return false;
    QLocalServer::removeServer(path);
  }
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path)) return false;
  connect(server.get(), &QLocalServer::newConnection, this, &TInstanceServer::AcceptConnections);
  FServer = std::move(server);
  return true;
}

bool TInstanceServer::IsListening() const { return FServer && FServer->isListening(); }

void TInstanceServer::Close() {
  if (!FServer) return;
  FServer->close();
  FServer.reset();  // its connections are its children and go with it
}

void TInstanceServer::AcceptConnections() {
  while (FServer->hasPendingConnections()) {
    QLocalSocket* socket = FServer->nextPendingConnection();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequests(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    ReadRequests(socket);
  }
}

void TInstanceServer::ReadRequests(QLocalSocket* socket) {
  while (socket->canReadLine()) {
    const QByteArray line = socket->readLine(kMaxLineLength + 1);
    if (line == kActivateLine) emit ActivateRequested();
  }
  if (socket->bytesAvailable() > kMaxLineLength) socket->abort();
}

bool TInstanceServer::RequestActivation(const std::string& name, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(SocketName(name));
  if (socket.state() != QLocalSocket::ConnectedState && !socket.waitForConnected(timeoutMs)) return false;
  socket.write(kActivateLine);
  if (socket.bytesToWrite() > 0 && !socket.waitForBytesWritten(timeoutMs)) return false;
  socket.disconnectFromServer();
  return true;
}

}  // namespace platform
