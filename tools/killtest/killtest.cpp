// killtest: SIGKILL a process that changes a database, over and over, and judge
// what every kill left.
//
//   killtest [--kills N] [--seed S] [--folder DIR] [--flush] [--quiet] [--stop]
//
// A worker process (a fork of this one) opens the file through a session and
// runs statements of every kind one after the other: INSERT (single rows, many
// rows, and transactions of up to 300 rows), UPDATE, DELETE, CREATE TABLE, DROP
// TABLE, CREATE INDEX, DROP INDEX and ALTER TABLE (add, drop, modify and rename
// columns), each one drawn from a random source seeded by its step number and
// the state the statements before it left, so that this process can draw the
// very same ones. The worker reports each step on a pipe once its statement
// returned (acknowledged) and is killed with SIGKILL: either by itself just
// before a randomly chosen write to the database file or its journal (every
// moment of a commit gets hit), or by this process after a random delay.
//
// After each kill the file is judged as a user's next run would find it:
// tessql's .check (in this process, through the shell's own code: the journal
// played back, uncommitted pages returned), and the tables read through a
// session and compared with the model of every acknowledged step (plus at most
// the one in flight). It reports the kills (by the kind of statement in flight),
// damaged files (.check not ok because of problems), lost acknowledged changes
// (the file lacks a step that was acknowledged, or holds something no step
// made), leaked pages (.check's "leaked:" after the recovery), stray tables (a
// table no statement made, such as an ALTER TABLE's copy) and statements that
// failed without a kill. The exit status is 0 when every one of those is zero.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/sql/SQLExecutor.h"
#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/MemoryDatabaseData.h"
#include "engine/storage/RollbackJournal.h"
#include "engine/storage/TemporaryDatabaseData.h"
#include "platform/core/FileFaultInjection.h"
#include "tools/tessql/CheckCommands.h"
#include "tools/tessql/Shell.h"
#include "tools/tessql/StorageCommands.h"
#include "tools/tessql/TableCommands.h"

namespace {

// ---- the model: what the acknowledged statements made -------------------------

struct TColumn {
  std::string Name;
  bool Text = false;
  int Size = 0;  // of a text column
};

struct TTable {
  std::vector<TColumn> Columns;                      // "id" first, always
  std::map<std::string, std::string> Indexes;        // name -> column, besides the primary key
  std::map<int64_t, std::vector<std::string>> Rows;  // id -> values in column order
  int NextColumn = 0;
};

using TModel = std::map<std::string, TTable>;

enum TKind { kInsert, kUpdate, kDelete, kCreateTable, kDropTable, kCreateIndex, kDropIndex, kAlterTable, kKinds };
const char* const kKindNames[kKinds] = {"INSERT",     "UPDATE",       "DELETE",     "CREATE TABLE",
                                        "DROP TABLE", "CREATE INDEX", "DROP INDEX", "ALTER TABLE"};

struct TStep {
  TKind Kind = kInsert;
  std::string Sql;
  TModel After;
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The statement of a step and the model after it; the same for the worker and
// the judge, since both draw it from the step and the model before it.
TStep StepAt(int64_t step, const TModel& model) {
  std::mt19937_64 random(static_cast<uint64_t>(step) * 0x9E3779B97F4A7C15ULL + 12345);
  auto below = [&](uint64_t n) { return static_cast<int64_t>(random() % n); };
  TStep result;
  result.After = model;
  TModel& after = result.After;
  std::vector<std::string> names;
  for (const auto& [name, table] : model) names.push_back(name);

  for (int attempt = 0;; ++attempt) {
    const int64_t dice = names.empty() ? 0 : below(100);
    TKind kind = names.empty() || (dice < 6 && names.size() < 4) ? kCreateTable
                 : dice < 36                                     ? kInsert
                 : dice < 52                                     ? kUpdate
                 : dice < 64                                     ? kDelete
                 : dice < 68                                     ? kDropTable
                 : dice < 76                                     ? kCreateIndex
                 : dice < 82                                     ? kDropIndex
                 : dice < 100                                    ? kAlterTable
                                                                 : kInsert;
    if (attempt > 20) kind = kInsert;
    if (kind == kCreateTable && names.size() >= 4) continue;
    if (kind == kDropTable && names.size() < 2) continue;
    if (kind == kCreateTable) {
      std::string name;
      for (int n = 0; name.empty() || model.count(name); ++n) name = "t" + std::to_string(n);
      TTable table;
      table.Columns = {{"id", false, 0}, {"name", true, 30}, {"n", false, 0}};
      after[name] = table;
      result.Kind = kind;
      result.Sql =
          "CREATE TABLE " + name + " (id INTEGER, name VARCHAR(30), n INTEGER, PRIMARY KEY pk_" + name + " (id))";
      return result;
    }
    const std::string name = names[static_cast<size_t>(below(names.size()))];
    TTable& table = after[name];
    const TTable& before = model.at(name);
    result.Kind = kind;
    switch (kind) {
      case kInsert: {
        // Ids from the step number: unique whatever the kills let through.
        const int64_t rows = below(10) < 7 ? 1 + below(8) : (below(4) == 0 ? 100 + below(200) : 20 + below(40));
        const bool transaction = rows > 60 || below(5) == 0;
        if (table.Rows.size() > 1500) continue;
        std::string sql = transaction ? "START TRANSACTION; " : "";
        std::string columns;
        for (const TColumn& column : table.Columns) columns += (columns.empty() ? "" : ", ") + column.Name;
        std::string values;
        for (int64_t r = 0; r < rows; ++r) {
          const int64_t id = step * 1000 + r;
          std::vector<std::string> row;
          std::string tuple;
          for (const TColumn& column : table.Columns) {
            std::string value;
            if (column.Name == "id") {
              value = std::to_string(id);
            } else if (column.Text) {
              value = ("v" + std::to_string(below(100000)) + " of step " + std::to_string(step))
                          .substr(0, static_cast<size_t>(column.Size));
            } else {
              value = std::to_string(below(1000));
            }
            row.push_back(value);
            tuple += (tuple.empty() ? "" : ", ") + (column.Text ? Quoted(value) : value);
          }
          table.Rows[id] = row;
          if (transaction) {
            sql += "INSERT INTO " + name + " (" + columns + ") VALUES (" + tuple + "); ";
          } else {
            values += (values.empty() ? "" : ", ") + std::string("(") + tuple + ")";
          }
        }
        result.Sql = transaction ? sql + "COMMIT" : "INSERT INTO " + name + " (" + columns + ") VALUES " + values;
        return result;
      }
      case kUpdate:
      case kDelete: {
        if (before.Rows.empty()) continue;
        // A range of ids from one row to a few dozen.
        auto first = std::next(before.Rows.begin(), static_cast<long>(below(before.Rows.size())));
        auto last = first;
        for (int64_t k = below(4) == 0 ? below(40) : below(3); k > 0 && std::next(last) != before.Rows.end(); --k)
          ++last;
        const int64_t low = first->first;
        const int64_t high = last->first;
        const std::string where = " WHERE id BETWEEN " + std::to_string(low) + " AND " + std::to_string(high);
        if (kind == kDelete) {
          table.Rows.erase(table.Rows.find(low), std::next(table.Rows.find(high)));
          result.Sql = "DELETE FROM " + name + where;
          return result;
        }
        std::vector<int> changeable;
        for (size_t i = 1; i < table.Columns.size(); ++i) changeable.push_back(static_cast<int>(i));
        if (changeable.empty()) continue;
        const int at = changeable[static_cast<size_t>(below(changeable.size()))];
        const TColumn& column = table.Columns[static_cast<size_t>(at)];
        std::string value = column.Text ? ("u" + std::to_string(step)).substr(0, static_cast<size_t>(column.Size))
                                        : std::to_string(step % 100000);
        for (auto it = table.Rows.find(low); it != std::next(table.Rows.find(high)); ++it) {
          it->second[static_cast<size_t>(at)] = value;
        }
        result.Sql = "UPDATE " + name + " SET " + column.Name + " = " + (column.Text ? Quoted(value) : value) + where;
        return result;
      }
      case kDropTable:
        after.erase(name);
        result.Sql = "DROP TABLE " + name;
        return result;
      case kCreateIndex: {
        std::vector<std::string> free;
        for (size_t i = 1; i < table.Columns.size(); ++i) {
          bool indexed = false;
          for (const auto& [index, column] : table.Indexes) indexed = indexed || column == table.Columns[i].Name;
          if (!indexed) free.push_back(table.Columns[i].Name);
        }
        if (free.empty()) continue;
        const std::string column = free[static_cast<size_t>(below(free.size()))];
        const std::string index = "ix_" + column + "_" + std::to_string(step);
        table.Indexes[index] = column;
        result.Sql = "CREATE INDEX " + index + " ON " + name + " (" + column + ")";
        return result;
      }
      case kDropIndex: {
        if (table.Indexes.empty()) continue;
        auto it = std::next(table.Indexes.begin(), static_cast<long>(below(table.Indexes.size())));
        result.Sql = "DROP INDEX " + name + "." + it->first;
        table.Indexes.erase(it);
        return result;
      }
      case kAlterTable: {
        const int64_t what = below(4);
        if (what == 0 || table.Columns.size() < 3) {
          // ADD: an INTEGER with a default, or a text column left NULL.
          const std::string column = "c" + std::to_string(table.NextColumn++);
          const bool text = below(2) == 0;
          const std::string value = std::to_string(step % 1000);
          table.Columns.push_back({column, text, text ? 20 : 0});
          for (auto& [id, row] : table.Rows) row.push_back(text ? "NULL" : value);
          result.Sql = "ALTER TABLE " + name + " ADD " + column + (text ? " VARCHAR(20)" : " INTEGER DEFAULT " + value);
          return result;
        }
        const int at = 1 + static_cast<int>(below(table.Columns.size() - 1));
        TColumn& column = table.Columns[static_cast<size_t>(at)];
        if (what == 1) {
          // DROP: its indexes go with it.
          result.Sql = "ALTER TABLE " + name + " DROP " + column.Name;
          std::erase_if(table.Indexes, [&](const auto& index) { return index.second == column.Name; });
          for (auto& [id, row] : table.Rows) row.erase(row.begin() + at);
          table.Columns.erase(table.Columns.begin() + at);
          return result;
        }
        if (what == 2) {
          if (!column.Text || column.Size > 60) continue;
          // MODIFY a text column larger: every value still fits.
          column.Size += 5;
          result.Sql =
              "ALTER TABLE " + name + " MODIFY " + column.Name + " VARCHAR(" + std::to_string(column.Size) + ")";
          return result;
        }
        // RENAME: the indexes follow.
        const std::string renamed = "r" + std::to_string(table.NextColumn++);
        result.Sql = "ALTER TABLE " + name + " RENAME " + column.Name + " TO " + renamed;
        for (auto& [index, indexed] : table.Indexes) {
          if (indexed == column.Name) indexed = renamed;
        }
        column.Name = renamed;
        return result;
      }
      default: continue;
    }
  }
}

// ---- the file as a session finds it --------------------------------------------

std::string Describe(const TModel& model) {
  std::ostringstream out;
  for (const auto& [name, table] : model) {
    out << "table " << name << ":";
    for (const TColumn& column : table.Columns) {
      out << " " << column.Name << (column.Text ? "/text" + std::to_string(column.Size) : "/int");
    }
    out << "\n indexes:";
    for (const auto& [index, column] : table.Indexes) out << " " << index << "(" << column << ")";
    out << "\n " << table.Rows.size() << " rows\n";
    for (const auto& [id, row] : table.Rows) {
      out << " ";
      for (const std::string& value : row) out << " " << value;
      out << "\n";
    }
  }
  return out.str();
}

engine::TTesDatabaseSettings Settings(const std::string& file, platform::TFileSystem* fileSystem, bool flush) {
  engine::TTesDatabaseSettings settings;
  settings.FileName = file;
  settings.PageSize = 4096;
  settings.ExtentPageCount = 4;
  settings.PageManager.FileSystem = fileSystem;
  settings.PageManager.Flush = flush ? engine::TTesFlushMode::Full : engine::TTesFlushMode::Off;
  return settings;
}

// What the file holds, in the model's terms (columns, indexes besides the
// primary key, rows through SQL); tables the model cannot describe as such are
// described anyway and then compare unequal.
TModel ReadModel(const std::string& file) {
  engine::TTesDiskDatabaseData data(Settings(file, nullptr, false));
  engine::TTesSessionConnection connection;
  data.ConnectSession(connection);
  engine::TTesMemoryDatabaseData memory;
  engine::TTesTemporaryDatabaseData temp;
  TModel model;
  {
    engine::TTesSQLContext databases;
    databases.Database = &data;
    databases.Memory = &memory;
    databases.Temp = &temp;
    databases.Session = connection.SessionNo;
    engine::TTesSQLExecutor executor(databases);
    for (const std::string& name : data.GetTablesList()) {
      TTable& table = model[name];
      engine::TTesTableData& stored = data.GetTableData(name);
      engine::TTesTableCursor cursor;
      cursor.Session = connection.SessionNo;
      stored.OpenTable(cursor);
      const engine::TTesFieldDefs& fields = stored.Metadata().FieldDefs();
      for (int i = 0; i < fields.Count(); ++i) {
        const bool text = engine::IsStringType(fields[i].AdvancedType());
        table.Columns.push_back({fields[i].Name(), text, text ? fields[i].DeclaredSize() : 0});
      }
      for (const engine::TTesIndexDef& index : stored.CursorIndexDefs(cursor)) {
        if (index.Primary()) continue;
        std::string columns;
        for (const engine::TTesIndexColumn& column : index.Columns())
          columns += (columns.empty() ? "" : ",") + column.FieldName;
        table.Indexes[index.Name()] = columns;
      }
      stored.CloseTable(cursor);
      executor.Execute("SELECT * FROM " + name + " ORDER BY id");
      engine::TTesQueryResult* result = executor.Result();
      if (result != nullptr && result->First()) {
        do {
          std::vector<std::string> row;
          for (int c = 0; c < result->ColumnCount(); ++c) {
            engine::TTesVariant value;
            result->GetValue(c, value);
            row.push_back(value.IsNull() ? "NULL" : value.AsString());
          }
          table.Rows[row.empty() ? 0 : std::stoll(row[0])] = row;
        } while (result->Next());
      }
      executor.Close();
    }
  }
  data.DisconnectSession(connection);
  return model;
}

bool SameModel(const TModel& a, const TModel& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, table] : a) {
    auto found = b.find(name);
    if (found == b.end()) return false;
    const TTable& other = found->second;
    if (table.Columns.size() != other.Columns.size() || table.Indexes != other.Indexes || table.Rows != other.Rows) {
      return false;
    }
    for (size_t i = 0; i < table.Columns.size(); ++i) {
      const TColumn& x = table.Columns[i];
      const TColumn& y = other.Columns[i];
      if (x.Name != y.Name || x.Text != y.Text || (x.Text && x.Size != y.Size)) return false;
    }
  }
  return true;
}

struct TCheck {
  bool Ok = false;
  int Problems = 0;
  int Leaked = 0;
  std::string Text;
};

// tessql FILE .check, run by the shell's own code in this process.
TCheck RunCheck(const std::string& file) {
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in;
  tools::TShell shell(out, err);
  tools::RegisterStorageCommands(shell);
  tools::RegisterCheckCommands(shell);
  tools::RegisterTableCommands(shell);
  tools::TShellOptions options;
  options.FileName = file;
  options.Commands = {".check"};
  const int status = shell.Run(options, in, false);
  TCheck check;
  check.Text = out.str() + err.str();
  check.Ok = status == 0 && out.str() == "ok\n";
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("leaked:", 0) == 0) {
      check.Leaked = static_cast<int>(std::count(line.begin(), line.end(), ' '));
    } else if (line != "ok") {
      ++check.Problems;
    }
  }
  return check;
}

// ---- the worker -----------------------------------------------------------------

// Runs steps from step on, reporting each acknowledged one on fd, until killed
// (by itself before write killBeforeWrite when that is positive) or done with
// maxSteps; exits 3 on a statement that failed without a kill.
[[noreturn]] void Work(const std::string& file, int64_t step, TModel model, int fd, int64_t killBeforeWrite,
                       int maxSteps, bool flush) {
  try {
    platform::TFaultInjectingFileSystem fileSystem;
    fileSystem.SetKillBeforeWrite(killBeforeWrite);
    engine::TTesDiskDatabaseData data(Settings(file, &fileSystem, flush));
    engine::TTesSessionConnection connection;
    data.ConnectSession(connection);
    engine::TTesMemoryDatabaseData memory;
    engine::TTesTemporaryDatabaseData temp;
    engine::TTesSQLContext databases;
    databases.Database = &data;
    databases.Memory = &memory;
    databases.Temp = &temp;
    databases.Session = connection.SessionNo;
    engine::TTesSQLExecutor executor(databases);
    for (int done = 0; done < maxSteps; ++done, ++step) {
      TStep next = StepAt(step, model);
      try {
        executor.Execute(next.Sql);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "killtest: step %lld failed: %s\n  %s\n", static_cast<long long>(step), e.what(),
                     next.Sql.substr(0, 300).c_str());
        ::_exit(3);
      }
      model = std::move(next.After);
      if (::write(fd, &step, sizeof step) != sizeof step) ::_exit(4);
    }
    executor.Close();
    data.DisconnectSession(connection);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "killtest: worker failed: %s\n", e.what());
    ::_exit(5);
  }
  ::_exit(0);
}

struct TFigures {
  int Rounds = 0;
  int Kills = 0;
  int KillsByKind[kKinds] = {};
  int KilledInCommit = 0;  // a journal was left
  int64_t Acknowledged = 0;
  int InFlightKept = 0;
  int Damaged = 0;
  int Lost = 0;
  int Leaked = 0;
  int Stray = 0;
  int Failed = 0;
  bool Failing() const { return Damaged + Lost + Leaked + Stray + Failed > 0; }
};

void Usage() {
  std::cerr << "usage: killtest [--kills N] [--seed S] [--folder DIR] [--flush] [--quiet] [--stop]\n"
               "  --stop: end at the first failure, the file left as it was found (a copy beside it)\n";
}

}  // namespace

int main(int argc, char** argv) {
  int kills = 100;
  uint64_t seed = 20260103;
  std::string folder;
  bool flush = false;
  bool quiet = false;
  bool stop = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--kills") {
      kills = std::stoi(value());
    } else if (arg == "--seed") {
      seed = std::stoull(value());
    } else if (arg == "--folder") {
      folder = value();
    } else if (arg == "--flush") {
      flush = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--stop") {
      stop = true;
    } else {
      Usage();
      return 2;
    }
  }
  bool ownFolder = folder.empty();
  if (ownFolder) {
    std::string pattern = (std::filesystem::temp_directory_path() / "killtest-XXXXXX").string();
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    if (::mkdtemp(path.data()) == nullptr) {
      std::perror("killtest: mkdtemp");
      return 2;
    }
    folder = path.data();
  }
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/killtest.tdb";
  std::filesystem::remove(file);
  std::filesystem::remove(engine::TTesRollbackJournal::JournalName(file));
  engine::TTesDiskDatabaseData(Settings(file, nullptr, flush)).CreateDatabase();

  std::mt19937_64 random(seed);
  TModel model;  // what every acknowledged step made
  int64_t step = 0;
  TFigures figures;
  std::string firstFailure;
  auto fail = [&](int& counter, const std::string& what) {
    ++counter;
    if (firstFailure.empty()) firstFailure = what;
    if (!quiet) std::cerr << "killtest: " << what << "\n";
  };

  while (figures.Kills < kills) {
    ++figures.Rounds;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
      std::perror("killtest: pipe");
      return 2;
    }
    if (stop) std::filesystem::copy_file(file, file + ".start", std::filesystem::copy_options::overwrite_existing);
    // Half the kills land on a chosen write, the others after a chosen time.
    const bool atWrite = random() % 2 == 0;
    const int64_t killBeforeWrite = atWrite ? 1 + static_cast<int64_t>(random() % 600) : -1;
    const int64_t delayUs = atWrite ? 0 : static_cast<int64_t>(random() % 40000);
    const pid_t pid = ::fork();
    if (pid < 0) {
      std::perror("killtest: fork");
      return 2;
    }
    if (pid == 0) {
      ::close(pipeFds[0]);
      Work(file, step, model, pipeFds[1], killBeforeWrite, 200, flush);
    }
    ::close(pipeFds[1]);
    if (!atWrite) {
      timespec pause{static_cast<time_t>(delayUs / 1000000), static_cast<long>(delayUs % 1000000) * 1000};
      ::nanosleep(&pause, nullptr);
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int64_t reported = -1;
    for (int64_t value; ::read(pipeFds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value);)
      reported = value;
    ::close(pipeFds[0]);
    for (; reported >= 0 && step <= reported; ++step) {
      model = StepAt(step, model).After;
      ++figures.Acknowledged;
    }
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      fail(figures.Failed, "round " + std::to_string(figures.Rounds) + ": the worker stopped by itself, status " +
                               std::to_string(status) + " at step " + std::to_string(step));
    }
    const TStep inFlight = StepAt(step, model);
    if (killed) {
      ++figures.Kills;
      ++figures.KillsByKind[inFlight.Kind];
    }
    // The journal stays between commits with its header cleared: only a hot one
    // tells that the kill fell inside a commit.
    if (engine::TTesRollbackJournal::Inspect(platform::TFileSystem::Native(), file) == engine::TTesJournalState::Hot) {
      ++figures.KilledInCommit;
    }

    if (stop) {
      std::filesystem::copy_file(file, file + ".before", std::filesystem::copy_options::overwrite_existing);
      const std::string journal = engine::TTesRollbackJournal::JournalName(file);
      std::filesystem::remove(journal + ".before");
      if (std::filesystem::exists(journal)) std::filesystem::copy_file(journal, journal + ".before");
    }
    // The next run: .check first or a session first, as a user would.
    const bool checkFirst = random() % 2 == 0;
    TCheck check;
    if (checkFirst) check = RunCheck(file);
    TModel found;
    try {
      found = ReadModel(file);
    } catch (const std::exception& e) {
      fail(figures.Damaged, "round " + std::to_string(figures.Rounds) + ": the file cannot be read: " + e.what());
      break;
    }
    if (!checkFirst) check = RunCheck(file);
    if (check.Problems > 0) {
      fail(figures.Damaged, "round " + std::to_string(figures.Rounds) + ": .check says\n" + check.Text);
    }
    if (check.Leaked > 0) {
      figures.Leaked += check.Leaked - 1;
      fail(figures.Leaked, "round " + std::to_string(figures.Rounds) + ": " + std::to_string(check.Leaked) +
                               " pages leaked\n" + check.Text);
    }
    for (const auto& [name, table] : found) {
      if (!model.count(name) && !inFlight.After.count(name)) {
        fail(figures.Stray, "round " + std::to_string(figures.Rounds) + ": stray table " + name);
      }
    }
    if (stop && figures.Failing()) {
      std::cout << "killtest: stopped; the file as the kill left it is " << file << ".before\n"
                << "in flight: " << inFlight.Sql.substr(0, 300) << "\n";
      break;
    }
    if (SameModel(found, model)) continue;
    if (SameModel(found, inFlight.After)) {
      // The statement in flight committed just before the kill.
      model = inFlight.After;
      ++step;
      ++figures.InFlightKept;
      continue;
    }
    fail(figures.Lost, "round " + std::to_string(figures.Rounds) + ", step " + std::to_string(step) +
                           ": the file holds neither the acknowledged state nor the one after " +
                           inFlight.Sql.substr(0, 200) + "\nexpected:\n" + Describe(model).substr(0, 3000) +
                           "\nfound:\n" + Describe(found).substr(0, 3000));
    break;
  }

  std::cout << "killtest: " << figures.Kills << " kills in " << figures.Rounds << " rounds, " << step << " steps, "
            << figures.Acknowledged << " acknowledged, " << figures.InFlightKept << " in flight kept, "
            << figures.KilledInCommit << " inside a commit\n";
  std::cout << "kills by statement in flight:";
  for (int k = 0; k < kKinds; ++k) std::cout << " " << kKindNames[k] << " " << figures.KillsByKind[k] << ";";
  std::cout << "\n";
  std::cout << "damaged files: " << figures.Damaged << "\nlost acknowledged changes: " << figures.Lost
            << "\nleaked pages: " << figures.Leaked << "\nstray tables: " << figures.Stray
            << "\nfailed statements: " << figures.Failed << "\n";
  std::cout << "final state: " << model.size() << " tables";
  for (const auto& [name, table] : model) std::cout << ", " << name << " " << table.Rows.size() << " rows";
  std::cout << "\n";
  if (!firstFailure.empty()) std::cout << "first failure: " << firstFailure << "\n";
  if (ownFolder && !figures.Failing()) std::filesystem::remove_all(folder);
  return figures.Failing() ? 1 : 0;
}
