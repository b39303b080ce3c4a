// Statements parsed into command objects: their structure, and every parse
// error with its number and place.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/Exception.h"
#include "engine/sql/SQLCommandDDL.h"
#include "engine/sql/SQLCommandModify.h"
#include "engine/sql/SQLProcessor.h"

namespace engine {
namespace {

// The caller passes the processor in, so it can add parameters before the parse and use the
// processor again afterwards. Prepare has to come first, because ParseAll takes no text of its own
// and works on what Prepare was given. The returned pointers own the commands.
std::vector<std::unique_ptr<TTesSQLCommand>> ParseText(const std::string& text, TTesSQLProcessor& processor) {
  processor.Prepare(text);
  return processor.ParseAll();
}

// One statement, parsed into the expected command class.
template <typename T>
struct TParsed {
  // Declared before Commands on purpose: members are destroyed in reverse order, so the commands
  // go away while their processor still exists.
  TTesSQLProcessor Processor;
  std::vector<std::unique_ptr<TTesSQLCommand>> Commands;
  // Points into Commands and owns nothing. It stays null when the text gives no command, gives
  // several, or gives one of another class; ParseOne turns that null into an exception.
  T* Command = nullptr;
  explicit TParsed(const std::string& text) {
    Commands = ParseText(text, Processor);
    // The count is checked before the cast, so a text that splits into two statements is not
    // mistaken for a match on its first one.
    if (Commands.size() == 1) Command = dynamic_cast<T*>(Commands[0].get());
  }
};

// Throws instead of using an ASSERT macro, since those need a function returning void. GoogleTest
// reports the escaped exception as a failure of the running test. The reference points into the
// TParsed object, which must stay alive while it is used.
template <typename T>
T& ParseOne(TParsed<T>& parsed) {
  if (parsed.Command == nullptr) throw std::logic_error("statement did not parse into the expected command");
  return *parsed.Command;
}

// Works for a query made of one block only: SingleSelect gives null once a set operation such as
// UNION joins several blocks. The block still belongs to the parsed query, so the reference must
// not outlive its TParsed.
const TTesSQLSelect& Select(TParsed<TTesSQLUnion>& parsed) {
  TTesSQLSelect* select = ParseOne(parsed).SingleSelect();
  if (select == nullptr) throw std::logic_error("not a single SELECT block");
  return *select;
}

TEST(SQLParserSelect, ClausesOfOneBlock) {
  // In Top and First, -1 means that the clause was not written. Items counts the entries of the
  // select list and is 0 for a bare "*", which sets All instead. Tables counts the comma-separated
  // entries after FROM.
  struct TCase {
    const char* Text;
    TTesSetQuantifier Quantifier;
    int64_t Top;
    int64_t First;
    bool All;
    size_t Items;
    size_t Tables;
    bool Where;
    size_t GroupBy;
    bool Having;
    size_t OrderBy;
  };
  // Each row turns on a few clauses and expects the rest at their defaults. "TOP 10, 5" puts the
  // count first and the first row second, so Top is 10 and First is 5. In the last row "2 DESC,
  // place" makes two ORDER BY entries, one by number and one by name.
  const TCase cases[] = {
      {"SELECT * FROM CONTACTS ORDER BY COMPANYORNAME", TTesSetQuantifier::None, -1, -1, true, 0, 1, false, 0, false,
       1},
      {"SELECT DISTINCT PLACE FROM contacts", TTesSetQuantifier::Distinct, -1, -1, false, 1, 1, false, 0, false, 0},
      {"SELECT ALL TOP 10, 5 * FROM t", TTesSetQuantifier::All, 10, 5, true, 0, 1, false, 0, false, 0},
      {"SELECT TOP 3 a, b + 1 AS c, 'x' d FROM t, u WHERE a > 1", TTesSetQuantifier::None, 3, -1, false, 3, 2, true, 0,
       false, 0},
      {"SELECT place, COUNT(*) FROM t GROUP BY place, t.zip HAVING COUNT(*) > 2 ORDER BY 2 DESC, place",
       TTesSetQuantifier::None, -1, -1, false, 2, 1, false, 2, true, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TParsed<TTesSQLUnion> parsed(c.Text);
    const TTesSQLSelect& select = Select(parsed);
    EXPECT_EQ(select.Quantifier(), c.Quantifier);
    EXPECT_EQ(select.TopCount(), c.Top);
    EXPECT_EQ(select.FirstRow(), c.First);
    EXPECT_EQ(select.SelectAll(), c.All);
    EXPECT_EQ(select.Items().size(), c.Items);
    EXPECT_EQ(select.Tables().size(), c.Tables);
    EXPECT_EQ(select.Where() != nullptr, c.Where);
    EXPECT_EQ(select.GroupBy().size(), c.GroupBy);
    EXPECT_EQ(select.Having() != nullptr, c.Having);
    // ORDER BY is read from the whole query and not from the block, because it belongs to the
    // result even when there is a single SELECT.
    EXPECT_EQ(ParseOne(parsed).OrderBy().size(), c.OrderBy);
  }
}

// Covers the three shapes of a list entry: "t.*" sets AllFields and has no expression, a plain or
// qualified column keeps its names with IsExpression false, and anything computed has IsExpression
// true. An alias may follow with or without AS.
TEST(SQLParserSelect, SelectItemsAndAliases) {
  TParsed<TTesSQLUnion> parsed("SELECT t.*, a, t.b AS \"Big B\", a + 1 sum1, UPPER(c) FROM t");
  const auto& items = Select(parsed).Items();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_TRUE(items[0].AllFields);
  EXPECT_EQ(items[0].TableName, "t");
  EXPECT_EQ(items[0].Expression, nullptr);
  EXPECT_FALSE(items[1].IsExpression);
  EXPECT_EQ(items[1].FieldName, "a");
  EXPECT_EQ(items[2].TableName, "t");
  EXPECT_EQ(items[2].FieldName, "b");
  EXPECT_EQ(items[2].Alias, "Big B");
  EXPECT_TRUE(items[3].IsExpression);
  EXPECT_EQ(items[3].Alias, "sum1");
  EXPECT_TRUE(items[4].IsExpression);
  // UPPER(c) has no alias in the text, and the parser leaves it empty instead of making up a name.
  EXPECT_EQ(items[4].Alias, "");
  EXPECT_EQ(items[4].Line, 1);
  // Columns count from 1 and point at the first character of the entry: the U of UPPER is the 44th
  // character of the text.
  EXPECT_EQ(items[4].Column, 44);
}

// A second use of the same column turns into an expression with a numbered alias, so that result
// names stay distinct. Names compare without regard to case, yet the alias keeps the spelling of
// the repeat, as in "A_1". An alias given in the text wins, as "x" does, but the entry still
// becomes an expression.
TEST(SQLParserSelect, RepeatedFieldsBecomeNumberedExpressions) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Aliases;
    std::vector<bool> Expressions;
  };
  // In "a, a, a_1" the repeat cannot be called a_1, because a later entry already has that name,
  // so it moves on to a_2. Columns of different tables are no repeat: t.a and u.a stay plain,
  // whereas t.a and T.a name the same column.
  const TCase cases[] = {
      {"SELECT a, a FROM t", {"", "a_1"}, {false, true}},
      {"SELECT a, A, a FROM t", {"", "A_1", "a_2"}, {false, true, true}},
      {"SELECT a, a, a_1 FROM t", {"", "a_2", ""}, {false, true, false}},
      {"SELECT a, a x FROM t", {"", "x"}, {false, true}},
      {"SELECT t.a, u.a FROM t, u", {"", ""}, {false, false}},
      {"SELECT t.a, T.a FROM t", {"", "a_1"}, {false, true}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TParsed<TTesSQLUnion> parsed(c.Text);
    const auto& items = Select(parsed).Items();
    // Must stop the test on a mismatch, since the loop indexes both expected lists by the position
    // of the item.
    ASSERT_EQ(items.size(), c.Aliases.size());
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].Alias, c.Aliases[i]) << i;
      EXPECT_EQ(items[i].IsExpression, c.Expressions[i]) << i;
    }
  }
}

// An entry holds either a number or a name. "2" gives ColumnNumber 2 and an empty Name, while
// "t.a" gives the names and ColumnNumber -1. ASC and no direction at all both leave Descending
// false.
TEST(SQLParserSelect, OrderByNamesNumbersAndDirections) {
  TParsed<TTesSQLUnion> parsed("SELECT a, b FROM t ORDER BY 2, t.a DESC, b ASC");
  const auto& order = ParseOne(parsed).OrderBy();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0].ColumnNumber, 2);
  EXPECT_EQ(order[0].Name, "");
  EXPECT_FALSE(order[0].Descending);
  EXPECT_EQ(order[1].TableName, "t");
  EXPECT_EQ(order[1].Name, "a");
  EXPECT_EQ(order[1].ColumnNumber, -1);
  EXPECT_TRUE(order[1].Descending);
  EXPECT_EQ(order[2].Name, "b");
  EXPECT_FALSE(order[2].Descending);
}

// With a star in the list the number of result columns is unknown while parsing, so a number past
// the list is kept as it is. "SELECT a, t.*" has two entries and still accepts 5. Without a star
// the parser can count, and "SELECT a, b FROM t ORDER BY 3" fails with error 20243 in the error
// table further down.
TEST(SQLParserSelect, ColumnNumbersPastAStarListWaitForTheBuild) {
  TParsed<TTesSQLUnion> star("SELECT * FROM t ORDER BY 20243");
  EXPECT_EQ(ParseOne(star).OrderBy()[0].ColumnNumber, 20243);
  TParsed<TTesSQLUnion> tableStar("SELECT a, t.* FROM t ORDER BY 5");
  EXPECT_EQ(ParseOne(tableStar).OrderBy()[0].ColumnNumber, 5);
}

// MEMORY and IMMEDIATE set separate flags, and a quoted file before the dot goes into
// DatabaseFile, leaving only the last part as the table name. No file in the text means an empty
// DatabaseFile.
TEST(SQLParserSelect, IntoTargets) {
  struct TCase {
    const char* Text;
    bool Memory;
    bool Immediate;
    const char* File;
    const char* Table;
  };
  const TCase cases[] = {
      {"SELECT * INTO copy FROM t", false, false, "", "copy"},
      {"SELECT * INTO MEMORY copy FROM t", true, false, "", "copy"},
      {"SELECT * INTO MEMORY IMMEDIATE copy FROM t", true, true, "", "copy"},
      {"SELECT * INTO 'other.tdb'.copy FROM t", false, false, "other.tdb", "copy"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TParsed<TTesSQLUnion> parsed(c.Text);
    const TTesSQLIntoTarget& into = ParseOne(parsed).Into();
    EXPECT_TRUE(into.Present);
    EXPECT_EQ(into.InMemory, c.Memory);
    EXPECT_EQ(into.Immediate, c.Immediate);
    EXPECT_EQ(into.DatabaseFile, c.File);
    EXPECT_EQ(into.TableName, c.Table);
  }
}

// A database file can be given in two ways: as a quoted string before the dot, or inside one
// string that holds both the file and the table, as in '"y.tdb".other', which the parser splits.
// Brackets allow characters that a bare name could not hold, such as the hyphen in e-mail. The
// password follows the alias.
TEST(SQLParserSelect, NamedTableReferences) {
  TParsed<TTesSQLUnion> parsed(
      "SELECT * FROM MEMORY m, 'x.tdb'.contacts AS c PASSWORD 'secret', '\"y.tdb\".other' o, [e-mail]");
  const auto& tables = Select(parsed).Tables();
  ASSERT_EQ(tables.size(), 4u);
  EXPECT_TRUE(tables[0]->Table.InMemory);
  EXPECT_EQ(tables[0]->Table.TableName, "m");
  EXPECT_EQ(tables[1]->Table.DatabaseFile, "x.tdb");
  EXPECT_EQ(tables[1]->Table.TableName, "contacts");
  EXPECT_EQ(tables[1]->Table.Alias, "c");
  EXPECT_TRUE(tables[1]->Table.HasPassword);
  EXPECT_EQ(tables[1]->Table.Password, "secret");
  EXPECT_EQ(tables[2]->Table.DatabaseFile, "y.tdb");
  EXPECT_EQ(tables[2]->Table.TableName, "other");
  EXPECT_EQ(tables[2]->Table.Alias, "o");
  EXPECT_EQ(tables[3]->Table.TableName, "e-mail");
}

TEST(SQLParserSelect, JoinKinds) {
  // From holds only the part after FROM, always joining a with b, so the loop can check the two
  // sides by fixed names. Using is the number of columns listed in USING, and 0 when there is no
  // such list.
  struct TCase {
    const char* From;
    TTesJoinKind Kind;
    bool Natural;
    bool On;
    size_t Using;
  };
  // A plain JOIN counts as Inner and the word OUTER changes nothing. NATURAL is a flag beside the
  // kind, so "NATURAL LEFT JOIN" is Left with Natural set.
  const TCase cases[] = {
      {"a CROSS JOIN b", TTesJoinKind::Cross, false, false, 0},
      {"a JOIN b ON a.x = b.x", TTesJoinKind::Inner, false, true, 0},
      {"a INNER JOIN b USING (x, y)", TTesJoinKind::Inner, false, false, 2},
      {"a LEFT JOIN b ON a.x = b.x", TTesJoinKind::Left, false, true, 0},
      {"a LEFT OUTER JOIN b ON a.x = b.x", TTesJoinKind::Left, false, true, 0},
      {"a RIGHT OUTER JOIN b USING (x)", TTesJoinKind::Right, false, false, 1},
      {"a FULL JOIN b ON a.x = b.x", TTesJoinKind::Full, false, true, 0},
      {"a NATURAL JOIN b", TTesJoinKind::Inner, true, false, 0},
      {"a NATURAL LEFT JOIN b", TTesJoinKind::Left, true, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.From);
    TParsed<TTesSQLUnion> parsed(std::string("SELECT * FROM ") + c.From);
    const auto& tables = Select(parsed).Tables();
    // A join is one entry of Tables() with its two sides below it, unlike "a, b", which would give
    // two entries.
    ASSERT_EQ(tables.size(), 1u);
    const TTesSQLTableRef& join = *tables[0];
    // Left and Right are followed below, so the test stops here if the entry is not a join.
    ASSERT_EQ(join.RefKind, TTesSQLTableRef::TRefKind::Join);
    EXPECT_EQ(join.JoinKind, c.Kind);
    EXPECT_EQ(join.Natural, c.Natural);
    EXPECT_EQ(join.On != nullptr, c.On);
    EXPECT_EQ(join.Using.size(), c.Using);
    EXPECT_EQ(join.Left->Table.TableName, "a");
    EXPECT_EQ(join.Right->Table.TableName, "b");
  }
}

// Joins without parentheses group from the left: the outer node is the INNER join, with "a LEFT
// JOIN b" as its left side and the parenthesised CROSS join as its right side. The comma then
// starts a second top-level entry, the derived table s.
TEST(SQLParserSelect, JoinsChainToTheLeftAndNestInParentheses) {
  TParsed<TTesSQLUnion> parsed(
      "SELECT * FROM a LEFT JOIN b ON a.x = b.x JOIN (c CROSS JOIN d) g ON g.y = a.y, (SELECT z FROM e) AS s");
  const auto& tables = Select(parsed).Tables();
  ASSERT_EQ(tables.size(), 2u);
  const TTesSQLTableRef& outer = *tables[0];
  ASSERT_EQ(outer.RefKind, TTesSQLTableRef::TRefKind::Join);
  EXPECT_EQ(outer.JoinKind, TTesJoinKind::Inner);
  ASSERT_EQ(outer.Left->RefKind, TTesSQLTableRef::TRefKind::Join);
  EXPECT_EQ(outer.Left->JoinKind, TTesJoinKind::Left);
  ASSERT_EQ(outer.Right->RefKind, TTesSQLTableRef::TRefKind::Join);
  EXPECT_EQ(outer.Right->JoinKind, TTesJoinKind::Cross);
  // A parenthesised join has no table name of its own, but its alias is kept in the Table member
  // of the join node.
  EXPECT_EQ(outer.Right->Table.Alias, "g");
  const TTesSQLTableRef& derived = *tables[1];
  ASSERT_EQ(derived.RefKind, TTesSQLTableRef::TRefKind::Derived);
  EXPECT_EQ(derived.Table.Alias, "s");
  ASSERT_NE(derived.Query->SingleSelect(), nullptr);
  EXPECT_EQ(derived.Query->SingleSelect()->Items()[0].FieldName, "z");
}

// INTERSECT binds tighter than the other operators, which group from the left. That puts u and v
// together below the UNION before EXCEPT applies. MINUS gives the same operation as EXCEPT, which
// is why the root, written as MINUS, is checked for Except.
TEST(SQLParserQuery, SetOperationsAndTheirPrecedence) {
  TParsed<TTesSQLUnion> parsed(
      "SELECT a FROM t UNION ALL SELECT a FROM u INTERSECT CORRESPONDING BY (a) SELECT a FROM v "
      "EXCEPT SELECT a FROM w MINUS CORRESPONDING SELECT a FROM x");
  const TTesSQLQueryNode& root = ParseOne(parsed).Root();
  // ((t UNION ALL (u INTERSECT v)) EXCEPT w) EXCEPT x
  EXPECT_EQ(root.Operation, TTesSetOperation::Except);
  EXPECT_TRUE(root.Corresponding);
  // CORRESPONDING without BY sets the flag and leaves the list empty, so the flag has to be read
  // to tell it from no CORRESPONDING at all. The INTERSECT below has both the flag and a list.
  EXPECT_TRUE(root.CorrespondingBy.empty());
  EXPECT_EQ(root.Right->Select->Tables()[0]->Table.TableName, "x");
  const TTesSQLQueryNode& second = *root.Left;
  EXPECT_EQ(second.Operation, TTesSetOperation::Except);
  EXPECT_FALSE(second.All);
  const TTesSQLQueryNode& unionNode = *second.Left;
  EXPECT_EQ(unionNode.Operation, TTesSetOperation::Union);
  EXPECT_TRUE(unionNode.All);
  EXPECT_EQ(unionNode.Left->Select->Tables()[0]->Table.TableName, "t");
  const TTesSQLQueryNode& intersect = *unionNode.Right;
  EXPECT_EQ(intersect.Operation, TTesSetOperation::Intersect);
  EXPECT_TRUE(intersect.Corresponding);
  EXPECT_EQ(intersect.CorrespondingBy, std::vector<std::string>{"a"});
  EXPECT_EQ(ParseOne(parsed).SingleSelect(), nullptr);
}

// The ORDER BY stands inside the parentheses of the second block, yet it ends up on the whole
// query. The block's own list must be empty afterwards, or the order would be held in two places.
TEST(SQLParserQuery, OrderByOfTheLastBlockMovesToTheWholeQuery) {
  TParsed<TTesSQLUnion> parsed("(SELECT a FROM t) UNION (SELECT a FROM u ORDER BY a DESC)");
  const TTesSQLUnion& query = ParseOne(parsed);
  ASSERT_EQ(query.OrderBy().size(), 1u);
  EXPECT_TRUE(query.OrderBy()[0].Descending);
  EXPECT_TRUE(query.Root().Right->Select->OrderBy().empty());
}

TEST(SQLParserQuery, SubqueriesInConditionsAreParsedByTheProcessor) {
  TParsed<TTesSQLUnion> parsed(
      "SELECT * FROM t WHERE a IN (SELECT b, c FROM u WHERE c > 0) OR EXISTS (SELECT * FROM v)");
  TTesExpression* where = Select(parsed).Where();
  ASSERT_NE(where, nullptr);
  // Collected in the order the nodes are visited: the IN subquery first, then the EXISTS one. The
  // pointers belong to the expression tree of the parsed statement.
  std::vector<TTesSQLSubquery*> subqueries;
  where->Root().ForEach([&](TTesExprNode& node) {
    if (auto* sub = dynamic_cast<TTesExprNodeSubquery*>(&node)) {
      // A subquery node of another class would add a null here, and the checks after the size
      // check catch that.
      subqueries.push_back(dynamic_cast<TTesSQLSubquery*>(&sub->Subquery()));
    }
  });
  ASSERT_EQ(subqueries.size(), 2u);
  ASSERT_NE(subqueries[0], nullptr);
  ASSERT_NE(subqueries[1], nullptr);
  // Two columns in a subquery used with IN pass the parser, which only records their number.
  EXPECT_EQ(subqueries[0]->FieldCount(), 2);
  EXPECT_NE(subqueries[0]->Query().SingleSelect()->Where(), nullptr);
  EXPECT_EQ(subqueries[1]->FieldCount(), 0);  // "*": known only once bound
  // Parsing attaches no means of running the subquery, so Execute throws a logic_error until
  // SetRunner has been called.
  EXPECT_THROW(subqueries[0]->Execute(), std::logic_error);
  std::vector<TTesVariant> rows(1);
  rows[0].SetAsInteger(4);
  // The runner receives the subquery's query and returns its rows. It captures the local vector by
  // reference, so it may only be called while that vector exists.
  subqueries[0]->SetRunner([&](TTesSQLUnion&) { return rows; });
  ASSERT_EQ(subqueries[0]->Execute().size(), 1u);
}

TEST(SQLParserModify, InsertForms) {
  TTesSQLProcessor processor;
  // The parameter gets its value before the parse, and the second value of the second row
  // evaluates to it further down.
  processor.Params().Add("p").SetAsString("Y");
  auto commands = ParseText("INSERT INTO contacts (companyorname, place) VALUES ('A', 'X'), ('B', :p)", processor);
  auto* insert = dynamic_cast<TTesSQLInsert*>(commands.at(0).get());
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(insert->Table().TableName, "contacts");
  EXPECT_EQ(insert->Fields(), (std::vector<std::string>{"companyorname", "place"}));
  ASSERT_EQ(insert->Rows().size(), 2u);
  EXPECT_EQ(insert->Rows()[1][1]->Evaluate().AsString(), "Y");
  EXPECT_EQ(insert->Query(), nullptr);

  const char* queries[] = {"INSERT INTO t SELECT * FROM u", "INSERT INTO t (a) SELECT b FROM u",
                           "INSERT INTO t (SELECT * FROM u UNION SELECT * FROM v)", "INSERT INTO t VALUES (1, 2, 3)"};
  for (const char* text : queries) {
    SCOPED_TRACE(text);
    TParsed<TTesSQLInsert> other(text);
    const TTesSQLInsert& command = ParseOne(other);
    // Rows and Query exclude each other: a VALUES insert has rows and no query, any other form has
    // a query and no rows. This flag picks which of the two to expect for the text.
    const bool values = std::string(text).find("VALUES") != std::string::npos;
    EXPECT_EQ(command.Query() == nullptr, values);
    EXPECT_EQ(command.Rows().size(), values ? 1u : 0u);
  }
}

// UPDATE keeps, beside its SET list, the tokens of a "SELECT * FROM table WHERE condition" that
// finds the rows to change. The test feeds these tokens to a new lexer and parser and compares the
// result with the original table and condition, so that a lost MEMORY flag, file, alias or
// password would show.
TEST(SQLParserModify, UpdateBuildsTheRowSelectFromItsTableAndWhere) {
  const std::string text =
      "UPDATE MEMORY 'f.tdb'.contacts c PASSWORD 'pw' SET place = 'X', zip = zip || '0' WHERE c.place = 'Y'";
  TParsed<TTesSQLUpdate> parsed(text);
  const TTesSQLUpdate& update = ParseOne(parsed);
  EXPECT_FALSE(update.RowForm());
  ASSERT_EQ(update.SetItems().size(), 2u);
  EXPECT_EQ(update.SetItems()[1].FieldName, "zip");
  ASSERT_NE(update.Where(), nullptr);
  // the internal statement parses back into the same table and condition
  TTesLexer lexer(update.SelectTokens());
  // The lexer has to step onto a statement before a parser can read from it, even when it holds
  // just one.
  ASSERT_TRUE(lexer.NextStatement());
  TTesSQLParser parser(lexer, nullptr);
  TTesSQLUnion select;
  select.Parse(parser);
  // Nothing may be left over: extra tokens, for instance from the SET list, would leave the parser
  // short of the end.
  EXPECT_TRUE(parser.AtEnd());
  const TTesSQLSelect& block = *select.SingleSelect();
  EXPECT_TRUE(block.SelectAll());
  const TTesSQLTableName& table = block.Tables()[0]->Table;
  EXPECT_TRUE(table.InMemory);
  EXPECT_EQ(table.DatabaseFile, "f.tdb");
  EXPECT_EQ(table.TableName, "contacts");
  EXPECT_EQ(table.Alias, "c");
  EXPECT_EQ(table.Password, "pw");
  ASSERT_NE(block.Where(), nullptr);
  EXPECT_EQ(block.Where()->Root().Operator(), eoEqual);
  // its WHERE tokens keep their places in the text
  EXPECT_EQ(update.SelectTokens().back().Column, static_cast<int32_t>(text.find("'Y'") + 1));
}

// The row form "(a, b) = (...)" takes either a list of values, paired with the fields by position,
// or one query for the whole row. DELETE builds its row select in the same way as UPDATE.
TEST(SQLParserModify, UpdateRowFormAndDelete) {
  TParsed<TTesSQLUpdate> values("UPDATE t SET (a, b) = (1, 'x')");
  EXPECT_TRUE(ParseOne(values).RowForm());
  ASSERT_EQ(ParseOne(values).SetItems().size(), 2u);
  EXPECT_EQ(ParseOne(values).SetItems()[1].Value->Evaluate().AsString(), "x");
  EXPECT_EQ(ParseOne(values).Where(), nullptr);

  TParsed<TTesSQLUpdate> query("UPDATE t SET (a, b) = (SELECT c, d FROM u) WHERE a IS NULL");
  ASSERT_NE(ParseOne(query).RowQuery(), nullptr);
  // With a row query the SET items carry field names only; their values come from RowQuery, so
  // code that evaluates Value must check for null first.
  EXPECT_EQ(ParseOne(query).SetItems()[0].Value, nullptr);

  TParsed<TTesSQLDelete> all("DELETE FROM contacts");
  EXPECT_EQ(ParseOne(all).Where(), nullptr);
  EXPECT_EQ(ParseOne(all).SelectTokens().size(), 4u);  // SELECT * FROM contacts
  TParsed<TTesSQLDelete> some("DELETE FROM contacts x WHERE x.id = 3");
  EXPECT_EQ(ParseOne(some).Table().Alias, "x");
  // The table part is SELECT, *, FROM, contacts and x, which makes 5 tokens. The condition is
  // WHERE, x, the dot, id, = and 3, which makes 6.
  EXPECT_EQ(ParseOne(some).SelectTokens().size(), 5u + 6u);
}

TEST(SQLParserDDL, CreateTableColumnsAndKeys) {
  TParsed<TTesDDLCreateTable> parsed(
      "CREATE TABLE IF NOT EXISTS Contacts ("
      " id AUTOINC(SMALLINT, INCREMENT 2, STARTVALUE -5, MAXVALUE 100, NOMINVALUE, CYCLED) PRIMARY KEY,"
      " companyorname VARCHAR(100) NOT NULL DEFAULT 'none' UNIQUE,"
      " wname WIDESTRING(20), b BYTES(16), g GUID,"
      " age INTEGER MINVALUE 0 MAXVALUE 150 NULL,"
      " created TIMESTAMP DEFAULT CURRENT_TIMESTAMP,"
      " remarks MEMO BLOBBLOCKSIZE 512 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6,"
      " PRIMARY KEY pk2 (age DESC, companyorname NOCASE),"
      " UNIQUE INDEX byname (companyorname ASC CASE),"
      " INDEX byplace (wname))");
  const TTesDDLCreateTable& create = ParseOne(parsed);
  EXPECT_TRUE(create.IfNotExists());
  EXPECT_EQ(create.Table().TableName, "Contacts");
  const auto& columns = create.Columns();
  ASSERT_EQ(columns.size(), 8u);
  // The column type stays atAutoInc, and the SMALLINT in parentheses is kept apart as the width of
  // the counter. STARTVALUE is stored as InitialValue, and a minus sign is allowed there.
  EXPECT_EQ(columns[0].Type, atAutoInc);
  EXPECT_EQ(columns[0].AutoIncWidth, atSmallInt);
  EXPECT_EQ(columns[0].Increment, 2);
  EXPECT_EQ(columns[0].InitialValue, -5);
  EXPECT_EQ(columns[0].AutoIncMaxValue, 100);
  EXPECT_TRUE(columns[0].NoAutoIncMinValue);
  EXPECT_EQ(columns[0].Cycled, true);
  EXPECT_TRUE(columns[0].PrimaryKey);
  EXPECT_EQ(columns[1].Type, atString);
  EXPECT_EQ(columns[1].Size, 100);
  EXPECT_TRUE(columns[1].NotNull);
  EXPECT_TRUE(columns[1].HasDefault);
  EXPECT_EQ(columns[1].DefaultValue.AsString(), "none");
  EXPECT_EQ(columns[2].Type, atWideString);
  EXPECT_EQ(columns[2].Size, 20);
  EXPECT_EQ(columns[3].Type, atBytes);
  EXPECT_EQ(columns[3].Size, 16);
  EXPECT_EQ(columns[4].Type, atGuid);
  EXPECT_TRUE(columns[5].HasMinValue);
  EXPECT_EQ(columns[5].MaxValue.AsInteger(), 150);
  // An explicit NULL is accepted and leaves the column nullable, just as if nothing had been
  // written.
  EXPECT_FALSE(columns[5].NotNull);
  // CURRENT_TIMESTAMP is kept as its keyword, not as a value taken at parse time, in contrast to
  // the literal default 'none' above.
  EXPECT_EQ(columns[6].DefaultFunction, kwCurrentTimestamp);
  EXPECT_EQ(columns[7].BlobBlockSize, 512);
  EXPECT_EQ(columns[7].BlobCompressionAlgorithm, "ZLIB");
  EXPECT_EQ(columns[7].BlobCompressionMode, 6);
  const auto& indexes = create.Indexes();
  // Keys written on a column and keys written as separate entries land in one list in the order of
  // the text: id's primary key, the UNIQUE of companyorname, pk2, byname, byplace.
  ASSERT_EQ(indexes.size(), 5u);
  EXPECT_TRUE(indexes[0].Primary);
  // Constraints without a name in the text get one from a counter for their kind. Primary keys
  // count 1 and 2, and the unique constraint between them starts its own count at 1.
  EXPECT_EQ(indexes[0].ConstraintName, "C_PK_1");
  EXPECT_EQ(indexes[0].Columns[0].FieldName, "id");
  EXPECT_FALSE(indexes[1].Primary);
  EXPECT_TRUE(indexes[1].Unique);
  EXPECT_EQ(indexes[1].ConstraintName, "C_Unique_1");
  EXPECT_EQ(indexes[2].Name, "pk2");
  EXPECT_EQ(indexes[2].ConstraintName, "C_PK_2");
  ASSERT_EQ(indexes[2].Columns.size(), 2u);
  EXPECT_TRUE(indexes[2].Columns[0].Descending);
  EXPECT_TRUE(indexes[2].Columns[1].CaseInsensitive);
  EXPECT_EQ(indexes[3].Name, "byname");
  EXPECT_TRUE(indexes[3].Unique);
  // UNIQUE INDEX declares an index and not a constraint, so it is unique but gets no constraint
  // name.
  EXPECT_EQ(indexes[3].ConstraintName, "");
  EXPECT_FALSE(indexes[3].Columns[0].CaseInsensitive);
  EXPECT_FALSE(indexes[4].Unique);
}

// Several words are optional and must not change the result: TABLE after TRUNCATE and RENAME, and
// COLUMN in the actions of ALTER TABLE, where "DROP y" works like "ADD COLUMN x" without it.
TEST(SQLParserDDL, OtherTableAndIndexStatements) {
  TParsed<TTesDDLDropTable> drop("DROP TABLE IF EXISTS old");
  EXPECT_TRUE(ParseOne(drop).IfExists());
  EXPECT_EQ(ParseOne(drop).Table().TableName, "old");
  TParsed<TTesDDLDropTable> dropPlain("DROP TABLE old");
  EXPECT_FALSE(ParseOne(dropPlain).IfExists());
  TParsed<TTesDDLTruncateTable> truncate("TRUNCATE contacts");
  EXPECT_EQ(ParseOne(truncate).Table().TableName, "contacts");
  TParsed<TTesDDLTruncateTable> truncateTable("TRUNCATE TABLE contacts");
  EXPECT_EQ(ParseOne(truncateTable).Table().TableName, "contacts");

  TParsed<TTesDDLAlterTable> alter(
      "ALTER TABLE t ADD COLUMN IF NOT EXISTS x INTEGER, DROP y, MODIFY z VARCHAR(5) NOT NULL, RENAME COLUMN a TO b");
  // One ALTER TABLE can hold several actions, kept in the order of the text. Add and Modify fill
  // Definition, Drop uses Name alone, and Rename uses Name and NewName.
  const auto& items = ParseOne(alter).Items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Action, TTesAlterAction::Add);
  EXPECT_TRUE(items[0].IfNotExists);
  EXPECT_EQ(items[0].Definition.Name, "x");
  EXPECT_EQ(items[1].Action, TTesAlterAction::Drop);
  EXPECT_EQ(items[1].Name, "y");
  EXPECT_EQ(items[2].Action, TTesAlterAction::Modify);
  EXPECT_EQ(items[2].Definition.Size, 5);
  EXPECT_EQ(items[3].Action, TTesAlterAction::Rename);
  EXPECT_EQ(items[3].Name, "a");
  EXPECT_EQ(items[3].NewName, "b");

  for (const char* text : {"RENAME TABLE a TO b", "RENAME a TO b"}) {
    TParsed<TTesDDLRenameTable> rename(text);
    EXPECT_EQ(ParseOne(rename).Table().TableName, "a");
    EXPECT_EQ(ParseOne(rename).NewName(), "b");
  }

  TParsed<TTesDDLCreateIndex> index("CREATE UNIQUE INDEX byzip ON contacts PASSWORD 'p' (zip DESC NOCASE, place)");
  EXPECT_TRUE(ParseOne(index).Index().Unique);
  EXPECT_EQ(ParseOne(index).Index().Name, "byzip");
  EXPECT_EQ(ParseOne(index).Table().Password, "p");
  ASSERT_EQ(ParseOne(index).Index().Columns.size(), 2u);
  EXPECT_TRUE(ParseOne(index).Index().Columns[0].Descending);
  EXPECT_TRUE(ParseOne(index).Index().Columns[0].CaseInsensitive);

  TParsed<TTesDDLDropIndex> dropIndex("DROP INDEX contacts.byzip");
  // The statement names the index as table.index, and the parser splits the two at the dot.
  EXPECT_EQ(ParseOne(dropIndex).TableName(), "contacts");
  EXPECT_EQ(ParseOne(dropIndex).IndexName(), "byzip");
}

// Statements are separated by semicolons, with or without white space between them, and the last
// one needs none. The two COMMIT forms share one kind and differ only in Flush.
TEST(SQLParserProcessor, SeveralStatementsAndTransactions) {
  TTesSQLProcessor processor;
  auto commands = ParseText(
      "START TRANSACTION; INSERT INTO t VALUES (1);\nCOMMIT FLUSH; COMMIT; ROLLBACK;"
      "SELECT * FROM t",
      processor);
  const TTesSQLCommandKind kinds[] = {TTesSQLCommandKind::StartTransaction, TTesSQLCommandKind::Insert,
                                      TTesSQLCommandKind::Commit,           TTesSQLCommandKind::Commit,
                                      TTesSQLCommandKind::Rollback,         TTesSQLCommandKind::Select};
  ASSERT_EQ(commands.size(), std::size(kinds));
  for (size_t i = 0; i < commands.size(); ++i) EXPECT_EQ(commands[i]->Kind(), kinds[i]) << i;
  EXPECT_TRUE(dynamic_cast<TTesSQLCommit&>(*commands[2]).Flush());
  EXPECT_FALSE(dynamic_cast<TTesSQLCommit&>(*commands[3]).Flush());
}

// Run parses a statement, hands it to the callback and only then goes on to the next. The first
// two deletes are therefore executed before the bad third statement throws, and the fourth is
// never reached. ParseAll would have thrown without handing anything on.
TEST(SQLParserProcessor, RunHandsEachCommandOnBeforeParsingTheNext) {
  TTesSQLProcessor processor;
  processor.Prepare("DELETE FROM a; DELETE FROM b; SELECT FROM c; DELETE FROM d");
  std::vector<std::string> executed;
  try {
    processor.Run(
        [&](TTesSQLCommand& command) { executed.push_back(dynamic_cast<TTesSQLDelete&>(command).Table().TableName); });
    FAIL() << "the third statement must fail";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 30164);
  }
  EXPECT_EQ(executed, (std::vector<std::string>{"a", "b"}));

  processor.Prepare("SELECT * FROM a; SELECT * FROM b");
  int runs = 0;
  processor.Run([&](TTesSQLCommand&) { ++runs; });
  EXPECT_EQ(runs, 2);
  // After Run the processor still holds the last command, here the select from b.
  ASSERT_NE(processor.Command(), nullptr);
  EXPECT_EQ(dynamic_cast<TTesSQLUnion&>(*processor.Command()).SingleSelect()->Tables()[0]->Table.TableName, "b");
}

// Parameters may stand where the grammar wants a count, a table name or a password, and not only
// in expressions. Their values are needed while parsing, so they are set before ParseText.
TEST(SQLParserProcessor, ParametersGiveNamesAndCounts) {
  TTesSQLProcessor processor;
  processor.Params().Add("n").SetAsInteger(7);
  processor.Params().Add("tab").SetAsString("contacts");
  processor.Params().Add("pw").SetAsString("secret");
  processor.Params().Add("txt").SetAsString("x");
  auto commands = ParseText("SELECT TOP :n * FROM :tab PASSWORD :pw", processor);
  const TTesSQLSelect& select = *dynamic_cast<TTesSQLUnion&>(*commands.at(0)).SingleSelect();
  EXPECT_EQ(select.TopCount(), 7);
  EXPECT_EQ(select.Tables()[0]->Table.TableName, "contacts");
  EXPECT_EQ(select.Tables()[0]->Table.Password, "secret");
  processor.Prepare("SELECT TOP :txt * FROM t");
  try {
    processor.ParseAll();
    FAIL() << "a text parameter is no count";
  } catch (const ETesException& e) {
    // The same number as for "SELECT TOP x", where a name stands in the place of the count.
    EXPECT_EQ(e.NativeErrorCode(), 30158);
  }
}

struct TErrorCase {
  const char* Text;
  int32_t Number;
  int32_t Line;  // 0: the message has no place
  int32_t Column;
};

TEST(SQLParserErrors, EveryErrorHasItsNumberAndPlace) {
  // The place is that of the first token that does not fit, counted from 1. "SELECT FROM t" fails
  // at FROM, column 8. When the text ends too early, the place is just behind it: "SELECT a" has 8
  // characters and fails at column 9. A wrong word and a missing one can have different numbers,
  // as for "CREATE VIEW v" (30147) and "CREATE" (30148).
  const TErrorCase cases[] = {
      {"  ;  ", 30145, 0, 0},
      {"VALUES (1)", 30153, 1, 1},
      {"contacts", 30154, 1, 1},
      {"CREATE VIEW v", 30147, 1, 8},
      {"CREATE", 30148, 1, 7},
      {"DROP USER x", 30149, 1, 6},
      {"DROP", 30150, 1, 5},
      {"ALTER INDEX x", 30151, 1, 7},
      {"ALTER", 30152, 1, 6},
      {"RENAME", 30353, 1, 7},
      {"SELECT * FROM t x y", 20260, 1, 19},
      {"SELECT TOP x * FROM t", 30158, 1, 12},
      {"SELECT TOP 1, 'b' * FROM t", 30159, 1, 15},
      {"SELECT FROM t", 30164, 1, 8},
      {"SELECT a, FROM t", 30163, 1, 11},
      {"SELECT a AS , b FROM t", 30162, 1, 13},
      {"SELECT a t u", 30184, 1, 12},
      {"SELECT a", 30161, 1, 9},
      {"SELECT a FROM ,", 30180, 1, 15},
      {"SELECT a FROM t, ,", 30181, 1, 18},
      {"SELECT a INTO , FROM t", 30182, 1, 15},
      {"SELECT a FROM t GROUP place", 30185, 1, 23},
      {"SELECT a FROM t ORDER a", 30188, 1, 23},
      {"SELECT a FROM t ORDER BY ,", 30189, 1, 26},
      {"SELECT a FROM t ORDER BY t.,", 30190, 1, 28},
      {"SELECT a FROM t ORDER BY a, ,", 30191, 1, 29},
      {"SELECT a FROM t ORDER BY 0", 20243, 0, 0},
      {"SELECT a, b FROM t ORDER BY 3", 20243, 0, 0},
      {"SELECT a FROM t GROUP BY ,", 30186, 1, 26},
      {"SELECT a FROM t GROUP BY t.,", 30187, 1, 28},
      {"SELECT a FROM (SELECT a FROM t x y)", 30193, 1, 34},
      {"SELECT a FROM t JOIN u USING a", 30177, 1, 30},
      {"SELECT a FROM t JOIN u USING (,)", 30183, 1, 31},
      {"INSERT INTO t VALUES 1", 30207, 1, 22},
      {"INSERT INTO , VALUES (1)", 30211, 1, 13},
      {"UPDATE t SET , = 1", 30221, 1, 14},
      {"CREATE TABLE IF EXISTS t (a INTEGER)", 30228, 1, 17},
      {"DROP TABLE , x", 30229, 1, 12},
      {"CREATE TABLE t (, a INTEGER)", 30230, 1, 17},
      {"CREATE TABLE t (a INTEGER, INDEX (a))", 30231, 1, 34},
      {"CREATE TABLE t (a VARCHAR(5 6))", 30237, 1, 29},
      {"CREATE TABLE t (a AUTOINC(INCREMENT x))", 30238, 1, 37},
      {"CREATE TABLE t (a INTEGER PRIMARY b)", 30239, 1, 35},
      {"SELECT a FROM t UNION INSERT", 30194, 1, 23},
      {"(INSERT)", 30194, 1, 2},
      {"SELECT a INTO x FROM t UNION SELECT a FROM u", 20272, 0, 0},
      {"SELECT a FROM t LEFT t2", 30175, 1, 22},
      {"SELECT a FROM t OUTER JOIN u", 30175, 1, 17},
      {"SELECT a FROM t JOIN , ON a", 30176, 1, 22},
      {"SELECT a FROM t PASSWORD secret", 30178, 1, 26},
      {"INSERT t VALUES (1)", 30206, 1, 8},
      {"INSERT INTO t (a, 1) VALUES (1, 2)", 2156, 1, 19},
      {"INSERT INTO t (a b) VALUES (1)", 20256, 1, 18},
      {"INSERT INTO t (a, b) VALUES (1, 2), (3)", 20259, 1, 37},
      {"INSERT INTO t (a) DEFAULT", 30208, 1, 19},
      {"UPDATE t a = 1", 30220, 1, 12},
      {"UPDATE t SET a 1", 30494, 1, 16},
      {"UPDATE t SET (a b) = (1)", 30495, 1, 17},
      {"DELETE t", 30210, 1, 8},
      {"CREATE TABLE t (a NUMBERTHING)", 30232, 1, 19},
      {"CREATE TABLE t (a VARCHAR)", 30233, 1, 26},
      {"CREATE TABLE t (a CHAR('x'))", 30234, 1, 24},
      {"CREATE TABLE t (a WIDESTRING, b INTEGER)", 30235, 1, 29},
      {"CREATE TABLE t (a BYTES(0))", 30236, 1, 25},
      {"CREATE TABLE t (a AUTOINC(DATE))", 30295, 1, 27},
      {"CREATE TABLE t (a INTEGER DEFAULT 1 DEFAULT 2)", 30299, 0, 0},
      {"CREATE TABLE t (a INTEGER NOT 1)", 2011, 1, 31},
      {"CREATE TABLE t (a INTEGER BOGUS)", 30227, 1, 27},
      {"CREATE TABLE t a INTEGER", 30226, 1, 16},
      {"CREATE TABLE t (a INTEGER DEFAULT a)", 30244, 1, 35},
      {"ALTER TABLE t CHANGE a", 30254, 1, 15},
      {"ALTER TABLE t RENAME a b", 30255, 1, 24},
      {"RENAME TABLE a b", 30253, 1, 16},
      {"CREATE UNIQUE TABLE x", 30240, 1, 15},
      {"CREATE INDEX ON t (a)", 30241, 1, 14},
      {"CREATE INDEX i t (a)", 30242, 1, 16},
      {"CREATE INDEX i ON t a", 30243, 1, 21},
      {"DROP INDEX i j", 30251, 1, 14},
      {"START WORK", 30222, 1, 7},
      {"START TRANSACTION NOW", 30223, 1, 19},
      {"COMMIT WORK", 30224, 1, 8},
      {"ROLLBACK 1", 30225, 1, 10},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // A new processor for each text, so that no case depends on what an earlier failure left
    // behind.
    TTesSQLProcessor processor;
    processor.Prepare(c.Text);
    try {
      processor.ParseAll();
      // ADD_FAILURE records the failure and lets the loop go on, whereas FAIL would leave the test
      // and hide the remaining cases.
      ADD_FAILURE() << "parsed without error";
    } catch (const ETesException& e) {
      EXPECT_EQ(e.NativeErrorCode(), c.Number) << e.what();
      const std::string message = e.what();
      if (c.Line > 0) {
        const std::string place = "line " + std::to_string(c.Line) + ", column " + std::to_string(c.Column);
        EXPECT_NE(message.find(place), std::string::npos) << message;
      } else {
        // An error without a place must not mention a line at all, so a place that slips into such
        // a message is noticed too.
        EXPECT_EQ(message.find("line "), std::string::npos) << message;
      }
    }
  }
}

// Builds the nested texts below; a count of 0 gives an empty string.
std::string Repeat(const std::string& part, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += part;
  return text;
}

TEST(SQLParserErrors, NestingDeeperThanTheLimitFailsCleanly) {
  const int limit = TTesSQLParser::MaxQueryDepth;
  // The two texts of a case differ by exactly one level, which pins the limit from both sides: a
  // check that is off by one fails on one of them.
  struct TCase {
    std::string Deepest;  // nested to the limit: parses
    std::string TooDeep;  // one level more: 30902
  };
  // Covers parentheses around a query, parentheses around a table, subqueries in conditions, and a
  // mix. The outermost SELECT is not counted. The last case shows that all kinds share one count:
  // its first parenthesis opens a subquery and the others open derived tables, so 1 + 31 levels
  // reach a limit of 32.
  const TCase cases[] = {
      {Repeat("(", limit) + "SELECT a FROM t" + Repeat(")", limit),
       Repeat("(", limit + 1) + "SELECT a FROM t" + Repeat(")", limit + 1)},
      {"SELECT * FROM " + Repeat("(", limit) + "t" + Repeat(")", limit),
       "SELECT * FROM " + Repeat("(", limit + 1) + "t" + Repeat(")", limit + 1)},
      {Repeat("SELECT a FROM t WHERE a IN (", limit) + "SELECT b FROM u" + Repeat(")", limit),
       Repeat("SELECT a FROM t WHERE a IN (", limit + 1) + "SELECT b FROM u" + Repeat(")", limit + 1)},
      {"SELECT * FROM t WHERE a IN " + Repeat("(SELECT * FROM ", limit) + "u" + Repeat(")", limit),
       "SELECT * FROM t WHERE a IN " + Repeat("(SELECT * FROM ", limit + 1) + "u" + Repeat(")", limit + 1)},
  };
  for (const TCase& c : cases) {
    // Cut to 60 characters, as the full texts repeat the same part many times.
    SCOPED_TRACE(c.TooDeep.substr(0, 60));
    TTesSQLProcessor processor;
    processor.Prepare(c.Deepest);
    EXPECT_EQ(processor.ParseAll().size(), 1u);
    processor.Prepare(c.TooDeep);
    try {
      processor.ParseAll();
      ADD_FAILURE() << "parsed past the limit";
    } catch (const ETesException& e) {
      EXPECT_EQ(e.NativeErrorCode(), 30902) << e.what();
      // rfind with position 0 can match only at the start, so this checks the beginning of the
      // message and leaves the column open, which differs between the cases. The number 32 is
      // spelled out here, so a new limit that shows in the message needs a change to this text.
      EXPECT_EQ(std::string(e.what()).rfind("Query nested deeper than 32 levels (subqueries, derived tables and "
                                            "parentheses) at line 1, column ",
                                            0),
                0u)
          << e.what();
    }
    // a failed parse leaves no count behind
    processor.Prepare(c.Deepest);
    EXPECT_EQ(processor.ParseAll().size(), 1u);
  }
  TTesSQLProcessor processor;
  // Nesting this deep must end in an ordinary exception. A parser that went down through every
  // level by recursion could run out of stack and take the whole test run with it.
  processor.Prepare(Repeat("(", 100000) + "SELECT a FROM t" + Repeat(")", 100000));
  EXPECT_THROW(processor.ParseAll(), ETesException);
}

TEST(SQLParserErrors, PlacesCountLinesOfTheWholeText) {
  TTesSQLProcessor processor;
  processor.Prepare("SELECT * FROM a;\n\nSELECT *\n  FROM b WHERE\n    ORDER");
  try {
    processor.ParseAll();
    FAIL() << "parsed without error";
  } catch (const ETesException& e) {
    EXPECT_NE(std::string(e.what()).find("line 5, column 5"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace engine
