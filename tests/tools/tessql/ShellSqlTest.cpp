// tessql's SQL side driven in-process: the statement splitter, the terminal text
// boundary, the output modes, .read, .import and .export. A scripted runner
// stands where the engine's executor runs in the program: it answers each
// statement text with rows, a rows-affected count or an error, and records what
// it was asked. Files written by .export are read back by programs that did not
// write them (Python's csv and html.parser, xmllint, xlrd).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include "engine/common/Exception.h"
#include "tests/tools/tessql/TessqlProcess.h"
#include "tools/tessql/CsvReader.h"
#include "tools/tessql/ExportCommands.h"
#include "tools/tessql/ExportTarget.h"
#include "tools/tessql/OutputModes.h"
#include "tools/tessql/QueryGridView.h"
#include "tools/tessql/Shell.h"
#include "tools/tessql/SqlCommands.h"
#include "tools/tessql/StorageCommands.h"
#include "tools/tessql/TerminalText.h"

namespace tools {
namespace {

using testing::MakeTempFolder;
using testing::Quote;
using testing::Slurp;
using testing::TessqlBinary;

using engine::TTesVariant;

// ---- the scripted SQL layer ----------------------------------------------------

struct TFakeColumn {
  std::string Name;
  engine::TTesAdvancedType Type = engine::atString;
};

// Stands in for an engine result with a fixed table. FRow is the cursor: First sets it to 0, Next
// moves it on, and GetValue reads the row it stands at. The columns can be asked for without any
// row, so a result with columns and no rows works too.
class TFakeResult : public engine::TTesQueryResult {
 public:
  TFakeResult(std::vector<TFakeColumn> columns, std::vector<std::vector<TTesVariant>> rows)
      : FColumns(std::move(columns)), FRows(std::move(rows)) {}
  int ColumnCount() const override { return static_cast<int>(FColumns.size()); }
  std::string ColumnName(int c) const override { return FColumns.at(static_cast<size_t>(c)).Name; }
  engine::TTesAdvancedType ColumnType(int c) const override { return FColumns.at(static_cast<size_t>(c)).Type; }
  int32_t ColumnSize(int) const override { return 0; }
  bool First() override {
    // Counts the rewinds, so that a test can tell whether a reader went back to the start or just
    // moved on.
    ++Firsts;
    FRow = 0;
    return !FRows.empty();
  }
  // The cursor moves before the test: with two rows the first call gives 1 < 2, true, and the
  // second 2 < 2, false. After that it stands past the end, where GetValue throws.
  bool Next() override { return ++FRow < FRows.size(); }
  void GetValue(int c, TTesVariant& value) override {
    // A reader that ignores a false from First or Next fails loudly here instead of reading beyond
    // the vector.
    if (FRow >= FRows.size()) throw std::logic_error("read past the last row");
    value = FRows[FRow].at(static_cast<size_t>(c));
  }
  int64_t RowCount() override { return static_cast<int64_t>(FRows.size()); }
  int Firsts = 0;

 private:
  std::vector<TFakeColumn> FColumns;
  std::vector<std::vector<TTesVariant>> FRows;
  size_t FRow = 0;
};

struct TAnswer {
  // The script entry owns the rows, and the runner hands out only a raw pointer to them. The entry
  // must therefore stay unchanged while a result of it is being read.
  std::shared_ptr<TFakeResult> Rows;  // a query
  int64_t Affected = 0;
  std::string Error;  // raised as an engine error when not empty
  int32_t Native = 0;
};

// Answers by exact text: Execute looks the statement up in Script and sets what Result and
// RowsAffected report until the next Execute. The lists of what was asked only grow, so a test
// that runs several cases clears them itself.
class TScriptedRunner : public TSqlRunner {
 public:
  // Texts not in the script are statements that change nothing.
  std::map<std::string, TAnswer> Script;
  std::vector<std::string> Executed;
  std::vector<std::vector<TTesVariant>> ParamsSeen;  // per statement with parameters
  // Called for every statement, so that a test can fail one by what it holds.
  std::function<void(const std::string&, engine::TTesSQLParams&)> Hook;

  void Execute(const std::string& text) override {
    // Recorded before anything below can throw, so a statement that fails also appears in
    // Executed.
    Executed.push_back(text);
    // Cleared first, so that a statement that fails or returns no rows does not leave the rows of
    // the one before in Result.
    FLast = nullptr;
    FAffected = 0;
    // Statements without parameters add no entry, so ParamsSeen does not run parallel to Executed.
    // An import of two records executes five statements but leaves two entries here.
    if (FParams.Count() > 0) {
      std::vector<TTesVariant> values;
      // The values are copied out because the caller fills the same parameter object again for the
      // next statement.
      for (int i = 0; i < FParams.Count(); ++i) values.push_back(FParams[i]);
      ParamsSeen.push_back(values);
    }
    // Runs before the script is looked up and may throw. The statement and its parameters are
    // recorded by then, and Result is already null.
    if (Hook) Hook(text, FParams);
    auto it = Script.find(text);
    if (it == Script.end()) return;
    // An entry with an error text wins over its rows and its count, which stay unset for this
    // statement.
    if (!it->second.Error.empty()) throw engine::ETesException(it->second.Native, it->second.Error);
    FLast = it->second.Rows.get();
    FAffected = it->second.Affected;
  }
  // A text the script answers with rows is a query; any other is not.
  bool IsReadOnlyQuery(const std::string& text) override {
    // Kept apart from Executed, so a test can show that a statement was judged but not run.
    Parsed.push_back(text);
    auto it = Script.find(text);
    return it != Script.end() && it->second.Rows != nullptr;
  }
  std::vector<std::string> Parsed;
  engine::TTesQueryResult* Result() override { return FLast; }
  int64_t RowsAffected() const override { return FAffected; }
  engine::TTesSQLParams& Params() override { return FParams; }
  // There is no database behind this runner, so there is no page manager to hand out.
  engine::TTesDiskPageManager* Pages() override { return nullptr; }

 private:
  engine::TTesQueryResult* FLast = nullptr;
  int64_t FAffected = 0;
  engine::TTesSQLParams FParams;
};

TTesVariant Int(int32_t v) {
  TTesVariant value;
  value.SetAsInteger(v);
  return value;
}
TTesVariant Real(double v) {
  TTesVariant value;
  value.SetAsDouble(v);
  return value;
}
// Takes bytes of the code page, not UTF-8: the euro sign is given as "\x80". Characters outside
// the code page need Wide.
TTesVariant Text(const std::string& ansi) {
  TTesVariant value;
  value.SetAsString(ansi);
  return value;
}
TTesVariant Wide(const std::u16string& text) {
  TTesVariant value;
  value.SetAsWideString(text);
  return value;
}
TTesVariant Bool(bool v) {
  TTesVariant value;
  value.SetAsLogical(v);
  return value;
}
// A variant that was never set is the NULL value.
TTesVariant Null() { return TTesVariant(); }

// Runs a shell command line; its standard output.
std::string Capture(const std::string& command, int& status) {
  // The status is the exit code of the command, or -1 when the pipe could not be opened or the
  // command did not exit by itself, for instance because a signal ended it. Standard error is not
  // collected unless the command redirects it with 2>&1.
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return out;
  }
  char buffer[4096];
  // Reads until the command closes its end. Closing the pipe earlier could stop a command that
  // still has output to write.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int raw = ::pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// An input that never ends, counting the bytes it gave.
class TEndlessBuffer : public std::streambuf {
 public:
  explicit TEndlessBuffer(char fill) { FPiece.assign(4096, fill); }
  // Counts whole pieces of 4096 bytes when they are handed over, not the bytes taken from them. A
  // limit checked against it needs some slack for that.
  size_t Served = 0;

 protected:
  int_type underflow() override {
    // Offers the same piece again each time, so the input has no end and yet takes no more memory.
    // End of file is never returned.
    setg(FPiece.data(), FPiece.data(), FPiece.data() + FPiece.size());
    Served += FPiece.size();
    // A plain char could be negative and be taken for the end-of-file value; to_int_type keeps the
    // two apart.
    return traits_type::to_int_type(FPiece[0]);
  }

 private:
  std::string FPiece;
};

// Gives each test a shell with the SQL and export commands, two string streams for its output and
// errors, a scripted runner and a temporary folder. A test fills the script through Query or
// FRunner, runs commands, and then compares the streams with what the runner recorded.
class ShellSql : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = MakeTempFolder("tessql-sql");
    auto runner = std::make_unique<TScriptedRunner>();
    // Taken before ownership moves into the factory below. The object stays alive after that
    // because the factory, and later the forwarding runner, holds it.
    FRunner = runner.get();
    // The capture is a shared_ptr because a lambda holding a unique_ptr could not be copied. It is
    // mutable so that the pointer can be moved out of it on the first call.
    FShell.SetRunnerFactory([this, runner = std::shared_ptr<TScriptedRunner>(std::move(runner))](
                                const TShellOptions&) mutable -> std::unique_ptr<TSqlRunner> {
      // The first call moves the pointer away, so it is null on a second one. A shell that made
      // its runner twice would fail here instead of losing what was recorded.
      if (!runner) throw std::logic_error("runner made twice");
      // Hand out the scripted runner once; the test keeps a pointer to it.
      struct TForward : TSqlRunner {
        // Shares ownership of the scripted runner, so the pointer in FRunner stays valid as long
        // as the shell keeps this forwarder.
        std::shared_ptr<TScriptedRunner> R;
        void Execute(const std::string& t) override { R->Execute(t); }
        bool IsReadOnlyQuery(const std::string& t) override { return R->IsReadOnlyQuery(t); }
        engine::TTesQueryResult* Result() override { return R->Result(); }
        int64_t RowsAffected() const override { return R->RowsAffected(); }
        engine::TTesSQLParams& Params() override { return R->Params(); }
        engine::TTesDiskPageManager* Pages() override { return nullptr; }
      };
      auto forward = std::make_unique<TForward>();
      // Leaves the captured pointer null, which is what the check above relies on.
      forward->R = std::move(runner);
      return forward;
    });
    RegisterSqlCommands(FShell);
    RegisterExportCommands(FShell);
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  std::string File(const std::string& leaf) const { return FFolder + "/" + leaf; }

  // Runs the lines as a script without a terminal.
  bool RunScript(const std::string& text) {
    std::istringstream in(text);
    // The empty name stands for input that is no file. With false and true the run ends at its
    // first error; tests that act as a terminal pass true and false instead, and the shell then
    // goes on with the next line.
    return FShell.RunLines(in, "", false, true);
  }
  void Query(const std::string& text, std::vector<TFakeColumn> columns, std::vector<std::vector<TTesVariant>> rows) {
    // The key must match the statement byte for byte as the shell sends it: line breaks kept, the
    // closing semicolon and outer blanks removed. A text that differs is answered as a statement
    // without rows.
    FRunner->Script[text].Rows = std::make_shared<TFakeResult>(std::move(columns), std::move(rows));
  }

  std::string FFolder;
  // The streams are declared before the shell because members are built in this order and
  // destroyed in reverse. The shell writes to them, so they must exist first and outlive it.
  std::ostringstream FOut;
  std::ostringstream FErr;
  TShell FShell{FOut, FErr};
  TScriptedRunner* FRunner = nullptr;
};

// ---- statements ----------------------------------------------------------------

TEST(StatementSplitter, CutsAtSemicolonsOutsideQuotesAndComments) {
  // Each kind of quoting has its own way out: '' inside single quotes, a bracket closed by ], and
  // a backslash before a backtick. A comment behind some code stays part of the statement, while a
  // piece holding only blanks or comments gives no statement at all.
  struct Case {
    std::string text;
    std::vector<std::string> statements;
    // What is left after the last cutting semicolon. Empty means that Rest must return false. In
    // the 'open; case the semicolon lies inside a quote that never closes, so the whole text is
    // left.
    std::string rest;
  } cases[] = {
      {"SELECT 1; SELECT 2;", {"SELECT 1", "SELECT 2"}, ""},
      {"SELECT 'a;b'; x", {"SELECT 'a;b'"}, "x"},
      {"SELECT 'it''s;'; y", {"SELECT 'it''s;'"}, "y"},
      {"SELECT \"a;\" FROM [t;u]; z", {"SELECT \"a;\" FROM [t;u]"}, "z"},
      {"SELECT `a\\`;b`;", {"SELECT `a\\`;b`"}, ""},
      {"SELECT 1 -- not ; here\n;", {"SELECT 1 -- not ; here"}, ""},
      {"SELECT /* ; */ 1;", {"SELECT /* ; */ 1"}, ""},
      {";;  -- only a comment\n;", {}, ""},
      {"SELECT 'open;", {}, "SELECT 'open;"},
      {"INSERT INTO t\nVALUES (1,\n 2);", {"INSERT INTO t\nVALUES (1,\n 2)"}, ""},
  };
  for (const Case& c : cases) {
    // A new splitter for each case, since an open quote would otherwise carry over into the next
    // text.
    TStatementSplitter splitter;
    splitter.Add(c.text);
    std::vector<std::string> got;
    for (std::string s; splitter.Next(s);) got.push_back(s);
    EXPECT_EQ(got, c.statements) << c.text;
    std::string rest;
    EXPECT_EQ(splitter.Rest(rest), !c.rest.empty()) << c.text;
    if (!c.rest.empty()) {
      EXPECT_EQ(rest, c.rest) << c.text;
    }
  }
  // Fed line by line, the state carries over: a quote opened on one line closes on the next.
  TStatementSplitter lines;
  lines.Add("SELECT 'one\n");
  std::string s;
  EXPECT_FALSE(lines.Next(s));
  EXPECT_TRUE(lines.Pending());
  lines.Add("two;' FROM t;\n");
  ASSERT_TRUE(lines.Next(s));
  EXPECT_EQ(s, "SELECT 'one\ntwo;' FROM t");
  // Only the line end after the semicolon is left, and blanks do not count as a statement begun.
  EXPECT_FALSE(lines.Pending());
}

TEST(TerminalText, UsesTheCodePageAndNamesWhatItCannotHold) {
  // Two UTF-8 bytes C3 A9 become the one byte E9, and the three bytes E2 82 AC become 80.
  EXPECT_EQ(AnsiFromTerminal("caf\xC3\xA9 \xE2\x82\xAC 5"), "caf\xE9 \x80 5");
  // Every byte of the code page survives the trip out to the terminal and back.
  std::string all;
  // Starts at 1, since a NUL byte is not a character of a text here. The range includes 0x81,
  // 0x8D, 0x8F, 0x90 and 0x9D, to which windows-1252 gives no printable character; they must come
  // back unchanged as well.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(AnsiFromTerminal(TerminalFromAnsi(all)), all);
  // plain text passes in words of eight bytes: a euro sign at any place of a
  // longer text is still converted, the bytes around it kept
  for (size_t at = 0; at < 17; ++at) {
    std::string ansi(17, 'a');
    ansi[at] = '\x80';
    std::string utf8(17, 'a');
    // One byte is replaced by three, so the result is 19 bytes long and everything behind the sign
    // shifts by two.
    utf8.replace(at, 1, "\xE2\x82\xAC");
    EXPECT_EQ(TerminalFromAnsi(ansi), utf8) << at;
  }
  EXPECT_EQ(TerminalFromWide(u"\u4E2D\xD800x"), "\xE4\xB8\xAD\xEF\xBF\xBDx");
  struct Case {
    std::string utf8;
    // Only a part of the message, looked up with find, so the wording around it is free to differ.
    const char* message;
  } cases[] = {
      {"O'Brien \xE4\xB8\xAD", "the character \"\xE4\xB8\xAD\" (U+4E2D) is not in the code page windows-1252"},
      {"\xF0\x9F\x98\x80", "(U+1F600) is not in the code page"},
      {"a\xFF", "the byte 0xFF at offset 1 is not UTF-8 text"},
      {"\xC3", "the byte 0xC3 at offset 0 is not UTF-8 text"},
      {"\xC0\xAF", "at offset 0 is not UTF-8"},      // overlong "/"
      {"\xED\xA0\x80", "at offset 0 is not UTF-8"},  // a surrogate
  };
  for (const Case& c : cases) {
    try {
      AnsiFromTerminal(c.utf8);
      // Reached only when no exception came. It records a failure without throwing, so the handler
      // below does not swallow it.
      ADD_FAILURE() << "accepted " << c.message;
    } catch (const ETerminalTextError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // U+0416 is a Cyrillic letter, which windows-1252 lacks; it is refused rather than replaced by
  // another character.
  EXPECT_THROW(AnsiFromWide(u"\u0416"), ETerminalTextError);
  EXPECT_EQ(AnsiFromWide(u"\u20AC\u00FF"), "\x80\xFF");
}

// ---- output --------------------------------------------------------------------

std::shared_ptr<TFakeResult> MixedRows() {
  // The first row holds what each format must treat with care: the CSV delimiter, quotes, a CRLF
  // inside a value, a high byte and a wide character outside the code page. The second has NULL in
  // three columns of different types.
  return std::make_shared<TFakeResult>(
      std::vector<TFakeColumn>{{"id", engine::atInteger},
                               {"name", engine::atString},
                               {"amount", engine::atDouble},
                               {"ok", engine::atLogical},
                               {"wide", engine::atWideString}},
      std::vector<std::vector<TTesVariant>>{
          {Int(1), Text("Smith, \"Jr\"\r\nline 2 \x80"), Real(2.5), Bool(true), Wide(u"\u4E2D\u00E9")},
          {Int(-2), Null(), Null(), Bool(false), Null()},
      });
}

TEST(OutputModes, ListAndCsvAsTheTerminalReadsThem) {
  const std::string name = "Smith, \"Jr\"\r\nline 2 \xE2\x82\xAC";
  // The texts for a double and a logical are taken from the shell's own formatting, so this test
  // checks how values are laid out and not how a number or a truth value is spelled.
  const std::string amount = TerminalValueText(Real(2.5));
  const std::string yes = TerminalValueText(Bool(true)), no = TerminalValueText(Bool(false));
  struct Case {
    TOutputMode mode;
    bool headers;
    // In list mode a value goes out as it is, line break included, and a row ends in LF. In CSV a
    // row ends in CRLF, and a value with a delimiter, quote or line break is quoted with its
    // quotes doubled. NULL is empty in both, so the second row starts with "-2|||" or "-2,,,".
    std::string expected;
  } cases[] = {
      {TOutputMode::List, false, "1|" + name + "|" + amount + "|" + yes + "|\xE4\xB8\xAD\xC3\xA9\n-2|||" + no + "|\n"},
      {TOutputMode::List, true,
       "id|name|amount|ok|wide\n1|" + name + "|" + amount + "|" + yes + "|\xE4\xB8\xAD\xC3\xA9\n-2|||" + no + "|\n"},
      {TOutputMode::Csv, true,
       "id,name,amount,ok,wide\r\n1,\"Smith, \"\"Jr\"\"\r\nline 2 \xE2\x82\xAC\"," + amount + "," + yes +
           ",\xE4\xB8\xAD\xC3\xA9\r\n-2,,," + no + ",\r\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    auto rows = MixedRows();
    PrintResult(*rows, TOutputSettings{c.mode, c.headers}, out);
    EXPECT_EQ(out.str(), c.expected);
  }
  // An empty result prints its header only, or "[]" as JSON.
  TFakeResult empty({{"a", engine::atInteger}}, {});
  std::ostringstream list, json;
  PrintResult(empty, TOutputSettings{TOutputMode::List, true}, list);
  PrintResult(empty, TOutputSettings{TOutputMode::Json, true}, json);
  EXPECT_EQ(list.str(), "a\n");
  EXPECT_EQ(json.str(), "[]\n");
}

// Rows go out a block at a time: a result many blocks long comes out whole, in
// order, each high byte of the code page as its UTF-8 bytes.
TEST(OutputModes, ALongResultComesOutWholeAcrossTheBlocks) {
  std::vector<std::vector<TTesVariant>> rows;
  std::string expected;
  // The run of x grows from 0 to 39 and starts again, so the rows differ in length and the
  // multi-byte characters fall at changing places relative to the ends of the blocks.
  for (int i = 0; i < 6000; ++i) {
    rows.push_back({Int(i), Text("caf\xE9 " + std::string(static_cast<size_t>(i % 40), 'x') + " \x80")});
    expected += std::to_string(i) + "|caf\xC3\xA9 " + std::string(static_cast<size_t>(i % 40), 'x') + " \xE2\x82\xAC\n";
  }
  TFakeResult result({{"n", engine::atInteger}, {"s", engine::atString}}, std::move(rows));
  std::ostringstream out;
  PrintResult(result, TOutputSettings{TOutputMode::List, false}, out);
  // Guards the test itself: if the rows were made fewer or shorter, the output might fit into a
  // few blocks and the comparison would prove little.
  ASSERT_GT(expected.size(), 3 * 64 * 1024u);
  EXPECT_EQ(out.str(), expected);
}

TEST(OutputModes, JsonIsReadBackByPython) {
  std::ostringstream out;
  auto rows = MixedRows();
  PrintResult(*rows, TOutputSettings{TOutputMode::Json, true}, out);
  char path[] = "/tmp/tessql-json-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // flushed and closed before Python opens it.
  std::ofstream(path, std::ios::binary) << out.str();
  int status = 0;
  // Python prints each value together with its type, so a number written as a string would show.
  // The ascii function turns other characters into escapes, which makes the output independent of
  // the locale.
  const std::string seen =
      Capture(std::string("/usr/bin/python3 -c \"import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
                          "print(ascii([[(k,v,type(v).__name__) for k,v in r.items()] for r in d]))\" ") +
                  path,
              status);
  // Removed before the checks, because a failing ASSERT leaves the function at once and would
  // leave the file behind.
  std::filesystem::remove(path);
  ASSERT_EQ(status, 0) << out.str();
  EXPECT_EQ(seen,
            "[[('id', 1, 'int'), ('name', 'Smith, \"Jr\"\\r\\nline 2 \\u20ac', 'str'), ('amount', 2.5, 'float'), "
            "('ok', True, 'bool'), ('wide', '\\u4e2d\\xe9', 'str')], [('id', -2, 'int'), ('name', None, 'NoneType'), "
            "('amount', None, 'NoneType'), ('ok', False, 'bool'), ('wide', None, 'NoneType')]]\n");
}

// ---- the shell running statements -----------------------------------------------

TEST_F(ShellSql, StatementsRunOneByOneAndPrintTheirRows) {
  // The same query is scripted twice, since the shell passes on the line break inside a statement
  // and the runner compares whole texts.
  Query("SELECT id FROM t", {{"id", engine::atInteger}}, {{Int(7)}, {Int(8)}});
  Query("SELECT id\nFROM t", {{"id", engine::atInteger}}, {{Int(7)}, {Int(8)}});
  FRunner->Script["DELETE FROM t"].Affected = 2;
  FRunner->Script["INSERT INTO t VALUES ('\xE9')"].Affected = 1;
  // The last statement has no semicolon and is run at the end of the input. The DELETE comes
  // before .changes on, so its two rows are not reported when it runs, but they do count in the
  // total.
  ASSERT_TRUE(
      RunScript(".headers on\n"
                "SELECT id\n"
                "FROM t; DELETE FROM t;\n"
                ".changes on\n"
                "INSERT INTO t VALUES ('\xC3\xA9');\n"
                "  SELECT id FROM t\n"))
      << FErr.str();
  EXPECT_EQ(FRunner->Executed, (std::vector<std::string>{"SELECT id\nFROM t", "DELETE FROM t",
                                                         "INSERT INTO t VALUES ('\xE9')", "SELECT id FROM t"}));
  // The total of 3 is the 2 rows deleted plus the 1 inserted. The insert alone gives "changes: 1".
  EXPECT_EQ(FOut.str(), "id\n7\n8\nchanges: 1   total_changes: 3\nid\n7\n8\n");
  EXPECT_EQ(FErr.str(), "");
  EXPECT_EQ(FShell.TotalChanges, 3);
}

TEST_F(ShellSql, ALineStartingWithADotInsideAStatementIsSql) {
  // The first line leaves a statement open, so the dot on the second is not taken for the start of
  // a shell command.
  ASSERT_TRUE(RunScript("SELECT a\n.5 FROM t;\n")) << FErr.str();
  EXPECT_EQ(FRunner->Executed, std::vector<std::string>{"SELECT a\n.5 FROM t"});
}

TEST_F(ShellSql, TheFirstErrorStopsAScriptAndAtATerminalTheShellGoesOn) {
  FRunner->Script["BAD"].Error = "Table 'x' not found";
  FRunner->Script["BAD"].Native = 10301;
  // BAD stops the run in the middle of its line: SELECT 2 behind it is not run, and neither is the
  // line after.
  EXPECT_FALSE(RunScript("SELECT 1;\nBAD; SELECT 2;\nSELECT 3;\n"));
  EXPECT_EQ(FRunner->Executed, (std::vector<std::string>{"SELECT 1", "BAD"}));
  EXPECT_EQ(FErr.str(), "Table 'x' not found - Native error: 10301\n");

  FRunner->Executed.clear();
  std::istringstream typed("BAD; SELECT 2;\nSELECT 3;\n");
  // At a terminal the rest of the line that failed is dropped, so SELECT 2 is skipped and SELECT 3
  // on the next line runs. The result is still false because one statement failed.
  EXPECT_FALSE(FShell.RunLines(typed, "", true, false));
  EXPECT_EQ(FRunner->Executed, (std::vector<std::string>{"BAD", "SELECT 3"}));

  // A character the code page lacks fails before anything runs.
  FRunner->Executed.clear();
  FErr.str("");
  EXPECT_FALSE(RunScript("INSERT INTO t VALUES ('\xE4\xB8\xAD');\n"));
  EXPECT_TRUE(FRunner->Executed.empty());
  EXPECT_NE(FErr.str().find("(U+4E2D) is not in the code page windows-1252"), std::string::npos) << FErr.str();
}

TEST_F(ShellSql, ModeTimerAndChangesCommands) {
  Query("SELECT 1", {{"x", engine::atInteger}}, {{Int(1)}});
  ASSERT_TRUE(RunScript(".mode json\nSELECT 1;\n.mode csv\n.timer on\nSELECT 1;\n")) << FErr.str();
  const std::string out = FOut.str();
  // Sixteen characters: ten for the JSON line with its line end, three for the CSV row "1" with
  // CRLF, and the "Run" that begins the timer line. No header precedes the 1, as headers were not
  // turned on.
  EXPECT_EQ(out.substr(0, 16), "[{\"x\":1}]\n1\r\nRun");
  // The times differ from run to run, so only the labels around them are compared.
  EXPECT_NE(out.find("Run Time: real "), std::string::npos);
  EXPECT_NE(out.find(" user "), std::string::npos);
  // An unknown mode, a word that is neither on nor off, a missing argument and one argument too
  // many.
  for (const char* bad : {".mode table", ".headers maybe", ".timer", ".changes on off"}) {
    FErr.str("");
    EXPECT_FALSE(FShell.Execute(bad)) << bad;
    EXPECT_NE(FErr.str().find("usage: "), std::string::npos) << bad << ": " << FErr.str();
  }
}

TEST_F(ShellSql, ReadRunsAFileAndNamesTheLineThatFailed) {
  FRunner->Script["BAD"].Error = "Bad";
  FRunner->Script["BAD"].Native = 30001;
  std::ofstream(File("inner.sql")) << "SELECT 'in';\n";
  std::ofstream(File("outer.sql")) << "SELECT 'out';\n.read " + File("inner.sql") + "\n\nBAD;\nSELECT 'never';\n";
  EXPECT_FALSE(FShell.Execute(".read " + File("outer.sql")));
  // The statements of the inner file run at the place of its .read, between those of the outer
  // one, and nothing after the failure runs.
  EXPECT_EQ(FRunner->Executed, (std::vector<std::string>{"SELECT 'out'", "SELECT 'in'", "BAD"}));
  EXPECT_EQ(FErr.str(), File("outer.sql") + ":4: Bad - Native error: 30001\n");

  // A file that reads itself stops at the nesting limit instead of running forever.
  FErr.str("");
  std::ofstream(File("loop.sql")) << ".read " + File("loop.sql") + "\n";
  EXPECT_FALSE(FShell.Execute(".read " + File("loop.sql")));
  EXPECT_NE(FErr.str().find(".read nested more than 16 deep"), std::string::npos) << FErr.str();
  // Each level must take its entry off the stack on failure too. Entries left behind would count
  // toward the nesting limit of a later .read.
  EXPECT_TRUE(FShell.ReadStack.empty());
  FErr.str("");
  EXPECT_FALSE(FShell.Execute(".read " + File("missing.sql")));
  EXPECT_NE(FErr.str().find("cannot open"), std::string::npos);
  // A folder reads as no line at all; it is refused, not run as an empty file.
  FErr.str("");
  EXPECT_FALSE(FShell.Execute(".read " + FFolder));
  EXPECT_EQ(FErr.str(), "tessql: cannot read " + FFolder + ": it is a folder\n");
}

TEST_F(ShellSql, LinesAndStatementsAreBoundedBeforeTheyAreReadOn) {
  const size_t limit = TShell::MaxStatementBytes;
  struct Case {
    std::string script;
    const char* message;
  } cases[] = {
      {"SELECT '" + std::string(limit, 'x') + "';\nSELECT 'after';\n", "a line longer than 1048576 bytes"},
      {"SELECT 1 FROM t WHERE a IN (\n" +
           [&] {
             // Adds lines of three bytes until together they exceed the limit. No line is too long
             // by itself, so it is the check on the whole statement that must stop this one.
             std::string lines;
             while (lines.size() <= limit) lines += "1,\n";
             return lines;
           }() +
           "1);\nSELECT 'after';\n",
       "a statement longer than 1048576 bytes"},
      {std::string("SELECT 'a") + '\0' + "b';\nSELECT 'after';\n", "the statement holds a NUL byte (at offset 9)"},
  };
  for (const Case& c : cases) {
    FRunner->Executed.clear();
    FErr.str("");
    EXPECT_FALSE(RunScript(c.script));
    // The message is cut to 200 characters in case of a failure, since these scripts are more than
    // a megabyte long.
    EXPECT_NE(FErr.str().find(c.message), std::string::npos) << FErr.str().substr(0, 200);
    EXPECT_TRUE(FRunner->Executed.empty()) << FRunner->Executed.size();
    // At a terminal the shell reports it and goes on with the next line.
    FRunner->Executed.clear();
    std::istringstream typed(c.script);
    EXPECT_FALSE(FShell.RunLines(typed, "", true, false));
    // The whole overlong statement is skipped up to its own end. If only the line that broke the
    // limit were dropped, its remaining part would run as a statement of its own.
    EXPECT_EQ(FRunner->Executed, std::vector<std::string>{"SELECT 'after'"});
  }
  // A statement too long and never ended leaves nothing to run at the end of the input.
  FRunner->Executed.clear();
  // The lines after the overrun are short enough by themselves. They would run as a statement at
  // the end of the input if the shell forgot that the one it is skipping has not ended.
  std::istringstream unended("SELECT 1 FROM t WHERE a IN (\n" + std::string(limit, '1') + "\n" +
                             std::string(limit / 2, '2') + "\n" + std::string(limit / 2, '3') + "\n");
  EXPECT_FALSE(FShell.RunLines(unended, "", true, false));
  EXPECT_TRUE(FRunner->Executed.empty()) << FRunner->Executed.size();
  // An input without line ends is not read far past the limit.
  TEndlessBuffer endless('x');
  std::istream in(&endless);
  EXPECT_FALSE(FShell.RunLines(in, "", false, true));
  // The slack of 8192 bytes is two pieces of the endless buffer, which counts a piece as served as
  // soon as it is handed over.
  EXPECT_LE(endless.Served, limit + 8192);
  // A command given whole is held to the same limit.
  FErr.str("");
  EXPECT_FALSE(FShell.Execute("SELECT '" + std::string(limit, 'y') + "'"));
  EXPECT_NE(FErr.str().find("a command longer than 1048576 bytes"), std::string::npos);
}

// ---- .import --------------------------------------------------------------------

TEST(ImportCsv, ARecordIsBoundedAndANulByteStopsTheReading) {
  // A record without end stops at the limit, with no more read than a piece beyond it.
  TEndlessBuffer endless('x');
  std::istream in(&endless);
  TCsvReader reader(in);
  std::vector<TCsvField> record;
  try {
    reader.Next(record);
    ADD_FAILURE() << "an endless record was read";
  } catch (const std::runtime_error& e) {
    // The leading 1 is the line on which the record began. The limit in the text, 16777216, is 2
    // to the power of 24.
    EXPECT_EQ(std::string(e.what()),
              "1: a record longer than 16777216 bytes, which no CSV text of a table holds; "
              "nothing more is read");
  }
  // Allows 131072 bytes beyond the limit, because the reader takes its input in pieces and finds
  // the overrun only after a piece has arrived.
  EXPECT_LE(endless.Served, TCsvReader::MaxRecordBytes + (size_t{1} << 17));
  // A NUL byte fails at once, naming its line.
  for (const std::string& text : {std::string("a,b\n\"c\nd\",e\0f\n", 14), std::string("\0", 1)}) {
    std::istringstream nul(text);
    TCsvReader nulReader(nul);
    try {
      // Reads past the good records before the NUL; the loop is expected to end by the exception
      // and not by a false.
      while (nulReader.Next(record)) {
      }
      ADD_FAILURE() << "a NUL byte was read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string(text.size() > 1 ? "3" : "1") +
                                           ": a NUL byte, which no text value can hold (is this a CSV file?)");
    }
  }
  // Records are found across the pieces the file is read in, also a doubled
  // quote split between two of them; lines count on.
  const std::string first = "\"" + std::string(65534, 'a') + "\"\"b\nc\",2\r\n";
  std::istringstream pieces(first + "next,3\n");
  TCsvReader piecesReader(pieces);
  ASSERT_TRUE(piecesReader.Next(record));
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0].Text, std::string(65534, 'a') + "\"b\nc");
  EXPECT_EQ(piecesReader.Line(), 1);
  ASSERT_TRUE(piecesReader.Next(record));
  EXPECT_EQ(record[0].Text, "next");
  EXPECT_EQ(piecesReader.Line(), 3);
  EXPECT_FALSE(piecesReader.Next(record));
}

TEST(ImportCsv, RecordsOfRfc4180Text) {
  std::vector<int64_t> lines;
  auto records = ParseCsvRecords("a,\"b,\"\"c\"\"\",\r\n\"two\nlines\",\"\",x\ny\r\n,\n", lines);
  ASSERT_EQ(records.size(), 4u);
  ASSERT_EQ(records[0].size(), 3u);
  EXPECT_EQ(records[0][1].Text, "b,\"c\"");
  // An empty field without quotes is NULL, even when it is the last one before the line end.
  EXPECT_TRUE(records[0][2].Null);
  EXPECT_EQ(records[1][0].Text, "two\nlines");
  EXPECT_FALSE(records[1][1].Null);  // "" is an empty text, not NULL
  EXPECT_EQ(records[1][1].Text, "");
  EXPECT_EQ(records[2].size(), 1u);
  EXPECT_EQ(records[3].size(), 2u);
  EXPECT_EQ(lines, (std::vector<int64_t>{1, 2, 4, 5}));
  EXPECT_EQ(ParseCsvRecords("", lines).size(), 0u);
  // A lone CR inside a bare field is text.
  EXPECT_EQ(ParseCsvRecords("a\rb\n", lines)[0][0].Text, "a\rb");
  // Two malformed texts: a quote that is never closed, and characters between a closing quote and
  // the next delimiter.
  for (const char* bad : {"\"open", "a,\"b\"c\n"}) EXPECT_THROW(ParseCsvRecords(bad, lines), std::runtime_error) << bad;
  // A closing bracket inside the name is doubled, since a single one would end the name early.
  EXPECT_EQ(QuotedName("od]d"), "[od]]d]");
}

TEST_F(ShellSql, ImportTypesEveryValueAndCommitsOnce) {
  // The import learns the types of the columns from a query whose condition is never true. It
  // returns the columns and no rows, so this answer must be scripted before an import can run.
  Query("SELECT * FROM [contacts] WHERE 1=0", {{"id", engine::atInteger}, {"name", engine::atString}}, {});
  std::ofstream(File("in.csv"), std::ios::binary) << "id,name\r\n1,\"O'Brien; \xC3\xA9\"\r\n2,\r\n";
  // Without --skip 1 the title line would be taken as a record, and "id" would have to become an
  // integer.
  ASSERT_TRUE(FShell.Execute(".import --skip 1 " + File("in.csv") + " contacts")) << FErr.str();
  const std::string insert = "INSERT INTO [contacts] VALUES (:p0, :p1)";
  // The insert text is the same for both records, as only the parameters change. One transaction
  // encloses them all.
  EXPECT_EQ(FRunner->Executed, (std::vector<std::string>{"SELECT * FROM [contacts] WHERE 1=0", "START TRANSACTION",
                                                         insert, insert, "COMMIT"}));
  ASSERT_EQ(FRunner->ParamsSeen.size(), 2u);
  EXPECT_EQ(FRunner->ParamsSeen[0][0].DataType(), engine::btInteger);
  EXPECT_EQ(FRunner->ParamsSeen[0][0].AsInteger(), 1);
  EXPECT_EQ(FRunner->ParamsSeen[0][1].AsString(), "O'Brien; \xE9");  // a parameter: no quoting needed
  EXPECT_EQ(FRunner->ParamsSeen[1][0].AsInteger(), 2);
  // The second record ends after its comma, an empty field without quotes, and so gives NULL.
  EXPECT_TRUE(FRunner->ParamsSeen[1][1].IsNull());
  // The runner answers the INSERT with 0 rows affected because its text is not in the script, so
  // this 2 must come from the number of records imported.
  EXPECT_EQ(FShell.TotalChanges, 2);
}

TEST_F(ShellSql, ImportNamedColumnsOfTextInTheCodePage) {
  // With --columns the types are asked for just the named columns, in the order given, so the
  // scripted text differs from that of a plain import.
  Query("SELECT [name], [e-mail] FROM [contacts] WHERE 1=0", {{"name", engine::atString}, {"e-mail", engine::atString}},
        {});
  std::ofstream(File("ansi.csv"), std::ios::binary) << "Caf\xE9 \x80,a@b\r\n";
  ASSERT_TRUE(FShell.Execute(".import --ansi --columns name,e-mail " + File("ansi.csv") + " contacts")) << FErr.str();
  // Index 2, behind the query for the types and START TRANSACTION.
  EXPECT_EQ(FRunner->Executed[2], "INSERT INTO [contacts] ([name], [e-mail]) VALUES (:p0, :p1)");
  ASSERT_EQ(FRunner->ParamsSeen.size(), 1u);
  EXPECT_EQ(FRunner->ParamsSeen[0][0].AsString(), "Caf\xE9 \x80");
  // The same bytes read as UTF-8 are refused, naming where.
  FErr.str("");
  EXPECT_FALSE(FShell.Execute(".import --columns name,e-mail " + File("ansi.csv") + " contacts"));
  // The bytes of "Caf" are at offsets 0 to 2, so the first one that is not UTF-8 is at offset 3.
  EXPECT_NE(FErr.str().find("the byte 0xE9 at offset 3 is not UTF-8 text (--ansi reads"), std::string::npos)
      << FErr.str();
}

TEST_F(ShellSql, AFailingImportRollsEverythingBack) {
  Query("SELECT * FROM [t] WHERE 1=0", {{"id", engine::atInteger}, {"name", engine::atString}}, {});
  struct Case {
    // Each text has a good first record, so the failure comes after the import may already have
    // inserted a row. The offset in the third case counts from the start of the file: four bytes
    // for the first line, then "2" and the comma, which puts 0xFF at 6.
    std::string csv;
    std::string message;
  } cases[] = {
      {"1,a\n2,b,c\n", "bad.csv:2: 3 values where t has 2 columns"},
      {"1,a\nx2,b\n", "bad.csv:2: id: "},
      {"1,a\n2,\xFF\n", "the byte 0xFF at offset 6 is not UTF-8 text"},
      {"1,a\n2,\"b\n", "bad.csv:2: a quoted field is not closed"},
      {"1,a\n2,fails\n", "bad.csv:2: Key violation - Native error: 20020"},
  };
  // A row that fails in the engine cannot be scripted by its text, because each INSERT has the
  // same one. The hook looks at the second parameter instead, after making sure that it exists and
  // is not NULL.
  FRunner->Hook = [](const std::string& text, engine::TTesSQLParams& params) {
    if (text.rfind("INSERT", 0) == 0 && params.Count() == 2 && !params[1].IsNull() && params[1].AsString() == "fails")
      throw engine::ETesException(20020, "Key violation");
  };
  for (const Case& c : cases) {
    FRunner->Executed.clear();
    FErr.str("");
    std::ofstream(File("bad.csv"), std::ios::binary) << c.csv;
    EXPECT_FALSE(FShell.Execute(".import " + File("bad.csv") + " t"));
    EXPECT_NE(FErr.str().find(c.message), std::string::npos) << c.csv << ": " << FErr.str();
    // Either nothing started, or the transaction was rolled back and never committed.
    const auto& done = FRunner->Executed;
    const bool started = std::find(done.begin(), done.end(), "START TRANSACTION") != done.end();
    EXPECT_EQ(std::find(done.begin(), done.end(), "COMMIT"), done.end()) << c.csv;
    // Holds both ways: a transaction that was started must end in ROLLBACK as its last statement,
    // and without a start there must be no ROLLBACK at the end.
    EXPECT_EQ(started, !done.empty() && done.back() == "ROLLBACK") << c.csv;
  }
  // The file is given but no table, so the command is refused for its form before any import.
  EXPECT_FALSE(FShell.Execute(".import " + File("bad.csv")));
  EXPECT_NE(FErr.str().find("usage: .import"), std::string::npos);
}

// ---- .export --------------------------------------------------------------------

// The tricky cells of the text writers: delimiters, quotes, line breaks, Tab,
// empty and blank cells, and characters 0x80 to 0xFF of the code page.
std::shared_ptr<TFakeResult> TrickyRows() {
  // Each row has a purpose. The first has a CRLF and a number with a leading zero, the second a
  // lone CR, a Tab and a NULL, the third blanks, high bytes, an empty text and a NULL. NULL and
  // the empty text share a column, so a test can see where a writer treats them alike.
  return std::make_shared<TFakeResult>(std::vector<TFakeColumn>{{"company or name", engine::atString},
                                                                {"remarks", engine::atString},
                                                                {"zipcode", engine::atString},
                                                                {"COUNT(*)", engine::atInteger}},
                                       std::vector<std::vector<TTesVariant>>{
                                           {Text("Smith, Jones & <Sons>"), Text("two\r\nlines"), Text("0123"), Int(3)},
                                           {Text("12\" screen; \"x\""), Text("lone\rCR\tand tab"), Null(), Int(-1)},
                                           {Text("   "), Text("\x80 \x93quoted\x94 \xE9\xFF"), Text(""), Null()},
                                       });
}

struct TPeer {
  int status = -1;
  std::string out;
};

TPeer Python(const std::string& script, const std::string& file) {
  TPeer peer;
  // The script stands in single quotes for the shell, so it must not contain one itself; this is
  // why the scripts use double quotes. The file name is not quoted and must have no blanks.
  // Standard error is merged in, so a Python traceback shows up in the failure message.
  peer.out = Capture("/usr/bin/python3 -c '" + script + "' " + file + " 2>&1", peer.status);
  return peer;
}

TEST_F(ShellSql, ExportCsvIsReadBackByPythonsCsvModule) {
  const std::string select = "SELECT * FROM contacts";
  struct Case {
    std::string options;
    char delimiter;
  } cases[] = {{"--header", ','},
               {"--header --delimiter semicolon --always-quote", ';'},
               {"--header --delimiter tab --quote-empty", '\t'}};
  for (const Case& c : cases) {
    // A new result for each run, so that no run depends on where the last one left the cursor.
    FRunner->Script[select].Rows = TrickyRows();
    const std::string file = File("out.csv");
    ASSERT_TRUE(FShell.Execute(".export csv " + file + " " + c.options + " " + select + ";")) << FErr.str();
    // Python reads the cells back; the writer's 0x0B line break inside quotes is its own convention.
    const std::string delimiter = c.delimiter == '\t' ? "\\t" : std::string(1, c.delimiter);
    TPeer peer = Python(
        "import csv,sys\nfor r in csv.reader(open(sys.argv[1],encoding=\"cp1252\",newline=\"\"),"
        "delimiter=\"" +
            delimiter + "\"): print(ascii(r))",
        file);
    ASSERT_EQ(peer.status, 0) << peer.out;
    // The line break inside a cell is the only thing that differs between the options: \n with
    // --always-quote, 0x0B without. NULL and the empty text both read back as ''.
    EXPECT_EQ(peer.out,
              "['company or name', 'remarks', 'zipcode', 'COUNT(*)']\n"
              "['Smith, Jones & <Sons>', 'two" +
                  std::string(c.options.find("always") != std::string::npos ? "\\n" : "\\x0b") +
                  "lines', '0123', '3']\n"
                  "['12\" screen; \"x\"', 'lone\\rCR\\tand tab', '', '-1']\n"
                  "['   ', '\\u20ac \\u201cquoted\\u201d \\xe9\\xff', '', '']\n")
        << c.options;
  }
  // Without --header no title line: the file starts with the first row.
  FRunner->Script[select].Rows = TrickyRows();
  ASSERT_TRUE(FShell.Execute(".export csv " + File("plain.csv") + " " + select));
  // The 26 characters reach to the first letter of the second cell, enough to show the first row
  // with its quotes and delimiter.
  EXPECT_EQ(Slurp(File("plain.csv")).substr(0, 26), "\"Smith, Jones & <Sons>\",\"t");
}

TEST_F(ShellSql, ExportXmlIsWellFormedAndGivesBackTheTexts) {
  const std::string select = "SELECT * FROM contacts";
  FRunner->Script[select].Rows = TrickyRows();
  const std::string file = File("out.xml");
  ASSERT_TRUE(FShell.Execute(".export xml \"" + file + "\" --header " + select)) << FErr.str();
  const std::string bytes = Slurp(file);
  EXPECT_EQ(bytes.substr(0, 57), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<records>\r\n");
  // Default names: spaces removed, a character no XML name may hold becomes "_".
  EXPECT_NE(bytes.find("<companyorname>company or name</companyorname>"), std::string::npos);
  // Each of the three characters "(", "*" and ")" becomes an underscore, so COUNT(*) gives
  // COUNT___.
  EXPECT_NE(bytes.find("<COUNT___>3</COUNT___>"), std::string::npos) << bytes;
  int status = 0;
  const std::string text = Capture("xmllint --noout " + file + " 2>&1", status);
  EXPECT_EQ(status, 0) << text;
  TPeer peer = Python(
      "import sys,xml.etree.ElementTree as E\nfor r in E.parse(sys.argv[1]).getroot(): print(ascii([(c.tag,c.text) "
      "for c in r]))",
      file);
  ASSERT_EQ(peer.status, 0) << peer.out;
  // With --header the titles form a first record under the same element names. A NULL or empty
  // cell has no element at all: the second record lacks zipcode, and the third lacks both zipcode
  // and COUNT___. A cell of blanks is kept.
  EXPECT_EQ(peer.out,
            "[('companyorname', 'company or name'), ('remarks', 'remarks'), ('zipcode', 'zipcode'), ('COUNT___', "
            "'COUNT(*)')]\n"
            "[('companyorname', 'Smith, Jones & <Sons>'), ('remarks', 'two\\nlines'), ('zipcode', '0123'), "
            "('COUNT___', '3')]\n"
            "[('companyorname', '12\" screen; \"x\"'), ('remarks', 'lone\\nCR\\tand tab'), ('COUNT___', '-1')]\n"
            "[('companyorname', '   '), ('remarks', '\\u20ac \\u201cquoted\\u201d \\xe9\\xff')]\n");
  // Names given by hand; one too few gives FIELD3 for the last column.
  FRunner->Script[select].Rows = TrickyRows();
  // Three names for four columns. The number in the made-up name counts from 0, so the fourth
  // column is FIELD3.
  ASSERT_TRUE(FShell.Execute(".export xml " + file + " --names Name,Remark,Zip " + select)) << FErr.str();
  EXPECT_NE(Slurp(file).find("<FIELD3>3</FIELD3>"), std::string::npos);
  EXPECT_FALSE(FShell.Execute(".export xml " + file + " --names Name,2nd " + select));
  EXPECT_NE(FErr.str().find("\"2nd\" is not an XML name"), std::string::npos) << FErr.str();
}

TEST_F(ShellSql, ExportHtmlCellsReadBackAsTheirTexts) {
  const std::string select = "SELECT * FROM contacts";
  FRunner->Script[select].Rows = TrickyRows();
  const std::string file = File("out.html");
  ASSERT_TRUE(FShell.Execute(".export html " + file + " --header " + select)) << FErr.str();
  // The parser puts "<br>" into a cell's text for each such tag, so line breaks can be compared.
  // The cell flag keeps out the white space between the cells.
  TPeer peer = Python(
      "import sys,html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      " rows=[]\n"
      " cell=False\n"
      " def handle_starttag(s,t,a):\n"
      "  if t==\"tr\": s.rows.append([])\n"
      "  if t==\"td\": s.rows[-1].append(\"\"); s.cell=True\n"
      "  if t==\"br\": s.rows[-1][-1]+=\"<br>\"\n"
      " def handle_endtag(s,t):\n"
      "  if t==\"td\": s.cell=False\n"
      " def handle_data(s,d):\n"
      "  if s.cell: s.rows[-1][-1]+=d\n"
      "p=P(convert_charrefs=True); p.feed(open(sys.argv[1],encoding=\"cp1252\",newline=\"\").read())\n"
      "for r in p.rows: print(ascii(r))",
      file);
  ASSERT_EQ(peer.status, 0) << peer.out;
  // Blank, empty and NULL cells all come out holding a single <br>. A CRLF gives <br> followed by
  // a line end, a lone CR just the <br>.
  EXPECT_EQ(peer.out,
            "['company or name', 'remarks', 'zipcode', 'COUNT(*)']\n"
            "['Smith, Jones & <Sons>', 'two<br>\\nlines', '0123', '3']\n"
            "['12\" screen; \"x\"', 'lone<br>CR\\tand tab', '<br>', '-1']\n"
            "['<br>', '\\u20ac \\u201cquoted\\u201d \\xe9\\xff', '<br>', '<br>']\n");
}

TEST_F(ShellSql, ExportXlsIsReadByXlrdAndMergesIntoAnExistingFile) {
  const std::string select = "SELECT * FROM contacts";
  const std::string file = File("out.xls");
  FRunner->Script[select].Rows = TrickyRows();
  ASSERT_TRUE(FShell.Execute(".export xls " + file + " --header " + select)) << FErr.str();
  FRunner->Script["SELECT 2"].Rows = std::make_shared<TFakeResult>(
      std::vector<TFakeColumn>{{"n", engine::atInteger}}, std::vector<std::vector<TTesVariant>>{{Int(41)}, {Int(42)}});
  // The file exists already, so this export adds a second sheet to it instead of replacing the
  // workbook.
  ASSERT_TRUE(FShell.Execute(".export xls " + file + " --sheet Other SELECT 2")) << FErr.str();
  // With formatting_info set, xlrd also reports blank cells, as type 6. Type 1 is a text and type
  // 2 a number, so the script shows how each value was stored.
  const std::string script =
      "import sys,xlrd\nb=xlrd.open_workbook(sys.argv[1],formatting_info=True)\n"
      "for s in b.sheets():\n print(s.name)\n for r in range(s.nrows): print(ascii([(c.ctype,c.value) for c in "
      "s.row(r)]))";
  TPeer peer = Python(script, file);
  ASSERT_EQ(peer.status, 0) << peer.out;
  // Digit-only texts become numbers; a multi-line remark keeps its line break as LF.
  EXPECT_EQ(peer.out,
            "Zindo\n"
            "[(1, 'company or name'), (1, 'remarks'), (1, 'zipcode'), (1, 'COUNT(*)')]\n"
            "[(1, 'Smith, Jones & <Sons>'), (1, 'two\\nlines'), (2, 123.0), (2, 3.0)]\n"
            "[(1, '12\" screen; \"x\"'), (1, 'lone\\nCR\\tand tab'), (6, ''), (2, -1.0)]\n"
            "[(1, '   '), (1, '\\u20ac \\u201cquoted\\u201d \\xe9\\xff'), (6, ''), (6, '')]\n"
            "Other\n[(2, 41.0)]\n[(2, 42.0)]\n");
  // Exporting again into the same file replaces the sheet's rows and keeps the other sheet.
  FRunner->Script["SELECT 3"].Rows = std::make_shared<TFakeResult>(
      std::vector<TFakeColumn>{{"x", engine::atString}}, std::vector<std::vector<TTesVariant>>{{Text("only")}});
  ASSERT_TRUE(FShell.Execute(".export xls " + file + " SELECT 3")) << FErr.str();
  peer = Python(script, file);
  // Without --sheet the rows go to the sheet Zindo. Its four old rows are gone, not just the first
  // one overwritten, and it keeps its place before Other.
  EXPECT_EQ(peer.out, "Zindo\n[(1, 'only')]\nOther\n[(2, 41.0)]\n[(2, 42.0)]\n");
}

TEST_F(ShellSql, ExportXlsIntoALibreOfficeWorkbookKeepsItsSheetAndLibreOfficeReadsBoth) {
  // LibreOffice makes the workbook, tessql adds its sheet, LibreOffice reads every sheet back.
  const std::string profile = "-env:UserInstallation=file://" + File("profile");
  std::ofstream(File("stock.csv"), std::ios::binary) << "name,qty\r\nWidget,3\r\n";
  int status = 0;
  std::string log = Capture(
      "soffice " + profile + " --headless --convert-to xls --outdir " + FFolder + " " + File("stock.csv") + " 2>&1",
      status);
  ASSERT_EQ(status, 0) << log;
  // Checked besides the exit status, since what the next step needs is the file itself.
  ASSERT_TRUE(std::filesystem::exists(File("stock.xls"))) << log;
  const std::string select = "SELECT * FROM contacts";
  FRunner->Script[select].Rows = TrickyRows();
  ASSERT_TRUE(FShell.Execute(".export xls " + File("stock.xls") + " --header " + select)) << FErr.str();

  // The files read back get a folder of their own, apart from the stock.csv that the workbook was
  // made from.
  std::filesystem::create_directory(File("back"));
  // The -1 at the end of the filter options asks for every sheet. Each gets its own file, named
  // after the workbook and the sheet, which gives stock-stock.csv and stock-Zindo.csv.
  log = Capture("cd " + File("back") + " && soffice " + profile +
                    " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,"
                    "false,-1' --outdir " +
                    File("back") + " " + File("stock.xls") + " 2>&1",
                status);
  ASSERT_EQ(status, 0) << log;
  const std::string read =
      "import csv,sys\nfor r in csv.reader(open(sys.argv[1],encoding=\"utf-8\",newline=\"\")): "
      "print(ascii(r))";
  TPeer stock = Python(read, File("back/stock-stock.csv"));
  EXPECT_EQ(stock.out, "['name', 'qty']\n['Widget', '3']\n") << log;
  TPeer zindo = Python(read, File("back/stock-Zindo.csv"));
  // The zipcode "0123" was stored as a number and so comes back as 123, without its leading zero.
  EXPECT_EQ(zindo.out,
            "['company or name', 'remarks', 'zipcode', 'COUNT(*)']\n"
            "['Smith, Jones & <Sons>', 'two\\nlines', '123', '3']\n"
            "['12\" screen; \"x\"', 'lone\\nCR\\tand tab', '', '-1']\n"
            "['   ', '\\u20ac \\u201cquoted\\u201d \\xe9\\xff', '', '']\n")
      << log;
}

TEST_F(ShellSql, RichTextIsWrittenAsItsPlainTextByEveryWriter) {
  const std::string select = "SELECT * FROM notes";
  // Builds the rows anew for each format. The second column starts with a brace but is no rich
  // text, so it must pass through unchanged.
  auto rows = [] {
    return std::make_shared<TFakeResult>(
        std::vector<TFakeColumn>{{"note", engine::atString}, {"other", engine::atString}},
        std::vector<std::vector<TTesVariant>>{{Text("{\\rtf1\\ansi hello \\b world\\b0}"), Text("{curly} stays")}});
  };
  struct Case {
    std::string format;
    std::string plain;  // how the plain text stands in the file
  } cases[] = {{"csv", "hello world,{curly} stays"},
               {"xml", "<note>hello world</note>"},
               {"html", ">hello world</td>"},
               {"xls", ""}};
  for (const Case& c : cases) {
    FRunner->Script[select].Rows = rows();
    const std::string file = File("notes." + c.format);
    ASSERT_TRUE(FShell.Execute(".export " + c.format + " " + file + " " + select)) << FErr.str();
    const std::string bytes = Slurp(file);
    if (c.format == "xls") {
      TPeer peer = Python(
          "import sys,xlrd\nprint(ascii(xlrd.open_workbook(sys.argv[1]).sheet_by_name(\"Zindo\").row_values(0)))",
          file);
      EXPECT_EQ(peer.out, "['hello world', '{curly} stays']\n");
    } else {
      EXPECT_NE(bytes.find(c.plain), std::string::npos) << c.format << ": " << bytes;
      // Looks for a leftover of the markup, as a writer could put out the plain text and the raw
      // one as well.
      EXPECT_EQ(bytes.find("rtf1"), std::string::npos) << c.format << ": " << bytes;
    }
  }
}

TEST_F(ShellSql, ExportRefusesWhatItCannotWrite) {
  FRunner->Script["SELECT 1"].Rows = TrickyRows();
  FRunner->Script["DELETE FROM t"].Affected = 1;
  struct Case {
    // Most of these fail on the command text alone. Only the DELETE and the folder that does not
    // exist get as far as the parse.
    std::string command;
    const char* message;
  } cases[] = {
      {".export", "usage: .export"},
      {".export pdf x.pdf SELECT 1", "usage: .export"},
      {".export csv " + File("a.csv"), "usage: .export"},
      {".export csv " + File("a.csv") + " --sheet S SELECT 1", "no option --sheet for .export csv"},
      {".export csv " + File("a.csv") + " --delimiter pipe SELECT 1", "--delimiter takes auto"},
      {".export xml " + File("a.xml") + " --names", "--names needs a value"},
      {".export csv " + File("a.csv") + " DELETE FROM t", "needs a statement that returns rows"},
      {".export csv " + File("no/such/dir/a.csv") + " SELECT 1", "Cannot create file"},
      // Sheet names the workbook would have to mend.
      {".export xls " + File("a.xls") + " --sheet a/b SELECT 1", "a sheet name cannot hold any of : \\ / ? * [ ]"},
      {".export xls " + File("a.xls") + " --sheet \"Q1: sales\" SELECT 1", "cannot hold any of"},
      {".export xls " + File("a.xls") + " --sheet \"'quoted'\" SELECT 1", "cannot begin or end with an apostrophe"},
      {".export xls " + File("a.xls") + " --sheet " + std::string(32, 's') + " SELECT 1", "at most 31 characters"},
  };
  for (const Case& c : cases) {
    FErr.str("");
    EXPECT_FALSE(FShell.Execute(c.command)) << c.command;
    EXPECT_NE(FErr.str().find(c.message), std::string::npos) << c.command << ": " << FErr.str();
  }
  // Several refused commands named this file, so its absence shows that they were refused before
  // the file was created.
  EXPECT_FALSE(std::filesystem::exists(File("a.csv")));
  EXPECT_FALSE(std::filesystem::exists(File("a.xls")));
  // The statement that is no query was judged by its parse and never run.
  EXPECT_EQ(FRunner->Parsed, (std::vector<std::string>{"DELETE FROM t", "SELECT 1"}));
  EXPECT_EQ(std::count(FRunner->Executed.begin(), FRunner->Executed.end(), "DELETE FROM t"), 0);
}

TEST_F(ShellSql, ADatabaseSignatureIsFoundWhereverItStands) {
  // The signature and the header size after it (76, little-endian), as the engine looks for them.
  const std::string signature = std::string("TESSARALDATABASE") + '\x4C' + '\0';
  constexpr size_t kPiece = size_t{1} << 20;
  struct Case {
    size_t size;
    // The places are chosen around multiples of 1 MiB: at kPiece - 7 the first 7 bytes lie before
    // the border and 11 after it, at 2 * kPiece - 1 only the first byte lies before it. A search
    // that looked at each piece alone would miss both.
    size_t at;
    std::string mark;
    bool holds;
  } cases[] = {
      {100, 0, signature, true},
      {3 * kPiece, kPiece - 7, signature, true},  // across the border of two reads
      {3 * kPiece, 2 * kPiece - 1, signature, true},
      {3 * kPiece, 3 * kPiece - signature.size(), signature, true},                         // at the very end
      {3 * kPiece, kPiece - 7, "TESSARALDATABASE\x4D", false},                              // another header size
      {100, 100 - signature.size() + 1, signature.substr(0, signature.size() - 1), false},  // cut short
  };
  for (const Case& c : cases) {
    // The filling is the first letter of the signature, so the search meets a false start at each
    // byte before the real one.
    std::string bytes(c.size, 'T');
    bytes.replace(c.at, c.mark.size(), c.mark);
    bytes.resize(c.size);
    std::ofstream(File("f.bin"), std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(HoldsDatabaseSignature(File("f.bin")), c.holds) << c.size << " at " << c.at;
    if (c.holds) {
      // The same file is refused or accepted depending on the last argument alone.
      EXPECT_THROW(CheckExportTarget(File("f.bin"), "", false), ERefusedTarget);
      EXPECT_NO_THROW(CheckExportTarget(File("f.bin"), "", true));
    }
  }
  // A file that cannot be found answers false and does not throw.
  EXPECT_FALSE(HoldsDatabaseSignature(File("missing.bin")));
}

TEST(QueryGridView, AForwardResultAsAGrid) {
  auto rows = TrickyRows();
  TQueryGridView view(*rows);
  // Three rows of data and the title row, which is row 0; the data therefore start at row 1.
  EXPECT_EQ(view.RowCount(), 4);
  EXPECT_EQ(view.ColCount(), 4);
  EXPECT_EQ(view.FixedRows(), 1);
  EXPECT_EQ(view.SavedText(3, 0), "COUNT(*)");
  // The view holds one data row at a time, so ExportRow must come before its cells are read.
  // SavedText takes the column first and then the row.
  view.ExportRow(2);
  EXPECT_EQ(view.SavedText(0, 2), "12\" screen; \"x\"");
  EXPECT_EQ(view.SavedText(2, 2), "");  // NULL
  view.ExportRow(3);
  EXPECT_EQ(view.SavedText(1, 3), "\x80 \x93quoted\x94 \xE9\xFF");
  const int firsts = rows->Firsts;
  // Going back starts again from the first row.
  view.ExportRow(1);
  EXPECT_EQ(view.SavedText(2, 1), "0123");
  EXPECT_EQ(rows->Firsts, firsts + 1);
  // Rows run from 0 to 3 and columns from 0 to 3, so 4 is the first value out of range for either.
  EXPECT_THROW(view.SavedText(0, 4), std::out_of_range);
  EXPECT_THROW(view.SavedText(4, 1), std::out_of_range);
}

TEST(QueryGridView, TextViewsGiveTheTextsOfTheRowMovedTo) {
  // A long text, then shorter, empty and NULL ones in the same column: a reused
  // buffer must not keep a tail of the one before.
  const std::string longText(300, 'L');
  auto rows =
      std::make_shared<TFakeResult>(std::vector<TFakeColumn>{{"name", engine::atString}, {"count", engine::atInteger}},
                                    std::vector<std::vector<TTesVariant>>{{Text(longText), Int(12345)},
                                                                          {Text("short"), Int(7)},
                                                                          {Text(""), Null()},
                                                                          {Null(), Int(-40)},
                                                                          {Text(longText + "!"), Int(0)}});
  // Indexed by data row from 0, while the view counts the title as row 0; hence the row - 1 below.
  const std::vector<std::vector<std::string>> expected = {
      {longText, "12345"}, {"short", "7"}, {"", ""}, {"", "-40"}, {longText + "!", "0"}};
  TQueryGridView view(*rows);
  // One buffer for all the calls. A view returned earlier may point into it, so each text is
  // compared before the next call.
  std::string scratch;
  EXPECT_EQ(view.SavedTextView(0, 0, scratch), "name");
  // Forward, then backward (starting again from the first row each time).
  std::vector<int> order = {1, 2, 3, 4, 5, 4, 3, 2, 1};
  for (int row : order) {
    view.ExportRow(row);
    for (int col = 0; col < 2; ++col) {
      const std::string& want = expected[static_cast<size_t>(row - 1)][static_cast<size_t>(col)];
      EXPECT_EQ(view.SavedTextView(col, row, scratch), want) << "row " << row << " col " << col;
      EXPECT_EQ(view.SavedText(col, row), want) << "row " << row << " col " << col;
    }
  }
  EXPECT_THROW(static_cast<void>(view.SavedTextView(2, 1, scratch)), std::out_of_range);
}

// --flush and .flush reach the page manager that commits: the shell's own
// before any SQL ran, the SQL runner's after, and one opened later.
TEST(ShellFlush, TheOptionAndTheCommandSetTheCommittingPages) {
  TShellOptions options;
  std::string error;
  // The process number in the name keeps two runs at the same time apart.
  const std::string folder = std::filesystem::temp_directory_path() / ("tessql-flush-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string name = folder + "/f.tdb";
  // The refused parse and the good one below use the same options object, so the flush mode
  // checked afterwards must come from the second.
  EXPECT_FALSE(ParseShellOptions({"--flush", "sometimes", name}, options, error));
  EXPECT_EQ(error, "--flush needs full or off");
  ASSERT_TRUE(ParseShellOptions({"--create", "--flush", "off", name}, options, error)) << error;
  EXPECT_EQ(options.Flush, engine::TTesFlushMode::Off);
  std::ostringstream out, err;
  {
    // No runner factory is set here, so the statements run in the real engine on a real file. The
    // block closes the shell before its folder is removed.
    TShell shell(out, err);
    RegisterStorageCommands(shell);
    RegisterSqlCommands(shell);
    ASSERT_TRUE(shell.OpenDatabase(options)) << err.str();
    // No SQL has run yet, so this is the mode that the option gave to the shell's own pages.
    EXPECT_EQ(shell.Database().Flush(), engine::TTesFlushMode::Off);
    ASSERT_TRUE(shell.Execute(".flush full"));
    EXPECT_EQ(shell.Database().Flush(), engine::TTesFlushMode::Full);
    // The first statement creates the SQL runner, which must take over the mode set by the command
    // just before and not the one from the options.
    ASSERT_TRUE(shell.Execute("CREATE TABLE t (id INTEGER)")) << err.str();
    EXPECT_EQ(shell.Database().Flush(), engine::TTesFlushMode::Full);  // the runner's, made after
    ASSERT_TRUE(shell.Execute(".flush off"));
    EXPECT_EQ(shell.Database().Flush(), engine::TTesFlushMode::Off);
    ASSERT_TRUE(shell.Execute("INSERT INTO t VALUES (1)")) << err.str();
    // A wrong word must leave the mode alone: the plain .flush after it still reports off.
    EXPECT_FALSE(shell.Execute(".flush sometimes"));
    EXPECT_NE(err.str().find("usage: .flush [full|off]"), std::string::npos) << err.str();
    ASSERT_TRUE(shell.Execute(".flush"));
  }
  // Three lines for .flush full, .flush off and the plain .flush, which reports the current mode.
  // The refused command writes only to the error stream.
  EXPECT_EQ(out.str(), "flush: full\nflush: off\nflush: off\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tools
