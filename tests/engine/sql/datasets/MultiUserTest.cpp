// Record and table locks between two processes in multi-user mode: a child
// process holds a lock, the test's dataset gets "Record is locked" (-12) or
// "Table is locked" (-13) once its retries are used up. Waits are recorded,
// never slept.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "engine/sql/Query.h"
#include "engine/storage/SystemFiles.h"
#include "platform/core/File.h"
#include "tests/engine/sql/datasets/DataSetTestSupport.h"

namespace engine::datasets_test {
namespace {

enum class THold { RecordOfFirstContact, ChangesLockOfTable, SingleUserFile, UncommittedChanges };

class MultiUser : public TDataSetTest {
 protected:
  void SetUp() override {
    TDataSetTest::SetUp();
    CreateContacts({"Alpha", "Bravo"});
    // Nothing of this process may hold the file when the child starts.
    FDatabase.reset();
  }
  void TearDown() override {
    // Still positive only if the test never reached WaitChild, for instance after a failed ASSERT.
    // Without this the child would go on waiting for its signal. A failed fork leaves -1 and is
    // skipped.
    if (FChild > 0) {
      Release();
      int status = 0;
      waitpid(FChild, &status, 0);
    }
    TDataSetTest::TearDown();
  }

  // Starts a process that connects in multi-user mode and holds the lock until
  // Release; false when it could not take it.
  bool StartHolder(THold hold) {
    int ready[2];
    int done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) return false;
    FChild = fork();
    if (FChild == 0) {
      close(ready[0]);
      close(done[1]);
      char result = 'e';
      try {
        std::unique_ptr<TTesDatabase> database = MakeDatabase("dbHolder", hold != THold::SingleUserFile);
        database->SetConnected(true);
        TTesTable table;
        table.SetDatabaseName("dbHolder");
        table.SetTableName("Contacts");
        table.Open();
        if (hold == THold::SingleUserFile) {
          // The address book as it connects: single-user, its table open.
        } else if (hold == THold::UncommittedChanges) {
          database->StartTransaction();
          table.Append();
          table.FieldByName("companyorname").SetAsString("Uncommitted");
          table.Post();
        } else if (hold == THold::RecordOfFirstContact) {
          table.Edit();
        } else {
          TTesLocalSession& local = *database->LocalSession();
          if (!local.DiskData()->LockTable("Contacts", local.SessionNo, tlmChanges, TTesTableLockRetry{0, 1}))
            throw std::runtime_error("no table lock");
        }
        result = 'r';
        if (write(ready[1], &result, 1) != 1) _exit(3);
        char go = 0;
        if (read(done[0], &go, 1) != 1) _exit(4);
        _exit(0);
      } catch (...) {
        if (write(ready[1], &result, 1) != 1) _exit(3);
        _exit(2);
      }
    }
    close(ready[1]);
    close(done[0]);
    FDone = done[1];
    char answer = 0;
    const bool ok = read(ready[0], &answer, 1) == 1 && answer == 'r';
    close(ready[0]);
    return ok;
  }
  void Release() {
    if (FDone < 0) return;
    const char go = 'g';
    if (write(FDone, &go, 1) != 1) ADD_FAILURE() << "child gone";
    close(FDone);
    FDone = -1;
  }
  int WaitChild() {
    Release();
    int status = 0;
    waitpid(FChild, &status, 0);
    FChild = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // This process's connection and table, multi-user.
  std::unique_ptr<TTesTable> OpenMine() {
    FMine = MakeDatabase("dbZindo", true);
    FMine->SetConnected(true);
    std::unique_ptr<TTesTable> table = ContactsTable();
    table->Open();
    return table;
  }
  int Sleeps(int minMs, int maxMs) const {
    return static_cast<int>(
        std::count_if(FSleeps.begin(), FSleeps.end(), [&](int ms) { return ms >= minMs && ms <= maxMs; }));
  }

  pid_t FChild = -1;
  int FDone = -1;
  std::unique_ptr<TTesDatabase> FMine;
};

TEST_F(MultiUser, ARecordLockedByAnotherProcessGivesMinusTwelveAfterFifteenTries) {
  ASSERT_TRUE(StartHolder(THold::RecordOfFirstContact));
  std::unique_ptr<TTesTable> table = OpenMine();
  ASSERT_EQ(table->FieldByName("companyorname").AsString(), "Alpha");
  FSleeps.clear();
  const std::string message = MessageOf([&] { table->Edit(); });
  EXPECT_EQ(message, "Tessaral Engine Error # -12 Record is locked");
  // Fifteen tries have 14 waits between them; there is none after the last.
  EXPECT_EQ(Sleeps(100, 100), 14);
  EXPECT_EQ(table->State(), framework::dsBrowse);
  EXPECT_EQ(CodeOf([&] { table->Delete(); }), -12);
  // Another record of the table is free to edit, and so is the first one once
  // the other process let go of it.
  table->Next();
  // Record locks stand alone: the child's lock on Alpha does not hinder an edit of Bravo.
  table->Edit();
  table->FieldByName("street").SetAsString("Free Street");
  table->Post();
  EXPECT_EQ(WaitChild(), 0);
  table->First();
  table->Edit();
  table->FieldByName("street").SetAsString("Now Mine");
  table->Post();
  EXPECT_EQ(table->FieldByName("street").AsString(), "Now Mine");
}

TEST_F(MultiUser, ATableLockOfAnotherProcessGivesMinusThirteenOnPostAndDelete) {
  ASSERT_TRUE(StartHolder(THold::ChangesLockOfTable));
  std::unique_ptr<TTesTable> table = OpenMine();
  FSleeps.clear();
  EXPECT_EQ(MessageOf([&] { table->Delete(); }), "Tessaral Engine Error # -13 Table is locked");
  // Delete and Post wait in different patterns, 899 times for 50 to 99 ms against 2249 times for
  // 20 to 39 ms, so FSleeps is cleared between them.
  EXPECT_EQ(Sleeps(50, 99), 899);
  FSleeps.clear();
  table->Append();
  table->FieldByName("companyorname").SetAsString("Charlie");
  EXPECT_EQ(CodeOf([&] { table->Post(); }), -13);
  EXPECT_EQ(Sleeps(20, 39), 2249);
  // The failed post keeps the new record in insert state; Cancel has to drop it before the edit
  // below.
  EXPECT_EQ(table->State(), framework::dsInsert);
  // Editing only reads the table's state, which the holder does not forbid.
  table->Cancel();
  table->Edit();
  table->Cancel();
  EXPECT_EQ(WaitChild(), 0);
  table->Append();
  table->FieldByName("companyorname").SetAsString("Charlie");
  table->Post();
  // Alpha, Bravo and one Charlie: the refused delete removed nothing and the refused post added
  // nothing.
  EXPECT_EQ(table->RecordCount(), 3);
}

TEST_F(MultiUser, APostInATransactionKeepsTheTableLockUntilTheTransactionEnds) {
  std::unique_ptr<TTesTable> table = OpenMine();
  TTesLocalSession& local = *FMine->LocalSession();
  const TTesDatabaseTableLockManager& locks = *local.DiskData()->LockManager();
  auto holdsChanges = [&] { return locks.Holds("Contacts", local.SessionNo, tlmChanges); };
  table->Edit();
  table->FieldByName("street").SetAsString("Outside");
  table->Post();
  // Outside a transaction, the post gives the changes lock back before it returns.
  EXPECT_FALSE(holdsChanges());
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    FMine->StartTransaction();
    table->Append();
    table->FieldByName("companyorname").SetAsString("Inside");
    table->Post();
    EXPECT_TRUE(holdsChanges());
    if (commit) {
      FMine->Commit(true);
    } else {
      FMine->Rollback();
    }
    EXPECT_FALSE(holdsChanges());
  }
  table->Close();
  table->Open();
  // Two rows from SetUp and the committed one; the row from the rollback round must not appear
  // after reopening.
  EXPECT_EQ(table->RecordCount(), 3);
}

TEST_F(MultiUser, AFailedEditInATransactionLeavesTheTransactionsTableLock) {
  ASSERT_TRUE(StartHolder(THold::RecordOfFirstContact));
  std::unique_ptr<TTesTable> table = OpenMine();
  TTesLocalSession& local = *FMine->LocalSession();
  const TTesDatabaseTableLockManager& locks = *local.DiskData()->LockManager();
  FMine->StartTransaction();
  // The last record is Bravo, which the child does not hold, so this edit and post go through and
  // the transaction takes the table's changes lock.
  table->Last();
  table->Edit();
  table->FieldByName("street").SetAsString("In the transaction");
  table->Post();
  ASSERT_TRUE(locks.Holds("Contacts", local.SessionNo, tlmChanges));
  table->First();
  EXPECT_EQ(CodeOf([&] { table->Edit(); }), -12);
  // The failed edit must not release a lock that it did not take: the transaction still needs it
  // for Bravo's change, and only the rollback ends it.
  EXPECT_TRUE(locks.Holds("Contacts", local.SessionNo, tlmChanges));
  FMine->Rollback();
  EXPECT_FALSE(locks.Holds("Contacts", local.SessionNo, tlmChanges));
  table->Last();
  // CreateContacts never fills the street, so null is the value from before the transaction.
  EXPECT_TRUE(table->FieldByName("street").IsNull());
}

// Runs work in a child process that connects on its own; its exit status.
int InChild(const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    try {
      work();
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A change of a file this process can only read fails at once, naming why: the
// address book holding it single-user, a file that cannot be written, or a
// read-only connection asked for. The rows stay as they were and can be read.
TEST_F(MultiUser, AChangeOfAFileOpenedReadOnlyNamesWhy) {
  struct TUnwritable final : platform::TFileSystem {
    int Open(const std::string& n, platform::TFileAccess a, platform::TFileDisposition d,
             std::unique_ptr<platform::TFile>& file) override {
      return Native().Open(n, a, d, file);
    }
    int Remove(const std::string& n) override { return Native().Remove(n); }
    bool Exists(const std::string& n) override { return Native().Exists(n); }
    bool IsDirectory(const std::string& n) override { return Native().IsDirectory(n); }
    bool IsWritable(const std::string&) override { return false; }  // as a read-only mount answers
    int MakeWritable(const std::string& n) override { return Native().MakeWritable(n); }
    int SyncFolderOf(const std::string& n) override { return Native().SyncFolderOf(n); }
  } unwritable;
  struct TCase {
    const char* Name;
    std::function<void(TTesDatabase&)> Setup;
    int32_t Native;
    std::string Reason;
  } cases[] = {
      {"held by another process", [&](TTesDatabase&) { ASSERT_TRUE(StartHolder(THold::SingleUserFile)); }, 20920,
       "database is in use by another process; opened read-only"},
      {"file cannot be written",
       [&](TTesDatabase& database) {
         TTesDiskPageManagerSettings storage;
         storage.FileSystem = &unwritable;
         database.SetStorageSettings(storage);
       },
       20921, "the file is read-only (its permissions or its file system do not let it be written)"},
      {"read-only asked for", [](TTesDatabase& database) { database.SetReadOnly(true); }, 20922,
       "it was opened read-only"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FMine = MakeDatabase("dbZindo");
    c.Setup(*FMine);
    FMine->SetConnected(true);
    EXPECT_TRUE(FMine->ReadOnly());
    for (const char* change :
         {"INSERT INTO CONTACTS (COMPANYORNAME) VALUES ('Charlie')", "UPDATE CONTACTS SET STREET = 'S'",
          "DELETE FROM CONTACTS", "CREATE TABLE OTHERS (ID INTEGER)"}) {
      TTesQuery query;
      query.SetDatabaseName("dbZindo");
      query.SetSQLText(change);
      EXPECT_EQ(MessageOf([&] { query.ExecSQL(); }), "Cannot change database file '" + File() + "': " + c.Reason +
                                                         " - Native error: " + std::to_string(c.Native))
          << change;
    }
    TTesQuery rows;
    rows.SetDatabaseName("dbZindo");
    rows.SetSQLText("SELECT * FROM CONTACTS ORDER BY COMPANYORNAME");
    rows.Open();
    EXPECT_EQ(Companies(rows), (std::vector<std::string>{"Alpha", "Bravo"}));
    rows.Close();
    FMine.reset();
    if (FChild > 0) {
      EXPECT_EQ(WaitChild(), 0);
    }
  }
  // A multi-user connection finds no session slot beside the single-user holder.
  ASSERT_TRUE(StartHolder(THold::SingleUserFile));
  FMine = MakeDatabase("dbZindo", true);
  EXPECT_EQ(NativeOf([&] { FMine->SetConnected(true); }), 20094);
}

// A transaction of another process holds the file from its first change to its
// end: nobody reads what it has not committed, and a connection that cannot get
// at the file within the wait fails with 20923; once it is gone, its rows were
// never there.
TEST_F(MultiUser, AnotherProcessesTransactionKeepsTheFileWithinTheWait) {
  ASSERT_TRUE(StartHolder(THold::UncommittedChanges));
  FMine = MakeDatabase("dbZindo", true);
  FSleeps.clear();
  EXPECT_EQ(MessageOf([&] { FMine->SetConnected(true); }),
            "Database is locked: another process kept database file '" + File() +
                "' busy for longer than the wait for it - Native error: 20923");
  // Three tries of the file's usual wait, twenty times as often.
  EXPECT_EQ(Sleeps(1, 1), 59);
  EXPECT_EQ(WaitChild(), 0);
  FMine->SetConnected(true);
  std::unique_ptr<TTesTable> table = ContactsTable();
  table->Open();
  EXPECT_EQ(Companies(*table), (std::vector<std::string>{"Alpha", "Bravo"}));
}

// The address book connected multi-user, its contact list a live query: rows
// another process commits meanwhile show on the list's next refresh, and its own
// insert beside them takes the next id.
TEST_F(MultiUser, AProgramConnectedMultiUserSeesAnotherProcessesCommits) {
  FMine = MakeDatabase("dbZindo", true);
  // Real waits: the other process holds the file for its commits.
  TTesDiskPageManagerSettings storage;
  storage.Flush = TTesFlushMode::Off;
  FMine->SetStorageSettings(storage);
  FMine->SetConnected(true);
  TTesQuery list;
  list.SetDatabaseName("dbZindo");
  list.SetRequestLive(true);
  list.SetSQLText("SELECT * FROM CONTACTS ORDER BY COMPANYORNAME");
  list.Open();
  ASSERT_EQ(Companies(list), (std::vector<std::string>{"Alpha", "Bravo"}));
  const auto addInChild = [&](const std::string& company) {
    return InChild([&] {
      std::unique_ptr<TTesDatabase> database = MakeDatabase("dbShell", true);
      database->SetStorageSettings(storage);
      database->SetConnected(true);
      TTesTable table;
      table.SetDatabaseName("dbShell");
      table.SetTableName("Contacts");
      table.Open();
      table.Append();
      table.FieldByName("companyorname").SetAsString(company);
      table.Post();
    });
  };
  ASSERT_EQ(addInChild("Charlie"), 0);
  list.Refresh();
  EXPECT_EQ(Companies(list), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
  list.Append();
  list.FieldByName("companyorname").SetAsString("Delta");
  list.Post();
  EXPECT_EQ(list.FieldByName("id").AsInteger(), 4);
  ASSERT_EQ(addInChild("Echo"), 0);
  list.Close();
  list.Open();
  EXPECT_EQ(Companies(list), (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta", "Echo"}));
  list.Last();
  EXPECT_EQ(list.FieldByName("id").AsInteger(), 5);
}

// An index another process makes while the program has the table open: the
// program's next change is refused (it would miss the new index) until it opens
// the table again; reading goes on; after the reopen its row is in the new index.
TEST_F(MultiUser, DefinitionsChangedByAnotherProcessRefuseChangesUntilReopened) {
  TTesDiskPageManagerSettings storage;
  storage.Flush = TTesFlushMode::Off;
  FMine = MakeDatabase("dbZindo", true);
  FMine->SetStorageSettings(storage);
  FMine->SetConnected(true);
  std::unique_ptr<TTesTable> table = ContactsTable();
  table->Open();
  const auto inChild = [&](const std::string& sql) {
    return InChild([&] {
      std::unique_ptr<TTesDatabase> database = MakeDatabase("dbShell", true);
      database->SetStorageSettings(storage);
      database->SetConnected(true);
      TTesQuery query;
      query.SetDatabaseName("dbShell");
      query.SetSQLText(sql);
      query.ExecSQL();
    });
  };
  ASSERT_EQ(inChild("CREATE INDEX idxmobile ON CONTACTS (MOBILE)"), 0);
  table->Append();
  table->FieldByName("companyorname").SetAsString("Charlie");
  table->FieldByName("mobile").SetAsString("0612");
  EXPECT_EQ(NativeOf([&] { table->Post(); }), 20924);
  table->Cancel();
  EXPECT_EQ(Companies(*table), (std::vector<std::string>{"Alpha", "Bravo"}));
  table->Close();
  table->Open();
  table->Append();
  table->FieldByName("companyorname").SetAsString("Charlie");
  table->FieldByName("mobile").SetAsString("0612");
  table->Post();
  table->SetIndexName("idxmobile");
  table->Last();
  EXPECT_EQ(table->FieldByName("companyorname").AsString(), "Charlie");
  EXPECT_EQ(table->RecordCount(), 3);
}

TEST_F(MultiUser, SingleUserTakesNoLocksAndNeverWaits) {
  // Without the multi-user flag, and with no child started. SetUp dropped the first connection, so
  // FDatabase is free to be set anew.
  FDatabase = MakeDatabase("dbZindo");
  FDatabase->SetConnected(true);
  std::unique_ptr<TTesTable> table = ContactsTable();
  table->Open();
  table->Edit();
  table->FieldByName("street").SetAsString("S");
  table->Post();
  table->Delete();
  EXPECT_TRUE(FSleeps.empty());
  EXPECT_EQ(table->RecordCount(), 1);
}

}  // namespace
}  // namespace engine::datasets_test
