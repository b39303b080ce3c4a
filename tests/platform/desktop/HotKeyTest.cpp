// The hot key under a real X server of the test's own (Xvfb): registering,
// presses with and without Num Lock and Caps Lock, a key another client holds,
// and release. Keys are pressed with xdotool, another client's grab is a small
// raw xcb client; both run against the test's server only.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "DesktopTesting.h"
#include "platform/desktop/HotKey.h"

namespace desktop_testing {

namespace {

// X modifier masks as the protocol numbers them.
constexpr uint16_t kShiftMask = 1, kLockMask = 2, kControlMask = 4, kMod1Mask = 8, kMod2Mask = 16;

void SayLine(const char* format, unsigned a = 0, unsigned b = 0) {
  std::printf(format, a, b);
  std::printf("\n");
  std::fflush(stdout);
}

// Stops app when the standard input closes; hands each line to onLine.
void FollowInput(QCoreApplication& app, const std::function<void(const std::string&)>& onLine) {
  auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
  auto pending = std::make_shared<std::string>();
  QObject::connect(input, &QSocketNotifier::activated, &app, [&app, onLine, pending] {
    char buffer[256];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      app.quit();
      return;
    }
    pending->append(buffer, static_cast<size_t>(got));
    for (size_t end; (end = pending->find('\n')) != std::string::npos;) {
      const std::string line = pending->substr(0, end);
      pending->erase(0, end + 1);
      onLine(line);
    }
  });
}

xcb_window_t FirstRoot(xcb_connection_t* connection) {
  return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

}  // namespace

namespace {

// A window of the program's own that tells of every letter key it is given
// (the modifier and lock keys reach it too, and say nothing here).
class TKeyWindow : public QWidget {
 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) SayLine("window key %u", static_cast<unsigned>(key));
    QWidget::keyPressEvent(event);
  }
};

}  // namespace

// Child "hotkey" MODIFIERS: registers Z with MODIFIERS (THotKeyModifier bits),
// says "registered OK IDENTIFIER" and "pressed IDENTIFIER" for each press.
// Input lines: "register MODIFIERS" registers anew, "unregister" releases
// ("unregistered"), "focus" shows a window of its own with the keyboard focus
// ("focused OK"); the end of input ends it.
int HotKeyChild(const std::vector<std::string>& arguments) {
  static int argc = 1;
  static char name[] = "hotkey";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  platform::THotKey hotKey;
  const uint32_t identifier = hotKey.Identifier("zindo_hotkey");
  QObject::connect(&hotKey, &platform::THotKey::Pressed, [](uint32_t pressed) { SayLine("pressed %u", pressed); });
  auto registerKey = [&](unsigned modifiers) {
    const bool ok = hotKey.Register(identifier, modifiers, platform::kKeysymZ);
    SayLine("registered %u %u", ok ? 1 : 0, identifier);
  };
  registerKey(static_cast<unsigned>(std::stoul(arguments.at(0))));
  FollowInput(app, [&](const std::string& line) {
    if (line.rfind("register ", 0) == 0) registerKey(static_cast<unsigned>(std::stoul(line.substr(9))));
    if (line == "focus") {
      auto* window = new TKeyWindow;
      window->setAttribute(Qt::WA_DeleteOnClose);
      window->resize(200, 100);
      window->show();
      window->activateWindow();
      SayLine("focused %u", QTest::qWaitForWindowActive(window) ? 1 : 0);
    }
    if (line == "unregister") {
      hotKey.Unregister();
      SayLine(hotKey.Registered() ? "still registered" : "unregistered");
    }
  });
  return app.exec();
}

// Child "grab" MASK...: another X client, which grabs Z on the root window with
// each MASK (X modifier masks) and says "grabbed 1" when it got all of them,
// "grabbed 0" otherwise; it holds them until its input closes.
int GrabChild(const std::vector<std::string>& arguments) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) return 4;
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
  xcb_keycode_t keycode = 0;
  for (int i = 0; i < count && keycode == 0; ++i) {
    if (keysyms[i * mapping->keysyms_per_keycode] == platform::kKeysymZ) keycode = setup->min_keycode + i;
  }
  std::free(mapping);
  bool all = keycode != 0;
  for (const std::string& mask : arguments) {
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_grab_key_checked(connection, 0, FirstRoot(connection), static_cast<uint16_t>(std::stoul(mask)),
                                         keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    all = all && error == nullptr;
    std::free(error);
  }
  SayLine("grabbed %u", all ? 1 : 0);
  char buffer[64];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  xcb_disconnect(connection);
  return 0;
}

// Child "keystate": says "state MASK", the modifiers (locks included) in force.
int KeyStateChild(const std::vector<std::string>&) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) return 4;
  xcb_query_pointer_reply_t* pointer =
      xcb_query_pointer_reply(connection, xcb_query_pointer(connection, FirstRoot(connection)), nullptr);
  SayLine("state %u", pointer != nullptr ? pointer->mask : 0xffffu);
  std::free(pointer);
  xcb_disconnect(connection);
  return 0;
}

}  // namespace desktop_testing

namespace {

using desktop_testing::kControlMask;
using desktop_testing::kLockMask;
using desktop_testing::kMod1Mask;
using desktop_testing::kMod2Mask;
using desktop_testing::kShiftMask;
using desktop_testing::TChild;
using platform::hkAlt;
using platform::hkControl;
using platform::hkShift;

// An X server of the test's own on a display it picks itself (-displayfd), so
// that neither the user's desktop nor a parallel test run is touched.
class HotKeyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FProblem.clear();
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    FXdotool = QStandardPaths::findExecutable("xdotool");
    if (xvfb.isEmpty() || FXdotool.isEmpty()) {
      FProblem = "Xvfb or xdotool is missing: run scripts/setup";
      return;
    }
    FServer = std::make_unique<QProcess>();
    FServer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FServer->start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-ac", "-screen", "0", "640x480x24"});
    QByteArray number;
    while (!number.contains('\n') && FServer->waitForReadyRead(desktop_testing::kChildTimeoutMs)) {
      number += FServer->readAllStandardOutput();
    }
    if (number.trimmed().isEmpty()) {
      FProblem = "Xvfb did not start";
      return;
    }
    FDisplay = ":" + QString::fromLatin1(number.trimmed());
  }
  static void TearDownTestSuite() {
    if (FServer) {
      FServer->terminate();
      if (!FServer->waitForFinished(5000)) FServer->kill();
      FServer.reset();
    }
  }
  void SetUp() override { ASSERT_TRUE(FProblem.empty()) << FProblem; }

  static QProcessEnvironment XEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", FDisplay);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("XAUTHORITY");
    return environment;
  }
  static void Press(const char* keys) {
    ASSERT_EQ(desktop_testing::RunProgram(FXdotool, {"key", keys}, XEnvironment()), 0) << keys;
  }
  static unsigned KeyState() {
    TChild child("keystate", {}, XEnvironment());
    const std::string line = child.ReadLine();
    EXPECT_EQ(child.Finish(), 0);
    return line.rfind("state ", 0) == 0 ? static_cast<unsigned>(std::stoul(line.substr(6))) : 0xffffu;
  }
  // Whether another client can grab Z with every one of masks now.
  static bool OthersCanGrab(std::initializer_list<unsigned> masks) {
    QStringList arguments;
    for (unsigned mask : masks) arguments << QString::number(mask);
    TChild child("grab", arguments, XEnvironment());
    const std::string line = child.ReadLine();
    EXPECT_EQ(child.Finish(), 0);
    return line == "grabbed 1";
  }
  static std::unique_ptr<TChild> StartHotKey(unsigned modifiers) {
    return std::make_unique<TChild>("hotkey", QStringList{QString::number(modifiers)}, XEnvironment());
  }
  static std::vector<unsigned> WithLocks(unsigned mask) {
    return {mask, mask | kLockMask, mask | kMod2Mask, mask | kLockMask | kMod2Mask};
  }

  static inline std::string FProblem;
  static inline QString FXdotool;
  static inline QString FDisplay;
  static inline std::unique_ptr<QProcess> FServer;
};

TEST_F(HotKeyTest, ARegisteredKeyIsPressedWithAndWithoutTheLocks) {
  auto hotKey = StartHotKey(hkControl | hkAlt);
  const std::string registered = hotKey->ReadLine();
  ASSERT_EQ(registered.rfind("registered 1 ", 0), 0u) << registered;
  const std::string identifier = registered.substr(13);
  EXPECT_NE(identifier, "0");
  const std::string pressed = "pressed " + identifier;

  // Every variant is the program's now: nobody else gets any of them.
  for (unsigned mask : WithLocks(kControlMask | kMod1Mask)) EXPECT_FALSE(OthersCanGrab({mask})) << mask;

  // The press goes to the hot key, not to the program's own focused window.
  hotKey->WriteLine("focus");
  ASSERT_EQ(hotKey->ReadLine(), "focused 1");
  Press("ctrl+alt+z");
  EXPECT_EQ(hotKey->ReadLine(), pressed);
  Press("x");  // the window does get other keys
  EXPECT_EQ(hotKey->ReadLine(), "window key " + std::to_string(Qt::Key_X));

  struct TCase {
    const char* Label;
    std::vector<const char*> Locks;  // toggled on before the press, off after
    unsigned LockState;
  } const cases[] = {
      {"no lock", {}, 0},
      {"Num Lock", {"Num_Lock"}, kMod2Mask},
      {"Caps Lock", {"Caps_Lock"}, kLockMask},
      {"both", {"Num_Lock", "Caps_Lock"}, kMod2Mask | kLockMask},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    for (const char* lock : c.Locks) Press(lock);
    ASSERT_EQ(KeyState(), c.LockState);
    Press("ctrl+alt+z");
    EXPECT_EQ(hotKey->ReadLine(), pressed);
    for (const char* lock : c.Locks) Press(lock);
    ASSERT_EQ(KeyState(), 0u);
  }

  // Registering another choice gives the old one back and takes the new one.
  hotKey->WriteLine("register " + std::to_string(hkAlt | hkShift));
  EXPECT_EQ(hotKey->ReadLine(), registered);
  Press("alt+shift+z");
  EXPECT_EQ(hotKey->ReadLine(), pressed);
  EXPECT_TRUE(OthersCanGrab({kControlMask | kMod1Mask, kControlMask | kMod1Mask | kMod2Mask}));

  hotKey->WriteLine("unregister");
  EXPECT_EQ(hotKey->ReadLine(), "unregistered");
  const std::vector<unsigned> released = WithLocks(kMod1Mask | kShiftMask);
  EXPECT_TRUE(OthersCanGrab({released[0], released[1], released[2], released[3]}));
  EXPECT_EQ(hotKey->Finish(), 0);
}

TEST_F(HotKeyTest, AKeyAnotherClientHoldsDoesNotRegister) {
  struct TCase {
    const char* Label;
    unsigned Held;
  } const cases[] = {
      {"the key itself", kControlMask | kMod1Mask},
      {"its Num Lock variant", kControlMask | kMod1Mask | kMod2Mask},
      {"its Caps Lock variant", kControlMask | kMod1Mask | kLockMask},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TChild other("grab", {QString::number(c.Held)}, XEnvironment());
    ASSERT_EQ(other.ReadLine(), "grabbed 1");
    auto hotKey = StartHotKey(hkControl | hkAlt);
    EXPECT_EQ(hotKey->ReadLine().rfind("registered 0 ", 0), 0u);
    // What the failed registration had grabbed before the refusal is free again.
    for (unsigned mask : WithLocks(kControlMask | kMod1Mask)) {
      if (mask != c.Held) {
        EXPECT_TRUE(OthersCanGrab({mask})) << mask;
      }
    }
    EXPECT_EQ(hotKey->Finish(), 0);
    EXPECT_EQ(other.Finish(), 0);
  }
  // With the other client gone, the key registers.
  auto hotKey = StartHotKey(hkControl | hkAlt);
  EXPECT_EQ(hotKey->ReadLine().rfind("registered 1 ", 0), 0u);
}

TEST(HotKeyWithoutX11Test, RegisterFails) {
  // The test program itself runs offscreen.
  platform::THotKey hotKey;
  EXPECT_EQ(hotKey.Identifier("zindo_hotkey"), 0u);
  EXPECT_FALSE(hotKey.Register(1, hkControl | hkAlt, platform::kKeysymZ));
  EXPECT_FALSE(hotKey.Registered());
  hotKey.Unregister();
}

}  // namespace
