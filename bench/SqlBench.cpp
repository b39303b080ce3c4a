// The address book's SQL workloads on Tessaral and on SQLite, in one run.
//
// Both engines get the same contacts (ContactGenerator.h: names,
// companies, streets, zip codes, places, telephone numbers, remarks of varied
// length, four-line addresses, salutations) in the Contacts schema with its
// four case-insensitive indexes, and run:
//   1. 10,000 inserts, each its own commit
//   2. 100,000 inserts in one transaction
//   3. "SELECT * FROM CONTACTS ORDER BY COMPANYORNAME", opened and read to the end
//   4. the contact search over all four fields with a two-letter text, read to the end
//   5. 10,000 lookups by id
//   6. the peak memory of 3 and 4 (each in a fresh process of its own: the growth
//      of its resident set from before the database opens to its peak)
//   7. the 100,000 rows written as CSV: tessql's .export csv against sqlite3 -csv
// with flushing off on both (Tessaral's TTesFlushMode::Off, SQLite's
// synchronous=OFF, both with a rollback journal), then 1 and 2 again with
// flushing on (Full / synchronous=FULL). Each figure is printed with its ratio
// Tessaral / SQLite: below 1 Tessaral is faster or smaller.
//
// SQLite runs each statement prepared once and bound per row, as its users do;
// Tessaral runs each text through its executor with parameters, as the address
// book does. Reads take every column of every row. The queries run as the program
// opens them: Tessaral's with a live result requested.
//
// ZINDO_BENCH_ROWS (100000) and ZINDO_BENCH_SINGLE (10000) scale the runs;
// ZINDO_BENCH_ONLY (e.g. "2 5") picks workloads.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/TessaralBench.h"
#include "export/ExportCsv.h"
#include "tools/tessql/QueryGridView.h"

namespace {

using namespace engine;
using namespace bench;

size_t RowCount() { return Setting("ZINDO_BENCH_ROWS", 100000); }
size_t SingleCount() { return Setting("ZINDO_BENCH_SINGLE", 10000); }
// ZINDO_BENCH_ONLY="2 5" runs just those workloads (for profiling one at a time);
// the rows that 3, 4, 5 and 7 read are inserted all the same.
bool Wanted(const char* key) {
  const char* only = std::getenv("ZINDO_BENCH_ONLY");
  if (!only || !*only) return true;
  std::string list = std::string(" ") + only + " ";
  for (char& ch : list) ch = ch == ',' ? ' ' : ch;
  return list.find(std::string(" ") + key + " ") != std::string::npos;
}

// Built on the first call and kept for the whole run. main makes that first call, so generating
// the data falls outside the timed work.
std::vector<TContact>& Contacts() {
  static std::vector<TContact> contacts = MakeContacts(RowCount(), 20241218);
  return contacts;
}
std::vector<TContact>& Singles() {
  static std::vector<TContact> contacts = MakeContacts(SingleCount(), 7);
  return contacts;
}
// Ids looked up by workload 5, the same on both sides.
std::vector<int64_t>& LookupIds() {
  // Below gives 0 to RowCount() - 1 and the added 1 turns that into 1 to RowCount(), the ids
  // SQLite gives the rows of a new table. An id may come up more than once and is then looked up
  // each time. There must be at least one row when lookups are asked for.
  static std::vector<int64_t> ids = [] {
    TRandom random(99);
    std::vector<int64_t> list;
    for (size_t i = 0; i < SingleCount(); ++i) list.push_back(1 + static_cast<int64_t>(random.Below(RowCount())));
    return list;
  }();
  return ids;
}

const char* kListQuery = "SELECT * FROM CONTACTS ORDER BY COMPANYORNAME";
// The pattern starts with % and the columns sit inside UPPER, so SQLite cannot narrow the search
// by an index and tests row after row. Case plays no part: "Anna", "Jansen" and "van Dijk" all
// match.
const char* kSearchQuery =
    "SELECT * FROM CONTACTS WHERE (UPPER(COMPANYORNAME) LIKE UPPER('%an%')) OR (UPPER(STREET) LIKE UPPER('%an%')) "
    "OR (UPPER(ZIPCODE) LIKE UPPER('%an%')) OR (UPPER(PLACE) LIKE UPPER('%an%')) ORDER BY COMPANYORNAME";

// A folder of this run's own, so that two runs at once never share a file; the
// children of PeakGrowthKiB get it through ZINDO_BENCH_FOLDER.
bool& OwnFolder() {
  static bool own = false;
  return own;
}
const std::string& RunFolder() {
  static const std::string folder = [] {
    if (const char* given = std::getenv("ZINDO_BENCH_FOLDER"); given && *given) return std::string(given);
    std::string pattern = (std::filesystem::temp_directory_path() / "zindo-sqlbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    ::setenv("ZINDO_BENCH_FOLDER", pattern.c_str(), 1);
    OwnFolder() = true;
    return pattern;
  }();
  return folder;
}
std::string FileIn(const std::string& leaf) { return RunFolder() + "/" + leaf; }

// ---- Tessaral -----------------------------------------------------------------------

class TTessaral : public TTessaralBench {
 public:
  TTessaral(const std::string& file, bool create, TTesFlushMode flush) : TTessaralBench(file, create, flush) {}

  size_t Lookups(const std::vector<int64_t>& ids) {
    size_t found = 0;
    TTesVariant value;
    for (int64_t id : ids) {
      TTesSQLParams& params = FExecutor->Params();
      params.Clear();
      params.Add("id").SetAsInteger(static_cast<int32_t>(id));
      FExecutor->Execute("SELECT * FROM CONTACTS WHERE ID = :id");
      TTesQueryResult* result = FExecutor->Result();
      for (bool more = result->First(); more; more = result->Next()) {
        for (int c = 0; c < result->ColumnCount(); ++c) result->GetValue(c, value);
        ++found;
      }
    }
    FExecutor->Params().Clear();
    FExecutor->Close();
    return found;
  }
  void ExportCsv(const std::string& file) {
    FExecutor->Execute(kListQuery);
    tools::TQueryGridView view(*FExecutor->Result());
    exporter::TGridExportSettings settings;
    settings.IncludeFixedCells = false;
    settings.QuoteEmptyCells = false;
    exporter::ExportCsv(view, settings, file);
    FExecutor->Close();
  }
};

// ---- SQLite -------------------------------------------------------------------------

class TSQLite {
 public:
  TSQLite(const std::string& file, bool create, bool flush) {
    if (create) std::filesystem::remove(file);
    if (sqlite3_open(file.c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
    Exec("PRAGMA journal_mode=DELETE");
    Exec(flush ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    if (create) {
      Exec("PRAGMA page_size=4096");
      for (const std::string& statement : SQLiteContactsSchema()) Exec(statement);
    }
  }
  ~TSQLite() { sqlite3_close(FDb); }

  // SQLite allocates the error text, so it is copied into message and given back with sqlite3_free
  // before the throw.
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("sqlite: " + message);
    }
  }
  // The caller owns the statement and has to finalize it. The length -1 means the text runs to its
  // terminating zero.
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(FDb));
    }
    return statement;
  }
  void Insert(const std::vector<TContact>& contacts) {
    sqlite3_stmt* statement = Prepare(InsertText("?"));
    for (const TContact& c : contacts) {
      for (int f = 0; f < kFieldCount; ++f) {
        // Parameters count from 1, hence f + 1. SQLITE_STATIC tells SQLite not to copy the text,
        // so the strings must stay unchanged until the step is done; contacts outlives the loop.
        sqlite3_bind_text(statement, f + 1, c.Values[f].data(), static_cast<int>(c.Values[f].size()), SQLITE_STATIC);
      }
      if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
      // A statement must be reset before it can be bound again. The reset keeps the old bindings,
      // but the next pass overwrites all twelve.
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
  }
  void InsertInTransaction(const std::vector<TContact>& contacts) {
    Exec("BEGIN");
    Insert(contacts);
    Exec("COMMIT");
  }
  // Steps through the rows and leaves the statement to the caller, who resets or finalizes it. The
  // loop ends at the first answer that is not a row, whether the end of the data or an error.
  static size_t ReadRows(sqlite3_stmt* statement) {
    size_t rows = 0;
    const int columns = sqlite3_column_count(statement);
    size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      bytes += static_cast<size_t>(sqlite3_column_int64(statement, 0));
      for (int c = 1; c < columns; ++c) {
        // The text is asked for before its size, so that the byte count refers to the converted
        // text. The sum goes to DoNotOptimize to keep the reads from being dropped as unused.
        sqlite3_column_text(statement, c);
        bytes += static_cast<size_t>(sqlite3_column_bytes(statement, c));
      }
      ++rows;
    }
    benchmark::DoNotOptimize(bytes);
    return rows;
  }
  size_t ReadAll(const char* query) {
    sqlite3_stmt* statement = Prepare(query);
    const size_t rows = ReadRows(statement);
    sqlite3_finalize(statement);
    return rows;
  }
  // Prepared once and bound per id, so parsing the text is paid a single time. ReadRows runs each
  // lookup to its end before the reset.
  size_t Lookups(const std::vector<int64_t>& ids) {
    sqlite3_stmt* statement = Prepare("SELECT * FROM CONTACTS WHERE ID = ?");
    size_t found = 0;
    for (int64_t id : ids) {
      sqlite3_bind_int64(statement, 1, id);
      found += ReadRows(statement);
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    return found;
  }

 private:
  sqlite3* FDb = nullptr;
};

// ---- measurements -------------------------------------------------------------------

std::map<std::string, double>& Figures() {
  static std::map<std::string, double> figures;
  return figures;
}
std::map<std::string, size_t>& Rows() {
  static std::map<std::string, size_t> rows;
  return rows;
}

// A /proc/self/status value in KiB.
long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    // rfind from position 0 tests for a prefix. atol then skips the blanks and stops at the unit,
    // so "VmRSS:   5120 kB" gives 5120. If the file or the key is not there, the result is -1.
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  }
  return -1;
}

// Runs one query of workload 6 in a fresh process of this program (so that no
// heap left over from the inserts can hide an allocation): the growth of its
// resident set (KiB) from before the database opens to its peak.
long PeakGrowthKiB(const char* engine, const char* query) {
  int channel[2];
  if (::pipe(channel) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    ::dup2(channel[1], STDOUT_FILENO);
    const std::string which = query == kListQuery ? "list" : "search";
    ::execl("/proc/self/exe", "bench_SqlBench", "--peak-child", engine, which.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(channel[1]);
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.empty()) return -1;
  return std::atol(output.c_str());
}

const std::string kTessaralFile = FileIn("contacts.tdb");
const std::string kSQLiteFile = FileIn("contacts.sqlite");

void BM_Tessaral(benchmark::State& state) {
  for (auto _ : state) {
    auto& f = Figures();
    if (Wanted("1")) {
      TTessaral db(kTessaralFile, true, TTesFlushMode::Off);
      f["1 tessaral"] = Time([&] { db.Insert(Singles()); });
    }
    {
      TTessaral db(kTessaralFile, true, TTesFlushMode::Off);
      f["2 tessaral"] = Time([&] { db.InsertInTransaction(Contacts()); });
      if (Wanted("3")) f["3 tessaral"] = Time([&] { Rows()["3 tessaral"] = db.ReadAll(kListQuery); });
      if (Wanted("4")) f["4 tessaral"] = Time([&] { Rows()["4 tessaral"] = db.ReadAll(kSearchQuery); });
      if (Wanted("5")) f["5 tessaral"] = Time([&] { Rows()["5 tessaral"] = db.Lookups(LookupIds()); });
      if (Wanted("7")) f["7 tessaral"] = Time([&] { db.ExportCsv(FileIn("tessaral.csv")); });
    }
    for (const char* query : {kListQuery, kSearchQuery}) {
      if (!Wanted(query == kListQuery ? "6a" : "6b")) continue;
      f[std::string(query == kListQuery ? "6a" : "6b") + " tessaral"] =
          static_cast<double>(PeakGrowthKiB("tessaral", query));
    }
    if (Wanted("1f")) {
      TTessaral db(kTessaralFile, true, TTesFlushMode::Full);
      f["1f tessaral"] = Time([&] { db.Insert(Singles()); });
    }
    if (Wanted("2f")) {
      TTessaral db(kTessaralFile, true, TTesFlushMode::Full);
      f["2f tessaral"] = Time([&] { db.InsertInTransaction(Contacts()); });
    }
  }
}

void BM_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    auto& f = Figures();
    if (Wanted("1")) {
      TSQLite db(kSQLiteFile, true, false);
      f["1 sqlite"] = Time([&] { db.Insert(Singles()); });
    }
    {
      TSQLite db(kSQLiteFile, true, false);
      f["2 sqlite"] = Time([&] { db.InsertInTransaction(Contacts()); });
      if (Wanted("3")) f["3 sqlite"] = Time([&] { Rows()["3 sqlite"] = db.ReadAll(kListQuery); });
      if (Wanted("4")) f["4 sqlite"] = Time([&] { Rows()["4 sqlite"] = db.ReadAll(kSearchQuery); });
      if (Wanted("5")) f["5 sqlite"] = Time([&] { Rows()["5 sqlite"] = db.Lookups(LookupIds()); });
    }
    const std::string csv = FileIn("sqlite.csv");
    const std::string command = "sqlite3 -csv \"" + kSQLiteFile + "\" '" + kListQuery + "' > \"" + csv + "\"";
    if (Wanted("7"))
      f["7 sqlite"] = Time([&] {
        if (std::system(command.c_str()) != 0) throw std::runtime_error("sqlite3 -csv failed");
      });
    for (const char* query : {kListQuery, kSearchQuery}) {
      if (!Wanted(query == kListQuery ? "6a" : "6b")) continue;
      f[std::string(query == kListQuery ? "6a" : "6b") + " sqlite"] =
          static_cast<double>(PeakGrowthKiB("sqlite", query));
    }
    if (Wanted("1f")) {
      TSQLite db(kSQLiteFile, true, true);
      f["1f sqlite"] = Time([&] { db.Insert(Singles()); });
    }
    if (Wanted("2f")) {
      TSQLite db(kSQLiteFile, true, true);
      f["2f sqlite"] = Time([&] { db.InsertInTransaction(Contacts()); });
    }
  }
}

// One iteration, because each run stores its figures under fixed keys and a second would overwrite
// the first.
BENCHMARK(BM_Tessaral)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The child of PeakGrowthKiB: --peak-child tessaral|sqlite list|search, with the
// run folder in ZINDO_BENCH_FOLDER. Prints the growth in KiB.
int PeakChild(const std::string& engine, const std::string& which) {
  const char* query = which == "list" ? kListQuery : kSearchQuery;
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from what is held now
  const long start = StatusKiB("VmRSS:");
  if (engine == "tessaral") {
    TTessaral db(kTessaralFile, false, TTesFlushMode::Off);
    db.ReadAll(query);
  } else {
    TSQLite db(kSQLiteFile, false, false);
    db.ReadAll(query);
  }
  std::printf("%ld\n", StatusKiB("VmHWM:") - start);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--peak-child") return PeakChild(argv[2], argv[3]);
  Contacts();
  Singles();
  LookupIds();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  struct TLine {
    const char* Key;
    const char* Title;
    const char* Unit;
  } lines[] = {
      {"1", "inserts, one commit each (flush off)", "s"},
      {"2", "inserts in one transaction (flush off)", "s"},
      {"3", "list query read to the end", "s"},
      {"4", "search query read to the end", "s"},
      {"5", "lookups by id", "s"},
      {"6a", "peak memory of the list query", "KiB"},
      {"6b", "peak memory of the search query", "KiB"},
      {"7", "CSV export of the list (.export csv / sqlite3 -csv)", "s"},
      {"1f", "inserts, one commit each (flush on)", "s"},
      {"2f", "inserts in one transaction (flush on)", "s"},
  };
  std::printf("rows: %zu, single operations: %zu\n", RowCount(), SingleCount());
  for (const TLine& line : lines) {
    if (!Wanted(line.Key) && std::string(line.Key) != "2") continue;
    const double tessaral = Figures()[std::string(line.Key) + " tessaral"];
    const double sqlite = Figures()[std::string(line.Key) + " sqlite"];
    std::printf("%-3s %-52s tessaral %10.3f %s, sqlite %10.3f %s, ratio %.2f\n", line.Key, line.Title, tessaral,
                line.Unit, sqlite, line.Unit, sqlite > 0 ? tessaral / sqlite : 0.0);
  }
  for (const char* key : {"3", "4", "5"}) {
    if (!Wanted(key)) continue;
    const size_t tessaral = Rows()[std::string(key) + " tessaral"], sqlite = Rows()[std::string(key) + " sqlite"];
    if (tessaral != sqlite) std::printf("workload %s: tessaral read %zu rows, sqlite %zu\n", key, tessaral, sqlite);
  }
  // A folder given through ZINDO_BENCH_FOLDER is the caller's and stays.
  if (OwnFolder()) std::filesystem::remove_all(RunFolder());
  return 0;
}
