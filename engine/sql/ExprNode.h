// The nodes of a parsed expression.
//
// TTesExpression (Expression.h) parses a text into a tree of TTesExprNode objects;
// each node owns its operands. Evaluating a node evaluates its operands for the
// current row of the field source the tree is bound to, keeps the outcome in the
// node's result value and returns a reference to it (valid until the node is
// evaluated again). Boolean nodes give a logical value, or NULL only where a rule
// says so (LIKE with a NULL pattern, a NULL boolean field).
//
// Flags, set on the whole tree by the expression before it is used:
//   case-insensitive  text comparisons, LIKE and POS ignore case (filters only)
//   partial           text comparisons look only at the length of the second
//                     operand, so that place = 'Ams' finds Amsterdam (filters only)
//   null-aware        any NULL outcome makes a comparison false (SQL and filters);
//                     off, NULL is below every value and equal to NULL (key searches)
//
// Field references are resolved by Bind against a TTesFieldSource: the fields of a
// cursor's table or of an operator's output, looked up by name. Subqueries come
// from the query that parses them (TTesExprHost) and are run through TTesSubquery.
//
// A parameter is a constant node that remembers its slot (TTesExprNodeParam):
// Clone copies a parsed tree for another run of its text with that run's
// parameter values, so a text is parsed once and run many times. A clone is the
// tree as parsed (operators, names, flags), never what binding or evaluation left
// in the original, which is why the cached parse of a text is never itself run.
//
// Not thread-safe: a tree belongs to one expression, which belongs to one cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/DataTypes.h"
#include "engine/common/Variant.h"
#include "engine/sql/Functions.h"

namespace engine {

// The values of a text's parameters for one run, by the slot of their marker
// (the marker's place among the text's markers, from 0).
using TTesParamValues = std::vector<TTesVariant>;

}  // namespace engine

namespace engine {

// Operator codes. 1-65 are the codes of the message "Unknown operator: '%s'";
// the constructs without a listed code number on from 100.
enum TTesExprOperator : int {
  eoNone = 0,
  eoEqual = 1,
  eoNotEqual = 2,
  eoGreater = 3,
  eoLess = 4,
  eoGreaterEqual = 5,
  eoLessEqual = 6,
  eoNot = 7,
  eoAnd = 8,
  eoOr = 9,
  eoLike = 15,
  eoNotLike = 16,
  eoIsNull = 17,
  eoIsNotNull = 18,
  eoAdd = 21,
  eoSubtract = 22,
  eoMultiply = 23,
  eoDivide = 24,
  eoConcat = 25,
  eoUpper = 26,
  eoLower = 27,
  eoTrim = 28,
  eoLTrim = 29,
  eoRTrim = 30,
  eoLength = 31,
  eoPos = 32,
  eoSubstring = 33,
  eoSum = 34,
  eoAvg = 35,
  eoMin = 36,
  eoMax = 37,
  eoCount = 38,
  eoCountAll = 39,
  eoAbs = 50,
  eoAcos = 51,
  eoAsin = 52,
  eoAtan = 53,
  eoCeil = 54,
  eoCos = 55,
  eoExp = 56,
  eoFloor = 57,
  eoLog = 58,
  eoPower = 59,
  eoRand = 60,
  eoRound = 61,
  eoSign = 62,
  eoSin = 63,
  eoSqr = 64,
  eoSqrt = 65,
  eoConst = 100,
  eoField,
  eoNegate,
  eoBetween,
  eoNotBetween,
  eoIn,
  eoNotIn,
  eoExists,
  eoIsTrue,
  eoIsNotTrue,
  eoIsFalse,
  eoIsNotFalse,
  eoIsUnknown,
  eoIsNotUnknown,
  eoBooleanValue,
  eoCast,
  eoCase,
  eoSearchedCase,
  eoCoalesce,
  eoExtract,
  eoToDate,
  eoToString,
  eoCurrentDate,
  eoCurrentTime,
  eoCurrentTimestamp,
  eoLastAutoInc,
  eoRowNum,
  eoMimeToBin,
  eoSubquery,
};

// The operator's name as messages show it ("=", "LIKE", "COUNT(*)", "ABS" ...).
std::string_view TesOperatorName(int op);

// The advanced type a value of the base type reports (the first row of the type
// table with that base type).
TTesAdvancedType TesAdvancedTypeOfBase(TTesBaseType type);

// True for a non-NULL logical true.
bool TesIsTrue(const TTesVariant& value);

// The fields an expression reads: a cursor's table or an operator's output.
class TTesFieldSource {
 public:
  virtual ~TTesFieldSource() = default;
  virtual int FieldCount() const = 0;
  virtual std::string FieldName(int index) const = 0;
  // The table (or its alias) the field comes from; empty when it has none.
  virtual std::string TableName(int index) const = 0;
  virtual TTesAdvancedType FieldType(int index) const = 0;
  // The field's value in the current row.
  virtual void GetFieldValue(int index, TTesVariant& value) = 0;
  // 1-based number of the current row, for ROWNUM.
  virtual int64_t RowNumber() const = 0;
};

// A parsed subquery, run by the query that parsed it.
class TTesSubquery {
 public:
  virtual ~TTesSubquery() = default;
  virtual int FieldCount() const = 0;
  virtual TTesAdvancedType FieldType(int index) const = 0;
  // Runs the subquery for the current outer row; gives its first column, one value
  // per row.
  virtual std::vector<TTesVariant> Execute() = 0;
  // True when the subquery gives no row whatever the outer row is (a condition
  // of its own that is false without reading a field): its EXISTS, IN and ANY
  // are then settled once instead of at every row.
  virtual bool IsEmptyForEveryRow() const { return false; }
  // The row source of the expression the subquery sits in: names the subquery
  // cannot resolve in its own tables read the current row of this source.
  virtual void BindOuter(TTesFieldSource&) {}
  // The subquery as parsed, for another run with those parameter values.
  virtual std::unique_ptr<TTesSubquery> Clone(const TTesParamValues& values) const = 0;
};

// What the query that owns an expression offers it.
class TTesExprHost {
 public:
  virtual ~TTesExprHost() = default;
  // Parses the SELECT at the lexer's current token, leaving the lexer on the ")"
  // that closes it.
  virtual std::unique_ptr<TTesSubquery> ParseSubquery(class TTesLexer& lexer) = 0;
  // The last value generated for an auto-increment field in this session.
  virtual TTesVariant LastAutoInc(std::string_view tableName, std::string_view fieldName, bool inMemory) = 0;
};

// The clock of CURRENT_DATE and its kin; the local time unless replaced.
using TTesClock = std::function<TTesDateTime()>;
TTesDateTime TesLocalNow();

class TTesExprNode {
 public:
  explicit TTesExprNode(int op) : FOperator(op) {}
  virtual ~TTesExprNode() = default;
  TTesExprNode(const TTesExprNode&) = delete;
  TTesExprNode& operator=(const TTesExprNode&) = delete;

  int Operator() const { return FOperator; }
  int OperandCount() const { return static_cast<int>(FOperands.size()); }
  TTesExprNode& Operand(int index) const { return *FOperands.at(static_cast<size_t>(index)); }
  TTesExprNode& AddOperand(std::unique_ptr<TTesExprNode> operand);
  std::unique_ptr<TTesExprNode> ReleaseOperand(int index);

  // The node's value for the current row. A constant subtree of a prepared tree
  // is computed once and then answered from its result, until its flags change.
  const TTesVariant& Evaluate();
  // The advanced type of the result; atUnknown when it cannot be told (NULL).
  virtual TTesAdvancedType ResultType() const = 0;
  // True when the node or an operand is an aggregate.
  virtual bool IsAggregate() const;
  // True when the node reads no field and no row state.
  virtual bool IsConstant() const;
  // Resolves field references of the subtree against source.
  virtual void Bind(TTesFieldSource& source);
  // Visits the node and its operands, depth first.
  void ForEach(const std::function<void(TTesExprNode&)>& visit);
  // The subtree as parsed, with the flags set on it, for another run: parameters
  // take their values from values, nothing is bound and no result is kept.
  virtual std::unique_ptr<TTesExprNode> Clone(const TTesParamValues& values) const;

  bool CaseInsensitive() const { return FCaseInsensitive; }
  bool Partial() const { return FPartial; }
  bool NullAware() const { return FNullAware; }
  // Sets the flags on the whole subtree and prepares its constant parts to be
  // computed once.
  void SetFlags(bool caseInsensitive, bool partial, bool nullAware);

 protected:
  // Computes the node's value into FResult and returns FResult.
  virtual const TTesVariant& Compute() = 0;
  // A node of the same kind and settings, without operands (Clone adds them).
  virtual std::unique_ptr<TTesExprNode> CloneNode(const TTesParamValues& values) const = 0;
  // Gives copy clones of this node's operands and its flags.
  void CloneInto(TTesExprNode& copy, const TTesParamValues& values) const;
  // The flags alone, for a clone that stands for a node of another kind.
  void CopyFlagsTo(TTesExprNode& copy) const;
  const TTesVariant& SetNullResult(TTesBaseType type = btUnknown);
  const TTesVariant& SetLogicalResult(bool value);

  std::vector<std::unique_ptr<TTesExprNode>> FOperands;
  int FOperator;
  TTesVariant FResult;
  bool FCaseInsensitive = false;
  bool FPartial = false;
  bool FNullAware = true;
  bool FFoldable = false;  // constant: may be answered from FResult
  bool FFolded = false;    // FResult holds the constant's value
};

// A literal or a parameter's value.
class TTesExprNodeConst : public TTesExprNode {
 public:
  explicit TTesExprNodeConst(TTesVariant value) : TTesExprNode(eoConst) { FResult = std::move(value); }
  const TTesVariant& Value() const { return FResult; }
  const TTesVariant& Compute() override { return FResult; }
  TTesAdvancedType ResultType() const override { return TesAdvancedTypeOfBase(FResult.DataType()); }
  bool IsConstant() const override { return true; }

 protected:
  std::unique_ptr<TTesExprNode> CloneNode(const TTesParamValues& values) const override;
};

// A parameter marker: a constant for one run, whose value a clone takes from the
// run's values by the marker's slot.
class TTesExprNodeParam : public TTesExprNodeConst {
 public:
  TTesExprNodeParam(std::string name, int32_t slot, TTesVariant value)
      : TTesExprNodeConst(std::move(value)), FName(std::move(name)), FSlot(slot) {}
  const std::string& Name() const { return FName; }
  int32_t Slot() const { return FSlot; }

 protected:
  // A slot outside values gives NULL: the parse kept in a cache holds no values.
  std::unique_ptr<TTesExprNode> CloneNode(const TTesParamValues& values) const override;

 private:
  std::string FName;
  int32_t FSlot;
};

// [table .] field. Raises 30196 when evaluated before Bind.
class TTesExprNodeField : public TTesExprNode {
 public:
  TTesExprNodeField(std::string tableName, std::string fieldName)
      : TTesExprNode(eoField), FTableName(std::move(tableName)), FFieldName(std::move(fieldName)) {}
  const std::string& TableName() const { return FTableName; }
  const std::string& FieldName() const { return FFieldName; }
  // The name as written: "table.field" or "field".
  std::string QualifiedName() const;
  // Position in the bound source; -1 before Bind.
  int FieldIndex() const { return FFieldIndex; }
  TTesFieldSource* Source() const { return FSource; }

  const TTesVariant& Compute() override;
  TTesAdvancedType ResultType() const override;
  bool IsConstant() const override { return false; }
  // Raises 30115 "Field '%s' not found" or 10405 "Ambiguous field reference to '%s'".
  // A reference bound to an enclosing query's row keeps that binding.
  void Bind(TTesFieldSource& source) override;
  // Binds the reference to field index of an enclosing query's row source: a
  // subquery reads it as a value fixed for each of its runs.
  void BindOuter(TTesFieldSource& source, int index);
  bool IsOuter() const { return FOuter; }
  // Forgets the binding (a subquery planned again drops the operators it was
  // bound to).
  void Unbind() {
    FSource = nullptr;
    FFieldIndex = -1;
    FOuter = false;
  }

 protected:
  std::unique_ptr<TTesExprNode> CloneNode(const TTesParamValues& values) const override;

 private:
  std::string FTableName;
  std::string FFieldName;
  TTesFieldSource* FSource = nullptr;
  int FFieldIndex = -1;
  bool FOuter = false;
};

enum class TTesQuantifier { None, Any, All };

// =, <>, >, <, >=, <=, two operands; or one operand and a subquery with ANY / ALL.
class TTesExprNodeComparison : public TTesExprNode {
 public:
  TTesExprNodeComparison(int op, std::unique_ptr<TTesExprNode> left, std::unique_ptr<TTesExprNode> right,
                         TTesQuantifier quantifier = TTesQuantifier::None);
  TTesQuantifier Quantifier() const { return FQuantifier; }
  const TTesVariant& Compute() override;
  TTesAdvancedType ResultType() const override { return atLogical; }
  // Whether a comparison outcome satisfies the operator under the node's flags.
  bool Holds(TTesCompareResult outcome) const;
  TTesCompareResult CompareValues(const TTesVariant& left, const TTesVariant& right) const;

 protected:
  TTesExprNodeComparison(int op, TTesQuantifier quantifier) : TTesExprNode(op), FQuantifier(quantifier) {}
  std::unique_ptr<TTesExprNode> CloneNode(const TTesParamValues& values) const override;

 private:
  TTesQuantifier FQuantifier;
};

// NOT, AND, OR (NULL counts as false), LIKE, IS [NOT] NULL, [NOT] BETWEEN,
// [NOT] IN (list or subquery), EXISTS, IS [NOT] TRUE / FALSE / UNKNOWN and the
// bare boolean value.
class TTesExprNodeBoolean : public TTesExprNode {
 public:
  explicit TTesExprNodeBoolean(int op) : TTesExprNode(op) {}
  // LIKE only: the escape character.
  void SetEscape(std::optional<char> escape) { FEscape = escape; }
  std::optional<char> Escape() const { return FEscape; }
  const TTesVariant& Compute() override;
  TTesAdvancedType ResultType() const override { return atLogical; }
  // LIKE whose pattern is a parameter becomes = (NOT LIKE <>) in a clone whose
  // value for it is a text without wildcards, as a literal pattern does when parsed.
  std::unique_ptr<TTesExprNode> Clone(const TTesParamValues& values) const override;

 protected:
  std::unique_ptr<TTesExprNode> CloneNode(const TTesParamValues& values) const override;

 private:
  const TTesVariant& EvaluateLike();
  const TTesVariant& EvaluateBetween();
  const TTesVariant& EvaluateIn();
  TTesCompareResult CompareValues(const TTesVariant& left, const TTesVariant& right) const;

  std::optional<char> FEscape;
};

// +, -, *, / (+ on two texts joins them), unary minus and the mathematical
// functions; ROUND keeps its digits operand and its rounding word.
class TTesExprNodeArithmetic : public TTesExprNode {
 public:
  explicit TTesExprNodeArithmetic(int op) : TTesExprNode(op) {}
  void SetRoundMode(TTesRoundMode mode) { FRoundMode = mode; }
  TTesRoundMode RoundMode() const { return FRoundMode; }
  const TTesVariant& Compute() override;
  TTesAdvancedType ResultType() const override;
  bool IsConstant() const override;

 protected:
  std::unique_ptr<TTesExprNode> CloneNode(const TTesParamValues& values) const override;

 private:
  const TTesVariant& EvaluateFunction();
  TTesRoundMode FRoundMode = DefaultRoundMode;
};

// ||, UPPER, LOWER, TRIM, LTRIM, RTRIM, LENGTH, POS, SUBSTRING.
class TTesExprNodeStringFunction : public TTesExprNode {
 public:
  explicit TTesExprNodeStringFunction(int op) : TTesExprNode(op) {}
  const TTesVariant& Compute() override;
  TTesAdvancedType ResultType() const override;

 protected:
  std::unique_ptr<TTesExprNode> CloneNode(const TTesParamValues& values) const override;
};

// SUM, AVG, MIN, MAX, COUNT and COUNT(*). Query execution feeds the rows of a
// group with Accumulate after Reset; Evaluate gives the group's result.
class TTesExprNodeAggregated : public TTesExprNode {
 public:
  TTesExprNodeAggregated(int op, bool distinct) : TTesExprNode(op), FDistinct(distinct) {}
  bool Distinct() const { return FDistinct; }
  // What the aggregate has folded in so far: a grouping that keeps many groups
  // open at once keeps one state per group and loads a group's before its
  // result is computed.
  struct TState {
    int64_t Count = 0;
    TTesVariant Accumulator;
    std::vector<TTesVariant> Seen;  // DISTINCT values of the group
  };
  void Reset();
  // Evaluates the operand for the current row and folds it into the group.
  void Accumulate() { AccumulateInto(FState); }
  void AccumulateInto(TState& state);
  void LoadState(TState state) { FState = std::move(state); }
  // COUNT(*) of count more rows at once.
  void AddCount(int64_t count) { FState.Count += count; }
  const TTesVariant& Compute() override;
  TTesAdvancedType ResultType() const override;
  bool IsAggregate() const override { return true; }
  bool IsConstant() const override { return false; }

 protected:
  std::unique_ptr<TTesExprNode> CloneNode(const TTesParamValues& values) const override;

 private:
  bool FDistinct;
  TState FState;
};

// CAST(value AS type [(size)]).
class TTesExprNodeCast : public TTesExprNode {
 public:
  TTesExprNodeCast(std::unique_ptr<TTesExprNode> operand, TTesAdvancedType type, int32_t size);
  TTesAdvancedType TargetType() const { return FType; }
  const TTesVariant& Compute() override;
  TTesAdvancedType ResultType() const override { return FType; }

 protected:
  TTesExprNodeCast(TTesAdvancedType type, int32_t size) : TTesExprNode(eoCast), FType(type), FSize(size) {}
  std::unique_ptr<TTesExprNode> CloneNode(const TTesParamValues& values) const override;

 private:
  TTesAdvancedType FType;
  int32_t FSize;
};

// CASE v WHEN w THEN r ... [ELSE e] END (operands v, w1, r1, w2, r2 ... [e]);
// CASE WHEN c THEN r ... (operands c1, r1 ... [e]); COALESCE(a, b, ...).
class TTesExprNodeCase : public TTesExprNode {
 public:
  TTesExprNodeCase(int op, bool hasElse) : TTesExprNode(op), FHasElse(hasElse) {}
  void SetHasElse(bool hasElse) { FHasElse = hasElse; }
  const TTesVariant& Compute() override;
  // The first result that has a type; raises 30284 when none has.
  TTesAdvancedType ResultType() const override;

 protected:
  std::unique_ptr<TTesExprNode> CloneNode(const TTesParamValues& values) const override;

 private:
  bool FHasElse;
};

enum class TTesDatePart { Year, Month, Day, Hour, Minute, Second };

// EXTRACT(part FROM value), TODATE(text, 'format'), TOSTRING(value [, format]),
// and the clock: CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP (SYSDATE, NOW).
class TTesExprNodeDateFunction : public TTesExprNode {
 public:
  explicit TTesExprNodeDateFunction(int op) : TTesExprNode(op) {}
  void SetPart(TTesDatePart part) { FPart = part; }
  void SetFormat(std::string format) { FFormat = std::move(format); }
  void SetClock(TTesClock clock) { FClock = std::move(clock); }
  const TTesVariant& Compute() override;
  TTesAdvancedType ResultType() const override;
  bool IsConstant() const override;

 protected:
  std::unique_ptr<TTesExprNode> CloneNode(const TTesParamValues& values) const override;

 private:
  TTesDatePart FPart = TTesDatePart::Year;
  std::string FFormat;
  TTesClock FClock;
};

// LASTAUTOINC([MEMORY] table, field) and ROWNUM.
class TTesExprNodeSystem : public TTesExprNode {
 public:
  explicit TTesExprNodeSystem(int op) : TTesExprNode(op) {}
  void SetAutoIncField(TTesExprHost* host, std::string tableName, std::string fieldName, bool inMemory);
  const TTesVariant& Compute() override;
  TTesAdvancedType ResultType() const override;
  bool IsConstant() const override { return false; }
  void Bind(TTesFieldSource& source) override;

 protected:
  std::unique_ptr<TTesExprNode> CloneNode(const TTesParamValues& values) const override;

 private:
  TTesExprHost* FHost = nullptr;
  TTesFieldSource* FSource = nullptr;
  std::string FTableName;
  std::string FFieldName;
  bool FInMemory = false;
};

// MIMETOBIN(text): the BLOB of a base64 text.
class TTesExprNodeBlob : public TTesExprNode {
 public:
  TTesExprNodeBlob() : TTesExprNode(eoMimeToBin) {}
  const TTesVariant& Compute() override;
  TTesAdvancedType ResultType() const override { return atBlob; }

 protected:
  std::unique_ptr<TTesExprNode> CloneNode(const TTesParamValues& values) const override;
};

// A subquery: as a value it must give one column and one row; IN, EXISTS, ANY and
// ALL read its rows through Rows.
class TTesExprNodeSubquery : public TTesExprNode {
 public:
  explicit TTesExprNodeSubquery(std::unique_ptr<TTesSubquery> subquery)
      : TTesExprNode(eoSubquery), FSubquery(std::move(subquery)) {}
  TTesSubquery& Subquery() const { return *FSubquery; }
  std::vector<TTesVariant> Rows() {
    return FSubquery->IsEmptyForEveryRow() ? std::vector<TTesVariant>() : FSubquery->Execute();
  }
  // The subquery has no operands: the source is the row it may refer to.
  void Bind(TTesFieldSource& source) override { FSubquery->BindOuter(source); }
  const TTesVariant& Compute() override;
  TTesAdvancedType ResultType() const override;
  bool IsConstant() const override { return FSubquery->IsEmptyForEveryRow(); }

 protected:
  std::unique_ptr<TTesExprNode> CloneNode(const TTesParamValues& values) const override;

 private:
  std::unique_ptr<TTesSubquery> FSubquery;
};

}  // namespace engine
