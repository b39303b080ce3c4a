// Data sources and data links: every link hears data and state changes,
// disabled controls hear nothing until enabled again, circular links are
// refused, and a field link carries an edit box's text into its field.
#include <gtest/gtest.h>

#include "MemoryDataSet.h"
#include "framework/DataLink.h"
#include "framework/DataSource.h"

namespace zindo_test {
namespace {

using namespace framework;

// A link that writes down what it was told.
class TRecordingLink : public TDataLink {
 public:
  std::vector<std::string> Log;
  void Clear() { Log.clear(); }

 protected:
  void ActiveChanged() override { Log.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { Log.push_back(Editing() ? "editing" : "browsing"); }
  void DataSetChanged() override { Log.push_back("changed"); }
  void DataSetScrolled(int distance) override { Log.push_back("scrolled " + std::to_string(distance)); }
  void LayoutChanged() override { Log.push_back("layout"); }
  void RecordChanged(TField* field) override { Log.push_back("record " + (field ? field->FieldName() : "*")); }
};

using TLog = std::vector<std::string>;

TEST(DataLinks, EveryLinkHearsDataAndStateChanges) {
  TMemoryDataSet data(ContactTable({"a", "b"}));
  TDataSource source;
  source.SetDataSet(&data);
  TRecordingLink first, second;
  first.SetDataSource(&source);
  second.SetDataSource(&source);
  int stateChanges = 0, dataChanges = 0;
  source.OnStateChange = [&](TDataSource&) { ++stateChanges; };
  source.OnDataChange = [&](TDataSource&, TField*) { ++dataChanges; };

  struct TStep {
    std::function<void()> Act;
    TLog Heard;
  };
  const std::vector<TStep> steps = {
      {[&] { data.Open(); }, {"active"}},
      {[&] { data.Next(); }, {"scrolled 1"}},
      {[&] { data.Edit(); }, {"editing", "record *"}},
      {[&] { data.FieldByName("place").SetAsString("x"); }, {"record place"}},
      {[&] { data.Post(); }, {"browsing", "changed"}},
      {[&] { data.Refresh(); }, {"changed"}},
      {[&] { data.Close(); }, {"inactive"}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    first.Clear();
    second.Clear();
    steps[i].Act();
    EXPECT_EQ(first.Log, steps[i].Heard) << "step " << i;
    EXPECT_EQ(second.Log, steps[i].Heard) << "step " << i;
  }
  EXPECT_EQ(stateChanges, 4);  // browse, edit, browse, inactive
  EXPECT_EQ(dataChanges, 6);   // open, scroll, edit, field, post, refresh
}

TEST(DataLinks, DisabledControlsHearNothingUntilEnabledAgain) {
  TMemoryDataSet data(ContactTable({"a", "b", "c"}));
  TDataSource source;
  source.SetDataSet(&data);
  TRecordingLink link;
  link.SetDataSource(&source);
  data.Open();
  link.Clear();

  data.DisableControls();
  data.DisableControls();  // nests
  data.Next();
  data.Edit();
  data.FieldByName("place").SetAsString("quiet");
  data.Post();
  data.Last();
  EXPECT_TRUE(link.Log.empty());
  data.EnableControls();
  EXPECT_TRUE(link.Log.empty());  // still disabled once
  data.EnableControls();
  EXPECT_EQ(link.Log, TLog{"changed"});  // the state is browse again, as before

  // A state left changed is told first.
  link.Clear();
  data.DisableControls();
  data.Edit();
  data.EnableControls();
  EXPECT_EQ(link.Log, (TLog{"editing", "changed"}));
  data.Cancel();

  // Closing while disabled: the link hears only that the dataset went.
  link.Clear();
  data.DisableControls();
  data.Close();
  data.EnableControls();
  EXPECT_EQ(link.Log, TLog{"inactive"});
  data.EnableControls();  // unmatched: harmless
  EXPECT_FALSE(data.ControlsDisabled());
}

TEST(DataLinks, ReopeningWhileDisabledMakesFieldLinksLookTheirFieldsUpAgain) {
  // As the list does around a new sort: controls off, close, open, controls on.
  TMemoryDataSet data(ContactTable({"a", "b"}));
  TDataSource source;
  source.SetDataSet(&data);
  std::string text;
  TFieldDataLink box;
  box.OnDataChange = [&](TFieldDataLink& l) { text = l.Field() ? l.Field()->AsString() : "-"; };
  box.SetFieldName("companyorname");
  box.SetDataSource(&source);
  data.Open();
  data.Next();
  EXPECT_EQ(text, "b");
  TRecordingLink link;
  link.SetDataSource(&source);
  link.Clear();

  data.DisableControls();
  data.Close();  // the default fields go
  data.Open();   // and new ones come
  data.EnableControls();
  EXPECT_EQ(link.Log, TLog{"layout"});
  EXPECT_EQ(box.Field(), &data.FieldByName("companyorname"));
  EXPECT_EQ(text, "a");
}

TEST(DataLinks, ADisabledSourceShowsAnInactiveDataset) {
  TMemoryDataSet data(ContactTable({"a", "b"}));
  TDataSource source;
  source.SetDataSet(&data);
  TRecordingLink link;
  link.SetDataSource(&source);
  data.Open();
  link.Clear();
  source.SetEnabled(false);
  EXPECT_EQ(source.State(), dsInactive);
  data.Next();
  EXPECT_EQ(link.Log, TLog{"inactive"});
  source.SetEnabled(true);
  EXPECT_EQ(link.Log, (TLog{"inactive", "active"}));
  EXPECT_EQ(source.State(), dsBrowse);
}

TEST(DataLinks, CircularDatalinksAreRefused) {
  TMemoryDataSet master(ContactTable({"a"}));
  TMemoryDataSet detail(ContactTable({"b"}));
  TMemoryDataSet third(ContactTable({"c"}));
  TDataSource masterSource, detailSource, thirdSource;
  masterSource.SetDataSet(&master);
  detailSource.SetDataSet(&detail);
  thirdSource.SetDataSet(&third);
  detail.SetMasterSource(&masterSource);  // detail reads master
  third.SetMasterSource(&detailSource);   // third reads detail

  const std::string circular = "Circular datalinks are not allowed";
  const std::vector<std::function<void()>> refused = {
      [&] { master.SetMasterSource(&thirdSource); },   // master -> third -> detail -> master
      [&] { master.SetMasterSource(&masterSource); },  // its own source
      [&] { detail.SetMasterSource(&detailSource); },
      [&] { masterSource.SetDataSet(&third); },  // third leads back to masterSource
  };
  for (std::size_t i = 0; i < refused.size(); ++i) {
    try {
      refused[i]();
      ADD_FAILURE() << "case " << i;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.what(), circular) << "case " << i;
    }
  }
  EXPECT_EQ(masterSource.DataSet(), &master);
  EXPECT_EQ(master.GetDataSource(), nullptr);
  // A link that closes no circle is fine.
  third.SetMasterSource(&masterSource);
  EXPECT_EQ(third.GetDataSource(), &masterSource);
}

TEST(DataLinks, FieldLinkCarriesAnEditBoxIntoItsField) {
  TMemoryDataSet data(ContactTable({"a", "b"}));
  TDataSource source;
  source.SetDataSet(&data);
  // An edit box: its text, its read-only look, and its link.
  std::string text;
  bool readOnlyLook = true;
  int reloads = 0;
  TFieldDataLink box;
  box.OnDataChange = [&](TFieldDataLink& l) {
    ++reloads;
    text = l.Field() ? l.Field()->DisplayText() : "";
  };
  box.OnEditingChange = [&](TFieldDataLink& l) { readOnlyLook = !l.Editing(); };
  box.OnUpdateData = [&](TFieldDataLink& l) { l.Field()->SetAsString(text); };
  box.SetFieldName("place");
  box.SetDataSource(&source);
  data.Open();
  ASSERT_NE(box.Field(), nullptr);
  EXPECT_EQ(text, "Pa");
  data.Next();
  EXPECT_EQ(text, "Pb");

  // The user types: the first key puts the dataset into edit (AutoEdit).
  EXPECT_TRUE(box.Edit());
  EXPECT_EQ(data.State(), dsEdit);
  EXPECT_FALSE(readOnlyLook);
  text = "Leiden";
  box.Modify();
  const int reloadsBefore = reloads;
  data.Post();  // writes the pending text first, without echo to the box
  EXPECT_EQ(data.FieldByName("place").AsString(), "Leiden");
  EXPECT_FALSE(box.Modified());
  EXPECT_TRUE(readOnlyLook);
  EXPECT_EQ(reloads, reloadsBefore + 1);  // once, for the posted record

  // Another field's change does not reload this box.
  data.Edit();
  const int reloadsMid = reloads;
  data.FieldByName("companyorname").SetAsString("other");
  EXPECT_EQ(reloads, reloadsMid);
  data.FieldByName("place").SetAsString("Gouda");
  EXPECT_EQ(reloads, reloadsMid + 1);
  EXPECT_EQ(text, "Gouda");
  data.Cancel();
  EXPECT_EQ(text, "Leiden");

  // Without AutoEdit, or on a read-only dataset, typing does not start an edit.
  source.SetAutoEdit(false);
  EXPECT_FALSE(box.Edit());
  source.SetAutoEdit(true);
  data.SetReadOnly(true);
  EXPECT_FALSE(box.CanModify());
  EXPECT_THROW(box.Edit(), EDatabaseError);
  EXPECT_EQ(data.State(), dsBrowse);
}

TEST(DataLinks, LinksMayDetachWhileBeingToldAndEitherSideMayGoFirst) {
  auto data = std::make_unique<TMemoryDataSet>(ContactTable({"a", "b"}));
  auto source = std::make_unique<TDataSource>();
  source->SetDataSet(data.get());
  TRecordingLink stays;
  auto leaves = std::make_unique<TFieldDataLink>();
  leaves->SetDataSource(source.get());
  stays.SetDataSource(source.get());
  leaves->OnDataChange = [&](TFieldDataLink& l) {
    if (l.Active()) l.SetDataSource(nullptr);
  };
  data->Open();
  EXPECT_EQ(source->LinkCount(), 1);
  EXPECT_EQ(leaves->DataSource(), nullptr);
  EXPECT_EQ(stays.Log, TLog{"active"});

  source.reset();  // the link and the dataset learn that it went
  EXPECT_EQ(stays.DataSource(), nullptr);
  data->Next();
  EXPECT_EQ(stays.Log, (TLog{"active", "inactive"}));

  TDataSource again;
  again.SetDataSet(data.get());
  stays.SetDataSource(&again);
  data.reset();  // the dataset goes before its source
  EXPECT_EQ(again.DataSet(), nullptr);
  EXPECT_EQ(again.State(), dsInactive);
  EXPECT_FALSE(stays.Active());
}

TEST(DataLinks, ReplacingTheDatasetTellsTheLinksToLookAgain) {
  TMemoryDataSet one(ContactTable({"a"}));
  TMemoryDataSet two(ContactTable({"b"}));
  one.Open();
  two.Open();
  TDataSource source;
  source.SetDataSet(&one);
  std::string text;
  TFieldDataLink box;
  box.OnDataChange = [&](TFieldDataLink& l) { text = l.Field() ? l.Field()->AsString() : "-"; };
  box.SetFieldName("companyorname");
  box.SetDataSource(&source);
  EXPECT_EQ(text, "a");
  source.SetDataSet(&two);
  EXPECT_EQ(text, "b");
  EXPECT_EQ(box.Field(), &two.FieldByName("companyorname"));
}

// The main window's add command: controls disabled, a new record, a modal
// editor with its own data source and edit boxes, save or close, controls back.
TEST(DataLinks, AddingAContactThroughAnEditorWhileTheListIsDisabled) {
  for (const bool save : {true, false}) {
    auto table = ContactTable({"a"});
    TMemoryDataSet query(table);
    TDataSource dsContacts;
    dsContacts.SetDataSet(&query);
    int listUpdates = 0;
    int shownCount = -1;
    dsContacts.OnDataChange = [&](TDataSource& s, TField*) {
      ++listUpdates;
      shownCount = s.DataSet()->RecordCount();
    };
    query.Open();
    listUpdates = 0;

    query.DisableControls();
    query.Insert();
    {
      // The editor: its edit boxes show the record and write their text back.
      TDataSource dataSource1;
      dataSource1.SetDataSet(&query);
      EXPECT_EQ(dataSource1.State(), dsInsert);  // attached while disabled, it sees the real state
      struct TBox {
        TFieldDataLink Link;
        std::string Text;
      };
      std::vector<std::unique_ptr<TBox>> boxes;
      for (const char* name : {"companyorname", "place"}) {
        auto box = std::make_unique<TBox>();
        TBox* b = box.get();
        b->Link.OnDataChange = [b](TFieldDataLink& l) { b->Text = l.Field() ? l.Field()->DisplayText() : ""; };
        b->Link.OnUpdateData = [b](TFieldDataLink& l) { l.Field()->SetAsString(b->Text); };
        b->Link.SetFieldName(name);
        b->Link.SetDataSource(&dataSource1);
        EXPECT_TRUE(b->Link.Editing());
        boxes.push_back(std::move(box));
      }
      boxes[0]->Text = "  Marvane  ";
      boxes[0]->Link.Modify();
      boxes[1]->Text = "Delft ";
      boxes[1]->Link.Modify();
      if (save) {
        // Save sets every box's field to the box's text trimmed, then posts.
        auto trim = [](const std::string& t) {
          const std::size_t first = t.find_first_not_of(' ');
          return first == std::string::npos ? std::string() : t.substr(first, t.find_last_not_of(' ') - first + 1);
        };
        for (auto& b : boxes) b->Link.Field()->SetAsString(trim(b->Text));
        query.Post();
      } else {
        query.Cancel();
      }
    }
    EXPECT_EQ(listUpdates, 0);  // the list heard nothing while disabled
    query.EnableControls();
    EXPECT_EQ(listUpdates, 1);
    EXPECT_EQ(shownCount, save ? 2 : 1);
    EXPECT_EQ(table->Rows.size(), save ? 2u : 1u);
    if (save) {
      EXPECT_EQ(query.FieldByName("companyorname").AsString(), "Marvane");
      EXPECT_EQ(query.FieldByName("place").AsString(), "Delft");
    } else {
      EXPECT_EQ(query.FieldByName("companyorname").AsString(), "a");
    }
  }
}

}  // namespace
}  // namespace zindo_test
