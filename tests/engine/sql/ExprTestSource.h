// Small fixtures for the expression tests: a field source over rows held in the
// test, a host whose subqueries are value lists, and one-call parse helpers.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/sql/ExprNode.h"
#include "engine/sql/Expression.h"
#include "engine/sql/Lexer.h"

namespace expr_test {

using namespace engine;

struct TColumn {
  std::string Table;
  std::string Name;
  TTesAdvancedType Type;
};

// Rows of values under named columns; Row selects the current one.
class TRowSource : public TTesFieldSource {
 public:
  std::vector<TColumn> Columns;
  std::vector<std::vector<TTesVariant>> Rows;
  size_t Row = 0;

  int FieldCount() const override { return static_cast<int>(Columns.size()); }
  std::string FieldName(int index) const override { return Columns[static_cast<size_t>(index)].Name; }
  std::string TableName(int index) const override { return Columns[static_cast<size_t>(index)].Table; }
  TTesAdvancedType FieldType(int index) const override { return Columns[static_cast<size_t>(index)].Type; }
  void GetFieldValue(int index, TTesVariant& value) override { value = Rows.at(Row).at(static_cast<size_t>(index)); }
  int64_t RowNumber() const override { return static_cast<int64_t>(Row) + 1; }
};

inline TTesVariant Str(std::string_view text) {
  TTesVariant v;
  v.SetAsString(text);
  return v;
}
inline TTesVariant Int(int32_t value) {
  TTesVariant v;
  v.SetAsInteger(value);
  return v;
}
inline TTesVariant Null() { return TTesVariant(); }

// A subquery that gives fixed rows of one or more columns (the first column is
// returned) and counts its runs.
class TListSubquery : public TTesSubquery {
 public:
  TListSubquery(std::vector<TTesVariant> values, int fieldCount)
      : FValues(std::move(values)), FFieldCount(fieldCount) {}
  int FieldCount() const override { return FFieldCount; }
  TTesAdvancedType FieldType(int) const override {
    return FValues.empty() ? atUnknown : TesAdvancedTypeOfBase(FValues.front().DataType());
  }
  std::vector<TTesVariant> Execute() override {
    ++Runs;
    return FValues;
  }
  std::unique_ptr<TTesSubquery> Clone(const TTesParamValues&) const override {
    return std::make_unique<TListSubquery>(FValues, FFieldCount);
  }
  int Runs = 0;

 private:
  std::vector<TTesVariant> FValues;
  int FFieldCount;
};

// Parses "(SELECT n1, n2 ... FROM x)" by reading the integers after SELECT as the
// subquery's rows; "SELECT2 ..." claims two result columns. Leaves the lexer on
// the closing ")".
class TListHost : public TTesExprHost {
 public:
  std::unique_ptr<TTesSubquery> ParseSubquery(TTesLexer& lexer) override {
    std::vector<TTesVariant> values;
    TTesToken token;
    lexer.Advance();  // SELECT
    int fieldCount = 1;
    while (lexer.CurrentToken(token) && token.Kind != ttCloseParenthesis) {
      if (token.Kind == ttInteger) values.push_back(Int(std::stoi(token.Text)));
      if (token.Kind == ttKeyword && token.KeywordCode == kwNull) values.emplace_back();
      if (token.Kind == ttWord && token.Text == "TWOCOLUMNS") fieldCount = 2;
      lexer.Advance();
    }
    return std::make_unique<TListSubquery>(std::move(values), fieldCount);
  }
  TTesVariant LastAutoInc(std::string_view tableName, std::string_view fieldName, bool inMemory) override {
    LastTable = std::string(tableName);
    LastField = std::string(fieldName);
    LastInMemory = inMemory;
    return Int(41 + static_cast<int32_t>(tableName.size()));
  }
  std::string LastTable;
  std::string LastField;
  bool LastInMemory = false;
};

// Parses text as a condition (or a value) and checks that nothing is left.
inline std::unique_ptr<TTesExpression> Parse(std::string_view text, bool condition = true, TTesExprHost* host = nullptr,
                                             const TTesSQLParams& params = {}) {
  TTesLexer lexer(text, params);
  lexer.NextStatement();
  auto expression = std::make_unique<TTesExpression>();
  if (condition) {
    expression->ParseCondition(host, lexer);
  } else {
    expression->ParseValue(host, lexer);
  }
  TTesToken rest;
  if (lexer.CurrentToken(rest)) {
    RaiseTesError(native::N20260, rest.Text, rest.Line, rest.Column);
  }
  return expression;
}

// The native error number a call raises, 0 when it raises nothing.
template <typename F>
int32_t ErrorOf(F&& call, std::string* message = nullptr) {
  try {
    call();
  } catch (const ETesException& e) {
    if (message) *message = e.what();
    return e.NativeErrorCode();
  }
  return 0;
}

}  // namespace expr_test
