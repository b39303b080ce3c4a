// Transactions over table data: rollback restoring rows, counts, counters and
// free space; what other sessions of the process see; commit and its errors.
#include <gtest/gtest.h>

#include <set>

#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "tests/engine/storage/tables/TablesTestSupport.h"

namespace engine::tables_test {
namespace {

using testing::TTestFolder;

// Returns the page numbers and not just their count, so a comparison also notices when one page
// was freed and another taken in its place.
std::set<int32_t> UsedPages(TTesDiskDatabaseData& data) {
  std::set<int32_t> used;
  for (int32_t p = 0; p < data.Pages().GetTotalPageCount(); ++p) {
    if (data.Pages().FreeSpace().IsPageUsed(p)) used.insert(p);
  }
  return used;
}

// Walks the cursor from the first row until GetRecord returns something other than grFound. The
// cursor's position and buffer are changed by this, so callers that need a certain row must fetch
// it again.
std::vector<std::string> Companies(TTesDiskTableData& table, TTesTableCursor& cursor) {
  std::vector<std::string> companies;
  for (auto r = table.GetRecord(cursor, TTesNavigateDirection::First); r == grFound;
       r = table.GetRecord(cursor, TTesNavigateDirection::Next)) {
    companies.push_back(Text(table, cursor, "companyorname"));
  }
  return companies;
}

class Transactions : public ::testing::Test {
 protected:
  std::string Name() const { return FFolder.File("zindo_db.tdb"); }
  TTestFolder FFolder;
};

TEST_F(Transactions, RollingBackTenThousandInsertsLeavesTableCounterAndFreeSpaceAsTheyWere) {
  TDatabase db(Name());
  db.CreateContacts();
  TTesTableCursor& cursor = db.Open("Contacts");
  TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
  ASSERT_TRUE(InsertContact(table, cursor, "Kept", "Bern"));
  // Taken after the first insert, so the pages the table needs for its one kept row are already in
  // the set.
  const std::set<int32_t> usedBefore = UsedPages(db.Data());

  db.Tables().StartTransaction(db.Session());
  // So many rows that the table must take new pages, which gives the rollback free space to
  // restore and not only rows.
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(InsertContact(table, cursor, "Temp " + std::to_string(i), "Thun"));
  // The session reads its own rows.
  EXPECT_EQ(table.GetRecordCount(cursor), 10001);
  // "Kept" took id 1, so the 10000 inserts get 2 to 10001 and the buffer still holds the last one.
  EXPECT_EQ(Id(table, cursor), 10001);
  db.Tables().Rollback(db.Session());

  EXPECT_FALSE(db.Tables().InTransaction(db.Session()));
  EXPECT_EQ(table.GetRecordCount(cursor), 1);
  EXPECT_EQ(Companies(table, cursor), std::vector<std::string>{"Kept"});
  EXPECT_EQ(UsedPages(db.Data()), usedBefore);
  // The file may have grown by the extents the transaction took; they are free.
  EXPECT_EQ(table.CheckTable(db.Session()), std::vector<std::string>{});
  ASSERT_TRUE(InsertContact(table, cursor, "Next", "Bern"));
  EXPECT_EQ(Id(table, cursor), 2);  // the counter came back too
}

TEST_F(Transactions, RollbackRestoresUpdatedAndDeletedRows) {
  TDatabase db(Name());
  db.CreateContacts();
  TTesTableCursor& cursor = db.Open("Contacts");
  TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
  for (const char* company : {"Alpha", "Beta", "Gamma", "Delta"})
    ASSERT_TRUE(InsertContact(table, cursor, company, "Bern"));
  const std::vector<std::string> before = Companies(table, cursor);
  // The stamp must return to its old value with the rows.
  const uint32_t stampBefore = table.Records().ChangeStamp();

  db.Tables().StartTransaction(db.Session());
  // Record numbers count from 0, so 1 is Beta.
  table.SetRecNo(cursor, 1);
  SetText(table, cursor, "companyorname", "BETA");
  ASSERT_TRUE(table.UpdateRecord(cursor));
  table.SetRecNo(cursor, 0);
  ASSERT_TRUE(table.DeleteRecord(cursor));
  // Positions move up after a delete. With Alpha gone the rows are BETA, Gamma, Delta, so number 2
  // is now Delta, and BETA and Gamma remain.
  table.SetRecNo(cursor, 2);
  ASSERT_TRUE(table.DeleteRecord(cursor));
  EXPECT_EQ(Companies(table, cursor), (std::vector<std::string>{"BETA", "Gamma"}));
  db.Tables().Rollback(db.Session());

  EXPECT_EQ(Companies(table, cursor), before);
  EXPECT_EQ(table.Records().ChangeStamp(), stampBefore);
  EXPECT_EQ(table.CheckTable(db.Session()), std::vector<std::string>{});
}

TEST_F(Transactions, OtherSessionsSeeChangesOnlyAfterCommit) {
  TDatabase db(Name());
  db.CreateContacts();
  // Two cursors on the same table object, under sessions 0 and 1. What they see differs by
  // session, not by file or process.
  TTesTableCursor& writer = db.Open("Contacts", 0);
  TTesTableCursor& reader = db.Open("Contacts", 1);
  TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
  ASSERT_TRUE(InsertContact(table, writer, "Committed", "Bern"));

  db.Tables().StartTransaction(0);
  ASSERT_TRUE(InsertContact(table, writer, "Pending", "Bern"));
  // Changes the row that is already committed, so the reader is tested against a pending update as
  // well as a pending insert.
  table.SetRecNo(writer, 0);
  SetText(table, writer, "place", "Thun");
  ASSERT_TRUE(table.UpdateRecord(writer));

  EXPECT_EQ(table.GetRecordCount(reader), 1);
  EXPECT_EQ(Companies(table, reader), std::vector<std::string>{"Committed"});
  // Companies has run the reader past the last row, so the first one is fetched again before its
  // place is read.
  ASSERT_EQ(table.GetRecord(reader, TTesNavigateDirection::First), grFound);
  EXPECT_EQ(Text(table, reader, "place"), "Bern");
  EXPECT_EQ(table.GetRecordCount(writer), 2);

  db.Tables().Commit(0, true);
  EXPECT_EQ(table.GetRecordCount(reader), 2);
  EXPECT_EQ(Companies(table, reader), (std::vector<std::string>{"Committed", "Pending"}));
  ASSERT_EQ(table.GetRecord(reader, TTesNavigateDirection::First), grFound);
  EXPECT_EQ(Text(table, reader, "place"), "Thun");
}

TEST_F(Transactions, CommitOrRollbackWithoutATransactionIsRefused) {
  TDatabase db(Name());
  db.CreateContacts();
  // Each call needs an open transaction of that session; without one both give the same error,
  // 20229.
  EXPECT_EQ(NativeOf([&] { db.Tables().Commit(0, false); }), 20229);
  EXPECT_EQ(NativeOf([&] { db.Tables().Rollback(0); }), 20229);
  // Nothing changed: a commit writes nothing.
  const std::vector<uint8_t> before = testing::ReadAll(Name());
  db.Tables().StartTransaction(0);
  db.Tables().Commit(0, true);
  // The whole file is compared byte for byte, so even a renewed counter or stamp in a header would
  // fail the test.
  EXPECT_EQ(testing::ReadAll(Name()), before);
}

TEST_F(Transactions, DefinitionChangesCommitAtOnceInsideATransaction) {
  TDatabase db(Name());
  db.Tables().StartTransaction(0);
  db.CreateContacts("Inside");
  // The transaction must still be open after the table was created, or this call would raise 20229
  // as in the test above. It has nothing to take back: the table's definition is already
  // committed.
  db.Tables().Rollback(0);
  EXPECT_TRUE(db.Data().TableExists("Inside"));
  TTesTableCursor& cursor = db.Open("Inside");
  EXPECT_EQ(db.Tables().GetTableData("Inside").GetRecordCount(cursor), 0);
}

}  // namespace
}  // namespace engine::tables_test
