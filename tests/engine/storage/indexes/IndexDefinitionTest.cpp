// Stored indexes created and dropped on a filled table, with the constraints a
// unique or primary index brings, the failures that must leave nothing behind;
// temporary indexes that never reach the database file and end with their cursor.
#include <gtest/gtest.h>

#include "tests/engine/storage/indexes/IndexesTestSupport.h"

namespace engine::indexes_test {
namespace {

using testing::TTestFolder;

// Creates and drops indexes on the Contacts table, some of them in ways that must fail, and
// compares the table's definitions, walk order and file with what is expected. Fill builds the
// table and returns its rows as a model; tests sort that model and compare its ids with a walk
// through the cursor. A later TDatabase over the same Name() reads back what an earlier one left
// on disk, so the earlier one has to be gone first. Contacts starts with five stored indexes,
// which is why 5 recurs in the counts.
class IndexDefinition : public ::testing::Test {
 protected:
  std::string Name() const { return FFolder.File("zindo_db.tdb"); }
  // The Contacts table with the mixed rows, telephone numbers 100.. except that
  // the last two rows share one.
  std::vector<TRow> Fill(TDatabase& db) {
    db.CreateContacts();
    TTesTableCursor& cursor = db.Open("Contacts");
    TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
    std::vector<TRow> rows = AddMixedContacts(table, cursor);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(table.GotoRecord(cursor, rows[i].Id));
      // The cap makes the last two rows equal: with 10 rows, indexes 8 and 9 both give 108. The
      // unique index tests depend on exactly this one duplicate.
      SetText(table, cursor, "telephone", std::to_string(100 + std::min(i, rows.size() - 2)));
      EXPECT_TRUE(table.UpdateRecord(cursor));
    }
    return rows;
  }
  // Reads the table's own metadata, which holds the stored indexes; a cursor's temporary index
  // does not show up here.
  std::vector<std::string> IndexNames(TTesDiskTableData& table) {
    std::vector<std::string> names;
    for (int i = 0; i < table.Metadata().IndexDefs().Count(); ++i)
      names.push_back(table.Metadata().IndexDefs()[i].Name());
    return names;
  }
  // Keeps the order of the definitions, so callers can compare whole lists and find the newest
  // constraint at the back.
  std::vector<std::string> ConstraintNames(TTesDiskTableData& table) {
    std::vector<std::string> names;
    const TTesConstraintDefs& constraints = table.Metadata().ConstraintDefs();
    for (int i = 0; i < constraints.Count(); ++i) names.push_back(constraints[i].Name());
    return names;
  }
  // Unique and primary are set independently, because each brings its own error code when the
  // numbers repeat.
  static TTesIndexDef TelephoneIndex(const std::string& name, bool unique, bool primary = false) {
    TTesIndexDef def(name);
    def.SetUnique(unique);
    def.SetPrimary(primary);
    def.AddColumn("telephone");
    return def;
  }

  TTestFolder FFolder;
};

TEST_F(IndexDefinition, CreatedIndexIsFilledKeptAndStoredThenDropped) {
  std::vector<TRow> rows;
  {
    TDatabase db(Name());
    rows = Fill(db);
    TTesTableCursor& cursor = db.Open("Contacts");
    TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
    // The order {false, true} means case-sensitive and descending. The index is made over rows
    // already there, so the walk below also proves it was filled.
    table.CreateIndex(cursor, CompanyIndex("idxbycase", {false, true}));
    EXPECT_EQ(IndexNames(table).back(), "idxbycase");
    table.SetCurrentIndex(cursor, "idxbycase");
    EXPECT_EQ(Walk(table, cursor), Ids(Sorted(rows, {false, true})));
    // Kept up to date from then on.
    rows.push_back(AddContact(table, cursor, "Zulu", "Bern"));
    EXPECT_EQ(Walk(table, cursor), Ids(Sorted(rows, {false, true})));
    EXPECT_TRUE(CheckProblems(db, table).empty());
  }
  {
    TDatabase db(Name());
    TTesTableCursor& cursor = db.Open("Contacts");
    TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
    // Index names are matched without regard to case, here and in the drop below.
    table.SetCurrentIndex(cursor, "IDXBYCASE");
    EXPECT_EQ(Walk(table, cursor), Ids(Sorted(rows, {false, true})));
    EXPECT_TRUE(CheckProblems(db, table).empty());

    const int32_t pagesBefore = db.Data().Pages().GetTotalPageCount();
    // The index being dropped is the cursor's current one, so the cursor must let go of it as
    // well.
    table.DropIndex(cursor, "IdxByCase");
    EXPECT_TRUE(cursor.IndexName.empty());  // back to record order
    EXPECT_EQ(Walk(table, cursor).size(), rows.size());
    EXPECT_EQ(NativeOf([&] { table.SetCurrentIndex(cursor, "idxbycase"); }), 10325);
    EXPECT_EQ(IndexNames(table).size(), 5u);
    EXPECT_LE(db.Data().Pages().GetTotalPageCount(), pagesBefore);
    EXPECT_TRUE(CheckProblems(db, table).empty());
  }
  // Opened once more to show that the drop reached the file and not just the metadata in memory.
  TDatabase db(Name());
  db.Open("Contacts");
  EXPECT_EQ(IndexNames(db.Tables().GetTableData("Contacts")).size(), 5u);
}

TEST_F(IndexDefinition, NameAndTransactionFailuresChangeNothing) {
  TDatabase db(Name());
  Fill(db);
  TTesTableCursor& cursor = db.Open("Contacts");
  TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
  TTesTableCursor& other = db.Open("Contacts");
  // The temporary index belongs to the other cursor, yet its name is taken for the whole table: a
  // stored index called "Scratch" is refused below. Selecting or dropping it remains the owner's
  // right.
  table.AddTemporaryIndex(other, CompanyIndex("scratch", {}));
  struct TCase {
    const char* What;
    std::function<void()> Action;
    int32_t Native;
  };
  // 20022 means the name is taken, 20021 that no stored index has it, 10325 that this cursor has
  // no such index, and 20043 that a column does not exist.
  const TCase cases[] = {
      {"create a stored name", [&] { table.CreateIndex(cursor, CompanyIndex("IDXPLACE", {})); }, 20022},
      {"create a temporary name", [&] { table.CreateIndex(cursor, CompanyIndex("Scratch", {})); }, 20022},
      {"temporary over a stored name", [&] { table.AddTemporaryIndex(cursor, CompanyIndex("idxzipcode", {})); }, 20022},
      {"drop a missing index", [&] { table.DropIndex(cursor, "idxnothing"); }, 20021},
      {"drop a temporary one as stored", [&] { table.DropIndex(cursor, "scratch"); }, 20021},
      {"drop another cursor's temporary", [&] { table.DropTemporaryIndex(cursor, "scratch"); }, 10325},
      {"index a missing field",
       [&] {
         TTesIndexDef def("idxghost");
         def.AddColumn("ghost");
         table.CreateIndex(cursor, def);
       },
       20043},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(NativeOf(c.Action), c.Native);
    // The count is checked after each case, so a failure that left a definition behind is caught
    // at the case that caused it.
    EXPECT_EQ(IndexNames(table).size(), 5u);
  }
  db.Tables().StartTransaction(db.Session());
  AddContact(table, cursor, "Pending", "Bern");
  // Inside a transaction both creating and dropping are refused with 20177, whatever the index.
  // The added row makes sure there are uncommitted changes at the time.
  EXPECT_EQ(NativeOf([&] { table.CreateIndex(cursor, TelephoneIndex("idxtel", false)); }), 20177);
  EXPECT_EQ(NativeOf([&] { table.DropIndex(cursor, "idxplace"); }), 20177);
  db.Tables().Rollback(db.Session());
  EXPECT_EQ(IndexNames(table).size(), 5u);
  EXPECT_TRUE(CheckProblems(db, table).empty());
}

TEST_F(IndexDefinition, UniqueAndPrimaryIndexesBringTheirConstraints) {
  TDatabase db(Name());
  std::vector<TRow> rows = Fill(db);
  TTesTableCursor& cursor = db.Open("Contacts");
  TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
  // Taken before the first attempt: the failed builds and the final drop must all lead back to
  // this list.
  const std::vector<std::string> constraintsBefore = ConstraintNames(table);
  const int32_t pagesBefore = db.Data().Pages().GetTotalPageCount();

  // Over the duplicate telephone numbers both fail and leave nothing: no index,
  // no constraint, no page taken, a sound file.
  struct TCase {
    const char* Name;
    bool Primary;
    int32_t Native;
  };
  // The same duplicate numbers give 30320 for the unique index and 30319 for the primary one.
  for (const TCase& c : {TCase{"idxtel", false, 30320}, TCase{"idxtelpk", true, 30319}}) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(NativeOf([&] { table.CreateIndex(cursor, TelephoneIndex(c.Name, true, c.Primary)); }), c.Native);
    EXPECT_EQ(IndexNames(table).size(), 5u);
    EXPECT_EQ(ConstraintNames(table), constraintsBefore);
    // The name must not be selectable either, which would show a half-built index still
    // registered.
    EXPECT_EQ(NativeOf([&] { table.SetCurrentIndex(cursor, c.Name); }), 10325);
    EXPECT_TRUE(CheckProblems(db, table).empty());
  }
  // A primary index over a column with NULLs fails on the first NULL.
  TTesIndexDef faxKey("idxfax");
  faxKey.SetPrimary(true);
  faxKey.AddColumn("fax");
  EXPECT_EQ(NativeOf([&] { table.CreateIndex(cursor, faxKey); }), 30330);
  // The rollback gives back what it took and cuts the file's free tail.
  EXPECT_LE(db.Data().Pages().GetTotalPageCount(), pagesBefore);

  // With the duplicate mended, the unique index is built and guards from then on.
  ASSERT_TRUE(table.GotoRecord(cursor, rows.back().Id));
  // The last row is one of the two that share a number. Moving it to 999 leaves all numbers
  // distinct, so the build can succeed.
  SetText(table, cursor, "telephone", "999");
  ASSERT_TRUE(table.UpdateRecord(cursor));
  table.CreateIndex(cursor, TelephoneIndex("idxtel", true));
  // The constraint's name comes from the column, not from the index name "idxtel".
  EXPECT_EQ(ConstraintNames(table).back(), "C_Unique$telephone");
  // A fresh buffer makes this a new row instead of the record just updated.
  cursor.Buffer = table.NewBuffer();
  SetText(table, cursor, "telephone", "999");
  // An insert that breaks the constraint reports the same code as a build over duplicates.
  EXPECT_EQ(NativeOf([&] { table.InsertRecord(cursor); }), 30320);
  EXPECT_TRUE(CheckProblems(db, table).empty());

  // Dropping the index drops its constraint: the duplicate goes in.
  table.DropIndex(cursor, "idxtel");
  EXPECT_EQ(ConstraintNames(table), constraintsBefore);
  cursor.Buffer = table.NewBuffer();
  SetText(table, cursor, "telephone", "999");
  EXPECT_TRUE(table.InsertRecord(cursor));
  EXPECT_TRUE(CheckProblems(db, table).empty());
}

TEST_F(IndexDefinition, TemporaryIndexNeverTouchesTheFileAndEndsWithItsCursor) {
  std::vector<TRow> rows;
  {
    // The table is filled and closed in its own scope, so that the bytes read below are those of a
    // finished file.
    TDatabase db(Name());
    rows = Fill(db);
  }
  TDatabase db(Name());
  TTesTableCursor& cursor = db.Open("Contacts");
  TTesDiskTableData& table = db.Tables().GetTableData("Contacts");
  const std::vector<uint8_t> fileBefore = testing::ReadAll(Name());
  const int32_t pagesBefore = db.Data().Pages().GetTotalPageCount();

  table.AddTemporaryIndex(cursor, CompanyIndex("bycase", {false, false}));
  table.SetCurrentIndex(cursor, "bycase");
  EXPECT_EQ(Walk(table, cursor), Ids(Sorted(rows, {false, false})));
  TTesVariant value;
  value.SetAsString("Bravo");
  // The index is case-sensitive, so the search succeeds only on a key spelled exactly "Bravo".
  // Searching and positioning are done before the file is compared, so they too are shown to write
  // nothing.
  EXPECT_TRUE(table.FindKey(cursor, {value}));
  table.SetRecNo(cursor, 3);
  const std::vector<TTesIndexDef> defs = table.CursorIndexDefs(cursor);
  // The five stored definitions come first and the cursor's temporary one last.
  ASSERT_EQ(defs.size(), 6u);
  EXPECT_EQ(defs.back().Name(), "bycase");
  EXPECT_TRUE(defs.back().Temporary());
  // The table checks see the stored indexes only.
  EXPECT_TRUE(CheckProblems(db, table).empty());
  // The page count would reveal pages taken but not yet written, while the byte comparison reveals
  // any write.
  EXPECT_EQ(db.Data().Pages().GetTotalPageCount(), pagesBefore);
  EXPECT_EQ(testing::ReadAll(Name()), fileBefore);

  // Dropped by hand, then another one dropped by closing the table.
  table.DropTemporaryIndex(cursor, "bycase");
  EXPECT_TRUE(cursor.IndexName.empty());
  EXPECT_EQ(table.CursorIndexDefs(cursor).size(), 5u);
  table.AddTemporaryIndex(cursor, CompanyIndex("bycase2", {false, true}));
  // Closing the cursor must remove its temporary index even though that index was never made
  // current.
  db.Close(cursor);
  TTesTableCursor& again = db.Open("Contacts");
  EXPECT_EQ(NativeOf([&] { table.SetCurrentIndex(again, "bycase2"); }), 10325);
  // Ascending this time, where the first "bycase2" was descending, so the walk would expose an old
  // tree still in use.
  table.AddTemporaryIndex(again, CompanyIndex("bycase2", {false, false}));  // the name is free again
  table.SetCurrentIndex(again, "bycase2");
  EXPECT_EQ(Walk(table, again), Ids(Sorted(rows, {false, false})));
  EXPECT_EQ(testing::ReadAll(Name()), fileBefore);
  EXPECT_EQ(db.Data().Pages().GetTotalPageCount(), pagesBefore);
}

}  // namespace
}  // namespace engine::indexes_test
