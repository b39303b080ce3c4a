/*
 * Fills the tables that the query tests read and turns the executor's results into rows of text.
 * SetUp stores contacts, numbers and orders in FDatabase, then builds the executor over the
 * fixture's three databases. Run executes a text and copies its rows, Column takes the first value
 * of each, and Names executes by itself and reads only the column names. The text "NULL" stands
 * for NULL both when loading and when reading.
 */
#include "QueryFixture.h"

#include "tests/support/ContactsTable.h"

namespace engine::testing {

void MakeTable(TTesDatabaseData& database, const std::string& name, const std::vector<TTestColumn>& columns,
               const TTextRows& rows, TTesIndexDefs indexes) {
  TTesFieldDefs fields;
  for (const TTestColumn& column : columns) fields.AddNew(column.Name, column.Type, column.Size);
  TTesTableCursor cursor;
  TTesTableData& table = database.CreateTableData(name);
  table.CreateTable(cursor, std::move(fields), TTesConstraintDefs(), std::move(indexes));
  table.OpenTable(cursor);
  for (const std::vector<std::string>& row : rows) {
    cursor.Buffer = table.NewBuffer();
    for (size_t i = 0; i < row.size(); ++i) {
      // The field is left as the new buffer has it, which reads back as NULL.
      if (row[i] == "NULL") continue;
      TTesVariant value;
      value.SetAsString(row[i]);
      table.Layout().SetFieldValue(cursor.Buffer.data(), static_cast<int32_t>(i), value);
    }
    ASSERT_TRUE(table.InsertRecord(cursor));
  }
  table.CloseTable(cursor);
}

// The tests rely on these rows and their order: two names differ only in case, one holds a quote,
// and a street and a place are NULL.
const TTextRows& ContactRows() {
  static const TTextRows rows = {
      {"ABC Bakery", "Main Street 1", "1000", "Amsterdam"},
      {"abc bakery", "Oak Lane 2", "3000", "Rotterdam"},
      {"O'Brien & Sons", "High Street 5", "2000", "Dublin"},
      {"Smith & Co", "Station Road 9", "4000", "Amsterdam"},
      {"BLACKSMITH", "NULL", "5000", "Utrecht"},
      {"apple Store", "Canal 3", "6000", "Rotterdam"},
      {"Zeta", "Market 7", "0500", "NULL"},
  };
  return rows;
}

void QueryTest::SetUp() {
  TTesFieldDefs fields;
  TTesIndexDefs indexes;
  ContactsDefinitions(fields, indexes);
  TTesTableCursor cursor;
  TTesTableData& table = FDatabase.CreateTableData("contacts");
  table.CreateTable(cursor, std::move(fields), TTesConstraintDefs(), std::move(indexes));
  table.OpenTable(cursor);
  for (const std::vector<std::string>& row : ContactRows()) {
    cursor.Buffer = table.NewBuffer();
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i] == "NULL") continue;
      TTesVariant value;
      value.SetAsString(row[i]);
      // Field 0, the id, is not set here, so the four texts go to fields 1 to 4. Queries such as
      // ID = 3, which expects the third row, depend on the order of insertion.
      table.Layout().SetFieldValue(cursor.Buffer.data(), static_cast<int32_t>(i + 1), value);
    }
    ASSERT_TRUE(table.InsertRecord(cursor));
  }
  table.CloseTable(cursor);

  // n = 1..30, with its remainder by 3 and a label
  TTextRows numbers;
  // For n = 7 the row is 7, 1, n7; each remainder occurs ten times.
  for (int n = 1; n <= 30; ++n) numbers.push_back({std::to_string(n), std::to_string(n % 3), "n" + std::to_string(n)});
  MakeTable(FDatabase, "numbers", {{"n", atInteger, 0}, {"r", atInteger, 0}, {"label", atString, 10}}, numbers);

  MakeTable(FDatabase, "orders", {{"place", atString, 30}, {"amount", atInteger, 0}, {"note", atString, 10}},
            {{"Amsterdam", "10", "a"},
             {"Amsterdam", "30", "NULL"},
             {"Rotterdam", "5", "b"},
             {"Paris", "7", "c"},
             {"Paris", "NULL", "d"}});

  // The executor gets the addresses of the fixture's databases. It is declared after them, so it
  // is destroyed first.
  FExecutor = std::make_unique<TTesSQLExecutor>(Databases());
}

TTesSQLContext QueryTest::Databases() {
  TTesSQLContext context;
  context.Database = &FDatabase;
  context.Memory = &FMemory;
  context.Temp = &FTemp;
  return context;
}

TTextRows QueryTest::Run(const std::string& text, bool live) {
  // Set on each call, so that an earlier live request does not carry over.
  FExecutor->SetRequestLive(live);
  FExecutor->Execute(text);
  TTextRows rows;
  TTesQueryResult* result = FExecutor->Result();
  // No result looks the same as an empty one to the caller; tests that need the difference look at
  // Result() themselves.
  if (result == nullptr) return rows;
  for (bool more = result->First(); more; more = result->Next()) {
    std::vector<std::string> row;
    for (int c = 0; c < result->ColumnCount(); ++c) {
      TTesVariant value;
      result->GetValue(c, value);
      row.push_back(value.IsNull() ? "NULL" : value.AsString());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> QueryTest::Column(const std::string& text, bool live) {
  std::vector<std::string> column;
  for (const std::vector<std::string>& row : Run(text, live)) column.push_back(row.at(0));
  return column;
}

// The text must leave a result. The live request stays as the last Run set it.
std::vector<std::string> QueryTest::Names(const std::string& text) {
  FExecutor->Execute(text);
  std::vector<std::string> names;
  for (int c = 0; c < FExecutor->Result()->ColumnCount(); ++c) names.push_back(FExecutor->Result()->ColumnName(c));
  return names;
}

}  // namespace engine::testing
