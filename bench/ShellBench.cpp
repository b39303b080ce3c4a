// tessql against sqlite3 as whole processes: the same data in both, each query
// given on the command line, its rows printed to /dev/null. Per query the
// best wall time of three runs and that run's peak resident set (the child's
// ru_maxrss), each with its ratio tessql / sqlite3 (below 1 tessql is faster
// or smaller):
//   list      SELECT * FROM CONTACTS ORDER BY COMPANYORNAME
//   search    the contact search over four fields, ORDER BY COMPANYORNAME
//   count     SELECT COUNT(*) FROM CONTACTS
//   group     a GROUP BY place with COUNT and MIN
//   star      7 tables of 10 rows tied in WHERE to the seventh (a1=b7 ... a6=b7)
//   small     two 2,000-row tables, FROM u1, u2 WHERE a1 = b2
//   small on  the same written u1 JOIN u2 ON a1 = b2
//   equi      two tables of ZINDO_BENCH_ROWS rows, FROM v1, v2 WHERE a1 = b2
//
// ZINDO_BENCH_ROWS (100000) scales the contacts and the large join;
// ZINDO_BENCH_KEEP=1 keeps the two database files (their folder is printed).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/TessaralBench.h"

namespace {

using namespace bench;

struct TRun {
  double Seconds = 0;
  double PeakMB = 0;
};

// One process with its output to /dev/null: wall time and peak memory. It is
// started by a fresh image of this program (--spawn), as a child's peak memory
// counts the memory of the process it was forked from.
TRun RunProcess(const std::vector<std::string>& arguments) {
  int channel[2];
  if (pipe(channel) != 0) throw std::runtime_error("pipe failed");
  std::fflush(stdout);
  const pid_t helper = fork();
  if (helper < 0) throw std::runtime_error("fork failed");
  if (helper == 0) {
    dup2(channel[1], STDOUT_FILENO);
    close(channel[0]);
    close(channel[1]);
    std::vector<char*> argv{const_cast<char*>("/proc/self/exe"), const_cast<char*>("--spawn")};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(channel[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(helper, &status, 0);
  TRun run;
  if (std::sscanf(report.c_str(), "%lf %lf", &run.Seconds, &run.PeakMB) != 2 || run.Seconds < 0) {
    std::fprintf(stderr, "%s failed on: %s\n", arguments[0].c_str(), arguments.back().c_str());
    run.Seconds = -1;
  }
  return run;
}

// The --spawn helper: runs the command and prints its seconds and peak MB.
int Spawn(char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    const int sink = open("/dev/null", O_WRONLY);
    dup2(sink, STDOUT_FILENO);
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::printf("%.6f %.3f\n", ok ? seconds : -1.0, static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}

TRun Best(const std::vector<std::string>& arguments) {
  TRun best;
  for (int i = 0; i < 3; ++i) {
    const TRun run = RunProcess(arguments);
    if (run.Seconds < 0) return run;
    if (i == 0 || run.Seconds < best.Seconds) best = run;
  }
  return best;
}

class TSQLite {
 public:
  explicit TSQLite(const std::string& file) {
    std::filesystem::remove(file);
    if (sqlite3_open(file.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
  }
  ~TSQLite() { sqlite3_close(FDb); }
  TSQLite(const TSQLite&) = delete;
  TSQLite& operator=(const TSQLite&) = delete;
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("sqlite: " + message + " in " + sql);
    }
  }
  void InsertContacts(const std::vector<TContact>& contacts) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, InsertText("?").c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(FDb));
    }
    for (const TContact& c : contacts) {
      for (int f = 0; f < kFieldCount; ++f) {
        sqlite3_bind_text(statement, f + 1, c.Values[f].data(), static_cast<int>(c.Values[f].size()), SQLITE_STATIC);
      }
      if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
  }

 private:
  sqlite3* FDb = nullptr;
};

class TTessaralFile : public TTessaralBench {
 public:
  explicit TTessaralFile(const std::string& file) : TTessaralBench(file, true, engine::TTesFlushMode::Off) {}
  void Exec(const std::string& sql) { FExecutor->Execute(sql); }
};

// The statements that make the join tables and those that fill them, the same
// text for both.
struct TStatements {
  std::vector<std::string> Creates;
  std::vector<std::string> Inserts;
};

TStatements JoinTables(size_t rows) {
  TStatements statements;
  std::mt19937 random(7);
  for (int t = 1; t <= 7; ++t) {
    const std::string n = std::to_string(t);
    statements.Creates.push_back("CREATE TABLE t" + n + " (a" + n + " INTEGER, b" + n + " INTEGER)");
    for (int i = 0; i < 10; ++i) {
      statements.Inserts.push_back("INSERT INTO t" + n + " VALUES (" + std::to_string(random() % 10) + ", " +
                                   std::to_string(random() % 10) + ")");
    }
  }
  auto pair = [&](const std::string& left, const std::string& right, size_t count) {
    statements.Creates.push_back("CREATE TABLE " + left + " (a1 INTEGER, x1 VARCHAR(20))");
    statements.Creates.push_back("CREATE TABLE " + right + " (b2 INTEGER, x2 VARCHAR(20))");
    std::vector<size_t> keys(count);
    for (size_t i = 0; i < count; ++i) keys[i] = i;
    for (const std::string& table : {left, right}) {
      std::shuffle(keys.begin(), keys.end(), random);
      for (size_t i = 0; i < count; ++i) {
        statements.Inserts.push_back("INSERT INTO " + table + " VALUES (" + std::to_string(keys[i]) + ", 'row " +
                                     std::to_string(i) + "')");
      }
    }
  };
  pair("u1", "u2", 2000);
  pair("v1", "v2", rows);
  return statements;
}

std::string FindSqlite3() {
  for (const char* path : {"/usr/bin/sqlite3", "/usr/local/bin/sqlite3"}) {
    if (std::filesystem::exists(path)) return path;
  }
  throw std::runtime_error("sqlite3 is not installed");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--spawn") return Spawn(argv + 2);
  try {
    const size_t rows = Setting("ZINDO_BENCH_ROWS", 100000);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zindo-shellbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string ours = (folder / "contacts.tdb").string();
    const std::string peer = (folder / "contacts.sqlite").string();
    const std::vector<TContact> contacts = MakeContacts(rows, 1);
    const TStatements joins = JoinTables(rows);
    {
      TTessaralFile db(ours);
      for (const std::string& statement : joins.Creates) db.Exec(statement);
      db.Exec("START TRANSACTION");
      db.Insert(contacts);
      for (const std::string& statement : joins.Inserts) db.Exec(statement);
      db.Exec("COMMIT");
    }
    {
      TSQLite db(peer);
      for (const std::string& statement : SQLiteContactsSchema()) db.Exec(statement);
      for (const std::string& statement : joins.Creates) db.Exec(statement);
      db.Exec("BEGIN");
      db.InsertContacts(contacts);
      for (const std::string& statement : joins.Inserts) db.Exec(statement);
      db.Exec("COMMIT");
    }

    struct TQuery {
      const char* Name;
      std::string Text;
    };
    const std::vector<TQuery> queries = {
        {"list", "SELECT * FROM CONTACTS ORDER BY COMPANYORNAME"},
        {"search",
         "SELECT * FROM CONTACTS WHERE (UPPER(COMPANYORNAME) LIKE UPPER('%an%')) OR (UPPER(STREET) LIKE "
         "UPPER('%an%')) OR (UPPER(ZIPCODE) LIKE UPPER('%an%')) OR (UPPER(PLACE) LIKE UPPER('%an%')) ORDER BY "
         "COMPANYORNAME"},
        {"count", "SELECT COUNT(*) FROM CONTACTS"},
        {"group", "SELECT place, COUNT(*), MIN(zipcode) FROM CONTACTS GROUP BY place"},
        {"star",
         "SELECT * FROM t1, t2, t3, t4, t5, t6, t7 WHERE a1 = b7 AND a2 = b7 AND a3 = b7 AND a4 = b7 AND a5 = b7 AND "
         "a6 = b7"},
        {"small", "SELECT * FROM u1, u2 WHERE a1 = b2"},
        {"small on", "SELECT * FROM u1 JOIN u2 ON a1 = b2"},
        {"equi", "SELECT * FROM v1, v2 WHERE a1 = b2"},
    };
    const std::string sqlite3 = FindSqlite3();
    std::printf("%zu contacts; tessql %s\n", rows, ZINDO_TESSQL);
    std::printf("%-9s %10s %10s %7s %10s %10s %7s\n", "query", "tessql s", "sqlite3 s", "ratio", "tessql MB",
                "sqlite3 MB", "ratio");
    for (const TQuery& query : queries) {
      const TRun a = Best({ZINDO_TESSQL, ours, query.Text + ";"});
      const TRun b = Best({sqlite3, peer, query.Text + ";"});
      std::printf("%-9s %10.3f %10.3f %7.2f %10.1f %10.1f %7.2f\n", query.Name, a.Seconds, b.Seconds,
                  b.Seconds > 0 ? a.Seconds / b.Seconds : 0.0, a.PeakMB, b.PeakMB,
                  b.PeakMB > 0 ? a.PeakMB / b.PeakMB : 0.0);
      std::fflush(stdout);
    }
    if (Setting("ZINDO_BENCH_KEEP", 0) != 0) {
      std::printf("files kept in %s\n", folder.c_str());
    } else {
      std::filesystem::remove_all(folder);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
