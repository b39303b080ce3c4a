// The child modes' dispatch and the test folder (see DesktopTesting.h).
#include "DesktopTesting.h"

#include <unistd.h>

#include <sys/stat.h>
#include <QDeadlineTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace desktop_testing {

// The modes, each in the test unit of its service.
int CountChild(const std::vector<std::string>& arguments);
int ListenChild(const std::vector<std::string>& arguments);
int ActivateChild(const std::vector<std::string>& arguments);
int MarksChild(const std::vector<std::string>& arguments);
int HotKeyChild(const std::vector<std::string>& arguments);
int GrabChild(const std::vector<std::string>& arguments);
int KeyStateChild(const std::vector<std::string>& arguments);

namespace {

// The path is built on the first call, so the dispatcher's constructor can use it during static
// initialization. Because that call happens inside the constructor, the string is also destroyed
// after the dispatcher, whose destructor still reads it.
std::string& TestFolderPath() {
  static std::string path;
  return path;
}

// The dispatcher runs before main and has no argv, so the arguments come from the kernel's copy,
// where a zero byte ends each one. Empty arguments survive: "p\0a\0\0" splits into "p", "a" and
// "", and dropping the program leaves "a" and "".
std::vector<std::string> CommandLineArguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < all.size()) {
    const size_t end = all.find('\0', start);
    arguments.push_back(all.substr(start, end - start));
    // Without a closing zero byte the rest was taken as the last argument. Going on would wrap end
    // + 1 to 0 and start over without end.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program
  return arguments;
}

// The link names the running executable itself, so a child is the same program whatever the
// working directory or argv[0].
std::string ProgramPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

class TChildDispatch {
 public:
  TChildDispatch() {
    const char* mode = std::getenv("ZINDO_DESKTOP_CHILD");
    if (mode == nullptr) {
      MakeTestFolder();
      return;
    }
    static const std::map<std::string, int (*)(const std::vector<std::string>&)> modes = {
        {"count", CountChild},   {"listen", ListenChild}, {"activate", ActivateChild}, {"marks", MarksChild},
        {"hotkey", HotKeyChild}, {"grab", GrabChild},     {"keystate", KeyStateChild},
    };
    const auto it = modes.find(mode);
    int code = 2;
    if (it == modes.end()) {
      std::fprintf(stderr, "unknown child mode %s\n", mode);
    } else {
      code = it->second(CommandLineArguments());
    }
    // _Exit does not flush stdio, and standard output to a pipe is buffered. Without this, a last
    // line such as the count mode's "done" would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    // A child ends here, before the test program's main and without running the
    // destructors of Qt's plugins (nor, under the sanitizers, the leak check of
    // libraries that keep their caches to the end).
    std::_Exit(code);
  }
  // Only a test process gets here, as a child leaves through _Exit. The error_code overload keeps
  // a failed removal from throwing out of a destructor.
  ~TChildDispatch() {
    if (!TestFolderPath().empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(TestFolderPath(), ignored);
    }
  }

 private:
  static void MakeTestFolder() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zindo-desktop-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    TestFolderPath() = pattern;
    const std::string config = TestFolderPath() + "/config";
    const std::string runtime = TestFolderPath() + "/runtime";
    mkdir(config.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The last argument 0 keeps a platform the caller has already set, while the two folders above
    // replace inherited values.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
};

// Constructing this object is what runs a child mode. The order of initialization across source
// files is not fixed, so a mode must not count on other files' dynamically initialized globals.
const TChildDispatch childDispatch;

}  // namespace

std::string TestFolder() { return TestFolderPath(); }

TChild::TChild(const std::string& mode, const QStringList& arguments, const QProcessEnvironment& environment) {
  QProcessEnvironment childEnvironment = environment;
  childEnvironment.insert(QStringLiteral("ZINDO_DESKTOP_CHILD"), QString::fromStdString(mode));
  FProcess.setProcessEnvironment(childEnvironment);
  // Standard error goes straight to the test's own, while standard output stays piped for
  // ReadLine.
  FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  FProcess.start(QString::fromStdString(ProgramPath()), arguments);
  FStarted = FProcess.waitForStarted(kChildTimeoutMs);
}

TChild::~TChild() {
  if (FProcess.state() == QProcess::NotRunning) return;
  FProcess.closeWriteChannel();
  if (!FProcess.waitForFinished(5000)) {
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }
}

// Buffered lines are looked at before the process state, so what a child wrote just before ending
// is still returned. An empty line from the child looks the same as a timeout.
std::string TChild::ReadLine(int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!FProcess.canReadLine()) {
    if (FProcess.state() == QProcess::NotRunning || deadline.hasExpired()) return {};
    // The time may run out between the check above and this call; the minimum of 1 ms keeps the
    // wait positive.
    FProcess.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
  }
  return FProcess.readLine().trimmed().toStdString();
}

void TChild::WriteLine(const std::string& line) {
  FProcess.write(QByteArray::fromStdString(line + "\n"));
  FProcess.waitForBytesWritten(kChildTimeoutMs);
}

// After a timeout the child is still running; the destructor then waits once more and kills it if
// need be.
int TChild::Finish(int timeoutMs) {
  FProcess.closeWriteChannel();
  if (!FProcess.waitForFinished(timeoutMs)) return -1;
  return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}

int RunProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted(kChildTimeoutMs) || !process.waitForFinished(kChildTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace desktop_testing
