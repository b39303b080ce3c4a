// The query tests' fixture: a database holding a few contacts and two small
// tables, the MEMORY and TEMP databases, and helpers that run a text through
// the executor and read its result as texts ("NULL" for NULL).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestTables.h"
#include "engine/sql/SQLExecutor.h"

namespace engine::testing {

using TTextRows = std::vector<std::vector<std::string>>;

struct TTestColumn {
  const char* Name;
  TTesAdvancedType Type;
  int32_t Size;
};

// A table of the given fields, filled with rows of texts ("NULL" for NULL),
// converted to the field types.
void MakeTable(TTesDatabaseData& database, const std::string& name, const std::vector<TTestColumn>& columns,
               const TTextRows& rows, TTesIndexDefs indexes = TTesIndexDefs());

// companyorname, street, zipcode, place of the contacts fixture.
const TTextRows& ContactRows();

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override;

  TTesSQLContext Databases();
  // Runs the text and reads the last result's visible columns.
  TTextRows Run(const std::string& text, bool live = false);
  // The first column of Run.
  std::vector<std::string> Column(const std::string& text, bool live = false);
  std::vector<std::string> Names(const std::string& text);
  TTestTableData& Contacts() { return FDatabase.Table("contacts"); }

  TTestDatabaseData FDatabase;
  TTestDatabaseData FMemory;
  TTestDatabaseData FTemp;
  std::unique_ptr<TTesSQLExecutor> FExecutor;
};

}  // namespace engine::testing
