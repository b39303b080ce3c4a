// Every definition statement cut short at each write and each flush of the file
// layer (a failed write that the device reports and the process survives, writes
// stopped for good as by a kill, a failed flush, a full disk) and by a real
// SIGKILL before each write: the file then holds the whole old state or the whole
// new one, with nothing leaked and no stray table, and after a failure the
// process itself sees what the file holds (its definitions and managers in
// memory undone with the file) and goes on working.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "engine/common/Exception.h"
#include "engine/sql/SQLExecutor.h"
#include "engine/storage/DatabaseCheck.h"
#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/MemoryDatabaseData.h"
#include "engine/storage/RollbackJournal.h"
#include "engine/storage/TemporaryDatabaseData.h"
#include "platform/core/FileFaultInjection.h"
#include "tests/engine/storage/TestFolder.h"

namespace engine::testing {
namespace {

// One connected database with an SQL executor, on a file system of the test's.
class TOpenDatabase {
 public:
  TOpenDatabase(const std::string& name, platform::TFileSystem* fileSystem, bool flush) {
    TTesDatabaseSettings settings;
    settings.FileName = name;
    settings.MaxConnections = 4;
    settings.PageSize = 4096;
    settings.ExtentPageCount = 4;
    settings.PageManager.FileSystem = fileSystem;
    settings.PageManager.Flush = flush ? TTesFlushMode::Full : TTesFlushMode::Off;
    settings.PageManager.LockWait.Attempts = 3;
    settings.PageManager.LockWait.Sleep = [](int) {};
    settings.Sleep = [](int) {};
    FData = std::make_unique<TTesDiskDatabaseData>(settings);
    if (!platform::TFileSystem::Native().Exists(name)) FData->CreateDatabase();
    FData->ConnectSession(FConnection);
    TTesSQLContext databases;
    databases.Database = FData.get();
    databases.Memory = &FMemory;
    databases.Temp = &FTemp;
    databases.Session = FConnection.SessionNo;
    FExecutor = std::make_unique<TTesSQLExecutor>(databases);
  }
  ~TOpenDatabase() {
    FExecutor.reset();
    try {
      FData->DisconnectSession(FConnection);
    } catch (const std::exception&) {
      // Writes may be stopped: the file is what counts.
    }
  }

  void Exec(const std::string& sql) { FExecutor->Execute(sql); }
  // 0 when the statement ran, else the native error (-1 for other failures).
  int Try(const std::string& sql) {
    try {
      Exec(sql);
      return 0;
    } catch (const ETesException& e) {
      return e.NativeErrorCode();
    } catch (const std::exception&) {
      return -1;
    }
  }
  TTesDiskDatabaseData& Data() { return *FData; }
  int32_t Session() const { return FConnection.SessionNo; }

  // What the process sees of every table: its definitions, its rows in record
  // order, each index's rows in its own order, and a count through SQL.
  std::string Snapshot() {
    std::ostringstream out;
    std::vector<std::string> names = FData->GetTablesList();
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      TTesTableData& table = FData->GetTableData(name);
      TTesTableCursor cursor;
      cursor.Session = Session();
      table.OpenTable(cursor);
      out << "table " << name << "\n";
      const TTesFieldDefs& fields = table.Metadata().FieldDefs();
      for (int i = 0; i < fields.Count(); ++i) {
        out << " field " << fields[i].Name() << " " << static_cast<int>(fields[i].AdvancedType()) << " "
            << fields[i].DeclaredSize() << "\n";
      }
      std::vector<std::string> orders{""};
      for (const TTesIndexDef& index : table.CursorIndexDefs(cursor)) {
        out << " index " << index.Name() << (index.Unique() ? " unique" : "") << "\n";
        orders.push_back(index.Name());
      }
      for (const std::string& order : orders) {
        table.SetCurrentIndex(cursor, order);
        std::vector<std::string> rows;
        for (auto r = table.GetRecord(cursor, TTesNavigateDirection::First); r == grFound;
             r = table.GetRecord(cursor, TTesNavigateDirection::Next)) {
          std::string row;
          for (const TTesVariant& value : table.Values(cursor.Buffer.data())) {
            row += (row.empty() ? "" : "|") + (value.IsNull() ? std::string("NULL") : value.AsString());
          }
          rows.push_back(row);
        }
        // Record order may differ between two files of the same rows.
        if (order.empty()) std::sort(rows.begin(), rows.end());
        out << " order '" << order << "' " << rows.size() << " rows\n";
        for (const std::string& row : rows) out << "  " << row << "\n";
      }
      table.CloseTable(cursor);
      FExecutor->Execute("SELECT COUNT(*) FROM \"" + name + "\"");
      TTesVariant count;
      if (FExecutor->Result() && FExecutor->Result()->First()) FExecutor->Result()->GetValue(0, count);
      out << " count " << count.AsString() << "\n";
    }
    return out.str();
  }

  // The whole-file check as .check runs it; "" when clean.
  std::string Check() {
    const TTesCheckReport report = CheckWholeDatabase(FData->Pages());
    std::string text;
    for (const std::string& problem : report.Problems) text += problem + "\n";
    if (!report.Leaked.empty()) text += std::to_string(report.Leaked.size()) + " leaked pages\n";
    return text;
  }

 private:
  std::unique_ptr<TTesDiskDatabaseData> FData;
  TTesSessionConnection FConnection;
  TTesMemoryDatabaseData FMemory;
  TTesTemporaryDatabaseData FTemp;
  std::unique_ptr<TTesSQLExecutor> FExecutor;
};

struct TCase {
  const char* Name;
  const char* Sql;
};

void PrintTo(const TCase& c, std::ostream* out) { *out << c.Name; }

const TCase kCases[] = {
    {"CreateTable", "CREATE TABLE v (x INTEGER, y VARCHAR(10), PRIMARY KEY pkv (x))"},
    {"DropTable", "DROP TABLE u"},
    {"RenameTable", "RENAME TABLE u TO w"},
    {"CreateIndex", "CREATE INDEX byname ON t (name)"},
    {"DropIndex", "DROP INDEX t.byplace"},
    {"AlterAdd", "ALTER TABLE t ADD extra INTEGER DEFAULT 7"},
    {"AlterDrop", "ALTER TABLE t DROP place"},
    {"AlterModifyRename", "ALTER TABLE t MODIFY name VARCHAR(60), RENAME n TO total"},
    {"Truncate", "TRUNCATE TABLE t"},
};

class DefinitionFaults : public ::testing::TestWithParam<TCase> {
 protected:
  void SetUp() override {
    {
      TOpenDatabase db(Name(), nullptr, false);
      db.Exec("CREATE TABLE t (id INTEGER, name VARCHAR(40), place VARCHAR(20), n INTEGER, PRIMARY KEY pk (id))");
      db.Exec("CREATE INDEX byplace ON t (place)");
      for (int i = 0; i < 150; i += 10) {
        std::string sql = "INSERT INTO t VALUES ";
        for (int k = i; k < i + 10; ++k) {
          sql += (k == i ? "" : ", ") + std::string("(") + std::to_string(k) + ", 'name number " +
                 std::to_string(k * 7919 % 1000) + "', 'place " + std::to_string(k % 7) + "', " + std::to_string(k) +
                 ")";
        }
        db.Exec(sql);
      }
      db.Exec("CREATE TABLE u (a INTEGER, b VARCHAR(8), PRIMARY KEY pku (a))");
      db.Exec("INSERT INTO u VALUES (1, 'one'), (2, 'two'), (3, 'three')");
      FOld = db.Snapshot();
      ASSERT_EQ(db.Check(), "");
    }
    FBaseline = ReadAll(Name());
    platform::TFaultInjectingFileSystem counting;
    {
      Restore();
      TOpenDatabase db(Name(), &counting, true);
      counting.SetWriteBudget(-1);
      counting.FailOnlySync(-1);
      ASSERT_EQ(db.Try(GetParam().Sql), 0);
      FWrites = counting.WriteCount();
      FSyncs = counting.SyncCount();
      FNew = db.Snapshot();
    }
    // The close writes too: the pages-taken flag cleared, the journal removed.
    FCloseWrites = counting.WriteCount() - FWrites;
    ASSERT_NE(FOld, FNew);
    ASSERT_GT(FWrites, 3);
    ASSERT_GT(FSyncs, 2);
  }

  std::string Name() const { return FFolder.File("ddl.tdb"); }
  void Restore() {
    WriteAll(Name(), FBaseline);
    std::filesystem::remove(TTesRollbackJournal::JournalName(Name()));
  }

  // After a statement that failed with error (0: it ran): the state it must have
  // left, old or new. 20904 says the commit stood though its journal's deletion
  // failed.
  const std::string& Expected(int error) const { return error == 0 || error == 20904 ? FNew : FOld; }

  // The file as the next process finds it: the expected state, clean, and no
  // journal left beside it.
  void ExpectReopened(const std::string& expected, const std::string& where) {
    TOpenDatabase db(Name(), nullptr, false);
    EXPECT_EQ(db.Snapshot(), expected) << where;
    EXPECT_EQ(db.Check(), "") << where;
    EXPECT_FALSE(std::filesystem::exists(TTesRollbackJournal::JournalName(Name()))) << where;
  }

  // A failure the process survives: it sees the state the file holds, finds the
  // file clean, and its next change works.
  void ExpectSurvived(TOpenDatabase& db, int error, const std::string& where) {
    EXPECT_EQ(db.Snapshot(), Expected(error)) << where << ", error " << error;
    EXPECT_EQ(db.Check(), "") << where << ", error " << error;
    EXPECT_EQ(db.Try("INSERT INTO t (id, name) VALUES (1000, 'after')"), 0) << where;
    EXPECT_EQ(db.Try("DELETE FROM t WHERE id = 1000"), 0) << where;
  }

  TTestFolder FFolder;
  std::vector<uint8_t> FBaseline;
  std::string FOld;
  std::string FNew;
  int64_t FWrites = 0;
  int64_t FCloseWrites = 0;
  int64_t FSyncs = 0;
};

TEST_P(DefinitionFaults, AFailedWriteIsUndoneInTheFileAndInMemory) {
  int failed = 0;
  for (int64_t n = 1; n <= FWrites; ++n) {
    const std::string where = "write " + std::to_string(n) + " of " + std::to_string(FWrites);
    Restore();
    platform::TFaultInjectingFileSystem faulty;
    int error = 0;
    {
      TOpenDatabase db(Name(), &faulty, false);
      faulty.FailOnlyWrite(n);
      error = db.Try(GetParam().Sql);
      failed += error != 0;
      ExpectSurvived(db, error, where);
    }
    ExpectReopened(Expected(error), where);
  }
  EXPECT_GT(failed, 0);
}

TEST_P(DefinitionFaults, WritesStoppedForGoodLeaveTheOldOrTheNewState) {
  for (int64_t n = 0; n < FWrites; ++n) {
    const std::string where = "writes stopped after " + std::to_string(n) + " of " + std::to_string(FWrites);
    Restore();
    platform::TFaultInjectingFileSystem faulty;
    int error = 0;
    {
      TOpenDatabase db(Name(), &faulty, false);
      faulty.SetWriteBudget(n);
      error = db.Try(GetParam().Sql);
      // The last write clears the journal's header after the commit point: the
      // commit stands without it.
      if (n < FWrites - 1) {
        EXPECT_NE(error, 0) << where;
      } else {
        EXPECT_EQ(error, 0) << where;
      }
    }
    ExpectReopened(Expected(error), where);
  }
}

TEST_P(DefinitionFaults, AFailedFlushIsUndoneOrReportedWithTheCommitKept) {
  for (int64_t n = 1; n <= FSyncs; ++n) {
    const std::string where = "flush " + std::to_string(n) + " of " + std::to_string(FSyncs);
    Restore();
    platform::TFaultInjectingFileSystem faulty;
    int error = 0;
    {
      TOpenDatabase db(Name(), &faulty, true);
      faulty.FailOnlySync(n);
      error = db.Try(GetParam().Sql);
      // Every flush comes before the commit point, the last one (the header's)
      // included: a failed one undoes the commit.
      EXPECT_NE(error, 0) << where;
      ExpectSurvived(db, error, where);
    }
    ExpectReopened(Expected(error), where);
  }
}

TEST_P(DefinitionFaults, AFullDiskLeavesTheOldStateAndNoPageTaken) {
  int failed = 0;
  for (int64_t blocks = 0; blocks <= 40; blocks += 2) {
    const std::string where = std::to_string(blocks) + " blocks free";
    Restore();
    platform::TFaultInjectingFileSystem faulty;
    int error = 0;
    {
      TOpenDatabase db(Name(), &faulty, false);
      faulty.SetSpaceLimit(blocks);
      error = db.Try(GetParam().Sql);
      failed += error != 0;
      faulty.SetSpaceLimit(-1);
      ExpectSurvived(db, error, where);
    }
    ExpectReopened(Expected(error), where);
  }
  // TRUNCATE and DROP free pages and never need new ones.
  if (std::string(GetParam().Name) != "Truncate" && std::string(GetParam().Name) != "DropTable") {
    EXPECT_GT(failed, 0);
  }
}

TEST_P(DefinitionFaults, AKillBeforeAnyWriteLeavesTheOldOrTheNewState) {
  int newStates = 0;
  // The writes after the statement's are those of the close.
  for (int64_t n = 1; n <= FWrites + FCloseWrites + 1; ++n) {
    const std::string where = "killed before write " + std::to_string(n) + " of " + std::to_string(FWrites);
    Restore();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 3;
      try {
        platform::TFaultInjectingFileSystem faulty;
        TOpenDatabase db(Name(), &faulty, false);
        faulty.SetKillBeforeWrite(n);
        status = db.Try(GetParam().Sql) == 0 ? 0 : 4;
      } catch (...) {
        status = 5;
      }
      ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    // Past the last write the statement finishes.
    EXPECT_EQ(killed, n <= FWrites + FCloseWrites) << where << ", status " << status;
    TOpenDatabase db(Name(), nullptr, false);
    const std::string found = db.Snapshot();
    EXPECT_TRUE(found == FOld || found == FNew) << where << "\n" << found;
    newStates += found == FNew;
    EXPECT_EQ(db.Check(), "") << where;
  }
  // Only the clearing of the journal's header after the commit point, the
  // writes of the close and no kill at all leave the new state.
  EXPECT_GE(FCloseWrites, 1);
  EXPECT_EQ(newStates, FCloseWrites + 2);
}

INSTANTIATE_TEST_SUITE_P(Statements, DefinitionFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace engine::testing

namespace engine::testing {
namespace {

// A commit of one row flushes three times once the journal exists (the journal,
// the pages, the header), the folder only when the journal is made; any of the
// three failing fails the statement and leaves the row out, and the next
// statement works.
TEST(JournalFlushes, ACommitFlushesThreeTimesAndAFailedFlushUndoesIt) {
  TTestFolder folder;
  const std::string name = folder.File("sync.tdb");
  {
    TOpenDatabase db(name, nullptr, false);
    db.Exec("CREATE TABLE t (id INTEGER, PRIMARY KEY pk (id))");
  }
  platform::TFaultInjectingFileSystem faulty;
  {
    TOpenDatabase db(name, &faulty, true);
    faulty.FailOnlySync(-1);
    ASSERT_EQ(db.Try("INSERT INTO t VALUES (1)"), 0);
    const int64_t first = faulty.SyncCount();
    faulty.FailOnlySync(-1);
    ASSERT_EQ(db.Try("INSERT INTO t VALUES (2)"), 0);
    EXPECT_EQ(faulty.SyncCount(), 3);
    EXPECT_GT(first, faulty.SyncCount());  // the folder, when the journal was made
    int id = 3;
    for (int64_t n = 1; n <= 3; ++n) {
      faulty.FailOnlySync(n);
      EXPECT_NE(db.Try("INSERT INTO t VALUES (" + std::to_string(id) + ")"), 0) << "flush " << n;
      const std::string count = "count " + std::to_string(id - 1) + "\n";
      EXPECT_NE(db.Snapshot().find(count), std::string::npos) << "flush " << n << "\n" << db.Snapshot();
      faulty.FailOnlySync(-1);
      EXPECT_EQ(db.Try("INSERT INTO t VALUES (" + std::to_string(id) + ")"), 0) << "flush " << n;
      ++id;
    }
  }
  TOpenDatabase db(name, nullptr, false);
  EXPECT_NE(db.Snapshot().find("count 5"), std::string::npos) << db.Snapshot();
  EXPECT_EQ(db.Check(), "");
  EXPECT_FALSE(std::filesystem::exists(TTesRollbackJournal::JournalName(name)));
}

}  // namespace
}  // namespace engine::testing
