// TInstanceServer: how a second start of the program brings the running one
// forward. The running instance listens on a QLocalServer named after its
// instance block (TInstanceBlock::BlockName without the leading "/"); a
// surplus instance connects, writes "activate\n" and exits. The server emits
// ActivateRequested for each such request; the program restores and raises its
// main window then.
//
// The socket lives in the user's runtime folder ($XDG_RUNTIME_DIR/<name>, which
// only the user can enter; without one, in the temporary folder), and only the
// user may connect to it.
//
// RequestActivation returns true as soon as a listening server has the
// request: the kernel accepts a connection for a live listener even while its
// program is busy, so a long export in the running instance does not make the
// second start think it died. It returns false when nobody listens: no socket,
// or the socket file of a dead instance (the connection is refused at once),
// or no answer within the timeout. That is how a stale count in the instance
// block is told: a count left by a crashed instance has no server behind it.
//
// Listen takes over the socket file of a dead instance, but never that of a
// live one: it returns false when a server answers under the name.
//
// The start-up sequence that keeps the count and the server in step, with the
// block's lock held across it (TInstanceBlock::Update runs its change under the
// lock):
//   counted  := InstanceCount < maximum
//   if not counted and not RequestActivation(name): the count is stale, so the
//     start takes it over (InstanceCount := 1) and is counted after all
//   if counted: Listen(name), WindowHandle := the window, InstanceCount += 1
//     (or := 1 when taken over)
// and at exit, under the lock again: Close(), InstanceCount -= 1.
#pragma once

#include <QObject>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace platform {

class TInstanceServer : public QObject {
  Q_OBJECT
 public:
  explicit TInstanceServer(QObject* parent = nullptr);
  ~TInstanceServer() override;

  // Starts listening under name (a stale socket of a dead instance is removed);
  // false when a live server holds the name or the socket cannot be made.
  bool Listen(const std::string& name);
  bool IsListening() const;
  // Stops listening and removes the socket.
  void Close();
  // Asks the instance listening under name to come forward.
  static bool RequestActivation(const std::string& name, int timeoutMs = 2000);
  // Where the socket for name lives.
  static std::string SocketPath(const std::string& name);

 signals:
  void ActivateRequested();

 private:
  void AcceptConnections();
  void ReadRequests(QLocalSocket* socket);
  std::unique_ptr<QLocalServer> FServer;
};

}  // namespace platform
