// The tables kept in the process with the Contacts table: 100,000 rows (or
// ZINDO_BENCH_ROWS) inserted into a "MEMORY" and a "TEMP" table with the five
// Contacts indexes, then a walk in record order, a walk in name order and a key
// search for every hundredth name; each phase is timed once per engine. It has
// no peer in the run: it shows where the process engines spend their time, and
// bench_InsertBench and bench_SqlBench hold the comparisons with SQLite.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/MemoryDatabaseData.h"
#include "engine/storage/TemporaryDatabaseData.h"

namespace {

using namespace engine;

// An unset or empty variable gives 100000. Text that does not start with a number reads as 0, and
// the phases then run over an empty table.
int64_t RowCount() {
  const char* text = std::getenv("ZINDO_BENCH_ROWS");
  return text && *text ? std::atoll(text) : 100000;
}

// The order of the rows below is a contract with Workload, which fills fields by position: 0 is
// id, 1 companyorname, 2 street, 3 zipcode, 4 place. Inserting a field before these would send the
// texts to the wrong columns.
void ContactsDefinitions(TTesFieldDefs& fields, TTesIndexDefs& indexes) {
  struct TFieldRow {
    const char* Name;
    TTesAdvancedType Type;
    int32_t Size;
  };
  static const TFieldRow rows[] = {
      {"id", atAutoInc, 0},         {"companyorname", atString, 50}, {"street", atString, 50},
      {"zipcode", atString, 20},    {"place", atString, 30},         {"telephone", atString, 25},
      {"fax", atString, 25},        {"mobile", atString, 25},        {"internet", atString, 50},
      {"e-mail", atString, 50},     {"remarks", atString, 1024},     {"address", atString, 200},
      {"salutation", atString, 50},
  };
  for (const TFieldRow& row : rows) fields.AddNew(row.Name, row.Type, row.Size);
  TTesIndexDef& primary = indexes.AddNew("idxprimary");
  primary.SetPrimary(true);
  primary.SetUnique(true);
  primary.AddColumn("id");
  // The index name is "idx" plus the field name, so companyorname gives the "idxcompanyorname"
  // that Workload selects by text.
  for (const char* field : {"companyorname", "street", "zipcode", "place"}) {
    indexes.AddNew(std::string("idx") + field).AddColumn(field, false, true);
  }
}

// There are 8 * 100000 = 800,000 possible names, so a run can draw the same name twice; only the
// primary index is set unique.
std::string Name(std::mt19937& random) {
  static const char* stems[] = {"Jansen", "de Vries", "Bakker", "Visser", "Smit", "Meijer", "Mulder", "Bos"};
  return std::string(stems[random() % 8]) + " " + std::to_string(random() % 100000);
}

// Changes the cursor's buffer only; the row reaches the table with InsertRecord.
void SetText(TTesTableData& table, TTesTableCursor& cursor, int32_t field, const std::string& text) {
  TTesVariant value;
  value.SetAsString(text);
  table.Layout().SetFieldValue(cursor.Buffer.data(), field, value);
}

template <typename TDatabase>
void Workload(benchmark::State& state) {
  const int64_t rows = RowCount();
  for (auto _ : state) {
    state.PauseTiming();
    auto database = std::make_unique<TDatabase>();
    TTesFieldDefs fields;
    TTesIndexDefs indexes;
    ContactsDefinitions(fields, indexes);
    TTesTableData& table = database->CreateTableData("contacts");
    TTesTableCursor cursor;
    table.CreateTable(cursor, std::move(fields), TTesConstraintDefs(), std::move(indexes));
    table.OpenTable(cursor);
    // The fixed seed gives both engines the same names in the same order, and building them here
    // keeps that work out of the insert phase.
    std::mt19937 random(11);
    std::vector<std::string> names;
    for (int64_t i = 0; i < rows; ++i) names.push_back(Name(random));
    state.ResumeTiming();
    auto mark = std::chrono::steady_clock::now();
    // Stores the milliseconds since the previous mark under the phase's name, then moves the mark,
    // so each phase starts where the last one ended. A second iteration would overwrite the
    // counters.
    auto lap = [&](const char* phase) {
      const auto now = std::chrono::steady_clock::now();
      state.counters[phase] = std::chrono::duration<double, std::milli>(now - mark).count();
      mark = now;
    };
    for (int64_t i = 0; i < rows; ++i) {
      // A new buffer for each row keeps the previous row's values out; id is left unset here.
      cursor.Buffer = table.NewBuffer();
      SetText(table, cursor, 1, names[static_cast<size_t>(i)]);
      SetText(table, cursor, 2, "Dorpsstraat " + std::to_string(i % 300));
      SetText(table, cursor, 3, std::to_string(1000 + i % 8000) + " AB");
      SetText(table, cursor, 4, i % 2 ? "Utrecht" : "Zwolle");
      if (!table.InsertRecord(cursor)) state.SkipWithError("insert refused");
    }
    lap("insert_ms");
    // Counts both walks together, so 100,000 rows must end at 200,000.
    int64_t seen = 0;
    for (auto r = table.GetRecord(cursor, TTesNavigateDirection::First); r == grFound;
         r = table.GetRecord(cursor, TTesNavigateDirection::Next))
      ++seen;
    lap("scan_ms");
    // The switch is timed as part of the index walk, and the index stays current for the key
    // searches below, which pass a name.
    table.SetCurrentIndex(cursor, "idxcompanyorname");
    for (auto r = table.GetRecord(cursor, TTesNavigateDirection::First); r == grFound;
         r = table.GetRecord(cursor, TTesNavigateDirection::Next))
      ++seen;
    lap("index_walk_ms");
    // With 100,000 rows this makes 1,000 searches.
    for (int64_t i = 0; i < rows; i += 100) {
      TTesVariant key;
      key.SetAsString(names[static_cast<size_t>(i)]);
      if (!table.FindKey(cursor, {key})) state.SkipWithError("key not found");
    }
    lap("findkey_ms");
    if (seen != 2 * rows) state.SkipWithError("rows missing");
    state.PauseTiming();
    // The cursor is closed while the database that owns its table still exists.
    table.CloseTable(cursor);
    database.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK_TEMPLATE(Workload, TTesMemoryDatabaseData)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(Workload, TTesTemporaryDatabaseData)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
