// A text run again through the same executor is not parsed again: its kept parse
// is cloned with the run's parameter values. These tests run the same texts with
// changing values and types, change the tables between runs (from this executor
// and from another session's), and check that the parameter errors and the
// statement-by-statement failures are those of a text parsed for the first time.
#include <gtest/gtest.h>

#include "tests/engine/sql/statements/StatementsFixture.h"

namespace engine::testing {
namespace {

class TParsedText : public TStatementsTest {
 protected:
  void SetUp() override {
    TStatementsTest::SetUp();
    Run("CREATE TABLE t (id INTEGER, name VARCHAR(20), n FLOAT)");
  }

  TTesSQLParams& Params() { return FExecutor->Params(); }
  size_t Kept() { return FExecutor->Context().Processor->CachedTextCount(); }

  // Every row of the last query, the columns joined by "|", NULL as "NULL".
  std::vector<std::string> Result(const std::string& sql) {
    Run(sql);
    std::vector<std::string> rows;
    TTesQueryResult* result = FExecutor->Result();
    if (result == nullptr || !result->First()) return rows;
    do {
      std::string row;
      for (int c = 0; c < result->ColumnCount(); ++c) {
        TTesVariant value;
        result->GetValue(c, value);
        if (c > 0) row += "|";
        row += value.IsNull() ? "NULL" : value.AsString();
      }
      rows.push_back(row);
    } while (result->Next());
    return rows;
  }

  void Insert(const TTesVariant& id, const TTesVariant& name, const TTesVariant& n) {
    TTesSQLParams& params = Params();
    params.Clear();
    static_cast<TTesVariant&>(params.Add("id")) = id;
    static_cast<TTesVariant&>(params.Add("name")) = name;
    static_cast<TTesVariant&>(params.Add("n")) = n;
    EXPECT_EQ(Run("INSERT INTO t (id, name, n) VALUES (:id, :name, :n)"), 1);
  }

  std::vector<std::string> ById(int64_t id, const std::string& sql = "SELECT * FROM t WHERE id = :id") {
    Params().Clear();
    static_cast<TTesVariant&>(Params().Add("id")) = Int(id);
    return Result(sql);
  }
};

TEST_F(TParsedText, OneTextManyValuesAndTypes) {
  TTesVariant real;
  real.SetAsDouble(2.5);
  TTesVariant typedNull;
  typedNull.SetNull(btString);
  TTesVariant integerNull;
  integerNull.SetNull(btInteger);
  // the same INSERT with values of changing types: integer, text, NULL, real
  Insert(Int(1), Text("Ann"), Int(7));
  Insert(Text("2"), Text("Bob"), real);
  Insert(Int(3), typedNull, Text("4"));
  Insert(Int(4), Int(55), integerNull);
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1|Ann|7", "2|Bob|2.5", "3|NULL|4", "4|55|NULL"}));
  EXPECT_EQ(Kept(), 1u);  // the INSERT; CREATE TABLE is not kept

  const std::string lookup = "SELECT name FROM t WHERE id = :id";
  const std::vector<std::pair<int64_t, std::vector<std::string>>> cases = {
      {2, {"Bob"}}, {1, {"Ann"}}, {9, {}}, {4, {"55"}}, {2, {"Bob"}}};
  for (const auto& [id, rows] : cases) EXPECT_EQ(ById(id, lookup), rows) << id;

  // A computed column takes the type of each run's value.
  Params().Clear();
  Params().Add("v").SetAsInteger(5);
  EXPECT_EQ(Result("SELECT id + :v FROM t WHERE id = 1"), (std::vector<std::string>{"6"}));
  Params()[0].SetAsDouble(0.5);
  EXPECT_EQ(Result("SELECT id + :v FROM t WHERE id = 1"), (std::vector<std::string>{"1.5"}));
  EXPECT_EQ(FExecutor->Result()->ColumnType(0), atDouble);
}

TEST_F(TParsedText, PositionalMarkersAndAStatementOfSeveral) {
  const std::string text = "INSERT INTO t (id, name) VALUES (?, ?); UPDATE t SET n = ? WHERE id = ?";
  for (int32_t i = 1; i <= 3; ++i) {
    TTesSQLParams& params = Params();
    params.Clear();
    params.Add("a").SetAsInteger(i);
    params.Add("b").SetAsString("r" + std::to_string(i));
    params.Add("c").SetAsInteger(i * 10);
    params.Add("d").SetAsInteger(i);
    EXPECT_EQ(Run(text), 2);
  }
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1|r1|10", "2|r2|20", "3|r3|30"}));
}

TEST_F(TParsedText, LikeWithAParameterPatternFollowsEachValue) {
  Run("INSERT INTO t (id, name) VALUES (1, 'Ann'), (2, 'Anna'), (3, 'Bob'), (4, 'an')");
  const std::string text = "SELECT id FROM t WHERE name LIKE :p ORDER BY id";
  const std::string negated = "SELECT id FROM t WHERE name NOT LIKE :p ORDER BY id";
  const std::vector<std::tuple<std::string, std::vector<std::string>, std::vector<std::string>>> cases = {
      {"Ann", {"1"}, {"2", "3", "4"}},  {"Ann%", {"1", "2"}, {"3", "4"}}, {"_ob", {"3"}, {"1", "2", "4"}},
      {"Anna", {"2"}, {"1", "3", "4"}}, {"%", {"1", "2", "3", "4"}, {}},
  };
  for (const auto& [pattern, like, notLike] : cases) {
    Params().Clear();
    Params().Add("p").SetAsString(pattern);
    EXPECT_EQ(Result(text), like) << pattern;
    EXPECT_EQ(Result(negated), notLike) << pattern;
  }
}

TEST_F(TParsedText, KeptTextsSeeTablesChangedBetweenRuns) {
  Run("INSERT INTO t (id, name, n) VALUES (1, 'Ann', 1.5)");
  const std::string insert = "INSERT INTO t (name, id) VALUES (:name, :id)";
  Params().Clear();
  Params().Add("name").SetAsString("Bob");
  Params().Add("id").SetAsInteger(2);
  Run(insert);
  EXPECT_EQ(ById(1), (std::vector<std::string>{"1|Ann|1.5"}));

  // A column in front: every field moves one place on.
  Run("ALTER TABLE t ADD extra INTEGER DEFAULT 9");
  Run("ALTER TABLE t DROP n");
  EXPECT_EQ(ById(1), (std::vector<std::string>{"1|Ann|9"}));
  Params().Clear();
  Params().Add("name").SetAsString("Cy");
  Params().Add("id").SetAsInteger(3);
  Run(insert);
  EXPECT_EQ(ById(3), (std::vector<std::string>{"3|Cy|9"}));

  // The table made again with its fields in another order and other types.
  Run("DROP TABLE t");
  EXPECT_EQ(NativeOf([&] { ById(1); }), 10303);
  Run("CREATE TABLE t (name VARCHAR(5), id SMALLINT)");
  Params().Clear();
  Params().Add("name").SetAsString("Dee");
  Params().Add("id").SetAsInteger(4);
  Run(insert);
  EXPECT_EQ(ById(4), (std::vector<std::string>{"Dee|4"}));
  EXPECT_EQ(ById(1), (std::vector<std::string>{}));
}

TEST_F(TParsedText, KeptTextsSeeTablesChangedByAnotherSession) {
  Run("INSERT INTO t (id, name, n) VALUES (1, 'Ann', 1.5)");
  EXPECT_EQ(ById(1), (std::vector<std::string>{"1|Ann|1.5"}));
  FExecutor->Close();  // no result of ours holds the table open

  TTesSessionConnection other;
  FData->ConnectSession(other);
  {
    TTesSQLContext databases;
    databases.Database = FData.get();
    databases.Memory = &FMemory;
    databases.Temp = &FTemp;
    databases.Session = other.SessionNo;
    TTesSQLExecutor second(databases);
    // the other session keeps the same text, then changes the table under both
    second.Params().Add("id").SetAsInteger(1);
    second.Execute("SELECT * FROM t WHERE id = :id");
    second.Close();
    second.Execute("ALTER TABLE t RENAME COLUMN name TO who, ADD place VARCHAR(5) DEFAULT 'Ede'");
    second.Execute("SELECT * FROM t WHERE id = :id");
    ASSERT_NE(second.Result(), nullptr);
    EXPECT_EQ(second.Result()->ColumnCount(), 4);
    EXPECT_EQ(second.Result()->ColumnName(1), "who");
    second.Close();
  }
  FData->DisconnectSession(other);

  EXPECT_EQ(ById(1), (std::vector<std::string>{"1|Ann|1.5|Ede"}));
  EXPECT_EQ(FExecutor->Result()->ColumnName(1), "who");
  EXPECT_EQ(NativeOf([&] { ById(1, "SELECT name FROM t WHERE id = :id"); }), 10305);
}

TEST_F(TParsedText, ParameterErrorsComeBeforeAnyStatementRuns) {
  const std::string text = "INSERT INTO t (id) VALUES (1); INSERT INTO t (id, name) VALUES (2, :name)";
  Params().Clear();
  Params().Add("name").SetAsString("x");
  Run(text);
  EXPECT_EQ(Rows("t").size(), 2u);
  const std::string first = MessageOf([&] {
    TTesSQLExecutor fresh(FExecutor->Context());
    fresh.Execute(text);
  });
  EXPECT_EQ(first, "Value for parameter 'name' not found - Native error: 30358");
  // the kept text fails the same way: before its first INSERT
  Params().Clear();
  EXPECT_EQ(MessageOf([&] { Run(text); }), first);
  Params().Add("NAME").SetAsString("y");  // names are found without case
  Run(text);
  EXPECT_EQ(Rows("t").size(), 4u);

  // Positional markers: too few parameters name the first marker without one.
  const std::string positional = "SELECT * FROM t WHERE id = ? OR name = ?";
  Params().Clear();
  Params().Add("a").SetAsInteger(1);
  Params().Add("b").SetAsString("y");
  EXPECT_EQ(Result(positional).size(), 3u);  // both rows 1 and the row named y
  Params().Clear();
  Params().Add("a").SetAsInteger(1);
  EXPECT_EQ(MessageOf([&] { Run(positional); }), "Value for parameter 'Param2' not found - Native error: 30358");
}

TEST_F(TParsedText, WhatIsNotKept) {
  Run("INSERT INTO t (id, name) VALUES (1, 'Ann')");
  Run("CREATE TABLE u (id INTEGER, name VARCHAR(20))");
  Run("INSERT INTO u (id, name) VALUES (1, 'Uma')");
  const size_t kept = Kept();

  // A text that fails to parse runs its statements up to the bad one every time.
  const std::string bad = "INSERT INTO t (id) VALUES (5); SELEC id FROM t";
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(NativeOf([&] { Run(bad); }), 30154);
    EXPECT_EQ(Rows("t").size(), static_cast<size_t>(2 + run));
  }
  // Table definitions are parsed each time: the second CREATE finds the table.
  const std::string create = "CREATE TABLE v (id INTEGER)";
  Run(create);
  EXPECT_EQ(NativeOf([&] { Run(create); }), 30247);
  EXPECT_EQ(Kept(), kept);

  // Nor a text without parameters, however often it runs: nothing to bind.
  for (int run = 0; run < 3; ++run) EXPECT_EQ(Column("SELECT id FROM t WHERE id = 1"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Kept(), kept);

  // A parameter that names the table or gives TOP's count shapes the parse.
  Params().Clear();
  Params().Add("table").SetAsString("t");
  EXPECT_EQ(Result("SELECT name FROM :table WHERE id = 1"), (std::vector<std::string>{"Ann"}));
  Params()[0].SetAsString("u");
  EXPECT_EQ(Result("SELECT name FROM :table WHERE id = 1"), (std::vector<std::string>{"Uma"}));
  Params().Clear();
  Params().Add("top").SetAsInteger(1);
  EXPECT_EQ(Result("SELECT TOP :top id FROM t").size(), 1u);
  Params()[0].SetAsInteger(3);
  EXPECT_EQ(Result("SELECT TOP :top id FROM t").size(), 3u);
  EXPECT_EQ(Kept(), kept);
}

TEST_F(TParsedText, TheKeptTextsAreTheLatest) {
  Params().Clear();
  Params().Add("p").SetAsInteger(-1);
  for (size_t i = 0; i < TTesSQLProcessor::CacheCapacity + 5; ++i) {
    Run("SELECT id FROM t WHERE id = :p OR id = " + std::to_string(i));
  }
  EXPECT_EQ(Kept(), TTesSQLProcessor::CacheCapacity);
  // texts still kept and texts dropped from the list run alike
  Params()[0].SetAsInteger(7);
  Run("INSERT INTO t (id) VALUES (:p)");
  EXPECT_EQ(Column("SELECT id FROM t WHERE id = :p OR id = 7"), (std::vector<std::string>{"7"}));
  EXPECT_EQ(Column("SELECT id FROM t WHERE id = :p OR id = 0"), (std::vector<std::string>{"7"}));
}

}  // namespace
}  // namespace engine::testing
