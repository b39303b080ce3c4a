// Answers that once were wrong: the type of arithmetic and CASE before and
// after the fields are bound, NOT IN and NOT BETWEEN as the negation of IN and
// BETWEEN when a NULL takes part, and the negation of an untyped NULL.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExprTestSource.h"

namespace {

using namespace engine;
using namespace expr_test;

// One row: k NULL, f -18.5, s 'cd', s3 NULL, n 5.
TRowSource Row() {
  TRowSource source;
  source.Columns = {
      {"t", "k", atInteger}, {"t", "f", atDouble}, {"t", "s", atString}, {"t", "s3", atString}, {"t", "n", atInteger}};
  std::vector<TTesVariant> row(5);
  row[0].SetNull(btInteger);
  row[1].SetAsDouble(-18.5);
  row[2] = Str("cd");
  row[3].SetNull(btString);
  row[4] = Int(5);
  source.Rows = {row};
  return source;
}

std::optional<std::string> TextOf(const TTesVariant& value) {
  if (value.IsNull()) return std::nullopt;
  return value.AsString();
}

struct TTypedCase {
  std::string Text;
  TTesAdvancedType Unbound;  // before Bind: the plan's first look at the select list
  TTesAdvancedType Bound;
  std::optional<std::string> Value;
};

TEST(ExprAnswers, FloatWithIntegerIsFloatBeforeAndAfterBinding) {
  const TTypedCase cases[] = {
      {"t.f - 18", atUnknown, atDouble, "-36.5"},
      {"t.f / 4", atUnknown, atDouble, "-4.625"},
      {"t.f + ABS(2)", atUnknown, atDouble, "-16.5"},
      {"t.f + (t.f * 0 + 1)", atUnknown, atDouble, "-17.5"},
      {"18 - t.f", atUnknown, atDouble, "36.5"},
      {"t.n * t.f", atUnknown, atDouble, "-92.5"},
      {"t.n + 1", atUnknown, atInteger, "6"},
      {"2 * 2.5", atDouble, atDouble, "5"},
      {"7 / 2", atInteger, atInteger, "3"},
      // a NULL literal says nothing of the type: the other side decides
      {"NULL + 2", atInteger, atInteger, std::nullopt},
      {"t.f - NULL", atUnknown, atDouble, std::nullopt},
  };
  for (const TTypedCase& c : cases) {
    SCOPED_TRACE(c.Text);
    auto expression = Parse(c.Text, false);
    EXPECT_EQ(expression->Root().ResultType(), c.Unbound);
    TRowSource source = Row();
    expression->Bind(source);
    EXPECT_EQ(expression->Root().ResultType(), c.Bound);
    EXPECT_EQ(TextOf(expression->Evaluate()), c.Value);
  }
}

TEST(ExprAnswers, CaseTakesTheCommonTypeOfItsBranchesAndTheTakenValue) {
  const TTypedCase cases[] = {
      {"CASE t.s WHEN 'zz' THEN 10 ELSE 2.5 END", atDouble, atDouble, "2.5"},
      {"CASE t.s WHEN 'cd' THEN 10 ELSE 2.5 END", atDouble, atDouble, "10"},
      {"CASE WHEN t.n > 1 THEN 1 ELSE 0.5 END", atDouble, atDouble, "1"},
      {"CASE WHEN t.n > 9 THEN 1 WHEN t.n > 3 THEN 2.25 END", atDouble, atDouble, "2.25"},
      {"CASE WHEN t.n > 9 THEN NULL ELSE 4 END", atInteger, atInteger, "4"},
      {"CASE WHEN t.n > 9 THEN 4 ELSE t.f END", atUnknown, atDouble, "-18.5"},
      {"CASE WHEN t.n > 9 THEN 4 ELSE t.n END", atUnknown, atInteger, "5"},
      {"COALESCE(t.k, 1.5)", atUnknown, atDouble, "1.5"},
      {"COALESCE(t.k, 7)", atUnknown, atInteger, "7"},
  };
  for (const TTypedCase& c : cases) {
    SCOPED_TRACE(c.Text);
    auto expression = Parse(c.Text, false);
    EXPECT_EQ(expression->Root().ResultType(), c.Unbound);
    TRowSource source = Row();
    expression->Bind(source);
    EXPECT_EQ(expression->Root().ResultType(), c.Bound);
    EXPECT_EQ(TextOf(expression->Evaluate()), c.Value);
  }
}

struct TConditionCase {
  std::string Text;
  bool Result;
};

TEST(ExprAnswers, NotInAndNotBetweenNegateInAndBetween) {
  TRowSource source = Row();
  TListHost host;
  const TConditionCase cases[] = {
      // over no items at all IN is false and NOT IN true, even for NULL
      {"t.k IN (SELECT)", false},
      {"t.k NOT IN (SELECT)", true},
      {"NOT (t.k IN (SELECT))", true},
      // a NULL among the comparisons leaves both unknown (false in WHERE)
      {"t.k IN (1, 2)", false},
      {"t.k NOT IN (1, 2)", false},
      {"(t.k NOT IN (1, 2)) IS UNKNOWN", true},
      {"t.n NOT IN (1, NULL)", false},
      {"t.n IN (1, NULL)", false},
      {"(t.n IN (1, NULL)) IS UNKNOWN", true},
      {"t.n NOT IN (5, NULL)", false},
      {"t.n IN (5, NULL)", true},
      {"t.n NOT IN (SELECT 1, 2)", true},
      // BETWEEN is low <= x AND x <= high: a missed bound decides it
      {"t.s NOT BETWEEN t.s3 AND 'bd'", true},
      {"NOT (t.s BETWEEN t.s3 AND 'bd')", true},
      {"t.s BETWEEN t.s3 AND 'bd'", false},
      {"-7 NOT BETWEEN 0 AND NULL", true},
      {"-7 BETWEEN 0 AND NULL", false},
      {"7 NOT BETWEEN NULL AND 3", true},
      {"2 NOT BETWEEN NULL AND 3", false},
      {"(2 BETWEEN NULL AND 3) IS UNKNOWN", true},
      {"t.k NOT BETWEEN 0 AND 1", false},
      {"(t.k BETWEEN 0 AND 1) IS UNKNOWN", true},
      {"t.n NOT BETWEEN 1 AND 7", false},
      {"t.n NOT BETWEEN 6 AND 7", true},
  };
  for (const TConditionCase& c : cases) {
    auto expression = Parse(c.Text, true, &host);
    expression->Bind(source);
    EXPECT_EQ(expression->EvaluateCondition(), c.Result) << c.Text;
  }
}

TEST(ExprAnswers, NegatingANullOfAnyTypeGivesNull) {
  TRowSource source = Row();
  TListHost host;
  const char* texts[] = {"-t.s3", "-(t.s3)", "-t.k", "-(SELECT NULL)", "-(t.k + 1)", "-(-t.s3)"};
  for (const char* text : texts) {
    auto expression = Parse(text, false, &host);
    expression->Bind(source);
    EXPECT_TRUE(expression->Evaluate().IsNull()) << text;
  }
  // a value that is no number still cannot be negated
  auto expression = Parse("-t.s", false, &host);
  expression->Bind(source);
  EXPECT_EQ(ErrorOf([&] { expression->Evaluate(); }), 30123);
}

}  // namespace
