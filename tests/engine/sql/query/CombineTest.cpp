// Queries over several inputs: joins, set operations and derived tables.
#include <gtest/gtest.h>

#include "QueryFixture.h"
#include "tests/support/TesErrors.h"

namespace engine::testing {
namespace {

// Checks queries that draw on more than one input by their rows, column names or error numbers.
// SetUp adds three small tables to those of the base fixture, which also supplies CONTACTS,
// NUMBERS and ORDERS. Repeated, one-sided and NULL keys in pairs and others let the same two
// tables tell join kinds and set operations apart. Tests loop over a list of cases or check single
// statements; statements that must fail go through NativeOf for the error number and MessageOf for
// the text.
class CombineTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    MakeTable(FDatabase, "towns", {{"place", atString, 30}, {"country", atString, 20}},
              {{"Amsterdam", "NL"}, {"Rotterdam", "NL"}, {"Dublin", "IE"}, {"Berlin", "DE"}});
    // Key 1 is twice in both pairs and others, 2 only in pairs, 3 only in others, and NULL once in
    // each. An equality join therefore gives 2 * 2 = 4 rows, and c, n, z and m mark the unmatched
    // ones.
    MakeTable(FDatabase, "pairs", {{"k", atInteger, 0}, {"v", atString, 5}},
              {{"1", "a"}, {"1", "b"}, {"2", "c"}, {"NULL", "n"}});
    MakeTable(FDatabase, "others", {{"k", atInteger, 0}, {"w", atString, 5}},
              {{"1", "x"}, {"1", "y"}, {"3", "z"}, {"NULL", "m"}});
  }
};

TEST_F(CombineTest, JoinKindsKeepTheirUnmatchedRows) {
  struct TCase {
    const char* Text;
    TTextRows Rows;
  };
  // Statements name tables and fields in upper case though they are made in lower case, so these
  // cases also rely on names matching regardless of case. In the last one, keys 1, 1 and 2 are
  // each below 3 alone, so a, b and c pair with z.
  const TCase cases[] = {
      {"SELECT V, W FROM PAIRS P INNER JOIN OTHERS O ON P.K = O.K ORDER BY V, W",
       {{"a", "x"}, {"a", "y"}, {"b", "x"}, {"b", "y"}}},
      {"SELECT V, W FROM PAIRS P JOIN OTHERS O ON O.K = P.K ORDER BY V, W",
       {{"a", "x"}, {"a", "y"}, {"b", "x"}, {"b", "y"}}},
      // NULL keys meet nothing, not even another NULL
      {"SELECT V, W FROM PAIRS P LEFT JOIN OTHERS O ON P.K = O.K ORDER BY V, W",
       {{"a", "x"}, {"a", "y"}, {"b", "x"}, {"b", "y"}, {"c", "NULL"}, {"n", "NULL"}}},
      {"SELECT V, W FROM PAIRS P RIGHT OUTER JOIN OTHERS O ON P.K = O.K ORDER BY W, V",
       {{"NULL", "m"}, {"a", "x"}, {"b", "x"}, {"a", "y"}, {"b", "y"}, {"NULL", "z"}}},
      {"SELECT V, W FROM PAIRS P FULL JOIN OTHERS O ON P.K = O.K WHERE V IS NULL OR W IS NULL ORDER BY V, W",
       {{"NULL", "m"}, {"NULL", "z"}, {"c", "NULL"}, {"n", "NULL"}}},
      {"SELECT V, W FROM PAIRS JOIN OTHERS USING (K) WHERE V = 'a' ORDER BY W", {{"a", "x"}, {"a", "y"}}},
      {"SELECT V, W FROM PAIRS NATURAL JOIN OTHERS WHERE W = 'y' ORDER BY V", {{"a", "y"}, {"b", "y"}}},
      // the rest of ON decides the match, so the left row stays with NULLs
      {"SELECT V, W FROM PAIRS P LEFT JOIN OTHERS O ON P.K = O.K AND O.W = 'y' WHERE P.K = 1 ORDER BY V",
       {{"a", "y"}, {"b", "y"}}},
      {"SELECT V, W FROM PAIRS P LEFT JOIN OTHERS O ON P.K = O.K AND O.W = 'q' WHERE P.K = 1 ORDER BY V",
       {{"a", "NULL"}, {"b", "NULL"}}},
      // a WHERE on the NULL-extended side filters after the join
      {"SELECT V FROM PAIRS P LEFT JOIN OTHERS O ON P.K = O.K WHERE O.W IS NULL ORDER BY V", {{"c"}, {"n"}}},
      {"SELECT V, W FROM PAIRS P JOIN OTHERS O ON P.K < O.K ORDER BY V, W", {{"a", "z"}, {"b", "z"}, {"c", "z"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Run(c.Text), c.Rows);
  }
}

TEST_F(CombineTest, LeftJoinOfContactsKeepsContactsWithoutATown) {
  const auto rows =
      Run("SELECT C.COMPANYORNAME, T.COUNTRY FROM CONTACTS C LEFT JOIN TOWNS T ON C.PLACE = T.PLACE "
          "ORDER BY C.COMPANYORNAME");
  // Each place is in towns once, so the join must neither repeat nor drop a contact. ASSERT ends
  // the test here, as the loop would pass over missing rows unnoticed.
  ASSERT_EQ(rows.size(), ContactRows().size());
  for (const auto& row : rows) {
    const bool noTown = row[0] == "BLACKSMITH" || row[0] == "Zeta";  // Utrecht and NULL are not towns
    EXPECT_EQ(row[1] == "NULL", noTown) << row[0];
  }
}

TEST_F(CombineTest, CommaListsAreCrossJoinsFilteredByWhere) {
  // No condition tests the keys, so rows with NULL count too: 4 * 4 = 16, and 16 * 4 = 64 with
  // towns.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM PAIRS, OTHERS"), (TTextRows{{"16"}}));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM PAIRS CROSS JOIN OTHERS CROSS JOIN TOWNS"), (TTextRows{{"64"}}));
  EXPECT_EQ(Run("SELECT V, W FROM PAIRS, OTHERS WHERE PAIRS.K = OTHERS.K AND V = 'b' ORDER BY W"),
            (TTextRows{{"b", "x"}, {"b", "y"}}));
  // the same field name on both sides must be qualified
  EXPECT_EQ(NativeOf([&] { Run("SELECT K FROM PAIRS, OTHERS"); }), 10405);
  // With * a repeated name is no error: the second k becomes k_1, which keeps the column names
  // distinct.
  const auto names = Names("SELECT * FROM PAIRS, OTHERS");
  EXPECT_EQ(names, (std::vector<std::string>{"k", "v", "k_1", "w"}));
  EXPECT_EQ(Run("SELECT O.*, P.V FROM PAIRS P JOIN OTHERS O ON P.K = O.K WHERE P.V = 'a' ORDER BY O.W"),
            (TTextRows{{"1", "x", "a"}, {"1", "y", "a"}}));
}

TEST_F(CombineTest, JoinFieldErrors) {
  // The number tells which side lacks the USING field: 10332 for the right table, 10331 for the
  // left.
  EXPECT_EQ(NativeOf([&] { Run("SELECT * FROM PAIRS JOIN TOWNS USING (K)"); }), 10332);
  EXPECT_EQ(NativeOf([&] { Run("SELECT * FROM TOWNS JOIN PAIRS USING (K)"); }), 10331);
  // A join refused for its fields must leave no temporary table behind.
  EXPECT_TRUE(FTemp.GetTablesList().empty());
}

TEST_F(CombineTest, SetOperationsWithAndWithoutAll) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Values;
  };
  // The keys are 1, 1, 2, NULL on the left and 1, 1, 3, NULL on the right. Without ALL a value
  // comes once; with ALL copies count. EXCEPT ALL against the x row removes one of the two 1s, and
  // INTERSECT ALL keeps the smaller count: one 1 against x, two against x and y. In the last case
  // the parenthesised INTERSECT yields a single 'a', although towns supplies four.
  const TCase cases[] = {
      {"SELECT K FROM PAIRS UNION SELECT K FROM OTHERS ORDER BY 1", {"NULL", "1", "2", "3"}},
      {"SELECT K FROM PAIRS UNION ALL SELECT K FROM OTHERS ORDER BY 1", {"NULL", "NULL", "1", "1", "1", "1", "2", "3"}},
      {"SELECT K FROM PAIRS EXCEPT SELECT K FROM OTHERS ORDER BY 1", {"2"}},
      {"SELECT K FROM PAIRS MINUS SELECT K FROM OTHERS WHERE K = 1 ORDER BY 1", {"NULL", "2"}},
      {"SELECT K FROM PAIRS EXCEPT ALL SELECT K FROM OTHERS WHERE W = 'x' ORDER BY 1", {"NULL", "1", "2"}},
      {"SELECT K FROM PAIRS INTERSECT SELECT K FROM OTHERS ORDER BY 1", {"NULL", "1"}},
      // set operations take NULL as equal to NULL
      {"SELECT K FROM PAIRS INTERSECT ALL SELECT K FROM OTHERS WHERE W <> 'y' ORDER BY 1", {"NULL", "1"}},
      {"SELECT K FROM PAIRS INTERSECT ALL SELECT K FROM OTHERS WHERE W = 'x' OR W = 'y' ORDER BY 1", {"1", "1"}},
      // the ORDER BY of the right-most block sorts the whole
      {"SELECT V FROM PAIRS UNION SELECT W FROM OTHERS ORDER BY 1 DESC", {"z", "y", "x", "n", "m", "c", "b", "a"}},
      {"SELECT W FROM OTHERS WHERE K = 3 UNION (SELECT V FROM PAIRS INTERSECT SELECT 'a' FROM TOWNS) ORDER BY 1",
       {"a", "z"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Column(c.Text), c.Values);
  }
}

TEST_F(CombineTest, SetOperationColumnsComeFromTheLeftOrByName) {
  EXPECT_EQ(Names("SELECT V AS LETTER, K FROM PAIRS UNION SELECT W, K FROM OTHERS"),
            (std::vector<std::string>{"LETTER", "k"}));
  // CORRESPONDING pairs columns by name, not position: K is first on the left and second on the
  // right. V and W have no partner and drop out.
  EXPECT_EQ(Run("SELECT K, V FROM PAIRS WHERE V = 'c' UNION CORRESPONDING SELECT W, K FROM OTHERS WHERE W = 'z'"
                " ORDER BY K"),
            (TTextRows{{"2"}, {"3"}}));
  EXPECT_EQ(Run("SELECT K, V FROM PAIRS WHERE V = 'c' UNION CORRESPONDING BY (K) SELECT K, W FROM OTHERS "
                "WHERE W = 'z' ORDER BY 1 DESC"),
            (TTextRows{{"3"}, {"2"}}));
  // a longer text on the right still fits the left's column
  EXPECT_EQ(Column("SELECT V FROM PAIRS WHERE K = 2 UNION SELECT COUNTRY || ' long text' FROM TOWNS WHERE "
                   "COUNTRY = 'DE' ORDER BY 1"),
            (std::vector<std::string>{"c", "DE long text"}));
}

TEST_F(CombineTest, SetOperationErrors) {
  struct TCase {
    const char* Text;
    int32_t Native;
    const char* Message;
  };
  // L1 and L2 are the column counts of the left and right query. V and W share no name, hence an
  // item count of 0.
  const TCase cases[] = {
      {"SELECT K, V FROM PAIRS UNION SELECT K FROM OTHERS", 10276, "L1 = 2, L2 = 1"},
      {"SELECT K FROM PAIRS INTERSECT SELECT K, W FROM OTHERS", 10276, "L1 = 1, L2 = 2"},
      {"SELECT V FROM PAIRS UNION CORRESPONDING SELECT W FROM OTHERS", 10337, "item count = 0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(NativeOf([&] { Run(c.Text); }), c.Native);
    // Only a part of the message is compared, so its other wording may change.
    EXPECT_NE(MessageOf([&] { Run(c.Text); }).find(c.Message), std::string::npos);
  }
}

TEST_F(CombineTest, DerivedTablesArePlannedOnTheirOwn) {
  // Key 1 has two rows, 2 and NULL one each, so only (1, 2) passes. The outer WHERE can test the
  // count because D.C is an ordinary column there.
  EXPECT_EQ(Run("SELECT D.K, D.C FROM (SELECT K, COUNT(*) AS C FROM PAIRS GROUP BY K) D WHERE D.C > 1"),
            (TTextRows{{"1", "2"}}));
  // the inner TOP applies before the outer WHERE
  EXPECT_EQ(Column("SELECT N FROM (SELECT TOP 3 N FROM NUMBERS ORDER BY N DESC) T WHERE N < 30 ORDER BY N"),
            (std::vector<std::string>{"28", "29"}));
  // the outer copy takes the types the inner query settled on when it ran
  EXPECT_EQ(Run("SELECT * FROM (SELECT PLACE, SUM(AMOUNT) S FROM ORDERS GROUP BY PLACE) T WHERE S > 6"),
            (TTextRows{{"Amsterdam", "40"}, {"Paris", "7"}}));
  EXPECT_EQ(Run("SELECT * FROM (SELECT UPPER(COUNTRY) || ' and more' AS C FROM TOWNS WHERE PLACE = 'Dublin') T"),
            (TTextRows{{"IE and more"}}));
  // The inner * also passes on PLACE, which the outer ON needs though the select list leaves it
  // out.
  EXPECT_EQ(Run("SELECT T.COUNTRY, C.COMPANYORNAME FROM (SELECT * FROM TOWNS WHERE COUNTRY = 'IE') T "
                "JOIN CONTACTS C ON C.PLACE = T.PLACE"),
            (TTextRows{{"IE", "O'Brien & Sons"}}));
}

}  // namespace
}  // namespace engine::testing
