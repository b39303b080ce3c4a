// The in-memory engine: rows shared by the cursors of the process, slots that
// are never reused, index order and key search against a sorted model,
// auto-increment values and constraints, stored and temporary indexes, and
// rollback through the undo log.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/sql/LocalSession.h"
#include "engine/storage/MemoryDatabaseData.h"
#include "engine/storage/MemoryRecordManager.h"
#include "platform/core/Collation.h"
#include "tests/engine/storage/TestFolder.h"
#include "tests/engine/storage/memory/MemoryTestSupport.h"

namespace engine::memory_test {
namespace {

// The table lives in the registry's process-wide memory database, not in a database local to the
// test, so the test has to drop and forget it at the end; otherwise it would still be there for
// later code in the same process.
TEST(MemoryTable, RowsOutliveTheCursorsOfTheProcess) {
  TTesDatabaseData& memory = TTesDatabaseDataRegistry::Instance().MemoryData();
  EXPECT_EQ(memory.Engine(), TTesTableEngine::Memory);
  TTesTableData& table = CreateContacts(memory, "SharedContacts");
  {
    TCursor writer(table);
    ASSERT_TRUE(InsertContact(table, *writer, "Alpha"));
    ASSERT_TRUE(InsertContact(table, *writer, "Beta"));
  }
  // The inner scope has destroyed the writing cursor, so the rows now have no open cursor to keep
  // them; the walks further down show that they are still there.
  EXPECT_EQ(table.CursorCount(), 0u);
  // Another cursor, found again through the registry by a name in other case.
  TTesTableData& again = TTesDatabaseDataRegistry::Instance().MemoryData().GetTableData("SHAREDCONTACTS");
  // Comparing addresses proves that the lookup returned the same object, not a second one with
  // equal contents.
  EXPECT_EQ(&again, &table);
  {
    TCursor reader(again);
    EXPECT_EQ(Walk(again, *reader, "companyorname"), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(Walk(again, *reader, "id"), (std::vector<std::string>{"1", "2"}));
  }
  {
    TCursor dropper(again);
    again.DropTable(*dropper);
  }
  EXPECT_FALSE(memory.TableExists("sharedcontacts"));
  // This must come after the drop: while the table still exists RemoveTableData keeps its object,
  // as the test TablesByNameAndObjectIdsFromOne shows.
  memory.RemoveTableData("sharedcontacts");
  EXPECT_EQ(memory.FindTableData("sharedcontacts"), nullptr);
  // The two lookups treat an unknown name differently: FindTableData answers with null,
  // GetTableData raises an error.
  EXPECT_EQ(NativeOf([&] { memory.GetTableData("sharedcontacts"); }), 20132);
}

TEST(MemoryTable, DeletedSlotsAreNeverHandedOutAgain) {
  TTesMemoryDatabaseData memory;
  TTesTableData& table = CreateContacts(memory, "contacts");
  TCursor cursor(table);
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(InsertContact(table, *cursor, name));
  // Slots count from zero, so three inserts fill 0, 1 and 2, and an insert leaves the cursor on
  // its new record.
  EXPECT_EQ(cursor->Current, (TTesRecordID{2, 0}));
  // Delete the last record: the cursor moves to the prior one; the next insert
  // takes slot 3, not the freed slot 2.
  ASSERT_TRUE(table.DeleteRecord(*cursor));
  EXPECT_EQ(cursor->Current, (TTesRecordID{1, 0}));
  EXPECT_EQ(Get(table, *cursor, "companyorname"), "b");
  ASSERT_TRUE(InsertContact(table, *cursor, "d"));
  EXPECT_EQ(cursor->Current, (TTesRecordID{3, 0}));
  // Deleting every record still does not start over ...
  while (table.GetRecord(*cursor, TTesNavigateDirection::First) == grFound) ASSERT_TRUE(table.DeleteRecord(*cursor));
  EXPECT_EQ(table.GetRecordCount(*cursor), 0);
  EXPECT_EQ(table.GetRecord(*cursor, TTesNavigateDirection::First), grNoRecords);
  ASSERT_TRUE(InsertContact(table, *cursor, "e"));
  // Slots 0 to 3 were handed out before, so the next one is 4 although the table held no records
  // at that moment.
  EXPECT_EQ(cursor->Current, (TTesRecordID{4, 0}));
  // ... only emptying the table does.
  table.EmptyTable(*cursor);
  ASSERT_TRUE(InsertContact(table, *cursor, "f"));
  // EmptyTable resets two counters: the slot starts at 0 again here, and the auto-increment value
  // at 1 on the next line.
  EXPECT_EQ(cursor->Current, (TTesRecordID{0, 0}));
  EXPECT_EQ(GetInt(table, *cursor, "id"), 1);
  // Slot 3 belonged to "d" before the table was emptied; now only slot 0 is taken, so the old
  // identifier finds nothing.
  EXPECT_FALSE(table.GotoRecord(*cursor, TTesRecordID{3, 0}));
}

TEST(MemoryRecordManager, BlocksGrowByAThousandSlotsAndOrdinalsSkipFreedSlots) {
  // A manager for records of zero bytes is refused in its constructor.
  EXPECT_EQ(NativeOf([] { TTesMemoryRecordManager none(0); }), 10011);
  TTesMemoryRecordManager records(8);
  std::vector<uint8_t> bytes(8);
  TTesRecordID id;
  // One insert more than ten full blocks hold: the last one forces an eleventh block, hence 11000
  // allocated slots below for 10001 records.
  for (int i = 0; i < 10001; ++i) {
    bytes[0] = static_cast<uint8_t>(i);
    ASSERT_TRUE(records.InsertRecord(0, bytes.data(), id));
  }
  EXPECT_EQ(records.AllocatedSlots(), 11000);
  // Free every third slot and compare ordinals with a model.
  std::vector<int64_t> used;
  for (int64_t slot = 0; slot < 10001; ++slot) {
    // This frees 0, 3, 6 up to 9999, which is 3334 slots, and leaves 6667 in use. The model in
    // used lists them in slot order, so its index is the expected ordinal.
    if (slot % 3 == 0) {
      ASSERT_TRUE(records.DeleteRecord(0, TTesRecordID{static_cast<int32_t>(slot), 0}));
    } else {
      used.push_back(slot);
    }
  }
  ASSERT_EQ(records.RecordCount(), static_cast<int64_t>(used.size()));
  // With two used slots in every three, ordinal n is slot 3 * (n / 2) + 1 + n % 2. Ordinal 2730 is
  // therefore slot 4096, 4095 is slot 6143, and the last one, 6666, is slot 10000. Each is checked
  // in both directions, from ordinal to slot and back.
  for (size_t ordinal : {size_t{0}, size_t{1}, size_t{2730}, size_t{4095}, size_t{4096}, used.size() - 1}) {
    const TTesRecordID at = records.RecordByOrdinal(static_cast<int64_t>(ordinal));
    EXPECT_EQ(at.PageNo, used[ordinal]) << ordinal;
    EXPECT_EQ(records.OrdinalOfRecord(at), static_cast<int64_t>(ordinal));
  }
  // Ordinals run from 0 to count - 1, so the count itself is the first one out of range.
  EXPECT_EQ(NativeOf([&] { records.RecordByOrdinal(static_cast<int64_t>(used.size())); }), 20113);
  // Slot 3 was freed above; a freed slot has no ordinal and gives -1 instead of an error.
  EXPECT_EQ(records.OrdinalOfRecord(TTesRecordID{3, 0}), -1);
  // Slot 0 was freed as well, so the lowest used slot is 1.
  EXPECT_EQ(records.LowestSlot(), 1);
  EXPECT_EQ(records.HighestSlot(), used.back());
  // Walking both ways visits exactly the used slots.
  TTesNavigateRequest request;
  // The request carries the position between calls: NavigateRecord writes the slot it found into
  // RecordID, and the next Prior starts from there. Last is needed just once, so the loop switches
  // the direction after the first hit.
  request.Direction = TTesNavigateDirection::Last;
  std::vector<int64_t> backwards;
  while (records.NavigateRecord(0, request) == nrFound) {
    backwards.push_back(request.RecordID.PageNo);
    request.Direction = TTesNavigateDirection::Prior;
  }
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, used);

  // A hole over whole blocks of the bitmap: walks and ordinals jump it.
  TTesMemoryRecordManager holed(8);
  for (int i = 0; i < 13000; ++i) ASSERT_TRUE(holed.InsertRecord(0, bytes.data(), id));
  // Slots 0 to 99 and 12500 to 12999 remain, 600 records around a hole of 12400 freed slots.
  for (int32_t slot = 100; slot < 12500; ++slot) ASSERT_TRUE(holed.DeleteRecord(0, TTesRecordID{slot, 0}));
  struct TStep {
    TTesNavigateDirection Direction;
    int32_t From;
    int32_t Expected;
  };
  // The first two steps start on the used slots at the edges of the hole. The other two start on
  // freed slots inside it, so a walk must find its neighbour even when its own starting record is
  // gone.
  for (const TStep& step :
       {TStep{TTesNavigateDirection::Next, 99, 12500}, TStep{TTesNavigateDirection::Prior, 12500, 99},
        TStep{TTesNavigateDirection::Next, 5000, 12500}, TStep{TTesNavigateDirection::Prior, 8191, 99}}) {
    TTesNavigateRequest probe;
    probe.Direction = step.Direction;
    probe.RecordID = TTesRecordID{step.From, 0};
    ASSERT_EQ(holed.NavigateRecord(0, probe), nrFound) << step.From;
    EXPECT_EQ(probe.RecordID.PageNo, step.Expected) << step.From;
  }
  // The 100 slots below the hole take ordinals 0 to 99, so ordinal 100 is the first slot above it.
  // Slot 12999 is then 100 + 499 = 599.
  EXPECT_EQ(holed.RecordByOrdinal(100).PageNo, 12500);
  EXPECT_EQ(holed.OrdinalOfRecord(TTesRecordID{12999, 0}), 599);
}

// Contacts with names in mixed case, some equal but for case.
class MemoryIndexOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    FTable = &CreateContacts(FMemory, "contacts");
    FCursor = std::make_unique<TCursor>(*FTable);
    // A fixed seed gives the same 300 names on every run, so a failure can be repeated. The values
    // are reduced with % because the standard fixes the output of mt19937 but not that of its
    // distributions.
    std::mt19937 random(20261218);
    const std::vector<std::string> stems = {"anna",  "Bert", "bert",   "Cees",   "de Vries",
                                            "Émile", "zoë",  "O'Neil", "o-neil", "Xavier"};
    for (int i = 0; i < 300; ++i) {
      std::string name = stems[random() % stems.size()];
      if (random() % 2) name += " " + std::to_string(random() % 40);
      if (random() % 3 == 0) std::transform(name.begin(), name.end(), name.begin(), ::toupper);
      ASSERT_TRUE(InsertContact(*FTable, **FCursor, name));
      // The insert has left the cursor on the new record, so Current is the identifier that breaks
      // ties in the model.
      FModel.push_back({name, (**FCursor).Current});
    }
  }
  // The model in index order: by the collation, then by identifier.
  std::vector<std::string> Sorted(bool ignoreCase, bool descending) const {
    // Sorting a copy keeps FModel in insertion order, so one test can ask for several orders and
    // add rows in between.
    std::vector<std::pair<std::string, TTesRecordID>> rows = FModel;
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
      int c = platform::UserCollation().CompareAnsi(a.first, b.first, ignoreCase);
      // Only the name comparison is reversed. Records with equal names stay in ascending
      // identifier order in a descending index too, so that order is not simply the ascending one
      // read backwards.
      if (descending) c = -c;
      if (c != 0) return c < 0;
      return a.second < b.second;
    });
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.first);
    return names;
  }

  TTesMemoryDatabaseData FMemory;
  TTesTableData* FTable = nullptr;
  // Held by pointer so that a test can close the cursor early with reset. It is declared after
  // FMemory and so destroyed before it, which means the cursor goes while its table's database
  // still exists.
  std::unique_ptr<TCursor> FCursor;
  std::vector<std::pair<std::string, TTesRecordID>> FModel;
};

TEST_F(MemoryIndexOrder, StoredAndTemporaryIndexesReadInTheirOrderBothWays) {
  TTesTableData& table = *FTable;
  TTesTableCursor& cursor = **FCursor;
  TTesIndexDef exact("byexactname");
  exact.AddColumn("companyorname");
  TTesIndexDef reverse("bynamedesc");
  // The first flag is descending, the second ignores case, matching the last row of the case table
  // below. The index above uses the defaults: ascending and case-sensitive.
  reverse.AddColumn("companyorname", true, true);
  table.AddTemporaryIndex(cursor, exact);
  table.AddTemporaryIndex(cursor, reverse);
  struct TCase {
    const char* Index;
    bool IgnoreCase;
    bool Descending;
  };
  for (const TCase& c :
       {TCase{"IDXCOMPANYORNAME", true, false}, TCase{"byexactname", false, false}, TCase{"bynamedesc", true, true}}) {
    SCOPED_TRACE(c.Index);
    table.SetCurrentIndex(cursor, c.Index);
    const std::vector<std::string> expected = Sorted(c.IgnoreCase, c.Descending);
    // The names are compared exactly, so in an index that ignores case even the order of "BERT"
    // and "bert" must match, and that order comes from the identifiers.
    EXPECT_EQ(Walk(table, cursor, "companyorname"), expected);
    std::vector<std::string> backwards = Walk(table, cursor, "companyorname", true);
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, expected);
    // Record numbers both ways.
    for (int64_t ordinal : {int64_t{0}, int64_t{17}, int64_t{150}, int64_t{299}}) {
      table.SetRecNo(cursor, ordinal);
      EXPECT_EQ(Get(table, cursor, "companyorname"), expected[static_cast<size_t>(ordinal)]);
      EXPECT_EQ(table.GetRecNo(cursor), ordinal);
    }
    // Record numbers start at zero, so with 300 rows 299 is the last valid one.
    EXPECT_EQ(NativeOf([&] { table.SetRecNo(cursor, 300); }), 20113);
  }
  const std::vector<TTesIndexDef> defs = table.CursorIndexDefs(cursor);
  // Five stored indexes come first, followed by the two temporary ones in the order they were
  // added, at positions 5 and 6.
  ASSERT_EQ(defs.size(), 7u);
  EXPECT_EQ(defs[5].Name(), "byexactname");
  EXPECT_TRUE(defs[6].Temporary());
  // A second cursor sees neither temporary index; they go when the first closes.
  {
    TCursor other(table);
    EXPECT_EQ(table.CursorIndexDefs(*other).size(), 5u);
    EXPECT_EQ(NativeOf([&] { table.SetCurrentIndex(*other, "byexactname"); }), 10325);
    // Yet its inserts reach them.
    ASSERT_TRUE(InsertContact(table, *other, "aaa"));
    // The model must receive this row too, with the other cursor's identifier, or the walk through
    // the first cursor's index below would have one name too many.
    FModel.push_back({"aaa", other->Current});
  }
  table.SetCurrentIndex(cursor, "byexactname");
  EXPECT_EQ(Walk(table, cursor, "companyorname"), Sorted(false, false));
  // Closing the cursor is what removes its temporary indexes, so it must happen before the table
  // is opened again.
  FCursor.reset();
  TCursor reopened(table);
  EXPECT_EQ(table.CursorIndexDefs(*reopened).size(), 5u);
  // The name is free again.
  table.AddTemporaryIndex(*reopened, exact);
  // The same name twice on one cursor is refused. After the drop below, a second drop fails
  // because the name is no longer known.
  EXPECT_EQ(NativeOf([&] { table.AddTemporaryIndex(*reopened, exact); }), 20022);
  table.DropTemporaryIndex(*reopened, "BYEXACTNAME");
  EXPECT_EQ(NativeOf([&] { table.DropTemporaryIndex(*reopened, "byexactname"); }), 10325);
}

TEST_F(MemoryIndexOrder, FindKeyStopsOnTheFirstKeyNotBelowTheSearch) {
  TTesTableData& table = *FTable;
  TTesTableCursor& cursor = **FCursor;
  // No index has been chosen yet and the cursor is in record order, where there is no key to
  // search on.
  EXPECT_EQ(NativeOf([&] { table.FindKey(cursor, {TTesVariant()}); }), 20258);
  table.SetCurrentIndex(cursor, "idxcompanyorname");
  const std::vector<std::string> sorted = Sorted(true, false);
  auto text = [](const std::string& s) {
    TTesVariant v;
    v.SetAsString(s);
    return v;
  };
  for (const std::string probe :
       {"ANNA", "bert 1", "BERT", "c", "de vries 3", "o'neil", "O-NEIL 39", "xavier 9", "a", "émile"}) {
    SCOPED_TRACE(probe);
    // The first name not below the probe, found by plain linear search, is where FindKey must stop
    // whether or not it is equal. For "a", which sorts below every name, that is position 0 with
    // the result false.
    auto first = std::find_if(sorted.begin(), sorted.end(), [&](const std::string& name) {
      return platform::UserCollation().CompareAnsi(name, probe, true) >= 0;
    });
    ASSERT_NE(first, sorted.end());
    const bool equal = platform::UserCollation().CompareAnsi(*first, probe, true) == 0;
    EXPECT_EQ(table.FindKey(cursor, {text(probe)}), equal);
    // Checking the position and not just the name matters where several names tie without case:
    // the cursor must stand on the first of them.
    EXPECT_EQ(table.GetRecNo(cursor), first - sorted.begin());
    EXPECT_EQ(platform::UserCollation().CompareAnsi(Get(table, cursor, "companyorname"), *first, true), 0);
  }
  // Past the last key: false, and the cursor stands after the last record.
  EXPECT_FALSE(table.FindKey(cursor, {text("zzzz")}));
  // The cursor is left behind the last key, not on it: Next finds nothing, and Prior returns the
  // last record itself.
  EXPECT_EQ(table.GetRecord(cursor, TTesNavigateDirection::Next), grNone);
  ASSERT_EQ(table.GetRecord(cursor, TTesNavigateDirection::Prior), grFound);
  EXPECT_EQ(Get(table, cursor, "companyorname"), sorted.back());
}

TEST_F(MemoryIndexOrder, ChangingTheIndexKeepsTheCurrentRecordAndSearchesOnLeadingFields) {
  TTesTableData& table = *FTable;
  TTesTableCursor& cursor = **FCursor;
  // Record 123 in record order, then name order: it stays current and Next
  // goes on in name order from it.
  table.SetRecNo(cursor, 123);
  // The identifier is kept because a record number depends on the order: 123 will generally mean
  // another record once the index changes.
  const TTesRecordID current = cursor.Current;
  table.SetCurrentIndex(cursor, "idxcompanyorname");
  EXPECT_EQ(cursor.Current, current);
  const int64_t position = table.GetRecNo(cursor);
  // The expected neighbour is fetched by record number first. The cursor then goes back to the
  // record, so that Next is checked against a result reached another way.
  table.SetRecNo(cursor, position + 1);
  const std::string following = Get(table, cursor, "companyorname");
  ASSERT_TRUE(table.GotoRecord(cursor, current));
  ASSERT_EQ(table.GetRecord(cursor, TTesNavigateDirection::Next), grFound);
  EXPECT_EQ(Get(table, cursor, "companyorname"), following);

  // Two columns, the second descending: a search on the first alone must land
  // on the first entry of that value, which has the highest name.
  for (int row = 0; row < 40; ++row) {
    // As 9 and 4 have no common factor, the first 36 rows pair every name n0 to n8 with every
    // place p0 to p3; the last four repeat earlier pairs. So "p2" occurs with each of the nine
    // names.
    ASSERT_TRUE(InsertContact(table, cursor, "n" + std::to_string(row % 9), "p" + std::to_string(row % 4)));
  }
  TTesIndexDef byPlace("byplacenamedesc");
  byPlace.AddColumn("place");
  byPlace.AddColumn("companyorname", true);
  table.AddTemporaryIndex(cursor, byPlace);
  table.SetCurrentIndex(cursor, "byplacenamedesc");
  const std::vector<std::string> places = Walk(table, cursor, "place");
  TTesVariant place;
  place.SetAsString("p2");
  ASSERT_TRUE(table.FindKey(cursor, {place}));
  const int64_t found = table.GetRecNo(cursor);
  EXPECT_EQ(found, std::find(places.begin(), places.end(), "p2") - places.begin());
  // The name column is descending, so the first entry of "p2" has the highest name, n8. A search
  // that treated the missing second field as the lowest value would stop at the wrong end of the
  // group.
  EXPECT_EQ(Get(table, cursor, "companyorname"), "n8");
  TTesVariant name;
  name.SetAsString("n5");
  ASSERT_TRUE(table.FindKey(cursor, {place, name}));
  EXPECT_EQ(Get(table, cursor, "place"), "p2");
  EXPECT_EQ(Get(table, cursor, "companyorname"), "n5");
  // A place between two others: the first entry of the next one, not equal.
  place.SetAsString("p1x");
  // "p1x" sorts after "p1" and before "p2", so the search passes all of "p1" and stops on the
  // first entry of "p2".
  EXPECT_FALSE(table.FindKey(cursor, {place}));
  EXPECT_EQ(Get(table, cursor, "place"), "p2");
  EXPECT_EQ(Get(table, cursor, "companyorname"), "n8");
}

TEST_F(MemoryIndexOrder, DeletingInIndexOrderMovesToTheNextKeyAndSurvivesOtherCursorsChanges) {
  TTesTableData& table = *FTable;
  TTesTableCursor& cursor = **FCursor;
  table.SetCurrentIndex(cursor, "idxcompanyorname");
  std::vector<std::string> sorted = Sorted(true, false);
  table.SetRecNo(cursor, 10);
  ASSERT_TRUE(table.DeleteRecord(cursor));
  // The deleted record was sorted[10], so the cursor now shows the old sorted[11]. After the erase
  // that name has index 10, which is why the record number stays 10.
  EXPECT_EQ(Get(table, cursor, "companyorname"), sorted[11]);
  sorted.erase(sorted.begin() + 10);
  EXPECT_EQ(table.GetRecNo(cursor), 10);
  // Another cursor deletes the record this one stands on: Next goes on from its place.
  TCursor other(table);
  // The second cursor has no index set, so it reaches the record by identifier, which does not
  // depend on the order.
  ASSERT_TRUE(table.GotoRecord(*other, cursor.Current));
  ASSERT_TRUE(table.DeleteRecord(*other));
  sorted.erase(sorted.begin() + 10);
  // The record under the first cursor is gone, and with it the second name at index 10. Next must
  // find the one that followed it, which the model now holds at index 10, and Prior from there
  // must give index 9 without stopping at the gap.
  ASSERT_EQ(table.GetRecord(cursor, TTesNavigateDirection::Next), grFound);
  EXPECT_EQ(Get(table, cursor, "companyorname"), sorted[10]);
  ASSERT_EQ(table.GetRecord(cursor, TTesNavigateDirection::Prior), grFound);
  EXPECT_EQ(Get(table, cursor, "companyorname"), sorted[9]);
  EXPECT_EQ(Walk(table, cursor, "companyorname"), sorted);
  EXPECT_TRUE(static_cast<TTesProcessTableData&>(table).CheckTable().empty());
}

TEST(MemoryTable, AutoIncrementAndKeyConstraints) {
  TTesMemoryDatabaseData memory;
  TTesTableData& table = CreateContacts(memory, "contacts");
  TCursor cursor(table);
  ASSERT_TRUE(InsertContact(table, *cursor, "one"));
  ASSERT_TRUE(InsertContact(table, *cursor, "two"));
  EXPECT_EQ(GetInt(table, *cursor, "id"), 2);
  // An explicit value raises the counter.
  ASSERT_TRUE(InsertContact(table, *cursor, "ten", "Bern", 10));
  ASSERT_TRUE(InsertContact(table, *cursor, "eleven"));
  EXPECT_EQ(GetInt(table, *cursor, "id"), 11);
  // A duplicate primary key is refused and leaves nothing behind.
  EXPECT_EQ(MessageOf([&] { InsertContact(table, *cursor, "dup", "Bern", 2); }),
            "Primary Key constraint 'C_PK$id' violated. Duplicate found. - Native error: 30319");
  // The four rows are "one", "two", "ten" and "eleven"; the refused one is not counted.
  EXPECT_EQ(table.GetRecordCount(*cursor), 4);
  ASSERT_TRUE(InsertContact(table, *cursor, "twelve"));
  // The refused insert brought its own value 2, so it neither used up a number nor moved the
  // counter back.
  EXPECT_EQ(GetInt(table, *cursor, "id"), 12);
  // Updating to a taken key is refused too; to a free one it moves the index.
  table.SetCurrentIndex(*cursor, "idxprimary");
  ASSERT_TRUE(table.FindKey(*cursor, {[] {
    TTesVariant v;
    v.SetAsInteger(10);
    return v;
  }()}));
  SetInt(table, *cursor, "id", 11);
  // SetInt changes the cursor's buffer and UpdateRecord applies it. After the refusal the cursor
  // still stands on row 10, so setting 3 and updating again is enough, and the walk below shows 3
  // in place of 10.
  EXPECT_EQ(NativeOf([&] { table.UpdateRecord(*cursor); }), 30319);
  SetInt(table, *cursor, "id", 3);
  ASSERT_TRUE(table.UpdateRecord(*cursor));
  EXPECT_EQ(Walk(table, *cursor, "id"), (std::vector<std::string>{"1", "2", "3", "11", "12"}));
  EXPECT_TRUE(static_cast<TTesProcessTableData&>(table).CheckTable().empty());
}

TEST(MemoryTable, StoredIndexesAreMadeAndDroppedWithTheirErrors) {
  TTesMemoryDatabaseData memory;
  TTesTableData& table = CreateContacts(memory, "contacts");
  TCursor cursor(table);
  for (const char* place : {"Gent", "Assen", "Gent", "Breda"}) ASSERT_TRUE(InsertContact(table, *cursor, "x", place));
  TTesIndexDef byPlace("byplace");
  byPlace.AddColumn("place");
  TTesIndexDef uniquePlace("uniqueplace");
  uniquePlace.SetUnique(true);
  uniquePlace.AddColumn("place");
  struct TCase {
    std::function<void()> Action;
    int32_t Native;
  };
  // The order of the cases matters: the unique index is refused first because "Gent" occurs twice,
  // and the last case then shows that its name cannot be selected afterwards.
  for (const TCase& c : {TCase{[&] { table.CreateIndex(*cursor, uniquePlace); }, 30320},
                         TCase{[&] { table.DropIndex(*cursor, "nosuchindex"); }, 20021},
                         TCase{[&] { table.SetCurrentIndex(*cursor, "uniqueplace"); }, 10325}}) {
    EXPECT_EQ(NativeOf(c.Action), c.Native);
  }
  // The refused unique index left neither a definition nor a constraint.
  EXPECT_EQ(table.Metadata().IndexDefs().Count(), 5);
  EXPECT_EQ(table.Metadata().ConstraintDefs().Count(), 1);
  table.CreateIndex(*cursor, byPlace);
  EXPECT_EQ(NativeOf([&] { table.CreateIndex(*cursor, byPlace); }), 20022);
  table.SetCurrentIndex(*cursor, "BYPLACE");
  EXPECT_EQ(Walk(table, *cursor, "place"), (std::vector<std::string>{"Assen", "Breda", "Gent", "Gent"}));
  table.DropIndex(*cursor, "byplace");
  // Dropping the index the cursor was using clears its name, and the cursor falls back to record
  // order, as the next walk shows.
  EXPECT_TRUE(cursor->IndexName.empty());
  EXPECT_EQ(Walk(table, *cursor, "place"), (std::vector<std::string>{"Gent", "Assen", "Gent", "Breda"}));
  // Dropping the primary index takes its constraint: duplicates are allowed then.
  table.DropIndex(*cursor, "idxprimary");
  EXPECT_EQ(table.Metadata().ConstraintDefs().Count(), 0);
  // The value 1 already belongs to the first row, so this insert would be refused if the primary
  // key were still in force.
  ASSERT_TRUE(InsertContact(table, *cursor, "dup", "Bern", 1));
  EXPECT_TRUE(static_cast<TTesProcessTableData&>(table).CheckTable().empty());
  // Not inside a transaction.
  memory.StartTransaction(0);
  // The index byplace was dropped above, so its name is free and the open transaction is the
  // reason for the refusal.
  EXPECT_EQ(NativeOf([&] { table.CreateIndex(*cursor, byPlace); }), 20177);
  memory.Commit(0, false);
}

TEST(MemoryTable, RollbackPutsBackRowsAndCountersOfTheSession) {
  TTesMemoryDatabaseData memory;
  TTesTableData& table = CreateContacts(memory, "contacts");
  TCursor cursor(table);
  for (const char* name : {"a", "b", "c", "d"}) ASSERT_TRUE(InsertContact(table, *cursor, name));
  table.SetCurrentIndex(*cursor, "idxcompanyorname");
  // Both lists are read in the name index, so comparing them after the rollback checks the index
  // entries as well as the rows.
  const std::vector<std::string> before = Walk(table, *cursor, "companyorname");
  const std::vector<std::string> idsBefore = Walk(table, *cursor, "id");
  // Rollback and commit are both refused for a session that has not started a transaction.
  EXPECT_EQ(NativeOf([&] { memory.Rollback(0); }), 20229);
  EXPECT_EQ(NativeOf([&] { memory.Commit(0, true); }), 20229);

  memory.StartTransaction(0);
  EXPECT_TRUE(memory.InTransaction(0));
  ASSERT_TRUE(InsertContact(table, *cursor, "e"));
  ASSERT_TRUE(table.GetRecord(*cursor, TTesNavigateDirection::First) == grFound);
  // Renaming "a" to "zz" moves it to the end of the name order, so the next First lands on "b" and
  // that is the row deleted. The transaction thus holds inserts, an update and a delete on
  // different rows.
  Set(table, *cursor, "companyorname", "zz");
  ASSERT_TRUE(table.UpdateRecord(*cursor));
  ASSERT_TRUE(table.GetRecord(*cursor, TTesNavigateDirection::First) == grFound);
  ASSERT_TRUE(table.DeleteRecord(*cursor));
  ASSERT_TRUE(InsertContact(table, *cursor, "f"));
  memory.Rollback(0);
  EXPECT_FALSE(memory.InTransaction(0));
  EXPECT_EQ(Walk(table, *cursor, "companyorname"), before);
  EXPECT_EQ(Walk(table, *cursor, "id"), idsBefore);
  ASSERT_TRUE(InsertContact(table, *cursor, "g"));
  // The rolled back "e" and "f" had taken 5 and 6. Since the counter is restored too, "g" gets 5.
  EXPECT_EQ(GetInt(table, *cursor, "id"), 5);

  // An emptied table comes back whole; a committed change stays.
  memory.StartTransaction(0);
  table.EmptyTable(*cursor);
  ASSERT_TRUE(InsertContact(table, *cursor, "h"));
  memory.Rollback(0);
  // Back are "a" to "d" and "g", while "h", added after the emptying, is gone.
  EXPECT_EQ(table.GetRecordCount(*cursor), 5);
  memory.StartTransaction(0);
  ASSERT_TRUE(InsertContact(table, *cursor, "i"));
  memory.Commit(0, false);
  EXPECT_EQ(table.GetRecordCount(*cursor), 6);
  EXPECT_TRUE(static_cast<TTesProcessTableData&>(table).CheckTable().empty());
}

TEST(MemoryTable, RollbackLeavesATableMadeAgainAfterADropAlone) {
  TTesMemoryDatabaseData memory;
  TTesTableData& table = CreateContacts(memory, "contacts");
  memory.StartTransaction(0);
  {
    // The second argument is the session, here the one whose transaction was just started.
    TCursor cursor(table, 0);
    ASSERT_TRUE(InsertContact(table, *cursor, "old life"));
    table.DropTable(*cursor);
  }
  // The same object serves the new table, filled by session 1 outside any
  // transaction; session 0's steps of the first life must not touch it.
  ASSERT_EQ(&CreateContacts(memory, "contacts"), &table);
  TCursor other(table, 1);
  ASSERT_TRUE(InsertContact(table, *other, "new life"));
  // The new row has the same slot that "old life" had in the dropped table. Undoing session 0's
  // old insert by slot alone would therefore delete this row.
  EXPECT_EQ(other->Current, (TTesRecordID{0, 0}));
  memory.Rollback(0);
  EXPECT_EQ(Walk(table, *other, "companyorname"), std::vector<std::string>{"new life"});
}

TEST(MemoryDatabase, TablesByNameAndObjectIdsFromOne) {
  TTesMemoryDatabaseData memory;
  EXPECT_EQ(memory.GetNextObjectID(), 1);
  CreateContacts(memory, "Contacts");
  EXPECT_TRUE(memory.TableExists("CONTACTS"));
  // The object comes back; making the table again is refused.
  TTesTableData& existing = memory.CreateTableData("contacts");
  EXPECT_EQ(NativeOf([&] {
              TTesFieldDefs fields;
              fields.AddNew("x", atInteger, 0);
              // A plain cursor that was never opened is enough for the attempt to create the
              // table.
              TTesTableCursor creator;
              existing.CreateTable(creator, std::move(fields), TTesConstraintDefs(), TTesIndexDefs());
            }),
            30247);
  // Forgetting the object of a table that exists would lose its rows: it stays.
  memory.RemoveTableData("contacts");
  EXPECT_EQ(memory.FindTableData("contacts"), &existing);
  // Names are matched without regard to case but keep the spelling they were created with.
  EXPECT_EQ(memory.GetTablesList(), std::vector<std::string>{"Contacts"});
  // The table took its id (and its fields' ids were given) after the first one.
  EXPECT_EQ(memory.GetTableData("contacts").Metadata().TableID(), 2);
  TTesTableData& table = memory.GetTableData("contacts");
  {
    TCursor cursor(table);
    TCursor second(table);
    // Two cursors are open on the table, and neither dropping nor renaming is allowed then. With a
    // single cursor, in the next block, the rename gets as far as checking the new name.
    EXPECT_EQ(NativeOf([&] { table.DropTable(*cursor); }), 20017);
    EXPECT_EQ(NativeOf([&] { table.RenameTable(*cursor, "people"); }), 10150);
  }
  CreateContacts(memory, "others");
  {
    TCursor cursor(table);
    // The new name collides with "others" although its case differs.
    EXPECT_EQ(NativeOf([&] { table.RenameTable(*cursor, "OTHERS"); }), 30395);
    table.RenameTable(*cursor, "people");
  }
  EXPECT_TRUE(memory.TableExists("People"));
  EXPECT_FALSE(memory.TableExists("contacts"));
  TTesTableCursor exclusive;
  exclusive.Exclusive = true;
  TCursor shared(table);
  // The shared cursor already has the table open, so an exclusive open must be refused.
  EXPECT_EQ(NativeOf([&] { table.OpenTable(exclusive); }), 20242);
}

TEST(Registry, BuiltInEntriesOwnTheMemoryAndTemporaryDatabases) {
  TTesDatabaseDataRegistry& registry = TTesDatabaseDataRegistry::Instance();
  EXPECT_EQ(registry.MemoryData().Engine(), TTesTableEngine::Memory);
  EXPECT_EQ(registry.TempData().Engine(), TTesTableEngine::Temporary);
  struct TCase {
    const char* Name;
    TTesDatabaseData* Expected;
  };
  for (const TCase& c : {TCase{"memory", &registry.MemoryData()}, TCase{"Temp", &registry.TempData()}}) {
    TTesLocalSession session;
    session.DatabaseName = c.Name;
    // This path does not exist, yet Open succeeds: for the built-in entries the database name
    // decides and the file name is not used.
    session.FileName = "/nonexistent/ignored.tdb";
    EXPECT_EQ(session.Data(), nullptr);
    session.Open();
    EXPECT_EQ(session.Data(), c.Expected) << c.Name;
    EXPECT_EQ(session.DiskData(), nullptr);
    session.Close();
    EXPECT_EQ(session.Data(), nullptr);
  }
  // A file's entry answers with its disk data.
  testing::TTestFolder folder;
  {
    TTesDatabaseSettings settings;
    settings.FileName = folder.File("zindo_db.tdb");
    // The temporary object is destroyed at the end of this statement, so the session below opens
    // the finished file through its own entry.
    TTesDiskDatabaseData(settings).CreateDatabase();
  }
  // Declared after the folder, the session is destroyed before it.
  TTesLocalSession session;
  session.DatabaseName = "contacts";
  session.FileName = folder.File("zindo_db.tdb");
  session.Open();
  // The check for null has to come first and stop the test: two null pointers would pass the
  // comparison below, and the line after it dereferences the result.
  ASSERT_NE(session.DiskData(), nullptr);
  EXPECT_EQ(session.Data(), session.DiskData());
  EXPECT_EQ(session.Data()->Engine(), TTesTableEngine::Disk);
}

}  // namespace
}  // namespace engine::memory_test
