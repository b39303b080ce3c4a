// Parsing: precedence, the LIKE rewrite, parse errors with their numbers and
// positions, binding, result types, and the split into conjuncts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExprTestSource.h"

namespace {

using namespace engine;
using namespace expr_test;

// One row to bind against. n is a small integer on purpose: the result-type cases below show with
// it when a type is kept and when it widens.
TRowSource ContactSource() {
  TRowSource source;
  source.Columns = {{"contacts", "companyorname", atString},
                    {"contacts", "street", atString},
                    {"contacts", "n", atSmallInt},
                    {"contacts", "f", atDouble},
                    {"contacts", "d", atDate}};
  source.Rows = {{Str("Smith & Co"), Null(), TTesVariant(), TTesVariant(), TTesVariant()}};
  // The last three values start out empty and are filled by column index, so these indexes must
  // follow the column list above.
  source.Rows[0][2].SetAsSmallInt(5);
  source.Rows[0][3].SetAsDouble(2.5);
  source.Rows[0][4].SetAsDate(EncodeDate(2024, 2, 29));
  return source;
}

// MessageStart is compared as a prefix, so a case may stop before the position or the closing
// native error number.
struct TErrorCase {
  std::string Text;
  int32_t Number;
  std::string MessageStart;  // empty: the number is enough
};

TEST(ExprParse, ErrorsCarryTheirNumbersAndPositions) {
  // The number tells where the operand was missing: at the start, after NOT, AND, OR or an opening
  // parenthesis (30066 to 30070). Columns count from 1 and point at the offending token: the comma
  // in "NOT ," is at 5. At the end of the text the column is one past the last character, as for
  // "n = ". Date literals need every digit, so '2024-2-01' is refused like month 13.
  const TErrorCase cases[] = {
      {",", 30066, "Boolean expression expected, but ',' found at line 1, column 1"},
      {"NOT ,", 30067, "Boolean expression expected, but ',' found at line 1, column 5"},
      {"n = 1 AND ,", 30068, ""},
      {"n = 1 OR ,", 30069, ""},
      {"(,)", 30070, ""},
      {"n = ", 30063, "Unexpected end of SQL command found at line 1, column 5"},
      {"n IS MAYBE", 20261, "Token 'TRUE, FALSE or UNKNOWN' expected, but 'MAYBE' found at line 1, column 6"},
      {"companyorname LIKE 'x%' ESCAPE '!!'", 20294,
       "Invalid escape character length (should be a single character) at line 1, column 32"},
      {"companyorname LIKE 'x%' ESCAPE ''", 20294, ""},
      {"companyorname LIKE 'x%' ESCAPE 1", 20261, ""},
      {"d = DATE '2024-13-01'", 20283,
       "Date string expected \"YYYY-MM-DD\", but found \"2024-13-01\" at line 1, column 10"},
      {"d = DATE '2024-2-01'", 20283, ""},
      {"d = TIME '25:00:00'", 20285, ""},
      {"d = TIMESTAMP '2024-01-01 1:00:00'", 20287, ""},
      {"d = TIMESTAMP '2024-01-01'", 20287, ""},
      {"UPPER() = 'A'", 20262, "Argument expected for function 'UPPER' at line 1, column 7"},
      {"SUBSTRING('abc', ) = 'A'", 20262, ""},
      {"UPPER('a', 'b') = 'A'", 20261, "Token ')' expected, but ',' found at line 1, column 10"},
      {"POWER(2 3) = 8", 20267, "comma (\",\") expected but not found at line 1, column 9"},
      {"EXTRACT(WEEK FROM d) = 1", 20261,
       "Token 'YEAR or MONTH or DAY or HOUR or MINUTE or SECOND' expected, but 'WEEK' found"},
      {"TODATE('2024', companyorname) = d", 20281,
       "Const DateFormat string expected, but 'companyorname' found at line 1, column 16"},
      {"CASE , WHEN 1 THEN 2 END = 2", 20277, "Input expression for CASE function expected, but ','"},
      {"CASE n WHEN , THEN 1 END = 1", 20278, "When Expression for CASE function expected, but ','"},
      {"CASE WHEN THEN 1 END = 1", 20279, "Search Condition for CASE function expected, but 'THEN'"},
      {"CASE WHEN n = 1 THEN 1 ELSE , END = 1", 20280, "'Else Result Expression' for CASE function expected"},
      {"CASE n THEN 1 END = 1", 20261, "Token 'WHEN' expected, but 'THEN'"},
      {"CASE WHEN n = 1 THEN 1 = 1", 20261, ""},
      {"COALESCE() = 1", 20276, "COALESCE arguments are missing at line 1, column 10"},
      {"CAST(n AS NOSUCH) = 1", 30077, "Cannot convert an expression to specified type: 'NOSUCH'"},
      {"CAST(n INTEGER) = 1", 20261, ""},
      {"ROUND(1.5, 0, NEAREST) = 2", 20261, ""},
      {"EXISTS (SELECT 1 FROM t)", 30064, "Unexpected token 'SELECT' found at line 1, column 9"},
      {"n IN (SELECT 1)", 30064, ""},
      {"(n = 1 f = 2)", 30059, "Missing symbol ')' at line 1, column 8"},
      {"n IN (1 2)", 20261, ""},
      {"n BETWEEN 1 OR 2", 20261, "Token 'AND' expected, but 'OR'"},
      {"1.2.3 = n", 30062, ""},
      {"contacts. = 1", 2156, ""},
      {"= 1", 30066, ""},
      {"n = *", 30160, "Expression expected, but '*' found at line 1, column 5"},
  };
  for (const TErrorCase& c : cases) {
    std::string message;
    // Parse gets no host here, which is why the subquery cases fail at SELECT. The message is
    // streamed as well, so a wrong number shows what was really reported.
    EXPECT_EQ(ErrorOf([&] { Parse(c.Text); }, &message), c.Number) << c.Text << " -> " << message;
    if (!c.MessageStart.empty()) {
      EXPECT_EQ(message.substr(0, c.MessageStart.size()), c.MessageStart) << c.Text;
    }
    // Holds for every case, including those that leave MessageStart empty: the text must close
    // with the same number the error carries.
    EXPECT_TRUE(message.ends_with(std::to_string(c.Number))) << message;
  }
}

TEST(ExprParse, NestingBeyondTheLimitFailsInsteadOfOverflowing) {
  // The limit is 200, so this makes 210 levels, enough to pass it whatever the innermost
  // expression adds.
  const int deep = TTesExpression::MaxNestingDepth + 10;
  const std::string text = std::string(deep, '(') + "1" + std::string(deep, ')') + " = 1";
  // The error names the limit, and where it was passed.
  std::string message;
  EXPECT_EQ(ErrorOf([&] { Parse(text); }, &message), 30901);
  // The error comes at the 67th parenthesis, not the 201st: each one takes up several levels of
  // the limit. Code that changes how many levels a parenthesis costs will move this column.
  EXPECT_EQ(message,
            "Expression nested deeper than 200 levels (chained operators, parentheses and function calls) at "
            "line 1, column 67 - Native error: 30901");
  std::string nots;
  for (int i = 0; i < deep; ++i) nots += "NOT ";
  // NOT has no closing part, so it needs its own guard against endless descent.
  EXPECT_EQ(ErrorOf([&] { Parse(nots + "1 = 1"); }), 30901);
  // Chains of operators nest to the left as deeply as parentheses do.
  std::string chain = "1";
  for (int i = 0; i < deep; ++i) chain += " + 1";
  EXPECT_EQ(ErrorOf([&] { Parse(chain, false); }, &message), 30901);
  // The k-th "+" stands at column 4k - 1, so column 799 is the 200th operator. The blank after 799
  // in the searched text keeps a longer number from matching.
  EXPECT_NE(message.find("at line 1, column 799 "), std::string::npos) << message;
  std::string product = "1";
  for (int i = 0; i < deep; ++i) product += " * 1";
  EXPECT_EQ(ErrorOf([&] { Parse(product, false); }), 30901);
  std::string joined = "'a'";
  for (int i = 0; i < deep; ++i) joined += " || 'a'";
  // A chain of "||" is exempt from the limit because its parts become operands of one node. The
  // result has 211 characters, one for the first 'a' and one for each of the 210 added.
  EXPECT_EQ(Parse(joined, false)->Evaluate().AsString().size(), static_cast<size_t>(deep + 1));  // one node
  std::string terms = "n = 0";
  for (int i = 1; i < 5000; ++i) terms += " OR n = " + std::to_string(i);
  // OR is flattened in the same way: 5000 terms are 5000 operands of a single node, not 5000
  // levels.
  EXPECT_EQ(Parse(terms)->Root().OperandCount(), 5000);
  // The counterpart to the failures above: 20 parentheses stay within the limit and still
  // evaluate.
  const std::string shallow = std::string(20, '(') + "1" + std::string(20, ')') + " = 1";
  EXPECT_TRUE(Parse(shallow)->EvaluateCondition());
}

TEST(ExprParse, PrecedenceOfBooleanAndArithmeticOperators) {
  // AND binds tighter than OR, so the tree is n = 1 OR (n = 2 AND n = 3) and the AND must turn up
  // as the second operand.
  auto orRoot = Parse("n = 1 OR n = 2 AND n = 3");
  ASSERT_EQ(orRoot->Root().Operator(), eoOr);
  EXPECT_EQ(orRoot->Root().Operand(0).Operator(), eoEqual);
  EXPECT_EQ(orRoot->Root().Operand(1).Operator(), eoAnd);

  // NOT binds tighter than AND but looser than a comparison: (NOT (n = 1)) AND (n = 2).
  auto notRoot = Parse("NOT n = 1 AND n = 2");
  ASSERT_EQ(notRoot->Root().Operator(), eoAnd);
  EXPECT_EQ(notRoot->Root().Operand(0).Operator(), eoNot);
  EXPECT_EQ(notRoot->Root().Operand(0).Operand(0).Operator(), eoEqual);

  // OR of several terms is one node with every term.
  EXPECT_EQ(Parse("n = 1 OR n = 2 OR n = 3")->Root().OperandCount(), 3);

  struct TValueCase {
    std::string Text;
    int64_t Result;
  };
  // Operators of equal rank group from the left: 10 - 4 - 3 is (10 - 4) - 3 = 3, where grouping
  // from the right would give 9. In the same way 100 / 10 / 5 is 2, not 50. A sign applies to its
  // operand before the multiplication: 2 * -3 + 1 is -5.
  const TValueCase values[] = {{"1 + 2 * 3", 7},    {"(1 + 2) * 3", 9}, {"10 - 4 - 3", 3}, {"-2 * 3", -6},
                               {"100 / 10 / 5", 2}, {"2 * -3 + 1", -5}, {"((4))", 4},      {"-(2 + 3) * 2", -10}};
  for (const TValueCase& v : values) {
    EXPECT_EQ(Parse(v.Text, false)->Evaluate().AsLargeInt(), v.Result) << v.Text;
  }
  // The product is computed first and then joined as text, so "*" binds tighter than "||".
  EXPECT_EQ(Parse("2 * 3 || 'x'", false)->Evaluate().AsString(), "6x");
}

TEST(ExprParse, LikeWithoutWildcardsBecomesEquality) {
  struct TRewrite {
    std::string Text;
    int Operator;
  };
  // The rewrite needs a literal pattern with neither "%" nor "_" and no ESCAPE clause. A pattern
  // taken from a field stays LIKE, since its text is not known when parsing. NOT LIKE turns into
  // "not equal" under the same conditions.
  const TRewrite cases[] = {
      {"companyorname LIKE 'Smith'", eoEqual},     {"companyorname NOT LIKE 'Smith'", eoNotEqual},
      {"companyorname LIKE 'Sm%'", eoLike},        {"companyorname LIKE 'Sm_th'", eoLike},
      {"companyorname NOT LIKE 'Sm%'", eoNotLike}, {"companyorname LIKE 'Smith' ESCAPE '!'", eoLike},
      {"companyorname LIKE street", eoLike},
  };
  for (const TRewrite& c : cases) {
    // The operator is read straight after parsing, with nothing bound, so the rewrite has to be
    // part of the parse.
    EXPECT_EQ(Parse(c.Text)->Root().Operator(), c.Operator) << c.Text;
  }
  // Rewritten or not, the answers are those of LIKE.
  TRowSource source = ContactSource();
  for (const std::string text : {"companyorname LIKE 'Smith & Co'", "companyorname LIKE 'Smith & Co' ESCAPE '!'"}) {
    auto expression = Parse(text);
    expression->Bind(source);
    EXPECT_TRUE(expression->EvaluateCondition()) << text;
  }
  auto other = Parse("companyorname LIKE 'Smith'");
  other->Bind(source);
  // Without wildcards the pattern has to match the whole text, so 'Smith' does not find 'Smith &
  // Co'.
  EXPECT_FALSE(other->EvaluateCondition());
}

TEST(ExprParse, ParametersAndTheRestOfTheStatement) {
  TTesSQLParams params;
  // "?" takes the parameters in order, ":name" looks its one up.
  params.Add("Param1").SetAsInteger(5);
  params.Add("name").SetAsString("Smith & Co");
  TRowSource source = ContactSource();
  TTesLexer lexer("companyorname = :name AND n = ? ORDER BY n", params);
  // Moves the lexer onto the statement; the parser then starts at its current token.
  lexer.NextStatement();
  TTesExpression expression;
  expression.ParseCondition(nullptr, lexer);
  TTesToken next;
  ASSERT_TRUE(lexer.CurrentToken(next));
  // Parsing stops at the first token that cannot continue the condition and leaves it current, so
  // the caller can go on with ORDER BY.
  EXPECT_TRUE(TTesLexer::IsKeyword(next, kwOrder));
  expression.Bind(source);
  EXPECT_TRUE(expression.EvaluateCondition());
}

TEST(ExprParse, BindingResolvesNamesAndReportsAmbiguity) {
  TRowSource joined;
  joined.Columns = {{"t1", "a", atInteger}, {"t2", "a", atInteger}, {"t2", "b", atInteger}};
  // Each column has its own value, so a condition that holds also proves which of the three was
  // bound.
  joined.Rows = {{Int(1), Int(2), Int(3)}};
  struct TBindCase {
    std::string Text;
    int32_t Number;
    std::string Message;
  };
  // A bare name must fit one column: a is in both tables and fails, b is in one and needs no
  // prefix. A table name settles the choice, and an unknown table is reported as a missing field
  // under its full name.
  const TBindCase cases[] = {
      {"a = 1", 10405, "Ambiguous field reference to 'a' - Native error: 10405"},
      {"zz = 1", 30115, "Field 'zz' not found - Native error: 30115"},
      {"t3.a = 1", 30115, "Field 't3.a' not found - Native error: 30115"},
      {"t1.a = 1", 0, ""},
      {"T2.A = 2", 0, ""},  // names compare without case
      {"B = 3", 0, ""},
      {"[b] = 3", 0, ""},
  };
  for (const TBindCase& c : cases) {
    auto expression = Parse(c.Text);
    std::string message;
    // ErrorOf gives 0 and leaves the message empty when nothing is raised, so the same two checks
    // serve the names that bind.
    EXPECT_EQ(ErrorOf([&] { expression->Bind(joined); }, &message), c.Number) << c.Text;
    EXPECT_EQ(message, c.Message) << c.Text;
    if (c.Number == 0) {
      EXPECT_TRUE(expression->EvaluateCondition()) << c.Text;
    }
  }
  // A field read before it is bound has no source to read from.
  EXPECT_EQ(ErrorOf([] { Parse("b = 3")->EvaluateCondition(); }), 30196);
}

TEST(ExprParse, ResultTypesOfNodes) {
  TRowSource source = ContactSource();
  struct TTypeCase {
    std::string Text;
    TTesAdvancedType Type;
  };
  // An operation takes the wider type of its operands: n + n stays a small integer, n + 1 becomes
  // an integer because of the literal, n + 1.5 a double. 3000000000 is above 2147483647 and so
  // needs the large type. SUM(n) widens beyond its column to leave room for the total. Adding a
  // number to a date gives a date, but the difference of two dates is a count of days. COALESCE
  // and CASE take their type from the operands that are not NULL.
  const TTypeCase cases[] = {
      {"1", atInteger},
      {"3000000000", atLargeInt},
      {"1.5", atDouble},
      {"'x'", atString},
      {"TRUE", atLogical},
      {"n", atSmallInt},
      {"n + 1", atInteger},
      {"n + n", atSmallInt},
      {"n + 1.5", atDouble},
      {"-n", atSmallInt},
      {"ABS(n)", atSmallInt},
      {"SQR(f)", atDouble},
      {"companyorname || n", atString},
      {"companyorname + 'x'", atString},
      {"LENGTH(companyorname)", atInteger},
      {"UPPER(companyorname)", atString},
      {"CEIL(f)", atLargeInt},
      {"ROUND(f)", atLargeInt},
      {"ROUND(f, 1)", atDouble},
      {"SQRT(n)", atDouble},
      {"SIGN(f)", atInteger},
      {"d + 1", atDate},
      {"d - d", atLargeInt},
      {"CAST(n AS VARCHAR(10))", atString},
      {"CAST(n AS TIMESTAMP)", atTimeStamp},
      {"COUNT(*)", atInteger},
      {"SUM(n)", atLargeInt},
      {"AVG(n)", atDouble},
      {"MAX(companyorname)", atString},
      {"(n = 1)", atLogical},
      {"CURRENT_DATE", atDate},
      {"CURRENT_TIME", atTime},
      {"NOW", atDateTime},
      {"EXTRACT(YEAR FROM d)", atInteger},
      {"TOSTRING(d)", atString},
      {"COALESCE(NULL, companyorname)", atString},
      {"CASE WHEN n = 1 THEN NULL ELSE 2.5 END", atDouble},
      {"MIMETOBIN('AA==')", atBlob},
  };
  for (const TTypeCase& c : cases) {
    auto expression = Parse(c.Text, false);
    expression->Bind(source);
    // Nothing is evaluated: the type has to come from the tree and the bound columns alone.
    EXPECT_EQ(expression->ResultType(), c.Type) << c.Text;
  }
  // A bare NULL has no type to report, and neither has a CASE whose every result is NULL; the two
  // have separate numbers.
  EXPECT_EQ(ErrorOf([] { Parse("NULL", false)->ResultType(); }), 30283);
  EXPECT_EQ(ErrorOf([] { Parse("CASE WHEN 1 = 1 THEN NULL END", false)->ResultType(); }), 30284);
}

TEST(ExprParse, PlainFieldsAggregatesAndConstants) {
  EXPECT_TRUE(Parse("companyorname", false)->IsPlainField());
  EXPECT_TRUE(Parse("contacts.companyorname", false)->IsPlainField());
  // Parentheses leave no trace in the tree, so the field is still plain. Joining empty text below
  // is an operation, even if it changes nothing.
  EXPECT_TRUE(Parse("(companyorname)", false)->IsPlainField());
  EXPECT_FALSE(Parse("companyorname || ''", false)->IsPlainField());
  EXPECT_FALSE(Parse("1", false)->IsPlainField());

  // One aggregate anywhere in the tree makes the whole expression an aggregate; it does not have
  // to be the root.
  EXPECT_TRUE(Parse("SUM(n) + 1", false)->IsAggregate());
  EXPECT_TRUE(Parse("COUNT(*)", false)->IsAggregate());
  EXPECT_FALSE(Parse("n + 1", false)->IsAggregate());

  EXPECT_TRUE(Parse("1 + 2 * 3", false)->IsConstant());
  EXPECT_TRUE(Parse("UPPER('a') || DATE '2024-01-01'", false)->IsConstant());
  EXPECT_FALSE(Parse("n + 1", false)->IsConstant());
  // An argument that is constant is not enough: RAND may differ on each call, CURRENT_DATE with
  // the clock and ROWNUM with the row. Treating them as constant would freeze their first result.
  EXPECT_FALSE(Parse("RAND(5)", false)->IsConstant());
  EXPECT_FALSE(Parse("CURRENT_DATE", false)->IsConstant());
  EXPECT_FALSE(Parse("ROWNUM", false)->IsConstant());
}

TEST(ExprParse, ConjunctsForPushDown) {
  TRowSource source = ContactSource();
  // Only the outer ANDs split. The parenthesised OR stays whole, as neither of its halves has to
  // hold by itself, so there are four conjuncts and not five.
  auto expression = Parse("n = 5 AND (companyorname = 'x' OR f > 1) AND d > DATE '2000-01-01' AND street IS NULL");
  expression->Bind(source);
  std::vector<TTesConjunct>& conjuncts = expression->SplitForPushDown();
  ASSERT_EQ(conjuncts.size(), 4u);
  EXPECT_EQ(conjuncts[0].Node->Operator(), eoEqual);
  EXPECT_EQ(conjuncts[1].Node->Operator(), eoOr);
  EXPECT_EQ(conjuncts[2].Node->Operator(), eoGreater);
  EXPECT_EQ(conjuncts[3].Node->Operator(), eoIsNull);
  const std::vector<bool> expected = {true, true, true, true};
  for (size_t i = 0; i < conjuncts.size(); ++i) {
    // Each conjunct can be evaluated by itself through the static call, using the binding made
    // before the split. In this row all four hold; the OR does so through f = 2.5.
    EXPECT_EQ(TTesExpression::EvaluateConjunct(*conjuncts[i].Node), expected[i]) << i;
  }
  // The fields come in the order in which they are written, which tells the caller which columns a
  // conjunct needs before it can be placed.
  const auto fields = TTesExpression::FieldsOf(*conjuncts[1].Node);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0]->FieldName(), "companyorname");
  EXPECT_EQ(fields[1]->FieldName(), "f");

  EXPECT_FALSE(expression->IsApplicable());
  // Marks every conjunct but the last. The expression must not become applicable while a single
  // one is unplaced; marking index 3 below completes the set.
  for (size_t i = 0; i + 1 < conjuncts.size(); ++i) expression->MarkPlaced(i);
  EXPECT_FALSE(expression->IsApplicable());
  expression->MarkPlaced(3);
  EXPECT_TRUE(expression->IsApplicable());

  auto single = Parse("n = 5 OR n = 6");
  EXPECT_FALSE(single->IsApplicable());
  // A condition without an outer AND is its own single conjunct, so placing index 0 is enough.
  EXPECT_EQ(single->SplitForPushDown().size(), 1u);
  single->MarkPlaced(0);
  EXPECT_TRUE(single->IsApplicable());
}

}  // namespace
