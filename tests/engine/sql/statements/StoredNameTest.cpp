// Names a statement stores in the file: the longest the file holds is taken
// whole, a longer one is refused at its token before anything changes, instead
// of being stored cut short (where two long names would then become one).
#include <gtest/gtest.h>

#include "tests/engine/sql/statements/StatementsFixture.h"

namespace engine::testing {
namespace {

using TStoredName = TStatementsTest;

TEST_F(TStoredName, ANameLongerThanTheFileHoldsIsRefusedWhereItStands) {
  Exec("CREATE TABLE t (a INTEGER)");
  const std::string longest(255, 'n');
  const std::string tooLong = std::string(256, 'm');
  struct TCase {
    std::string Sql;
    int32_t Column;  // where the long name starts
  } cases[] = {
      {"CREATE TABLE " + tooLong + " (a INTEGER)", 14},
      {"CREATE TABLE " + std::string(100000, 'q') + " (a INTEGER)", 14},
      {"CREATE TABLE u (" + tooLong + " INTEGER)", 17},
      {"CREATE TABLE u (a INTEGER, INDEX " + tooLong + " (a))", 34},
      {"CREATE TABLE u (a INTEGER, PRIMARY KEY " + tooLong + " (a))", 40},
      {"CREATE INDEX " + tooLong + " ON t (a)", 14},
      {"ALTER TABLE t ADD " + tooLong + " INTEGER", 19},
      {"ALTER TABLE t RENAME a TO " + tooLong, 27},
      {"RENAME TABLE t TO " + tooLong, 19},
      {"SELECT * INTO " + tooLong + " FROM t", 15},
  };
  for (const TCase& c : cases) {
    const std::string name = c.Sql.substr(static_cast<size_t>(c.Column - 1), 1);
    const std::string length = c.Sql.find('q') != std::string::npos ? "100000" : "256";
    EXPECT_EQ(MessageOf([&] { Run(c.Sql); }),
              "Name '" + std::string(20, name[0]) + "...' is " + length +
                  " characters long; a database file holds names of at most 255, at line 1, column " +
                  std::to_string(c.Column) + " - Native error: 30903")
        << c.Sql.substr(0, 40);
  }
  // Nothing was made or changed on the way.
  EXPECT_FALSE(FData->TableExists("u"));
  WithMetadata("t", [](const TTesTableMetadata& metadata) {
    ASSERT_EQ(metadata.FieldDefs().Count(), 1);
    EXPECT_EQ(metadata.FieldDefs()[0].Name(), "a");
    EXPECT_EQ(metadata.IndexDefs().Count(), 0);
  });

  // The longest name is kept whole, and found again by its whole name.
  Exec("CREATE TABLE " + longest + " (" + longest + " INTEGER, INDEX " + longest + " (" + longest + "))");
  Exec("INSERT INTO " + longest + " VALUES (5)");
  EXPECT_EQ(Column("SELECT " + longest + " FROM " + longest), std::vector<std::string>{"5"});
  WithMetadata(longest, [&](const TTesTableMetadata& metadata) {
    EXPECT_EQ(metadata.FieldDefs()[0].Name(), longest);
    EXPECT_EQ(metadata.IndexDefs()[0].Name(), longest);
  });
}

}  // namespace
}  // namespace engine::testing
