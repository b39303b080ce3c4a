// The table data of a disk database end to end: the Contacts table created,
// filled, changed, reopened and checked; failures with their numbers.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/TableState.h"
#include "tests/engine/storage/tables/TablesTestSupport.h"

namespace engine::tables_test {
namespace {

using testing::TTestFolder;

// The layout is a four-byte field count, eight bytes for each counter, then four bytes each for
// stamp and record count. With three counters they start at 4, 12 and 20, the stamp at 28 and the
// record count at 32, 36 bytes in all. Byte 35 is thus the highest byte of the record count.
TEST(TableState, EncodesCountersStampAndCountAtTheirOffsets) {
  TTesTableState state;
  state.AutoIncValues = {7, 0, -3};
  state.ChangeStamp = 0x01020304;
  state.RecordCount = 0xA0B0C0D0;
  const std::vector<uint8_t> bytes = state.Encode();
  ASSERT_EQ(bytes.size(), 4u + 24 + 8);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[4], 7);
  EXPECT_EQ(bytes[20], 0xFD);  // -3, little-endian
  EXPECT_EQ(bytes[27], 0xFF);
  EXPECT_EQ(bytes[28], 0x04);
  EXPECT_EQ(bytes[35], 0xA0);
  const TTesTableState back = TTesTableState::Decode(bytes.data(), bytes.size(), 3);
  EXPECT_EQ(back.AutoIncValues, state.AutoIncValues);
  EXPECT_EQ(back.ChangeStamp, state.ChangeStamp);
  EXPECT_EQ(back.RecordCount, state.RecordCount);
  // Too short for the fields, or written for another field count.
  EXPECT_EQ(NativeOf([&] { TTesTableState::Decode(bytes.data(), bytes.size() - 1, 3); }), 20164);
  EXPECT_EQ(NativeOf([&] { TTesTableState::Decode(bytes.data(), bytes.size(), 2); }), 20164);
}

// The fixture holds only the folder; each test makes its own TDatabase, so it can close one and
// open the same file again.
class TableData : public ::testing::Test {
 protected:
  std::string Name() const { return FFolder.File("zindo_db.tdb"); }
  TTestFolder FFolder;
};

TEST_F(TableData, ContactsTakeTwoRecordsPerPageAndAnEmptiedPageLeavesTheIndex) {
  TDatabase db(Name());
  db.CreateContacts();
  TTesTableCursor& cursor = db.Open("Contacts");
  TTesDiskTableData& table = db.Tables().GetTableData("contacts");
  // Two records take 3234 bytes, a third would make 4851 and no longer fit a 4096-byte page.
  EXPECT_EQ(table.Records().RecordSize(), 1617);
  EXPECT_EQ(table.Records().RecordsPerPage(), 2);
  // CreateContacts passes an empty constraint list, yet the table has its primary key constraint.
  ASSERT_EQ(table.Metadata().ConstraintDefs().Count(), 1);
  EXPECT_EQ(table.Metadata().ConstraintDefs()[0].Name(), "C_PK$id");
  EXPECT_EQ(table.GetRecord(cursor, TTesNavigateDirection::First), grNoRecords);
  EXPECT_EQ(table.GetRecord(cursor, TTesNavigateDirection::Last), grNoRecords);

  for (int i = 0; i < 10; ++i) ASSERT_TRUE(InsertContact(table, cursor, "Firm " + std::to_string(i), "Bern"));
  std::map<int32_t, int> pages;
  ASSERT_EQ(table.GetRecord(cursor, TTesNavigateDirection::First), grFound);
  // First has already read a record, so it is counted before the first Next.
  do {
    ++pages[cursor.Current.PageNo];
  } while (table.GetRecord(cursor, TTesNavigateDirection::Next) == grFound);
  ASSERT_EQ(pages.size(), 5u);
  for (const auto& [pageNo, count] : pages) EXPECT_EQ(count, 2) << pageNo;
  EXPECT_EQ(table.GetRecordCount(cursor), 10);
  // Running off the end of a filled table gives grNone, while an empty table gives grNoRecords.
  EXPECT_EQ(table.GetRecord(cursor, TTesNavigateDirection::Next), grNone);

  // Both rows of the second page go: the page and its index entry go with them.
  const int32_t victim = std::next(pages.begin())->first;
  // Record positions count from 0. With two records on a page, position 2 is the first record of
  // the second page, and the map, ordered by page number, must name the same page as victim.
  table.SetRecNo(cursor, 2);
  ASSERT_EQ(cursor.Current.PageNo, victim);
  ASSERT_TRUE(table.DeleteRecord(cursor));
  ASSERT_EQ(cursor.Current.PageNo, victim);  // its neighbour on the same page
  ASSERT_TRUE(table.DeleteRecord(cursor));
  // A delete moves the cursor on to a remaining record; with the page now empty, that record lies
  // on another page.
  EXPECT_NE(cursor.Current.PageNo, victim);
  EXPECT_EQ(table.Records().RecordNumberLimit(db.Session()) > 0, true);
  TTesRecordID gone{victim, 0};
  EXPECT_FALSE(table.Records().RecordExists(db.Session(), gone));
  EXPECT_FALSE(db.Data().Pages().FreeSpace().IsPageUsed(victim));
  EXPECT_EQ(table.GetRecordCount(cursor), 8);
  EXPECT_EQ(table.CheckTable(db.Session()), std::vector<std::string>{});
  table.VerifyRecordCount(db.Session());
}

TEST_F(TableData, TenThousandContactsSurviveUpdatesDeletesAndReopening) {
  constexpr int kRows = 10000;
  std::map<int64_t, std::pair<std::string, std::string>> model;  // id -> company, place
  // The place each row got when it was inserted. The changes below go straight to it instead of
  // searching, so changes to other rows must not move a record.
  std::map<int64_t, TTesRecordID> where;
  {
    TDatabase db(Name());
    db.CreateContacts();
    TTesTableCursor& cursor = db.Open("Contacts");
    TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
    for (int i = 0; i < kRows; ++i) {
      // Batches in transactions keep the run short; every batch is committed.
      if (i % 500 == 0) db.Tables().StartTransaction(db.Session());
      // 7919 and 10000 share no factor, so every number from 0 to 9999 comes up once, in scattered
      // order: i = 1 gives 7919, i = 2 gives 5838. The company stays unique while its index is
      // filled out of order.
      const std::string company = "Company " + std::to_string((i * 7919) % kRows);
      const std::string place = i % 3 == 0 ? "Zürich" : "Basel";
      ASSERT_TRUE(InsertContact(table, cursor, company, place));
      model[Id(table, cursor)] = {company, place};
      where[Id(table, cursor)] = cursor.Current;
      // kRows is a multiple of 500, so the last row, 9999, also closes its batch and no
      // transaction stays open.
      if (i % 500 == 499) db.Tables().Commit(db.Session(), false);
    }
    EXPECT_EQ(model.begin()->first, 1);
    EXPECT_EQ(model.rbegin()->first, kRows);
    // Every 10th row changes case only (the case-insensitive index keeps its
    // entry), every 7th gets a new place, every 13th goes, among the first 3000; each its own commit.
    for (int64_t id = 1; id <= 3000; ++id) {
      // Rows divisible by several of these get several changes, but a delete wins: 70 changes both
      // company and place, while 130 and 91 are deleted.
      if (id % 10 != 0 && id % 7 != 0 && id % 13 != 0) continue;
      // Setting the position does not fill the buffer; reading the current record does. Without
      // that read the update would write back the fields of the row handled before.
      cursor.Current = where.at(id);
      ASSERT_EQ(table.GetRecord(cursor, TTesNavigateDirection::Current), grFound) << id;
      ASSERT_EQ(Id(table, cursor), id);
      if (id % 13 == 0) {
        ASSERT_TRUE(table.DeleteRecord(cursor));
        model.erase(id);
        continue;
      }
      auto& row = model[id];
      if (id % 10 == 0) {
        // Only letters change: id 10 was inserted at i = 9, so its "Company 1271" becomes "COMPANY
        // 1271".
        for (char& c : row.first) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        SetText(table, cursor, "companyorname", row.first);
      }
      if (id % 7 == 0) {
        row.second = "Genf";
        SetText(table, cursor, "place", row.second);
      }
      ASSERT_TRUE(table.UpdateRecord(cursor));
    }
    EXPECT_EQ(table.CheckTable(db.Session()), std::vector<std::string>{});
  }
  // The first TDatabase was closed at the end of its block, so what follows is read from the file
  // by a new one.
  TDatabase db(Name());
  TTesTableCursor& cursor = db.Open("Contacts");
  TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
  EXPECT_EQ(table.GetRecordCount(cursor), static_cast<int64_t>(model.size()));
  // Record order can be compared with the model's id order because no row was inserted after the
  // deletes, so no freed slot has been filled with a later id.
  auto expected = model.begin();
  for (auto r = table.GetRecord(cursor, TTesNavigateDirection::First); r == grFound;
       r = table.GetRecord(cursor, TTesNavigateDirection::Next), ++expected) {
    ASSERT_NE(expected, model.end());
    ASSERT_EQ(Id(table, cursor), expected->first);
    ASSERT_EQ(Text(table, cursor, "companyorname"), expected->second.first);
    ASSERT_EQ(Text(table, cursor, "place"), expected->second.second);
  }
  // The loop stops at the first surplus record; this catches records missing at the end.
  EXPECT_EQ(expected, model.end());
  EXPECT_EQ(table.CheckTable(db.Session()), std::vector<std::string>{});
  // The counter went on from the largest id handed out.
  ASSERT_TRUE(InsertContact(table, cursor, "New", "Chur"));
  EXPECT_EQ(Id(table, cursor), kRows + 1);
}

TEST_F(TableData, EveryChangeOutsideATransactionIsCommittedAtOnce) {
  {
    TDatabase db(Name());
    db.CreateContacts();
    TTesTableCursor& cursor = db.Open("Contacts");
    TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
    ASSERT_TRUE(InsertContact(table, cursor, "Alpha", "Bern"));
    ASSERT_TRUE(InsertContact(table, cursor, "Beta", "Thun"));
    // No positioning is needed: the insert left the cursor on Beta with its row in the buffer, so
    // only Beta's place changes.
    SetText(table, cursor, "place", "Biel");
    ASSERT_TRUE(table.UpdateRecord(cursor));
    EXPECT_FALSE(db.Data().Pages().SessionHasChanges(db.Session()));
  }
  // A second TDatabase on the same file finds the update, though no transaction was ever started
  // or committed.
  TDatabase db(Name());
  TTesTableCursor& cursor = db.Open("Contacts");
  TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
  ASSERT_EQ(table.GetRecord(cursor, TTesNavigateDirection::Last), grFound);
  EXPECT_EQ(Text(table, cursor, "place"), "Biel");
  EXPECT_EQ(table.GetRecordCount(cursor), 2);
}

TEST_F(TableData, FailuresCarryTheirNumbersAndLeaveNothingBehind) {
  TDatabase db(Name());
  db.CreateContacts();
  TTesTableCursor create;
  // No fields at all.
  EXPECT_EQ(NativeOf([&] {
              db.Tables().CreateTableData("Nothing").CreateTable(create, TTesFieldDefs(), TTesConstraintDefs(),
                                                                 TTesIndexDefs());
            }),
            20128);
  // A record larger than a page's data area.
  const int32_t pagesBefore = db.Data().Pages().GetTotalPageCount();
  // A creation that fails must give back each page it took, so the used pages before and after are
  // compared as sets and not by the size of the file.
  std::set<int32_t> usedBefore;
  for (int32_t p = 0; p < pagesBefore; ++p) {
    if (db.Data().Pages().FreeSpace().IsPageUsed(p)) usedBefore.insert(p);
  }
  EXPECT_EQ(NativeOf([&] {
              TTesFieldDefs fields;
              // 5000 characters cannot fit a page of 4096 bytes.
              fields.AddNew("big", atString, 5000);
              db.Tables().CreateTableData("Huge").CreateTable(create, std::move(fields), TTesConstraintDefs(),
                                                              TTesIndexDefs());
            }),
            20174);
  EXPECT_FALSE(db.Data().TableExists("Huge"));
  std::set<int32_t> usedAfter;
  // The page total is asked again, since the failed creation may have made the file longer.
  for (int32_t p = 0; p < db.Data().Pages().GetTotalPageCount(); ++p) {
    if (db.Data().Pages().FreeSpace().IsPageUsed(p)) usedAfter.insert(p);
  }
  EXPECT_EQ(usedAfter, usedBefore);

  TTesTableCursor& first = db.Open("Contacts");
  TTesTableCursor& second = db.Open("Contacts");
  TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
  ASSERT_TRUE(InsertContact(table, first, "Alpha", "Bern"));
  // The table holds one row, at position 0, so position 1 is already past the end.
  EXPECT_EQ(NativeOf([&] { table.SetRecNo(first, 1); }), 20113);
  // The same primary key twice is refused and the table is as before.
  std::vector<uint8_t> row = first.Buffer;
  // The copied buffer still holds the id the counter gave to Alpha. InsertContact would start with
  // a NULL id and get a new one, so the row is inserted directly here.
  second.Buffer = row;
  const int32_t primaryNumber = NativeOf([&] { table.InsertRecord(second); });
  // Which number is raised is left open; what counts is that the insert fails, and that count,
  // indexes and pending changes show no trace of it.
  EXPECT_NE(primaryNumber, 0);
  EXPECT_EQ(table.GetRecordCount(first), 1);
  EXPECT_EQ(table.CheckTable(db.Session()), std::vector<std::string>{});
  EXPECT_FALSE(db.Data().Pages().SessionHasChanges(db.Session()));
  // Others still have it open.
  EXPECT_EQ(NativeOf([&] { table.DropTable(first); }), 20017);
  EXPECT_EQ(NativeOf([&] { table.RenameTable(first, "People"); }), 10150);
  // This cursor is not opened through TDatabase, which therefore does not close it; the open is
  // expected to fail while two others are in use.
  TTesTableCursor exclusive;
  exclusive.Exclusive = true;
  EXPECT_EQ(NativeOf([&] { table.OpenTable(exclusive); }), 20242);
  EXPECT_EQ(NativeOf([&] { db.Tables().GetTableData("Missing"); }), 20132);
}

TEST_F(TableData, RenameEmptyAndDropUnderOneCursor) {
  TDatabase db(Name());
  // Taken before the table exists, so the comparison at the end covers its definition and indexes
  // as well as its records.
  std::set<int32_t> usedBefore;
  for (int32_t p = 0; p < db.Data().Pages().GetTotalPageCount(); ++p) {
    if (db.Data().Pages().FreeSpace().IsPageUsed(p)) usedBefore.insert(p);
  }
  db.CreateContacts();
  TTesTableCursor& cursor = db.Open("Contacts");
  TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(InsertContact(table, cursor, "Firm " + std::to_string(i), "Bern"));
  // The same table object and cursor go on being used under the new name.
  table.RenameTable(cursor, "People");
  EXPECT_TRUE(db.Data().TableExists("People"));
  EXPECT_FALSE(db.Data().TableExists("Contacts"));

  table.EmptyTable(cursor);
  EXPECT_EQ(table.GetRecordCount(cursor), 0);
  EXPECT_EQ(table.GetRecord(cursor, TTesNavigateDirection::First), grNoRecords);
  EXPECT_EQ(table.CheckTable(db.Session()), std::vector<std::string>{});
  ASSERT_TRUE(InsertContact(table, cursor, "Again", "Bern"));
  EXPECT_EQ(Id(table, cursor), 1);  // the counter started over

  // Dropping also takes the cursor off the table, so the count below is 0 without a call to
  // CloseTable.
  table.DropTable(cursor);
  EXPECT_FALSE(db.Data().TableExists("People"));
  EXPECT_EQ(table.CursorCount(), 0u);
  std::set<int32_t> usedAfter;
  for (int32_t p = 0; p < db.Data().Pages().GetTotalPageCount(); ++p) {
    if (db.Data().Pages().FreeSpace().IsPageUsed(p)) usedAfter.insert(p);
  }
  EXPECT_EQ(usedAfter, usedBefore);
}

}  // namespace
}  // namespace engine::tables_test
