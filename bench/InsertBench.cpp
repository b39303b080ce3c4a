// Inserting contacts: the disk engine's Contacts table (13 fields, 5 indexes)
// against SQLite's C API with the same columns and indexes.
//
// Rows (100,000 unless ZINDO_BENCH_ROWS says otherwise) are made up front, the
// same for both sides. Phases, each on a fresh file in the temporary folder:
//   one-transaction  every row in one transaction
//   batches          transactions of 1,000 rows each
//   autocommit       1,000 rows, each committing itself
// each with flushing to the device (Tessaral's full flush, SQLite's
// synchronous=FULL) and without (flush off, synchronous=OFF). Both sides keep
// their default rollback journals. After the one-transaction run without
// flushing, "order-by" reads every row in case-sensitive company order: a
// temporary index built and walked against SQLite sorting
// "SELECT * ... ORDER BY companyorname". After the runs every phase is printed
// as a ratio (Tessaral time / SQLite time).
//
// SQLite is loaded at run time from the system's shared library, so the bench
// needs nothing at link time beyond the engine.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/DiskTableData.h"
#include "engine/storage/Transaction.h"

namespace {

using namespace engine;

// Times the same inserts in both engines and prints how they compare. main registers one benchmark
// per phase, flush setting and engine; BM_Insert hands each to RunTessaral or RunSqlite, which
// builds a new database, times only the inserts with their commits, and checks the row count where
// it can. The results meet in the map behind Seconds(), under the phase name plus " tessaral" or "
// sqlite", and main pairs them by those keys after the runs. Both engines read their values from
// the one set of rows in Rows(), whose size comes from the environment or is 100,000 when the
// variable is unset or empty.
size_t RowCount() {
  const char* text = std::getenv("ZINDO_BENCH_ROWS");
  return text && *text ? static_cast<size_t>(std::atoll(text)) : 100000;
}

// A last batch may be shorter: 2,500 rows make transactions of 1,000, 1,000 and 500.
constexpr size_t kBatch = 1000;
constexpr size_t kAutocommitRows = 1000;

// The order is shared: entry f names value f of a row in TRows, table field f + 1 (field 0 is the
// id) and SQL parameter f + 1. The sizes in RunTessaral follow it too.
const char* const kFields[] = {"companyorname", "street",   "zipcode", "place",   "telephone", "fax",
                               "mobile",        "internet", "e-mail",  "remarks", "address",   "salutation"};
constexpr size_t kFieldCount = std::size(kFields);

struct TRows {
  std::vector<std::vector<std::string>> Values;  // per row, the 12 text fields
  TRows() {
    // The fixed seed gives the same rows on every run of a build, so times of separate runs can be
    // compared.
    std::mt19937 random(11);
    static const char* kNames[] = {"Bakker", "de Vries", "Jansen Installatietechniek B.V.", "van Dijk", "Smit"};
    static const char* kPlaces[] = {"Amsterdam", "Bern", "Utrecht", "Basel", "Zwolle"};
    auto letters = [&](int n) {
      std::string s;
      for (int k = 0; k < n; ++k) s.push_back(static_cast<char>('a' + random() % 26));
      return s;
    };
    for (size_t i = 0; i < RowCount(); ++i) {
      // The values are pushed in the order of kFields; the loop of three fills telephone, fax and
      // mobile.
      std::vector<std::string> row;
      row.push_back(std::string(kNames[random() % 5]) + " " + letters(8));
      row.push_back("Kerkstraat " + std::to_string(random() % 300));
      row.push_back(std::to_string(1000 + random() % 9000) + " " + letters(2));
      row.push_back(kPlaces[random() % 5]);
      for (int k = 0; k < 3; ++k) row.push_back("+31 " + std::to_string(random() % 1000000000));
      row.push_back("www." + letters(10) + ".nl");
      row.push_back(letters(6) + "@" + letters(8) + ".nl");
      row.push_back("remark " + letters(30));
      // Built from the street, zip code and place pushed above, as in "Kerkstraat 12, 1234 ab
      // Bern", so it has to come after them.
      row.push_back(row[1] + ", " + row[2] + " " + row[3]);
      row.push_back("Dear " + letters(7));
      Values.push_back(std::move(row));
    }
  }
};

const TRows& Rows() {
  static TRows rows;
  return rows;
}

// Keyed by phase name and engine. A phase that was skipped or filtered out has no entry, which
// main relies on to leave it out of the report.
std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

template <typename F>
double Time(F&& action) {
  auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Removes what an earlier run left behind, the journal included: SQLite could take a stale journal
// beside a new database for an interrupted transaction and roll it back into the file.
std::string FileName(const char* stem) {
  std::string name = (std::filesystem::temp_directory_path() / stem).string();
  std::filesystem::remove(name);
  std::filesystem::remove(name + "-journal");
  return name;
}

enum class TPhase { OneTransaction, Batches, Autocommit };
// The column is the enum's numeric value, so the names must stay in the order of TPhase.
const char* PhaseName(TPhase phase, bool flush) {
  static const char* names[2][3] = {{"one-transaction nosync", "batches nosync", "autocommit nosync"},
                                    {"one-transaction sync", "batches sync", "autocommit sync"}};
  return names[flush ? 1 : 0][static_cast<int>(phase)];
}
// Autocommit is capped at 1,000 rows, but never asks for more than exist: with 500 rows in all it
// inserts 500.
size_t PhaseRows(TPhase phase) {
  return phase == TPhase::Autocommit ? std::min(kAutocommitRows, RowCount()) : RowCount();
}

// ---- Tessaral ----

double RunTessaral(TPhase phase, bool flush) {
  const std::string name = FileName("tessaral-bench-insert.tdb");
  TTesDatabaseSettings settings;
  settings.FileName = name;
  settings.PageSize = 4096;
  settings.ExtentPageCount = 4;
  settings.PageManager.Flush = flush ? TTesFlushMode::Full : TTesFlushMode::Off;
  auto data = std::make_unique<TTesDiskDatabaseData>(settings);
  data->CreateDatabase();
  TTesSessionConnection connection;
  data->ConnectSession(connection);
  TTesFieldDefs fields;
  TTesIndexDefs indexes;
  fields.AddNew("id", atAutoInc, 0);
  // Parallel to kFields: the 1024, for instance, belongs to remarks.
  const int32_t sizes[] = {50, 50, 20, 30, 25, 25, 25, 50, 50, 1024, 200, 50};
  for (size_t i = 0; i < kFieldCount; ++i) fields.AddNew(kFields[i], atString, sizes[i]);
  TTesIndexDef& primary = indexes.AddNew("idxprimary");
  primary.SetPrimary(true);
  primary.SetUnique(true);
  primary.AddColumn("id");
  for (const char* field : {"companyorname", "street", "zipcode", "place"}) {
    indexes.AddNew(std::string("idx") + field).AddColumn(field, false, true);
  }
  TTesTableCursor creator;
  data->Tables()
      .CreateTableData("Contacts")
      .CreateTable(creator, std::move(fields), TTesConstraintDefs(), std::move(indexes));
  TTesDiskTableData& table = data->Tables().GetTableData("Contacts");
  TTesTableCursor cursor;
  cursor.Session = connection.SessionNo;
  table.OpenTable(cursor);
  const TTesRecordLayout& layout = table.Layout();
  const std::vector<uint8_t> empty = table.NewBuffer();
  auto insert = [&](size_t i) {
    // Each record starts from a copy of the blank buffer, so nothing of the previous one carries
    // over. The id is not set here; it is the auto-increment field.
    cursor.Buffer = empty;
    TTesVariant value;
    for (size_t f = 0; f < kFieldCount; ++f) {
      value.SetAsString(Rows().Values[i][f]);
      layout.SetFieldValue(cursor.Buffer.data(), static_cast<int32_t>(f + 1), value);
    }
    if (!table.InsertRecord(cursor)) throw std::runtime_error("insert failed");
  };
  const size_t rows = PhaseRows(phase);
  // Creating the database, the table and its indexes lies outside the clock; the commits lie
  // inside it, since that is where flushing costs time.
  const double seconds = Time([&] {
    switch (phase) {
      case TPhase::OneTransaction:
        data->StartTransaction(cursor.Session);
        for (size_t i = 0; i < rows; ++i) insert(i);
        data->Commit(cursor.Session, flush);
        break;
      case TPhase::Batches:
        for (size_t start = 0; start < rows; start += kBatch) {
          data->StartTransaction(cursor.Session);
          for (size_t i = start; i < std::min(rows, start + kBatch); ++i) insert(i);
          data->Commit(cursor.Session, flush);
        }
        break;
      case TPhase::Autocommit:
        for (size_t i = 0; i < rows; ++i) insert(i);
        break;
    }
  });
  // Checked before the time is returned, so a run that lost rows reports an error instead of a
  // figure.
  if (table.GetRecordCount(cursor) != static_cast<int64_t>(rows)) throw std::runtime_error("rows lost");
  if (phase == TPhase::OneTransaction && !flush) {
    size_t walked = 0;
    double build = 0;
    // The outer time covers building the index and walking it, which is what SQLite's sorted query
    // is compared with; the inner one keeps the share of the build for the report.
    Seconds()["order-by tessaral"] = Time([&] {
      build = Time([&] {
        TTesIndexDef order("bycompany");
        // 50 is the declared size of companyorname.
        order.AddColumn("companyorname").LengthLimit = 50;
        table.AddTemporaryIndex(cursor, order);
      });
      table.SetCurrentIndex(cursor, "bycompany");
      for (auto r = table.GetRecord(cursor, TTesNavigateDirection::First); r == grFound;
           r = table.GetRecord(cursor, TTesNavigateDirection::Next)) {
        ++walked;
      }
    });
    Seconds()["order-by build"] = build;
    if (walked != rows) throw std::runtime_error("ordered walk lost rows");
  }
  // Taken down in the reverse order of setup: cursor, session, database, and only then the file.
  table.CloseTable(cursor);
  data->DisconnectSession(connection);
  data.reset();
  std::filesystem::remove(name);
  return seconds;
}

// ---- SQLite, loaded at run time ----

struct TSqlite {
  // decltype takes just the type from the header and never uses the function, so these members
  // cause no reference for the linker to resolve.
  decltype(&sqlite3_open) Open = nullptr;
  decltype(&sqlite3_close) Close = nullptr;
  decltype(&sqlite3_exec) Exec = nullptr;
  decltype(&sqlite3_prepare_v2) Prepare = nullptr;
  decltype(&sqlite3_bind_text) BindText = nullptr;
  decltype(&sqlite3_step) Step = nullptr;
  decltype(&sqlite3_reset) Reset = nullptr;
  decltype(&sqlite3_finalize) Finalize = nullptr;
  decltype(&sqlite3_errmsg) ErrorMessage = nullptr;

  TSqlite() {
    // The library stays loaded for the rest of the process, because the pointers taken below lead
    // into it.
    void* library = dlopen("libsqlite3.so.0", RTLD_NOW);
    if (library == nullptr) throw std::runtime_error("libsqlite3.so.0 cannot be loaded");
    // The slot's type comes from the member and the address from the string. The compiler cannot
    // check that the two belong together, so each pair below must name the same function.
    auto take = [&](auto& slot, const char* symbol) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, symbol));
      if (slot == nullptr) throw std::runtime_error(std::string("missing ") + symbol);
    };
    take(Open, "sqlite3_open");
    take(Close, "sqlite3_close");
    take(Exec, "sqlite3_exec");
    take(Prepare, "sqlite3_prepare_v2");
    take(BindText, "sqlite3_bind_text");
    take(Step, "sqlite3_step");
    take(Reset, "sqlite3_reset");
    take(Finalize, "sqlite3_finalize");
    take(ErrorMessage, "sqlite3_errmsg");
  }
};

// Loaded at the first SQLite run. If that throws, BM_Insert turns it into an error of that
// benchmark, and the Tessaral ones still run.
const TSqlite& Sqlite() {
  static TSqlite sqlite;
  return sqlite;
}

double RunSqlite(TPhase phase, bool flush) {
  const TSqlite& api = Sqlite();
  const std::string name = FileName("tessaral-bench-insert.sqlite");
  sqlite3* db = nullptr;
  if (api.Open(name.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open failed");
  auto exec = [&](const std::string& sql) {
    if (api.Exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(api.ErrorMessage(db));
  };
  // Must precede the first table, as the page size is fixed once the database has content. It
  // equals the PageSize given to Tessaral.
  exec("PRAGMA page_size=4096");
  exec(flush ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  std::string create = "CREATE TABLE Contacts (id INTEGER PRIMARY KEY AUTOINCREMENT";
  std::string insertSql = "INSERT INTO Contacts (";
  std::string marks;
  for (size_t f = 0; f < kFieldCount; ++f) {
    // Quoted because of "e-mail", whose hyphen would otherwise read as a minus sign.
    create += std::string(", \"") + kFields[f] + "\" VARCHAR";
    insertSql += std::string(f ? ", " : "") + "\"" + kFields[f] + "\"";
    marks += f ? ", ?" : "?";
  }
  exec(create + ")");
  for (const char* field : {"companyorname", "street", "zipcode", "place"}) {
    // Created before the inserts, so that every insert pays for keeping the indexes up to date, as
    // on the other side.
    exec(std::string("CREATE INDEX idx") + field + " ON Contacts (" + field + " COLLATE NOCASE)");
  }
  sqlite3_stmt* insert = nullptr;
  const std::string sql = insertSql + ") VALUES (" + marks + ")";
  if (api.Prepare(db, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) throw std::runtime_error(api.ErrorMessage(db));
  auto row = [&](size_t i) {
    for (size_t f = 0; f < kFieldCount; ++f) {
      const std::string& text = Rows().Values[i][f];
      // SQLITE_STATIC makes SQLite use the text in place without copying it. That holds because
      // the rows live until the program ends and do not change.
      api.BindText(insert, static_cast<int>(f + 1), text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    if (api.Step(insert) != SQLITE_DONE) throw std::runtime_error(api.ErrorMessage(db));
    // A statement that has been stepped must be reset before new values can be bound to it.
    api.Reset(insert);
  };
  const size_t rows = PhaseRows(phase);
  const double seconds = Time([&] {
    switch (phase) {
      case TPhase::OneTransaction:
        exec("BEGIN");
        for (size_t i = 0; i < rows; ++i) row(i);
        exec("COMMIT");
        break;
      case TPhase::Batches:
        for (size_t start = 0; start < rows; start += kBatch) {
          exec("BEGIN");
          for (size_t i = start; i < std::min(rows, start + kBatch); ++i) row(i);
          exec("COMMIT");
        }
        break;
      case TPhase::Autocommit:
        // Without BEGIN, SQLite wraps each INSERT in a transaction of its own.
        for (size_t i = 0; i < rows; ++i) row(i);
        break;
    }
  });
  api.Finalize(insert);
  if (phase == TPhase::OneTransaction && !flush) {
    sqlite3_stmt* select = nullptr;
    // The column compares bytes by default while its index is NOCASE, so the index cannot supply
    // this order and SQLite has to sort.
    const char* query = "SELECT * FROM Contacts ORDER BY companyorname";
    if (api.Prepare(db, query, -1, &select, nullptr) != SQLITE_OK) throw std::runtime_error(api.ErrorMessage(db));
    size_t walked = 0;
    Seconds()["order-by sqlite"] = Time([&] {
      while (api.Step(select) == SQLITE_ROW) ++walked;
    });
    // Both statements are finalized before Close, which refuses to close a connection that still
    // has one open.
    api.Finalize(select);
    if (walked != rows) throw std::runtime_error("ordered select lost rows");
  }
  api.Close(db);
  std::filesystem::remove(name);
  return seconds;
}

void BM_Insert(benchmark::State& state, bool tessaral, TPhase phase, bool flush) {
  // Makes the rows before any clock starts; otherwise the first insert to ask for them would be
  // charged with generating them.
  Rows();
  for (auto _ : state) {
    try {
      const double seconds = tessaral ? RunTessaral(phase, flush) : RunSqlite(phase, flush);
      Seconds()[std::string(PhaseName(phase, flush)) + (tessaral ? " tessaral" : " sqlite")] = seconds;
      // Reports the seconds measured inside the run, so that setup, checks and the ordered read
      // stay out of the benchmark's own figure too.
      state.SetIterationTime(seconds);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  state.counters["rows"] = static_cast<double>(PhaseRows(phase));
}

void RegisterAll() {
  for (bool flush : {false, true}) {
    for (TPhase phase : {TPhase::OneTransaction, TPhase::Batches, TPhase::Autocommit}) {
      for (bool tessaral : {true, false}) {
        const std::string name = std::string(PhaseName(phase, flush)) + (tessaral ? " tessaral" : " sqlite");
        // One iteration, since each one builds and fills a whole database; left to itself the
        // library would choose the number of repeats.
        benchmark::RegisterBenchmark(name.c_str(), BM_Insert, tessaral, phase, flush)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("rows: %zu (autocommit: %zu)\n", RowCount(), std::min(kAutocommitRows, RowCount()));
  // Looked up with find, as a filter on the command line or a failed run may have left either side
  // without a time.
  const auto ordered = Seconds().find("order-by tessaral");
  const auto sorted = Seconds().find("order-by sqlite");
  if (ordered != Seconds().end() && sorted != Seconds().end() && sorted->second > 0) {
    std::printf("%-24s tessaral %.3f s, sqlite %.3f s, ratio %.2f\n", "order-by", ordered->second, sorted->second,
                ordered->second / sorted->second);
    std::printf("%-24s of which the temporary index %.3f s\n", "", Seconds()["order-by build"]);
  }
  for (bool flush : {false, true}) {
    for (TPhase phase : {TPhase::OneTransaction, TPhase::Batches, TPhase::Autocommit}) {
      const std::string stem = PhaseName(phase, flush);
      auto t = Seconds().find(stem + " tessaral");
      auto s = Seconds().find(stem + " sqlite");
      // A ratio needs both engines, and a divisor above zero. With 3 s for Tessaral and 2 s for
      // SQLite it prints 1.50; below 1 Tessaral is the faster.
      if (t == Seconds().end() || s == Seconds().end() || s->second <= 0) continue;
      std::printf("%-24s tessaral %.3f s, sqlite %.3f s, ratio %.2f\n", stem.c_str(), t->second, s->second,
                  t->second / s->second);
    }
  }
  return 0;
}
