// UPDATE and DELETE whose subqueries read the row being tested, run through the
// query layer's executor.
#include <gtest/gtest.h>

#include "tests/engine/sql/statements/StatementsFixture.h"

namespace engine::testing {
namespace {

class TCorrelatedModify : public TStatementsTest {
 protected:
  void SetUp() override {
    TStatementsTest::SetUp();
    Run("CREATE TABLE towns (place VARCHAR(10), size INTEGER)");
    Run("INSERT INTO towns VALUES ('Ede', 3), ('Oss', 5)");
  }
  // src as new, its ids counted from 1 again
  void MakeSource() {
    Run("DROP TABLE IF EXISTS src");
    Run("CREATE TABLE src (id AUTOINC, name VARCHAR(10), place VARCHAR(10))");
    Run("INSERT INTO src (name, place) VALUES ('Ann', 'Ede'), ('Bob', 'Oss'), ('Cy', 'Ede'), ('Dee', 'Epe')");
  }
};

TEST_F(TCorrelatedModify, StatementsTestEachRowAgainstItsOwnSubqueryRows) {
  struct TCase {
    const char* Sql;
    int64_t Rows;
    std::vector<std::string> After;
  };
  const TCase cases[] = {
      {"DELETE FROM src WHERE NOT EXISTS (SELECT * FROM towns WHERE towns.place = src.place)",
       1,
       {"1|Ann|Ede", "2|Bob|Oss", "3|Cy|Ede"}},
      {"DELETE FROM src s WHERE s.name IN (SELECT s.name FROM towns t WHERE t.size = 3 AND t.place = s.place)",
       2,
       {"2|Bob|Oss", "4|Dee|Epe"}},
      {"UPDATE src SET place = (SELECT t.place || '!' FROM towns t WHERE t.place = src.place) "
       "WHERE EXISTS (SELECT * FROM towns t WHERE t.place = src.place AND t.size > 4)",
       1,
       {"1|Ann|Ede", "2|Bob|Oss!", "3|Cy|Ede", "4|Dee|Epe"}},
      {"UPDATE src SET name = (SELECT COUNT(*) FROM src o WHERE o.place = src.place)",
       4,
       {"1|2|Ede", "2|1|Oss", "3|2|Ede", "4|1|Epe"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    MakeSource();
    EXPECT_EQ(Run(c.Sql), c.Rows);
    EXPECT_EQ(Rows("src"), c.After);
  }
  // a subquery naming a field neither it nor the row has
  EXPECT_EQ(NativeOf([&] { Run("DELETE FROM src WHERE EXISTS (SELECT * FROM towns WHERE nosuch = 1)"); }), 30144);
  EXPECT_EQ(Rows("src").size(), 4u);
}

}  // namespace
}  // namespace engine::testing
