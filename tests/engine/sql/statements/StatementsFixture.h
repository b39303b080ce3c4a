// A disk database in a scratch folder with one connected session, and SQL run
// statement by statement through TesExecuteStatement; rows are read back through
// the table data itself, never through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/QueryResult.h"
#include "engine/sql/SQLContext.h"
#include "engine/sql/SQLExecutor.h"
#include "engine/sql/SQLProcessor.h"
#include "engine/sql/StatementExecution.h"
#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/MemoryDatabaseData.h"
#include "engine/storage/TemporaryDatabaseData.h"
#include "tests/engine/storage/TestFolder.h"
#include "tests/support/TesErrors.h"

namespace engine::testing {

// A query result made of given rows: stands in for the query layer where a
// statement takes rows from a query (INSERT ... SELECT, subqueries).
class TGivenResult : public TTesQueryResult {
 public:
  TGivenResult(std::vector<std::string> names, std::vector<std::vector<TTesVariant>> rows)
      : FNames(std::move(names)), FRows(std::move(rows)) {}
  int ColumnCount() const override { return static_cast<int>(FNames.size()); }
  std::string ColumnName(int column) const override { return FNames.at(static_cast<size_t>(column)); }
  TTesAdvancedType ColumnType(int) const override { return atUnknown; }
  int32_t ColumnSize(int) const override { return 0; }
  bool First() override {
    FAt = 0;
    return !FRows.empty();
  }
  bool Next() override { return ++FAt < FRows.size(); }
  void GetValue(int column, TTesVariant& value) override { value = FRows.at(FAt).at(static_cast<size_t>(column)); }
  int64_t RowCount() override { return static_cast<int64_t>(FRows.size()); }

 private:
  std::vector<std::string> FNames;
  std::vector<std::vector<TTesVariant>> FRows;
  size_t FAt = 0;
};

inline TTesVariant Int(int64_t value) {
  TTesVariant v;
  v.SetAsLargeInt(value);
  return v;
}
inline TTesVariant Text(const std::string& value) {
  TTesVariant v;
  v.SetAsString(value);
  return v;
}

class TStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TTesDatabaseSettings settings;
    settings.FileName = FFolder.File("statements.tdb");
    settings.MaxConnections = 4;
    settings.PageSize = 4096;
    settings.ExtentPageCount = 4;
    settings.PageManager.LockWait.Attempts = 3;
    settings.PageManager.LockWait.Sleep = [](int) {};
    settings.Sleep = [](int) {};
    TTesDiskDatabaseData(settings).CreateDatabase();
    FData = std::make_unique<TTesDiskDatabaseData>(settings);
    FData->ConnectSession(FConnection);
    FContext.Database = FData.get();
    FContext.Memory = &FMemory;
    FContext.Temp = &FTemp;
    FContext.Session = FConnection.SessionNo;
    FContext.Processor = &FProcessor;
    FContext.RunQuery = [this](TTesSQLUnion& query) -> std::unique_ptr<TTesQueryResult> {
      ++FQueriesRun;
      if (!FQueryRows) throw std::logic_error("no query rows given");
      return FQueryRows(query);
    };
  }
  void TearDown() override {
    FExecutor.reset();
    if (FData->InTransaction(FContext.Session)) FData->Rollback(FContext.Session);
    FData->DisconnectSession(FConnection);
  }

  // Parses the whole text and runs each statement; the rows affected summed.
  int64_t Exec(const std::string& sql) {
    FProcessor.Prepare(sql);
    int64_t rows = 0;
    for (const auto& command : FProcessor.ParseAll()) {
      EXPECT_TRUE(TesExecuteStatement(*command, FContext)) << sql;
      rows += command->RowsAffected();
    }
    return rows;
  }
  int32_t ErrorOf(const std::string& sql) {
    return NativeOf([&] { Exec(sql); });
  }

  // The whole text through the query layer's executor, which hands every
  // statement but a query to TesExecuteStatement; the rows affected.
  int64_t Run(const std::string& sql) {
    if (!FExecutor) {
      TTesSQLContext databases;
      databases.Database = FData.get();
      databases.Memory = &FMemory;
      databases.Temp = &FTemp;
      databases.Session = FContext.Session;
      FExecutor = std::make_unique<TTesSQLExecutor>(databases);
    }
    FExecutor->Execute(sql);
    return FExecutor->RowsAffected();
  }
  // The first column of the last query's result.
  std::vector<std::string> Column(const std::string& sql) {
    Run(sql);
    std::vector<std::string> values;
    TTesQueryResult* result = FExecutor->Result();
    if (result == nullptr || !result->First()) return values;
    do {
      TTesVariant value;
      result->GetValue(0, value);
      values.push_back(value.IsNull() ? "NULL" : value.AsString());
    } while (result->Next());
    return values;
  }

  // Every row of a table in record order, fields joined by "|", NULL as "NULL".
  std::vector<std::string> Rows(const std::string& table, bool inMemory = false) {
    TTesTableData& data = inMemory ? FMemory.GetTableData(table) : FData->GetTableData(table);
    TTesTableCursor cursor;
    cursor.Session = FContext.Session;
    data.OpenTable(cursor);
    std::vector<std::string> rows;
    TTesNavigateDirection direction = TTesNavigateDirection::First;
    while (data.GetRecord(cursor, direction) == grFound) {
      direction = TTesNavigateDirection::Next;
      std::string row;
      for (const TTesVariant& value : data.Values(cursor.Buffer.data())) {
        if (!row.empty()) row += "|";
        row += value.IsNull() ? "NULL" : value.AsString();
      }
      rows.push_back(row);
    }
    data.CloseTable(cursor);
    return rows;
  }

  // Runs fn with the table's metadata while a cursor holds the table open.
  void WithMetadata(const std::string& table, const std::function<void(const TTesTableMetadata&)>& fn) {
    TTesTableData& data = FData->GetTableData(table);
    TTesTableCursor cursor;
    cursor.Session = FContext.Session;
    data.OpenTable(cursor);
    fn(data.Metadata());
    data.CloseTable(cursor);
  }

  TTestFolder FFolder;
  std::unique_ptr<TTesDiskDatabaseData> FData;
  TTesSessionConnection FConnection;
  TTesMemoryDatabaseData FMemory;
  TTesTemporaryDatabaseData FTemp;
  std::unique_ptr<TTesSQLExecutor> FExecutor;
  TTesSQLProcessor FProcessor;
  TTesSQLContext FContext;
  std::function<std::unique_ptr<TTesQueryResult>(TTesSQLUnion&)> FQueryRows;
  int FQueriesRun = 0;
};

}  // namespace engine::testing
