// Table data keeps its managers after the last cursor closed, so that the next
// statement does not read the definitions again. These tests change the
// definitions while the managers are kept (in this session, and from another
// process on the same file) and check that the next statement sees the change,
// and that keeping them holds no lock another process would wait for.
#include <sys/wait.h>
#include <unistd.h>

#include "engine/storage/DiskTableData.h"
#include "tests/engine/sql/statements/StatementsFixture.h"

namespace engine::testing {
namespace {

class TKeptTable : public TStatementsTest {
 protected:
  bool Kept(const std::string& table) {
    auto* data = dynamic_cast<TTesDiskTableData*>(FData->FindTableData(table));
    return data != nullptr && data->HasKeptManagers();
  }
};

TEST_F(TKeptTable, DefinitionChangesOfThisSessionReachTheNextStatement) {
  Exec("CREATE TABLE t (id INTEGER, name VARCHAR(10))");
  Exec("INSERT INTO t VALUES (1, 'a')");
  EXPECT_TRUE(Kept("t"));

  struct TCase {
    const char* Change;
    const char* Then;
    int32_t Error;  // 0: Then succeeds
    std::vector<std::string> Rows;
    const char* Table;
  };
  const std::vector<TCase> cases = {
      // the kept indexes would let the duplicate in
      {"CREATE UNIQUE INDEX byname ON t (name)", "INSERT INTO t VALUES (2, 'a')", 30320, {"1|a"}, "t"},
      {"DROP INDEX t.byname", "INSERT INTO t VALUES (2, 'a')", 0, {"1|a", "2|a"}, "t"},
      // the kept layout has no third field
      {"ALTER TABLE t ADD extra INTEGER",
       "INSERT INTO t (id, name, extra) VALUES (3, 'c', 7)",
       0,
       {"1|a|NULL", "2|a|NULL", "3|c|7"},
       "t"},
      {"RENAME TABLE t TO u",
       "INSERT INTO u (id) VALUES (4)",
       0,
       {"1|a|NULL", "2|a|NULL", "3|c|7", "4|NULL|NULL"},
       "u"},
      // same name, other table
      {"DROP TABLE u; CREATE TABLE u (x VARCHAR(5))", "INSERT INTO u VALUES ('z')", 0, {"z"}, "u"},
  };
  for (const TCase& c : cases) {
    Exec(c.Change);
    if (c.Error != 0) {
      EXPECT_EQ(ErrorOf(c.Then), c.Error) << c.Change;
    } else {
      EXPECT_EQ(Exec(c.Then), 1) << c.Change;
      EXPECT_TRUE(Kept(c.Table)) << c.Change;
    }
    EXPECT_EQ(Rows(c.Table), c.Rows) << c.Change;
  }
  EXPECT_EQ(NativeOf([&] { Run("SELECT * FROM t"); }), 10303);
}

TEST_F(TKeptTable, KeptManagersServeReadsAndWritesAfterRollbackAndCommit) {
  Exec("CREATE TABLE t (id AUTOINC, name VARCHAR(10))");
  Exec("INSERT INTO t (name) VALUES ('a')");
  ASSERT_TRUE(Kept("t"));
  // Rows of a rolled-back transaction are gone for the kept managers too, and
  // the counter starts from the committed value again.
  Exec("START TRANSACTION");
  Exec("INSERT INTO t (name) VALUES ('b')");
  Exec("INSERT INTO t (name) VALUES ('c')");
  Exec("ROLLBACK");
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1|a"}));
  Exec("START TRANSACTION");
  Exec("INSERT INTO t (name) VALUES ('d')");
  Exec("COMMIT");
  EXPECT_EQ(Exec("UPDATE t SET name = 'e' WHERE id = 2"), 1);
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1|a", "2|e"}));
  EXPECT_EQ(Column("SELECT name FROM t WHERE id = 2"), (std::vector<std::string>{"e"}));
}

// Another session of this process changes the table between two statements
// of this one: the kept managers must not answer from what this session read
// before (definitions, row count, counters).
TEST_F(TKeptTable, ChangesOfAnotherSessionReachTheKeptManagers) {
  Exec("CREATE TABLE t (id AUTOINC, name VARCHAR(10))");
  Exec("INSERT INTO t (name) VALUES ('a')");
  ASSERT_TRUE(Kept("t"));

  TTesSessionConnection other;
  FData->ConnectSession(other);
  {
    TTesSQLContext databases;
    databases.Database = FData.get();
    databases.Memory = &FMemory;
    databases.Temp = &FTemp;
    databases.Session = other.SessionNo;
    TTesSQLExecutor second(databases);
    second.Execute("INSERT INTO t (name) VALUES ('b')");
    // this session's next row takes the counter the other one moved on
    Exec("INSERT INTO t (name) VALUES ('c')");
    EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1|a", "2|b", "3|c"}));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM t"), (std::vector<std::string>{"3"}));
    FExecutor->Close();
    // a rolled-back row of the other session leaves this one's view as it was
    second.Execute("START TRANSACTION");
    second.Execute("INSERT INTO t (name) VALUES ('x')");
    second.Execute("ROLLBACK");
    Exec("INSERT INTO t (name) VALUES ('d')");
    EXPECT_EQ(Column("SELECT name FROM t WHERE id = 4"), (std::vector<std::string>{"d"}));
    FExecutor->Close();
    // definitions the other session changed reach this session's next statement
    second.Execute("CREATE UNIQUE INDEX byname ON t (name)");
    second.Close();
  }
  FData->DisconnectSession(other);
  EXPECT_EQ(ErrorOf("INSERT INTO t (name) VALUES ('a')"), 30320);
  EXPECT_EQ(Exec("INSERT INTO t (name) VALUES ('e')"), 1);
  EXPECT_EQ(Rows("t").size(), 5u);
}

// A second database data object on the file in a child process, both
// multi-user: what another program sharing the file does.
class TKeptTableOtherProcess : public ::testing::Test {
 protected:
  TTesDatabaseSettings Settings() {
    TTesDatabaseSettings settings;
    settings.FileName = FFolder.File("shared.tdb");
    settings.MaxConnections = 4;
    settings.PageSize = 4096;
    settings.ExtentPageCount = 4;
    settings.PageManager.LockWait.Attempts = 3;
    settings.PageManager.LockWait.Sleep = [](int) {};
    settings.Sleep = [](int) {};
    return settings;
  }

  struct TConnected {
    explicit TConnected(const TTesDatabaseSettings& settings) : Data(settings) {
      Connection.MultiUser = true;
      Data.ConnectSession(Connection);
      TTesSQLContext context;
      context.Database = &Data;
      context.Memory = &Memory;
      context.Temp = &Temp;
      context.Session = Connection.SessionNo;
      Executor = std::make_unique<TTesSQLExecutor>(context);
    }
    ~TConnected() {
      Executor.reset();
      Data.DisconnectSession(Connection);
    }
    std::vector<std::string> Column(const std::string& sql) {
      Executor->Execute(sql);
      std::vector<std::string> values;
      TTesQueryResult* result = Executor->Result();
      if (result == nullptr || !result->First()) return values;
      do {
        TTesVariant value;
        result->GetValue(0, value);
        values.push_back(value.IsNull() ? "NULL" : value.AsString());
      } while (result->Next());
      return values;
    }
    TTesDiskDatabaseData Data;
    TTesSessionConnection Connection;
    TTesMemoryDatabaseData Memory;
    TTesTemporaryDatabaseData Temp;
    std::unique_ptr<TTesSQLExecutor> Executor;
  };

  // Runs sql in a child process; 0 when it succeeded, else 100 + the error's
  // last two digits.
  int InChild(const std::string& sql) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int code = 99;
      try {
        TConnected other(Settings());
        other.Executor->Execute(sql);
        code = 0;
      } catch (const ETesException& e) {
        code = 100 + e.NativeErrorCode() % 100;
      } catch (...) {
        code = 98;
      }
      ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TTestFolder FFolder;
};

TEST_F(TKeptTableOtherProcess, DefinitionChangesOfAnotherProcessReachTheNextStatement) {
  TTesDiskDatabaseData(Settings()).CreateDatabase();
  TConnected here(Settings());
  here.Executor->Execute("CREATE TABLE t (id INTEGER, name VARCHAR(10))");
  here.Executor->Execute("INSERT INTO t VALUES (1, 'a')");
  auto kept = [&] {
    auto* data = dynamic_cast<TTesDiskTableData*>(here.Data.FindTableData("t"));
    return data != nullptr && data->HasKeptManagers();
  };
  ASSERT_TRUE(kept());

  // Kept managers hold no table lock: the other process may change the table.
  ASSERT_EQ(InChild("CREATE UNIQUE INDEX byname ON t (name)"), 0);
  EXPECT_EQ(NativeOf([&] { here.Executor->Execute("INSERT INTO t VALUES (2, 'a')"); }), 30320);

  // The parent only reads from here on: its page cache does not follow the
  // other process's page allocations, so rows are not compared either; the
  // field lists show which definitions the statements ran with.
  ASSERT_EQ(InChild("ALTER TABLE t ADD extra INTEGER"), 0);
  EXPECT_EQ(here.Column("SELECT extra FROM t"), (std::vector<std::string>{"NULL"}));
  EXPECT_TRUE(kept());

  ASSERT_EQ(InChild("DROP TABLE t; CREATE TABLE t (x VARCHAR(5))"), 0);
  EXPECT_EQ(NativeOf([&] { here.Column("SELECT x FROM t"); }), 0);
  EXPECT_EQ(NativeOf([&] { here.Column("SELECT extra FROM t"); }), 10305);
  ASSERT_EQ(InChild("DROP TABLE t"), 0);
  EXPECT_EQ(NativeOf([&] { here.Executor->Execute("SELECT * FROM t"); }), 10303);
}

}  // namespace
}  // namespace engine::testing
