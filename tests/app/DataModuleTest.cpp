// The data module's answers to record operations that meet another process on
// the same file: a record it deleted, a record it holds locked, a record it
// changed. The program itself opens the file single-user; these paths arise in
// multi-user mode, which the test switches on for both processes.
#include <sys/wait.h>
#include <unistd.h>

#include <QToolButton>

#include "engine/sql/Table.h"
#include "platform/desktop/BusyCursor.h"
#include "tests/app/AppTestSupport.h"
#include "tests/engine/sql/components/ComponentTestHelpers.h"

namespace app::testing {
namespace {

// A second process on the database: it opens "Contacts" multi-user, does one
// thing to the record of a company, reports, and waits until told to end.
class TOtherProcess {
 public:
  enum TAction { Delete, HoldLock, ChangeStreet };

  TOtherProcess(const std::string& file, const std::string& company, TAction action) {
    if (pipe(FReady) != 0 || pipe(FDone) != 0) throw std::runtime_error("pipe");
    FChild = fork();
    if (FChild != 0) {
      char answer = 0;
      if (read(FReady[0], &answer, 1) != 1 || answer != 'r') FFailed = true;
      return;
    }
    char result = 'e';
    try {
      auto database = engine::testing::MakeDatabase("dbOther", file);
      database->SetMultiUser(true);
      database->SetConnected(true);
      engine::TTesTable table;
      table.SetDatabaseName("dbOther");
      table.SetTableName("Contacts");
      table.Open();
      while (!table.Eof() && table.FieldByName("companyorname").AsString() != company) table.Next();
      if (!table.Eof()) {
        if (action == Delete) table.Delete();
        if (action == HoldLock) table.Edit();  // held while this process lives
        if (action == ChangeStreet) {
          table.Edit();
          table.FieldByName("street").SetAsString("Changed elsewhere");
          table.Post();
        }
        result = 'r';
      }
      if (write(FReady[1], &result, 1) != 1) _exit(3);
      char go = 0;
      if (read(FDone[0], &go, 1) != 1) _exit(4);
      _exit(0);
    } catch (...) {
    }
    if (write(FReady[1], &result, 1) != 1) _exit(3);
    _exit(2);
  }
  ~TOtherProcess() {
    const char go = 'g';
    if (write(FDone[1], &go, 1) != 1) {
    }
    int status = 0;
    waitpid(FChild, &status, 0);
    for (int fd : {FReady[0], FReady[1], FDone[0], FDone[1]}) close(fd);
  }
  bool Failed() const { return FFailed; }

 private:
  int FReady[2]{};
  int FDone[2]{};
  pid_t FChild = -1;
  bool FFailed = false;
};

class SharedFile : public TAppTest {
 protected:
  std::string File() const { return DatabaseFolder() + "zindo_db.tdb"; }

  // The program's start, on a file that allows several connections, then the
  // data module switched to multi-user mode; lock waits do not sleep.
  void OpenShared() {
    std::filesystem::create_directories(DatabaseFolder());
    engine::testing::CreateFile(File(), 4096, 4, 8);
    ASSERT_TRUE(Open(false));
    engine::TTesDatabase& database = FDM->dbZindo();
    database.SetConnected(false);
    engine::TTesDiskPageManagerSettings storage;
    storage.LockWait.Attempts = 3;
    storage.LockWait.Sleep = [](int) {};
    database.SetStorageSettings(storage);
    database.SetMultiUser(true);
    database.SetConnected(true);
    FDM->tblContacts().Open();
    FDM->qryContacts().Open();
    FMain = std::make_unique<TfrmMainForm>(*FDM);
    FMain->show();
  }
};

TEST_F(SharedFile, EditingARecordAnotherProcessDeletedRefreshesWithoutAMessage) {
  OpenShared();
  ASSERT_EQ(Column(2), std::vector<std::string>{"Marvane Stationery"});
  TOtherProcess other(File(), "Marvane Stationery", TOtherProcess::Delete);
  ASSERT_FALSE(other.Failed());
  bool opened = false;
  WhenModal([&](QWidget& editor) {
    opened = true;
    editor.close();
  });
  Main<QToolButton>("btnEditContact").click();
  QApplication::processEvents();
  EXPECT_FALSE(opened);
  EXPECT_TRUE(Dialogs.empty());
  EXPECT_TRUE(Column(2).empty());
  EXPECT_FALSE(platform::BusyCursorShown());
}

TEST_F(SharedFile, ALockedRecordIsAskedAboutAgainWhileTheAnswerIsYes) {
  OpenShared();
  TOtherProcess other(File(), "Marvane Stationery", TOtherProcess::HoldLock);
  ASSERT_FALSE(other.Failed());
  Answers = {kDialogButton1, kDialogButton1, kDialogButton2};
  bool opened = false;
  WhenModal([&](QWidget& editor) {
    opened = true;
    editor.close();
  });
  Main<QToolButton>("btnEditContact").click();
  QApplication::processEvents();
  EXPECT_FALSE(opened);
  EXPECT_EQ(Dialogs, std::vector<std::string>(3, "The record you are trying to edit is locked."));
  EXPECT_EQ(FDM->qryContacts().State(), framework::dsBrowse);
  EXPECT_FALSE(platform::BusyCursorShown());
}

TEST_F(SharedFile, DeletingARecordAnotherProcessChangedRefreshesAndKeepsIt) {
  OpenShared();
  {
    TOtherProcess other(File(), "Marvane Stationery", TOtherProcess::ChangeStreet);
    ASSERT_FALSE(other.Failed());
  }
  Answers = {kDialogButton1};  // yes, delete
  Main<QToolButton>("btnDeleteContact").click();
  ASSERT_EQ(Dialogs.size(), 2u);
  EXPECT_EQ(Dialogs[1], "The record you are trying to delete has been modified by another user.");
  EXPECT_EQ(DialogContents[1], "The table will now be refreshed. If you want to delete this record, try again.");
  EXPECT_EQ(Column(3), std::vector<std::string>{"Changed elsewhere"});
  EXPECT_FALSE(platform::BusyCursorShown());
}

TEST_F(SharedFile, AFileAnotherProcessHoldsOpensReadOnlyAndSaysSo) {
  ASSERT_TRUE(Open(false));
  CloseWindow();
  // The other process holds the file single-user, as a shell does by default.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    auto database = engine::testing::MakeDatabase("dbHolder", File());
    char result = 'e';
    try {
      database->SetConnected(true);
      result = 'r';
    } catch (...) {
    }
    if (write(ready[1], &result, 1) != 1) _exit(3);
    char go = 0;
    if (read(done[0], &go, 1) != 1) _exit(4);
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'r');
  ASSERT_TRUE(Open());
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0], "The address book is opened read-only.");
  EXPECT_EQ(Column(2), std::vector<std::string>{"Marvane Stationery"});
  EXPECT_FALSE(FMain->Enabling().Add);
  EXPECT_FALSE(Main<QToolButton>("btnEditContact").isEnabled());
  const char go = 'g';
  ASSERT_EQ(write(done[1], &go, 1), 1);
  waitpid(child, nullptr, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

}  // namespace
}  // namespace app::testing
