/*
 * Runs SQL statements for the shell, sets how they run and print, and loads CSV files into tables.
 * RegisterSqlCommands hands the functions to the TShell, which calls them with itself as the
 * argument. Settings and totals live in the shell (Output, Timer, Changes, TotalChanges,
 * ReadStack), so they last from one command to the next. A statement is checked, converted to the
 * ANSI code page and run by shell.Sql(), and then its rows or change count are printed. Failures
 * leave as exceptions for the shell to report.
 */
#include "tools/tessql/SqlCommands.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <stdexcept>

#include "engine/common/DataTypes.h"
#include "engine/common/Exception.h"
#include "tools/tessql/OutputModes.h"
#include "tools/tessql/PlanCommands.h"
#include "tools/tessql/Shell.h"
#include "tools/tessql/TerminalText.h"

namespace tools {

namespace {

// .read files may read others, but never without end.
constexpr size_t kMaxReadDepth = 16;

// Throws before the caller assigns anything, so a misuse leaves the setting as it was. Only the
// exact lower-case words match.
bool OnOff(const std::vector<std::string>& arguments, const char* command) {
  if (arguments.size() == 1 && arguments[0] == "on") return true;
  if (arguments.size() == 1 && arguments[0] == "off") return false;
  throw std::runtime_error(std::string("usage: ") + command + " on|off");
}

// A reading has no meaning alone: RunSql subtracts two of them. Real comes from the steady clock,
// so setting the system time during a statement does not distort it. User and System are processor
// seconds of the whole process, all its threads included.
struct TClock {
  std::chrono::steady_clock::time_point Real;
  double User = 0;
  double System = 0;

  static TClock Now() {
    TClock clock;
    clock.Real = std::chrono::steady_clock::now();
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) {
      // Seconds and microseconds join into one number: 2 s and 500000 us give 2.5.
      clock.User = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
      clock.System = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    }
    return clock;
  }
};

// The NUL check and the conversion come before shell.Sql(), so a statement they refuse does not
// cause the runner to be made.
void RunSql(TShell& shell, const std::string& statement) {
  // The engine's texts end at a NUL byte: a string with one would be stored cut short.
  if (const size_t nul = statement.find('\0'); nul != std::string::npos) {
    throw std::runtime_error("the statement holds a NUL byte (at offset " + std::to_string(nul) +
                             "), which no SQL text can hold; it is not run");
  }
  // EXPLAIN leaves here with its text not yet converted, and without touching the timer or the
  // change counts.
  if (std::string query; IsExplain(statement, query)) {
    PrintPlan(shell, query);
    return;
  }
  const std::string text = AnsiFromTerminal(statement);
  TSqlRunner& sql = shell.Sql();
  // Started after Sql(), so the first statement is not charged for opening the session. The end is
  // read after the rows are printed, so printing counts as run time.
  const TClock start = TClock::Now();
  // Parameters stay in the runner between statements; values bound by an earlier command must not
  // reach this one.
  sql.Params().Clear();
  sql.Execute(text);
  if (engine::TTesQueryResult* result = sql.Result()) {
    PrintResult(*result, shell.Output, shell.Out());
  } else {
    // A null result means the statement was no query. The total grows even while .changes is off:
    // after statements changing 3 and 2 rows, the second reports "changes: 2   total_changes: 5".
    const int64_t changes = sql.RowsAffected();
    shell.TotalChanges += changes;
    if (shell.Changes) shell.Out() << "changes: " << changes << "   total_changes: " << shell.TotalChanges << "\n";
  }
  if (shell.Timer) {
    const TClock end = TClock::Now();
    char line[128];
    std::snprintf(line, sizeof line, "Run Time: real %.3f user %.6f sys %.6f\n",
                  std::chrono::duration<double>(end.Real - start.Real).count(), end.User - start.User,
                  end.System - start.System);
    shell.Out() << line;
  }
}

void Mode(TShell& shell, const std::vector<std::string>& arguments) {
  if (arguments.size() != 1 || !ParseOutputMode(arguments[0], shell.Output.Mode)) {
    throw std::runtime_error("usage: .mode list|csv|json");
  }
}

// Opens a file of text to read; a folder is refused here, since reading one
// gives no byte and no error, and would pass for an empty file.
void OpenText(const std::string& name, std::ifstream& in) {
  // A failing stat is not an error here; the check after open reports a file that cannot be
  // opened.
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw std::runtime_error("cannot read " + name + ": it is a folder");
  }
  in.open(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + name);
}

void Read(TShell& shell, const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) throw std::runtime_error("usage: .read FILE");
  // Tested before the push, so 16 files can be open inside each other and the 17th is refused.
  // This also ends a file that reads itself.
  if (shell.ReadStack.size() >= kMaxReadDepth) {
    throw std::runtime_error(".read nested more than " + std::to_string(kMaxReadDepth) + " deep");
  }
  std::ifstream in;
  OpenText(arguments[0], in);
  shell.ReadStack.push_back(arguments[0]);
  // The destructor takes the name off on every way out, exceptions included; a name left behind
  // would use up nesting depth for good.
  struct TPop {
    TShell& Shell;
    ~TPop() { Shell.ReadStack.pop_back(); }
  } pop{shell};
  // RunLines has already printed the error, so EReported only carries the failure outward.
  if (!shell.RunLines(in, arguments[0], false, true)) throw EReported();
}

// Options may stand before, between or after the two names. A repeated --columns adds to the list,
// while a repeated --skip replaces the count.
void Import(TShell& shell, const std::vector<std::string>& arguments) {
  const char* usage = "usage: .import [--skip N] [--ansi] [--columns A,B,...] FILE TABLE";
  size_t skip = 0;
  bool ansi = false;
  std::vector<std::string> chosen;
  std::vector<std::string> names;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--ansi") {
      ansi = true;
    } else if (arguments[i] == "--columns" && i + 1 < arguments.size()) {
      const std::string list = AnsiFromTerminal(arguments[++i]);
      size_t start = 0;
      // "a,b" yields "a", moves start to 2, yields "b" and stops. An empty name, as in "a,,b" or
      // "a,", is a usage error.
      while (true) {
        const size_t comma = list.find(',', start);
        chosen.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (chosen.back().empty()) throw std::runtime_error(usage);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (arguments[i] == "--skip" && i + 1 < arguments.size()) {
      const std::string& count = arguments[++i];
      // Nine digits at most keep stoul in range, and the digit test refuses the signs and blanks
      // that stoul would accept.
      if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos || count.size() > 9) {
        throw std::runtime_error(usage);
      }
      skip = std::stoul(count);
    } else if (arguments[i].rfind("--", 0) == 0) {
      // Also reached by --columns or --skip as the last word, where no value follows.
      throw std::runtime_error(usage);
    } else {
      names.push_back(arguments[i]);
    }
  }
  if (names.size() != 2) throw std::runtime_error(usage);
  const std::string& fileName = names[0];
  std::ifstream in;
  OpenText(fileName, in);
  TCsvReader::TConvert convert;
  if (!ansi) {
    convert = [](std::string_view bytes, int64_t offset) {
      return AnsiFromTerminal(bytes, static_cast<size_t>(offset));
    };
  }
  TCsvReader reader(in, convert);
  // The next record; false at the end of the file.
  std::vector<TCsvField> record;
  // Adds the file name to read errors. It is called inside the transaction's try, so a bad record
  // late in the file also undoes the rows before it.
  auto next = [&]() {
    try {
      return reader.Next(record);
    } catch (const ETerminalTextError& e) {
      throw std::runtime_error(fileName + ": " + e.what() + " (--ansi reads text in the code page)");
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(fileName + ":" + e.what());
    }
  };

  // The runner is first asked for here, after the options and the file have passed their checks.
  TSqlRunner& sql = shell.Sql();
  const std::string table = QuotedName(AnsiFromTerminal(names[1]));
  sql.Params().Clear();
  std::string columnList;
  for (const std::string& column : chosen) columnList += (columnList.empty() ? "" : ", ") + QuotedName(column);
  // Fetches no rows, only the column names and types in the order the INSERT will use. A wrong
  // table or column name shows up here, before a transaction is open.
  sql.Execute("SELECT " + (chosen.empty() ? std::string("*") : columnList) + " FROM " + table + " WHERE 1=0");
  engine::TTesQueryResult* shape = sql.Result();
  if (!shape) throw std::runtime_error("no table " + names[1]);
  // The result is valid only until the next Execute, so names and types are copied out before
  // START TRANSACTION.
  std::vector<engine::TTesBaseType> types;
  std::vector<std::string> columns;
  std::string insert = "INSERT INTO " + table + (chosen.empty() ? "" : " (" + columnList + ")") + " VALUES (";
  // Parameter numbers follow the column positions: two chosen columns a and b of table t give
  // "INSERT INTO [t] ([a], [b]) VALUES (:p0, :p1)".
  for (int c = 0; c < shape->ColumnCount(); ++c) {
    types.push_back(engine::BaseTypeOfAdvancedType(shape->ColumnType(c)));
    columns.push_back(TerminalFromAnsi(shape->ColumnName(c)));
    insert += (c > 0 ? ", :p" : ":p") + std::to_string(c);
  }
  insert += ")";

  sql.Execute("START TRANSACTION");
  int64_t imported = 0;
  try {
    for (size_t r = 0; next(); ++r) {
      // Skipped records are still parsed, so a malformed one fails the import, but their number of
      // values is not checked.
      if (r < skip) continue;
      const std::string place = fileName + ":" + std::to_string(reader.Line()) + ": ";
      // The loop below indexes types and columns by field position, so the counts must agree
      // first.
      if (record.size() != types.size()) {
        throw std::runtime_error(place + std::to_string(record.size()) + " values where " + names[1] + " has " +
                                 std::to_string(types.size()) + " columns");
      }
      engine::TTesSQLParams& params = sql.Params();
      params.Clear();
      for (size_t c = 0; c < record.size(); ++c) {
        engine::TTesSQLParam& param = params.Add("p" + std::to_string(c));
        if (record[c].Null) {
          param.SetNull(types[c]);
          continue;
        }
        // Converting here, before the INSERT, lets the message name the column as well as the
        // line.
        try {
          param.SetAsString(record[c].Text);
          param.ConvertTo(types[c]);
        } catch (const engine::ETesException& e) {
          throw std::runtime_error(place + columns[c] + ": " + TerminalFromAnsi(e.what()));
        }
      }
      try {
        sql.Execute(insert);
      } catch (const engine::ETesException& e) {
        throw std::runtime_error(place + TerminalFromAnsi(e.what()));
      }
      ++imported;
    }
    // The last record's values are still bound and do not belong to COMMIT. A COMMIT that fails
    // goes to the ROLLBACK below too.
    sql.Params().Clear();
    sql.Execute("COMMIT");
  } catch (...) {
    try {
      sql.Params().Clear();
      sql.Execute("ROLLBACK");
    } catch (...) {
      // The first error is the one to report.
    }
    // With the inner handler finished, this rethrows the import's own error, not one raised by
    // ROLLBACK.
    throw;
  }
  // Reached only after COMMIT, so an import rolled back adds nothing to the total.
  shell.TotalChanges += imported;
}

}  // namespace

std::string QuotedName(const std::string& name) {
  std::string quoted = "[";
  for (char c : name) {
    quoted += c;
    // "a]b" becomes "[a]]b]"; a single "]" would end the name early.
    if (c == ']') quoted += ']';
  }
  return quoted + "]";
}

void RegisterSqlCommands(TShell& shell) {
  shell.SetSqlHandler(RunSql);
  shell.AddCommand(".mode", "list|csv|json: how query rows print", Mode);
  shell.AddCommand(".headers", "on|off: a first line of column names",
                   [](TShell& s, const std::vector<std::string>& a) { s.Output.Headers = OnOff(a, ".headers"); });
  shell.AddCommand(".timer", "on|off: the run time of each statement",
                   [](TShell& s, const std::vector<std::string>& a) { s.Timer = OnOff(a, ".timer"); });
  shell.AddCommand(".changes", "on|off: the rows each statement changed",
                   [](TShell& s, const std::vector<std::string>& a) { s.Changes = OnOff(a, ".changes"); });
  shell.AddCommand(".read", "FILE: run the SQL and commands of a file", Read);
  shell.AddCommand(".import",
                   "[--skip N] [--ansi] [--columns A,B,...] FILE TABLE: CSV into a table, in one transaction", Import);
}

}  // namespace tools
