// START TRANSACTION, COMMIT and ROLLBACK around statements, the refusal of
// definition changes inside a transaction, and rows affected summed over a text.
#include <gtest/gtest.h>

#include "tests/engine/sql/statements/StatementsFixture.h"

namespace engine::testing {
namespace {

using TTransactions = TStatementsTest;

// The ids show that rollback covers the AUTOINC counter as well as the rows. 'a' and 'b' take 2
// and 3 inside the transaction, yet the first insert after the rollback gets 2 again, not 4.
TEST_F(TTransactions, RollbackTakesBackEveryStatementSinceStart) {
  Exec("CREATE TABLE t (id AUTOINC, s VARCHAR(5))");
  Exec("INSERT INTO t (s) VALUES ('keep')");
  Exec("START TRANSACTION");
  EXPECT_TRUE(FData->InTransaction(FContext.Session));
  Exec("INSERT INTO t (s) VALUES ('a'), ('b')");
  Exec("UPDATE t SET s = 'kept' WHERE id = 1");
  Exec("DELETE FROM t WHERE id = 2");
  // The session reads its own changes.
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1|kept", "3|b"}));
  Exec("ROLLBACK");
  EXPECT_FALSE(FData->InTransaction(FContext.Session));
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1|keep"}));
  Exec("INSERT INTO t (s) VALUES ('next')");
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1|keep", "2|next"}));
}

TEST_F(TTransactions, CommitKeepsAndAFailedStatementDoesNotEndTheTransaction) {
  Exec("CREATE TABLE t (k INTEGER PRIMARY KEY)");
  Exec("START TRANSACTION");
  Exec("INSERT INTO t VALUES (1)");
  // Row 2 goes in first, then 1 collides with the key already there, so the statement fails
  // halfway through its list.
  EXPECT_EQ(ErrorOf("INSERT INTO t VALUES (2), (1)"), 30319);
  // Inside a user transaction the failed statement does not end it.
  EXPECT_TRUE(FData->InTransaction(FContext.Session));
  Exec("COMMIT FLUSH");
  EXPECT_FALSE(FData->InTransaction(FContext.Session));
  // The row the failed statement added before its failure went with the
  // user's transaction: there is no statement-level undo inside one.
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1", "2"}));
  // The transaction has already ended, so a second COMMIT has nothing to commit and is an error.
  EXPECT_EQ(ErrorOf("COMMIT"), 20229);
}

TEST_F(TTransactions, DefinitionChangesAreRefusedInATransaction) {
  Exec("CREATE TABLE t (a INTEGER)");
  Exec("INSERT INTO t VALUES (5)");
  Exec("START TRANSACTION");
  struct TCase {
    const char* Sql;
    int32_t Error;
    const char* Operation;
  } cases[] = {
      {"CREATE TABLE u (a INTEGER)", 20182, "CreateTable"}, {"DROP TABLE t", 20183, "DeleteTable"},
      {"RENAME TABLE t TO u", 20181, "RenameTable"},        {"ALTER TABLE t ADD b INTEGER", 20177, "RestructureTable"},
      {"CREATE INDEX ia ON t (a)", 20177, "AddIndex"},      {"DROP INDEX t.ia", 20177, "DeleteIndex"},
  };
  for (const TCase& c : cases) {
    // Each statement runs twice, once for its message and once for its code. That works because a
    // refusal changes nothing and leaves the transaction open.
    const std::string message = MessageOf([&] { Exec(c.Sql); });
    EXPECT_EQ(ErrorOf(c.Sql), c.Error) << c.Sql;
    EXPECT_NE(message.find(std::string("'") + c.Operation + "'"), std::string::npos) << message;
  }
  Exec("ROLLBACK");
  EXPECT_EQ(FData->GetTablesList(), (std::vector<std::string>{"t"}));
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"5"}));
}

TEST_F(TTransactions, RowsAffectedAreSummedOverTheText) {
  Exec("CREATE TABLE t (a INTEGER)");
  FProcessor.Prepare(
      "INSERT INTO t VALUES (1), (2), (3); UPDATE t SET a = a + 1 WHERE a > 1; DELETE FROM t WHERE a = 1");
  // Run keeps the sum in the processor itself, whereas Exec adds up the commands on its own and
  // would not test it.
  FProcessor.Run([&](TTesSQLCommand& command) { EXPECT_TRUE(TesExecuteStatement(command, FContext)); });
  // Three rows go in, the update turns 2 and 3 into 3 and 4, and the delete removes the 1, which
  // leaves 3 and 4.
  EXPECT_EQ(FProcessor.RowsAffected(), 3 + 2 + 1);
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"3", "4"}));
}

TEST_F(TTransactions, AQueryIsLeftToTheCaller) {
  Exec("CREATE TABLE t (a INTEGER)");
  FProcessor.Prepare("SELECT * FROM t");
  auto commands = FProcessor.ParseAll();
  ASSERT_EQ(commands.size(), 1u);
  // False means the statement was not handled. Exec expects true for each statement, so the query
  // is parsed and passed on by hand here.
  EXPECT_FALSE(TesExecuteStatement(*commands[0], FContext));
  // FQueriesRun counts calls to the RunQuery callback, so zero shows the query was not started
  // before being declined.
  EXPECT_EQ(FQueriesRun, 0);
}

TEST_F(TTransactions, TruncateInATransactionIsTakenBackByRollback) {
  Exec("CREATE TABLE t (id AUTOINC, s VARCHAR(3))");
  Exec("INSERT INTO t (s) VALUES ('a'), ('b')");
  Exec("START TRANSACTION");
  Exec("TRUNCATE TABLE t");
  EXPECT_TRUE(Rows("t").empty());
  Exec("ROLLBACK");
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1|a", "2|b"}));
  // The new row gets 3, so after the rollback the counter stands where the two committed rows had
  // left it.
  Exec("INSERT INTO t (s) VALUES ('c')");
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1|a", "2|b", "3|c"}));
}

}  // namespace
}  // namespace engine::testing
