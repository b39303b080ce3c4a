// What the desktop services' tests share: the program's child modes and a
// handle on a child.
//
// Several services are about other processes (the instance block's count, the
// activation server, the marks' locks, the hot key's X server), so the tests run
// this same test program again as a child, with ZINDO_DESKTOP_CHILD naming the
// mode and the arguments on its command line. The mode runs before GoogleTest's
// main, talks over its standard input and output one line at a time, and ends
// the process itself.
//
// Each test process (not a child) also gets a private folder of its own for
// XDG_CONFIG_HOME and XDG_RUNTIME_DIR, set before anything reads them, so
// nothing a test writes reaches the user's settings or runtime folder; the
// children inherit it. The test process runs offscreen unless QT_QPA_PLATFORM
// says otherwise, so that running it by hand on a desktop shows no windows.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <string>
#include <vector>

namespace desktop_testing {

// Generous bounds for waiting on a child; a test never relies on them passing
// quickly, they only keep a broken test from hanging.
constexpr int kChildTimeoutMs = 20000;

// The private folder of this test process (holds config/ and runtime/).
std::string TestFolder();

class TChild {
 public:
  TChild(const std::string& mode, const QStringList& arguments,
         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
  ~TChild();
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  bool Started() const { return FStarted; }
  // The next line the child wrote, without its line end; empty when the child
  // ended or wrote nothing more within the timeout.
  std::string ReadLine(int timeoutMs = kChildTimeoutMs);
  void WriteLine(const std::string& line);
  // Closes the child's input (the modes end on that) and waits for its end;
  // the exit code, or -1 when it did not end normally.
  int Finish(int timeoutMs = kChildTimeoutMs);
  QProcess& Process() { return FProcess; }

 private:
  QProcess FProcess;
  bool FStarted = false;
};

// Runs program with arguments and environment to its end; its exit code, or -1.
int RunProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);

}  // namespace desktop_testing
