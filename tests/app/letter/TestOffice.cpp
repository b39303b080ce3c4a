/*
 * Runs one headless LibreOffice for the whole test program and drives it over its UNO bridge. The
 * first Get starts the process with a profile and a pipe of its own and tries to connect until it
 * answers; Shutdown destroys the instance, which closes the documents and ends the process. Open
 * and OpenSpreadsheet write a flat XML file and load it after closing whatever was open, so the
 * model they return is that of the only document. The functions at the end read such a model back
 * as UTF-8 text, and they need the office running and the document still open.
 */
#include "tests/app/letter/TestOffice.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/text/XBookmarksSupplier.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextViewCursor.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>

namespace app::testing {

using ::rtl::OString;
using ::rtl::OUString;

namespace {

using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

// The length is passed along, so the conversion does not stop at a zero byte.
OUString U(const std::string& text) {
  return OStringToOUString(OString(text.data(), static_cast<sal_Int32>(text.size())), RTL_TEXTENCODING_UTF8);
}

// The way back from the office's UTF-16; the length is counted in bytes, so "é" gives two.
std::string S(const OUString& text) {
  const OString bytes = OUStringToOString(text, RTL_TEXTENCODING_UTF8);
  return std::string(bytes.getStr(), static_cast<size_t>(bytes.getLength()));
}

std::string FileUrl(const std::string& path) { return "file://" + path; }

// Gives an empty text when the file cannot be opened, so callers can add a log to an error message
// without checking for it first.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The office's program on the search path, as a user would start it.
std::string FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  // An empty entry in the search path means the current folder, so with ":/usr/bin" the first
  // candidate is "./soffice".
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // Empty when no folder has the program; Start turns that into an error that says what to
  // install.
  return {};
}

// Starts arguments in a process group of its own, output to log; the process
// is killed should this one die first.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& log) {
  // Built before the fork, because the child of a program with several threads should not allocate
  // memory before exec. The pointers lead into arguments, which outlives their use, and execv
  // needs the null pointer at the end.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Taken before the fork so that the child has something to compare its parent with.
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // The child leads a group whose id is its own process id, which lets the destructor kill it
    // together with the processes it started.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl. One that died before has
    // already been replaced as parent, so the child notices the other id and leaves.
    if (getppid() != parent) _exit(127);
    // Appending keeps the output of an earlier start when the office is started again with the
    // same log.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (in >= 0) dup2(in, 0);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output that the
    // child copied from the test program.
    _exit(127);
  }
  return child;
}

// Waits for a process of our own; false when it still runs after limit.
bool WaitFor(pid_t process, std::chrono::seconds limit, int* status = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int result = 0;
  // waitpid gives 0 while the process runs. Once it has ended, this call also reaps it, so after a
  // true result its id must not be waited for or killed again. A limit of zero makes the function
  // a quick look at whether the process has ended.
  while (waitpid(process, &result, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Written only when the wait is over; after a timeout the caller's value is untouched.
  if (status) *status = result;
  return true;
}

css::beans::PropertyValue Property(const char* name, const css::uno::Any& value) {
  css::beans::PropertyValue property;
  property.Name = OUString::createFromAscii(name);
  property.Value = value;
  return property;
}

// Wraps body in a flat OpenDocument text. The body goes in as XML and can use the office, text and
// table prefixes declared here. The raw string starts right at the XML declaration, because
// nothing may stand before it in the file.
std::string LetterFile(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text>
)" + body +
         R"(
</office:text></office:body></office:document>
)";
}

// A static inside a function exists from its first use, whatever the order in which the files'
// globals are set up.
std::unique_ptr<TTestOffice>& Instance() {
  static std::unique_ptr<TTestOffice> office;
  return office;
}

std::string& FailureText() {
  static std::string text;
  return text;
}

// The query throws when the desktop lacks the interface, so callers never hold an empty loader.
Reference<css::frame::XComponentLoader> Loader(const TOfficeConnection& connection) {
  return Reference<css::frame::XComponentLoader>(connection.Desktop(), UNO_QUERY_THROW);
}

}  // namespace

TTestOffice* TTestOffice::Get() {
  // Stays set after a failure and after Shutdown, so the office is started at most once. A failed
  // start may take minutes; later tests get null at once, with the reason in Failure.
  static bool tried = false;
  if (!tried) {
    tried = true;
    std::unique_ptr<TTestOffice> office(new TTestOffice);
    try {
      office->Start();
      // Kept only once Start has succeeded. Otherwise the local pointer destroys the half-started
      // office, and its destructor ends the process.
      Instance() = std::move(office);
    } catch (const std::exception& error) {
      FailureText() = error.what();
    }
  }
  return Instance().get();
}

const std::string& TTestOffice::Failure() { return FailureText(); }

void TTestOffice::Shutdown() { Instance().reset(); }

void TTestOffice::Start() {
  const std::string soffice = FindOnPath("soffice");
  if (soffice.empty()) throw std::runtime_error("soffice is missing: run scripts/setup (LibreOffice Writer)");
  // The program itself rather than its starter script, so that it is the
  // process that goes with this one.
  std::string program = std::filesystem::canonical(soffice).parent_path() / "soffice.bin";
  // The path is resolved through symbolic links first, because soffice.bin stands next to the real
  // script and not next to a link in a folder such as /usr/bin. Where it is not found, the script
  // itself is started.
  if (access(program.c_str(), X_OK) != 0) program = soffice;
  FConnect = "pipe,name=zindo_test_" + std::to_string(getpid());
  const std::string log = FFolder.File("office.log");
  // The profile of its own matters: with the user's profile, an office already running would take
  // over the request and this process would end. The accept argument must name the same pipe that
  // the connection below uses.
  const std::vector<std::string> arguments = {program,
                                              "--headless",
                                              "--invisible",
                                              "--norestore",
                                              "--nologo",
                                              "--nodefault",
                                              "--nolockcheck",
                                              "-env:UserInstallation=" + FileUrl(FFolder.File("profile")),
                                              "--accept=" + FConnect + ";urp;"};
  FProcess = Spawn(arguments, log);
  // A first start makes the profile (seconds on a busy machine) and then asks
  // to be started again, as the starter script would.
  constexpr int kRestartRequested = 81;
  int restarts = 0;
  // Set once for the whole start, so a restart does not get another three minutes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  for (;;) {
    try {
      // Only EOfficeUnavailable means trying again; another exception leaves Start.
      FConnection = TOfficeConnection::Connect(FConnect, std::chrono::seconds(10));
      return;
    } catch (const EOfficeUnavailable&) {
    }
    int status = 0;
    // Looks whether the process has ended, so a crash is reported with its log at once and not
    // after the full wait.
    if (WaitFor(FProcess, std::chrono::seconds(0), &status)) {
      // The process has been reaped and its id may be given to another one, so the destructor must
      // not wait for it or kill it.
      FProcess = -1;
      // Counts only exits that ask for a restart. Two are granted; a third one, or another status,
      // is an error.
      if (WIFEXITED(status) && WEXITSTATUS(status) == kRestartRequested && ++restarts <= 2) {
        FProcess = Spawn(arguments, log);
        continue;
      }
      throw std::runtime_error("The office ended while starting (status " + std::to_string(status) +
                               "): " + ReadText(log));
    }
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("The office accepts no connection on " + FConnect + ": " + ReadText(log));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The documents are closed before the office is asked to end, and the connection is released
// before waiting for the process. CloseEvery is called rather than CloseAll because its UNO
// exceptions are the ones caught here.
TTestOffice::~TTestOffice() {
  if (FConnection) {
    try {
      CloseEvery();
      FConnection->Desktop()->terminate();
    } catch (const css::uno::Exception&) {
      // the bridge goes down with the office
    }
    FConnection.reset();
  }
  // Without a connection nobody asked the office to end, so a start that timed out waits the full
  // 30 seconds here before the kill. The check for a positive id keeps the kill below from
  // reaching a process that was never started or is already reaped.
  if (FProcess > 0 && !WaitFor(FProcess, std::chrono::seconds(30))) {
    // A negative id addresses the whole process group that Spawn made; the waitpid after it reaps
    // the killed process.
    kill(-FProcess, SIGKILL);
    waitpid(FProcess, nullptr, 0);
  }
}

Reference<css::frame::XModel> TTestOffice::Open(const std::string& name, const std::string& body, bool readOnly) {
  // Closing first also lets the cases of a table use the same name again, since the file is no
  // longer open when it is written anew.
  CloseAll();
  const std::string file = FFolder.File(name + ".fodt");
  { std::ofstream(file, std::ios::binary) << LetterFile(body); }
  css::uno::Sequence<css::beans::PropertyValue> arguments(1);
  arguments.getArray()[0] = Property("ReadOnly", css::uno::Any(readOnly));
  const Reference<css::frame::XModel> letter(
      Loader(*FConnection)->loadComponentFromURL(U(FileUrl(file)), "_blank", 0, arguments), UNO_QUERY_THROW);
  // Tests without a bookmark count on the cursor standing at the very start with nothing selected.
  Reference<css::text::XTextViewCursorSupplier>(letter->getCurrentController(), UNO_QUERY_THROW)
      ->getViewCursor()
      ->gotoStart(false);
  return letter;
}

Reference<css::frame::XModel> TTestOffice::OpenSpreadsheet() {
  CloseAll();
  const std::string file = FFolder.File("sheet.fods");
  {
    std::ofstream(file, std::ios::binary) << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="Sheet1"><table:table-row>
<table:table-cell office:value-type="string"><text:p>Acme</text:p></table:table-cell>
</table:table-row></table:table></office:spreadsheet></office:body></office:document>
)";
  }
  // Calc shown without a display takes the headless office down; hidden, and
  // its frame then made the active one, it is the current document as well.
  css::uno::Sequence<css::beans::PropertyValue> arguments(1);
  arguments.getArray()[0] = Property("Hidden", css::uno::Any(true));
  const Reference<css::frame::XModel> sheet(
      Loader(*FConnection)->loadComponentFromURL(U(FileUrl(file)), "_blank", 0, arguments), UNO_QUERY_THROW);
  sheet->getCurrentController()->getFrame()->activate();
  return sheet;
}

// Turns a UNO exception into a standard one, because UNO's do not derive from std::exception and
// the test framework could not show their message.
void TTestOffice::CloseAll() {
  try {
    CloseEvery();
  } catch (const css::uno::Exception& error) {
    throw std::runtime_error("closing the documents: " + S(error.Message));
  }
}

void TTestOffice::CloseEvery() {
  const Reference<css::container::XEnumeration> documents =
      FConnection->Desktop()->getComponents()->createEnumeration();
  // The documents are collected before the first is closed, since closing changes the collection
  // that is being enumerated.
  std::vector<Reference<css::util::XCloseable>> open;
  while (documents->hasMoreElements()) {
    // A component that cannot be closed this way gives an empty reference and is passed over.
    Reference<css::util::XCloseable> document(documents->nextElement(), UNO_QUERY);
    if (document.is()) open.push_back(document);
  }
  for (const auto& document : open) document->close(true);
}

std::vector<std::string> Paragraphs(const Reference<css::frame::XModel>& letter) {
  const Reference<css::container::XEnumerationAccess> body(
      Reference<css::text::XTextDocument>(letter, UNO_QUERY_THROW)->getText(), UNO_QUERY_THROW);
  const Reference<css::container::XEnumeration> elements = body->createEnumeration();
  std::vector<std::string> paragraphs;
  while (elements->hasMoreElements()) {
    const Reference<css::lang::XServiceInfo> element(elements->nextElement(), UNO_QUERY_THROW);
    // A table counts as one element and is shown as a mark, whatever its cells hold, so its place
    // among the paragraphs stays visible.
    if (element->supportsService("com.sun.star.text.TextTable")) {
      paragraphs.push_back("<table>");
    } else {
      paragraphs.push_back(S(Reference<css::text::XTextRange>(element, UNO_QUERY_THROW)->getString()));
    }
  }
  return paragraphs;
}

std::optional<std::string> BookmarkText(const Reference<css::frame::XModel>& letter, const std::string& name) {
  const Reference<css::container::XNameAccess> bookmarks =
      Reference<css::text::XBookmarksSupplier>(letter, UNO_QUERY_THROW)->getBookmarks();
  // Tells a missing bookmark from an empty one; getByName would throw for a name that does not
  // exist.
  if (!bookmarks->hasByName(U(name))) return std::nullopt;
  return S(
      Reference<css::text::XTextContent>(bookmarks->getByName(U(name)), UNO_QUERY_THROW)->getAnchor()->getString());
}

std::string TextBeforeViewCursor(const Reference<css::frame::XModel>& letter) {
  const Reference<css::text::XTextViewCursor> view =
      Reference<css::text::XTextViewCursorSupplier>(letter->getCurrentController(), UNO_QUERY_THROW)->getViewCursor();
  // A mark in place of the text, so that a selection left behind fails a comparison instead of
  // passing for a cursor.
  if (!view->isCollapsed()) return "<selection>";
  const Reference<css::text::XText> text = view->getText();
  // A second cursor is stretched from the start of the text to the view cursor. What it then
  // covers is the text before the view cursor, and the view cursor itself does not move.
  const Reference<css::text::XTextCursor> cursor = text->createTextCursorByRange(text->getStart());
  cursor->gotoRange(view.get(), true);
  return S(cursor->getString());
}

void SelectFromStart(const Reference<css::frame::XModel>& letter, int count) {
  const Reference<css::text::XTextViewCursor> view =
      Reference<css::text::XTextViewCursorSupplier>(letter->getCurrentController(), UNO_QUERY_THROW)->getViewCursor();
  view->gotoStart(false);
  // Passing true extends the selection instead of just moving. The count goes into 16 bits, so it
  // must not exceed 32767.
  view->goRight(static_cast<sal_Int16>(count), true);
}

bool IsModified(const Reference<css::frame::XModel>& letter) {
  return Reference<css::util::XModifiable>(letter, UNO_QUERY_THROW)->isModified();
}

std::vector<std::string> PlainText(const Reference<css::frame::XModel>& letter, const std::string& file) {
  css::uno::Sequence<css::beans::PropertyValue> arguments(1);
  arguments.getArray()[0] = Property("FilterName", css::uno::Any(OUString("OpenDocument Text Flat XML")));
  // Stores a copy: the open letter keeps its own location and is not marked as saved.
  Reference<css::frame::XStorable>(letter, UNO_QUERY_THROW)->storeToURL(U(FileUrl(file)), arguments);

  const std::filesystem::path saved(file);
  const std::string folder = saved.parent_path() / "plain";
  const std::string profile = saved.parent_path() / "convert-profile";
  const std::string log = saved.parent_path() / "convert.log";
  // An office of its own: the running one would end after the conversion.
  const pid_t convert = Spawn({FindOnPath("soffice"), "-env:UserInstallation=" + FileUrl(profile), "--headless",
                               "--norestore", "--convert-to", "txt:Text (encoded):UTF8", "--outdir", folder, file},
                              log);
  int status = 0;
  waitpid(convert, &status, 0);
  // The converter names its output after the input, so saved.fodt becomes plain/saved.txt.
  const std::string output = folder + "/" + saved.stem().string() + ".txt";
  // The file is checked as well as the exit status. On failure the log is returned as the only
  // line, so the failed comparison shows the reason.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !std::filesystem::exists(output))
    return {"<no conversion: " + ReadText(log) + ">"};
  std::string text = ReadText(output);
  // Removes the three bytes of a UTF-8 byte order mark, which would otherwise be part of the first
  // line.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::vector<std::string> lines;
  std::stringstream stream(text);
  std::string line;
  // getline adds no empty line for the line end that closes the file, so a text of eight ended
  // lines gives eight.
  while (std::getline(stream, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace app::testing
