// Evaluation: conditions with their NULL outcomes, LIKE, the functions, errors of
// arithmetic and types, key-search order, the filter flags, aggregates,
// subqueries and the row and session functions.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExprTestSource.h"

namespace {

using namespace engine;
using namespace expr_test;

// One contact: a company with a NULL street.
TRowSource ContactSource() {
  TRowSource source;
  // Position ties everything together here: the value in row[i] belongs to the i-th column of this
  // list, so a new column needs its value at the same index below and a larger row.
  source.Columns = {{"contacts", "companyorname", atString},
                    {"contacts", "street", atString},
                    {"contacts", "n", atInteger},
                    {"contacts", "f", atDouble},
                    {"contacts", "d", atDate},
                    {"contacts", "b", atLogical},
                    {"contacts", "w", atWideString},
                    {"contacts", "nb", atLogical}};
  std::vector<TTesVariant> row(8);
  row[0] = Str("Smith & Co");
  // The NULL keeps its base type, so the column still counts as text in the functions and
  // comparisons that read it.
  row[1].SetNull(btString);
  row[2] = Int(5);
  row[3].SetAsDouble(2.5);
  // A leap day, so that date arithmetic has something to get wrong: d + 1 must give 2024-03-01,
  // and DATE '2024-02-29' must be accepted as a valid literal.
  row[4].SetAsDate(EncodeDate(2024, 2, 29));
  row[5].SetAsLogical(true);
  // Three characters, the first and last outside ASCII. LENGTH(w) = 3 and UPPER(w) LIKE '_R_' hold
  // only if characters are counted, not the bytes of an encoding.
  row[6].SetAsWideString(u"\u00c6r\u00f8");
  row[7].SetNull(btLogical);
  source.Rows = {row};
  return source;
}

// Parses the text as a condition (the true), binds it to the source and reduces the outcome to a
// bool. An unknown outcome comes back as false, so a case that must tell unknown from false has to
// ask with IS UNKNOWN. The host is needed for subqueries and LASTAUTOINC; other texts can leave it
// null.
bool Holds(const std::string& text, TRowSource& source, TTesExprHost* host = nullptr) {
  auto expression = Parse(text, true, host);
  expression->Bind(source);
  return expression->EvaluateCondition();
}

// Like Holds, but parses a value expression and keeps NULL apart from other results. It returns
// the variant by value because the expression that produced it is destroyed when the function
// ends.
TTesVariant ValueOf(const std::string& text, TRowSource& source, TTesExprHost* host = nullptr) {
  auto expression = Parse(text, false, host);
  expression->Bind(source);
  return expression->Evaluate();
}

// Result is what EvaluateCondition reports, so false stands for both a plain false and an unknown
// outcome.
struct TConditionCase {
  std::string Text;
  bool Result;
};

TEST(ExprEval, ConditionsAndTheirNullOutcomes) {
  TRowSource source = ContactSource();
  // NULL does not behave alike everywhere. LIKE treats the NULL street as empty text: LIKE '%' is
  // true and NOT LIKE '%' false. With BETWEEN both the plain and the negated form are false. For n
  // = 5, n IN (NULL, 5) is true because the match with 5 settles it, while n NOT IN (1, NULL) is
  // false because the comparison with NULL stays open. NOT (street = 'x') is true since the
  // comparison has already become false when NOT sees it.
  const TConditionCase cases[] = {
      // the application's search
      {"UPPER(companyorname) LIKE UPPER('%smith%')", true},
      {"companyorname LIKE '%smith%'", false},
      {"UPPER(street) LIKE UPPER('%a%')", false},
      {"UPPER(street) LIKE UPPER('%')", true},
      {"street LIKE '%'", true},
      {"street NOT LIKE '%'", false},
      {"companyorname LIKE 'Smith & Co'", true},
      {"companyorname LIKE 'S%' OR street LIKE '%x%'", true},
      {"(companyorname LIKE '%z%' OR n = 5) AND f = 2.5", true},
      {"companyorname LIKE street", false},  // NULL pattern: unknown, so false
      {"(companyorname LIKE NULL) IS UNKNOWN", true},
      // NULL in comparisons
      {"street = NULL", false},
      {"NULL = NULL", false},
      {"street <> 'x'", false},
      {"street < 'x'", false},
      {"street IS NULL", true},
      {"street IS NOT NULL", false},
      {"companyorname IS NOT NULL", true},
      {"NOT (street = 'x')", true},  // NOT counts the false comparison
      {"NOT street = 'x' AND n = 5", true},
      {"'abc' = 'ABC'", false},
      {"companyorname = 'smith & co'", false},
      {"'abc' < 'abd'", true},
      {"n >= 5 AND n <= 5 AND n > 4 AND n < 6 AND n <> 6", true},
      {"f = 2.5 AND n > f", true},
      // BETWEEN and IN
      {"n BETWEEN 5 AND 6", true},
      {"n BETWEEN 1 AND 5", true},
      {"n BETWEEN 6 AND 7", false},
      {"n NOT BETWEEN 6 AND 7", true},
      {"n NOT BETWEEN 1 AND 7", false},
      {"street BETWEEN 'a' AND 'z'", false},
      {"street NOT BETWEEN 'a' AND 'z'", false},
      {"n IN (1, 5)", true},
      {"n IN (1, 2)", false},
      {"n NOT IN (1, 2)", true},
      {"n NOT IN (1, NULL)", false},
      {"n IN (NULL, 5)", true},
      {"street IN ('a', NULL)", false},
      {"street NOT IN ('a')", false},
      {"companyorname IN ('x', 'Smith & Co')", true},
      // truth tests and bare values
      {"b", true},
      {"nb", false},
      {"b IS TRUE", true},
      {"b IS FALSE", false},
      {"b IS NOT FALSE", true},
      {"nb IS UNKNOWN", true},
      {"nb IS NOT TRUE", true},
      {"nb IS FALSE", false},
      {"(n = 5) IS TRUE", true},
      {"(n = 6) IS NOT TRUE", true},
      {"TRUE", true},
      {"FALSE OR n = 5", true},
      {"n", false},  // not a boolean
      // values in conditions
      {"d = DATE '2024-02-29'", true},
      {"d + 1 = DATE '2024-03-01'", true},
      {"d > '2024-01-01'", true},
      {"EXTRACT(MONTH FROM d) = 2", true},
      {"1 + NULL IS NULL", true},
      {"LENGTH(NULL) = 0", true},
      {"LENGTH(street) = 0", true},
      {"LENGTH(w) = 3", true},
      {"UPPER(w) LIKE '_R_'", true},
      {"companyorname || '!' = 'Smith & Co!'", true},
      {"'a' + 'b' = 'ab'", true},
      {"TODATE('29.02.2024', 'DD.MM.YYYY') = TIMESTAMP '2024-02-29 00:00:00'", true},
      {"TIME '13:14:15.250' > TIME '13:14:15'", true},
      {"contacts.n = 5 AND [companyorname] = 'Smith & Co'", true},
  };
  for (const TConditionCase& c : cases) {
    // An EXPECT lets the loop go on after a mismatch, so the text is streamed to tell which row of
    // the table failed.
    EXPECT_EQ(Holds(c.Text, source), c.Result) << c.Text;
  }
}

// Results are compared as text, which checks the value but not its type: an integer 3 and the text
// '3' would both pass as "3". The types that matter are checked after the table.
struct TValueCase {
  std::string Text;
  std::optional<std::string> Result;  // nullopt: NULL
};

TEST(ExprEval, FunctionsAndOperators) {
  TRowSource source = ContactSource();
  // Operand types and rounding words decide several results. 7 / 2 divides integers and drops the
  // rest, giving 3, while 7.0 / 2 gives 3.5. ROUND(2.5) without a word moves the half away from
  // zero to 3, HALFEVEN picks the even neighbour 2, and HALFNEG takes -2.5 down to -3. CAST(1234
  // AS VARCHAR(2)) cuts the text to "12". CASE street WHEN NULL falls through to ELSE, as NULL
  // does not equal NULL there. The date difference is 2 because 2024-02-29 lies between the two
  // days.
  const TValueCase cases[] = {
      {"7 / 2", "3"},
      {"7.0 / 2", "3.5"},
      {"-(2 + 3)", "-5"},
      {"UPPER('abc')", "ABC"},
      {"LOWER('ABC')", "abc"},
      {"TRIM('  x ')", "x"},
      {"LTRIM('  x ')", "x "},
      {"RTRIM('  x ')", "  x"},
      {"LENGTH('abc')", "3"},
      {"LENGTH(n)", "1"},
      {"POS('c', 'abc')", "3"},
      {"POSITION('z' IN 'abc')", "0"},
      {"SUBSTRING('Amsterdam' FROM 3 FOR 4)", "ster"},
      {"SUBSTRING('Amsterdam' FROM 6)", "rdam"},
      {"SUBSTRING('Amsterdam', 1, 3)", "Ams"},
      {"'a' || 'b' || 'c'", "abc"},
      {"'n=' || n", "n=5"},
      {"ABS(-5)", "5"},
      {"ABS(-2.5)", "2.5"},
      {"SQR(3)", "9"},
      {"SQRT(16)", "4"},
      {"POWER(2, 10)", "1024"},
      {"CEIL(1.2)", "2"},
      {"FLOOR(-1.2)", "-2"},
      {"SIGN(-3)", "-1"},
      {"SIGN(0.0)", "0"},
      {"ROUND(2.5)", "3"},
      {"ROUND(2.5, 0, HALFEVEN)", "2"},
      {"ROUND(-2.5, 0, HALFNEG)", "-3"},
      {"ROUND(3.14159, 2)", "3.14"},
      {"ROUND(2.71, 1, RNDDOWN)", "2.7"},
      {"EXP(0)", "1"},
      {"LOG(1)", "0"},
      {"SIN(0) + COS(0) + ATAN(0) + ASIN(0) + ACOS(1)", "1"},
      {"CAST('12' AS INTEGER) + 1", "13"},
      {"CAST(1234 AS VARCHAR(2))", "12"},
      {"CAST(d AS VARCHAR)", "2024-02-29"},
      {"CASE n WHEN 1 THEN 'one' WHEN 5 THEN 'five' ELSE 'many' END", "five"},
      {"CASE 3 WHEN 1 THEN 'one' ELSE 'many' END", "many"},
      {"CASE 3 WHEN 1 THEN 'one' END", std::nullopt},
      {"CASE street WHEN NULL THEN 'null' ELSE 'other' END", "other"},
      {"CASE WHEN 1 > 2 THEN 'a' WHEN n > 1 THEN 'b' END", "b"},
      {"CASE WHEN street = 'x' THEN 'a' ELSE 'e' END", "e"},
      {"COALESCE(street, NULL, 'x', 'y')", "x"},
      {"COALESCE(street, NULL)", std::nullopt},
      {"COALESCE(NULL, NULL)", std::nullopt},
      {"ABS(CASE WHEN n = 1 THEN NULL END)", std::nullopt},
      {"EXTRACT(YEAR FROM d)", "2024"},
      {"EXTRACT(DAY FROM d)", "29"},
      {"EXTRACT(SECOND FROM TIMESTAMP '2024-02-29 13:14:15')", "15"},
      {"EXTRACT(MINUTE FROM TIMESTAMP '2024-02-29 13:14:15')", "14"},
      {"EXTRACT(HOUR FROM TIME '13:14:15')", "13"},
      {"TOSTRING(d, 'DD.MM.YYYY')", "29.02.2024"},
      {"TOSTRING(42)", "42"},
      {"TOSTRING(d)", "2024-02-29"},
      {"DATE '2024-03-01' - DATE '2024-02-28'", "2"},
      {"MIMETOBIN('SGVsbG8=')", "Hello"},
      {"1 + NULL", std::nullopt},
      {"UPPER(street)", std::nullopt},
      {"NULL || 'a'", std::nullopt},
      {"SUBSTRING(street FROM 1)", std::nullopt},
      {"ABS(NULL)", std::nullopt},
      {"EXTRACT(YEAR FROM NULL)", std::nullopt},
  };
  for (const TValueCase& c : cases) {
    const TTesVariant value = ValueOf(c.Text, source);
    if (!c.Result) {
      EXPECT_TRUE(value.IsNull()) << c.Text;
    } else {
      // ASSERT rather than EXPECT: an unexpected NULL ends the test here, before AsString is asked
      // for the text of a value that has none.
      ASSERT_FALSE(value.IsNull()) << c.Text;
      EXPECT_EQ(value.AsString(), *c.Result) << c.Text;
    }
  }
  // Wide text keeps its wide form through the functions.
  EXPECT_EQ(ValueOf("UPPER(w)", source).AsWideString(), u"\u00c6R\u00d8");
  // One wide operand is enough to make the whole concatenation wide, although 'x' is a narrow
  // literal.
  EXPECT_EQ(ValueOf("w || 'x'", source).DataType(), btWideString);
  // Rounding to no decimals yields an integer type, not a double that happens to be whole; ABS
  // below keeps the double it was given.
  EXPECT_EQ(ValueOf("ROUND(2.5)", source).DataType(), btInteger);
  EXPECT_EQ(ValueOf("ABS(-2.5)", source).DataType(), btDouble);
}

// Number is the native error that also closes the message text. In the first table that uses this
// type an empty Message means that the number is enough.
struct TFailureCase {
  std::string Text;
  int32_t Number;
  std::string Message;
};

TEST(ExprEval, EvaluationErrors) {
  TRowSource source = ContactSource();
  // The number alone does not identify the cause. 30128 covers division by zero, integer overflow
  // and arguments outside a function's domain, such as SQRT(-1); 30127 is raised by '/' and by ABS
  // alike. The overflow cases sit at the 64-bit limit: 9223372036854775807 is the largest value,
  // so adding 1 must fail instead of wrapping round, and 1e30 is far beyond it.
  const TFailureCase cases[] = {
      {"1 / 0", 30128, "Division error: Division by zero - Native error: 30128"},
      {"9223372036854775807 + 1", 30128,
       "Integer overflow: 9223372036854775807 + 1 does not fit in a 64-bit integer - Native error: 30128"},
      {"CEIL(1e30)", 30128, "Integer overflow: 1e+30 does not fit in a 64-bit integer - Native error: 30128"},
      {"n / 0.0", 30128, ""},
      {"'a' - 1", 30125, "Not numeric argument in numeric operator '-' - Native error: 30125"},
      {"'a' * 2", 30126, ""},
      {"'a' / 2", 30127, ""},
      {"-'a'", 30123, "Cannot invert value with not numeric type 'STRING' - Native error: 30123"},
      {"ABS('x')", 30127, "Not numeric argument in numeric operator 'ABS' - Native error: 30127"},
      {"UPPER(5)", 30120, "Not string argument in function 'UPPER' - Native error: 30120"},
      {"CAST('x' AS INTEGER)", 30077,
       "Cannot convert an expression to specified type: 'INTEGER' - Native error: 30077"},
      {"SQRT(-1)", 30128, ""},
      {"LOG(0)", 30128, ""},
      {"MIMETOBIN('***')", 30077, ""},
  };
  for (const TFailureCase& c : cases) {
    std::string message;
    // The lambda covers parsing, binding and evaluation together, so the case fixes which error is
    // raised, not at which of these steps. The message is declared inside the loop, so no text is
    // left over from the row before.
    EXPECT_EQ(ErrorOf([&] { ValueOf(c.Text, source); }, &message), c.Number) << c.Text;
    if (!c.Message.empty()) {
      EXPECT_EQ(message, c.Message) << c.Text;
    }
  }
  std::string message;
  // LIKE reports a non-text operand with the same number as a text function such as UPPER does,
  // naming itself as the function.
  EXPECT_EQ(ErrorOf([&] { Holds("n LIKE 5", source); }, &message), 30120);
  EXPECT_EQ(message, "Not string argument in function 'LIKE' - Native error: 30120");
  // Text compared with a date is converted to a date first. When that fails the condition raises
  // an error; it does not quietly count as false.
  EXPECT_EQ(ErrorOf([&] { Holds("d = 'not a date'", source); }), 30051);
  // No host is passed here, and without one there is nobody to ask for the last value, hence an
  // error instead of NULL or 0.
  EXPECT_EQ(ErrorOf([&] { ValueOf("LASTAUTOINC(contacts, id)", source); }), 30196);
}

TEST(ExprEval, KeySearchOrderWithoutNullAwareness) {
  TRowSource source = ContactSource();
  // With null awareness off, NULL acts as an ordinary value that sorts below the others and equals
  // itself. So street < 'a' and 'a' > NULL are both true, and street BETWEEN NULL AND 'a' holds
  // because NULL >= NULL and NULL <= 'a' both do.
  const TConditionCase cases[] = {
      {"street < 'a'", true},   {"street = NULL", true}, {"NULL = NULL", true}, {"'a' > NULL", true},
      {"street >= NULL", true}, {"street <> 'a'", true}, {"n > NULL", true},    {"street BETWEEN NULL AND 'a'", true},
  };
  for (const TConditionCase& c : cases) {
    auto expression = Parse(c.Text);
    expression->SetNullAware(false);
    expression->Bind(source);
    EXPECT_EQ(expression->EvaluateCondition(), c.Result) << c.Text;
    // The flag is switched back on the same bound expression, with no new parse or bind. NULL =
    // NULL and 'a' > NULL have no field in them, so a result kept from the first evaluation would
    // show up here as true.
    expression->SetNullAware(true);
    EXPECT_FALSE(expression->EvaluateCondition()) << c.Text << " (null-aware)";
  }
}

TEST(ExprEval, CaseInsensitiveAndPartialFlags) {
  TRowSource source = ContactSource();
  struct TFlagCase {
    std::string Text;
    bool CaseInsensitive;
    bool Partial;
    bool Result;
  };
  // Partial makes '=' accept a right side that is the beginning of the left: 'Smi' equals 'Smith &
  // Co', but the longer 'Smith & Co and more' does not. The same prefix rule reaches '>': since
  // 'Smi' counts as equal, companyorname > 'Smi' is false. The two flags are independent, so 'smi'
  // matches only when both are set. Case-insensitivity also reaches LIKE and POS.
  const TFlagCase cases[] = {
      {"companyorname = 'SMITH & CO'", false, false, false},
      {"companyorname = 'SMITH & CO'", true, false, true},
      {"companyorname LIKE '%smith%'", true, false, true},
      {"companyorname LIKE 'smith%'", false, false, false},
      {"POS('SMITH', companyorname) = 1", true, false, true},
      {"POS('SMITH', companyorname) = 1", false, false, false},
      {"companyorname = 'Smi'", false, false, false},
      {"companyorname = 'Smi'", false, true, true},
      {"companyorname = 'smi'", false, true, false},
      {"companyorname = 'smi'", true, true, true},
      {"companyorname > 'Smi'", false, true, false},
      {"companyorname = 'Smith & Co and more'", false, true, false},
  };
  for (const TFlagCase& c : cases) {
    auto expression = Parse(c.Text);
    expression->SetCaseInsensitive(c.CaseInsensitive);
    expression->SetPartial(c.Partial);
    expression->Bind(source);
    EXPECT_EQ(expression->EvaluateCondition(), c.Result)
        << c.Text << " ci=" << c.CaseInsensitive << " partial=" << c.Partial;
  }
}

TEST(ExprEval, ClockFunctionsReadTheGivenClock) {
  TRowSource source = ContactSource();
  // A fixed moment makes the expected dates and times constants. Date and time parts differ in
  // every component, so a mix-up of, say, hour and minute cannot go unnoticed.
  const TTesDateTime moment{EncodeDate(2024, 5, 6), EncodeTime(7, 8, 9, 0)};
  for (const std::string text :
       {"CURRENT_DATE = DATE '2024-05-06'", "CURRENT_TIME = TIME '07:08:09'",
        "CURRENT_TIMESTAMP = TIMESTAMP '2024-05-06 07:08:09'", "NOW = TIMESTAMP '2024-05-06 07:08:09'",
        "SYSDATE() = TIMESTAMP '2024-05-06 07:08:09'", "EXTRACT(YEAR FROM NOW()) = 2024"}) {
    auto expression = Parse(text);
    // The clock belongs to this one expression and is set before it is evaluated. The lambda holds
    // its own copy of the moment.
    expression->SetClock([moment] { return moment; });
    expression->Bind(source);
    EXPECT_TRUE(expression->EvaluateCondition()) << text;
  }
  // Without a clock of its own, the local one gives a valid date and time.
  const TTesVariant now = ValueOf("CURRENT_TIMESTAMP", source);
  // The type is asserted first, because the next line reads the value as a date-time. Only its
  // validity is checked there, since the real clock gives another value on each run.
  ASSERT_EQ(now.DataType(), btDateTime);
  EXPECT_TRUE(IsValidDayNumber(now.AsDateTime().Date));
}

TEST(ExprEval, AggregatesFoldTheRowsOfAGroup) {
  TRowSource source;
  source.Columns = {{"t", "n", atInteger}, {"t", "s", atString}};
  // n holds 1, 2, 2, NULL and s holds a, NULL, b, c. The repeated 2 separates SUM(n) = 5 from
  // SUM(DISTINCT n) = 3, and the NULLs separate COUNT(n) = 3 from COUNT(*) = 4. AVG divides by the
  // three values present, not by the four rows: 5 / 3.
  source.Rows = {{Int(1), Str("a")}, {Int(2), Null()}, {Int(2), Str("b")}, {Null(), Str("c")}};
  struct TAggregateCase {
    std::string Text;
    std::optional<std::string> Result;
  };
  const TAggregateCase cases[] = {
      {"SUM(n)", "5"},
      {"SUM(DISTINCT n)", "3"},
      {"AVG(n)", "1.6666666666666667"},
      {"MIN(n)", "1"},
      {"MAX(n)", "2"},
      {"MAX(s)", "c"},
      {"COUNT(n)", "3"},
      {"COUNT(s)", "3"},
      {"COUNT(*)", "4"},
      {"COUNT(DISTINCT n)", "2"},
      {"SUM(n) * 10 + 1", "51"},
  };
  for (const TAggregateCase& c : cases) {
    auto expression = Parse(c.Text, false);
    expression->Bind(source);
    std::vector<TTesExprNodeAggregated*> aggregates;
    // The aggregate need not be the root: in SUM(n) * 10 + 1 it sits two operators down, so the
    // whole tree is walked to find it.
    expression->Root().ForEach([&](TTesExprNode& node) {
      if (auto* aggregate = dynamic_cast<TTesExprNodeAggregated*>(&node)) aggregates.push_back(aggregate);
    });
    // Ends the test unless there is exactly one aggregate; the code below uses index 0 without
    // another check.
    ASSERT_EQ(aggregates.size(), 1u) << c.Text;
    // The order for one group is Reset, then Accumulate once for each row, then Evaluate. Without
    // the Reset, values of an earlier group would be carried into this one.
    aggregates[0]->Reset();
    // The bound fields read whichever row source.Row points at, so moving the index is all it
    // takes to feed the next row. The loop leaves the index one past the last row.
    for (source.Row = 0; source.Row < source.Rows.size(); ++source.Row) aggregates[0]->Accumulate();
    // Evaluates the whole expression over the folded value: for the last case 5 * 10 + 1 = 51.
    // Every case in this table has a result, so the optional can be read directly.
    EXPECT_EQ(expression->Evaluate().AsString(), *c.Result) << c.Text;
    // An empty group: counts are 0, the others NULL.
    aggregates[0]->Reset();
    // Asks the aggregate node itself, not the expression, so in the last case too it is the bare
    // SUM that must be NULL.
    const TTesVariant& empty = aggregates[0]->Evaluate();
    if (c.Text.starts_with("COUNT")) {
      EXPECT_EQ(empty.AsString(), "0") << c.Text;
    } else {
      EXPECT_TRUE(empty.IsNull()) << c.Text;
    }
  }
  auto sum = Parse("SUM(s)", false);
  sum->Bind(source);
  // The loops above left the index past the end, so it must go back to a real row before
  // Accumulate reads s.
  source.Row = 0;
  // SUM(s) is the whole expression, so its root is the aggregate and the cast needs no search.
  auto& node = static_cast<TTesExprNodeAggregated&>(sum->Root());
  node.Reset();
  std::string message;
  // Parsing and binding SUM over a text column succeed above; the error comes when the first text
  // value is added.
  EXPECT_EQ(ErrorOf([&] { node.Accumulate(); }, &message), 30127);
  EXPECT_EQ(message, "Not numeric argument in numeric operator 'SUM' - Native error: 30127");
}

TEST(ExprEval, SubqueriesThroughTheHost) {
  TRowSource source = ContactSource();
  TListHost host;
  // Each value listed after SELECT is one row of the test host's result, and a bare SELECT has
  // none. Over no rows ALL is true, as nothing contradicts it, and ANY is false, as nothing
  // confirms it. With n = 5, n > ALL (SELECT 1, 7) fails on the 7. NOT IN with a NULL among the
  // rows is false, just as it is with a written list.
  const TConditionCase cases[] = {
      {"n IN (SELECT 1, 5)", true},         {"n IN (SELECT 1, 2)", false},   {"n NOT IN (SELECT 1, 2)", true},
      {"n NOT IN (SELECT 1, NULL)", false}, {"EXISTS (SELECT 1)", true},     {"EXISTS (SELECT)", false},
      {"NOT EXISTS (SELECT)", true},        {"n > ALL (SELECT 1, 2)", true}, {"n > ALL (SELECT 1, 7)", false},
      {"n > ALL (SELECT)", true},           {"n = ANY (SELECT 4, 5)", true}, {"n = SOME (SELECT 4)", false},
      {"n = ANY (SELECT)", false},          {"(SELECT 5) = n", true},        {"n + (SELECT 1) = 6", true},
  };
  for (const TConditionCase& c : cases) {
    EXPECT_EQ(Holds(c.Text, source, &host), c.Result) << c.Text;
  }
  // A subquery used as a value must give exactly one row of one column. Two rows, no rows and two
  // columns are told apart by their numbers.
  const TFailureCase failures[] = {
      {"(SELECT 1, 2) = n", 20247, "Subquery must have only one row - Native error: 20247"},
      {"(SELECT) = n", 20249, "Subquery must have one row, but it contains 0 rows - Native error: 20249"},
      {"(SELECT TWOCOLUMNS 1) = n", 20246,
       "Subquery must have only one result field, but subquery's FieldCount=2 - Native error: 20246"},
  };
  for (const TFailureCase& c : failures) {
    std::string message;
    EXPECT_EQ(ErrorOf([&] { Holds(c.Text, source, &host); }, &message), c.Number) << c.Text;
    // The message is compared without a check for an empty one, so each case in this table needs
    // its full text.
    EXPECT_EQ(message, c.Message);
  }
}

TEST(ExprEval, RowNumberAndLastAutoInc) {
  TRowSource source = ContactSource();
  // Three equal rows: ROWNUM can then differ by the position of the row alone, not by its content.
  source.Rows.push_back(source.Rows[0]);
  source.Rows.push_back(source.Rows[0]);
  auto rowNumber = Parse("ROWNUM", false);
  rowNumber->Bind(source);
  for (source.Row = 0; source.Row < 3; ++source.Row) {
    // The expression is bound once and follows source.Row; the index counts from 0, the row number
    // from 1.
    EXPECT_EQ(rowNumber->Evaluate().AsLargeInt(), static_cast<int64_t>(source.Row) + 1);
  }
  TListHost host;
  // The loop ended with the index at 3, past the three rows.
  source.Row = 0;
  // The test host answers 49 when MEMORY is given and 42 when it is not, and records the table,
  // field and flag it was asked for. The recorded values show that the names arrive as written.
  EXPECT_EQ(ValueOf("LASTAUTOINC(MEMORY contacts, id)", source, &host).AsInteger(), 49);
  EXPECT_EQ(host.LastTable, "contacts");
  EXPECT_EQ(host.LastField, "id");
  EXPECT_TRUE(host.LastInMemory);
  // Brackets around the names are accepted too. The flag was true after the previous call, so the
  // check below proves that it is passed again and not left as it was.
  EXPECT_EQ(ValueOf("LASTAUTOINC([t], [id])", source, &host).AsInteger(), 42);
  EXPECT_FALSE(host.LastInMemory);
}

}  // namespace

namespace {

using namespace engine;
using namespace expr_test;

TEST(ExprEval, ConstantsAreComputedOnceButFollowTheirFlags) {
  TRowSource source;
  source.Columns = {{"t", "s", atString}};
  source.Rows = {{Str("abc")}};
  // A constant that fails keeps failing; it is never answered from a stale result.
  auto failing = Parse("1 / 0", false);
  EXPECT_EQ(ErrorOf([&] { failing->Evaluate(); }), 30128);
  EXPECT_EQ(ErrorOf([&] { failing->Evaluate(); }), 30128);

  // POS of two constants depends on the case flag; changing it recomputes.
  auto position = Parse("POS('B', 'abc')", false);
  // With case respected 'B' is not in 'abc', which gives 0; once case is ignored it is found at
  // position 2. Going back to 0 afterwards shows that the flag counts in both directions.
  EXPECT_EQ(position->Evaluate().AsInteger(), 0);
  position->SetCaseInsensitive(true);
  EXPECT_EQ(position->Evaluate().AsInteger(), 2);
  position->SetCaseInsensitive(false);
  EXPECT_EQ(position->Evaluate().AsInteger(), 0);

  // Field-dependent parts follow the row.
  auto upper = Parse("UPPER(s) || UPPER('x')", false);
  upper->Bind(source);
  EXPECT_EQ(upper->Evaluate().AsString(), "ABCX");
  // Changes the row in place without a new Bind. UPPER(s) must follow it, while the constant
  // UPPER('x') beside it still gives X.
  source.Rows[0][0] = Str("def");
  EXPECT_EQ(upper->Evaluate().AsString(), "DEFX");

  // Subqueries run for every evaluation: their rows may depend on the outer row.
  TListHost host;
  auto exists = Parse("EXISTS (SELECT 1)", true, &host);
  exists->Bind(source);
  // The first cast relies on the operand of EXISTS being the subquery node, the second on the
  // subquery coming from TListHost. Neither is checked at run time, so a change to the text or
  // host above must keep both true.
  auto& subquery =
      static_cast<TListSubquery&>(static_cast<TTesExprNodeSubquery&>(exists->Root().Operand(0)).Subquery());
  EXPECT_TRUE(exists->EvaluateCondition());
  EXPECT_TRUE(exists->EvaluateCondition());
  // Two evaluations, two runs: the result is not kept in between, and neither parsing nor binding
  // runs the subquery.
  EXPECT_EQ(subquery.Runs, 2);
}

}  // namespace
