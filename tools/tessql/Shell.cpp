/*
 * Runs the interactive and scripted SQL shell: it parses the command line, splits input into
 * dot-commands and SQL statements, and dispatches them to registered handlers. The database file
 * is held either by the storage layer directly (FDatabase) or by a SQL session (FRunner), which
 * Sql() creates on first need after closing the other. Commands and statements run inside Guarded,
 * which turns the exceptions it knows into a message and a false result. FOptions keeps what is
 * needed to open the file again, the password included.
 */
#include "tools/tessql/Shell.h"

#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/SystemFiles.h"

#include <charconv>
#include <iostream>
#include <sstream>

#include "engine/common/Exception.h"
#include "engine/storage/Ciphers.h"
#include "framework/DatabaseError.h"
#include "tools/tessql/PasswordCommands.h"
#include "tools/tessql/TerminalText.h"

namespace tools {

namespace {

// The whole text must be the number: "12x" stops early and fails, and so do an empty text and a
// leading "+". value may be written even when the range check fails, so callers use it only on
// true.
bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// Blank text gives '\0', which no caller takes for the dot that begins a command.
char FirstNonBlank(const std::string& text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return c;
  }
  return '\0';
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string TrimBlanks(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

enum class TLineRead { Line, End, TooLong };

// Reads one line (without its line end) of at most limit bytes. A longer one is
// refused before more of it is read, so that input without line ends (a binary
// file, /dev/zero) cannot fill the memory; its bytes up to the limit are taken.
TLineRead ReadLine(std::istream& in, std::string& line, size_t limit) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  // A stream without a buffer counts as ended, so the caller's loop stops at once.
  if (buffer == nullptr) return TLineRead::End;
  using TTraits = std::streambuf::traits_type;
  bool any = false;
  while (true) {
    const TTraits::int_type c = buffer->sbumpc();
    if (TTraits::eq_int_type(c, TTraits::eof())) {
      // Reading straight from the buffer does not touch the stream's state, so the end has to be
      // recorded by hand.
      in.setstate(std::ios::eofbit);
      // A last line without a line end still counts: "ab" gives a Line, and the following call
      // gives End.
      return any ? TLineRead::Line : TLineRead::End;
    }
    any = true;
    if (TTraits::to_char_type(c) == '\n') return TLineRead::Line;
    // The line end is tested first, so a line of exactly limit bytes passes. The first byte beyond
    // it has been taken from the stream but is not stored.
    if (line.size() >= limit) return TLineRead::TooLong;
    line.push_back(TTraits::to_char_type(c));
  }
}

// Drops the rest of a line that was too long.
void SkipLine(std::istream& in) {
  // No null check is needed here: ReadLine has read from this buffer before it could report a line
  // as too long.
  std::streambuf* buffer = in.rdbuf();
  using TTraits = std::streambuf::traits_type;
  for (TTraits::int_type c = buffer->sbumpc(); !TTraits::eq_int_type(c, TTraits::eof()); c = buffer->sbumpc()) {
    if (TTraits::to_char_type(c) == '\n') return;
  }
}

std::string TooLongMessage(const char* what) {
  return std::string(what) + " longer than " + std::to_string(TShell::MaxStatementBytes) +
         " bytes, the most a statement may hold; it is not run";
}

}  // namespace

// Splits at blanks, with quotes honoured only at the start of a word: 'a b' is one word, while a"b
// c" gives a"b and c". There is no escape inside quotes, a closing quote ends the word even
// without a blank after it, and "" gives an empty word.
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"' || line[i] == '\'') {
      const char quote = line[i++];
      const size_t close = line.find(quote, i);
      if (close == std::string::npos) throw std::runtime_error(std::string("unterminated ") + quote + " in command");
      word = line.substr(i, close - i);
      i = close + 1;
    } else {
      while (i < line.size() && !IsBlank(line[i])) word += line[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

void TStatementSplitter::Add(const std::string& text) { FText += text; }

// Takes the next complete statement off the front of FText, without its semicolon. The scan
// position and the quote and comment flags live on between calls, so text added later is scanned
// on from where this stopped and nothing is scanned twice. For "SELECT 1; SELECT 2;" the first
// call returns "SELECT 1" and leaves " SELECT 2;".
bool TStatementSplitter::Next(std::string& statement) {
  while (FScan < FText.size()) {
    const char c = FText[FScan];
    const char next = FScan + 1 < FText.size() ? FText[FScan + 1] : '\0';
    if (FLineComment) {
      if (c == '\n') FLineComment = false;
    } else if (FBlockComment) {
      if (c == '*' && next == '/') {
        FBlockComment = false;
        ++FScan;
      }
    } else if (FQuote != 0) {
      if (c == FQuote) {
        if (next == FQuote) {
          // In 'it''s' the first of the two quotes skips the second, and the string stays open.
          ++FScan;  // a doubled close character stands for one
        } else {
          FQuote = 0;
        }
      } else if (FQuote == '`' && c == '\\') {
        ++FScan;
      }
    } else if (c == '-' && next == '-') {
      FLineComment = true;
      ++FScan;
    } else if (c == '/' && next == '*') {
      FBlockComment = true;
      ++FScan;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      // A bracket closes with a different character than it opens with; the other quotes close
      // with their own.
      FQuote = c == '[' ? ']' : c;
      FContent = true;
    } else if (c == ';') {
      // Text of blanks and comments alone does not count as content, so ";;" or a comment followed
      // by ";" is removed without being returned.
      const bool content = FContent;
      statement = TrimBlanks(FText.substr(0, FScan));
      FText.erase(0, FScan + 1);
      FScan = 0;
      FContent = false;
      if (content) return true;
      // FScan is already 0, at the first character after the semicolon; the increment below would
      // skip it.
      continue;
    } else if (!IsBlank(c)) {
      FContent = true;
    }
    ++FScan;
  }
  return false;
}

// Gives the text left without a closing semicolon and resets the splitter. False means that only
// blanks or comments were left, so there is nothing to run; an unclosed quote still counts as
// content.
bool TStatementSplitter::Rest(std::string& statement) {
  const bool content = FContent || FQuote != 0;
  statement = TrimBlanks(FText);
  *this = TStatementSplitter{};
  return content;
}

// Frees the scanned text but keeps the quote, comment and content flags. The end of an overlong
// statement can so still be found, and a semicolon inside its strings is not mistaken for it.
void TStatementSplitter::DropScanned() {
  FText.erase(0, FScan);
  FScan = 0;
}

// Tells whether a statement or block comment is still open. RunLines chooses its prompt by this,
// and reads a line beginning with a dot as a command only when nothing is open.
bool TStatementSplitter::Pending() const { return FContent || FQuote != 0 || FBlockComment; }

// The words are matched exactly, in lower case; flush is left alone when the text is neither.
bool ParseFlushMode(const std::string& text, engine::TTesFlushMode& flush) {
  if (text == "full") {
    flush = engine::TTesFlushMode::Full;
  } else if (text == "off") {
    flush = engine::TTesFlushMode::Off;
  } else {
    return false;
  }
  return true;
}

// The ranges and cipher numbers repeat what ParseShellOptions accepts, so a change there has to be
// made here as well.
std::string ShellUsage() {
  return "usage: tessql [options] FILE [COMMAND ...]\n"
         "A command is a dot-command (.help lists them) or SQL. Without commands, reads\n"
         "them from standard input: a dot-command per line, SQL statements ending in \";\".\n"
         "Options:\n"
         "  --password-file PF    the password of FILE is the first line of PF (a password\n"
         "                        is never given on the command line, where others see it)\n"
         "  --shared              open FILE multi-user: other processes (the address book,\n"
         "                        other shells) may read and write it at the same time;\n"
         "                        each statement waits for them (up to 90 s) and sees\n"
         "                        every commit. Without it the shell holds the file alone,\n"
         "                        or opens it read-only when another process holds it.\n"
         "  --flush full|off      full (the default): a commit returns once it is on the\n"
         "                        device; off: it does not wait for the device, so a power\n"
         "                        loss may damage the file (a killed shell never does)\n"
         "Options for a new file:\n"
         "  --create              create FILE (it must not exist yet)\n"
         "  --page-size N         bytes per page, 256 to 65535 (default 4096)\n"
         "  --extent-pages N      pages per extent, 1 to 65535 (default 8)\n"
         "  --max-connections N   sessions the file allows, 1 to 65535 (default 500)\n"
         "  --cipher N|NAME       cipher of a file made with --password-file (default 0):\n"
         "                        0 Rijndael_128, 1 Rijndael_256, 2 DES_Single, 3 DES_Triple,\n"
         "                        4 Blowfish, 5 Twofish_128, 6 Twofish_256, 7 Square\n";
}

// Options come first, then the file, and all that follows is taken as commands. For "--page-size
// 4096 a.db .help" the number is read at index 1, the loop stops at "a.db" at index 2, and ".help"
// becomes the one command. On failure options may already be partly filled.
bool ParseShellOptions(const std::vector<std::string>& arguments, TShellOptions& options, std::string& error) {
  size_t i = 0;
  auto numberOption = [&](const std::string& name, int64_t low, int64_t high, int64_t& value) {
    if (i + 1 >= arguments.size() || !ParseNumber(arguments[i + 1], low, high, value)) {
      error = name + " needs a number from " + std::to_string(low) + " to " + std::to_string(high);
      return false;
    }
    // This moves onto the number; the loop's own increment then moves past it.
    ++i;
    return true;
  };
  bool cipherGiven = false;
  for (; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // The first argument without a leading "--" is the file name, even one that begins with a
    // single dash.
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) break;
    int64_t value = 0;
    if (arg == "--create") {
      options.Create = true;
    } else if (arg == "--shared") {
      options.Shared = true;
    } else if (arg == "--page-size") {
      if (!numberOption(arg, engine::TTesDiskPageManager::kMinPageSize, 65535, value)) return false;
      // The upper limit of 65535 is what makes the cast to uint16_t lossless.
      options.PageSize = static_cast<uint16_t>(value);
    } else if (arg == "--extent-pages") {
      if (!numberOption(arg, 1, 65535, value)) return false;
      options.ExtentPages = static_cast<uint16_t>(value);
    } else if (arg == "--max-connections") {
      if (!numberOption(arg, 1, 65535, value)) return false;
      options.MaxConnections = static_cast<int32_t>(value);
    } else if (arg == "--password-file") {
      if (i + 1 >= arguments.size()) {
        error = "--password-file needs a file";
        return false;
      }
      // Only the password text is set here and the cipher number separately below, so the two
      // options may come in either order.
      if (!ReadPasswordFile(arguments[++i], options.Password.Password, error)) return false;
    } else if (arg == "--cipher") {
      const int cipher = i + 1 < arguments.size() ? engine::TesCipherByName(arguments[i + 1]) : -1;
      if (cipher < 0) {
        error = "--cipher needs a number from 0 to 7 or a cipher name";
        return false;
      }
      ++i;
      options.Password.CipherNo = static_cast<uint8_t>(cipher);
      cipherGiven = true;
    } else if (arg == "--flush") {
      if (i + 1 >= arguments.size() || !ParseFlushMode(arguments[i + 1], options.Flush)) {
        error = "--flush needs full or off";
        return false;
      }
      ++i;
    } else if (arg == "--") {
      // After a bare "--" the next argument is the file, even if its name begins with two dashes.
      ++i;
      break;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  // Checked after the loop because --create may follow --cipher.
  if (cipherGiven && !options.Create) {
    // An existing file names its own cipher.
    error = "--cipher is for --create";
    return false;
  }
  if (i >= arguments.size()) {
    error = "no database file given";
    return false;
  }
  options.FileName = arguments[i++];
  options.Commands.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
  return true;
}

TShell::TShell(std::ostream& out, std::ostream& err) : FOut(out), FErr(err) {
  AddCommand(".help", "list the commands", [](TShell& shell, const std::vector<std::string>&) {
    for (const auto& [name, command] : shell.FCommands) shell.Out() << name << "  " << command.Help << "\n";
  });
  AddCommand(".quit", "leave tessql", [](TShell& shell, const std::vector<std::string>&) { shell.RequestQuit(); });
  AddCommand(".exit", "leave tessql", [](TShell& shell, const std::vector<std::string>&) { shell.RequestQuit(); });
}

std::vector<std::string> TShell::CommandNames() const {
  std::vector<std::string> names;
  for (const auto& [name, command] : FCommands) names.push_back(name);
  return names;
}

// OpenDatabase stores the options in the shell, so this copy of the password lasts as long as the
// shell does.
TShell::~TShell() { engine::TesWipe(FOptions.Password.Password.data(), FOptions.Password.Password.size()); }

// A name registered again replaces the earlier command. The raw handler stays empty here, and
// RunDotCommand tells the two kinds apart by that.
void TShell::AddCommand(const std::string& name, const std::string& help, THandler handler) {
  FCommands[name] = TCommand{help, std::move(handler), nullptr};
}

void TShell::AddRawCommand(const std::string& name, const std::string& help, TRawHandler handler) {
  FCommands[name] = TCommand{help, nullptr, std::move(handler)};
}

// Runs the action and reports its failure on the error stream, after the place of the current line
// if one is set. The result is false after any of the exceptions caught here; others pass through
// to the caller.
bool TShell::Guarded(const std::function<void()>& action) {
  try {
    action();
    // EReported says that the message is already out, so the failure is passed on without printing
    // anything.
    return true;
  } catch (const EReported&) {
  } catch (const engine::ETesException& e) {
    // Engine messages are 8-bit text of the database; the terminal reads UTF-8.
    FErr << FErrorPlace << TerminalFromAnsi(e.what()) << "\n";
  } catch (const framework::EDatabaseError& e) {
    FErr << FErrorPlace << TerminalFromAnsi(e.what()) << "\n";
  } catch (const std::exception& e) {
    FErr << FErrorPlace << "tessql: " << e.what() << "\n";
  }
  return false;
}

namespace {

// The notice of a file another process holds: the shell reads it, and every
// change fails with the same words.
void NoteReadOnly(const engine::TTesDiskPageManager& pages, const std::string& fileName, std::ostream& err) {
  if (pages.ReadOnlyCause() == engine::TTesReadOnlyCause::HeldByOtherProcess) {
    err << "tessql: " << fileName << ": database is in use by another process; opened read-only\n";
  }
}

std::unique_ptr<engine::TTesDiskPageManager> OpenPages(const std::string& fileName,
                                                       const engine::TTesPassword& password,
                                                       engine::TTesFlushMode flush, std::ostream& err) {
  engine::TTesDiskPageManagerSettings settings;
  settings.Flush = flush;
  auto database = std::make_unique<engine::TTesDiskPageManager>(settings);
  bool multiUser = false;
  bool readOnly = false;
  // A true result asks for repair but does not stop the opening: the notice is printed and the
  // database is still returned.
  if (database->OpenDatabaseFile(fileName, password, multiUser, false, readOnly)) {
    err << "tessql: " << fileName << " needs repair (a commit was cut short or the format is old)\n";
  }
  // A process killed inside a transaction left the pages it took; a session's
  // open returns them too, and so must an open for .check alone.
  engine::ReclaimUncommittedPagesWhenUnused(*database);
  return database;
}

}  // namespace

bool TShell::OpenDatabase(const TShellOptions& options) {
  // The options are stored before the file is opened, since Sql() later opens the file from them
  // and not from the arguments given here.
  FOptions = options;
  return Guarded([&] {
    if (options.Create) {
      // The shell never replaces a file: a database holds years of contacts.
      if (platform::TFileSystem::Native().Exists(options.FileName)) {
        throw std::runtime_error(options.FileName + " exists already; --create makes only new files");
      }
      engine::TTesDatabaseSettings settings;
      settings.FileName = options.FileName;
      settings.PageSize = options.PageSize;
      settings.ExtentPageCount = options.ExtentPages;
      settings.MaxConnections = options.MaxConnections;
      settings.Password = options.Password;
      // The creating object is a temporary and is gone when this statement ends, before OpenPages
      // opens the new file.
      engine::TTesDiskDatabaseData(settings).CreateDatabase();
    }
    FDatabase = OpenPages(options.FileName, options.Password, options.Flush, FErr);
  });
}

// The mode goes to whichever object holds the file now and also into FOptions, so that a session
// made later by Sql() does not go back to the earlier mode.
void TShell::SetFlush(engine::TTesFlushMode flush) {
  FOptions.Flush = flush;
  if (FDatabase) FDatabase->SetFlush(flush);
  if (FRunner) {
    if (engine::TTesDiskPageManager* pages = FRunner->Pages()) pages->SetFlush(flush);
  }
}

void TShell::CloseDatabase() {
  FRunner.reset();
  if (FDatabase) {
    FDatabase->CloseDatabaseFile();
    FDatabase.reset();
  }
}

// Returns the page manager of the current holder; a session without one leads to the error below.
// The reference must not be kept across Sql() or CloseDatabase(), which may destroy the object
// behind it.
engine::TTesDiskPageManager& TShell::Database() {
  if (FRunner) {
    if (engine::TTesDiskPageManager* pages = FRunner->Pages()) return *pages;
  } else if (FDatabase) {
    return *FDatabase;
  }
  throw std::runtime_error("no database file is open");
}

// Makes the SQL session on first use and returns the same one afterwards. Commands that need only
// the storage layer so never start a session.
TSqlRunner& TShell::Sql() {
  if (FRunner) return *FRunner;
  // The session opens the file again: the storage layer lets go of it first, and
  // takes it back when the session cannot be made.
  if (FDatabase) {
    FDatabase->CloseDatabaseFile();
    FDatabase.reset();
  }
  try {
    FRunner = FRunnerFactory ? FRunnerFactory(FOptions) : MakeSqlRunner(FOptions);
    if (engine::TTesDiskPageManager* pages = FRunner->Pages()) NoteReadOnly(*pages, FOptions.FileName, FErr);
  } catch (...) {
    try {
      // Storage commands can go on after a failed session. If this opening fails as well, its
      // error is dropped and the first one, which tells the cause, is thrown on.
      FDatabase = OpenPages(FOptions.FileName, FOptions.Password, FOptions.Flush, FErr);
    } catch (...) {
    }
    throw;
  }
  return *FRunner;
}

bool TShell::RunDotCommand(const std::string& line) {
  return Guarded([&] {
    const size_t start = line.find_first_not_of(" \t");
    size_t end = start;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    const std::string name = line.substr(start, end - start);
    auto it = FCommands.find(name);
    if (it == FCommands.end()) throw std::runtime_error("unknown command " + name + " (.help lists them)");
    if (it->second.RawHandler) {
      const size_t tail = line.find_first_not_of(" \t", end);
      // A command given without a tail gets an empty string, so each raw handler has to deal with
      // that itself.
      it->second.RawHandler(*this, tail == std::string::npos ? std::string() : line.substr(tail));
    } else {
      const std::vector<std::string> words = SplitWords(line.substr(end));
      it->second.Handler(*this, words);
    }
    FOut.flush();
  });
}

bool TShell::RunStatement(const std::string& statement) {
  return Guarded([&] {
    // SQL needs a handler set from outside this class's constructor; without one each statement
    // fails with this message.
    if (!FSqlHandler) throw std::runtime_error("this shell runs no SQL");
    FSqlHandler(*this, statement);
    FOut.flush();
  });
}

// Runs one command given as a whole: either a single dot-command or SQL that may hold several
// statements. They run in order, and the first failure ends the command, so later statements are
// not tried.
bool TShell::Execute(const std::string& command) {
  if (FirstNonBlank(command) == '.') return RunDotCommand(command);
  if (command.size() > MaxStatementBytes) {
    return Guarded([] { throw std::runtime_error(TooLongMessage("a command")); });
  }
  TStatementSplitter splitter;
  splitter.Add(command);
  std::string statement;
  while (splitter.Next(statement)) {
    if (!RunStatement(statement)) return false;
  }
  // The last statement needs no semicolon here. When only blanks or comments are left, Rest gives
  // false and the command counts as successful.
  return !splitter.Rest(statement) || RunStatement(statement);
}

// Reads and runs input line by line until it ends, a quit is asked for, or an error occurs with
// stopOnError set. The result is false if anything failed, even when later statements succeeded.
bool TShell::RunLines(std::istream& in, const std::string& source, bool interactive, bool stopOnError) {
  // Restored at the end, so that a command which itself calls RunLines on another source does not
  // leave that source's place in the messages of the outer input.
  const std::string outerPlace = FErrorPlace;
  TStatementSplitter splitter;
  bool ok = true;
  bool discarding = false;  // in a statement that was too long
  int64_t lineNo = 0;
  std::string line;
  std::string statement;
  while (!FQuit) {
    const char* prompt = splitter.Pending() ? "   ...> " : "tessql> ";
    TLineRead read = TLineRead::Line;
    if (interactive && FLineReader) {
      // The line reader shows the prompt itself, so output still buffered here has to appear
      // before it.
      FOut << std::flush;
      if (!FLineReader(prompt, line)) {
        read = TLineRead::End;
      } else if (line.size() > MaxStatementBytes) {
        read = TLineRead::TooLong;
      }
    } else {
      if (interactive) FOut << prompt << std::flush;
      read = ReadLine(in, line, MaxStatementBytes);
    }
    if (read == TLineRead::End) break;
    ++lineNo;
    FErrorPlace = source.empty() ? std::string() : source + ":" + std::to_string(lineNo) + ": ";
    bool lineOk = true;
    if (read == TLineRead::TooLong) {
      lineOk = Guarded([] { throw std::runtime_error(TooLongMessage("a line")); });
      // The line reader has already taken the whole line, while ReadLine stopped in the middle of
      // it. When errors end the run, the rest need not be read.
      if (!stopOnError && !(interactive && FLineReader)) SkipLine(in);
    } else {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Inside an open statement a line such as ".5" is SQL, so the dot is looked at only when
      // nothing is pending.
      if (!splitter.Pending() && FirstNonBlank(line) == '.') {
        lineOk = RunDotCommand(line);
      } else {
        // The line end is put back because it ends a "--" comment and separates the words of two
        // lines.
        splitter.Add(line + "\n");
        if (discarding) {
          // The rest of a statement that was too long is dropped up to its end.
          if (!splitter.Next(statement)) {
            // Each further line is freed as soon as it is scanned, so the dropped statement takes
            // no more memory however long it goes on.
            splitter.DropScanned();
            continue;
          }
          // Next has just removed the tail of the dropped statement, which is not run; statements
          // after it on the same line are run below.
          discarding = false;
        }
        while (lineOk && !FQuit && splitter.Next(statement)) lineOk = RunStatement(statement);
        // A statement still open past the limit would only grow.
        if (lineOk && splitter.PendingSize() > MaxStatementBytes) {
          Guarded([] { throw std::runtime_error(TooLongMessage("a statement")); });
          ok = false;
          if (stopOnError) break;
          discarding = true;
          splitter.DropScanned();
          continue;
        }
      }
    }
    if (!lineOk) {
      ok = false;
      if (stopOnError) break;
      // Resetting also clears an open quote or comment, so the next line is read as the start of a
      // new statement.
      splitter = TStatementSplitter{};  // the rest of a failed line is dropped
    }
  }
  // At the end of the input a last statement runs without its semicolon, but not after a quit, in
  // a statement being dropped, or after an error that ended the run. It runs before ok is
  // combined, so an earlier failure neither prevents it nor is forgotten.
  if ((ok || !stopOnError) && !FQuit && !discarding && splitter.Rest(statement)) ok = RunStatement(statement) && ok;
  if (interactive) FOut << "\n";
  FErrorPlace = outerPlace;
  return ok;
}

// Gives the exit code: 0 when all went well, 1 otherwise. Commands from the command line stop at
// the first failure; without them standard input is read, where an interactive user may go on
// after an error and a script may not.
int TShell::Run(const TShellOptions& options, std::istream& in, bool interactive) {
  if (!OpenDatabase(options)) return 1;
  bool ok = true;
  if (!options.Commands.empty()) {
    for (const std::string& command : options.Commands) {
      if (!Execute(command)) {
        ok = false;
        break;
      }
      if (FQuit) break;
    }
  } else {
    ok = RunLines(in, "", interactive, !interactive);
  }
  // Closing can fail too, so it is guarded and counted in the exit code. The session goes first,
  // and the storage layer is closed explicitly so that its error is reported here.
  bool closed = Guarded([&] {
    FRunner.reset();
    if (FDatabase) FDatabase->CloseDatabaseFile();
  });
  return ok && closed ? 0 : 1;
}

}  // namespace tools
