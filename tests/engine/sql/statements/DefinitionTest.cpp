// CREATE, DROP, TRUNCATE and RENAME TABLE over a disk database: the metadata a
// statement leaves, its options at work on inserted rows, and its errors.
#include <gtest/gtest.h>

#include "engine/storage/Compression.h"
#include "tests/engine/sql/statements/StatementsFixture.h"

namespace engine::testing {
namespace {

using TDefinition = TStatementsTest;

// A taken name is refused with 30247 whatever the case it is written in, and IF NOT EXISTS turns
// the same clash into a statement that does nothing. The checks at the end prove that neither path
// touched the stored row or the field list.
TEST_F(TDefinition, CreateTableOnAnExistingName) {
  Exec("CREATE TABLE t (a INTEGER)");
  Exec("INSERT INTO t VALUES (1)");
  EXPECT_EQ(ErrorOf("CREATE TABLE t (b VARCHAR(3))"), 30247);
  // T finds the table made as t, yet the message quotes the name as this statement spelled it.
  EXPECT_EQ(MessageOf([&] { Exec("CREATE TABLE T (b VARCHAR(3))"); }),
            "Cannot create table. Table 'T' already exists - Native error: 30247");
  // The column list differs from the table's and is still ignored: the result is 0, not an error
  // about the mismatch.
  EXPECT_EQ(Exec("CREATE TABLE IF NOT EXISTS t (b VARCHAR(3))"), 0);
  // Nothing of the table changed.
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1"}));
  WithMetadata("t", [](const TTesTableMetadata& metadata) {
    ASSERT_EQ(metadata.FieldDefs().Count(), 1);
    EXPECT_EQ(metadata.FieldDefs()[0].Name(), "a");
  });
}

// Each entry pairs a column's SQL with the field type and declared size it must yield. Types that
// take no length in the SQL expect size 0. Field i is compared with entry i, so the fields must
// keep the order of the column list.
TEST_F(TDefinition, EveryColumnTypeBecomesItsField) {
  struct TCase {
    const char* Column;
    TTesAdvancedType Type;
    int32_t Size;
  } cases[] = {
      {"c01 CHAR(5)", atFixedChar, 5},
      {"c02 FIXEDCHAR(2)", atFixedChar, 2},
      {"c03 VARCHAR2(9)", atString, 9},
      {"c04 WIDECHAR(4)", atFixedWideChar, 4},
      {"c05 WIDEVARCHAR(6)", atWideString, 6},
      {"c06 SHORTINT", atShortInt, 0},
      {"c07 SMALLINT", atSmallInt, 0},
      {"c08 INTEGER", atInteger, 0},
      {"c09 INT64", atLargeInt, 0},
      {"c10 BYTE", atByte, 0},
      {"c11 WORD", atWord, 0},
      {"c12 CARDINAL", atCardinal, 0},
      {"c13 AUTOINC(SMALLINT)", atAutoIncSmallInt, 0},
      {"c14 AUTOINCLARGEINT", atAutoIncLargeInt, 0},
      {"c15 SINGLE", atSingle, 0},
      {"c16 FLOAT", atDouble, 0},
      {"c17 EXTENDED", atExtended, 0},
      {"c18 BIT", atLogical, 0},
      {"c19 MONEY", atCurrency, 0},
      {"c20 DATE", atDate, 0},
      {"c21 TIME", atTime, 0},
      {"c22 DATETIME", atDateTime, 0},
      {"c23 TIMESTAMP", atTimeStamp, 0},
      {"c24 BYTES(8)", atBytes, 8},
      {"c25 VARBYTES(3)", atVarBytes, 3},
      {"c26 BLOB", atBlob, 0},
      {"c27 GRAPHIC", atGraphic, 0},
      {"c28 CLOB", atMemo, 0},
      {"c29 FORMATTEDMEMO", atFormattedMemo, 0},
      {"c30 WIDEMEMO", atWideMemo, 0},
      {"c31 GUID", atGuid, 0},
  };
  std::string sql = "CREATE TABLE every (";
  // The text ends in an opening parenthesis only before the first column, so every later column
  // gets a comma in front.
  for (const TCase& c : cases) sql += std::string(sql.back() == '(' ? "" : ", ") + c.Column;
  Exec(sql + ")");
  WithMetadata("every", [&](const TTesTableMetadata& metadata) {
    // Asserted rather than expected, because the loop below indexes cases by field number and
    // would run past its end if there were more fields.
    ASSERT_EQ(metadata.FieldDefs().Count(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < metadata.FieldDefs().Count(); ++i) {
      const TTesFieldDef& field = metadata.FieldDefs()[i];
      EXPECT_EQ(field.AdvancedType(), cases[i].Type) << cases[i].Column;
      EXPECT_EQ(field.DeclaredSize(), cases[i].Size) << cases[i].Column;
    }
  });
}

// Checks the options twice: first as names and flags in the metadata, then as errors from inserts
// that break each constraint.
TEST_F(TDefinition, ColumnOptionsAndKeysBecomeConstraints) {
  Exec(
      "CREATE TABLE opt (id AUTOINC, name VARCHAR(10) NOT NULL, age INTEGER MINVALUE 0 MAXVALUE 130, "
      "code VARCHAR(4) UNIQUE, "
      "doc BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6, tag VARCHAR(3), "
      "PRIMARY KEY (id), UNIQUE INDEX bytag (tag), INDEX byname (name DESC NOCASE))");
  WithMetadata("opt", [](const TTesTableMetadata& metadata) {
    std::vector<std::string> names;
    for (int i = 0; i < metadata.ConstraintDefs().Count(); ++i) names.push_back(metadata.ConstraintDefs()[i].Name());
    // Constraints of the columns come first, in column order, then those of the table's own key
    // list. MINVALUE and MAXVALUE of age share one check, the unique index bytag is named after
    // its column tag, and the plain index byname adds no constraint.
    EXPECT_EQ(names, (std::vector<std::string>{"$C_NotNull$opt$name", "$C_Check$opt$age", "C_Unique$code", "C_PK$id",
                                               "C_Unique$tag"}));
    const TTesIndexDef* byName = metadata.IndexDefs().Find("byname");
    ASSERT_NE(byName, nullptr);
    EXPECT_FALSE(byName->Unique());
    EXPECT_TRUE(byName->Columns().at(0).Descending);
    EXPECT_TRUE(byName->Columns().at(0).CaseInsensitive);
    // Field 4 is doc, counting from 0: id, name, age, code, doc.
    const TTesFieldDef& doc = metadata.FieldDefs()[4];
    EXPECT_EQ(doc.BlobBlockSize(), 4096);
    EXPECT_EQ(doc.BlobCompressionAlgorithm(), caZlib);
    EXPECT_EQ(doc.BlobCompressionMode(), 6);
    int primary = 0;
    for (int i = 0; i < metadata.IndexDefs().Count(); ++i) primary += metadata.IndexDefs()[i].Primary() ? 1 : 0;
    EXPECT_EQ(primary, 1);
  });
  // This row gets id 1 and holds code A1; the duplicate cases below collide with those two values.
  Exec("INSERT INTO opt (name, age, code) VALUES ('Ann', 30, 'A1')");
  struct TCase {
    const char* Sql;
    int32_t Error;
  } cases[] = {
      {"INSERT INTO opt (name, age) VALUES (NULL, 1)", 30026},
      {"INSERT INTO opt (name, age) VALUES ('Bob', -1)", 30029},
      {"INSERT INTO opt (name, age) VALUES ('Bob', 131)", 30030},
      {"INSERT INTO opt (name, code) VALUES ('Bob', 'A1')", 30320},
      {"INSERT INTO opt (id, name) VALUES (1, 'Bob')", 30319},
      {"INSERT INTO opt (name, tag) VALUES ('Bob', 't'), ('Cy', 't')", 30320},
  };
  // The limits themselves are allowed, so -1 and 131 are the nearest ages that fail, each with its
  // own error. A repeated primary key gives 30319, any other unique key 30320. In the last case
  // the two rows collide with each other, so the first must be taken back too.
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf(c.Sql), c.Error) << c.Sql;
  // Unique keys take any number of rows whose key is NULL.
  EXPECT_EQ(Exec("INSERT INTO opt (name) VALUES ('Cy'), ('Dee')"), 2);
  // Ann, Cy and Dee: no refused insert left a row behind.
  EXPECT_EQ(Rows("opt").size(), 3u);
}

TEST_F(TDefinition, AutoIncrementOptions) {
  Exec("CREATE TABLE stepped (id AUTOINC(INCREMENT 5, INITIALVALUE 10), t VARCHAR(2))");
  Exec("CREATE TABLE cycled (id AUTOINC(MINVALUE 1, MAXVALUE 3, CYCLED), t VARCHAR(2))");
  Exec("INSERT INTO stepped (t) VALUES ('a'), ('b')");
  Exec("INSERT INTO cycled (t) VALUES ('a'), ('b'), ('c'), ('d')");
  // INITIALVALUE is the value before the first one handed out: 10 + 5 gives 15, then 20.
  EXPECT_EQ(Rows("stepped"), (std::vector<std::string>{"15|a", "20|b"}));
  // After the maximum 3 the counter goes back to 1. The repeated id is accepted because the column
  // has no key.
  EXPECT_EQ(Rows("cycled"), (std::vector<std::string>{"1|a", "2|b", "3|c", "1|d"}));
  EXPECT_EQ(ErrorOf("CREATE TABLE bad (id AUTOINC(FLOAT))"), 30295);
}

TEST_F(TDefinition, DefaultsAreCheckedWhenTheTableIsCreated) {
  EXPECT_EQ(ErrorOf("CREATE TABLE bad (n INTEGER DEFAULT 'many')"), 30248);
  EXPECT_FALSE(FData->TableExists("bad"));
  // An algorithm name that is not accepted and, below, a field name used twice end in the same
  // 30248 as the bad default.
  EXPECT_EQ(ErrorOf("CREATE TABLE bad (d BLOB BLOBCOMPRESSIONALGORITHM LZX)"), 30248);
  EXPECT_EQ(ErrorOf("CREATE TABLE bad (n INTEGER, n VARCHAR(2))"), 30248);
  EXPECT_FALSE(FData->TableExists("bad"));
  // The failed attempts left nothing that keeps the name from being used.
  Exec("CREATE TABLE bad (n INTEGER DEFAULT 4)");
  // An explicit NULL is stored as NULL and does not bring in the default 4, with or without a
  // column list.
  Exec("INSERT INTO bad VALUES (NULL)");
  Exec("INSERT INTO bad (n) VALUES (NULL)");
  EXPECT_EQ(Rows("bad"), (std::vector<std::string>{"NULL", "NULL"}));
}

TEST_F(TDefinition, DropAndTruncate) {
  Exec("CREATE TABLE t (id AUTOINC, a INTEGER)");
  Exec("INSERT INTO t (a) VALUES (1), (2)");
  // TRUNCATE reports 0, not the two rows it removed.
  EXPECT_EQ(Exec("TRUNCATE TABLE t"), 0);
  EXPECT_TRUE(Rows("t").empty());
  Exec("INSERT INTO t (a) VALUES (3)");
  // The counter restarted as well: without that the new row would have id 3.
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"1|3"}));

  Exec("DROP TABLE t");
  EXPECT_FALSE(FData->TableExists("t"));
  EXPECT_EQ(ErrorOf("DROP TABLE t"), 30250);
  EXPECT_EQ(Exec("DROP TABLE IF EXISTS t"), 0);
  EXPECT_EQ(ErrorOf("TRUNCATE t"), 30491);
  // The name is free again, with a new shape.
  Exec("CREATE TABLE t (s VARCHAR(3))");
  Exec("INSERT INTO t VALUES ('new')");
  EXPECT_EQ(Rows("t"), (std::vector<std::string>{"new"}));
}

// An open cursor blocks both DROP and ALTER, even though it belongs to the session that runs them.
// DROP gives the same 30250 as for a table that does not exist, so the number alone does not tell
// the two apart.
TEST_F(TDefinition, DropRefusesATableInUse) {
  Exec("CREATE TABLE t (a INTEGER)");
  TTesTableData& table = FData->GetTableData("t");
  TTesTableCursor reader;
  reader.Session = FContext.Session;
  table.OpenTable(reader);
  EXPECT_EQ(ErrorOf("DROP TABLE t"), 30250);
  EXPECT_EQ(ErrorOf("ALTER TABLE t ADD b INTEGER"), 20017);
  // Closing the cursor is all it takes: the same DROP then succeeds.
  table.CloseTable(reader);
  EXPECT_TRUE(FData->TableExists("t"));
  Exec("DROP TABLE t");
  EXPECT_FALSE(FData->TableExists("t"));
}

TEST_F(TDefinition, RenameTable) {
  Exec("CREATE TABLE a (n INTEGER)");
  Exec("CREATE TABLE b (n INTEGER)");
  Exec("INSERT INTO a VALUES (7)");
  struct TCase {
    const char* Sql;
    int32_t Error;
  } cases[] = {
      {"RENAME TABLE nosuch TO c", 20134},
      {"RENAME TABLE a TO B", 30451},
      {"RENAME TABLE a TO A", 30452},
  };
  // Names are compared without regard to case: B clashes with table b, and A is a itself, which
  // has its own error. The refused renames leave a in place for the one that follows.
  for (const TCase& c : cases) EXPECT_EQ(ErrorOf(c.Sql), c.Error) << c.Sql;
  Exec("RENAME TABLE a TO c");
  EXPECT_FALSE(FData->TableExists("a"));
  EXPECT_EQ(Rows("c"), (std::vector<std::string>{"7"}));
  // The renamed table must take writes as well as reads.
  Exec("INSERT INTO c VALUES (8)");
  EXPECT_EQ(Rows("c"), (std::vector<std::string>{"7", "8"}));
}

}  // namespace
}  // namespace engine::testing
