// INSERT, UPDATE and DELETE over a disk database: the rows they leave, their
// rows affected, conversions to the column types, and all-or-nothing statements.
#include <gtest/gtest.h>

#include "engine/storage/DatabaseCheck.h"
#include "engine/storage/DiskTableData.h"
#include "tests/engine/sql/statements/StatementsFixture.h"

namespace engine::testing {
namespace {

using TModify = TStatementsTest;

// Drives SQL text through the fixture's helpers and compares what is left in the tables. Exec
// gives the rows affected, ErrorOf the native error code and Rows the table's contents, one string
// a record with the columns joined by "|" and NULL spelled out. Tests that need the stored type or
// stored form of a value open a table cursor instead, since Rows shows only text. Queries inside
// modifying statements can be answered by FQueryRows, a callback that returns prepared rows, so
// their source tables need not exist. The BLOB tests add a check of the whole database after
// restructures, to see that no pages were lost.
constexpr const char* People =
    "CREATE TABLE people (id AUTOINC, name VARCHAR(10) NOT NULL, place VARCHAR(10) DEFAULT 'Utrecht', n INTEGER)";

TEST_F(TModify, TwoValueListsAddTwoRecordsWithDefaultsAndNumbers) {
  Exec(People);
  EXPECT_EQ(Exec("INSERT INTO people (name, n) VALUES ('Ann', 1), ('Bob', 2 + 3)"), 2);
  // An explicit NULL means different things by column: for the AUTOINC id it asks for the next
  // number, 3, while for n it is stored as NULL.
  EXPECT_EQ(Exec("INSERT INTO people VALUES (NULL, 'Cy', 'Delft', NULL)"), 1);
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{"1|Ann|Utrecht|1", "2|Bob|Utrecht|5", "3|Cy|Delft|NULL"}));
}

TEST_F(TModify, ExplicitNumberRaisesTheCounter) {
  Exec(People);
  Exec("INSERT INTO people (id, name) VALUES (100, 'Ann')");
  // The given 100 moved the counter on, so this row gets 101 and not 1.
  Exec("INSERT INTO people (name) VALUES ('Bob')");
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{"100|Ann|Utrecht|NULL", "101|Bob|Utrecht|NULL"}));
}

TEST_F(TModify, ValuesAreConvertedToTheColumnTypesOrRefused) {
  Exec("CREATE TABLE v (s VARCHAR(4), i INTEGER, d DATE, b BOOLEAN, f DOUBLE)");
  // The values come in other types than their columns: the number 12 becomes the string "12", the
  // string '42' the integer 42, and the integer 3 the double 3.0.
  EXPECT_EQ(Exec("INSERT INTO v VALUES (12, '42', '2007-12-31', 'true', 3)"), 1);
  WithMetadata("v", [](const TTesTableMetadata& metadata) { EXPECT_EQ(metadata.FieldDefs().Count(), 5); });
  // Reads the record through a cursor, because the text from Rows would look the same for '42' and
  // 42. The session is set before the table is opened, and Values decodes the cursor's buffer,
  // which holds a record only after GetRecord found one.
  TTesTableData& table = FData->GetTableData("v");
  TTesTableCursor cursor;
  cursor.Session = FContext.Session;
  table.OpenTable(cursor);
  ASSERT_EQ(table.GetRecord(cursor, TTesNavigateDirection::First), grFound);
  const std::vector<TTesVariant> values = table.Values(cursor.Buffer.data());
  table.CloseTable(cursor);
  EXPECT_EQ(values[0].DataType(), btString);
  EXPECT_EQ(values[0].AsString(), "12");
  EXPECT_EQ(values[1].DataType(), btInteger);
  EXPECT_EQ(values[1].AsInteger(), 42);
  EXPECT_EQ(values[2].DataType(), btDate);
  EXPECT_EQ(values[2].AsDate(), EncodeDate(2007, 12, 31));
  EXPECT_TRUE(values[3].AsLogical());
  EXPECT_DOUBLE_EQ(values[4].AsDouble(), 3.0);

  struct TCase {
    const char* Sql;
    int32_t Error;
  } cases[] = {
      {"INSERT INTO v (s) VALUES ('abcde')", 20056},  // longer than the column
      {"INSERT INTO v (i) VALUES ('forty')", 30051},    {"INSERT INTO v (nosuch) VALUES (1)", 30115},
      {"INSERT INTO v VALUES (1, 2)", 20259},  // a value list shorter than the table
      {"INSERT INTO v (s, i) VALUES (1, 2, 3)", 20259}, {"INSERT INTO nosuch VALUES (1)", 20132},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ErrorOf(c.Sql), c.Error) << c.Sql;
  }
  // Only the row of the first INSERT is there; the refused statements added none.
  EXPECT_EQ(Rows("v").size(), 1u);
  EXPECT_EQ(MessageOf([&] { Exec("INSERT INTO v VALUES (1, 2, 3, 4, 5),\n (1, 2)"); }),
            "Number of field names does not equal the number of field values: 5 <> 2. Found at line 2, column 2"
            " - Native error: 20259");
}

TEST_F(TModify, AFailingRowLeavesNothingOfTheStatement) {
  Exec(People);
  Exec("CREATE TABLE keyed (k INTEGER PRIMARY KEY, t VARCHAR(5))");
  Exec("INSERT INTO keyed VALUES (1, 'one')");
  struct TCase {
    const char* Sql;
    int32_t Error;
    const char* Table;
  } cases[] = {
      {"INSERT INTO people (name) VALUES ('Ann'), ('Bob'), (NULL)", 30026, "people"},
      {"INSERT INTO keyed VALUES (2, 'two'), (3, 'three'), (2, 'again')", 30319, "keyed"},
      {"UPDATE keyed SET t = 'x' || t", 20056, "keyed"},  // 'xthree' is too long
  };
  // Keys 1 and 3 are in the table when the cases run. The second case therefore already collides
  // at its second value list, with key 2 before it to be undone. The update has one row that fits
  // VARCHAR(5), 'xone', and one that does not.
  Exec("INSERT INTO keyed VALUES (3, 'three')");
  for (const TCase& c : cases) {
    // Taken anew for each case, as the cases use different tables and each must leave its own
    // table exactly as it found it.
    const std::vector<std::string> before = Rows(c.Table);
    EXPECT_EQ(ErrorOf(c.Sql), c.Error) << c.Sql;
    EXPECT_EQ(Rows(c.Table), before) << c.Sql;
    // The failed statement must also leave no transaction of its own open in the session.
    EXPECT_FALSE(FData->InTransaction(FContext.Session));
  }
  // The auto-increment counter went back with the rows.
  Exec("INSERT INTO people (name) VALUES ('Dee')");
  // Ann and Bob came before the NULL that failed their statement. Had their numbers stayed used,
  // Dee would be 3 instead of 1.
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{"1|Dee|Utrecht|NULL"}));
}

TEST_F(TModify, UpdateBothSetFormsWithRowsAffected) {
  Exec(People);
  Exec("INSERT INTO people (name, place, n) VALUES ('Ann', 'Ede', 1), ('Bob', 'Ede', 2), ('Cy', 'Oss', 3)");
  EXPECT_EQ(Exec("UPDATE people SET n = n * 10, place = 'Epe' WHERE place = 'Ede'"), 2);
  // The second form assigns a list of values to a list of fields by position, here with the table
  // under an alias in WHERE.
  EXPECT_EQ(Exec("UPDATE people p SET (name, n) = ('Cyd', 0) WHERE p.id = 3"), 1);
  // A WHERE that matches nothing is no error; it affects 0 rows.
  EXPECT_EQ(Exec("UPDATE people SET n = 7 WHERE n > 100"), 0);
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{"1|Ann|Epe|10", "2|Bob|Epe|20", "3|Cyd|Oss|0"}));
}

TEST_F(TModify, UpdateComputesEveryValueFromTheOldRow) {
  Exec("CREATE TABLE pair (a VARCHAR(4), b VARCHAR(4), c INTEGER)");
  Exec("INSERT INTO pair VALUES ('x', 'y', 1)");
  // Assigning one field after the other would give y|y, because b would read the a just written.
  // Both read the old row, so the values change places.
  EXPECT_EQ(Exec("UPDATE pair SET a = b, b = a, c = c + 1"), 1);
  EXPECT_EQ(Rows("pair"), (std::vector<std::string>{"y|x|2"}));
}

TEST_F(TModify, DeleteWithAndWithoutWhere) {
  Exec(People);
  Exec("INSERT INTO people (name, n) VALUES ('Ann', 1), ('Bob', 2), ('Cy', 3), ('Dee', 4)");
  EXPECT_EQ(Exec("DELETE FROM people WHERE n = 2 OR name = 'Cy'"), 2);
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{"1|Ann|Utrecht|1", "4|Dee|Utrecht|4"}));
  EXPECT_EQ(Exec("DELETE FROM people WHERE n > 10"), 0);
  // Without WHERE the two remaining rows go, and they are counted like any others; on the then
  // empty table the same statement affects 0.
  EXPECT_EQ(Exec("DELETE FROM people"), 2);
  EXPECT_TRUE(Rows("people").empty());
  EXPECT_EQ(Exec("DELETE FROM people"), 0);
}

TEST_F(TModify, InsertFromAQueryTakesItsRowsInOrder) {
  Exec(People);
  // The result's columns are called a and b while the targets are name and n: values are matched
  // by position, not by name.
  FQueryRows = [](TTesSQLUnion&) {
    return std::make_unique<TGivenResult>(
        std::vector<std::string>{"a", "b"},
        std::vector<std::vector<TTesVariant>>{{Text("Eve"), Int(5)}, {Text("Fay"), Int(6)}});
  };
  EXPECT_EQ(Exec("INSERT INTO people (name, n) SELECT name, n FROM other"), 2);
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{"1|Eve|Utrecht|5", "2|Fay|Utrecht|6"}));
  // A query as wide as the field list, or the statement is refused whole.
  EXPECT_EQ(ErrorOf("INSERT INTO people (name) SELECT name, n FROM other"), 20259);
  // Still the two rows of the first INSERT, so the refused statement stored nothing.
  EXPECT_EQ(Rows("people").size(), 2u);
}

TEST_F(TModify, SubqueriesRunOncePerStatement) {
  Exec(People);
  Exec("INSERT INTO people (name, n) VALUES ('Ann', 1), ('Bob', 2), ('Cy', 3)");
  FQueryRows = [](TTesSQLUnion&) {
    return std::make_unique<TGivenResult>(std::vector<std::string>{"id"},
                                          std::vector<std::vector<TTesVariant>>{{Int(1)}, {Int(3)}});
  };
  EXPECT_EQ(Exec("DELETE FROM people WHERE id IN (SELECT id FROM gone)"), 2);
  // The condition was tested against three rows, yet the subquery ran once and its result served
  // them all.
  EXPECT_EQ(FQueriesRun, 1);
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{"2|Bob|Utrecht|2"}));

  FQueryRows = [](TTesSQLUnion&) {
    return std::make_unique<TGivenResult>(std::vector<std::string>{"p", "q"},
                                          std::vector<std::vector<TTesVariant>>{{Text("Zed"), Int(9)}});
  };
  // One row of two columns supplies both fields. Bob's record is the only one left by the DELETE,
  // hence 1 row affected.
  EXPECT_EQ(Exec("UPDATE people SET (name, n) = (SELECT p, q FROM source)"), 1);
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{"2|Zed|Utrecht|9"}));
}

TEST_F(TModify, ClockDefaultsTakeTheInsertTime) {
  Exec("CREATE TABLE stamped (n INTEGER, at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, day DATE DEFAULT CURRENT_DATE)");
  Exec("INSERT INTO stamped (n) VALUES (1)");
  TTesTableData& table = FData->GetTableData("stamped");
  TTesTableCursor cursor;
  cursor.Session = FContext.Session;
  table.OpenTable(cursor);
  ASSERT_EQ(table.GetRecord(cursor, TTesNavigateDirection::First), grFound);
  const std::vector<TTesVariant> values = table.Values(cursor.Buffer.data());
  table.CloseTable(cursor);
  // These two stop the test on NULL, since the dates compared further down are meaningful only
  // when both defaults were filled in.
  ASSERT_FALSE(values[1].IsNull());
  ASSERT_FALSE(values[2].IsNull());
  EXPECT_EQ(values[1].DataType(), btDateTime);
  // Both defaults come from one reading of the clock.
  EXPECT_EQ(values[1].AsDateTime().Date, values[2].AsDate());
  // A clock default needs a date or time column.
  EXPECT_EQ(ErrorOf("CREATE TABLE wrong (s VARCHAR(30) DEFAULT NOW)"), 30248);
}

TEST_F(TModify, AnotherDatabaseFileIsNotReached) {
  Exec(People);
  EXPECT_EQ(ErrorOf("DELETE FROM \"other.tdb\".people"), 10303);
  // MEMORY holds no table of the disk table's name.
  EXPECT_EQ(ErrorOf("INSERT INTO MEMORY people (name) VALUES ('x')"), 20132);
  // Without an in-memory database the error changes from 20132, a table not found there, to 10304.
  FContext.Memory = nullptr;
  EXPECT_EQ(ErrorOf("INSERT INTO MEMORY people (name) VALUES ('x')"), 10304);
  // The disk table shares its name with the one asked for, so this shows that no statement fell
  // back to it.
  EXPECT_TRUE(Rows("people").empty());
}

TEST_F(TModify, UpdateAndDeleteErrors) {
  Exec(People);
  Exec("INSERT INTO people (name, n) VALUES ('Ann', 1), ('Bob', 2)");
  // Makes an FQueryRows callback that answers with count equal rows of two columns. The count is
  // captured by value because the callback outlives this call.
  auto rows = [](int count) {
    return [count](TTesSQLUnion&) {
      std::vector<std::vector<TTesVariant>> given(static_cast<size_t>(count), {Text("Q"), Int(0)});
      return std::make_unique<TGivenResult>(std::vector<std::string>{"p", "q"}, given);
    };
  };
  // Rows matters only to the last three cases. A row subquery must give exactly one row: none is
  // 20249 and two is 20247. With one row, its two columns against a single field are 20259.
  struct TCase {
    const char* Sql;
    int Rows;  // rows the subquery gives
    int32_t Error;
  } cases[] = {
      {"UPDATE people SET nosuch = 1", 0, 30115},
      {"UPDATE people SET n = 1 WHERE nosuch = 2", 0, 30115},
      {"DELETE FROM people WHERE nosuch = 2", 0, 30115},
      {"UPDATE nosuch SET n = 1", 0, 20132},
      {"DELETE FROM nosuch", 0, 20132},
      {"UPDATE people SET name = NULL WHERE n = 2", 0, 30026},
      {"UPDATE people SET (name, n) = (SELECT p, q FROM s)", 0, 20249},
      {"UPDATE people SET (name, n) = (SELECT p, q FROM s)", 2, 20247},
      {"UPDATE people SET (name) = (SELECT p, q FROM s)", 1, 20259},
  };
  for (const TCase& c : cases) {
    FQueryRows = rows(c.Rows);
    EXPECT_EQ(ErrorOf(c.Sql), c.Error) << c.Sql;
    // One expectation serves all cases because none of them may change anything.
    EXPECT_EQ(Rows("people"), (std::vector<std::string>{"1|Ann|Utrecht|1", "2|Bob|Utrecht|2"})) << c.Sql;
  }
}

TEST_F(TModify, LastAutoIncGivesTheLastNumberHandedOut) {
  Exec(People);
  // LASTAUTOINC takes its answer from this source, so it is set before the first statement that
  // uses the function.
  FProcessor.SetLastAutoInc(TesLastAutoIncSource(FContext));
  Exec("INSERT INTO people (name) VALUES ('Ann'), ('Bob')");
  Exec("INSERT INTO people (name, n) VALUES ('Cy', LASTAUTOINC(people, id))");
  Exec("DELETE FROM people WHERE id = 3");
  Exec("INSERT INTO people (name, n) VALUES ('Dee', LASTAUTOINC(people, id) * 10)");
  // Cy had taken number 3, and deleting that row did not lower the counter. LASTAUTOINC is read
  // before Dee gets number 4, so n is 3 * 10 = 30 and not 40.
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{"1|Ann|Utrecht|NULL", "2|Bob|Utrecht|NULL", "4|Dee|Utrecht|30"}));
  EXPECT_EQ(ErrorOf("INSERT INTO people (n) VALUES (LASTAUTOINC(people, nosuch))"), 30115);
  EXPECT_EQ(ErrorOf("INSERT INTO people (n) VALUES (LASTAUTOINC(nosuch, id))"), 20132);
}

TEST_F(TModify, BlobColumnsTakeValuesThroughStatements) {
  Exec("CREATE TABLE docs (n INTEGER, body MEMO, pic BLOB, old MEMO)");
  EXPECT_EQ(Exec("INSERT INTO docs VALUES (1, NULL, NULL, NULL)"), 1);
  EXPECT_EQ(Exec("INSERT INTO docs (n) VALUES (2)"), 1);
  EXPECT_EQ(Exec("INSERT INTO docs VALUES (3, 'text', MIMETOBIN('QUJD'), 'gone with its column')"), 1);
  EXPECT_EQ(Exec("UPDATE docs SET body = body || ' and more' WHERE n = 3"), 1);
  EXPECT_EQ(Exec("UPDATE docs SET body = '' WHERE n = 1"), 1);
  EXPECT_EQ(Column("SELECT body FROM docs WHERE n = 3"), std::vector<std::string>{"text and more"});
  // Row 3 is the only one with text in body; the other two are both counted.
  EXPECT_EQ(Column("SELECT COUNT(*) FROM docs WHERE body IS NULL"), std::vector<std::string>{"2"});
  // a restructure keeps the values of kept columns and frees those of dropped ones
  Exec("ALTER TABLE docs ADD t VARCHAR(2), DROP old");
  EXPECT_EQ(Column("SELECT body FROM docs WHERE n = 3"), std::vector<std::string>{"text and more"});
  // Only row 3 has a pic, so a single value comes back: "text" has 4 characters and " and more"
  // has 9, together 13. It checks that both kept columns survived.
  EXPECT_EQ(Column("SELECT LENGTH(body) FROM docs WHERE pic IS NOT NULL"), std::vector<std::string>{"13"});
  // Values of the dropped column occupied pages of their own, and SELECT cannot show whether these
  // were freed. A report can be unclean without naming a problem, which is why the message has a
  // text for that case.
  const TTesCheckReport report = CheckWholeDatabase(FData->Pages());
  EXPECT_TRUE(report.Clean()) << (report.Problems.empty() ? "pages leaked" : report.Problems.front());
  // another compression stores the values again; a memo that cannot become
  // the new type is refused with nothing lost
  Exec("ALTER TABLE docs MODIFY pic BLOB BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 2");
  EXPECT_EQ(Column("SELECT LENGTH(body) FROM docs WHERE pic IS NOT NULL"), std::vector<std::string>{"13"});
  EXPECT_EQ(ErrorOf("ALTER TABLE docs MODIFY body INTEGER"), 30347);
  EXPECT_EQ(Column("SELECT body FROM docs WHERE n = 3"), std::vector<std::string>{"text and more"});
  EXPECT_TRUE(CheckWholeDatabase(FData->Pages()).Clean());
  // a MEMORY table's values are copied into the restructured table
  Exec("CREATE TABLE MEMORY notes (n INTEGER, body MEMO)");
  Exec("INSERT INTO MEMORY notes VALUES (1, 'kept through the copy')");
  Exec("ALTER TABLE MEMORY notes ADD t VARCHAR(2)");
  EXPECT_EQ(Column("SELECT body FROM MEMORY notes"), std::vector<std::string>{"kept through the copy"});
}

// The stored form follows the column's settings: another algorithm or block
// size stores every value again (the block count and the stored length show
// it), and the value reads back the same.
TEST_F(TModify, AlterTableStoresBlobValuesUnderTheNewSettings) {
  // A single repeated character compresses far below a tenth of its length under each algorithm,
  // so the size test below does not depend on exact compressed sizes.
  const std::string text(20000, 'q');
  Exec("CREATE TABLE docs (n INTEGER, body MEMO)");
  Exec("INSERT INTO docs VALUES (1, '" + text + "'), (2, NULL)");
  // Fetches the value as it is stored, without decompressing it. The first record is the one with
  // the text, and field index 1, counted from 0, is body.
  auto stored = [&] {
    TTesTableData& data = FData->GetTableData("docs");
    TTesTableCursor cursor;
    cursor.Session = FContext.Session;
    data.OpenTable(cursor);
    EXPECT_EQ(data.GetRecord(cursor, TTesNavigateDirection::First), grFound);
    TTesStoredBlob blob = data.ReadStoredBlob(cursor.Session, cursor.Buffer.data(), 1);
    data.CloseTable(cursor);
    return blob;
  };
  // Blocks is the text's length divided by the block size, rounded up: 20000 / 4096 gives 5. The
  // compressed steps that name no block size expect one block, and those that are not Smaller
  // expect 0.
  struct TStep {
    std::string Options;
    uint32_t Blocks;
    bool Smaller;
  } steps[] = {
      {"", 0, false},
      {" BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6", 1, true},
      {" BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6 BLOBBLOCKSIZE 4096", 5, true},
      {" BLOBCOMPRESSIONALGORITHM BZIP BLOBCOMPRESSIONMODE 9 BLOBBLOCKSIZE 4096", 5, true},
      {" BLOBCOMPRESSIONALGORITHM PPM BLOBCOMPRESSIONMODE 4", 1, true},
      {"", 0, false},
  };
  for (const TStep& step : steps) {
    // Each step converts what the step before it left, so the order also covers going from one
    // algorithm to another and from compressed back to plain.
    Exec("ALTER TABLE docs MODIFY body MEMO" + step.Options);
    const TTesStoredBlob blob = stored();
    EXPECT_EQ(blob.BlockCount, step.Blocks) << step.Options;
    EXPECT_EQ(blob.UncompressedSize, text.size()) << step.Options;
    // The limit is 20000 / 10 = 2000 bytes.
    EXPECT_EQ(blob.Bytes.size() < text.size() / 10, step.Smaller) << step.Options;
    EXPECT_EQ(Column("SELECT body FROM docs WHERE n = 1"), std::vector<std::string>{text}) << step.Options;
    const TTesCheckReport report = CheckWholeDatabase(FData->Pages());
    EXPECT_TRUE(report.Clean()) << step.Options << ": "
                                << (report.Problems.empty() ? "pages leaked" : report.Problems.front());
  }
}

// A value given to a record that is never stored (the update failed) is not
// held after the statement; the stored one stays.
TEST_F(TModify, AFailedUpdateHoldsNoBlobValue) {
  Exec("CREATE TABLE u (n INTEGER UNIQUE, body MEMO)");
  Exec("INSERT INTO u VALUES (1, 'one'), (2, 'two')");
  // a cursor of its own keeps the table's BLOB manager alive past the statement
  auto& table = dynamic_cast<TTesDiskTableData&>(FData->GetTableData("u"));
  TTesTableCursor watching;
  watching.Session = FContext.Session;
  table.OpenTable(watching);
  // The new body is given to the record before it fails: n = 1 is already taken by the first row
  // of the UNIQUE column.
  EXPECT_NE(ErrorOf("UPDATE u SET body = 'changed', n = 1 WHERE n = 2"), 0);
  ASSERT_NE(table.Blobs(), nullptr);
  // Must be read while the watching cursor is still open, as the manager may be gone once the last
  // cursor closes.
  EXPECT_EQ(table.Blobs()->LiveEntries(), 0u);
  table.CloseTable(watching);
  EXPECT_EQ(Column("SELECT body FROM u ORDER BY n"), (std::vector<std::string>{"one", "two"}));
}

// Values enter and leave BLOB columns through ALTER TABLE as converted values:
// text becomes a memo and a wide memo and back; one that does not fit fails
// the statement and keeps every value.
TEST_F(TModify, AlterTableConvertsValuesIntoAndOutOfBlobColumns) {
  // Exactly as long as VARCHAR(3000) allows, so the way back into the string column is tested at
  // its limit.
  const std::string longText(3000, 'w');
  Exec("CREATE TABLE k (n INTEGER, t VARCHAR(3000))");
  Exec("INSERT INTO k VALUES (1, 'short'), (2, NULL), (3, '" + longText + "')");
  const std::vector<std::string> expected = {"short", "NULL", longText};
  // The types build on each other: the string becomes a compressed memo, then a wide memo, a plain
  // memo and a string again. The NULL in row 2 must stay NULL all the way.
  for (const std::string& type : {std::string("MEMO BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 4"),
                                  std::string("WIDEMEMO"), std::string("MEMO"), std::string("VARCHAR(3000)")}) {
    Exec("ALTER TABLE k MODIFY t " + type);
    EXPECT_EQ(Column("SELECT t FROM k ORDER BY n"), expected) << type;
    EXPECT_TRUE(CheckWholeDatabase(FData->Pages()).Clean()) << type;
  }
  // Back to a memo first, so that the refused change is one out of a BLOB column.
  Exec("ALTER TABLE k MODIFY t MEMO");
  EXPECT_EQ(ErrorOf("ALTER TABLE k MODIFY t VARCHAR(10)"), 30347);
  // 'short' would fit VARCHAR(10) and only the long text does not, yet all three rows keep their
  // values.
  EXPECT_EQ(Column("SELECT t FROM k ORDER BY n"), expected);
  EXPECT_EQ(Column("SELECT LENGTH(t) FROM k WHERE n = 3"), std::vector<std::string>{"3000"});
  EXPECT_TRUE(CheckWholeDatabase(FData->Pages()).Clean());
}

}  // namespace
}  // namespace engine::testing
