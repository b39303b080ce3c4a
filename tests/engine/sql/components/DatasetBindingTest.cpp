// How datasets hold the database they name: usage bits, the dataset list of a
// database, and what they are told when it disconnects or goes away.
#include <gtest/gtest.h>

#include "engine/sql/Database.h"
#include "engine/sql/Session.h"
#include "engine/sql/SessionList.h"
#include "tests/engine/sql/components/ComponentTestHelpers.h"
#include "tests/engine/storage/TestFolder.h"

namespace engine {
namespace {

using testing::CreateFile;
using testing::MakeDatabase;
using testing::TTestFolder;

// A dataset as far as its database binding goes: it logs being closed.
struct TLoggingDataSet {
  // The callback keeps a reference to the log but a copy of the name, so the log has to outlive
  // the data set. The tests declare it first for that reason.
  TLoggingDataSet(std::vector<std::string>& log, std::string name, bool isQuery)
      : Usage(isQuery, [&log, name] { log.push_back(name); }) {}
  TTesDatabaseUsage Usage;
};

TEST(DatasetBinding, FirstBitOpensByNameAndLastBitCloses) {
  TTestFolder folder;
  std::string file = folder.File("bind.tdb");
  CreateFile(file);
  TTesSession session("S");
  session.SetSessionName("Bind");
  // With kept connections the temporary database could stay after its last use, which would defeat
  // the checks at the end.
  session.SetKeepConnections(false);
  std::vector<std::string> log;
  TLoggingDataSet table(log, "table", false);

  // No component carries this name, so the file path given as the database name leads to a
  // temporary database.
  TTesDatabase& database = table.Usage.Set(dubCursorOpen, "Bind", file);
  EXPECT_TRUE(database.Temporary());
  EXPECT_TRUE(database.Connected());
  EXPECT_EQ(database.Clients().size(), 1u);
  EXPECT_EQ(&table.Usage.Set(dubTableChange, "Bind", file), &database);
  // Uses are counted per data set and not per bit: two bits held by one data set are still one
  // use.
  EXPECT_EQ(database.UseCount(), 1);
  // The usage values are bit positions, so each one is shifted into the mask.
  EXPECT_EQ(table.Usage.Bits(), (1u << dubCursorOpen) | (1u << dubTableChange));
  table.Usage.Clear(dubCursorOpen);
  EXPECT_EQ(session.FindDatabase(file), &database);
  EXPECT_TRUE(database.Connected());
  table.Usage.Clear(dubCursorOpen);  // not held: nothing happens
  EXPECT_EQ(session.FindDatabase(file), &database);
  // The last bit frees the temporary database, so the reference to it must not be used from here
  // on; the checks below compare pointers only.
  table.Usage.Clear(dubTableChange);
  EXPECT_EQ(table.Usage.Database(), nullptr);
  EXPECT_EQ(session.FindDatabase(file), nullptr);  // temporary and unused: gone
  EXPECT_FALSE(TTesDatabaseDataRegistry::Instance().HoldsFile(file));
  // Giving up its own hold is not being closed by the database, so the callback stays silent.
  EXPECT_TRUE(log.empty());
}

TEST(DatasetBinding, NamedComponentIsUsedAndStaysWhileKeepConnection) {
  TTestFolder folder;
  std::string file = folder.File("named.tdb");
  CreateFile(file);
  auto database = MakeDatabase("Contacts", file);
  std::vector<std::string> log;
  {
    TLoggingDataSet table(log, "table", false);
    // The name finds the existing component despite the different case, so no temporary one is
    // made.
    EXPECT_EQ(&table.Usage.Set(dubCursorOpen, "", "contacts"), database.get());
    EXPECT_TRUE(database->Connected());
  }  // a dataset going away gives its hold back
  EXPECT_TRUE(database->Clients().empty());
  EXPECT_EQ(database->UseCount(), 0);
  EXPECT_TRUE(database->Connected());
  TLoggingDataSet table(log, "table", false);
  table.Usage.Set(dubCursorOpen, "", "contacts");
  database->SetKeepConnection(false);  // still used: stays connected
  EXPECT_TRUE(database->Connected());
  // With the connection no longer kept, the last release disconnects, but the component itself
  // stays because it is not temporary.
  table.Usage.Clear(dubCursorOpen);
  EXPECT_FALSE(database->Connected());
}

TEST(DatasetBinding, DisconnectClosesQueriesFirst) {
  TTestFolder folder;
  std::string file = folder.File("order.tdb");
  CreateFile(file);
  auto database = MakeDatabase("Db", file);
  std::vector<std::string> log;
  TLoggingDataSet table1(log, "table1", false);
  TLoggingDataSet query(log, "query", true);
  TLoggingDataSet table2(log, "table2", false);
  // The query is bound between the two tables, so the order in the log cannot be plain binding
  // order.
  for (TLoggingDataSet* dataSet : {&table1, &query, &table2}) dataSet->Usage.Set(dubCursorOpen, "", "Db");
  database->SetConnected(false);
  // Queries come first, then the tables in the order they were bound.
  EXPECT_EQ(log, (std::vector<std::string>{"query", "table1", "table2"}));
  EXPECT_FALSE(database->Connected());
}

TEST(DatasetBinding, DatabaseDestroyedUnderItsDatasets) {
  TTestFolder folder;
  std::string file = folder.File("gone.tdb");
  CreateFile(file);
  auto database = MakeDatabase("Db", file);
  std::vector<std::string> log;
  TLoggingDataSet table(log, "table", false);
  table.Usage.Set(dubTransaction, "", "Db");
  // The data set outlives its database here. It must be closed once and lose both pointer and
  // bits, or its own destructor would later release a hold on a destroyed object.
  database.reset();
  EXPECT_EQ(log, std::vector<std::string>{"table"});
  EXPECT_EQ(table.Usage.Database(), nullptr);
  EXPECT_EQ(table.Usage.Bits(), 0u);
  EXPECT_FALSE(TTesDatabaseDataRegistry::Instance().HoldsFile(file));
}

}  // namespace
}  // namespace engine
