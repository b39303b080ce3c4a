// ALTER TABLE over a disk database: the restructured table keeps its rows, its
// keys and its counter; a failed restructure leaves the old table as it was.
#include <gtest/gtest.h>

#include "tests/engine/sql/statements/StatementsFixture.h"

namespace engine::testing {
namespace {

using TAlter = TStatementsTest;

class TAlterKept : public TStatementsTest {
 protected:
  void SetUp() override {
    TStatementsTest::SetUp();
    Exec("CREATE TABLE c (id AUTOINC, name VARCHAR(10) NOT NULL, n INTEGER, PRIMARY KEY (id))");
    // The numbers have one, two and three digits, so that a change of n to VARCHAR(2) fits two
    // rows and fails on the third.
    Exec("INSERT INTO c (name, n) VALUES ('Ann', 1), ('Bob', 22), ('Cy', 333)");
  }

  std::vector<std::string> FieldNames() {
    std::vector<std::string> names;
    WithMetadata("c", [&](const TTesTableMetadata& metadata) {
      for (int i = 0; i < metadata.FieldDefs().Count(); ++i) names.push_back(metadata.FieldDefs()[i].Name());
    });
    return names;
  }
};

// The cases run in order on one table, each starting from what the last one left. The second asks
// for place again as INTEGER and must change nothing; the third turns n into text, and the fourth
// renames that column while dropping place in the same statement.
TEST_F(TAlterKept, EveryItemKeepsTheRows) {
  struct TCase {
    const char* Sql;
    std::vector<std::string> Fields;
    std::vector<std::string> Rows;
  } cases[] = {
      {"ALTER TABLE c ADD place VARCHAR(8) DEFAULT 'Ede'",
       {"id", "name", "n", "place"},
       {"1|Ann|1|Ede", "2|Bob|22|Ede", "3|Cy|333|Ede"}},
      {"ALTER TABLE c ADD COLUMN IF NOT EXISTS place INTEGER",
       {"id", "name", "n", "place"},
       {"1|Ann|1|Ede", "2|Bob|22|Ede", "3|Cy|333|Ede"}},
      {"ALTER TABLE c MODIFY n VARCHAR(5)",
       {"id", "name", "n", "place"},
       {"1|Ann|1|Ede", "2|Bob|22|Ede", "3|Cy|333|Ede"}},
      {"ALTER TABLE c RENAME COLUMN n TO total, DROP place",
       {"id", "name", "total"},
       {"1|Ann|1", "2|Bob|22", "3|Cy|333"}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Exec(c.Sql), 0) << c.Sql;
    EXPECT_EQ(FieldNames(), c.Fields) << c.Sql;
    EXPECT_EQ(Rows("c"), c.Rows) << c.Sql;
  }
  WithMetadata("c", [](const TTesTableMetadata& metadata) {
    // Field 2 is total, the former n: the string type from the third case must outlast the rename
    // in the fourth.
    EXPECT_EQ(metadata.FieldDefs()[2].AdvancedType(), atString);
    std::vector<std::string> constraints;
    for (int i = 0; i < metadata.ConstraintDefs().Count(); ++i)
      constraints.push_back(metadata.ConstraintDefs()[i].Name());
    EXPECT_EQ(constraints, (std::vector<std::string>{"$C_NotNull$c$name", "C_PK$id"}));
  });
  // Constraints still hold on the rebuilt table.
  EXPECT_EQ(ErrorOf("INSERT INTO c (id, name) VALUES (2, 'Dup')"), 30319);
  // The NOT NULL column name is left out here, while id would be filled by its counter.
  EXPECT_EQ(ErrorOf("INSERT INTO c (total) VALUES ('x')"), 30026);
  // No table under this working name may remain once the restructures are done.
  EXPECT_FALSE(FData->TableExists("c$restructure"));
}

TEST_F(TAlterKept, TheCounterSurvivesTheRestructure) {
  Exec("DELETE FROM c WHERE id = 3");
  Exec("ALTER TABLE c ADD extra INTEGER");
  Exec("INSERT INTO c (name) VALUES ('Dee')");
  // Number 3 belonged to a deleted row and is not handed out again.
  EXPECT_EQ(Rows("c"), (std::vector<std::string>{"1|Ann|1|NULL", "2|Bob|22|NULL", "4|Dee|NULL|NULL"}));
}

// Since each statement must fail and leave rows, fields and the table list untouched, the cases
// don't depend on their order. A list of one table also shows that no half-built copy stays
// behind.
TEST_F(TAlterKept, AFailedRestructureLeavesTheTable) {
  const std::vector<std::string> before = Rows("c");
  struct TCase {
    const char* Sql;
    int32_t Error;
  } cases[] = {
      {"ALTER TABLE c ADD name INTEGER", 30351},       {"ALTER TABLE c DROP nosuch", 30343},
      {"ALTER TABLE c MODIFY nosuch INTEGER", 30343},  {"ALTER TABLE c RENAME n TO name", 30344},
      {"ALTER TABLE c MODIFY n VARCHAR(2)", 30347},     // '333' does not fit
      {"ALTER TABLE c ADD z INTEGER NOT NULL", 30347},  // the old rows have no value
      {"ALTER TABLE nosuch ADD z INTEGER", 20132},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ErrorOf(c.Sql), c.Error) << c.Sql;
    EXPECT_EQ(Rows("c"), before) << c.Sql;
    EXPECT_EQ(FieldNames(), (std::vector<std::string>{"id", "name", "n"})) << c.Sql;
    EXPECT_EQ(FData->GetTablesList().size(), 1u) << c.Sql;
  }
  // The statement fails with 30347, but its message must still carry the underlying native error,
  // 20056.
  EXPECT_NE(MessageOf([&] { Exec("ALTER TABLE c MODIFY n VARCHAR(2)"); }).find("Native error: 20056"),
            std::string::npos);
}

TEST_F(TAlter, KeysFollowTheirColumns) {
  Exec("CREATE TABLE k (id INTEGER PRIMARY KEY, code VARCHAR(4) UNIQUE, t VARCHAR(4) NOT NULL)");
  Exec("INSERT INTO k VALUES (1, 'a', 'x'), (2, 'b', 'y')");
  Exec("ALTER TABLE k DROP code, RENAME t TO label");
  WithMetadata("k", [](const TTesTableMetadata& metadata) {
    std::vector<std::string> constraints;
    for (int i = 0; i < metadata.ConstraintDefs().Count(); ++i)
      constraints.push_back(metadata.ConstraintDefs()[i].Name());
    // The unique key went with its column; the not-null constraint follows the rename.
    EXPECT_EQ(constraints, (std::vector<std::string>{"$C_NotNull$k$label", "C_PK$id"}));
    // The index of the unique key must go along with the column code, leaving just the primary
    // one.
    ASSERT_EQ(metadata.IndexDefs().Count(), 1);
    EXPECT_TRUE(metadata.IndexDefs()[0].Primary());
    std::vector<int32_t> ids;
    for (int i = 0; i < metadata.FieldDefs().Count(); ++i) ids.push_back(metadata.FieldDefs()[i].ObjectID());
    // The fields were numbered 1, 2, 3 at creation. Dropping code leaves a gap at 2, and the
    // renamed column keeps 3 instead of being renumbered.
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 3}));
  });
  EXPECT_EQ(Rows("k"), (std::vector<std::string>{"1|x", "2|y"}));
  EXPECT_EQ(ErrorOf("INSERT INTO k VALUES (3, NULL)"), 30026);
  // Both old rows get NULL in the new unique column, which must not count as a duplicate. The
  // first 'same' is then accepted, and the second has to fail with 30320, showing that the added
  // key is enforced.
  Exec("ALTER TABLE k ADD code VARCHAR(4) UNIQUE");
  Exec("UPDATE k SET code = 'same' WHERE id = 1");
  EXPECT_EQ(ErrorOf("UPDATE k SET code = 'same' WHERE id = 2"), 30320);
}

}  // namespace
}  // namespace engine::testing
