// The address book's record paths through the engine datasets over a file of
// contacts: appending through the table component, opening the live contact
// list (ORDER BY COMPANYORNAME) and walking it, the search query, and the record
// count and record number the grid asks for. Sizes 1,000 and 10,000 rows (set
// ZINDO_BENCH_ROWS to add another, e.g. 100000).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "engine/sql/Database.h"
#include "engine/sql/Query.h"
#include "engine/sql/Table.h"
#include "framework/Field.h"

namespace {

using namespace engine;

std::string Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaral-bench-XXXXXX").string();
    // mkdtemp writes the final name over the XXXXXX, so it needs a writable buffer that ends in a
    // null.
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    return std::string(::mkdtemp(path.data()));
  }();
  return folder;
}

// The two arrays run in parallel: the size at a position belongs to the name at that position.
// Only definitions are set here; the caller creates the table from them.
void DefineContacts(TTesTable& table) {
  const char* names[] = {"companyorname", "street",   "zipcode", "place",   "telephone", "fax",
                         "mobile",        "internet", "e-mail",  "remarks", "address",   "salutation"};
  const int sizes[] = {50, 50, 20, 30, 25, 25, 25, 50, 50, 1024, 200, 50};
  table.FieldDefs().Add("id", framework::ftAutoInc);
  for (int i = 0; i < 12; ++i) table.FieldDefs().Add(names[i], framework::ftString, sizes[i]);
  table.IndexDefs().Add("idxprimary", "id", framework::ixPrimary);
  for (const char* field : {"companyorname", "street", "zipcode", "place"})
    table.IndexDefs().Add(std::string("idx") + field, field, framework::ixCaseInsensitive);
}

// One connected database per size, filled once.
struct TContacts {
  std::unique_ptr<TTesDatabase> Database;
  // Tables and queries find the database by this name, not through the pointer.
  std::string Name;
};

// The first call for a size creates and fills the database, and later calls return it as it then
// stands, with rows that benchmarks have added. References stay valid when another size is added,
// since std::map does not move its elements.
TContacts& Contacts(int64_t rows) {
  static std::map<int64_t, TContacts> made;
  TContacts& contacts = made[rows];
  if (contacts.Database) return contacts;
  contacts.Name = "bench" + std::to_string(rows);
  const std::string file = Folder() + "/" + contacts.Name + ".tdb";
  contacts.Database = std::make_unique<TTesDatabase>();
  contacts.Database->SetDatabaseName(contacts.Name);
  contacts.Database->SetDatabaseFileName(file);
  contacts.Database->SetExtentPageCount(4);
  TTesDiskPageManagerSettings storage;
  storage.Flush = TTesFlushMode::Off;
  contacts.Database->SetStorageSettings(storage);
  contacts.Database->CreateDatabase();
  contacts.Database->SetConnected(true);
  TTesTable table;
  table.SetDatabaseName(contacts.Name);
  table.SetTableName("Contacts");
  DefineContacts(table);
  table.CreateTable();
  table.Open();
  std::mt19937 random(7);
  // One transaction spans the whole fill, so the rows are committed together rather than one by
  // one.
  contacts.Database->StartTransaction();
  for (int64_t i = 0; i < rows; ++i) {
    table.Append();
    table.FieldByName("companyorname").SetAsString("Firm " + std::to_string(random() % 100000));
    // Every seventh row, from row 0, is the search query's target: 143 of 1,000 rows and 1,429 of
    // 10,000. The "Firm" names never contain "smith", so only the place matches.
    table.FieldByName("place").SetAsString(i % 7 == 0 ? "Smithville" : "Bern");
    table.Post();
  }
  contacts.Database->Commit(false);
  return contacts;
}

// Returns the query unopened, so that callers decide whether Open falls inside their timed loop.
// Contacts() must have run first, as it sets up the database of that name.
std::unique_ptr<TTesQuery> LiveQuery(const TContacts& contacts, const std::string& sql) {
  auto query = std::make_unique<TTesQuery>();
  query->SetDatabaseName(contacts.Name);
  query->SetRequestLive(true);
  query->SetSQLText(sql);
  return query;
}

// Unlike the fill in Contacts(), this starts no transaction around its posts. The appended rows
// stay in the shared database and are seen by the benchmarks that run after it.
void BM_AppendContact(benchmark::State& state) {
  TContacts& contacts = Contacts(state.range(0));
  TTesTable table;
  table.SetDatabaseName(contacts.Name);
  table.SetTableName("Contacts");
  table.Open();
  for (auto _ : state) {
    table.Append();
    table.FieldByName("companyorname").SetAsString("Appended");
    table.Post();
  }
}

// The query is built, opened, walked and destroyed in each iteration, so all four are timed.
// Subtracting BM_OpenContactList for the same size leaves roughly the cost of the walk.
void BM_OpenContactListAndWalkIt(benchmark::State& state) {
  TContacts& contacts = Contacts(state.range(0));
  for (auto _ : state) {
    auto query = LiveQuery(contacts, "SELECT * FROM CONTACTS ORDER BY COMPANYORNAME");
    query->Open();
    int64_t seen = 0;
    while (!query->Eof()) {
      ++seen;
      query->Next();
    }
    benchmark::DoNotOptimize(seen);
  }
}

void BM_OpenContactList(benchmark::State& state) {
  TContacts& contacts = Contacts(state.range(0));
  for (auto _ : state) {
    auto query = LiveQuery(contacts, "SELECT * FROM CONTACTS ORDER BY COMPANYORNAME");
    query->Open();
    benchmark::DoNotOptimize(query->Eof());
  }
}

void BM_WalkTableInRecordOrder(benchmark::State& state) {
  TContacts& contacts = Contacts(state.range(0));
  TTesTable table;
  table.SetDatabaseName(contacts.Name);
  table.SetTableName("Contacts");
  table.Open();
  for (auto _ : state) {
    // The table stays open across iterations and the last walk ended at Eof, so each one must go
    // back to the start; otherwise the loop below would count nothing.
    table.First();
    int64_t seen = 0;
    while (!table.Eof()) {
      ++seen;
      table.Next();
    }
    benchmark::DoNotOptimize(seen);
  }
}

void BM_SearchQueryCount(benchmark::State& state) {
  TContacts& contacts = Contacts(state.range(0));
  for (auto _ : state) {
    auto query = LiveQuery(contacts,
                           "SELECT * FROM CONTACTS WHERE UPPER(COMPANYORNAME) LIKE UPPER('%smith%') OR "
                           "UPPER(PLACE) LIKE UPPER('%smith%') ORDER BY COMPANYORNAME");
    query->Open();
    benchmark::DoNotOptimize(query->RecordCount());
  }
}

void BM_RecordCountAndRecNo(benchmark::State& state) {
  TContacts& contacts = Contacts(state.range(0));
  auto query = LiveQuery(contacts, "SELECT * FROM CONTACTS ORDER BY COMPANYORNAME");
  query->Open();
  // Moves halfway into the list, 500 records on for size 1,000, so that RecNo is asked for away
  // from the first record. Opening and moving are not timed.
  query->MoveBy(static_cast<int>(state.range(0) / 2));
  for (auto _ : state) {
    benchmark::DoNotOptimize(query->RecordCount());
    benchmark::DoNotOptimize(query->RecNo());
  }
}

// Each Arg becomes state.range(0), the row count given to Contacts(). An extra size is filled on
// first use, outside the timed loops.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
  if (const char* extra = std::getenv("ZINDO_BENCH_ROWS")) b->Arg(std::atoll(extra));
}

// The fixed count bounds the growth of the shared table to 200 rows a run; otherwise the library
// would choose the number of appends by elapsed time.
BENCHMARK(BM_AppendContact)->Apply(Sizes)->Iterations(200);
BENCHMARK(BM_OpenContactListAndWalkIt)->Apply(Sizes);
BENCHMARK(BM_OpenContactList)->Apply(Sizes);
BENCHMARK(BM_WalkTableInRecordOrder)->Apply(Sizes);
BENCHMARK(BM_SearchQueryCount)->Apply(Sizes);
BENCHMARK(BM_RecordCountAndRecNo)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
