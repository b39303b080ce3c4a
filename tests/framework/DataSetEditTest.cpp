// Editing through the base: insert, append, edit, post, cancel, delete and
// refresh, with their events, the state checks and the browse-mode rule.
#include <gtest/gtest.h>

#include <functional>

#include "MemoryDataSet.h"
#include "framework/DataSet.h"

namespace zindo_test {
namespace {

using namespace framework;

// Drives an in-memory dataset through its editing operations and checks the state, the cursor, the
// field values and the events after them. A dataset goes from browse into edit, insert or key
// state, takes field writes there, and returns to browse by Post or Cancel. Several tests keep a
// handle on the table beneath the dataset, or open a second dataset on it, to tell what was stored
// from what was merely buffered. The small helpers read the current name, list the names in order,
// and record events.
std::string Name(TDataSet& d) { return d.FieldByName("companyorname").AsString(); }

// Walking the records moves the cursor and leaves it at the end, so checks on the current record
// have to come before this call. Starting it during an edit would also post or cancel that edit,
// since moving away does so.
std::string Names(TDataSet& d) {
  std::string all;
  for (d.First(); !d.Eof(); d.Next()) all += Name(d) + ";";
  return all;
}

// Records every before/after event by name.
void LogEvents(TDataSet& d, std::vector<std::string>& log) {
  // Assigning replaces a handler that was already set. The name is copied into the handler, but
  // the log is held by reference and must still exist when an event fires.
  auto add = [&log](TDataSet::TNotifyEvent& event, std::string name) {
    event = [&log, name](TDataSet&) { log.push_back(name); };
  };
  add(d.BeforeInsert, "BeforeInsert");
  add(d.AfterInsert, "AfterInsert");
  add(d.BeforeEdit, "BeforeEdit");
  add(d.AfterEdit, "AfterEdit");
  add(d.BeforePost, "BeforePost");
  add(d.AfterPost, "AfterPost");
  add(d.BeforeCancel, "BeforeCancel");
  add(d.AfterCancel, "AfterCancel");
  add(d.BeforeDelete, "BeforeDelete");
  add(d.AfterDelete, "AfterDelete");
  add(d.BeforeScroll, "BeforeScroll");
  add(d.AfterScroll, "AfterScroll");
  add(d.BeforeRefresh, "BeforeRefresh");
  add(d.AfterRefresh, "AfterRefresh");
  add(d.OnNewRecord, "OnNewRecord");
}

TEST(DataSetEdit, EachOperationRaisesItsEventsInOrder) {
  // Prepare brings the dataset into the starting state unrecorded; the events of Act alone are
  // compared.
  struct TCase {
    std::string Name;
    std::function<void(TDataSet&)> Prepare;
    std::function<void(TDataSet&)> Act;
    std::vector<std::string> Events;
  };
  const auto nothing = [](TDataSet&) {};
  const std::vector<TCase> cases = {
      {"insert",
       nothing,
       [](TDataSet& d) { d.Insert(); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"append",
       nothing,
       [](TDataSet& d) { d.Append(); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"edit", nothing, [](TDataSet& d) { d.Edit(); }, {"BeforeEdit", "AfterEdit"}},
      {"post", [](TDataSet& d) { d.Edit(); }, [](TDataSet& d) { d.Post(); }, {"BeforePost", "AfterPost"}},
      {"cancel", [](TDataSet& d) { d.Edit(); }, [](TDataSet& d) { d.Cancel(); }, {"BeforeCancel", "AfterCancel"}},
      {"delete",
       nothing,
       [](TDataSet& d) { d.Delete(); },
       {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
      {"refresh", nothing, [](TDataSet& d) { d.Refresh(); }, {"BeforeRefresh", "AfterRefresh"}},
      // Leaving a modified record posts it first.
      {"next while modified",
       [](TDataSet& d) {
         // The field write is what makes the difference with the next case: a modified record is
         // posted on leaving, an untouched one is cancelled.
         d.Edit();
         d.FieldByName("place").SetAsString("x");
       },
       [](TDataSet& d) { d.Next(); },
       {"BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}},
      // Leaving an untouched record cancels it.
      {"next while unmodified",
       [](TDataSet& d) { d.Edit(); },
       [](TDataSet& d) { d.Next(); },
       {"BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}},
  };
  for (const TCase& c : cases) {
    TMemoryDataSet data(ContactTable({"a", "b"}));
    data.Open();
    c.Prepare(data);
    std::vector<std::string> log;
    // Attached after Open and Prepare, so that the events of the setup stay out of the log.
    LogEvents(data, log);
    c.Act(data);
    EXPECT_EQ(log, c.Events) << c.Name;
  }
}

TEST(DataSetEdit, InsertPostsBeforeTheCurrentRecordWithANewId) {
  auto table = ContactTable({"a", "b"});
  TMemoryDataSet data(table);
  data.Open();
  // The cursor goes to b first, so that inserting before the current record gives a different
  // place than inserting at the start.
  data.Next();
  data.Insert();
  EXPECT_EQ(data.State(), dsInsert);
  // A record that is not yet posted has no position, and its id stays null until Post assigns one.
  EXPECT_EQ(data.RecNo(), -1);
  EXPECT_TRUE(data.FieldByName("id").IsNull());
  data.FieldByName("companyorname").SetAsString("new");
  EXPECT_TRUE(data.Modified());
  data.Post();
  EXPECT_EQ(data.State(), dsBrowse);
  // The cursor stays on the posted record, which has its new id.
  EXPECT_EQ(Name(data), "new");
  EXPECT_EQ(data.FieldByName("id").AsInteger(), 3);
  // Second place, between a and b, although its id of 3 is the highest. Position follows the
  // insert, not the id.
  EXPECT_EQ(data.RecNo(), 2);
  EXPECT_EQ(Names(data), "a;new;b;");
  ASSERT_EQ(table->Rows.size(), 3u);
}

TEST(DataSetEdit, AppendPostsAtTheEnd) {
  TMemoryDataSet data(ContactTable({"a", "b"}));
  data.Open();
  // The cursor is still on a here, so landing at record 3 shows that Append ignores the current
  // position.
  data.Append();
  data.FieldByName("companyorname").SetAsString("z");
  data.Post();
  EXPECT_EQ(Name(data), "z");
  EXPECT_EQ(data.RecNo(), 3);
  EXPECT_EQ(Names(data), "a;b;z;");
}

TEST(DataSetEdit, CancelledInsertLeavesNoRecordAndReturnsToThePreviousOne) {
  // Both ways of adding start from b, the middle record. Ending on a or c would show that Cancel
  // went to an end of the data instead of back to where it came from.
  for (const bool append : {false, true}) {
    TMemoryDataSet data(ContactTable({"a", "b", "c"}));
    data.Open();
    data.Next();
    append ? data.Append() : data.Insert();
    data.FieldByName("companyorname").SetAsString("gone");
    data.Cancel();
    EXPECT_EQ(data.State(), dsBrowse);
    EXPECT_EQ(Name(data), "b") << append;
    EXPECT_EQ(data.RecordCount(), 3);
    EXPECT_EQ(Names(data), "a;b;c;");
  }
}

TEST(DataSetEdit, InsertIntoAnEmptyDataset) {
  TMemoryDataSet data(ContactTable({}));
  data.Open();
  data.Insert();
  data.Cancel();
  EXPECT_TRUE(data.IsEmpty());
  // With no records, both ends hold at once. Cancelling the insert has to bring this back.
  EXPECT_TRUE(data.Bof() && data.Eof());
  // Edit of an empty dataset starts an insert.
  data.Edit();
  EXPECT_EQ(data.State(), dsInsert);
  data.FieldByName("companyorname").SetAsString("first");
  data.Post();
  EXPECT_FALSE(data.IsEmpty());
  EXPECT_FALSE(data.Eof());
  EXPECT_EQ(Name(data), "first");
}

TEST(DataSetEdit, OnNewRecordFillsDefaultsWithoutMarkingTheRecordModified) {
  TMemoryDataSet data(ContactTable({"a"}));
  data.OnNewRecord = [](TDataSet& d) { d.FieldByName("place").SetAsString("Amsterdam"); };
  data.Open();
  data.Append();
  EXPECT_EQ(data.FieldByName("place").AsString(), "Amsterdam");
  // Writes made inside OnNewRecord do not count as changes by the user. A new record holding
  // nothing but defaults is therefore still untouched, and the write to companyorname below is the
  // first that counts.
  EXPECT_FALSE(data.Modified());
  data.FieldByName("companyorname").SetAsString("b");
  data.Post();
  EXPECT_EQ(data.FieldByName("place").AsString(), "Amsterdam");
}

TEST(DataSetEdit, FailingOnNewRecordUndoesTheInsert) {
  TMemoryDataSet data(ContactTable({"a", "b"}));
  // The handler runs when the insert has already begun, so the failure has to be undone before the
  // exception reaches the caller: browse state, cursor on b, two records.
  data.OnNewRecord = [](TDataSet&) { throw EDatabaseError("no"); };
  data.Open();
  data.Next();
  EXPECT_THROW(data.Insert(), EDatabaseError);
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(Name(data), "b");
  EXPECT_EQ(data.RecordCount(), 2);
}

TEST(DataSetEdit, EditPostStoresAndCancelRestores) {
  auto table = ContactTable({"a", "b"});
  TMemoryDataSet data(table);
  data.Open();
  data.Edit();
  EXPECT_EQ(data.State(), dsEdit);
  data.FieldByName("place").SetAsString("Delft");
  // Cancel drops the buffered Delft and shows the stored Pa again; the same change is then made
  // once more and posted.
  data.Cancel();
  EXPECT_EQ(data.FieldByName("place").AsString(), "Pa");
  data.Edit();
  data.FieldByName("place").SetAsString("Delft");
  data.Post();
  EXPECT_EQ(data.FieldByName("place").AsString(), "Delft");
  // A second dataset on the same table sees the new value, so Post reached the table and not just
  // the first dataset's buffer.
  TMemoryDataSet reader(table);
  reader.Open();
  EXPECT_EQ(reader.FieldByName("place").AsString(), "Delft");
}

TEST(DataSetEdit, DeleteMovesToTheNextRecordOrThePriorAtTheEnd) {
  TMemoryDataSet data(ContactTable({"a", "b", "c"}));
  data.Open();
  // Starting at b: deleting it shows c, the next record. Deleting c, now the last, falls back to
  // a, and deleting a leaves the dataset empty.
  data.Next();
  data.Delete();
  EXPECT_EQ(Name(data), "c");
  data.Delete();
  EXPECT_EQ(Name(data), "a");
  data.Delete();
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_TRUE(data.Bof() && data.Eof());
  EXPECT_EQ(data.State(), dsBrowse);
}

TEST(DataSetEdit, DeleteWhileInsertingCancelsTheInsert) {
  TMemoryDataSet data(ContactTable({"a"}));
  data.Open();
  data.Insert();
  // During an insert, Delete throws away the new record and leaves the stored a in place.
  data.Delete();
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.RecordCount(), 1);
  EXPECT_EQ(Name(data), "a");
}

TEST(DataSetEdit, FieldWritesNeedEditOrInsert) {
  TMemoryDataSet data(ContactTable({"a"}));
  data.Open();
  try {
    data.FieldByName("place").SetAsString("x");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
  }
  // Post and UpdateRecord need an edit or insert in progress just as field writes do, and throw in
  // browse state.
  EXPECT_THROW(data.Post(), EDatabaseError);
  EXPECT_THROW(data.UpdateRecord(), EDatabaseError);
  EXPECT_EQ(data.FieldByName("place").AsString(), "Pa");
}

TEST(DataSetEdit, ReadOnlyDatasetAndFieldsRefuseChanges) {
  TMemoryDataSet data(ContactTable({"a"}));
  data.Open();
  data.SetReadOnly(true);
  for (const auto& op :
       std::vector<std::function<void()>>{[&] { data.Edit(); }, [&] { data.Insert(); }, [&] { data.Append(); }}) {
    try {
      op();
      ADD_FAILURE();
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Cannot modify a read-only dataset");
    }
    EXPECT_EQ(data.State(), dsBrowse);
  }
  // The dataset flag is lifted to test the field flag by itself: Edit now succeeds, and the
  // refusal comes at the write to id.
  data.SetReadOnly(false);
  data.FieldByName("id").SetReadOnly(true);
  data.Edit();
  try {
    data.FieldByName("id").SetAsInteger(9);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'id' cannot be modified");
  }
  EXPECT_EQ(data.FieldByName("id").AsInteger(), 1);
}

TEST(DataSetEdit, RequiredFieldMustHaveAValueAtPost) {
  auto table = ContactTable({});
  // The flags are set on the table's definitions before Open, and the opened fields reflect them.
  // The auto-increment id reports itself as not required, because a user could not fill it in
  // before Post.
  table->Defs.Find("companyorname").SetRequired(true);
  table->Defs.Find("id").SetRequired(true);  // auto-increment values come at post
  TMemoryDataSet data(table);
  data.Open();
  EXPECT_TRUE(data.FieldByName("companyorname").Required());
  EXPECT_FALSE(data.FieldByName("id").Required());
  data.Append();
  data.FieldByName("place").SetAsString("x");
  try {
    data.Post();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'companyorname' must have a value");
  }
  // A refused Post keeps the insert and what was typed, so filling in the missing name and posting
  // again is enough.
  EXPECT_EQ(data.State(), dsInsert);
  EXPECT_EQ(data.FieldByName("place").AsString(), "x");
  data.FieldByName("companyorname").SetAsString("named");
  data.Post();
  EXPECT_EQ(data.RecordCount(), 1);
}

TEST(DataSetEdit, AbortInABeforeEventStopsTheOperation) {
  TMemoryDataSet data(ContactTable({"a", "b"}));
  data.Open();
  // Abort throws EAbort, which passes through Delete to the caller. As BeforeDelete comes ahead of
  // the removal, both records remain.
  data.BeforeDelete = [](TDataSet&) { Abort(); };
  EXPECT_THROW(data.Delete(), EAbort);
  EXPECT_EQ(data.RecordCount(), 2);
  data.BeforeEdit = [](TDataSet&) { Abort(); };
  EXPECT_THROW(data.Edit(), EAbort);
  EXPECT_EQ(data.State(), dsBrowse);
}

TEST(DataSetEdit, RefreshShowsWhatAnotherDatasetChanged) {
  auto table = ContactTable({"a", "b"});
  TMemoryDataSet data(table);
  TMemoryDataSet other(table);
  data.Open();
  other.Open();
  data.Next();
  other.Next();
  other.Edit();
  other.FieldByName("place").SetAsString("changed");
  other.Post();
  // The dataset still shows the value it read earlier, although the table has changed; Refresh
  // reads it again and keeps the cursor on b.
  EXPECT_EQ(data.FieldByName("place").AsString(), "Pb");
  data.Refresh();
  EXPECT_EQ(data.FieldByName("place").AsString(), "changed");
  EXPECT_EQ(Name(data), "b");
}

TEST(DataSetEdit, CloseGivesUpAPendingEdit) {
  auto table = ContactTable({"a"});
  TMemoryDataSet data(table);
  data.Open();
  data.Edit();
  data.FieldByName("place").SetAsString("lost");
  // Close neither posts the edit nor fails because of it; the typed value is gone when the dataset
  // opens again.
  data.Close();
  data.Open();
  EXPECT_EQ(data.FieldByName("place").AsString(), "Pa");
}

TEST(DataSetEdit, SetKeyEditsAKeyBufferAndLeavesTheRecordAlone) {
  TMemoryDataSet data(ContactTable({"a"}));
  data.Open();
  data.FieldByName("id").SetReadOnly(true);
  // In key state, field writes go to a separate key buffer. That is why the read-only id accepts 7
  // here and shows 1 again after Cancel.
  data.SetKey();
  EXPECT_EQ(data.State(), dsSetKey);
  data.FieldByName("id").SetAsInteger(7);  // read-only fields take key values
  EXPECT_EQ(data.FieldByName("id").AsInteger(), 7);
  data.Cancel();
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.FieldByName("id").AsInteger(), 1);
}

TEST(DataSetEdit, WholeRecordsAreAddedInOneStep) {
  auto table = ContactTable({"a", "b"});
  TMemoryDataSet data(table);
  data.Open();
  data.Next();
  std::vector<std::string> log;
  LogEvents(data, log);
  // Values follow the order of the fields: id, companyorname, place. An empty optional leaves the
  // id to be assigned at Post, here 3.
  data.AppendRecord({std::nullopt, "z", "Zwolle"});
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(Name(data), "z");
  EXPECT_EQ(data.FieldByName("place").AsString(), "Zwolle");
  EXPECT_EQ(data.FieldByName("id").AsInteger(), 3);
  // One call raises the events of an append followed by those of a post, and ends in browse state.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll",
                                           "BeforePost", "AfterPost"}));
  // Goes to b, the second record, so that m is inserted between a and b. The list given for m
  // stops early; place is simply left out.
  data.First();
  data.Next();
  data.InsertRecord({std::nullopt, "m"});
  EXPECT_EQ(Names(data), "a;m;b;z;");
}

TEST(DataSetEdit, AFailedWholeRecordLeavesNothingBehind) {
  auto table = ContactTable({"a"});
  TMemoryDataSet data(table);
  data.Open();
  int errorEvents = 0;
  // The handler counts its calls and asks for a retry, so a call from this path would show in the
  // count.
  data.OnPostError = [&](TDataSet&, EDatabaseError&, TDataAction& action) {
    ++errorEvents;
    action = daRetry;
  };
  data.FailNext(TOperation::Post, -1);
  EXPECT_THROW(data.AppendRecord({std::nullopt, "x"}), EDatabaseError);
  EXPECT_EQ(errorEvents, 0);  // this path has no error event
  // The failed record is given up entirely: unlike a plain Post that fails, this leaves no insert
  // open, and the cursor is back on a.
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(Name(data), "a");
  EXPECT_EQ(table->Rows.size(), 1u);
  // A value that does not fit its field fails before anything is stored.
  EXPECT_THROW(data.AppendRecord({"not a number"}), EDatabaseError);
  EXPECT_EQ(table->Rows.size(), 1u);
  EXPECT_EQ(data.State(), dsBrowse);
}

TEST(DataSetEdit, DestroyingAnOpenDatasetClosesItWithoutEvents) {
  auto table = ContactTable({"a"});
  int closes = 0;
  {
    // The inner scope destroys the dataset while it is open and in the middle of an edit, before
    // the checks below run. The table outlives it and can still be inspected.
    TMemoryDataSet data(table);
    // One handler serves both close events, so the count would rise whichever of the two was
    // raised.
    data.BeforeClose = data.AfterClose = [&](TDataSet&) { ++closes; };
    data.Open();
    data.Edit();
    data.FieldByName("place").SetAsString("unsaved");
  }
  EXPECT_EQ(closes, 0);
  // Index 2 is place, the third field. The unsaved text did not reach the table.
  EXPECT_EQ(table->Rows[0].Values[2], std::optional<std::string>("Pa"));
}

}  // namespace
}  // namespace zindo_test
