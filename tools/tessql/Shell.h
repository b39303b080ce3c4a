// tessql's command loop: options, the open database and a table of commands.
//
// A line whose first word starts with "." is a dot-command: that word names an
// entry of the table and the rest of the line are its arguments (words, or
// "quoted words" holding blanks; a raw command gets the rest of the line as
// typed). Any other text is SQL: it may span lines and a statement ends at a
// ";" outside quotes and comments, or at the end of the input; each statement
// goes to the SQL handler (SqlCommands.h) on its own, so that each prints its
// rows. Each layer of the engine registers its commands (StorageCommands.h,
// TableCommands.h, SqlCommands.h, ExportCommands.h) without touching the loop.
//
// The file is opened by the storage layer alone at first; the first command that
// needs SQL closes it there and opens it again through a local session (the SQL
// runner), whose page manager the storage commands use from then on.
//
// Errors: a failing command prints its message on the error stream (as UTF-8;
// inside .read with the file name and line first) and the shell never lets an
// exception escape. Without a terminal the first error ends the run with a
// non-zero exit; at a terminal the shell goes on. A line or a statement longer
// than MaxStatementBytes is such an error.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/DiskPageManager.h"
#include "tools/tessql/OutputModes.h"
#include "tools/tessql/SqlRunner.h"

namespace tools {

struct TShellOptions {
  bool Create = false;
  bool Shared = false;
  uint16_t PageSize = 4096;
  uint16_t ExtentPages = 8;
  int32_t MaxConnections = 500;
  // --flush: whether each commit waits for the device (full) or not (off).
  engine::TTesFlushMode Flush = engine::TTesFlushMode::Full;
  // From --password-file (its first line) and --cipher; empty: not encrypted.
  engine::TTesPassword Password;
  std::string FileName;
  std::vector<std::string> Commands;
};

// Fills options from the command line; false with error set on a misuse.
bool ParseShellOptions(const std::vector<std::string>& arguments, TShellOptions& options, std::string& error);
// "full" or "off"; false for anything else.
bool ParseFlushMode(const std::string& text, engine::TTesFlushMode& flush);
std::string ShellUsage();

// Splits the words of a dot-command's arguments: blanks separate words, a word
// that starts with a double or single quote runs to the same quote.
std::vector<std::string> SplitWords(const std::string& line);

// Cuts SQL text into statements at ";" outside '...', "...", [...], `...`, "--"
// comments and "/* */" comments; it keeps its state between pieces of text, so a
// statement may span lines.
class TStatementSplitter {
 public:
  void Add(const std::string& text);
  // The next complete statement (without its ";" and the blanks around it);
  // false when none is complete.
  // Statements of blanks and comments only are skipped.
  bool Next(std::string& statement);
  // Text after the last ";" that holds more than blanks and comments; taken out.
  bool Rest(std::string& statement);
  // Whether a statement has begun and is not complete yet.
  bool Pending() const;
  // The bytes of text not handed out yet.
  size_t PendingSize() const { return FText.size(); }
  // Forgets the text scanned so far but not where it stands (in a quote, a
  // comment, a statement): the next statement handed out is what follows.
  void DropScanned();

 private:
  std::string FText;  // not yet handed out
  size_t FScan = 0;   // FText before this position is scanned
  char FQuote = 0;    // the closing character of the quote we are in, or 0
  bool FLineComment = false;
  bool FBlockComment = false;
  bool FContent = false;  // the statement so far holds more than blanks and comments
  std::vector<std::string> FDone;
};

// The message printed for an error the shell has already reported.
class EReported : public std::runtime_error {
 public:
  EReported() : std::runtime_error("reported") {}
};

class TShell {
 public:
  // The longest statement, and so the longest line, the shell reads: a longer
  // one fails with an error and is not run, before more of it is read (its
  // tokens would cost the parser a hundred times its bytes).
  static constexpr size_t MaxStatementBytes = size_t{1} << 20;

  using THandler = std::function<void(TShell& shell, const std::vector<std::string>& arguments)>;
  // Gets the text after the command word as typed (leading blanks removed).
  using TRawHandler = std::function<void(TShell& shell, const std::string& tail)>;
  // Runs one SQL statement (UTF-8, without its ";").
  using TSqlHandler = std::function<void(TShell& shell, const std::string& statement)>;
  using TRunnerFactory = std::function<std::unique_ptr<TSqlRunner>(const TShellOptions& options)>;

  TShell(std::ostream& out, std::ostream& err);
  ~TShell();

  void AddCommand(const std::string& name, const std::string& help, THandler handler);
  void AddRawCommand(const std::string& name, const std::string& help, TRawHandler handler);
  void SetSqlHandler(TSqlHandler handler) { FSqlHandler = std::move(handler); }
  // Reads an interactive line after a prompt (a line editor at a terminal);
  // false at the end of the input. Unset: the prompt is printed and the line
  // read from the input stream.
  using TLineReader = std::function<bool(const std::string& prompt, std::string& line)>;
  void SetLineReader(TLineReader reader) { FLineReader = std::move(reader); }
  // The dot-commands' names, in order.
  std::vector<std::string> CommandNames() const;
  // The runner made by the first command that needs SQL; MakeSqlRunner until set.
  void SetRunnerFactory(TRunnerFactory factory) { FRunnerFactory = std::move(factory); }

  // Creates or opens options.FileName; false (message printed) on failure.
  bool OpenDatabase(const TShellOptions& options);
  // Runs one command: a dot-command line, or SQL text of one or more complete
  // statements; false (message printed) when it failed.
  bool Execute(const std::string& command);
  // Runs the lines of in; source names them in error messages (empty: none).
  // With stopOnError the first failure ends the reading. True when none failed.
  bool RunLines(std::istream& in, const std::string& source, bool interactive, bool stopOnError);
  // Runs the commands given, or else the lines of in; the process exit status.
  int Run(const TShellOptions& options, std::istream& in, bool interactive);

  // Lets go of the open file (the runner's too); OpenDatabase opens it again.
  void CloseDatabase();
  const TShellOptions& Options() const { return FOptions; }
  // .flush: the open file's pages and the SQL runner's, and any opened later.
  void SetFlush(engine::TTesFlushMode flush);

  // The database file given on the command line (empty before OpenDatabase).
  const std::string& DatabaseFileName() const { return FOptions.FileName; }
  // The page manager of the open file (the runner's once SQL was used).
  engine::TTesDiskPageManager& Database();
  // The SQL runner, made on first use.
  TSqlRunner& Sql();
  std::ostream& Out() { return FOut; }
  std::ostream& Err() { return FErr; }
  bool QuitRequested() const { return FQuit; }
  void RequestQuit() { FQuit = true; }

  // Settings of the SQL commands.
  TOutputSettings Output;
  bool Timer = false;
  bool Changes = false;
  int64_t TotalChanges = 0;
  // Files being read by .read, innermost last.
  std::vector<std::string> ReadStack;

 private:
  struct TCommand {
    std::string Help;
    THandler Handler;
    TRawHandler RawHandler;
  };

  bool Guarded(const std::function<void()>& action);
  bool RunDotCommand(const std::string& line);
  bool RunStatement(const std::string& statement);

  std::ostream& FOut;
  std::ostream& FErr;
  std::map<std::string, TCommand> FCommands;
  TSqlHandler FSqlHandler;
  TLineReader FLineReader;
  TRunnerFactory FRunnerFactory;
  TShellOptions FOptions;
  std::unique_ptr<engine::TTesDiskPageManager> FDatabase;
  std::unique_ptr<TSqlRunner> FRunner;
  std::string FErrorPlace;  // "file:line: " while a .read line runs
  bool FQuit = false;
};

}  // namespace tools
