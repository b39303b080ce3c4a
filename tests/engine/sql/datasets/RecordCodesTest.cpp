// The record-operation codes between two datasets of one process, the error
// events with fail, abort and retry, and a handler that answers them the way
// the address book's data module does.
#include "tests/engine/sql/datasets/DataSetTestSupport.h"

namespace engine::datasets_test {
namespace {

class RecordCodes : public TDataSetTest {
 protected:
  void SetUp() override {
    TDataSetTest::SetUp();
    CreateContacts({"Alpha", "Bravo", "Charlie"});
    FMine = ContactsTable();
    FOther = ContactsTable();
    FMine->Open();
    FOther->Open();
    Seek(*FMine, "Bravo");
    Seek(*FOther, "Bravo");
  }
  void TearDown() override {
    FMine.reset();
    FOther.reset();
    TDataSetTest::TearDown();
  }
  void ChangeInOther(const std::string& street) {
    FOther->Edit();
    FOther->FieldByName("street").SetAsString(street);
    FOther->Post();
  }
  std::unique_ptr<TTesTable> FMine;
  std::unique_ptr<TTesTable> FOther;
};

TEST_F(RecordCodes, PostAfterAnotherDatasetChangedTheRecordFailsAgainOnRetry) {
  FMine->Edit();
  FMine->FieldByName("place").SetAsString("Mine");
  ChangeInOther("Theirs 1");
  const std::string message = MessageOf([&] { FMine->Post(); });
  EXPECT_EQ(message, "Tessaral Engine Error # -4 Error updating record - record was modified by other process");
  // The user's values and the edit state survive, and so does the edit-start copy.
  EXPECT_EQ(FMine->State(), framework::dsEdit);
  EXPECT_EQ(FMine->FieldByName("place").AsString(), "Mine");
  EXPECT_TRUE(FMine->HasEditStart());
  EXPECT_EQ(CodeOf([&] { FMine->Post(); }), -4);
  FMine->Cancel();
  FMine->Close();
  FMine->Open();
  Seek(*FMine, "Bravo");
  EXPECT_EQ(FMine->FieldByName("street").AsString(), "Theirs 1");
  EXPECT_EQ(FMine->FieldByName("place").AsString(), "PBravo");
}

TEST_F(RecordCodes, CodesOfChangedAndDeletedRecords) {
  struct TCase {
    const char* Name;
    bool Deleting;      // delete instead of edit + post
    bool OtherDeletes;  // the other dataset deletes instead of changing
    int32_t Code;
  };
  const TCase cases[] = {
      {"post after change", false, false, -4},
      {"post after delete", false, true, -6},
      {"delete after change", true, false, -5},
      {"delete after delete", true, true, -7},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Seek(*FMine, "Bravo");
    Seek(*FOther, "Bravo");
    if (!c.Deleting) {
      FMine->Edit();
      FMine->FieldByName("place").SetAsString("Mine");
    }
    if (c.OtherDeletes) {
      FOther->Delete();
    } else {
      ChangeInOther(std::string("Street of ") + c.Name);
    }
    EXPECT_EQ(CodeOf([&] { c.Deleting ? FMine->Delete() : FMine->Post(); }), c.Code);
    if (!c.Deleting) {
      EXPECT_EQ(FMine->FieldByName("place").AsString(), "Mine");
    }
    FMine->Cancel();
    // Put Bravo back for the next case.
    FMine->Close();
    FOther->Close();
    {
      std::unique_ptr<TTesTable> t = ContactsTable();
      t->Open();
      bool present = false;
      for (const std::string& name : Companies(*t)) present = present || name == "Bravo";
      if (!present) {
        t->Append();
        t->FieldByName("companyorname").SetAsString("Bravo");
        t->Post();
      }
    }
    FMine->Open();
    FOther->Open();
  }
}

TEST_F(RecordCodes, ConstraintViolationCarriesTheWholeMessageAndKeepsTheRecordInInsert) {
  FMine->Append();
  FMine->FieldByName("id").SetAsInteger(2);
  FMine->FieldByName("companyorname").SetAsString("Duplicate");
  try {
    FMine->Post();
    FAIL() << "no error";
  } catch (const ETesEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), -8);
    EXPECT_EQ(e.ErrorText(), "Primary Key constraint 'C_PK$id' violated. Duplicate found. - Native error: 30319");
    EXPECT_EQ(std::string(e.what()), "Tessaral Engine Error # -8 " + e.ErrorText());
  }
  EXPECT_EQ(FMine->State(), framework::dsInsert);
  FMine->FieldByName("id").Clear();
  FMine->Post();
  EXPECT_EQ(FMine->FieldByName("id").AsInteger(), 4);
  EXPECT_EQ(FMine->RecordCount(), 4);
}

TEST_F(RecordCodes, ErrorEventsFailAbortAndRetry) {
  struct TCase {
    framework::TDataAction Action;
    int RetriesBeforeSuccess;  // for retry: how often the event answers retry
  };
  // Fail passes the error on; abort ends quietly in edit; retry runs the post
  // again, and a handler that changes the record between tries lets it pass.
  int events = 0;
  FMine->OnPostError = [&](framework::TDataSet& d, framework::EDatabaseError& e, framework::TDataAction& action) {
    ++events;
    auto* engineError = dynamic_cast<ETesEngineError*>(&e);
    ASSERT_NE(engineError, nullptr);
    EXPECT_EQ(engineError->ErrorCode(), -8);
    action = framework::daFail;
    if (events == 2) action = framework::daAbort;
    if (events == 3) {
      d.FieldByName("id").Clear();
      action = framework::daRetry;
    }
  };
  FMine->Append();
  FMine->FieldByName("id").SetAsInteger(1);
  FMine->FieldByName("companyorname").SetAsString("Echo");
  EXPECT_EQ(CodeOf([&] { FMine->Post(); }), -8);  // fail
  EXPECT_EQ(events, 1);
  EXPECT_EQ(CodeOf([&] { FMine->Post(); }), 1);  // abort: EAbort, not an engine error
  EXPECT_EQ(events, 2);
  EXPECT_EQ(FMine->State(), framework::dsInsert);
  FMine->Post();  // retry with the id cleared
  EXPECT_EQ(events, 3);
  EXPECT_EQ(FMine->State(), framework::dsBrowse);
  EXPECT_EQ(FMine->FieldByName("companyorname").AsString(), "Echo");
  EXPECT_EQ(FMine->RecordCount(), 4);
}

// The data module's handlers: abort first; -4, -5, -6, -7 refresh (close and
// reopen), lock codes would ask the user and retry on yes.
TEST_F(RecordCodes, DataModuleStyleHandlersRefreshAfterConflicts) {
  std::vector<int32_t> seen;
  auto handler = [&](framework::TDataSet& d, framework::EDatabaseError& e, framework::TDataAction& action) {
    action = framework::daAbort;
    auto* engineError = dynamic_cast<ETesEngineError*>(&e);
    if (!engineError) return;
    seen.push_back(engineError->ErrorCode());
    switch (engineError->ErrorCode()) {
      case -4:
      case -5:
      case -6:
      case -7:
        d.Close();
        d.Open();
        break;
      default: break;
    }
  };
  FMine->OnPostError = handler;
  FMine->OnDeleteError = handler;
  FMine->Edit();
  FMine->FieldByName("place").SetAsString("Mine");
  ChangeInOther("Theirs");
  EXPECT_EQ(CodeOf([&] { FMine->Post(); }), 1);  // aborted quietly
  EXPECT_EQ(FMine->State(), framework::dsBrowse);
  Seek(*FMine, "Bravo");
  EXPECT_EQ(FMine->FieldByName("street").AsString(), "Theirs");
  ChangeInOther("Theirs again");
  EXPECT_EQ(CodeOf([&] { FMine->Delete(); }), 1);
  EXPECT_EQ(seen, (std::vector<int32_t>{-4, -5}));
  EXPECT_EQ(Companies(*FMine), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
}

TEST_F(RecordCodes, AddingAWholeRecordStoresItOrReportsWhyNot) {
  FMine->AppendRecord({std::nullopt, std::string("Foxtrot"), std::nullopt, std::nullopt, std::string("Bern")});
  EXPECT_EQ(FMine->FieldByName("companyorname").AsString(), "Foxtrot");
  EXPECT_EQ(FMine->FieldByName("id").AsInteger(), 4);
  EXPECT_EQ(FMine->State(), framework::dsBrowse);
  // A record the table refuses is never reported as stored.
  EXPECT_EQ(CodeOf([&] { FMine->AppendRecord({std::string("1"), std::string("Twin")}); }), -8);
  EXPECT_EQ(FMine->RecordCount(), 4);
  EXPECT_EQ(FMine->State(), framework::dsBrowse);
}

TEST_F(RecordCodes, EditsOfATemporaryTableAreRefused) {
  FMine->Close();
  FOther->Close();
  TTesDatabaseData& data = *FDatabase->Data();
  TTesCursorOptions options;
  options.TableName = "Contacts";
  options.Temporary = true;
  TTesLocalCursor cursor(data.GetTableData("Contacts"), CursorSessionOf(*FDatabase->LocalSession()), options);
  cursor.Open();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  TTesRecordID id;
  ASSERT_EQ(cursor.GetRecord(record.data(), id, TTesFetchMode::Next), TTesFetchResult::OK);
  EXPECT_EQ(cursor.Edit(record.data(), id), -9);
  EXPECT_EQ(cursor.Delete(record.data(), id), -10);
  EXPECT_EQ(cursor.Result(), -10);
  EXPECT_EQ(cursor.RecordCount(), 3);
  EXPECT_TRUE(FSleeps.empty());
}

}  // namespace
}  // namespace engine::datasets_test
