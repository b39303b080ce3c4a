// Several tessql processes on one database file, as the shell meets the address
// book and other shells: writers of --shared add every row between them, a
// long-lived reader sees each commit as it comes, and beside a process that holds
// the file single-user the shell reads, says that it is read-only and why, and
// refuses every change without touching the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
#include "tests/tools/tessql/TessqlProcess.h"

namespace tools {
namespace {

using testing::MakeTempFolder;
using testing::Quote;
using testing::Slurp;
using testing::TessqlBinary;

// A tessql process with its standard input and output on pipes, its errors in a
// file; it reads commands as they are written, like a shell someone types into.
class TShellProcess {
 public:
  TShellProcess(const std::vector<std::string>& arguments, const std::string& errFile) {
    int in[2];
    int out[2];
    // Closed on exec: a shell started later must not keep this one's input open.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, STDERR_FILENO);
      ::close(in[1]);
      ::close(out[0]);
      const std::string binary = TessqlBinary();
      std::vector<char*> argv{const_cast<char*>(binary.c_str())};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    FIn = in[1];
    FOut = out[0];
  }
  ~TShellProcess() {
    if (FPid > 0) Finish();
  }

  void Send(const std::string& text) {
    if (::write(FIn, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "write";
  }
  // One line of what it printed, without the line end. A shell that says
  // nothing for two minutes has hung: the line ends there, and the test fails
  // instead of waiting for ever.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    while (true) {
      pollfd ready{FOut, POLLIN, 0};
      if (::poll(&ready, 1, 120000) != 1) {
        ADD_FAILURE() << "no answer from tessql";
        break;
      }
      if (::read(FOut, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }
  // Writes a line of commands and reads one line of what they print.
  std::string Ask(const std::string& line) {
    Send(line + "\n");
    return ReadLine();
  }
  // Closes its input, reads the rest of what it prints and waits: the exit status.
  int Finish() {
    if (FIn >= 0) ::close(FIn);
    FIn = -1;
    char buffer[4096];
    ssize_t got = 0;
    while (FOut >= 0 && (got = ::read(FOut, buffer, sizeof buffer)) > 0) FRest.append(buffer, static_cast<size_t>(got));
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
    if (FOut >= 0) ::close(FOut);
    FOut = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // What it printed after the last line read, once finished.
  const std::string& Rest() const { return FRest; }

 private:
  pid_t FPid = -1;
  int FIn = -1;
  int FOut = -1;
  std::string FRest;
};

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

class TessqlShared : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = MakeTempFolder("tessql-shared");
    FDatabase = File("contacts.tdb");
    ASSERT_EQ(Run({"--create", "--page-size", "4096", "--extent-pages", "4", FDatabase}, "").Status, 0);
    TRun table = Run({FDatabase},
                     "CREATE TABLE Contacts (id AUTOINC, companyorname VARCHAR(50), writer INTEGER, n INTEGER,\n"
                     "  PRIMARY KEY idxprimary (id), INDEX idxcompanyorname (companyorname NOCASE));\n");
    ASSERT_EQ(table.Status, 0) << table.Err;
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  std::string File(const std::string& leaf) const { return FFolder + "/" + leaf; }

  // tessql with the arguments and the text on standard input, to its end.
  TRun Run(const std::vector<std::string>& arguments, const std::string& input) {
    const std::string errFile = File("err-" + std::to_string(FRuns++));
    TShellProcess shell(arguments, errFile);
    // Small inputs only: the whole text fits the pipe before tessql reads it.
    shell.Send(input);
    TRun run;
    run.Status = shell.Finish();
    run.Out = shell.Rest();
    run.Err = Slurp(errFile);
    return run;
  }
  std::string Count(const std::string& where = "") {
    TRun counted = Run({FDatabase, "SELECT COUNT(*) FROM Contacts" + where}, "");
    EXPECT_EQ(counted.Status, 0) << counted.Err;
    return counted.Out;
  }

  std::string FFolder;
  std::string FDatabase;
  int FRuns = 0;
};

// Writers of --shared started together, each adding its rows one commit at a
// time: every row arrives, ids stay unique, and the file checks sound.
TEST_F(TessqlShared, WritersTogetherAddEveryRowAndTheFileStaysSound) {
  constexpr int kRows = 25;
  int total = 0;
  for (const int writers : {2, 4}) {
    SCOPED_TRACE(std::to_string(writers) + " writers");
    std::vector<std::unique_ptr<TShellProcess>> shells;
    for (int w = 0; w < writers; ++w) {
      shells.push_back(std::make_unique<TShellProcess>(std::vector<std::string>{"--shared", FDatabase},
                                                       File("writer-" + std::to_string(w))));
    }
    // Every writer gets all of its statements before any answer is read, so that
    // they run side by side; the pipes take the few kilobytes without blocking.
    auto writerId = [&](int w) { return std::to_string(writers * 10 + w); };
    for (int w = 0; w < writers; ++w) {
      std::string script;
      for (int i = 0; i < kRows; ++i) {
        script += "INSERT INTO Contacts (companyorname, writer, n) VALUES ('W" + writerId(w) + " " + std::to_string(i) +
                  "', " + writerId(w) + ", " + std::to_string(i) + ");\n";
      }
      // Its own rows, counted once they are all in.
      shells[static_cast<size_t>(w)]->Send(script + "SELECT COUNT(*) FROM Contacts WHERE writer = " + writerId(w) +
                                           ";\n");
    }
    for (int w = 0; w < writers; ++w) {
      EXPECT_EQ(shells[static_cast<size_t>(w)]->ReadLine(), std::to_string(kRows));
      EXPECT_EQ(shells[static_cast<size_t>(w)]->Finish(), 0) << Slurp(File("writer-" + std::to_string(w)));
    }
    total += writers * kRows;
    for (int w = 0; w < writers; ++w) EXPECT_EQ(Count(" WHERE writer = " + writerId(w)), std::to_string(kRows) + "\n");
    TRun counts = Run({FDatabase, "SELECT COUNT(*), COUNT(DISTINCT id), MAX(id) FROM Contacts", ".check"}, "");
    EXPECT_EQ(counts.Status, 0) << counts.Err;
    const std::string n = std::to_string(total);
    EXPECT_EQ(counts.Out, n + "|" + n + "|" + n + "\nok\n");
  }
}

// A reader that stays open sees each commit of a writer that stays open, and
// then writes itself without meeting the writer's keys.
TEST_F(TessqlShared, AReaderThatStaysOpenSeesEveryCommit) {
  TShellProcess reader({"--shared", FDatabase}, File("reader-err"));
  TShellProcess writer({"--shared", FDatabase}, File("writer-err"));
  EXPECT_EQ(reader.Ask("SELECT COUNT(*) FROM Contacts;"), "0");
  writer.Send(".changes on\n");  // each insert then answers with a line
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(writer.Ask("INSERT INTO Contacts (companyorname, n) VALUES ('Row " + std::to_string(i) + "', " +
                         std::to_string(i) + ");"),
              "changes: 1   total_changes: " + std::to_string(i));
    EXPECT_EQ(reader.Ask("SELECT COUNT(*) FROM Contacts;"), std::to_string(i)) << "after commit " << i;
  }
  EXPECT_EQ(reader.Ask("SELECT MAX(n) FROM Contacts WHERE companyorname = 'Row 5';"), "5");
  EXPECT_EQ(reader.Ask("INSERT INTO Contacts (companyorname, n) VALUES ('Reader', 6); SELECT MAX(id) FROM Contacts;"),
            "6");
  EXPECT_EQ(writer.Ask("SELECT companyorname FROM Contacts WHERE id = 6;"), "Reader");
  EXPECT_EQ(reader.Finish(), 0) << Slurp(File("reader-err"));
  EXPECT_EQ(writer.Finish(), 0) << Slurp(File("writer-err"));
}

// A process holding the file single-user (tessql without --shared, as the address
// book opens it): another shell, with or without --shared, reads the holder's
// commits, says once that it opened the file read-only because of the other
// process, and refuses every change with that reason; nothing is written.
TEST_F(TessqlShared, BesideASingleUserHolderTheShellIsReadOnlyAndSaysWhy) {
  TShellProcess holder({FDatabase}, File("holder-err"));
  EXPECT_EQ(holder.Ask("INSERT INTO Contacts (companyorname) VALUES ('Held'); SELECT COUNT(*) FROM Contacts;"), "1");
  const std::string bytes = Slurp(FDatabase);
  const std::string notice = "tessql: " + FDatabase + ": database is in use by another process; opened read-only\n";
  const std::string refusal = "Cannot change database file '" + FDatabase +
                              "': database is in use by another process; opened read-only - Native error: 20920\n";
  const char* changes[] = {
      "INSERT INTO Contacts (companyorname) VALUES ('Other')",
      "UPDATE Contacts SET n = 1",
      "DELETE FROM Contacts",
      "CREATE TABLE Others (id INTEGER)",
  };
  for (const bool shared : {false, true}) {
    for (const char* change : changes) {
      SCOPED_TRACE(std::string(shared ? "--shared: " : "") + change);
      std::vector<std::string> arguments;
      if (shared) arguments.push_back("--shared");
      arguments.insert(arguments.end(), {FDatabase, "SELECT COUNT(*) FROM Contacts", change});
      TRun run = Run(arguments, "");
      EXPECT_EQ(run.Status, 1);
      EXPECT_EQ(run.Out, "1\n");
      EXPECT_EQ(run.Err, notice + refusal);
    }
  }
  EXPECT_EQ(Slurp(FDatabase), bytes);
  // A read-only shell that stays open reads each later commit of the holder.
  TShellProcess reader({FDatabase}, File("reader-err"));
  EXPECT_EQ(reader.Ask("SELECT COUNT(*) FROM Contacts;"), "1");
  for (int i = 2; i <= 4; ++i) {
    EXPECT_EQ(holder.Ask("INSERT INTO Contacts (companyorname) VALUES ('Later'); SELECT COUNT(*) FROM Contacts;"),
              std::to_string(i));
    EXPECT_EQ(reader.Ask("SELECT COUNT(*) FROM Contacts WHERE companyorname = 'Later';"), std::to_string(i - 1));
  }
  EXPECT_EQ(reader.Finish(), 0);
  EXPECT_EQ(Slurp(File("reader-err")), notice);
  EXPECT_EQ(holder.Finish(), 0) << Slurp(File("holder-err"));
  // Once the holder is gone the shell writes again.
  EXPECT_EQ(Run({FDatabase, "INSERT INTO Contacts (companyorname) VALUES ('Free')"}, "").Status, 0);
  EXPECT_EQ(Count(), "5\n");
}

}  // namespace
}  // namespace tools
