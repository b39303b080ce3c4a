// Record and table locks between two processes in multi-user mode: a child
// process holds a lock, the test's dataset gets "Record is locked" (-12) or
// "Table is locked" (-13) once its retries are used up. Waits are recorded,
// never slept.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "engine/storage/SystemFiles.h"
#include "tests/engine/sql/datasets/DataSetTestSupport.h"

namespace engine::datasets_test {
namespace {

// What the child process holds: the record lock that Edit takes on the first row, or the table's
// changes lock taken directly from the lock manager.
enum class THold { RecordOfFirstContact, ChangesLockOfTable };

// The order matters: StartHolder forks and must come before OpenMine, so that the child does not
// inherit this process's connection. WaitChild lets the holder go and returns its exit code;
// TearDown does the same for a test that ended early.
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
      // Each process closes the pipe ends it does not use. If the parent dies, the child's read
      // then returns 0 and it exits with 4 instead of waiting forever.
      close(ready[0]);
      close(done[1]);
      char result = 'e';
      try {
        std::unique_ptr<TTesDatabase> database = MakeDatabase("dbHolder", true);
        database->SetConnected(true);
        TTesTable table;
        table.SetDatabaseName("dbHolder");
        table.SetTableName("Contacts");
        table.Open();
        if (hold == THold::RecordOfFirstContact) {
          table.Edit();
        } else {
          TTesLocalSession& local = *database->LocalSession();
          // A refused lock becomes an exception, so the catch below reports 'e' and StartHolder
          // returns false.
          if (!local.DiskData()->LockTable("Contacts", local.SessionNo, tlmChanges, TTesTableLockRetry{0, 1}))
            throw std::runtime_error("no table lock");
        }
        result = 'r';
        if (write(ready[1], &result, 1) != 1) _exit(3);
        char go = 0;
        // The lock is held for as long as this read blocks, because the table and the database are
        // still alive.
        if (read(done[0], &go, 1) != 1) _exit(4);
        _exit(0);
      } catch (...) {
        if (write(ready[1], &result, 1) != 1) _exit(3);
        _exit(2);
      }
    }
    // With the parent's copy of the write end closed, the read below returns 0 if the child dies
    // before it reports, and StartHolder returns false.
    close(ready[1]);
    close(done[0]);
    FDone = done[1];
    char answer = 0;
    const bool ok = read(ready[0], &answer, 1) == 1 && answer == 'r';
    close(ready[0]);
    return ok;
  }
  void Release() {
    // Makes a second call harmless, since both WaitChild and TearDown may get here.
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
    // Keeps TearDown from waiting for a child that has already been collected.
    FChild = -1;
    // 0 means the child held its lock until told to let go, 2 that it could not take it, 3 or 4
    // that a pipe failed, and -1 that it did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // This process's connection and table, multi-user.
  std::unique_ptr<TTesTable> OpenMine() {
    // The name must be "dbZindo", since ContactsTable looks its database up by it.
    FMine = MakeDatabase("dbZindo", true);
    FMine->SetConnected(true);
    std::unique_ptr<TTesTable> table = ContactsTable();
    table->Open();
    return table;
  }
  // Both bounds are inclusive, so Sleeps(100, 100) counts only the waits of exactly 100 ms.
  int Sleeps(int minMs, int maxMs) const {
    return static_cast<int>(std::count_if(FSleeps.begin(), FSleeps.end(),
                                          [&](int ms) { return ms >= minMs && ms <= maxMs; }));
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
