// Whole statements whose answers once were wrong, each with the rows it must
// give: float arithmetic in the select list, NOT IN and NOT BETWEEN with NULL,
// CASE over branches of several types, a parenthesised join led by a derived
// table, the negation of an empty scalar subquery, and correlated subqueries
// that a constant false condition ends at once.
#include <gtest/gtest.h>

#include "QueryFixture.h"

namespace engine::testing {
namespace {

// Runs SQL statements over small tables and compares the rows, as text and in order, with those
// written beside each statement. googletest builds a new fixture object for each test, so SetUp
// fills the tables again before each body. The AnswersTest bodies list statements with their rows
// and hand the list to Check. DeepTest has two larger tables of its own and builds its costly
// statements from a template before calling Run.
class AnswersTest : public QueryTest {
 protected:
  // The word struct declares TCase in the enclosing namespace, ahead of its definition below; the
  // bare name would be unknown here.
  void Check(const struct TCase* begin, const struct TCase* end);

  void SetUp() override {
    QueryTest::SetUp();
    // A single row with NULL in k and s3: a WHERE over t alone gives one row when it is true and
    // none when it is false or NULL.
    MakeTable(FDatabase, "t", {{"k", atInteger, 0}, {"f", atDouble, 0}, {"s", atString, 4}, {"s3", atString, 4}},
              {{"NULL", "-18.5", "cd", "NULL"}});
    MakeTable(FDatabase, "e", {{"k", atInteger, 0}}, {});
    MakeTable(FDatabase, "m", {{"k", atInteger, 0}, {"f", atDouble, 0}, {"s", atString, 4}},
              {{"1", "0.5", "zz"}, {"2", "NULL", "ab"}, {"NULL", "3.25", "NULL"}, {"4", "-1", "zz"}});
  }
};

struct TCase {
  const char* Text;
  TTextRows Rows;
};

void AnswersTest::Check(const TCase* begin, const TCase* end) {
  for (const TCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->Text);
    // EXPECT rather than ASSERT, so a wrong answer still leaves the later statements to be
    // checked.
    EXPECT_EQ(Run(c->Text), c->Rows);
  }
}

TEST_F(AnswersTest, FloatWithIntegerGivesAFloatColumn) {
  // With t.f = -18.5, t.f / 4 is -4.625, and a whole float prints without a fraction, as -37. SUM
  // skips the NULL f: 1.5 + 4.25 + 0 = 5.75.
  const TCase cases[] = {
      {"SELECT t.f - 18 AS x, t.f / 4 AS y, t.f + ABS(2) AS w, t.f + (t.f*0 + 1) AS z FROM t",
       {{"-36.5", "-4.625", "-16.5", "-17.5"}}},
      {"SELECT 18 - t.f AS x, t.f * 2 AS y, 1 + t.f + 1 AS z FROM t", {{"36.5", "-37", "-16.5"}}},
      {"SELECT m.k + m.f AS x FROM m ORDER BY m.k", {{"NULL"}, {"1.5"}, {"NULL"}, {"3"}}},
      {"SELECT m.f * 2 AS x FROM m WHERE m.f IS NOT NULL ORDER BY 1", {{"-2"}, {"1"}, {"6.5"}}},
      {"SELECT SUM(m.f + 1) AS x FROM m", {{"5.75"}}},
      {"SELECT m.k FROM m WHERE m.f - 1 = -0.5", {{"1"}}},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST_F(AnswersTest, NotInAndNotBetweenAreTheNegationOfInAndBetween) {
  // A NULL bound matters only while the other bound holds. 'cd' is above 'bd', so NOT BETWEEN is
  // true whatever s3 is; for m.k = 2 the lower bound m.f is NULL and 2 <= 3 holds, so the row is
  // dropped. NOT IN is true over the empty e even for a NULL key.
  const TCase cases[] = {
      {"SELECT 1 AS x FROM t WHERE t.k NOT IN (SELECT e.k FROM e)", {{"1"}}},
      {"SELECT 1 AS x FROM t WHERE NOT (t.k IN (SELECT e.k FROM e))", {{"1"}}},
      {"SELECT 1 AS x FROM t WHERE t.k IN (SELECT e.k FROM e)", {}},
      {"SELECT 1 AS x FROM t WHERE t.k NOT IN (SELECT m.k FROM m)", {}},
      {"SELECT m.k FROM m WHERE m.k NOT IN (SELECT e.k FROM e) ORDER BY m.k", {{"NULL"}, {"1"}, {"2"}, {"4"}}},
      {"SELECT m.k FROM m WHERE m.k NOT IN (1, 2) ORDER BY m.k", {{"4"}}},
      {"SELECT 1 AS x FROM t WHERE t.s NOT BETWEEN t.s3 AND 'bd'", {{"1"}}},
      {"SELECT 1 AS x FROM t WHERE NOT (t.s BETWEEN t.s3 AND 'bd')", {{"1"}}},
      {"SELECT 1 AS x FROM t WHERE t.s BETWEEN t.s3 AND 'bd'", {}},
      {"SELECT 1 AS x FROM t WHERE -7 NOT BETWEEN 0 AND NULL", {{"1"}}},
      {"SELECT 1 AS x FROM t WHERE t.k NOT BETWEEN 0 AND 1", {}},
      {"SELECT m.k FROM m WHERE m.f NOT BETWEEN 0 AND 1 ORDER BY m.k", {{"NULL"}, {"4"}}},
      {"SELECT m.k FROM m WHERE m.k NOT BETWEEN m.f AND 3 ORDER BY m.k", {{"4"}}},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST_F(AnswersTest, CaseGivesTheValueOfTheBranchTaken) {
  // Integer and float branches share a column without rounding: key 1 gives 0.5, key 2 gives 2. A
  // NULL key makes m.k > 1 NULL, so that row takes ELSE and gives 3.25.
  const TCase cases[] = {
      {"SELECT CASE s WHEN 'zz' THEN 10 ELSE 2.5 END AS c FROM t", {{"2.5"}}},
      {"SELECT CASE m.s WHEN 'zz' THEN 10 ELSE 2.5 END AS c FROM m ORDER BY m.k", {{"2.5"}, {"10"}, {"2.5"}, {"10"}}},
      {"SELECT CASE WHEN m.k > 1 THEN m.k ELSE m.f END AS c FROM m ORDER BY m.k", {{"3.25"}, {"0.5"}, {"2"}, {"4"}}},
      {"SELECT CASE WHEN m.k > 1 THEN 'big' ELSE NULL END AS c FROM m ORDER BY m.k",
       {{"NULL"}, {"NULL"}, {"big"}, {"big"}}},
      {"SELECT COALESCE(m.f, m.k) AS c FROM m ORDER BY m.k", {{"3.25"}, {"0.5"}, {"2"}, {"-1"}}},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST_F(AnswersTest, ParenthesesAroundAJoinLedByADerivedTable) {
  // Joins and nested queries both open with "((SELECT" here; only what follows the derived table
  // tells them apart. Joining m to itself gives 3 rows, not 4, as the NULL key meets nothing.
  const TCase cases[] = {
      {"SELECT 1 AS x FROM ((SELECT t.k AS k FROM t) d INNER JOIN e ON d.k = e.k)", {}},
      {"SELECT d.k FROM ((SELECT m.k AS k FROM m) d INNER JOIN m ON d.k = m.k) ORDER BY d.k", {{"1"}, {"2"}, {"4"}}},
      {"SELECT d.k, e.k FROM ((SELECT t.k AS k FROM t) AS d LEFT JOIN e ON d.k = e.k)", {{"NULL", "NULL"}}},
      {"SELECT COUNT(*) AS n FROM (((SELECT m.k AS k FROM m) d JOIN m ON d.k = m.k))", {{"3"}}},
      // a query in parentheses still is one
      {"SELECT u.x FROM ((SELECT 1 AS x FROM t) UNION (SELECT 2 AS x FROM t)) u ORDER BY u.x", {{"1"}, {"2"}}},
      {"SELECT u.x FROM ((SELECT 3 AS x FROM t)) u", {{"3"}}},
  };
  Check(std::begin(cases), std::end(cases));
}

TEST_F(AnswersTest, NegatingAnEmptyScalarSubqueryGivesNull) {
  // SUM and MAX over no rows give NULL, which the minus must keep, even where MAX is over text.
  // The -7 is the ordinary path: 1 + 2 + 4, with the NULL key skipped.
  const TCase cases[] = {
      {"SELECT -(SELECT SUM(e.k) FROM e) AS x FROM t", {{"NULL"}}},
      {"SELECT -(SELECT MAX(m.s) FROM m WHERE m.k > 9) AS x FROM t", {{"NULL"}}},
      {"SELECT -(SELECT SUM(m.k) FROM m) AS x FROM t", {{"-7"}}},
      {"SELECT 1 AS x FROM t WHERE -(SELECT SUM(e.k) FROM e) IS NULL", {{"1"}}},
  };
  Check(std::begin(cases), std::end(cases));
}

class DeepTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    TTextRows a, b;
    // v and w run from 1 to 60 without repeats. a.k spans 0 to 6 but b.k only 0 to 4, so the 8 + 8
    // rows of a with key 5 or 6 have no partner in b.
    for (int i = 1; i <= 60; ++i) {
      a.push_back({std::to_string(i % 7), std::to_string(i)});
      b.push_back({std::to_string(i % 5), std::to_string(i)});
    }
    MakeTable(FDatabase, "a", {{"k", atInteger, 0}, {"v", atInteger, 0}}, a);
    MakeTable(FDatabase, "b", {{"k", atInteger, 0}, {"w", atInteger, 0}}, b);
  }
};

// Each of these reads 3,600 outer rows, each running a correlated subquery over
// a 3,600-row join, itself running another: billions of rows without the
// constant false condition being settled once. With it they end at once.
TEST_F(DeepTest, ConstantFalseConditionsEndDeepCorrelatedSubqueries) {
  // The constant replaces {} in the second of three nested levels. The innermost level reaches
  // past the two around it to the outermost b.k.
  const std::string deep =
      "EXISTS (SELECT 1 AS o FROM a a2, b b2 WHERE a2.k = a.k AND EXISTS (SELECT 1 AS o FROM a a3, b b3 "
      "WHERE a3.k = b2.k AND b3.w = a2.v AND {} AND EXISTS (SELECT 1 AS o FROM a a4 WHERE a4.v = b3.w "
      "AND a4.k = b.k)))";
  for (const std::string falsity : {"FALSE", "NULL IS NOT NULL", "(1 = 0 OR 2 < 1)"}) {
    std::string condition = deep;
    condition.replace(condition.find("{}"), 2, falsity);
    SCOPED_TRACE(condition);
    EXPECT_EQ(Run("SELECT COUNT(*) AS n FROM a, b WHERE " + condition), (TTextRows{{"0"}}));
    EXPECT_EQ(Run("SELECT COUNT(*) AS n FROM a, b WHERE NOT " + condition), (TTextRows{{"3600"}}));
    // Here b belongs to the counting subquery and a to the statement around it. NOT makes the
    // condition true, so a row with a.k from 0 to 4 counts 12 partners and passes: 60 - 16 = 44.
    EXPECT_EQ(Run("SELECT COUNT(*) AS n FROM a WHERE (SELECT COUNT(*) AS c FROM b WHERE b.k = a.k AND NOT " +
                  condition + ") > 11"),
              (TTextRows{{"44"}}));
  }
  // a true constant leaves the subquery to be run, with its answer
  EXPECT_EQ(Run("SELECT COUNT(*) AS n FROM a WHERE EXISTS (SELECT 1 AS o FROM b WHERE b.w = a.v AND 1 = 1)"),
            (TTextRows{{"60"}}));
  // an aggregate gives its row over no rows: that subquery is not empty
  EXPECT_EQ(Run("SELECT COUNT(*) AS n FROM a WHERE EXISTS (SELECT COUNT(*) AS c FROM b WHERE b.w = a.v AND FALSE)"),
            (TTextRows{{"60"}}));
  EXPECT_EQ(Run("SELECT COUNT(*) AS n FROM a WHERE a.v IN (SELECT b.w FROM b WHERE FALSE)"), (TTextRows{{"0"}}));
  // NOT IN over no rows is true, so all 60 rows stay, although the subquery also reads a.k.
  EXPECT_EQ(Run("SELECT COUNT(*) AS n FROM a WHERE a.v NOT IN (SELECT b.w FROM b WHERE b.k = a.k AND FALSE)"),
            (TTextRows{{"60"}}));
}

}  // namespace
}  // namespace engine::testing
