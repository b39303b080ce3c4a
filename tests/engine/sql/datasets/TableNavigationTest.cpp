// Reading and changing a disk table through the table component: navigation,
// record numbers, bookmarks, field access, insert, edit, post, cancel, delete,
// the current index and the filter text.
#include <cstring>

#include "framework/DateTime.h"

#include "tests/engine/sql/datasets/DataSetTestSupport.h"

namespace engine::datasets_test {
namespace {

// Checks how TTesTable joins the dataset interface to the engine's disk table. Each test begins on
// a freshly opened table of four contacts, with ids 1 to 4 in insertion order and a place made of
// P and the company name, so the expected values follow from that seed. The tests act through
// public dataset calls, then confirm the outcome by listing the rows with Companies, by opening a
// second component on the same table, or by reading the engine's record buffer through the cursor.
// FTable is opened last in SetUp and released first in TearDown, so it is gone before the base
// fixture cleans up.
class TableNavigation : public TDataSetTest {
 protected:
  void SetUp() override {
    TDataSetTest::SetUp();
    CreateContacts({"Alpha", "Bravo", "Charlie", "Delta"});
    FTable = ContactsTable();
    FTable->Open();
  }
  void TearDown() override {
    FTable.reset();
    TDataSetTest::TearDown();
  }
  std::unique_ptr<TTesTable> FTable;
};

TEST_F(TableNavigation, MovesBothWaysWithBofEofCountAndRecordNumbers) {
  TTesTable& t = *FTable;
  EXPECT_EQ(t.RecordCount(), 4);
  EXPECT_TRUE(t.Bof());
  EXPECT_EQ(t.FieldByName("companyorname").AsString(), "Alpha");
  EXPECT_EQ(t.RecNo(), 1);
  t.Last();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.FieldByName("companyorname").AsString(), "Delta");
  EXPECT_EQ(t.RecNo(), 4);
  t.Prior();
  EXPECT_EQ(t.FieldByName("place").AsString(), "PCharlie");
  // The request is cut short at the first record: from Charlie, record 3, only two steps back
  // exist, so MoveBy reports -2 rather than -5 and sets Bof.
  EXPECT_EQ(t.MoveBy(-5), -2);
  EXPECT_TRUE(t.Bof());
  t.SetRecNo(3);
  EXPECT_EQ(t.FieldByName("companyorname").AsString(), "Charlie");
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 3);
  EXPECT_TRUE(t.FieldByName("street").IsNull());
  // A record number past the last row raises an error instead of stopping at the end, and the walk
  // on the next line shows that the table stays usable afterwards.
  EXPECT_ANY_THROW(t.SetRecNo(9));
  EXPECT_EQ(Companies(t), (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta"}));
}

// A bookmark holds seven bytes: the record identifier in bytes 0 to 5 and the bookmark flag in
// byte 6. It names a stored row and not a position, which is why deleting that row makes it
// invalid.
TEST_F(TableNavigation, BookmarksAreTheRecordIdentifierAndItsFlag) {
  TTesTable& t = *FTable;
  t.SetRecNo(2);
  const framework::TBookmark bravo = t.GetBookmark();
  ASSERT_EQ(bravo.size(), 7u);
  const TTesRecordID id = TTesRecordID::ReadFrom(reinterpret_cast<const uint8_t*>(bravo.data()));
  EXPECT_GE(id.PageNo, 0);
  EXPECT_EQ(bravo[6], static_cast<char>(framework::bfCurrent));
  t.Last();
  const framework::TBookmark delta = t.GetBookmark();
  // Bravo was stored before Delta, so its bookmark compares lower. Callers may rely on the sign of
  // the result only.
  EXPECT_LT(t.CompareBookmarks(bravo, delta), 0);
  t.GotoBookmark(bravo);
  EXPECT_EQ(t.FieldByName("companyorname").AsString(), "Bravo");
  EXPECT_TRUE(t.BookmarkValid(bravo));
  t.Delete();
  EXPECT_FALSE(t.BookmarkValid(bravo));
  // Going to a bookmark whose row is gone raises an error, so code that keeps bookmarks across
  // deletions has to ask BookmarkValid first.
  EXPECT_ANY_THROW(t.GotoBookmark(bravo));
}

TEST_F(TableNavigation, APostedInsertGetsTheNextIdAndTheInsertedFlag) {
  TTesTable& t = *FTable;
  int afterPost = 0;
  // The handler runs after the engine has assigned the id, so it already reads 5, the number after
  // the four seeded rows. The counter proves that it fired exactly once.
  t.AfterPost = [&](framework::TDataSet& d) {
    ++afterPost;
    EXPECT_EQ(d.FieldByName("id").AsInteger(), 5);
  };
  t.Append();
  // A row being inserted has no place in the table yet, so its record number is -1 until Post
  // stores it.
  EXPECT_EQ(t.RecNo(), -1);
  t.FieldByName("companyorname").SetAsString("Echo");
  t.Post();
  EXPECT_EQ(afterPost, 1);
  EXPECT_EQ(t.State(), framework::dsBrowse);
  EXPECT_EQ(t.FieldByName("companyorname").AsString(), "Echo");
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 5);
  EXPECT_EQ(t.RecordCount(), 5);
  // A second component sees the row as stored.
  std::unique_ptr<TTesTable> other = ContactsTable();
  other->Open();
  other->Last();
  EXPECT_EQ(other->FieldByName("companyorname").AsString(), "Echo");
  EXPECT_EQ(other->FieldByName("id").AsInteger(), 5);
}

TEST_F(TableNavigation, EditPostCancelAndDelete) {
  TTesTable& t = *FTable;
  Seek(t, "Bravo");
  t.Edit();
  t.FieldByName("street").SetAsString("Main Street 1");
  // Cancel drops the edited buffer and brings back the stored row, where street is still null. The
  // same change is then made again and posted, so the two outcomes can be compared.
  t.Cancel();
  EXPECT_TRUE(t.FieldByName("street").IsNull());
  t.Edit();
  t.FieldByName("street").SetAsString("Main Street 1");
  t.Post();
  EXPECT_EQ(t.FieldByName("companyorname").AsString(), "Bravo");
  std::unique_ptr<TTesTable> other = ContactsTable();
  other->Open();
  Seek(*other, "Bravo");
  EXPECT_EQ(other->FieldByName("street").AsString(), "Main Street 1");
  other->Close();

  // Deleting leaves the dataset on the record that followed.
  Seek(t, "Charlie");
  t.Delete();
  EXPECT_EQ(t.FieldByName("companyorname").AsString(), "Delta");
  // Delta was the last row, so no record follows it and the dataset falls back to the one before,
  // Bravo.
  t.Delete();
  EXPECT_EQ(t.FieldByName("companyorname").AsString(), "Bravo");
  EXPECT_EQ(Companies(t), (std::vector<std::string>{"Alpha", "Bravo"}));
  EXPECT_EQ(t.RecordCount(), 2);
}

// Sends one value of each field kind through Post and checks it twice: first in the engine's own
// record format, then through a new component. An error made in writing and undone in reading
// would pass the second check but not the first.
TEST_F(TableNavigation, EveryFieldKindTravelsBetweenFieldAndRecord) {
  TTesTable kinds;
  kinds.SetDatabaseName("dbZindo");
  kinds.SetTableName("Kinds");
  kinds.FieldDefs().Add("i", framework::ftInteger);
  kinds.FieldDefs().Add("s", framework::ftSmallint);
  kinds.FieldDefs().Add("w", framework::ftWord);
  kinds.FieldDefs().Add("l", framework::ftLargeint);
  kinds.FieldDefs().Add("b", framework::ftBoolean);
  kinds.FieldDefs().Add("f", framework::ftFloat);
  kinds.FieldDefs().Add("c", framework::ftCurrency);
  kinds.FieldDefs().Add("d", framework::ftDate);
  kinds.FieldDefs().Add("t", framework::ftTime);
  kinds.FieldDefs().Add("dt", framework::ftDateTime);
  kinds.FieldDefs().Add("ws", framework::ftWideString, 10);
  kinds.FieldDefs().Add("fc", framework::ftFixedChar, 4);
  kinds.CreateTable();
  kinds.Open();
  int32_t leapDay = 0;
  ASSERT_TRUE(framework::TryEncodeDate(2024, 2, 29, leapDay));
  // The engine counts days from another origin than TDateTime, and DateDelta is the distance
  // between the two. The fraction is the part of the day, so 0.5 is noon.
  const framework::TDateTime noon = (leapDay - framework::DateDelta) + 0.5;
  kinds.Append();
  kinds.FieldByName("i").SetAsInteger(-123456);
  kinds.FieldByName("s").SetAsInteger(-321);
  // 65000 does not fit a signed 16-bit integer, so this value shows that the word field is read
  // back as unsigned. In the same way 1 << 40 needs more than 32 bits.
  kinds.FieldByName("w").SetAsInteger(65000);
  kinds.FieldByName("l").SetAsLargeInt(int64_t{1} << 40);
  kinds.FieldByName("b").SetAsBoolean(true);
  kinds.FieldByName("f").SetAsFloat(2.5);
  kinds.FieldByName("c").SetAsFloat(19.99);
  kinds.FieldByName("d").SetAsDateTime(noon);
  kinds.FieldByName("t").SetAsDateTime(0.25);
  kinds.FieldByName("dt").SetAsDateTime(noon);
  kinds.FieldByName("ws").SetAsString("Zoë");
  kinds.FieldByName("fc").SetAsString("AB");
  kinds.Post();

  // What the engine stored: its own values of the field types.
  const TTesRecordLayout& layout = kinds.Cursor()->Layout();
  std::vector<uint8_t> record(static_cast<size_t>(kinds.Cursor()->RecordSize()));
  TTesRecordID id;
  // First places the cursor so that the following fetch in Next mode returns the first record,
  // here the only one. The buffer must hold RecordSize bytes, because GetRecord fills a whole
  // record.
  kinds.Cursor()->First();
  ASSERT_EQ(kinds.Cursor()->GetRecord(record.data(), id, TTesFetchMode::Next), TTesFetchResult::OK);
  // Field positions follow the order of the FieldDefs calls: 0 is i, 3 is l, 7 is d, 8 is t, 9 is
  // dt and 11 is fc.
  EXPECT_EQ(layout.FieldValue(record.data(), 0).AsInteger(), -123456);
  EXPECT_EQ(layout.FieldValue(record.data(), 3).AsLargeInt(), int64_t{1} << 40);
  EXPECT_EQ(layout.FieldValue(record.data(), 7).AsDate(), leapDay);
  // The engine keeps times as milliseconds since midnight: 0.25 of a day is 6 hours, or
  // 21,600,000. The noon below is 12 hours, or 43,200,000, beside its day number.
  EXPECT_EQ(layout.FieldValue(record.data(), 8).AsTime(), 6 * 3600 * 1000);
  EXPECT_EQ(layout.FieldValue(record.data(), 9).AsDateTime(), (TTesDateTime{leapDay, 12 * 3600 * 1000}));
  EXPECT_EQ(layout.FieldValue(record.data(), 11).AsString(), "AB");

  // The reader gets no field definitions, so its fields come from the stored table and not from
  // what was set up above.
  TTesTable reader;
  reader.SetDatabaseName("dbZindo");
  reader.SetTableName("Kinds");
  reader.Open();
  EXPECT_EQ(reader.FieldByName("i").AsInteger(), -123456);
  EXPECT_EQ(reader.FieldByName("s").AsInteger(), -321);
  EXPECT_EQ(reader.FieldByName("w").AsInteger(), 65000);
  EXPECT_EQ(reader.FieldByName("l").AsLargeInt(), int64_t{1} << 40);
  EXPECT_TRUE(reader.FieldByName("b").AsBoolean());
  EXPECT_DOUBLE_EQ(reader.FieldByName("f").AsFloat(), 2.5);
  EXPECT_DOUBLE_EQ(reader.FieldByName("c").AsFloat(), 19.99);
  // The date field was given noon but keeps only the day, so the half day is missing here while dt
  // still has it.
  EXPECT_DOUBLE_EQ(reader.FieldByName("d").AsDateTime(), leapDay - framework::DateDelta);
  EXPECT_DOUBLE_EQ(reader.FieldByName("t").AsDateTime(), 0.25);
  EXPECT_DOUBLE_EQ(reader.FieldByName("dt").AsDateTime(), noon);
  EXPECT_EQ(reader.FieldByName("ws").AsString(), "Zoë");
}

TEST_F(TableNavigation, UnknownIndexNamesAreRefusedAndLeaveTheOrder) {
  TTesTable& t = *FTable;
  // On an open table the name is looked up at once. The failed call leaves the earlier setting in
  // force, so both names stay empty and the rows keep their order.
  EXPECT_EQ(MessageOf([&] { t.SetIndexName("idxnone"); }), "Cannot find index idxnone - Native error: 10325");
  EXPECT_EQ(MessageOf([&] { t.SetIndexFieldNames("fax"); }), "Cannot find index fax - Native error: 10325");
  EXPECT_EQ(t.IndexName(), "");
  EXPECT_EQ(t.IndexFieldNames(), "");
  EXPECT_EQ(t.IndexFieldCount(), 0);
  EXPECT_EQ(Companies(t), (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta"}));
  // On a closed table the name is kept and checked when it opens.
  t.Close();
  t.SetIndexName("idxnone");
  EXPECT_EQ(NativeOf([&] { t.Open(); }), 10325);
  EXPECT_FALSE(t.Active());
}

TEST_F(TableNavigation, CurrentIndexByNameOrFieldsChoosesTheOrder) {
  TTesTable& t = *FTable;
  // The mixed case is deliberate: ignoring case gives Amsterdam, bern, Chur, zurich, while a plain
  // byte order would put Chur before bern.
  const std::vector<std::pair<std::string, std::string>> places = {
      {"Alpha", "zurich"}, {"Bravo", "Amsterdam"}, {"Charlie", "bern"}, {"Delta", "Chur"}};
  for (const auto& [company, place] : places) {
    Seek(t, company);
    t.Edit();
    t.FieldByName("place").SetAsString(place);
    t.Post();
  }
  t.SetIndexName("IDXPLACE");
  EXPECT_EQ(t.IndexFieldCount(), 1);
  EXPECT_EQ(t.IndexFields(0).FieldName(), "place");
  EXPECT_EQ(Companies(t), (std::vector<std::string>{"Bravo", "Charlie", "Delta", "Alpha"}));
  t.SetIndexFieldNames("companyorname");
  // Choosing an index by its fields clears the index name, so only one of the two settings is in
  // force at a time.
  EXPECT_EQ(t.IndexName(), "");
  EXPECT_EQ(t.IndexFields(0).FieldName(), "companyorname");
  EXPECT_EQ(Companies(t), (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta"}));
  t.SetIndexName("idxplace");
  Seek(t, "Delta");
  t.Edit();
  t.FieldByName("place").SetAsString("Aarau");
  t.Post();
  // Aarau sorts before Amsterdam, so the posted row moves to the front of the index. The dataset
  // follows the row to its new place instead of staying at the old position.
  EXPECT_EQ(t.FieldByName("companyorname").AsString(), "Delta");
  EXPECT_EQ(t.RecNo(), 1);
}

TEST_F(TableNavigation, FilterTextIsEvaluatedPerRecord) {
  TTesTable& t = *FTable;
  // The table was just opened, so this edits Alpha. It becomes the one row with a street, which
  // the IS NULL case relies on.
  t.Edit();
  t.FieldByName("street").SetAsString("Baker Street");
  t.Post();
  struct TCase {
    const char* Filter;
    framework::TFilterOptions Options;
    std::vector<std::string> Shown;
  };
  // Without foNoPartialCompare, 'PC' matches any place that begins with it, so PCharlie is shown;
  // with the option the whole text must match. LIKE minds case here, so '%a' accepts Alpha and
  // Delta only.
  const TCase cases[] = {
      {"place = 'PBravo'", framework::foNoPartialCompare, {"Bravo"}},
      {"place = 'pbravo'", framework::foNoPartialCompare, {}},
      {"place = 'pbravo'", framework::foCaseInsensitive | framework::foNoPartialCompare, {"Bravo"}},
      {"place = 'PC'", 0, {"Charlie"}},
      {"place = 'PC'", framework::foNoPartialCompare, {}},
      {"street IS NULL", 0, {"Bravo", "Charlie", "Delta"}},
      {"UPPER(companyorname) LIKE '%A%'", 0, {"Alpha", "Bravo", "Charlie", "Delta"}},
      {"companyorname LIKE '%a'", 0, {"Alpha", "Delta"}},
  };
  t.SetFiltered(true);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    t.SetFilterOptions(c.Options);
    t.SetFilter(c.Filter);
    EXPECT_EQ(Companies(t), c.Shown);
    // RecordCount follows the filter and counts the accepted rows, not the stored ones.
    EXPECT_EQ(t.RecordCount(), static_cast<int>(c.Shown.size()));
  }
  // The program's own handler is asked after the text accepted a record.
  t.SetFilter("street IS NULL");
  t.OnFilterRecord = [](framework::TDataSet& d, bool& accept) {
    accept = d.FieldByName("companyorname").AsString() != "Charlie";
  };
  t.SetFilterOptions(framework::foCaseInsensitive);
  EXPECT_EQ(Companies(t), (std::vector<std::string>{"Bravo", "Delta"}));
  // Turning the filter off sets aside both the text and the handler, although both are still
  // assigned, so all four rows count again.
  t.SetFiltered(false);
  EXPECT_EQ(t.RecordCount(), 4);
}

TEST_F(TableNavigation, ReadOnlyTableRefusesChanges) {
  FTable->Close();
  FTable->SetReadOnly(true);
  FTable->Open();
  EXPECT_TRUE(FTable->ReadOnly());
  EXPECT_TRUE(RaisesDatabaseError([&] { FTable->Edit(); }));
  EXPECT_TRUE(RaisesDatabaseError([&] { FTable->Append(); }));
  // Delete is refused with the engine's native error 10069, and the count below shows that no row
  // was lost.
  EXPECT_EQ(MessageOf([&] { FTable->Delete(); }), "Dataset is in read only mode - Native error: 10069");
  EXPECT_EQ(FTable->RecordCount(), 4);
}

TEST_F(TableNavigation, CloseCancelsAPendingInsert) {
  FTable->Append();
  FTable->FieldByName("companyorname").SetAsString("Never");
  // Close drops the unposted row instead of storing it, so a program that wants to keep the row
  // must post before closing.
  FTable->Close();
  FTable->Open();
  EXPECT_EQ(FTable->RecordCount(), 4);
}

}  // namespace
}  // namespace engine::datasets_test
