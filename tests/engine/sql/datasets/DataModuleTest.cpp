// The live contact query driven the way the address book's data module drives
// it: busy-cursor hooks around edit, post and delete, error handlers that end
// the busy cursor, set abort, and answer each record-operation code with a
// dialog, a refresh or a retry when the user says yes.
#include <sys/wait.h>
#include <unistd.h>

#include "engine/sql/Query.h"
#include "tests/engine/sql/datasets/DataSetTestSupport.h"

namespace engine::datasets_test {
namespace {

// What the data module's handlers do, with the dialogs recorded and answered
// from a script (true = "Yes").
class TDataModule {
 public:
  // Every handler captures this, so the object must stay where it is for as long as the query
  // raises events. One pair of lambdas serves edit, post and delete: Busy rises before an
  // operation and falls after it, and must be back at 0 once the operation ends, whether it
  // succeeds or fails.
  explicit TDataModule(TTesQuery& query) : FQuery(query) {
    auto begin = [this](framework::TDataSet&) { ++Busy; };
    auto end = [this](framework::TDataSet&) { --Busy; };
    query.BeforeEdit = query.BeforePost = query.BeforeDelete = begin;
    query.AfterEdit = query.AfterPost = query.AfterDelete = end;
    query.OnEditError = [this](framework::TDataSet& d, framework::EDatabaseError& e, framework::TDataAction& a) {
      Handle(d, e, a,
             {{-13, "The table you are trying to edit is locked."},
              {-12, "The record you are trying to edit is locked."},
              {-4, "The record you are trying to edit has been modified by another user."}});
    };
    query.OnPostError = [this](framework::TDataSet& d, framework::EDatabaseError& e, framework::TDataAction& a) {
      // Post lists a single code of its own; a constraint break (-8) and a vanished record (-6)
      // are dealt with inside Handle for all three operations.
      Handle(d, e, a, {{-13, "The table is locked."}});
    };
    query.OnDeleteError = [this](framework::TDataSet& d, framework::EDatabaseError& e, framework::TDataAction& a) {
      Handle(d, e, a,
             {{-13, "The table is locked."},
              {-12, "The record is locked."},
              {-7, "The record you are trying to delete has been deleted by another user."},
              {-5, "The record you are trying to delete has been modified by another user."}});
    };
  }

  int Busy = 0;
  std::vector<std::string> Dialogs;
  // Consumed from the front, one per lock dialog; an empty list counts as "No", so a retry loop
  // ends when the script runs out.
  std::vector<bool> Answers;
  int Refreshes = 0;

 private:
  void Handle(framework::TDataSet& dataSet, framework::EDatabaseError& error, framework::TDataAction& action,
              const std::vector<std::pair<int32_t, std::string>>& texts) {
    // A failed operation raises no After event, so the increment made by its Before event is taken
    // back here.
    --Busy;
    // Abort is the default on each path; only a "Yes" to a lock dialog replaces it.
    action = framework::daAbort;
    auto* engineError = dynamic_cast<ETesEngineError*>(&error);
    // Any other kind of exception gets code 0, which no table lists, and so ends at the last line
    // with its own text.
    const int32_t code = engineError ? engineError->ErrorCode() : 0;
    // Returns without reopening the dataset, so the user's unsaved values stay in the edit and can
    // be corrected.
    if (code == -8) {
      Dialogs.push_back(engineError->ErrorText() + ".");
      return;
    }
    for (const auto& [known, text] : texts) {
      if (known != code) continue;
      Dialogs.push_back(text);
      if (code == -12 || code == -13) {
        const bool yes = !Answers.empty() && Answers.front();
        if (!Answers.empty()) Answers.erase(Answers.begin());
        if (yes) {
          // A retry does not raise the Before event again, so the count is raised by hand. With
          // answers yes, yes, no, Busy runs 1, 0, 1, 0, 1, 0.
          ++Busy;
          action = framework::daRetry;
        }
      } else {
        ++Refreshes;
        // Reopening discards the pending edit and reads the rows again, so the cursor position is
        // lost as well.
        dataSet.Close();
        dataSet.Open();
      }
      return;
    }
    // The record is gone: the list is refreshed without any dialog.
    if (code == -6) {
      ++Refreshes;
      dataSet.Close();
      dataSet.Open();
      return;
    }
    Dialogs.push_back(error.what());
  }
  TTesQuery& FQuery;
};

class DataModule : public TDataSetTest {
 protected:
  void SetUp() override {
    TDataSetTest::SetUp();
    CreateContacts({"Alpha", "Bravo", "Charlie"});
  }
  std::unique_ptr<TTesQuery> Contacts() {
    auto query = std::make_unique<TTesQuery>();
    query->SetDatabaseName("dbZindo");
    query->SetRequestLive(true);
    query->SetSQLText("SELECT * FROM CONTACTS ORDER BY COMPANYORNAME");
    query->Open();
    return query;
  }
};

TEST_F(DataModule, AConstraintBreakShowsItsTextAndTheRecordStaysInEdit) {
  std::unique_ptr<TTesQuery> query = Contacts();
  TDataModule module(*query);
  Seek(*query, "Charlie");
  query->Edit();
  EXPECT_EQ(module.Busy, 0);
  // Id 1 already belongs to Alpha; Charlie, the third row added, has id 3.
  query->FieldByName("id").SetAsInteger(1);
  EXPECT_EQ(CodeOf([&] { query->Post(); }), 1);  // aborted, no engine error escapes
  ASSERT_EQ(module.Dialogs.size(), 1u);
  EXPECT_EQ(module.Dialogs[0], "Primary Key constraint 'C_PK$id' violated. Duplicate found. - Native error: 30319.");
  EXPECT_EQ(module.Busy, 0);
  EXPECT_EQ(query->State(), framework::dsEdit);
  query->FieldByName("id").SetAsInteger(3);
  query->FieldByName("street").SetAsString("Fixed");
  query->Post();
  EXPECT_EQ(module.Busy, 0);
  EXPECT_EQ(query->FieldByName("street").AsString(), "Fixed");
}

TEST_F(DataModule, ConflictsWithAnotherDatasetRefreshTheList) {
  std::unique_ptr<TTesQuery> query = Contacts();
  TDataModule module(*query);
  std::unique_ptr<TTesTable> other = ContactsTable();
  other->Open();

  // Deleted under an edit: the post refreshes without a message.
  Seek(*query, "Bravo");
  query->Edit();
  query->FieldByName("street").SetAsString("Lost");
  Seek(*other, "Bravo");
  other->Delete();
  EXPECT_EQ(CodeOf([&] { query->Post(); }), 1);
  // A refresh with no dialog can only come from the -6 branch of Handle.
  EXPECT_EQ(module.Refreshes, 1);
  EXPECT_TRUE(module.Dialogs.empty());
  EXPECT_EQ(Companies(*query), (std::vector<std::string>{"Alpha", "Charlie"}));

  // Changed under a delete: the dialog, then a refresh; the record stays.
  Seek(*query, "Charlie");
  // Both datasets stand on Charlie before the change, so the query still holds the old version
  // when it deletes.
  Seek(*other, "Charlie");
  other->Edit();
  other->FieldByName("street").SetAsString("Theirs");
  other->Post();
  EXPECT_EQ(CodeOf([&] { query->Delete(); }), 1);
  EXPECT_EQ(module.Dialogs,
            std::vector<std::string>{"The record you are trying to delete has been modified by another user."});
  EXPECT_EQ(module.Refreshes, 2);
  Seek(*query, "Charlie");
  EXPECT_EQ(query->FieldByName("street").AsString(), "Theirs");
  // A delete that meets no conflict goes through.
  query->Delete();
  EXPECT_EQ(Companies(*query), std::vector<std::string>{"Alpha"});
  EXPECT_EQ(module.Busy, 0);
}

TEST_F(DataModule, ALockedRecordIsRetriedWhileTheUserSaysYes) {
  // The parent closes its connection before the fork, so the child does not inherit an open
  // database.
  FDatabase.reset();
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Stays 'e' unless the edit below succeeds, which tells the parent that the lock was never
    // taken.
    char result = 'e';
    try {
      std::unique_ptr<TTesDatabase> database = MakeDatabase("dbHolder", true);
      database->SetConnected(true);
      TTesTable table;
      table.SetDatabaseName("dbHolder");
      table.SetTableName("Contacts");
      table.Open();
      table.Edit();  // holds Alpha's record lock while the connection lives
      result = 'r';
      if (write(ready[1], &result, 1) != 1) _exit(3);
      char go = 0;
      if (read(done[0], &go, 1) != 1) _exit(4);
      // Ends the child at once, without destructors or the rest of the test run; the lock goes
      // with the process.
      _exit(0);
    } catch (...) {
    }
    if (write(ready[1], &result, 1) != 1) _exit(3);
    _exit(2);
  }
  char answer = 0;
  // Blocks until the child reports, so the parent never races it for the lock.
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'r');
  FDatabase = MakeDatabase("dbZindo", true);
  FDatabase->SetConnected(true);
  std::unique_ptr<TTesQuery> query = Contacts();
  TDataModule module(*query);
  module.Answers = {true, true, false};
  // Drops waits recorded while connecting and opening, leaving those of the edit.
  FSleeps.clear();
  EXPECT_EQ(CodeOf([&] { query->Edit(); }), 1);
  EXPECT_EQ(module.Dialogs, std::vector<std::string>(3, "The record you are trying to edit is locked."));
  // Each edit makes 15 tries with 14 waits of 100 ms between them; the first edit and two retries
  // give 42.
  EXPECT_EQ(std::count(FSleeps.begin(), FSleeps.end(), 100), 3 * 14);
  EXPECT_EQ(module.Busy, 0);
  EXPECT_EQ(query->State(), framework::dsBrowse);
  // Once the other process lets go, the same edit passes.
  const char go = 'g';
  ASSERT_EQ(write(done[1], &go, 1), 1);
  int status = 0;
  // The child must have ended before the next edit, since its lock lasts until then.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  query->Edit();
  query->FieldByName("street").SetAsString("Mine");
  query->Post();
  EXPECT_EQ(module.Busy, 0);
  EXPECT_EQ(query->FieldByName("street").AsString(), "Mine");
}

}  // namespace
}  // namespace engine::datasets_test
