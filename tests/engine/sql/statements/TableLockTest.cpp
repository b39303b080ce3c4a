// The table locks statements take on a multi-user file: a query's read locks
// before its plan opens, the write lock of INSERT, UPDATE and DELETE. A second
// session of this process holds the conflicting lock; the waits between tries
// are recorded, never slept.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/SQLExecutor.h"
#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/MemoryDatabaseData.h"
#include "engine/storage/SystemFiles.h"
#include "engine/storage/TemporaryDatabaseData.h"
#include "tests/engine/storage/TestFolder.h"
#include "tests/support/TesErrors.h"

namespace engine::testing {
namespace {

// Drives the executor as session FMine while FOther, a second session on the same open database,
// holds a lock in its way. The executor's LockWait callback replaces real sleeping: it appends the
// requested milliseconds to FWaits and then calls FOnWait, if set, with the number of waits so
// far. A test can therefore count the tries, or have FOther release its lock at a chosen wait.
// FWaits grows until a test clears it.
class TableLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    TTesDatabaseSettings settings;
    settings.FileName = FFolder.File("locks.tdb");
    settings.MaxConnections = 4;
    settings.PageManager.LockWait.Attempts = 3;
    settings.PageManager.LockWait.Sleep = [](int) {};
    settings.Sleep = [](int) {};
    TTesDiskDatabaseData(settings).CreateDatabase();
    FData = std::make_unique<TTesDiskDatabaseData>(settings);
    // Both sessions must be marked multi-user before they connect, since the table locks under
    // test belong to shared use of the file.
    FMine.MultiUser = true;
    FOther.MultiUser = true;
    FData->ConnectSession(FMine);
    FData->ConnectSession(FOther);
    TTesSQLContext databases;
    databases.Database = FData.get();
    databases.Memory = &FMemory;
    databases.Temp = &FTemp;
    databases.Session = FMine.SessionNo;
    databases.LockWait = [this](int ms) {
      FWaits.push_back(ms);
      if (FOnWait) FOnWait(FWaits.size());
    };
    FExecutor = std::make_unique<TTesSQLExecutor>(databases);
    FExecutor->Execute("CREATE TABLE t (id INTEGER, name VARCHAR(10))");
    FExecutor->Execute("CREATE TABLE u (id INTEGER)");
    FExecutor->Execute("INSERT INTO t VALUES (1, 'a'), (2, 'b')");
    FExecutor->Execute("INSERT INTO u VALUES (1)");
    // Nothing holds a lock yet, so a wait recorded here would spoil the counts the tests make.
    ASSERT_TRUE(FWaits.empty());
  }
  void TearDown() override {
    // The executor works through FMine's session and the raw FData pointer, so it goes before the
    // sessions are disconnected.
    FExecutor.reset();
    FData->DisconnectSession(FOther);
    FData->DisconnectSession(FMine);
  }

  // Returns whether FOther got the lock. Callers assert it, because without the conflicting lock a
  // test would prove nothing.
  bool OtherLocks(const std::string& table, int mode) {
    return FData->LockTable(table, FOther.SessionNo, mode, TTesTableLockRetry{0, 1});
  }
  bool MineHolds(const std::string& table, int mode) {
    // A negative session number is looked up as 0.
    return FData->LockManager()->Holds(table, std::max(FMine.SessionNo, 0), mode);
  }
  std::vector<std::string> Ids(const std::string& sql) {
    FExecutor->Execute(sql);
    std::vector<std::string> ids;
    TTesQueryResult* result = FExecutor->Result();
    // No result and a result without rows both give an empty list; First() already stands on the
    // first row, hence the do loop.
    if (result == nullptr || !result->First()) return ids;
    do {
      TTesVariant value;
      result->GetValue(0, value);
      ids.push_back(value.AsString());
    } while (result->Next());
    return ids;
  }
  size_t WaitsOf(int ms) const { return static_cast<size_t>(std::count(FWaits.begin(), FWaits.end(), ms)); }

  TTestFolder FFolder;
  std::unique_ptr<TTesDiskDatabaseData> FData;
  TTesSessionConnection FMine;
  TTesSessionConnection FOther;
  TTesMemoryDatabaseData FMemory;
  TTesTemporaryDatabaseData FTemp;
  std::unique_ptr<TTesSQLExecutor> FExecutor;
  std::vector<int> FWaits;
  std::function<void(size_t)> FOnWait;
};

TEST_F(TableLocks, AQueryThatCannotReadLockItsTablesGivesUpAfter900Tries) {
  // tlmCommit is the mode that shuts out readers; u stays free, so in the joins only t stands in
  // the way.
  ASSERT_TRUE(OtherLocks("t", tlmCommit));
  struct TCase {
    const char* Sql;
    bool Live;
  };
  // (a live result runs its subqueries as it is read, not while it opens)
  const TCase cases[] = {{"SELECT * FROM t", false},
                         {"SELECT * FROM t", true},
                         {"SELECT * FROM u, t", false},
                         {"SELECT * FROM u, t", true},
                         {"SELECT id FROM u WHERE id IN (SELECT id FROM t)", false}};
  for (const TCase& c : cases) {
    const char* sql = c.Sql;
    const bool live = c.Live;
    SCOPED_TRACE(std::string(sql) + (live ? " live" : ""));
    FWaits.clear();
    FExecutor->SetRequestLive(live);
    EXPECT_EQ(NativeOf([&] { FExecutor->Execute(sql); }), 20225);
    // Waits fall between tries, so 900 tries make 899 waits, 89.9 seconds in all at 100 ms each.
    EXPECT_EQ(FWaits.size(), 899u);
    EXPECT_EQ(WaitsOf(100), 899u);
    // a failed try gives back what it got
    EXPECT_FALSE(MineHolds("u", tlmReadState));
    EXPECT_FALSE(MineHolds("t", tlmReadState));
  }
  // a table nobody locks is read at once
  FWaits.clear();
  // FOther still holds t here, which shows that the lock is per table.
  EXPECT_EQ(Ids("SELECT id FROM u"), (std::vector<std::string>{"1"}));
  EXPECT_TRUE(FWaits.empty());
}

TEST_F(TableLocks, AQueryWaitsUntilTheLockIsGoneAndKeepsNoLockOnceOpen) {
  ASSERT_TRUE(OtherLocks("t", tlmCommit));
  // The third wait frees t, so the fourth try succeeds.
  FOnWait = [this](size_t waits) {
    if (waits == 3) FData->UnlockTable("t", FOther.SessionNo, tlmCommit);
  };
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "copy");
    FExecutor->SetRequestLive(live);
    EXPECT_EQ(Ids("SELECT u.id FROM u, t WHERE u.id = t.id"), (std::vector<std::string>{"1"}));
    EXPECT_FALSE(MineHolds("t", tlmReadState));
    EXPECT_FALSE(MineHolds("u", tlmReadState));
  }
  // FWaits is not cleared between the passes: the copy pass waits three times, and the live pass
  // finds t free and adds none.
  EXPECT_EQ(FWaits.size(), 3u);
  // the other session can take what the reads had
  EXPECT_TRUE(OtherLocks("t", tlmCommit));
}

TEST_F(TableLocks, ChangesWaitForTheWriteLockAndChangeNothingWithoutIt) {
  // tlmChanges shuts out other writers only, unlike tlmCommit in the tests above.
  ASSERT_TRUE(OtherLocks("t", tlmChanges));
  // another writer does not keep a query from reading
  EXPECT_EQ(Ids("SELECT id FROM t ORDER BY id"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(FWaits.empty());
  for (const char* sql : {"INSERT INTO t VALUES (3, 'c')", "UPDATE t SET name = 'z'", "DELETE FROM t WHERE id = 1"}) {
    SCOPED_TRACE(sql);
    FWaits.clear();
    EXPECT_EQ(NativeOf([&] { FExecutor->Execute(sql); }), 20214);
    // 1125 tries make 1124 waits; at 80 ms that is 89.92 seconds, close to the limit for queries
    // though the step differs.
    EXPECT_EQ(FWaits.size(), 1124u);
    EXPECT_EQ(WaitsOf(80), 1124u);
    EXPECT_FALSE(MineHolds("t", tlmChanges));
  }
  // a table the other session does not hold is changed at once
  FWaits.clear();
  FExecutor->Execute("INSERT INTO u VALUES (2)");
  EXPECT_EQ(FExecutor->RowsAffected(), 1);
  EXPECT_TRUE(FWaits.empty());

  FData->UnlockTable("t", FOther.SessionNo, tlmChanges);
  // Both names are as SetUp stored them and no row is missing or added, so none of the three
  // refused statements left a partial change.
  EXPECT_EQ(Ids("SELECT name FROM t ORDER BY id"), (std::vector<std::string>{"a", "b"}));
  FOnWait = nullptr;
  ASSERT_TRUE(OtherLocks("t", tlmChanges));
  FOnWait = [this](size_t waits) {
    if (waits == 2) FData->UnlockTable("t", FOther.SessionNo, tlmChanges);
  };
  // The hook compares against the size of FWaits, so the list has to start empty for the release
  // to come at the second wait.
  FWaits.clear();
  FExecutor->Execute("UPDATE t SET name = 'z' WHERE id = 2");
  EXPECT_EQ(FExecutor->RowsAffected(), 1);
  // The third try gets the lock, and the statement gives it back when it ends.
  EXPECT_EQ(FWaits.size(), 2u);
  EXPECT_FALSE(MineHolds("t", tlmChanges));
  EXPECT_EQ(Ids("SELECT name FROM t ORDER BY id"), (std::vector<std::string>{"a", "z"}));
}

}  // namespace
}  // namespace engine::testing
