// Grouping with aggregates and HAVING, and subqueries of every kind.
#include <gtest/gtest.h>

#include "QueryFixture.h"
#include "tests/support/TesErrors.h"

namespace engine::testing {
namespace {

// Checks grouping, HAVING and subqueries by comparing complete results, or error numbers, with
// expected values written beside each query. The tests are mostly tables of cases run in a loop,
// with the query text added to a failure through a scoped trace. They share the fixture's small
// tables and its executor. The error tests also require that TEMP holds no tables afterwards, and
// the subquery cases run both with and without a live request.
TEST_F(QueryTest, GroupByComputesEveryAggregatePerGroup) {
  // Paris shows how NULL is treated: of its two orders one has no amount, so COUNT(*) is 2,
  // COUNT(AMOUNT) is 1 and the average is 7, not 3.5.
  const auto rows =
      Run("SELECT PLACE, COUNT(*), COUNT(AMOUNT), SUM(AMOUNT), AVG(AMOUNT), MIN(AMOUNT), MAX(AMOUNT), MIN(NOTE), "
          "MAX(NOTE) FROM ORDERS GROUP BY PLACE ORDER BY PLACE");
  EXPECT_EQ(rows, (TTextRows{{"Amsterdam", "2", "2", "40", "20", "10", "30", "a", "a"},
                             {"Paris", "2", "1", "7", "7", "7", "7", "c", "d"},
                             {"Rotterdam", "1", "1", "5", "5", "5", "5", "b", "b"}}));
  // A plain field takes the table's own spelling, an alias is used as written, and an unnamed item
  // is called Expr plus its position counted from 0: the third item is Expr2.
  EXPECT_EQ(Names("SELECT PLACE, COUNT(*) AS N, SUM(AMOUNT) FROM ORDERS GROUP BY PLACE"),
            (std::vector<std::string>{"place", "N", "Expr2"}));
}

TEST_F(QueryTest, HavingAndExpressionsOverGroups) {
  struct TCase {
    const char* Text;
    TTextRows Rows;
  };
  // Expected rows are in output order. The sums can be checked by hand: N runs from 1 to 30 and R
  // is N modulo 3, so the group R = 1 holds 1, 4, ... 28 and sums to 145. For Amsterdam,
  // SUM(AMOUNT) * 2 + COUNT(*) is 40 * 2 + 2 = 82. Over no rows COUNT gives 0, while MAX, SUM and
  // AVG give NULL.
  const TCase cases[] = {
      {"SELECT PLACE FROM ORDERS GROUP BY PLACE HAVING COUNT(*) > 1 ORDER BY PLACE", {{"Amsterdam"}, {"Paris"}}},
      {"SELECT PLACE, SUM(AMOUNT) FROM ORDERS GROUP BY PLACE HAVING SUM(AMOUNT) >= 7 AND PLACE <> 'Paris'",
       {{"Amsterdam", "40"}}},
      {"SELECT PLACE, SUM(AMOUNT) * 2 + COUNT(*) FROM ORDERS GROUP BY PLACE ORDER BY 2 DESC",
       {{"Amsterdam", "82"}, {"Paris", "16"}, {"Rotterdam", "11"}}},
      {"SELECT PLACE || ':' || COUNT(*) FROM ORDERS WHERE AMOUNT > 5 GROUP BY PLACE ORDER BY 1",
       {{"Amsterdam:2"}, {"Paris:1"}}},
      {"SELECT R, COUNT(*), SUM(N) FROM NUMBERS GROUP BY R HAVING MIN(N) < 2", {{"1", "10", "145"}}},
      // no GROUP BY: one group, even of no rows
      {"SELECT COUNT(*), MAX(N), SUM(N) FROM NUMBERS", {{"30", "30", "465"}}},
      {"SELECT COUNT(*), COUNT(N), MAX(N), SUM(N), AVG(N) FROM NUMBERS WHERE N > 100",
       {{"0", "0", "NULL", "NULL", "NULL"}}},
      {"SELECT COUNT(DISTINCT R) FROM NUMBERS", {{"3"}}},
      // GROUP BY may name a computed item by its alias
      {"SELECT CASE WHEN N < 11 THEN 'small' ELSE 'big' END AS SIZE, COUNT(*) FROM NUMBERS GROUP BY SIZE "
       "ORDER BY SIZE",
       {{"big", "20"}, {"small", "10"}}},
      {"SELECT R * 2 AS D, SUM(N) FROM NUMBERS GROUP BY D ORDER BY D DESC", {{"4", "155"}, {"2", "145"}, {"0", "165"}}},
      // or, without an alias, by the name the select list gives it; ORDER BY and
      // HAVING may name it too
      {"SELECT UPPER(PLACE), COUNT(*) FROM ORDERS GROUP BY Expr1 ORDER BY Expr1",
       {{"AMSTERDAM", "2"}, {"PARIS", "2"}, {"ROTTERDAM", "1"}}},
      {"SELECT COUNT(*), R * 2, SUM(N) FROM NUMBERS GROUP BY Expr2 HAVING Expr2 > 0 ORDER BY Expr2 DESC",
       {{"10", "4", "155"}, {"10", "2", "145"}}},
      {"SELECT PLACE, AMOUNT * 2, COUNT(*) FROM ORDERS WHERE AMOUNT IS NOT NULL GROUP BY PLACE, Expr1 "
       "ORDER BY PLACE, 2",
       {{"Amsterdam", "20", "1"}, {"Amsterdam", "60", "1"}, {"Paris", "14", "1"}, {"Rotterdam", "10", "1"}}},
      {"SELECT PLACE FROM ORDERS GROUP BY PLACE HAVING COUNT(*) > 5", {}},
      // HAVING and WHERE may name select-list aliases
      {"SELECT PLACE, SUM(AMOUNT) AS TOTAL FROM ORDERS GROUP BY PLACE HAVING TOTAL > 6 ORDER BY TOTAL",
       {{"Paris", "7"}, {"Amsterdam", "40"}}},
      {"SELECT N * 2 AS D FROM NUMBERS WHERE D > 54 AND R = 0 ORDER BY D", {{"60"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Run(c.Text), c.Rows);
  }
  // an alias in WHERE makes even a plain field list a copy
  EXPECT_EQ(Run("SELECT N AS X FROM NUMBERS WHERE X < 3 ORDER BY X DESC", true), (TTextRows{{"2"}, {"1"}}));
  // Refers to the query just run, which asked for a live result and was given a copy.
  EXPECT_FALSE(FExecutor->IsLive());
}

TEST_F(QueryTest, GroupingErrors) {
  struct TCase {
    const char* Text;
    int32_t Native;
  };
  // The number depends on where the ungrouped field stands: alone in the select list 10342, inside
  // an expression 20269, in HAVING 20244. An unknown GROUP BY field and a SUM over text have
  // numbers of their own.
  const TCase cases[] = {
      {"SELECT PLACE, NOTE FROM ORDERS GROUP BY PLACE", 10342},
      {"SELECT NOTE, COUNT(*) FROM ORDERS", 10342},
      {"SELECT PLACE FROM ORDERS GROUP BY NOSUCHFIELD", 20245},
      {"SELECT PLACE, NOTE || 'x' FROM ORDERS GROUP BY PLACE", 20269},
      {"SELECT PLACE FROM ORDERS GROUP BY PLACE HAVING NOTE = 'a'", 20244},
      {"SELECT SUM(NOTE) FROM ORDERS", 30127},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(NativeOf([&] { Run(c.Text); }), c.Native);
  }
  // A refused query must not leave a half-made result behind.
  EXPECT_TRUE(FTemp.GetTablesList().empty());
}

TEST_F(QueryTest, SubqueriesOfEveryKind) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Values;
  };
  // The orders' amounts are 5, 7, 10, 30 and one NULL. NOT IN and ALL filter the NULL out, since
  // comparing with it is unknown and would reject rows that should pass. With amounts below 10, >=
  // ALL means at least 7, which leaves 7 and 8 under 9. For ANY, the NULL from Paris adds no
  // match, so N must be below 7.
  const TCase cases[] = {
      {"SELECT N FROM NUMBERS WHERE N = (SELECT MAX(AMOUNT) FROM ORDERS)", {"30"}},
      {"SELECT (SELECT COUNT(*) FROM ORDERS) FROM NUMBERS WHERE N = 1", {"5"}},
      {"SELECT N FROM NUMBERS WHERE N IN (SELECT AMOUNT FROM ORDERS) ORDER BY N", {"5", "7", "10", "30"}},
      {"SELECT N FROM NUMBERS WHERE N < 8 AND N NOT IN (SELECT AMOUNT FROM ORDERS WHERE AMOUNT IS NOT NULL) "
       "ORDER BY N",
       {"1", "2", "3", "4", "6"}},
      {"SELECT N FROM NUMBERS WHERE N < 3 AND EXISTS (SELECT * FROM ORDERS WHERE PLACE = 'Paris')", {"1", "2"}},
      {"SELECT N FROM NUMBERS WHERE EXISTS (SELECT * FROM ORDERS WHERE PLACE = 'Oslo')", {}},
      {"SELECT N FROM NUMBERS WHERE N > ALL (SELECT AMOUNT FROM ORDERS WHERE AMOUNT IS NOT NULL) ORDER BY N", {}},
      {"SELECT N FROM NUMBERS WHERE N >= ALL (SELECT AMOUNT FROM ORDERS WHERE AMOUNT < 10) AND N < 9 ORDER BY N",
       {"7", "8"}},
      {"SELECT N FROM NUMBERS WHERE N < ANY (SELECT AMOUNT FROM ORDERS WHERE PLACE = 'Paris') ORDER BY N",
       {"1", "2", "3", "4", "5", "6"}},
      {"SELECT N FROM NUMBERS WHERE N = SOME (SELECT AMOUNT FROM ORDERS) ORDER BY N", {"5", "7", "10", "30"}},
      {"SELECT PLACE FROM CONTACTS WHERE PLACE IN (SELECT PLACE FROM ORDERS GROUP BY PLACE HAVING COUNT(*) > 1)",
       {"Amsterdam", "Amsterdam"}},
  };
  for (const TCase& c : cases) {
    // A live request may change how the rows are read, but never which rows come back or their
    // order.
    for (const bool live : {false, true}) {
      SCOPED_TRACE(std::string(c.Text) + (live ? " live" : ""));
      EXPECT_EQ(Column(c.Text, live), c.Values);
    }
  }
}

TEST_F(QueryTest, ScalarSubqueryMustGiveOneRowOfOneColumn) {
  struct TCase {
    const char* Text;
    int32_t Native;
  };
  // Several rows, no row and two columns are told apart by number. An empty subquery is an error
  // here, not a NULL.
  const TCase cases[] = {
      {"SELECT N FROM NUMBERS WHERE N = (SELECT AMOUNT FROM ORDERS)", 20247},
      {"SELECT N FROM NUMBERS WHERE N = (SELECT AMOUNT FROM ORDERS WHERE PLACE = 'Oslo')", 20249},
      {"SELECT N FROM NUMBERS WHERE N = (SELECT AMOUNT, PLACE FROM ORDERS)", 20246},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(NativeOf([&] { Run(c.Text); }), c.Native);
  }
  // Also holds when the subquery fails after the outer query has been started.
  EXPECT_TRUE(FTemp.GetTablesList().empty());
}

}  // namespace
}  // namespace engine::testing
