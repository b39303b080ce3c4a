// The program as processes on a real X server (Xvfb) with a notification area
// (trayer): one instance per program file, the second start bringing the first
// forward, a copy in another folder running on its own, and the hot key,
// pressed with xdotool, including the fallback to Ctrl+Alt+Z when another
// client holds the stored choice, and a choice in the application menu that
// another client holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/InstanceBlock.h"
#include "tests/engine/storage/TestFolder.h"

namespace app::testing {
namespace {

namespace fs = std::filesystem;

// Runs a shell command and returns its standard output.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
  }
  return text;
}

bool WaitFor(const std::function<bool()>& condition, int seconds = 15) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  const pid_t child = fork();
  if (child != 0) return child;
  for (const std::string& setting : environment) putenv(strdup(setting.c_str()));
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const char* log = std::getenv("ZINDO_TEST_LOG");
  const int null = open(log ? log : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0600);
  dup2(null, 1);
  dup2(null, 2);
  execvp(args[0], args.data());
  _exit(127);
}

// Exit status of child, or -1 while it runs after the wait.
int WaitExit(pid_t child, int seconds) {
  int status = 0;
  const bool ended = WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, seconds);
  if (!ended) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class DesktopSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program of the build tree this test belongs to, unless ZINDO_PROGRAM names another.
    const char* named = std::getenv("ZINDO_PROGRAM");
    const std::string program = named ? named : std::string(ZINDO_BINARY_DIR) + "/app/zindo";
    ASSERT_TRUE(fs::exists(program)) << program << " is missing: build the zindo target";
    for (const char* tool : {"Xvfb", "xdotool", "trayer"})
      ASSERT_FALSE(Output(std::string("command -v ") + tool).empty()) << tool << " is missing: run scripts/setup";
    FProgram = program;
    // Xvfb picks a free display and names it on a pipe (-displayfd), so that
    // tests running side by side never share a server.
    int numberPipe[2];
    ASSERT_EQ(pipe(numberPipe), 0);
    FServer = Spawn({"Xvfb", "-displayfd", std::to_string(numberPipe[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                     "tcp", "-ac"},
                    {});
    close(numberPipe[1]);
    std::string number;
    char c = 0;
    while (read(numberPipe[0], &c, 1) == 1 && c != '\n') number += c;
    close(numberPipe[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    FDisplay = ":" + number;
    ASSERT_TRUE(WaitFor([&] { return fs::exists("/tmp/.X11-unix/X" + FDisplay.substr(1)); }));
    FTray = Spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120"},
                  {"DISPLAY=" + FDisplay});
    // The notification area is there once trayer's panel window is: a program
    // started before would find no tray and minimise instead of hiding.
    ASSERT_TRUE(WaitFor([&] { return !Xdotool("search --name '^panel$'").empty(); }))
        << "trayer's panel did not come up";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string runtime = FHome.File("run");
    fs::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    FEnvironment = {"DISPLAY=" + FDisplay, "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + FHome.File("config"),
                    "XDG_RUNTIME_DIR=" + runtime, "XDG_DATA_HOME=" + FHome.File("data")};
  }
  void TearDown() override {
    for (pid_t child : FPrograms) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    // The instance blocks outlive their programs; the copies' go with the test.
    for (const std::string& copy : FCopies) shm_unlink(platform::TInstanceBlock::BlockName(copy).c_str());
    for (pid_t child : {FTray, FServer}) {
      if (child <= 0) continue;
      kill(child, SIGTERM);
      waitpid(child, nullptr, 0);
    }
  }

  static bool Alive(pid_t child) { return child > 0 && kill(child, 0) == 0; }

  // A copy of the program in a folder of its own ("database" is made beside it).
  std::string CopyProgram(const std::string& folder) {
    const std::string path = FHome.File(folder);
    fs::create_directories(path);
    fs::copy_file(FProgram, path + "/zindo", fs::copy_options::overwrite_existing);
    FCopies.push_back(path + "/zindo");
    return path + "/zindo";
  }
  pid_t Start(const std::string& program, bool minimized) {
    std::vector<std::string> argv = {program};
    if (minimized) argv.push_back("-MINIMIZE");
    const pid_t child = Spawn(argv, FEnvironment);
    FPrograms.push_back(child);
    return child;
  }
  std::string Xdotool(const std::string& arguments) {
    return Output("DISPLAY=" + FDisplay + " xdotool " + arguments + " 2>/dev/null");
  }
  // Whether the program of pid has its main window mapped. The notification
  // icon is a window of the same name, small once the tray has embedded it but
  // larger for a moment before: only a window of 300 pixels or more counts.
  bool Visible(pid_t pid) { return MainWindows(pid, true) > 0; }
  // Whether the main window exists, shown or not: the program is up, with its
  // hot key registered (Qt's own hidden windows are smaller or unnamed).
  bool HasWindow(pid_t pid) { return MainWindows(pid, false) > 0; }
  int MainWindows(pid_t pid, bool onlyVisible) {
    const std::string command =
        "for w in $(DISPLAY=" + FDisplay + " xdotool search --all " + (onlyVisible ? "--onlyvisible " : "") + "--pid " +
        std::to_string(pid) + " --name '^Zindo$' 2>/dev/null); do DISPLAY=" + FDisplay +
        " xdotool getwindowgeometry $w; done | grep -c -E 'Geometry: ([3-9][0-9][0-9]|[0-9]{4,})x'";
    return std::atoi(Output(command).c_str());
  }
  void StoreHotKey(int choice) {
    fs::create_directories(FHome.File("config/Marvane"));
    std::ofstream(FHome.File("config/Marvane/Zindo.conf")) << "[General]\nHotKey=" << choice << "\n";
  }

  engine::testing::TTestFolder FHome;
  std::string FProgram;
  std::string FDisplay;
  pid_t FServer = -1;
  pid_t FTray = -1;
  std::vector<pid_t> FPrograms;
  std::vector<std::string> FCopies;
  std::vector<std::string> FEnvironment;
};

TEST_F(DesktopSession, ASecondStartBringsTheFirstForwardAndACopyElsewhereRunsOnItsOwn) {
  const std::string first = CopyProgram("a");
  const pid_t running = Start(first, true);
  ASSERT_TRUE(WaitFor([&] { return HasWindow(running); })) << "no window of the first instance";
  EXPECT_TRUE(fs::exists(FHome.File("a/database/zindo_db.tdb")));
  // Started in capitals, -MINIMIZE still puts it in the notification area.
  EXPECT_FALSE(Visible(running));

  const pid_t second = Start(first, false);
  EXPECT_EQ(WaitExit(second, 15), 0);
  EXPECT_TRUE(WaitFor([&] { return Visible(running); })) << "the first instance did not come forward";
  EXPECT_TRUE(Alive(running));

  const pid_t elsewhere = Start(CopyProgram("b"), false);
  EXPECT_TRUE(WaitFor([&] { return fs::exists(FHome.File("b/database/zindo_db.tdb")); }));
  EXPECT_TRUE(WaitFor([&] { return Visible(elsewhere); }));
  EXPECT_TRUE(Alive(elsewhere));
  EXPECT_TRUE(Visible(running));
}

TEST_F(DesktopSession, TheHotKeyRestoresAndATakenChoiceFallsBackToCtrlAltZ) {
  StoreHotKey(2);  // Ctrl+Shift+Z
  const pid_t holder = Start(CopyProgram("a"), true);
  ASSERT_TRUE(WaitFor([&] { return HasWindow(holder); }));
  // The second copy finds Ctrl+Shift+Z taken by the first and takes Ctrl+Alt+Z.
  const pid_t fallback = Start(CopyProgram("b"), true);
  ASSERT_TRUE(WaitFor([&] { return HasWindow(fallback); }));
  // Both start minimised to the notification area; on a loaded machine that
  // can take a while after their windows appear.
  EXPECT_TRUE(WaitFor([&] { return !Visible(holder) && !Visible(fallback); }, 10));

  Xdotool("key ctrl+shift+z");
  EXPECT_TRUE(WaitFor([&] { return Visible(holder); }, 10)) << "Ctrl+Shift+Z did not bring the first back";
  EXPECT_FALSE(Visible(fallback));
  Xdotool("key ctrl+alt+z");
  EXPECT_TRUE(WaitFor([&] { return Visible(fallback); }, 10)) << "Ctrl+Alt+Z did not bring the second back";
}

// The application menu's hot key list on a real server: a choice another
// client holds is refused with the message, and the previous key still works.
TEST_F(DesktopSession, AHotKeyChosenInTheMenuThatAnotherProgramHoldsIsRefused) {
  StoreHotKey(2);  // Ctrl+Shift+Z, taken by the first copy; the second falls back to Ctrl+Alt+Z
  const pid_t holder = Start(CopyProgram("a"), true);
  ASSERT_TRUE(WaitFor([&] { return HasWindow(holder); }));
  const pid_t chooser = Start(CopyProgram("b"), true);
  ASSERT_TRUE(WaitFor([&] { return HasWindow(chooser); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Xdotool("key ctrl+alt+z");
  ASSERT_TRUE(WaitFor([&] { return Visible(chooser); }, 10));
  // The main window: the largest of its visible windows named Zindo.
  const std::string window =
      Output("for w in $(DISPLAY=" + FDisplay + " xdotool search --onlyvisible --pid " + std::to_string(chooser) +
             " --name '^Zindo$' 2>/dev/null); do DISPLAY=" + FDisplay +
             " xdotool getwindowgeometry $w | grep -q -E 'Geometry: ([3-9][0-9][0-9]|[0-9]{4,})x'"
             " && echo $w; done | head -1");
  ASSERT_FALSE(window.empty());
  auto windows = [&] {
    return Output("DISPLAY=" + FDisplay + " xdotool search --onlyvisible --pid " + std::to_string(chooser) +
                  " --name '^Zindo$' 2>/dev/null");
  };
  const std::string before = windows();
  // The round button, then "Style", "Hotkey" (the language entry is hidden),
  // into its list, whose first choice that can be taken is CTRL + SHIFT + Z.
  const std::string id = window.substr(0, window.size() - 1);
  Xdotool("mousemove --window " + id + " 30 30 click 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (const char* key : {"Down", "Down", "Right", "Return"}) {
    Xdotool(std::string("key ") + key);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The message "Cannot register hotkey." is a window of its own; its "OK" closes it.
  std::string message;
  EXPECT_TRUE(WaitFor(
      [&] {
        std::stringstream now(windows());
        for (std::string line; std::getline(now, line);)
          if (before.find(line) == std::string::npos) message = line;
        return !message.empty();
      },
      10))
      << "no message";
  if (!message.empty()) {
    Xdotool("windowfocus " + message);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Xdotool("key Return");
    EXPECT_TRUE(WaitFor([&] { return windows() == before; }, 10)) << "the message stayed";
  }
  // The first copy still answers Ctrl+Shift+Z, the second still Ctrl+Alt+Z.
  // The caption strip's close button puts the second one in the notification area.
  Xdotool("mousemove --window " + id + " 745 14 click 1");
  ASSERT_TRUE(WaitFor([&] { return !Visible(chooser); }, 10));
  Xdotool("key ctrl+shift+z");
  EXPECT_TRUE(WaitFor([&] { return Visible(holder); }, 10)) << "Ctrl+Shift+Z no longer reaches the first copy";
  EXPECT_FALSE(Visible(chooser));
  Xdotool("key ctrl+alt+z");
  EXPECT_TRUE(WaitFor([&] { return Visible(chooser); }, 10)) << "Ctrl+Alt+Z no longer reaches the second copy";
}

TEST(DesktopProgram, WithoutADisplayItSaysSoAndExitsNonZero) {
  const std::string program = std::string(ZINDO_BINARY_DIR) + "/app/zindo";
  const std::string output =
      Output("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + program + " 2>&1; echo \"exit=$?\"");
  EXPECT_NE(output.find("zindo: no display"), std::string::npos) << output;
  EXPECT_NE(output.find("exit=1"), std::string::npos) << output;
}

}  // namespace
}  // namespace app::testing
