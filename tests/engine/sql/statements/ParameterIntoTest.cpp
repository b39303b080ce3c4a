// INSERT values that are parameters without a type, and SELECT ... INTO a table
// of the in-memory database, run through the query layer's executor.
#include <gtest/gtest.h>

#include "tests/engine/sql/statements/StatementsFixture.h"

namespace engine::testing {
namespace {

class TParamsAndInto : public TStatementsTest {
 protected:
  void SetUp() override {
    TStatementsTest::SetUp();
    Run("CREATE TABLE src (id AUTOINC, name VARCHAR(10), place VARCHAR(10))");
    Run("INSERT INTO src (name, place) VALUES ('Ann', 'Ede'), ('Bob', 'Oss')");
  }
  TTesSQLParam& Param(const std::string& name) {
    if (TTesSQLParam* found = FExecutor->Params().Find(name)) return *found;
    return FExecutor->Params().Add(name);
  }
};

TEST_F(TParamsAndInto, AParameterWithoutATypeIsNotStoredAsNull) {
  Param("p");  // neither a value nor a type
  struct TCase {
    const char* Sql;
    int32_t Native;
  };
  const TCase cases[] = {
      {"INSERT INTO src (name) VALUES (:p)", 30356},
      {"INSERT INTO src (name, place) VALUES ('Cy', 'Ede'), ('Dee', :p)", 30356},
      {"INSERT INTO src (place, name) VALUES (?, 'Eve')", 30356},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(NativeOf([&] { Run(c.Sql); }), c.Native);
  }
  EXPECT_EQ(MessageOf([&] { Run("INSERT INTO src (name) VALUES (:p)"); }),
            "Parameter Value undefined (FieldName='name', Type='Unknown') - Native error: 30356");
  // the failed statements added nothing, not even their first rows
  EXPECT_EQ(Rows("src"), (std::vector<std::string>{"1|Ann|Ede", "2|Bob|Oss"}));

  // a typed NULL, a value, a literal NULL and an expression over the parameter are stored
  Param("p").SetNull(btString);
  EXPECT_EQ(Run("INSERT INTO src (name, place) VALUES (:p, 'Ede')"), 1);
  Param("p").SetAsString("Fay");
  EXPECT_EQ(Run("INSERT INTO src (name, place) VALUES (:p, NULL)"), 1);
  Param("p").SetNull();
  EXPECT_EQ(Run("INSERT INTO src (name, place) VALUES ('Gus', COALESCE(:p, 'Oss'))"), 1);
  EXPECT_EQ(Rows("src"), (std::vector<std::string>{"1|Ann|Ede", "2|Bob|Oss", "3|NULL|Ede", "4|Fay|NULL", "5|Gus|Oss"}));
}

TEST_F(TParamsAndInto, SelectIntoMemoryMakesAnInMemoryTableOfTheResult) {
  for (const char* sql : {"SELECT name, place INTO MEMORY copy FROM src WHERE place = 'Oss'",
                          "SELECT name, place INTO MEMORY IMMEDIATE copy FROM src WHERE place = 'Oss'"}) {
    SCOPED_TRACE(sql);
    Run(sql);
    EXPECT_EQ(Rows("copy", true), (std::vector<std::string>{"Bob|Oss"}));
    EXPECT_FALSE(FData->TableExists("copy"));
    EXPECT_EQ(Column("SELECT name FROM MEMORY copy"), (std::vector<std::string>{"Bob"}));
    // the name is taken now
    EXPECT_EQ(NativeOf([&] { Run(sql); }), 30247);
    Run("DROP TABLE MEMORY copy");
  }
  Run("SELECT COUNT(*) AS n INTO counted FROM src");
  EXPECT_EQ(Rows("counted"), (std::vector<std::string>{"2"}));
  EXPECT_FALSE(FMemory.TableExists("counted"));
}

}  // namespace
}  // namespace engine::testing
