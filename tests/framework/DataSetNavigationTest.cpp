// Navigation of a dataset through the base: open and close, the BOF/EOF flags,
// record numbers, bookmarks, filters, field creation and binding.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "MemoryDataSet.h"
#include "framework/DataSet.h"

namespace zindo_test {
namespace {

using namespace framework;

// Position checks compare this name, so they prove which record is current and not merely which
// number it has.
std::string Name(TDataSet& d) { return d.FieldByName("companyorname").AsString(); }

// All five handlers append to one log, so a single comparison at the end checks the order across
// different events, and also that the second Open added nothing.
TEST(DataSetOpen, OpensOnFirstRecordAndClosesWithEventsInOrder) {
  TMemoryDataSet data(ContactTable({"a", "b"}));
  std::vector<std::string> log;
  data.BeforeOpen = [&](TDataSet& d) { log.push_back("BeforeOpen:" + std::to_string(d.Active())); };
  // Reading the name here shows that the first record is already loaded when AfterOpen runs,
  // before the first AfterScroll.
  data.AfterOpen = [&](TDataSet& d) { log.push_back("AfterOpen:" + Name(d)); };
  data.AfterScroll = [&](TDataSet&) { log.push_back("AfterScroll"); };
  data.BeforeClose = [&](TDataSet& d) { log.push_back("BeforeClose:" + std::to_string(d.Active())); };
  data.AfterClose = [&](TDataSet& d) { log.push_back("AfterClose:" + std::to_string(d.Active())); };
  data.Open();
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_TRUE(data.Bof());
  EXPECT_FALSE(data.Eof());
  data.Open();  // already open: nothing happens
  data.Close();
  EXPECT_EQ(data.State(), dsInactive);
  EXPECT_EQ(log,
            (std::vector<std::string>{"BeforeOpen:0", "AfterOpen:a", "AfterScroll", "BeforeClose:1", "AfterClose:0"}));
}

TEST(DataSetOpen, EmptyDatasetIsAtBothEnds) {
  TMemoryDataSet data(ContactTable({}));
  data.Open();
  EXPECT_TRUE(data.Bof());
  EXPECT_TRUE(data.Eof());
  EXPECT_TRUE(data.IsEmpty());
  EXPECT_EQ(data.RecordCount(), 0);
  // Without a current record the number is -1, not 0, since real record numbers start at 1.
  EXPECT_EQ(data.RecNo(), -1);
  EXPECT_TRUE(data.FieldByName("companyorname").IsNull());
  // Moving on an empty dataset is harmless and reports zero steps, while deleting needs a current
  // record and raises.
  EXPECT_EQ(data.MoveBy(1), 0);
  EXPECT_THROW(data.Delete(), EDatabaseError);
}

TEST(DataSetOpen, OperationsOnAClosedDatasetRaise) {
  TMemoryDataSet data(ContactTable({"a"}));
  const std::string closed(messages::SDataSetClosed);
  // Each operation runs in its own try block, so one that wrongly succeeds is reported and the
  // others are still checked.
  for (const auto& op : std::vector<std::function<void()>>{
           [&] { data.First(); }, [&] { data.Next(); }, [&] { data.Edit(); }, [&] { data.Insert(); },
           [&] { data.Delete(); }, [&] { (void)data.RecordCount(); }, [&] { data.Refresh(); }}) {
    try {
      op();
      ADD_FAILURE() << "no error on a closed dataset";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.what(), closed);
    }
  }
}

TEST(DataSetNavigation, FlagsAndPositionsAlongTheWay) {
  TMemoryDataSet data(ContactTable({"a", "b", "c", "d"}));
  data.Open();
  // Moved is what MoveBy returns; steps without a count leave it empty.
  struct TStep {
    // The steps share one dataset and each starts where the one before it stopped, so inserting or
    // reordering a step changes what the later ones must expect.
    std::function<std::optional<int>()> Move;
    std::optional<int> Moved;
    std::string Name;
    bool Bof, Eof;
    int RecNo;
  };
  const auto none = std::optional<int>();
  // MoveBy(2) from record 2 lands on record 4, the last, with EOF still false. Only the next
  // MoveBy(1), which finds nothing further and returns 0, sets EOF. Going back, MoveBy(-2) from
  // there gives 4 - 2 = 2, and MoveBy(-5) from record 2 can take one step only, so it returns -1
  // and sets BOF.
  const std::vector<TStep> steps = {
      {[&] { return data.MoveBy(1); }, 1, "b", false, false, 2},
      {[&] { return data.MoveBy(2); }, 2, "d", false, false, 4},
      {[&] { return data.MoveBy(1); }, 0, "d", false, true, 4},  // off the end: stays, EOF
      {[&] { return data.MoveBy(5); }, 0, "d", false, true, 4},  // at EOF nothing moves
      {[&] { return data.MoveBy(-2); }, -2, "b", false, false, 2},
      {[&] { return data.MoveBy(-5); }, -1, "a", true, false, 1},  // stops at the first
      {[&] {
         // Last sets EOF at once, unlike reaching the same record by counting steps.
         data.Last();
         return none;
       },
       none, "d", false, true, 4},
      {[&] {
         // EOF is a flag on the last record and not a place behind it, so one step back from "d"
         // gives "c", not "d" again.
         data.Prior();
         return none;
       },
       none, "c", false, false, 3},
      {[&] {
         data.First();
         return none;
       },
       none, "a", true, false, 1},
      {[&] {
         // At BOF a further step back changes neither the record nor the flags.
         data.Prior();
         return none;
       },
       none, "a", true, false, 1},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const TStep& s = steps[i];
    // The move runs once, before the checks, because the name, flags and record number below
    // describe the position it leaves behind.
    const std::optional<int> moved = s.Move();
    EXPECT_EQ(moved, s.Moved) << "step " << i;
    EXPECT_EQ(Name(data), s.Name) << "step " << i;
    EXPECT_EQ(data.Bof(), s.Bof) << "step " << i;
    EXPECT_EQ(data.Eof(), s.Eof) << "step " << i;
    EXPECT_EQ(data.RecNo(), s.RecNo) << "step " << i;
  }
}

TEST(DataSetNavigation, LoopReadsEveryRecordOnce) {
  TMemoryDataSet data(ContactTable({"a", "b", "c"}));
  data.Open();
  std::string seen;
  // The loop depends on EOF appearing only when Next fails to move. If arriving at "c" already set
  // it, the last record would be skipped.
  for (data.First(); !data.Eof(); data.Next()) seen += Name(data);
  EXPECT_EQ(seen, "abc");
  std::string backwards;
  // The same holds in reverse: BOF appears when Prior fails on "a", after "a" has been read.
  for (data.Last(); !data.Bof(); data.Prior()) backwards += Name(data);
  EXPECT_EQ(backwards, "cba");
}

TEST(DataSetNavigation, ScrollEventsSurroundEveryMove) {
  TMemoryDataSet data(ContactTable({"a", "b"}));
  data.Open();
  std::vector<std::string> log;
  // The handlers are attached after Open, so the scroll event of opening stays out of the log.
  data.BeforeScroll = [&](TDataSet& d) { log.push_back("before:" + Name(d)); };
  data.AfterScroll = [&](TDataSet& d) { log.push_back("after:" + Name(d)); };
  data.Next();
  // The dataset is already on "b", yet both events fire: they surround the request to move, not a
  // change of record. That gives the pair "before:b", "after:b".
  data.Last();
  data.SetRecNo(1);
  EXPECT_EQ(log, (std::vector<std::string>{"before:a", "after:b", "before:b", "after:b", "before:b", "after:a"}));
}

TEST(DataSetNavigation, RecNoMovesAndRejectsOutOfRange) {
  TMemoryDataSet data(ContactTable({"a", "b", "c"}));
  data.Open();
  EXPECT_EQ(data.RecordCount(), 3);
  data.SetRecNo(3);
  EXPECT_EQ(Name(data), "c");
  data.SetRecNo(2);
  EXPECT_EQ(Name(data), "b");
  // Valid numbers here are 1 to 3. The refused move leaves "b" current.
  EXPECT_THROW(data.SetRecNo(4), EDatabaseError);
  EXPECT_EQ(Name(data), "b");
}

TEST(DataSetBookmarks, GoBackCompareAndGoInvalid) {
  // The table is held apart from the dataset because a second dataset opens on the same rows
  // below.
  auto table = ContactTable({"a", "b", "c"});
  TMemoryDataSet data(table);
  data.Open();
  data.Next();
  const TBookmark atB = data.GetBookmark();
  data.Last();
  const TBookmark atC = data.GetBookmark();
  EXPECT_TRUE(data.BookmarkValid(atB));
  EXPECT_LT(data.CompareBookmarks(atB, atC), 0);
  EXPECT_GT(data.CompareBookmarks(atC, atB), 0);
  EXPECT_EQ(data.CompareBookmarks(atB, atB), 0);
  // An empty bookmark sorts before a real one instead of raising, although going to it does raise.
  EXPECT_LT(data.CompareBookmarks(TBookmark(), atB), 0);
  data.GotoBookmark(atB);
  EXPECT_EQ(Name(data), "b");

  // A record deleted elsewhere leaves its bookmark invalid.
  TMemoryDataSet other(table);
  other.Open();
  other.Last();
  other.Delete();
  // The check sees the deletion made through the other dataset, with no refresh of this one.
  EXPECT_FALSE(data.BookmarkValid(atC));
  EXPECT_THROW(data.GotoBookmark(atC), EDatabaseError);
  EXPECT_EQ(Name(data), "b");
  EXPECT_THROW(data.GotoBookmark(TBookmark()), EDatabaseError);
}

TEST(DataSetLocate, FindsTheFirstMatchOrStaysWhereItWas) {
  auto table = ContactTable({"Anna", "bert", "Bert", "carl"});
  // Values follow the field order id, companyorname, place, so index 2 is the place.
  table->Rows[3].Values[2] = std::nullopt;  // carl has no place
  TMemoryDataSet data(table);
  data.Open();
  data.Last();
  struct TCase {
    std::string Fields;
    // Values pair up with the semicolon-separated names in Fields, and an empty optional searches
    // for null.
    std::vector<std::optional<std::string>> Values;
    TLocateOptions Options;
    bool Found;
    std::string Name;  // where the dataset stands afterwards
  };
  // The cases run on one dataset, so after a miss the expected name is the record the previous
  // case found. The search starts from the first record: with the dataset on "Bert", a case-blind
  // "BERT" finds the earlier "bert". The exact "BERT" then misses and stays there, and the
  // case-sensitive prefix "Ber" passes over "bert" to reach "Bert".
  const std::vector<TCase> cases = {
      {"companyorname", {"Bert"}, 0, true, "Bert"},
      {"companyorname", {"BERT"}, loCaseInsensitive, true, "bert"},
      {"companyorname", {"BERT"}, 0, false, "bert"},
      {"companyorname", {"Ber"}, loPartialKey, true, "Bert"},
      {"companyorname", {"an"}, loPartialKey | loCaseInsensitive, true, "Anna"},
      {"companyorname", {"Ann"}, 0, false, "Anna"},
      {"companyorname;place", {"bert", "Pbert"}, 0, true, "bert"},
      {"companyorname;place", {"bert", "PBert"}, 0, false, "bert"},
      {"place", {std::nullopt}, 0, true, "carl"},
      {"PLACE", {"PAnna"}, 0, true, "Anna"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(data.Locate(c.Fields, c.Values, c.Options), c.Found) << c.Fields << " " << c.Name;
    EXPECT_EQ(Name(data), c.Name) << c.Fields;
  }
  // Two fields with one value is an error, not a search on the first field alone.
  EXPECT_THROW(data.Locate("companyorname;place", {"x"}), EDatabaseError);
  EXPECT_THROW(data.Locate("nope", {"x"}), EDatabaseError);
  // After a miss the dataset still moves on from where it stood.
  data.Locate("companyorname", {"bert"});
  EXPECT_FALSE(data.Locate("companyorname", {"zed"}));
  // The miss left the dataset on "bert", record 2, so Next gives record 3.
  data.Next();
  EXPECT_EQ(Name(data), "Bert");
}

TEST(DataSetFilter, OnFilterRecordHidesRecordsWhileFiltered) {
  TMemoryDataSet data(ContactTable({"anna", "bert", "alex", "carl"}));
  // During the call the fields show the record being judged, not the one the user stands on. The
  // dsFilter state marks that.
  data.OnFilterRecord = [](TDataSet& d, bool& accept) {
    EXPECT_EQ(d.State(), dsFilter);
    accept = d.FieldByName("companyorname").AsString().front() == 'a';
  };
  data.Open();
  EXPECT_EQ(data.RecordCount(), 4);  // not filtered yet
  // This stands on "bert", which the filter rejects, so switching it on has to find another
  // record.
  data.Next();
  data.SetFiltered(true);
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.RecordCount(), 2);
  std::string seen;
  for (data.First(); !data.Eof(); data.Next()) seen += Name(data) + ";";
  EXPECT_EQ(seen, "anna;alex;");
  // Record numbers count accepted records only: "alex" is third in the table but second here.
  EXPECT_EQ(data.RecNo(), 2);
  data.SetFiltered(false);
  EXPECT_EQ(data.RecordCount(), 4);
  // Switching the filter off goes back to the first record. It does not keep "alex", where the
  // loop ended.
  EXPECT_EQ(Name(data), "anna");
}

TEST(DataSetFilter, ANewFilterTextRereadsAFilteredDataset) {
  // The event stands in for an expression: it keeps places equal to the text.
  TMemoryDataSet data(ContactTable({"a", "b", "c"}));
  data.OnFilterRecord = [](TDataSet& d, bool& accept) {
    // An empty text accepts everything, so the event restricts nothing until a text is set.
    accept = d.Filter().empty() || d.FieldByName("place").AsString() == d.Filter();
  };
  data.Open();
  data.Last();
  data.SetFilter("Pb");  // not filtered: stays where it is
  EXPECT_EQ(Name(data), "c");
  // The text set earlier takes effect now: only "b" has place "Pb", so the dataset leaves "c".
  data.SetFiltered(true);
  EXPECT_EQ(Name(data), "b");
  EXPECT_EQ(data.RecordCount(), 1);
  // With filtering on, a new text applies at once and the dataset lands on the first match, hence
  // BOF below.
  data.SetFilter("Pc");
  EXPECT_EQ(Name(data), "c");
  EXPECT_TRUE(data.Bof());
  data.SetFilterOptions(foCaseInsensitive);
  EXPECT_EQ(data.FilterOptions(), foCaseInsensitive);
  data.SetFilter("none");
  EXPECT_TRUE(data.IsEmpty());
}

TEST(DataSetFields, DefaultFieldsFollowTheDefinitionsAndGoAtClose) {
  TMemoryDataSet data(ContactTable({"a"}));
  data.Open();
  // A wrong count ends the test here, because the loop below indexes fields 0 to 2.
  ASSERT_EQ(data.FieldCount(), 3);
  const std::vector<std::pair<std::string, TFieldType>> expected = {
      {"id", ftAutoInc}, {"companyorname", ftString}, {"place", ftString}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(data.Fields(i).FieldName(), expected[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(data.Fields(i).DataType(), expected[static_cast<std::size_t>(i)].second);
    // FieldNo counts from 1 in the table definition, while Index counts from 0 in the dataset's
    // field list.
    EXPECT_EQ(data.Fields(i).FieldNo(), i + 1);
    EXPECT_EQ(data.Fields(i).Index(), i);
  }
  EXPECT_EQ(data.FieldByName("COMPANYORNAME").Size(), 50);
  // The field's class follows from its type, so an ftAutoInc definition yields a TAutoIncField.
  EXPECT_EQ(dynamic_cast<TAutoIncField*>(&data.Fields(0)) != nullptr, true);
  try {
    data.Fields(3);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field index out of range");
  }
  try {
    data.FieldByName("nope");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'nope' not found");
  }
  data.Close();
  EXPECT_EQ(data.FieldCount(), 0);
}

TEST(DataSetFields, PersistentFieldsBindByNameAndCalculatedOnesAreFilled) {
  TMemoryDataSet data(ContactTable({"a", "b"}));
  // Adding a field before Open replaces the default set: the dataset then has these two fields and
  // not the table's three.
  TField& place = data.AddField(CreateField(ftString, "place", 30));
  TField& label = data.AddField(CreateField(ftString, "label", 80));
  // The kind is set before Open because the table has no "label" column. As a calculated field it
  // is not bound and keeps FieldNo 0.
  label.SetFieldKind(fkCalculated);
  int calcRuns = 0;
  data.OnCalcFields = [&](TDataSet& d) {
    ++calcRuns;
    EXPECT_EQ(d.State(), dsCalcFields);
    d.FieldByName("label").SetAsString("at " + d.FieldByName("place").AsString());
  };
  data.Open();
  EXPECT_EQ(data.FieldCount(), 2);
  // Binding goes by name: "place" was added first but is column 3 of the table.
  EXPECT_EQ(place.FieldNo(), 3);
  EXPECT_EQ(label.FieldNo(), 0);
  EXPECT_EQ(label.AsString(), "at Pa");
  data.Next();
  EXPECT_EQ(label.AsString(), "at Pb");
  // Only a lower bound is checked, one run for each record visited, so extra recalculation is
  // allowed.
  EXPECT_GE(calcRuns, 2);
  // Recalculated as the record is edited.
  data.Edit();
  place.SetAsString("Utrecht");
  EXPECT_EQ(label.AsString(), "at Utrecht");
  // Cancel restores the place and the value calculated from it.
  data.Cancel();
  EXPECT_EQ(label.AsString(), "at Pb");
  data.Close();
  EXPECT_EQ(data.FieldCount(), 2);  // persistent fields stay
  EXPECT_THROW(data.AddField(CreateField(ftString, "PLACE", 3)), EDatabaseError);
}

TEST(DataSetFields, BindingErrorsLeaveTheDatasetClosed) {
  struct TCase {
    TFieldType Type;
    std::string Name;
    std::string Message;
  };
  // The first case names a column the table lacks. The second finds its column but declares
  // Integer where the definition says String.
  const std::vector<TCase> cases = {
      {ftString, "missing", "Field 'missing' not found"},
      {ftInteger, "place", "Type mismatch for field 'place', expecting: Integer actual: String"},
  };
  for (const TCase& c : cases) {
    TMemoryDataSet data(ContactTable({"a"}));
    data.AddField(CreateField(c.Type, c.Name, 10));
    try {
      data.Open();
      ADD_FAILURE() << c.Name;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.what(), c.Message);
    }
    EXPECT_FALSE(data.Active());
  }
}

TEST(DataSetFields, IndexFieldsByPosition) {
  TMemoryDataSet data(ContactTable({"a"}));
  // "zip" is no field of this table. Setting the names and opening both accept it, and the count
  // includes it.
  data.SetIndexFieldNames("companyorname;place;zip");
  data.Open();
  EXPECT_EQ(data.IndexFieldCount(), 3);
  EXPECT_EQ(data.IndexFields(1).FieldName(), "place");
  try {
    data.IndexFields(3);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field index out of range");
  }
  try {
    // Index 2 is within range, so the error comes from resolving the name, and only when that
    // field is asked for. Index 3 above fails on the range itself.
    data.IndexFields(2);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot access index field 'zip'");
  }
}

}  // namespace
}  // namespace zindo_test
