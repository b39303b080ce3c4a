// Statements run by the query layer's executor over a disk database, MEMORY and
// TEMP: INSERT ... SELECT and subqueries through real queries, statements on
// in-memory tables, and what queries see after definitions change.
#include <gtest/gtest.h>

#include "tests/engine/sql/statements/StatementsFixture.h"

namespace engine::testing {
namespace {

// Runs SQL text through the executor and checks both the row count a statement returns and the
// rows it leaves. SetUp gives each test of this fixture its own src with ids 1 to 4, after the
// base class has set itself up, and the expected values build on those four rows. Within a test
// the statements share their tables, so a later expectation depends on the earlier statements
// having run in order. Run carries out the statements, while Column and Rows read the outcome
// back. The contacts test at the end uses the base fixture and makes its own table.
class TThroughExecutor : public TStatementsTest {
 protected:
  void SetUp() override {
    TStatementsTest::SetUp();
    Run("CREATE TABLE src (id AUTOINC, name VARCHAR(10), place VARCHAR(10))");
    Run("INSERT INTO src (name, place) VALUES ('Ann', 'Ede'), ('Bob', 'Oss'), ('Cy', 'Ede'), ('Dee', 'Epe')");
  }
};

TEST_F(TThroughExecutor, InsertFromASelectOfTheSameTable) {
  EXPECT_EQ(Run("INSERT INTO src (name, place) SELECT name, 'Copy' FROM src WHERE place = 'Ede'"), 2);
  // The id is left out of the insert's column list, so the copies take the next values of the
  // counter, 5 and 6, and not those of Ann and Cy.
  EXPECT_EQ(Column("SELECT id FROM src WHERE place = 'Copy' ORDER BY id"), (std::vector<std::string>{"5", "6"}));
  EXPECT_EQ(Column("SELECT name FROM src ORDER BY id"),
            (std::vector<std::string>{"Ann", "Bob", "Cy", "Dee", "Ann", "Cy"}));
}

TEST_F(TThroughExecutor, InsertFromASelectSeesOnlyTheRowsBeforeTheStatement) {
  // From another table the rows go in as they are read; a query that reads the
  // target through a subquery, a join or a derived table still meets none of
  // the rows the statement adds (each name of src is twice in dst by the join).
  Run("CREATE TABLE dst (name VARCHAR(10), place VARCHAR(10))");
  Run("INSERT INTO dst VALUES ('Old', 'Ede')");
  // The cases build on one another. The first takes dst from 1 row to 5. In the second the count
  // stays 5 for all four rows; had it included added rows, it would reach 6 after the first and
  // stop the rest. The join then meets each name twice, 4 * 2 = 8, and the derived table reads
  // those 8 back.
  struct TCase {
    const char* Sql;
    int64_t Rows;
  } cases[] = {
      {"INSERT INTO dst SELECT name, place FROM src", 4},
      {"INSERT INTO dst SELECT s.name, s.place FROM src s WHERE (SELECT COUNT(*) FROM dst) < 6", 4},
      {"INSERT INTO dst SELECT s.name, 'Join' FROM src s INNER JOIN DST d ON d.name = s.name", 8},
      {"INSERT INTO dst SELECT name, 'Derived' FROM (SELECT name FROM dst WHERE place = 'Join') x", 8},
  };
  int64_t total = 1;
  for (const TCase& c : cases) {
    EXPECT_EQ(Run(c.Sql), c.Rows) << c.Sql;
    total += c.Rows;
    EXPECT_EQ(Column("SELECT COUNT(*) FROM dst"), (std::vector<std::string>{std::to_string(total)})) << c.Sql;
  }
  // Doubled until a source read as it is written would meet its own rows.
  for (int i = 0; i < 8; ++i) {
    // Starts at 25 rows and ends at 6400. Asserted, because after one wrong count each later total
    // would be wrong too.
    ASSERT_EQ(Run("INSERT INTO dst SELECT name, place FROM dst"), total) << i;
    total *= 2;
  }
}

TEST_F(TThroughExecutor, SubqueriesInWhereAndSet) {
  Run("CREATE TABLE gone (name VARCHAR(10))");
  Run("INSERT INTO gone VALUES ('Bob'), ('Dee')");
  // These run in order on the same src. The first writes Dee, the larger of the two names, as the
  // place of Bob and Dee. In the second, name inside the subquery is that of gone, so EXISTS holds
  // for every row and the place alone picks both; read as the name of src it would match Bob only.
  // The last finds Ann and Cy, neither of them in gone.
  struct TCase {
    const char* Sql;
    int64_t Rows;
    std::vector<std::string> Names;
  } cases[] = {
      {"UPDATE src SET place = (SELECT MAX(name) FROM gone) WHERE name IN (SELECT name FROM gone)",
       2,
       {"Ann|Ede", "Bob|Dee", "Cy|Ede", "Dee|Dee"}},
      {"DELETE FROM src WHERE EXISTS (SELECT name FROM gone WHERE name = 'Bob') AND place = 'Dee'",
       2,
       {"Ann|Ede", "Cy|Ede"}},
      {"DELETE FROM src WHERE name NOT IN (SELECT name FROM gone)", 2, {}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Run(c.Sql), c.Rows) << c.Sql;
    std::vector<std::string> names;
    // Cuts the id and its separator off, so 1|Ann|Ede becomes Ann|Ede.
    for (const std::string& row : Rows("src")) names.push_back(row.substr(row.find('|') + 1));
    EXPECT_EQ(names, c.Names) << c.Sql;
  }
}

TEST_F(TThroughExecutor, AStatementsSubqueriesSeeTheTableAsItWasFound) {
  Run("ALTER TABLE src ADD n INTEGER DEFAULT 1");
  // Every row gets the maximum found before the first change, not a running one.
  EXPECT_EQ(Run("UPDATE src SET n = (SELECT MAX(n) FROM src) + id"), 4);
  // The maximum is 1, the default the ALTER gave the existing rows, so n becomes 1 + id. A running
  // maximum would give the second row 2 + 2 = 4.
  EXPECT_EQ(Column("SELECT n FROM src ORDER BY id"), (std::vector<std::string>{"2", "3", "4", "5"}));
  EXPECT_EQ(Run("DELETE FROM src WHERE n < (SELECT MAX(n) FROM src)"), 3);
  EXPECT_EQ(Column("SELECT name FROM src"), (std::vector<std::string>{"Dee"}));
}

TEST_F(TThroughExecutor, StatementsOnMemoryTables) {
  EXPECT_EQ(Run("CREATE TABLE MEMORY scratch (n INTEGER PRIMARY KEY, s VARCHAR(5))"), 0);
  // The MEMORY table must not turn up in the disk database.
  EXPECT_FALSE(FData->TableExists("scratch"));
  EXPECT_EQ(Run("INSERT INTO MEMORY scratch SELECT id, name FROM src"), 4);
  EXPECT_EQ(Run("UPDATE MEMORY scratch SET s = 'x' WHERE n > 2"), 2);
  // A failing row takes back the statement in MEMORY as well.
  EXPECT_EQ(NativeOf([&] { Run("INSERT INTO MEMORY scratch VALUES (9, 'a'), (1, 'dup')"); }), 30319);
  EXPECT_EQ(Run("DELETE FROM MEMORY scratch WHERE n = 1"), 1);
  EXPECT_EQ(Rows("scratch", true), (std::vector<std::string>{"2|Bob", "3|x", "4|x"}));
  Run("ALTER TABLE MEMORY scratch ADD t INTEGER DEFAULT 0, MODIFY s VARCHAR(8)");
  Run("RENAME TABLE MEMORY scratch TO kept");
  EXPECT_EQ(Rows("kept", true), (std::vector<std::string>{"2|Bob|0", "3|x|0", "4|x|0"}));
  EXPECT_EQ(FMemory.GetTablesList(), (std::vector<std::string>{"kept"}));
  // The primary key still guards n after the restructuring and the rename.
  EXPECT_EQ(NativeOf([&] { Run("INSERT INTO MEMORY kept VALUES (2, 'again', 1)"); }), 30319);
  Run("DROP TABLE MEMORY kept");
  EXPECT_FALSE(FMemory.TableExists("kept"));
  EXPECT_TRUE(FMemory.GetTablesList().empty());
}

TEST_F(TThroughExecutor, QueriesSeeTheRestructuredAndRenamedTable) {
  Run("ALTER TABLE src ADD zip VARCHAR(7) DEFAULT '1234 AB', DROP place");
  // The added field is filled with its default in rows that existed before the ALTER.
  EXPECT_EQ(Column("SELECT zip FROM src WHERE name = 'Cy'"), (std::vector<std::string>{"1234 AB"}));
  Run("RENAME TABLE src TO people");
  EXPECT_EQ(Column("SELECT name FROM people ORDER BY name DESC"),
            (std::vector<std::string>{"Dee", "Cy", "Bob", "Ann"}));
  EXPECT_FALSE(FData->TableExists("src"));
  EXPECT_NE(NativeOf([&] { Run("SELECT * FROM src"); }), 0);
  // A unique index refuses duplicates from then on, and cannot be made over them.
  Run("CREATE UNIQUE INDEX byzip ON people (name)");
  // Despite its name the index byzip is on the name field, so a second Ann is refused.
  EXPECT_EQ(NativeOf([&] { Run("INSERT INTO people (name) VALUES ('Ann')"); }), 30320);
  Run("INSERT INTO people (name) VALUES ('Eve')");
  // The rows from before the ALTER all hold the same default zip, so a unique index over it cannot
  // be built.
  EXPECT_NE(NativeOf([&] { Run("CREATE UNIQUE INDEX byzipcode ON people (zip)"); }), 0);
  Run("CREATE INDEX byname ON people (name DESC)");
  Run("DROP INDEX people.byname");
  EXPECT_EQ(NativeOf([&] { Run("DROP INDEX people.byname"); }), 20021);
}

TEST_F(TThroughExecutor, TwoStatementsSumTheirRows) {
  // The second statement works on what the first left: two rows become X, the same two are
  // deleted, and 2 + 2 is returned.
  EXPECT_EQ(Run("UPDATE src SET place = 'X' WHERE place = 'Ede'; DELETE FROM src WHERE place = 'X'"), 4);
  EXPECT_EQ(Column("SELECT name FROM src ORDER BY name"), (std::vector<std::string>{"Bob", "Dee"}));
}

TEST_F(TStatementsTest, TheContactsTableThroughSql) {
  Run("CREATE TABLE contacts (id AUTOINC, companyorname VARCHAR(50), street VARCHAR(50), zipcode VARCHAR(20), "
      "place VARCHAR(30), telephone VARCHAR(25), fax VARCHAR(25), mobile VARCHAR(25), internet VARCHAR(50), "
      "[e-mail] VARCHAR(50), remarks VARCHAR(1024), address VARCHAR(200), salutation VARCHAR(50), "
      "PRIMARY KEY idxprimary (id), INDEX idxcompanyorname (companyorname NOCASE), INDEX idxplace (place NOCASE))");
  Run("CREATE INDEX idxzipcode ON contacts (zipcode NOCASE)");
  EXPECT_EQ(Run("INSERT INTO contacts (companyorname, place, [e-mail]) VALUES ('O''Brien', 'Cork', 'ob@example.com'), "
                "('abc bv', 'Ede', NULL), ('Zindo', 'Utrecht', 'info@example.com')"),
            3);
  // The order ignores case: by plain character codes abc bv would come last, after Zindo.
  EXPECT_EQ(Column("SELECT companyorname FROM contacts ORDER BY companyorname"),
            (std::vector<std::string>{"abc bv", "O'Brien", "Zindo"}));
  EXPECT_EQ(Run("UPDATE contacts SET [e-mail] = 'new@example.com' WHERE [e-mail] IS NULL"), 1);
  EXPECT_EQ(Column("SELECT [e-mail] FROM contacts WHERE place = 'Ede'"), (std::vector<std::string>{"new@example.com"}));
  WithMetadata("contacts", [](const TTesTableMetadata& metadata) {
    EXPECT_EQ(metadata.FieldDefs().Count(), 13);
    // The primary key, the two indexes in the CREATE TABLE and idxzipcode, added afterwards.
    EXPECT_EQ(metadata.IndexDefs().Count(), 4);
    ASSERT_EQ(metadata.ConstraintDefs().Count(), 1);
    // The constraint takes its name from the field id, not from the key's own name idxprimary.
    EXPECT_EQ(metadata.ConstraintDefs()[0].Name(), "C_PK$id");
  });
}

}  // namespace
}  // namespace engine::testing
