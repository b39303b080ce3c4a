// Single-table SELECT: live results on the base table, filters, order, naming,
// DISTINCT, TOP and materialised copies.
#include <gtest/gtest.h>

#include <algorithm>

#include "QueryFixture.h"
#include "engine/sql/AOTable.h"
#include "tests/support/TesErrors.h"

namespace engine::testing {
namespace {

// The fixture's names in the engine's case-sensitive order.
std::vector<std::string> NamesInOrder(bool descending) {
  std::vector<std::string> names;
  for (const auto& row : ContactRows()) names.push_back(row[0]);
  // Names are compared through the engine's own variant comparison, not std::string's operator<,
  // so the expected order is the engine's. The two differ: byte order would put "ABC Bakery"
  // before "Aardvark", since 'B' is 66 and 'a' is 97.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    TTesVariant x, y;
    x.SetAsString(a);
    y.SetAsString(b);
    return OrderOf(x.Compare(y)) < 0;
  });
  // Only the names are returned, so reversing rows of equal names cannot be noticed here. A caller
  // that also compared another field would need a descending comparison instead.
  if (descending) std::reverse(names.begin(), names.end());
  return names;
}

// The statement the address book runs for a search over all four fields.
std::string SearchStatement(const std::string& text, const std::string& orderBy) {
  // Builds a LIKE pattern as an SQL text literal, with % on both sides so the text matches
  // anywhere in a field.
  std::string quoted = "'%";
  for (char c : text) {
    quoted += c;
    // A quote inside an SQL literal has to be doubled or it would end the literal: o'brien becomes
    // '%o''brien%'.
    if (c == '\'') quoted += '\'';
  }
  quoted += "%'";
  // UPPER stands on the pattern as well as on the field, which makes the search ignore case:
  // "smith" finds both "BLACKSMITH" and "Smith & Co".
  const std::string pattern = "UPPER(" + quoted + ")";
  return "SELECT * FROM CONTACTS WHERE (UPPER(COMPANYORNAME) LIKE " + pattern + ") OR (UPPER(STREET) LIKE " + pattern +
         ") OR (UPPER(ZIPCODE) LIKE " + pattern + ") OR (UPPER(PLACE) LIKE " + pattern + ")\r\nORDER BY " + orderBy;
}

// Runs the list query both ways and checks that a live result reads the base table through one
// index added for it, without copying rows.
TEST_F(QueryTest, ListQueryIsLiveOnTheBaseTableInCaseSensitiveOrder) {
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "DESC" : "ASC");
    // The counter of added indexes keeps growing over both passes, so each pass compares with its
    // own starting value.
    const int indexesBefore = Contacts().TemporaryIndexesAdded();
    std::vector<std::string> names;
    for (const auto& row :
         Run(std::string("SELECT * FROM CONTACTS ORDER BY COMPANYORNAME") + (descending ? " DESC" : ""), true)) {
      // SELECT * gives the fields in table order, with the name at index 1; at() throws on a
      // shorter row instead of reading past it.
      names.push_back(row.at(1));
    }
    EXPECT_EQ(names, NamesInOrder(descending));
    // ASSERT rather than EXPECT, because the lines below use the top operator of a live result.
    ASSERT_TRUE(FExecutor->IsLive());
    TTesAO* top = FExecutor->TopOperator();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->Kind(), TTesAOKind::Table);
    // the rows come from the base table itself, ordered by an index of this cursor:
    // the stored idxcompanyorname ignores case and cannot serve ORDER BY
    EXPECT_EQ(top->ResultTable(), &Contacts());
    EXPECT_EQ(Contacts().TemporaryIndexesAdded(), indexesBefore + 1);
    // rfind with position 0 can only match at the start of the name, so this tests the prefix; the
    // rest of the name is left open.
    EXPECT_EQ(top->ResultIndex().rfind("TEMPORARY_INDEX_", 0), 0u);
    EXPECT_EQ(FExecutor->Result()->ColumnCount(), 13);
    // Checked while the result is still open: a copy would show up here as a table in the
    // temporary database.
    EXPECT_TRUE(FTemp.GetTablesList().empty());
  }
  FExecutor->Close();
  // The index lives as long as the result that needed it. Zero here covers both passes, so the
  // second query also let go of the first one's index.
  EXPECT_EQ(Contacts().TemporaryIndexesAlive(), 0);
}

TEST_F(QueryTest, LiveResultSeesChangesOfTheBaseTable) {
  Run("SELECT * FROM CONTACTS WHERE PLACE = 'Amsterdam' ORDER BY COMPANYORNAME", true);
  ASSERT_TRUE(FExecutor->IsLive());
  // The cast relies on the top operator of a live result being the table leaf itself, with no
  // projection or sort above it.
  auto& table = static_cast<TTesAOTable&>(*FExecutor->TopOperator());
  // a record added through the result's own cursor appears in its place
  TTesTableCursor& cursor = *table.ResultCursor();
  // The record is built in the cursor's own buffer, because InsertRecord takes the cursor and not
  // a separate record. Only fields 1 (name) and 4 (place) are set.
  cursor.Buffer = Contacts().NewBuffer();
  TTesVariant value;
  value.SetAsString("Aardvark");
  Contacts().Layout().SetFieldValue(cursor.Buffer.data(), 1, value);
  value.SetAsString("Amsterdam");
  Contacts().Layout().SetFieldValue(cursor.Buffer.data(), 4, value);
  // Accepts applies the query's WHERE to a record buffer. Amsterdam passes here, and the same
  // buffer with Rotterdam is refused at the end of the test.
  EXPECT_TRUE(table.Accepts(cursor.Buffer.data()));
  ASSERT_TRUE(Contacts().InsertRecord(cursor));
  std::vector<std::string> names;
  TTesQueryResult& result = *FExecutor->Result();
  // First starts a new pass, so the rows read do not depend on where the insert left the cursor.
  for (bool more = result.First(); more; more = result.Next()) {
    TTesVariant name;
    result.GetValue(1, name);
    names.push_back(name.AsString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Aardvark", "ABC Bakery", "Smith & Co"}));
  // Only the buffer changes from here on; the stored record keeps Amsterdam, as nothing writes the
  // buffer back.
  value.SetAsString("Rotterdam");
  Contacts().Layout().SetFieldValue(cursor.Buffer.data(), 4, value);
  EXPECT_FALSE(table.Accepts(cursor.Buffer.data()));
}

TEST_F(QueryTest, SearchStatementFiltersLiveAndKeepsItsFilterUnderAnotherOrder) {
  struct TCase {
    const char* Text;
    const char* OrderBy;
    std::vector<std::string> Names;
  };
  // Reversing the order of the "smith" search must reverse the rows but not lose the filter. In
  // the "ro" case Smith & Co is in Amsterdam and so comes before the two contacts in Rotterdam.
  const TCase cases[] = {
      {"o'brien", "COMPANYORNAME", {"O'Brien & Sons"}},
      {"smith", "COMPANYORNAME", {"BLACKSMITH", "Smith & Co"}},
      {"smith", "COMPANYORNAME DESC", {"Smith & Co", "BLACKSMITH"}},
      // "ro" is in Rotterdam and in Station Road
      {"ro", "PLACE", {"Smith & Co", "abc bakery", "apple Store"}},
      {"nothing like it", "COMPANYORNAME", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " / " + c.OrderBy);
    std::vector<std::string> names;
    for (const auto& row : Run(SearchStatement(c.Text, c.OrderBy), true)) names.push_back(row.at(1));
    EXPECT_EQ(names, c.Names);
    // Holds for the search without matches too: an empty result is still a live one.
    EXPECT_TRUE(FExecutor->IsLive());
  }
}

TEST_F(QueryTest, LiveProjectionShowsTheSelectedFieldsUnderTheirAliases) {
  // ORDER BY names the alias, not the field. ZIPCODE is compared as text and is not among the
  // columns shown, and the NULL place comes last because the order is descending.
  EXPECT_EQ(Run("SELECT PLACE AS TOWN, COMPANYORNAME FROM CONTACTS WHERE ZIPCODE < '3000' ORDER BY TOWN DESC", true),
            (TTextRows{{"Dublin", "O'Brien & Sons"}, {"Amsterdam", "ABC Bakery"}, {"NULL", "Zeta"}}));
  ASSERT_TRUE(FExecutor->IsLive());
  EXPECT_EQ(FExecutor->Result()->ColumnName(0), "TOWN");
  // An alias changes the column's name only; its size and type remain those of the field behind
  // it.
  EXPECT_EQ(FExecutor->Result()->ColumnSize(0), 30);
  EXPECT_EQ(FExecutor->Result()->ColumnType(1), atString);
  // The count is of the rows the filter accepts, not of the records in the base table.
  EXPECT_EQ(FExecutor->Result()->RowCount(), 3);
}

TEST_F(QueryTest, NonLiveSingleTableQueryWorksOnATemporaryCopy) {
  // Live is not asked for, so the same kind of query that could stay on the base table is copied.
  // ORDER BY 1 means the first selected column.
  const auto rows = Run("SELECT COMPANYORNAME, PLACE FROM CONTACTS WHERE PLACE = 'Rotterdam' ORDER BY 1");
  EXPECT_EQ(rows, (TTextRows{{"abc bakery", "Rotterdam"}, {"apple Store", "Rotterdam"}}));
  EXPECT_FALSE(FExecutor->IsLive());
  TTesAO* top = FExecutor->TopOperator();
  ASSERT_NE(top->ResultTable(), nullptr);
  EXPECT_NE(top->ResultTable(), &Contacts());
  EXPECT_EQ(top->ResultTable()->Name().rfind("TEMPORARY_TABLE_", 0), 0u);
  EXPECT_EQ(top->ResultIndex().rfind("TEMPORARY_INDEX_", 0), 0u);
  // One temporary table holds the whole result; the sort adds an index to it and not a second
  // table.
  EXPECT_EQ(FTemp.GetTablesList().size(), 1u);
  EXPECT_EQ(FExecutor->Result()->RowCount(), 2);
  // Close has to drop the temporary table and also release the cursor that read the base table,
  // which the two checks below look at separately.
  FExecutor->Close();
  EXPECT_TRUE(FTemp.GetTablesList().empty());
  EXPECT_EQ(Contacts().CursorCount(), 0u);
}

TEST_F(QueryTest, QueriesThatCannotStayLiveAreMaterialisedEvenWhenLiveIsAsked) {
  // Each text has one feature that rules out a live result: a row limit, an aggregate, a computed
  // column, a second table, a union.
  const char* texts[] = {
      "SELECT TOP 2 * FROM CONTACTS",
      "SELECT COUNT(*) FROM CONTACTS",
      "SELECT UPPER(PLACE) FROM CONTACTS",
      "SELECT * FROM CONTACTS, NUMBERS WHERE N = 1",
      "SELECT PLACE FROM CONTACTS UNION SELECT LABEL FROM NUMBERS",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // The flag is a request and not a demand: the query runs without an error and falls back to a
    // copy.
    Run(text, true);
    EXPECT_FALSE(FExecutor->IsLive());
    EXPECT_FALSE(FExecutor->TopOperator()->IsBaseTableLeaf());
  }
}

TEST_F(QueryTest, OutputColumnsAreNamedByAliasFieldOrExpressionAndMadeUnique) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Names;
  };
  // Without an alias a field column takes the name stored in the table ("r" for R), and an
  // expression gets a numbered name. Names are held unique without regard to case, so x after X
  // becomes x_1.
  const TCase cases[] = {
      // a repeated field is named after the field as written
      {"SELECT PLACE, PLACE FROM CONTACTS", {"place", "PLACE_1"}},
      {"SELECT PLACE, PLACE, PLACE FROM CONTACTS", {"place", "PLACE_1", "PLACE_2"}},
      {"SELECT place, place FROM CONTACTS", {"place", "place_1"}},
      {"SELECT PLACE AS TOWN, ZIPCODE ZIP FROM CONTACTS", {"TOWN", "ZIP"}},
      {"SELECT N + 1, N * 2 AS DOUBLED, R FROM NUMBERS", {"Expr1", "DOUBLED", "r"}},
      {"SELECT N AS X, R AS x FROM NUMBERS", {"X", "x_1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Names(c.Text), c.Names);
  }
  // The suffix touches the name alone; both columns still read the same field.
  EXPECT_EQ(Run("SELECT PLACE, PLACE FROM CONTACTS WHERE ZIPCODE = '2000'"), (TTextRows{{"Dublin", "Dublin"}}));
}

TEST_F(QueryTest, OrderByNameNumberAliasAndHiddenField) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Values;
  };
  // The sort key may be a position, an alias or a field that is not selected. With R, N DESC the
  // rows 9, 10 and 11 have R = 0, 1 and 2, so R alone decides and N DESC has no ties to settle.
  const TCase cases[] = {
      {"SELECT LABEL, N FROM NUMBERS WHERE N < 4 ORDER BY 2 DESC", {"n3", "n2", "n1"}},
      {"SELECT LABEL, N AS K FROM NUMBERS WHERE N < 4 ORDER BY K DESC", {"n3", "n2", "n1"}},
      {"SELECT LABEL FROM NUMBERS WHERE N < 4 ORDER BY N DESC", {"n3", "n2", "n1"}},
      {"SELECT LABEL FROM NUMBERS WHERE N < 12 AND N > 8 ORDER BY R, N DESC", {"n9", "n10", "n11"}},
      // NULL sorts first
      {"SELECT PLACE FROM CONTACTS WHERE ZIPCODE < '2000' ORDER BY PLACE", {"NULL", "Amsterdam"}},
      {"SELECT PLACE FROM CONTACTS WHERE ZIPCODE < '2000' ORDER BY PLACE DESC", {"Amsterdam", "NULL"}},
  };
  for (const TCase& c : cases) {
    for (const bool live : {false, true}) {
      SCOPED_TRACE(std::string(c.Text) + (live ? " live" : ""));
      EXPECT_EQ(Column(c.Text, live), c.Values);
    }
  }
}

TEST_F(QueryTest, OrderByErrors) {
  struct TCase {
    const char* Text;
    int32_t Native;
  };
  // Positions count from 1 and must lie within the visible columns: 0 fails, 3 fails for two
  // columns, and 4 fails for the three that * gives. Unknown names have a code of their own.
  const TCase cases[] = {
      {"SELECT LABEL, N FROM NUMBERS ORDER BY 3", 20243}, {"SELECT LABEL, N FROM NUMBERS ORDER BY 0", 20243},
      {"SELECT * FROM NUMBERS ORDER BY 4", 20243},        {"SELECT LABEL FROM NUMBERS ORDER BY MISSING", 30195},
      {"SELECT * FROM NUMBERS ORDER BY MISSING", 30195},
  };
  for (const TCase& c : cases) {
    for (const bool live : {false, true}) {
      SCOPED_TRACE(std::string(c.Text) + (live ? " live" : ""));
      EXPECT_EQ(NativeOf([&] { Run(c.Text, live); }), c.Native);
      // A failed statement leaves no result behind, so a reader cannot pick up rows of the query
      // before it.
      EXPECT_EQ(FExecutor->Result(), nullptr);
    }
  }
  // Looked at after all the failures together: a temporary table or a cursor left behind by one of
  // them would still be there.
  EXPECT_TRUE(FTemp.GetTablesList().empty());
  EXPECT_EQ(FDatabase.Table("numbers").CursorCount(), 0u);
}

TEST_F(QueryTest, TopCountsRowsInTheSortOrderFromTheFirstRowGiven) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Values;
  };
  // TOP 10, 5 gives ten rows starting with the fifth, counted from 1, so N runs from 5 to 14.
  std::vector<std::string> fiveToFourteen;
  for (int n = 5; n <= 14; ++n) fiveToFourteen.push_back(std::to_string(n));
  // The limit is applied after the filter and the sort: with R = 0 the first two rows are 3 and 6.
  // TOP 5, 29 asks for five rows but the table ends at 30, so two come back without an error.
  const TCase cases[] = {
      {"SELECT TOP 10, 5 N FROM NUMBERS ORDER BY N", fiveToFourteen},
      {"SELECT TOP 3 ZIPCODE FROM CONTACTS ORDER BY ZIPCODE", {"0500", "1000", "2000"}},
      {"SELECT TOP 2 N FROM NUMBERS ORDER BY N DESC", {"30", "29"}},
      {"SELECT TOP 5, 29 N FROM NUMBERS ORDER BY N", {"29", "30"}},
      {"SELECT TOP 0 N FROM NUMBERS", {}},
      {"SELECT TOP 2 N FROM NUMBERS WHERE R = 0 ORDER BY N", {"3", "6"}},
  };
  for (const TCase& c : cases) {
    for (const bool live : {false, true}) {
      SCOPED_TRACE(std::string(c.Text) + (live ? " live" : ""));
      EXPECT_EQ(Column(c.Text, live), c.Values);
    }
  }
}

TEST_F(QueryTest, DistinctGivesEachValueOnceInOrder) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "copy");
    // No ORDER BY is given, yet the values are expected sorted with NULL first, so this order of
    // DISTINCT is part of what is tested.
    EXPECT_EQ(Column("SELECT DISTINCT PLACE FROM CONTACTS", live),
              (std::vector<std::string>{"NULL", "Amsterdam", "Dublin", "Rotterdam", "Utrecht"}));
    EXPECT_FALSE(FExecutor->IsLive());
    // TOP counts the values left after duplicates are removed. Rotterdam occurs twice, so counting
    // raw rows would use up the three before reaching Dublin.
    EXPECT_EQ(Column("SELECT DISTINCT TOP 3 PLACE FROM CONTACTS ORDER BY PLACE DESC", live),
              (std::vector<std::string>{"Utrecht", "Rotterdam", "Dublin"}));
    // N / N is 1 in each row, so only R tells rows apart and the thirty rows shrink to three.
    // Duplicates are judged on all selected columns together.
    EXPECT_EQ(Run("SELECT DISTINCT R, N / N FROM NUMBERS ORDER BY R DESC", live),
              (TTextRows{{"2", "1"}, {"1", "1"}, {"0", "1"}}));
    EXPECT_EQ(Column("SELECT DISTINCT PLACE FROM CONTACTS WHERE PLACE <> 'Dublin' ORDER BY PLACE DESC", live),
              (std::vector<std::string>{"Utrecht", "Rotterdam", "Amsterdam"}));
  }
  // ordered on a field it does not show, a copy still holds each value once
  for (const bool live : {false, true}) {
    // Each R belongs to several labels, so the statement does not settle which label places it.
    // The values are sorted before comparing, to test only that each comes once.
    std::vector<std::string> remainders = Column("SELECT DISTINCT R FROM NUMBERS ORDER BY LABEL", live);
    std::sort(remainders.begin(), remainders.end());
    EXPECT_EQ(remainders, (std::vector<std::string>{"0", "1", "2"}));
  }
}

TEST_F(QueryTest, EqualityWithAConstantUsesTheIndexAndStillTestsEveryCondition) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Names;
  };
  // The constant may stand on either side, and the text '2' is converted to the type of ID. For ID
  // = 3 AND PLACE = 'Amsterdam' the key finds O'Brien & Sons, whose place is Dublin, and the
  // second condition then drops it.
  const TCase cases[] = {
      {"SELECT * FROM CONTACTS WHERE ID = 3", {"O'Brien & Sons"}},
      {"SELECT * FROM CONTACTS WHERE 4 = ID", {"Smith & Co"}},
      {"SELECT * FROM CONTACTS WHERE ID = '2'", {"abc bakery"}},
      {"SELECT * FROM CONTACTS WHERE ID = 3 AND PLACE = 'Amsterdam'", {}},
      {"SELECT * FROM CONTACTS WHERE ID = 99", {}},
      // the stored index ignores case; the condition does not
      {"SELECT * FROM CONTACTS WHERE COMPANYORNAME = 'abc bakery'", {"abc bakery"}},
      {"SELECT * FROM CONTACTS WHERE COMPANYORNAME = 'ABC Bakery'", {"ABC Bakery"}},
  };
  for (const TCase& c : cases) {
    for (const bool live : {false, true}) {
      SCOPED_TRACE(std::string(c.Text) + (live ? " live" : ""));
      const int searches = Contacts().KeySearches();
      std::vector<std::string> names;
      for (const auto& row : Run(c.Text, live)) names.push_back(row.at(1));
      EXPECT_EQ(names, c.Names);
      // Tells an index search from a full scan, which would give the same rows. The counter must
      // rise even for ID = 99, where the search finds nothing.
      EXPECT_GT(Contacts().KeySearches(), searches);
    }
  }
}

TEST_F(QueryTest, RownumCountsTheRowsTheInputShows) {
  // Numbering starts after the filter: N = 28 is the first row accepted and gets 1, not its place
  // in the table.
  EXPECT_EQ(Run("SELECT ROWNUM, N FROM NUMBERS WHERE N > 27"), (TTextRows{{"1", "28"}, {"2", "29"}, {"3", "30"}}));
  EXPECT_EQ(Run("SELECT N FROM NUMBERS WHERE ROWNUM <= 2"), (TTextRows{{"1"}, {"2"}}));
}

TEST_F(QueryTest, WhereAndTableErrors) {
  struct TCase {
    const char* Text;
    int32_t Native;
  };
  // The code depends on where the unknown field stands: in WHERE, alone in the select list, or
  // qualified by its table. The division by zero only fails once a row is evaluated.
  const TCase cases[] = {
      {"SELECT * FROM NOSUCHTABLE", 10303},
      {"SELECT * FROM NUMBERS WHERE NOSUCHFIELD = 1", 30144},
      {"SELECT NOSUCHFIELD FROM NUMBERS", 10305},
      {"SELECT NUMBERS.NOSUCHFIELD FROM NUMBERS", 10341},
      {"SELECT N FROM NUMBERS WHERE N / 0 = 1", 30128},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(NativeOf([&] { Run(c.Text); }), c.Native);
  }
  EXPECT_TRUE(FTemp.GetTablesList().empty());
}

TEST_F(QueryTest, OnlyTheLastStatementKeepsItsResult) {
  // sorted copies, which are always written into their result tables
  EXPECT_EQ(Column("SELECT N FROM NUMBERS WHERE N = 1 ORDER BY N; SELECT LABEL FROM NUMBERS WHERE N = 2 ORDER BY 1"),
            (std::vector<std::string>{"n2"}));
  // Both statements make a sorted copy, but one table is left, so the first result was dropped
  // when the second statement ran.
  EXPECT_EQ(FTemp.GetTablesList().size(), 1u);
  // When the second statement fails, the first one's result is not brought back: there is no
  // result and no temporary table.
  EXPECT_EQ(NativeOf([&] { Run("SELECT N FROM NUMBERS ORDER BY N; SELECT * FROM NOSUCHTABLE"); }), 10303);
  EXPECT_EQ(FExecutor->Result(), nullptr);
  EXPECT_TRUE(FTemp.GetTablesList().empty());
}

// A small unsorted copy stays in memory; its table is made, with the same rows,
// when a reader (the query dataset) asks for it, and goes with the result.
TEST_F(QueryTest, SmallCopyIsHeldInMemoryUntilItsTableIsAskedFor) {
  const TTextRows expected = {{"abc bakery", "Oak Lane 2", "Rotterdam"}, {"apple Store", "Canal 3", "Rotterdam"}};
  EXPECT_EQ(Run("SELECT COMPANYORNAME, STREET, PLACE FROM CONTACTS WHERE PLACE = 'Rotterdam'"), expected);
  EXPECT_FALSE(FExecutor->IsLive());
  // The result is open and its rows have been read, yet no temporary table exists.
  EXPECT_TRUE(FTemp.GetTablesList().empty());
  EXPECT_EQ(FExecutor->Result()->RowCount(), 2);

  TTesAO* top = FExecutor->TopOperator();
  // This call is what writes the held rows into a table; the list of temporary tables goes from
  // empty to one entry.
  TTesTableData* table = top->ResultTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Name().rfind("TEMPORARY_TABLE_", 0), 0u);
  EXPECT_EQ(FTemp.GetTablesList().size(), 1u);
  EXPECT_EQ(top->ResultTable(), table);  // made once
  // Reads the new table through its own cursor, not through the result, to check what was really
  // stored.
  TTesTableCursor& cursor = *top->ResultCursor();
  TTextRows stored;
  for (TTesGetRecordResult got = table->GetRecord(cursor, TTesNavigateDirection::First); got == grFound;
       got = table->GetRecord(cursor, TTesNavigateDirection::Next)) {
    std::vector<std::string> row;
    for (const TTesVariant& value : table->Values(cursor.Buffer.data())) row.push_back(value.AsString());
    stored.push_back(row);
  }
  EXPECT_EQ(stored, expected);
  // The copied column takes over the declared size of its field instead of being sized to the
  // longest value present.
  EXPECT_EQ(table->Metadata().FieldDefs()[0].DeclaredSize(), 50);

  // the result still reads its rows from the start
  TTesQueryResult& result = *FExecutor->Result();
  TTextRows again;
  for (bool more = result.First(); more; more = result.Next()) {
    std::vector<std::string> row;
    for (int c = 0; c < result.ColumnCount(); ++c) {
      TTesVariant value;
      result.GetValue(c, value);
      row.push_back(value.AsString());
    }
    again.push_back(row);
  }
  EXPECT_EQ(again, expected);
  // Calling Next again after the end must give false once more and not start over.
  EXPECT_FALSE(result.Next());
  FExecutor->Close();
  EXPECT_TRUE(FTemp.GetTablesList().empty());
}

// A copy of a table's fields gives the values of the table itself, whatever the
// field types, as the live result on the table shows them.
TEST_F(QueryTest, CopiedFieldsKeepTheirValuesAndTypes) {
  const std::vector<TTestColumn> columns = {{"c", atFixedChar, 4}, {"s", atString, 12}, {"si", atSmallInt, 0},
                                            {"li", atLargeInt, 0}, {"d", atDouble, 0},  {"w", atWideString, 6},
                                            {"m", atCurrency, 0},  {"b8", atByte, 0}};
  // The rows probe the edges: a value past 32 bits, the largest small integer and byte, a row of
  // NULLs, and empty strings, which must stay distinct from NULL. The fractions are exact in
  // binary, so their texts compare reliably.
  MakeTable(FDatabase, "kinds", columns,
            {{"ab", "first", "-3", "9000000000", "2.5", "wide", "12.25", "7"},
             {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"},
             {"abcd", "", "32767", "-1", "-0.125", "", "0", "255"}});
  for (const char* text :
       {"SELECT * FROM KINDS", "SELECT B8, M, W, D, LI, SI, S, C FROM KINDS WHERE SI IS NULL OR SI < 0",
        "SELECT C, SI FROM KINDS WHERE D > 0"}) {
    SCOPED_TRACE(text);
    // The live result reads the base table directly and serves as the reference for the copy made
    // below.
    const TTextRows live = Run(text, true);
    ASSERT_TRUE(FExecutor->IsLive());
    std::vector<TTesAdvancedType> liveTypes;
    for (int c = 0; c < FExecutor->Result()->ColumnCount(); ++c)
      liveTypes.push_back(FExecutor->Result()->ColumnType(c));
    // The types are gathered before this point because Close ends the result they are read from.
    FExecutor->Close();
    EXPECT_EQ(Run(text), live);
    ASSERT_FALSE(FExecutor->IsLive());
    std::vector<TTesAdvancedType> types;
    for (int c = 0; c < FExecutor->Result()->ColumnCount(); ++c) types.push_back(FExecutor->Result()->ColumnType(c));
    EXPECT_EQ(types, liveTypes);
    // and the table made from the held rows holds them too
    TTesTableData& table = *FExecutor->TopOperator()->ResultTable();
    TTesTableCursor& cursor = *FExecutor->TopOperator()->ResultCursor();
    size_t row = 0;
    for (TTesGetRecordResult got = table.GetRecord(cursor, TTesNavigateDirection::First); got == grFound;
         got = table.GetRecord(cursor, TTesNavigateDirection::Next), ++row) {
      const std::vector<TTesVariant> values = table.Values(cursor.Buffer.data());
      // Stops the test before live[row] is indexed out of range if the table holds too many rows;
      // the check after the loop catches too few.
      ASSERT_LT(row, live.size());
      for (size_t c = 0; c < live[row].size(); ++c) {
        EXPECT_EQ(values[c].IsNull() ? "NULL" : values[c].AsString(), live[row][c]) << row << "/" << c;
      }
    }
    EXPECT_EQ(row, live.size());
    FExecutor->Close();
  }
}

// A copy larger than what is held in memory goes into its table as it streams,
// its rows in their order, NULLs and all.
// Integer arithmetic past 32 bits gives 64-bit values, and a computed column
// widens to hold them; a column whose values fit keeps its integer type.
TEST_F(QueryTest, IntegerArithmeticPastThirtyTwoBitsWidensItsColumn) {
  // The fourth case shows that the type belongs to the column, not to one value: n = 1 gives
  // 2147483647, which fits, but n = 2 gives 2147483648, so the whole column becomes 64-bit. The
  // last case has the same value alone and stays atInteger.
  struct Case {
    const char* Text;
    const char* Value;
    TTesAdvancedType Type;
  } cases[] = {
      {"SELECT 2147483647 + 1 FROM numbers WHERE n = 1", "2147483648", atLargeInt},
      {"SELECT -2147483647 - 2 FROM numbers WHERE n = 1", "-2147483649", atLargeInt},
      {"SELECT 65536 * 65536 FROM numbers WHERE n = 1", "4294967296", atLargeInt},
      {"SELECT 2147483646 + n FROM numbers WHERE n <= 2 ORDER BY 1", "2147483647", atLargeInt},
      {"SELECT 2147483646 + 1 FROM numbers WHERE n = 1", "2147483647", atInteger},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Column(c.Text).at(0), c.Value);
    EXPECT_EQ(FExecutor->Result()->ColumnType(0), c.Type);
  }
}

// The plan's text: the smallest table first (contacts: 7 rows, less for its
// condition, before the 5 orders), then always the smallest one an equality
// ties to those taken; COUNT(*) of a whole table from its record count; only a
// query has a plan.
TEST_F(QueryTest, ExplainShowsTheJoinOrderMethodsAndIndexes) {
  // Inputs are printed two spaces deeper than the operator that reads them, the left one first.
  // Numbers comes first in FROM but is joined last: its only tie is to orders.amount, so it cannot
  // follow contacts directly.
  const std::vector<std::string> star = {
      "PROJECT",
      "  JOIN INNER lookup (orders.amount = numbers.n)",
      "    JOIN INNER lookup (contacts.place = orders.place)",
      "      SCAN contacts WHERE 1 condition",
      "      SCAN orders",
      "    SCAN numbers",
  };
  EXPECT_EQ(FExecutor->Explain("SELECT * FROM numbers, contacts, orders WHERE numbers.n = orders.amount AND "
                               "contacts.place = orders.place AND contacts.zipcode > '1'"),
            star);
  EXPECT_EQ(FExecutor->Explain("SELECT COUNT(*) FROM numbers"),
            std::vector<std::string>{"COUNT(*) from the record count of numbers"});
  // With a condition the record count no longer answers the query, so the table is scanned and
  // aggregated as a single group.
  EXPECT_EQ(FExecutor->Explain("SELECT COUNT(*) FROM numbers WHERE n > 3"),
            (std::vector<std::string>{"AGGREGATE one group", "  SCAN numbers WHERE 1 condition"}));
  EXPECT_EQ(FExecutor->Explain("SELECT r, COUNT(*) FROM numbers GROUP BY r"),
            (std::vector<std::string>{"GROUP BY 1 field, sorted", "  SCAN numbers"}));
  // The outer join keeps its sides as written, and both uses of the same table are told apart by
  // their aliases.
  EXPECT_EQ(FExecutor->Explain("SELECT * FROM numbers a LEFT JOIN numbers b ON a.n = b.r ORDER BY 1"),
            (std::vector<std::string>{"PROJECT ORDER BY 1 field", "  JOIN LEFT lookup (a.n = b.r)",
                                      "    SCAN numbers AS a", "    SCAN numbers AS b"}));
  EXPECT_THROW(FExecutor->Explain("DELETE FROM numbers"), std::invalid_argument);
  EXPECT_EQ(Column("SELECT COUNT(*) FROM numbers").at(0), "30");  // nothing was deleted
}

TEST_F(QueryTest, LargeCopyStreamsIntoItsTable) {
  TTextRows rows;
  // Every seventh row is NULL, 29 in all, which leaves 171 texts of 500 characters, about 85 KB.
  // That is meant to exceed what a copy keeps in memory, so shrinking these numbers could make the
  // test miss its case.
  for (int n = 0; n < 200; ++n) {
    rows.push_back({std::to_string(n), n % 7 == 0 ? "NULL" : std::string(500, static_cast<char>('a' + n % 26))});
  }
  MakeTable(FDatabase, "wide", {{"n", atInteger, 0}, {"text", atString, 1000}}, rows);
  // The condition accepts all rows, and without ORDER BY they must come back in the order they
  // were inserted.
  EXPECT_EQ(Run("SELECT N, TEXT FROM WIDE WHERE N >= 0"), rows);
  // Here the table exists without ResultTable having been called, unlike for a small copy.
  EXPECT_EQ(FTemp.GetTablesList().size(), 1u);
  EXPECT_EQ(FExecutor->Result()->RowCount(), 200);
  FExecutor->Close();
  EXPECT_TRUE(FTemp.GetTablesList().empty());
}

// "field = constant" on the leading field of an index narrows the scan; on a
// unique index of that field alone the range ends after its row, while a
// non-unique index or a unique index of two fields gives every row of the key.
TEST_F(QueryTest, KeyRangesOfUniqueAndSharedIndexes) {
  // The key 1 and the key 3 occur twice. That is allowed in the unique index as well, because it
  // covers k and v together and the pairs all differ.
  const TTextRows rows = {{"1", "a"}, {"1", "b"}, {"2", "c"}, {"3", "d"}, {"3", "e"}};
  struct Case {
    const char* Table;
    std::vector<const char*> Columns;
    bool Unique;
  } const tables[] = {{"shared", {"k"}, false}, {"pairs2", {"k", "v"}, true}};
  for (const Case& c : tables) {
    TTesIndexDefs indexes;
    TTesIndexDef& index = indexes.AddNew(std::string("idx") + c.Table);
    index.SetUnique(c.Unique);
    for (const char* column : c.Columns) index.AddColumn(column);
    MakeTable(FDatabase, c.Table, {{"k", atInteger, 0}, {"v", atString, 5}}, rows, std::move(indexes));
  }
  TTesIndexDefs unique;
  TTesIndexDef& index = unique.AddNew("idxone");
  index.SetUnique(true);
  index.AddColumn("k");
  // The rows go in out of key order, so finding the right one depends on the index and not on the
  // order of storage.
  MakeTable(FDatabase, "one", {{"k", atInteger, 0}, {"v", atString, 5}}, {{"3", "d"}, {"1", "a"}, {"2", "c"}},
            std::move(unique));

  struct Query {
    const char* Text;
    TTextRows Rows;
  } const queries[] = {
      {"SELECT V FROM SHARED WHERE K = 1", {{"a"}, {"b"}}}, {"SELECT V FROM SHARED WHERE K = 3 AND V = 'e'", {{"e"}}},
      {"SELECT V FROM PAIRS2 WHERE K = 3", {{"d"}, {"e"}}}, {"SELECT V FROM ONE WHERE K = 1", {{"a"}}},
      {"SELECT V FROM ONE WHERE K = 3", {{"d"}}},           {"SELECT V FROM ONE WHERE K = 4", {}},
      {"SELECT V FROM ONE WHERE K = 2 AND V = 'x'", {}},    {"SELECT V FROM ONE WHERE 1 = K", {{"a"}}},
  };
  for (const Query& q : queries) {
    for (const bool live : {false, true}) {
      SCOPED_TRACE(std::string(q.Text) + (live ? " (live)" : ""));
      EXPECT_EQ(Run(q.Text, live), q.Rows);
      // A copy has operators above the scan, so the loop goes down the left inputs to the table
      // leaf; for a live result the top already is that leaf.
      TTesAO* leaf = FExecutor->TopOperator();
      while (leaf->Kind() != TTesAOKind::Table) leaf = leaf->Left();
      // One entry means that the equality on k bounds the range; a condition on v is not part of
      // it, even where the index also holds v.
      EXPECT_EQ(static_cast<TTesAOTable*>(leaf)->KeyRange().size(), 1u);
      TTesQueryResult& result = *FExecutor->Result();
      if (!q.Rows.empty()) {
        // a second pass gives the same rows, and the end stays the end
        ASSERT_TRUE(result.First());
        // Starts at 1 because First has already given a row.
        int count = 1;
        while (result.Next()) ++count;
        EXPECT_EQ(count, static_cast<int>(q.Rows.size()));
        EXPECT_FALSE(result.Next());
      }
      FExecutor->Close();
    }
  }
}

// Sorted copies, streamed into their table or computed in memory, give the
// rows in the sort's order with case, NULL first (last when descending), and
// rows of equal keys in the order the table gave them.
TEST_F(QueryTest, SortedCopiesKeepTheInputOrderOfEqualKeys) {
  const std::vector<std::string> names = {"b", "B", "a", "NULL", "A", "b", "a b", "A", "NULL", "ab", "B", "a"};
  TTextRows rows;
  // 7 and 12 share no factor, so each run of twelve rows takes each list entry once in mixed
  // order: n = 1 takes entry 7, "A". Sixty rows give each entry five times, which makes plenty of
  // equal keys.
  for (int n = 0; n < 60; ++n) rows.push_back({std::to_string(n), names[static_cast<size_t>(n * 7) % names.size()]});
  MakeTable(FDatabase, "names", {{"n", atInteger, 0}, {"name", atString, 20}}, rows);
  auto expected = [&](bool descending) {
    TTextRows sorted = rows;
    // Descending turns the comparison around instead of reversing the sorted list; reversing would
    // also turn around rows of equal names, which must stay in table order.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& x, const auto& y) {
      TTesVariant a, b;
      // A variant that is not set stands for NULL, so the text "NULL" is not sorted as a word.
      if (x[1] != "NULL") a.SetAsString(x[1]);
      if (y[1] != "NULL") b.SetAsString(y[1]);
      const int order = OrderOf(a.Compare(b));
      return descending ? order > 0 : order < 0;
    });
    return sorted;
  };
  auto numbers = [](const TTextRows& from) {
    std::vector<std::string> column;
    for (const auto& row : from) column.push_back(row[0]);
    return column;
  };
  for (const bool descending : {false, true}) {
    const std::string order = descending ? " DESC" : "";
    SCOPED_TRACE(order);
    EXPECT_EQ(Run("SELECT N, NAME FROM NAMES ORDER BY NAME" + order), expected(descending));
    // N is compared instead of the name, since equal names would hide a change in their order.
    EXPECT_EQ(Column("SELECT N FROM NAMES WHERE N >= 0 ORDER BY NAME" + order), numbers(expected(descending)));
    // a computed field keeps the rows in memory for the sort
    EXPECT_EQ(Column("SELECT N, N + 1 FROM NAMES ORDER BY NAME" + order), numbers(expected(descending)));
  }
  // Dropping rows from the sorted list keeps the order of the rest, so no second sort is needed.
  TTextRows filtered;
  for (const auto& row : expected(false)) {
    if (std::stoi(row[0]) % 3 == 0) filtered.push_back(row);
  }
  // The expression is the remainder by 3 and relies on integer division: 7 / 3 is 2, so 7 gives 1
  // and is dropped, while 9 gives 0 and stays.
  EXPECT_EQ(Run("SELECT N, NAME FROM NAMES WHERE N - (N / 3) * 3 = 0 ORDER BY NAME"), filtered);
  FExecutor->Close();
  EXPECT_TRUE(FTemp.GetTablesList().empty());
}

}  // namespace
}  // namespace engine::testing
