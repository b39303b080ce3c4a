// The activation server: a second process's request reaches the running
// instance; no server, or the socket of a dead one, answers false; Listen takes
// over a dead instance's socket but never a live one's.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <cstdio>
#include <filesystem>

#include "DesktopTesting.h"
#include "platform/desktop/InstanceServer.h"

namespace desktop_testing {

// Child "listen" NAME: listens, says "listening 1" (or 0), says "request" for
// each activation, and ends when its input closes.
int ListenChild(const std::vector<std::string>& arguments) {
  int argc = 1;
  char name[] = "listen";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  platform::TInstanceServer server;
  QObject::connect(&server, &platform::TInstanceServer::ActivateRequested, [] {
    std::printf("request\n");
    std::fflush(stdout);
  });
  std::printf("listening %d\n", server.Listen(arguments.at(0)) ? 1 : 0);
  std::fflush(stdout);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[64];
    if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
  });
  return app.exec();
}

// Child "activate" NAME: asks the instance under NAME to come forward and says
// "activated 1" or "activated 0".
int ActivateChild(const std::vector<std::string>& arguments) {
  int argc = 1;
  char name[] = "activate";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  std::printf("activated %d\n", platform::TInstanceServer::RequestActivation(arguments.at(0)) ? 1 : 0);
  return 0;
}

}  // namespace desktop_testing

namespace {

using desktop_testing::TChild;
using platform::TInstanceServer;

class InstanceServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FName = std::string("zindo-server-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove(SocketFile());
  }
  void TearDown() override { std::filesystem::remove(SocketFile()); }

  // Where the socket belongs: the user's runtime folder.
  std::string SocketFile() const { return desktop_testing::TestFolder() + "/runtime/" + FName; }

  // The socket file of an instance that died: bound, never listened on or
  // closed, and left behind.
  void LeaveStaleSocket() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketFile().c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    ASSERT_TRUE(std::filesystem::is_socket(SocketFile()));
  }

  static std::string Activate(const std::string& name) {
    TChild child("activate", {QString::fromStdString(name)});
    const std::string line = child.ReadLine();
    EXPECT_EQ(child.Finish(), 0);
    return line;
  }

  std::string FName;
};

TEST_F(InstanceServerTest, ASecondProcessBringsTheRunningInstanceForward) {
  TInstanceServer server;
  ASSERT_TRUE(server.Listen(FName));
  EXPECT_TRUE(server.IsListening());
  EXPECT_EQ(TInstanceServer::SocketPath(FName), SocketFile());
  EXPECT_EQ(TInstanceServer::SocketPath("/" + FName), SocketFile());  // the block's name as it is
  EXPECT_TRUE(std::filesystem::is_socket(SocketFile()));
  EXPECT_EQ(std::filesystem::status(SocketFile()).permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);

  QSignalSpy requests(&server, &TInstanceServer::ActivateRequested);
  for (int start = 1; start <= 2; ++start) {
    EXPECT_EQ(Activate(FName), "activated 1");
    while (requests.count() < start && requests.wait(desktop_testing::kChildTimeoutMs)) {
    }
    EXPECT_EQ(requests.count(), start);
  }

  // A client that writes anything else is ignored.
  QLocalSocket stranger;
  stranger.connectToServer(QString::fromStdString(SocketFile()));
  ASSERT_TRUE(stranger.waitForConnected(desktop_testing::kChildTimeoutMs));
  stranger.write("hello\nactivat\n");
  stranger.waitForBytesWritten();
  stranger.disconnectFromServer();
  EXPECT_EQ(Activate(FName), "activated 1");
  while (requests.count() < 3 && requests.wait(desktop_testing::kChildTimeoutMs)) {
  }
  EXPECT_EQ(requests.count(), 3);

  server.Close();
  EXPECT_FALSE(std::filesystem::exists(SocketFile()));
  EXPECT_EQ(Activate(FName), "activated 0");
}

TEST_F(InstanceServerTest, NobodyListeningAnswersFalse) {
  // A timeout far beyond the test's run: both cases are refused at once.
  EXPECT_FALSE(TInstanceServer::RequestActivation(FName, 10 * desktop_testing::kChildTimeoutMs));
  LeaveStaleSocket();
  EXPECT_FALSE(TInstanceServer::RequestActivation(FName, 10 * desktop_testing::kChildTimeoutMs));
}

TEST_F(InstanceServerTest, ListenTakesOverADeadInstancesSocketOnly) {
  LeaveStaleSocket();
  {
    TInstanceServer server;
    ASSERT_TRUE(server.Listen(FName));
    QSignalSpy requests(&server, &TInstanceServer::ActivateRequested);
    EXPECT_EQ(Activate(FName), "activated 1");
    EXPECT_TRUE(requests.count() == 1 || requests.wait(desktop_testing::kChildTimeoutMs));
  }

  // A live server in another process keeps its name, and keeps its requests.
  TChild running("listen", {QString::fromStdString(FName)});
  ASSERT_EQ(running.ReadLine(), "listening 1");
  TInstanceServer late;
  EXPECT_FALSE(late.Listen(FName));
  EXPECT_FALSE(late.IsListening());
  EXPECT_EQ(Activate(FName), "activated 1");
  EXPECT_EQ(running.ReadLine(), "request");

  // Once it is gone for good (killed: its socket file stays), the name is free.
  running.Process().kill();
  running.Process().waitForFinished();
  ASSERT_TRUE(std::filesystem::is_socket(SocketFile()));
  EXPECT_TRUE(late.Listen(FName));
}

}  // namespace
