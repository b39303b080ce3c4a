// The expression parser's fuzz entry, shared by the libFuzzer target and the test
// that replays the seed corpus without libFuzzer.
//
// Any bytes are scanned by the lexer and every statement is parsed as a condition
// and as a value, bound to a small fixed row, evaluated under the SQL flags, the
// filter flags and key-search order, and asked for its type, conjuncts and the
// aggregate folding; the whole text is also parsed as a filter. Every failure
// must be an ETesException whose message ends in its number; anything else
// escapes and is reported as a crash, as are broken invariants (std::logic_error).
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/sql/ExprNode.h"
#include "engine/sql/Expression.h"
#include "engine/sql/Lexer.h"

namespace fuzz {

namespace expression_detail {

using namespace engine;

inline void Require(bool condition, const char* what) {
  if (!condition) throw std::logic_error(std::string("expression invariant broken: ") + what);
}

inline void CheckMessage(const ETesException& e, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return;  // what() is cut at a NUL of the text
  const std::string message = e.what();
  const std::string number = std::to_string(e.NativeErrorCode());
  Require(message.size() >= number.size() && message.ends_with(number), "message without its number");
}

// One row of every kind of value, two tables sharing the name "x".
class TFuzzSource : public TTesFieldSource {
 public:
  TFuzzSource() {
    Add("t1", "a", atInteger).SetAsInteger(7);
    Add("t1", "b", atString).SetAsString("Smith & Co");
    Add("t1", "c", atDouble).SetAsDouble(-2.5);
    Add("t1", "d", atDate).SetAsDate(EncodeDate(2024, 2, 29));
    Add("t1", "s", atString).SetNull(btString);
    Add("t1", "w", atWideString).SetAsWideString(u"w\u00e9");
    Add("t1", "l", atLogical).SetAsLogical(true);
    Add("t1", "x", atInteger).SetAsInteger(1);
    Add("t2", "x", atLargeInt).SetAsLargeInt(-9000000000LL);
  }
  int FieldCount() const override { return static_cast<int>(FNames.size()); }
  std::string FieldName(int index) const override { return FNames[static_cast<size_t>(index)]; }
  std::string TableName(int index) const override { return FTables[static_cast<size_t>(index)]; }
  TTesAdvancedType FieldType(int index) const override { return FTypes[static_cast<size_t>(index)]; }
  void GetFieldValue(int index, TTesVariant& value) override { value = FValues[static_cast<size_t>(index)]; }
  int64_t RowNumber() const override { return 3; }

 private:
  TTesVariant& Add(std::string table, std::string name, TTesAdvancedType type) {
    FTables.push_back(std::move(table));
    FNames.push_back(std::move(name));
    FTypes.push_back(type);
    FValues.emplace_back();
    return FValues.back();
  }
  std::vector<std::string> FTables;
  std::vector<std::string> FNames;
  std::vector<TTesAdvancedType> FTypes;
  std::vector<TTesVariant> FValues;
};

class TFuzzSubquery : public TTesSubquery {
 public:
  TFuzzSubquery(std::vector<TTesVariant> values, int fieldCount)
      : FValues(std::move(values)), FFieldCount(fieldCount) {}
  int FieldCount() const override { return FFieldCount; }
  TTesAdvancedType FieldType(int) const override { return atInteger; }
  std::vector<TTesVariant> Execute() override { return FValues; }
  std::unique_ptr<TTesSubquery> Clone(const TTesParamValues&) const override {
    return std::make_unique<TFuzzSubquery>(FValues, FFieldCount);
  }

 private:
  std::vector<TTesVariant> FValues;
  int FFieldCount;
};

// Takes the integers up to the ")" that closes the subquery as its rows; the
// number of commas at the outer level decides the column count.
class TFuzzHost : public TTesExprHost {
 public:
  std::unique_ptr<TTesSubquery> ParseSubquery(TTesLexer& lexer) override {
    std::vector<TTesVariant> values;
    int depth = 0;
    int commas = 0;
    TTesToken token;
    lexer.Advance();
    while (lexer.CurrentToken(token)) {
      if (token.Kind == ttCloseParenthesis) {
        if (depth == 0) break;
        --depth;
      } else if (token.Kind == ttOpenParenthesis) {
        ++depth;
      } else if (token.Kind == ttComma && depth == 0) {
        ++commas;
      } else if (token.Kind == ttInteger) {
        int32_t value = 0;
        std::from_chars(token.Text.data(), token.Text.data() + token.Text.size(), value);
        values.emplace_back().SetAsInteger(value);
      }
      lexer.Advance();
    }
    return std::make_unique<TFuzzSubquery>(std::move(values), commas % 2 == 0 ? 1 : 2);
  }
  TTesVariant LastAutoInc(std::string_view, std::string_view, bool) override {
    TTesVariant value;
    value.SetAsInteger(12);
    return value;
  }
};

inline const TTesDateTime FixedMoment{EncodeDate(2024, 5, 6), EncodeTime(7, 8, 9, 10)};

// Everything one can ask of a parsed tree; evaluation errors are allowed.
inline void Exercise(TTesExpression& expression, TFuzzSource& source, std::string_view text) {
  try {
    expression.Bind(source);
  } catch (const ETesException& e) {
    CheckMessage(e, text);
    return;
  }
  expression.SetClock([] { return FixedMoment; });
  const bool flags[][3] = {{false, false, true}, {true, true, true}, {false, false, false}};
  for (const auto& f : flags) {
    expression.SetCaseInsensitive(f[0]);
    expression.SetPartial(f[1]);
    expression.SetNullAware(f[2]);
    try {
      expression.Evaluate();
      expression.EvaluateCondition();
    } catch (const ETesException& e) {
      CheckMessage(e, text);
    }
  }
  try {
    expression.ResultType();
  } catch (const ETesException& e) {
    CheckMessage(e, text);
  }
  expression.IsConstant();
  expression.IsAggregate();
  expression.IsPlainField();
  std::vector<TTesConjunct>& conjuncts = expression.SplitForPushDown();
  Require(!conjuncts.empty(), "no conjuncts");
  for (size_t i = 0; i < conjuncts.size(); ++i) {
    Require(conjuncts[i].Node != nullptr && conjuncts[i].Node->Operator() != eoAnd, "conjunct is an AND");
    expression.MarkPlaced(i);
  }
  Require(expression.IsApplicable(), "placed conjuncts not applicable");
  expression.Root().ForEach([&](TTesExprNode& node) {
    if (auto* aggregate = dynamic_cast<TTesExprNodeAggregated*>(&node)) {
      try {
        aggregate->Reset();
        aggregate->Accumulate();
        aggregate->Accumulate();
        aggregate->Evaluate();
      } catch (const ETesException& e) {
        CheckMessage(e, text);
      }
    }
  });
}

}  // namespace expression_detail

// Returns how many statements parsed as a condition, or -1 when the lexer
// rejected the text.
inline int64_t ExpressionFuzzOne(const uint8_t* data, size_t size) {
  using namespace engine;
  using namespace expression_detail;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TTesSQLParams params;
  params.Add("P1").SetAsInteger(1);
  params.Add("Name").SetAsString("x");
  TFuzzSource source;
  TFuzzHost host;

  try {
    TTesExpression filter;
    filter.ParseFilter(source, text, true, true);
    Exercise(filter, source, text);
  } catch (const ETesException& e) {
    CheckMessage(e, text);
  }

  std::unique_ptr<TTesLexer> lexer;
  try {
    lexer = std::make_unique<TTesLexer>(text, params);
  } catch (const ETesException& e) {
    CheckMessage(e, text);
    return -1;
  }
  int64_t parsed = 0;
  while (lexer->NextStatement()) {
    for (const bool condition : {true, false}) {
      lexer->SetPosition(0);
      TTesExpression expression;
      try {
        if (condition) {
          expression.ParseCondition(&host, *lexer);
        } else {
          expression.ParseValue(&host, *lexer);
        }
      } catch (const ETesException& e) {
        CheckMessage(e, text);
        continue;
      }
      Require(expression.IsParsed(), "parsed without a tree");
      const int32_t position = lexer->GetPosition();
      Require(position > 0 && position <= lexer->Statement(lexer->StatementIndex()).TokenCount(), "parse did not move");
      if (condition) ++parsed;
      Exercise(expression, source, text);
    }
  }
  return parsed;
}

}  // namespace fuzz
