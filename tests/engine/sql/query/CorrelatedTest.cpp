// Subqueries that read the row of the query around them, and the rule that every
// part of a condition must find an operator to test it.
#include <gtest/gtest.h>

#include "QueryFixture.h"
#include "tests/support/TesErrors.h"

namespace engine::testing {
namespace {

TEST_F(QueryTest, CorrelatedSubqueriesSeeTheOuterRow) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Values;
  };
  const TCase cases[] = {
      {"SELECT ZIPCODE FROM CONTACTS C WHERE EXISTS (SELECT * FROM ORDERS O WHERE O.PLACE = C.PLACE) "
       "ORDER BY ZIPCODE",
       {"1000", "3000", "4000", "6000"}},
      {"SELECT ZIPCODE FROM CONTACTS C WHERE NOT EXISTS (SELECT * FROM ORDERS O WHERE O.PLACE = C.PLACE) "
       "ORDER BY ZIPCODE",
       {"0500", "2000", "5000"}},
      // unqualified outer name, and the outer table's own name as qualifier
      {"SELECT ZIPCODE FROM CONTACTS WHERE EXISTS (SELECT * FROM NUMBERS WHERE LABEL = 'n1' AND "
       "CONTACTS.ZIPCODE = '2000')",
       {"2000"}},
      {"SELECT N FROM NUMBERS X WHERE N <= 12 AND N IN (SELECT Y.N * 2 FROM NUMBERS Y WHERE Y.R = X.R) ORDER BY N",
       {"6", "12"}},
      {"SELECT N FROM NUMBERS X WHERE N <= 8 AND N NOT IN (SELECT Y.N * 2 FROM NUMBERS Y WHERE Y.R = X.R) "
       "ORDER BY N",
       {"1", "2", "3", "4", "5", "7", "8"}},
      {"SELECT N FROM NUMBERS X WHERE N <= 6 AND N < ANY (SELECT Y.N FROM NUMBERS Y WHERE Y.N <= 6 AND Y.R = X.R) "
       "ORDER BY N",
       {"1", "2", "3"}},
      {"SELECT N FROM NUMBERS X WHERE N <= 6 AND N >= ALL (SELECT Y.N FROM NUMBERS Y WHERE Y.N <= 6 AND Y.R = X.R) "
       "ORDER BY N",
       {"4", "5", "6"}},
      {"SELECT N FROM NUMBERS X WHERE N = (SELECT MAX(Y.N) FROM NUMBERS Y WHERE Y.R = X.R) ORDER BY N",
       {"28", "29", "30"}},
      // the middle subquery names no outer field, but the one inside it does: it
      // must run again for every contact
      // in a join, the subquery reads the table of the join's right side
      {"SELECT N FROM CONTACTS C, NUMBERS X WHERE C.ZIPCODE = '3000' AND X.N < 8 AND "
       "EXISTS (SELECT * FROM ORDERS O WHERE O.AMOUNT = X.N AND O.PLACE = C.PLACE)",
       {"5"}},
      {"SELECT C.ZIPCODE FROM CONTACTS C LEFT JOIN ORDERS O ON O.PLACE = C.PLACE WHERE O.AMOUNT IS NULL AND "
       "NOT EXISTS (SELECT * FROM NUMBERS X WHERE X.LABEL = C.ZIPCODE) ORDER BY C.ZIPCODE",
       {"0500", "2000", "5000"}},
      {"SELECT ZIPCODE FROM CONTACTS C WHERE EXISTS (SELECT * FROM ORDERS O WHERE O.AMOUNT > 6 AND "
       "EXISTS (SELECT * FROM NUMBERS N WHERE N.N = O.AMOUNT AND O.PLACE = C.PLACE)) ORDER BY ZIPCODE",
       {"1000", "4000"}},
      // a name the subquery's own table has is the subquery's, not the outer one
      {"SELECT N FROM NUMBERS WHERE N <= 3 AND EXISTS (SELECT * FROM NUMBERS WHERE N = 30) ORDER BY N",
       {"1", "2", "3"}},
      {"SELECT PLACE FROM ORDERS O GROUP BY PLACE "
       "HAVING COUNT(*) = (SELECT COUNT(*) FROM CONTACTS C WHERE C.PLACE = O.PLACE) ORDER BY PLACE",
       {"Amsterdam"}},
  };
  for (const TCase& c : cases) {
    for (const bool live : {false, true}) {
      SCOPED_TRACE(std::string(c.Text) + (live ? " live" : ""));
      EXPECT_EQ(Column(c.Text, live), c.Values);
    }
  }
  FExecutor->Close();
  EXPECT_TRUE(FTemp.GetTablesList().empty());
}

TEST_F(QueryTest, CorrelatedSubqueriesInTheSelectList) {
  EXPECT_EQ(
      Run("SELECT ZIPCODE, (SELECT COUNT(*) FROM ORDERS O WHERE O.PLACE = C.PLACE) FROM CONTACTS C "
          "ORDER BY ZIPCODE"),
      (TTextRows{
          {"0500", "0"}, {"1000", "2"}, {"2000", "0"}, {"3000", "1"}, {"4000", "2"}, {"5000", "0"}, {"6000", "1"}}));
  // the outer field itself as the subquery's column
  EXPECT_EQ(Run("SELECT ZIPCODE, (SELECT C.PLACE FROM NUMBERS WHERE N = 1) AS P FROM CONTACTS C ORDER BY ZIPCODE"),
            (TTextRows{{"0500", "NULL"},
                       {"1000", "Amsterdam"},
                       {"2000", "Dublin"},
                       {"3000", "Rotterdam"},
                       {"4000", "Amsterdam"},
                       {"5000", "Utrecht"},
                       {"6000", "Rotterdam"}}));
  // per group: the grouped field of the group's row
  EXPECT_EQ(Run("SELECT PLACE, (SELECT COUNT(*) FROM CONTACTS C WHERE C.PLACE = O.PLACE) FROM ORDERS O "
                "GROUP BY PLACE ORDER BY PLACE"),
            (TTextRows{{"Amsterdam", "2"}, {"Paris", "0"}, {"Rotterdam", "2"}}));
  FExecutor->Close();
  EXPECT_TRUE(FTemp.GetTablesList().empty());
}

TEST_F(QueryTest, ConditionsThatFindNoOperator) {
  struct TCase {
    const char* Text;
    int32_t Native;
  };
  const TCase cases[] = {
      {"SELECT N FROM NUMBERS WHERE NOSUCH = 1", 30144},
      {"SELECT N FROM NUMBERS WHERE N = 1 AND NUMBERS.NOSUCH = 1", 30144},
      // neither the subquery's tables nor the outer row have the field
      {"SELECT N FROM NUMBERS WHERE EXISTS (SELECT * FROM ORDERS WHERE NOSUCH = 1)", 30144},
      {"SELECT ZIPCODE, (SELECT COUNT(*) FROM ORDERS O WHERE O.PLACE = X.PLACE) FROM CONTACTS C", 30144},
      // the outer row has the name twice
      {"SELECT C.ZIPCODE FROM CONTACTS C, ORDERS O WHERE EXISTS (SELECT * FROM NUMBERS WHERE N = 1 AND "
       "PLACE = 'Paris')",
       10405},
      {"SELECT PLACE FROM ORDERS GROUP BY PLACE HAVING NOTE = 'a'", 20244},
      {"SELECT PLACE FROM ORDERS GROUP BY PLACE HAVING COUNT(*) > 1 AND AMOUNT > 1", 20244},
  };
  for (const TCase& c : cases) {
    for (const bool live : {false, true}) {
      SCOPED_TRACE(std::string(c.Text) + (live ? " live" : ""));
      EXPECT_EQ(NativeOf([&] { Run(c.Text, live); }), c.Native);
    }
  }
  EXPECT_TRUE(FTemp.GetTablesList().empty());
}

}  // namespace
}  // namespace engine::testing
