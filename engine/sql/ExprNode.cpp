// The nodes of a parsed expression (see ExprNode.h).
#include "engine/sql/ExprNode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "engine/common/Exception.h"
#include "engine/sql/DateFormater.h"
#include "platform/core/CaseMapping.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"

namespace engine {

namespace {

// Memos count as text here, so LIKE and the text functions that test with this take memo values as
// well as strings.
bool IsTextLike(TTesBaseType type) { return IsTextBase(type) || IsMemoBase(type); }
bool IsWideLike(TTesBaseType type) { return IsWideTextBase(type) || type == btWideMemo; }
// Currency is tested apart from the integer and float groups, so that numeric functions and SUM
// accept it too.
bool IsNumber(TTesBaseType type) { return IsIntegerBase(type) || IsFloatBase(type) || type == btCurrency; }
// The same grouping as IsTextLike, but for declared types: it decides whether a string function
// may declare its operand's type as its own.
bool IsTextAdvanced(TTesAdvancedType type) {
  return IsStringType(type) || type == atMemo || type == atFormattedMemo || type == atWideMemo;
}

// The three outcomes in which at least one side was NULL. NULL-aware callers must test for them
// before using Sign, which gives an order for them as well.
bool IsNullOutcome(TTesCompareResult outcome) {
  return outcome == TTesCompareResult::BothNull || outcome == TTesCompareResult::FirstNull ||
         outcome == TTesCompareResult::SecondNull;
}

// -1, 0, 1 of an outcome that is not a NULL one (or of any, in key-search order).
int Sign(TTesCompareResult outcome) { return OrderOf(outcome); }

// Stores text in the form of a text type: 8-bit kinds keep their type, everything
// else becomes a plain string.
void SetText(TTesVariant& target, const std::string& text, TTesBaseType like) {
  target.SetAsString(text, IsAnsiTextBase(like) || like == btMemo ? like : btString);
}
// The wide counterpart of SetText: a wide string or wide memo type is kept, anything else becomes
// btWideString.
void SetWide(TTesVariant& target, const std::u16string& text, TTesBaseType like) {
  target.SetAsWideString(text, IsWideTextBase(like) || like == btWideMemo ? like : btWideString);
}

// The 8-bit text of a non-NULL value of a text or memo type, without copying;
// like AsString it ends at the first zero byte.
std::string_view AnsiView(const TTesVariant& value) {
  // The view borrows the bytes of the value, so it must not be used after that value is changed or
  // destroyed. Held bytes 'a', 'b', 0, 'c' give "ab".
  const auto* data = reinterpret_cast<const char*>(value.Data().data());
  const size_t size = value.Data().size();
  const void* zero = std::memchr(data, 0, size);
  return std::string_view(data, zero ? static_cast<size_t>(static_cast<const char*>(zero) - data) : size);
}

// The base type of a node's result for typing a NULL it gives; a type that
// cannot be told leaves the NULL untyped rather than failing the evaluation.
TTesBaseType ResultBaseType(const TTesExprNode& node) {
  // ResultType itself can raise: COALESCE(NULL, NULL) has no typed branch and ends in N30284.
  // Caught here, that becomes btUnknown, so evaluation still gives a NULL where asking for the
  // column type fails.
  try {
    return BaseTypeOfAdvancedType(node.ResultType());
  } catch (const ETesException&) {
    return btUnknown;
  }
}

// The types whose held bytes AnsiView may read as 8-bit text; wide text has to go through
// AsWideString instead.
bool IsAnsiLike(TTesBaseType type) { return IsAnsiTextBase(type) || type == btMemo; }

// The untyped NULL of the text: a node whose NULL result says nothing of the
// type the expression has.
bool IsNullLiteral(const TTesExprNode& node) {
  // The operator is tested first because the cast is valid for constant nodes alone. A constant
  // that has a type is not a literal in this sense and takes part in typing like other operands.
  return node.Operator() == eoConst && static_cast<const TTesExprNodeConst&>(node).ResultType() == atUnknown;
}

[[noreturn]] void MathError(int op) {
  RaiseTesError(native::N30128, "Invalid argument for function '" + std::string(TesOperatorName(op)) + "'");
}

// The base type of the result depends on the value: 2147483647 is stored as an integer, 2147483648
// as a large integer. A column can thus hold both, whatever single type ResultType declares for
// it.
void SetInteger64(TTesVariant& target, int64_t value) {
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
    target.SetAsInteger(static_cast<int32_t>(value));
  } else {
    target.SetAsLargeInt(value);
  }
}

// Converts a float that has already been rounded; a fraction still present would be cut off
// towards zero. NaN, infinities and values outside the 64-bit range raise N30128b with the number
// as text, because converting them to int64_t is undefined behaviour. The lower limit itself,
// -2^63, fits and is accepted.
int64_t ToWhole(long double value) {
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!std::isfinite(value) || value >= 9223372036854775808.0L || value < -9223372036854775808.0L) {
    char text[48];
    std::snprintf(text, sizeof text, "%.15Lg", value);
    RaiseTesError(native::N30128b, std::string(text));
  }
  return static_cast<int64_t>(value);
}

}  // namespace

// Gives the SQL spelling for error messages. The views point at string literals, so they stay
// valid for the whole run. The mapping cannot be reversed: subtraction and negation share "-",
// both CASE forms share "CASE", and codes without a case here, such as eoBooleanValue, give "?".
std::string_view TesOperatorName(int op) {
  switch (op) {
    case eoEqual: return "=";
    case eoNotEqual: return "<>";
    case eoGreater: return ">";
    case eoLess: return "<";
    case eoGreaterEqual: return ">=";
    case eoLessEqual: return "<=";
    case eoNot: return "NOT";
    case eoAnd: return "AND";
    case eoOr: return "OR";
    case eoLike: return "LIKE";
    case eoNotLike: return "NOT LIKE";
    case eoIsNull: return "IS NULL";
    case eoIsNotNull: return "IS NOT NULL";
    case eoAdd: return "+";
    case eoSubtract: return "-";
    case eoMultiply: return "*";
    case eoDivide: return "/";
    case eoConcat: return "||";
    case eoUpper: return "UPPER";
    case eoLower: return "LOWER";
    case eoTrim: return "TRIM";
    case eoLTrim: return "LTRIM";
    case eoRTrim: return "RTRIM";
    case eoLength: return "LENGTH";
    case eoPos: return "POS";
    case eoSubstring: return "SUBSTRING";
    case eoSum: return "SUM";
    case eoAvg: return "AVG";
    case eoMin: return "MIN";
    case eoMax: return "MAX";
    case eoCount: return "COUNT";
    case eoCountAll: return "COUNT(*)";
    case eoAbs: return "ABS";
    case eoAcos: return "ACOS";
    case eoAsin: return "ASIN";
    case eoAtan: return "ATAN";
    case eoCeil: return "CEIL";
    case eoCos: return "COS";
    case eoExp: return "EXP";
    case eoFloor: return "FLOOR";
    case eoLog: return "LOG";
    case eoPower: return "POWER";
    case eoRand: return "RAND";
    case eoRound: return "ROUND";
    case eoSign: return "SIGN";
    case eoSin: return "SIN";
    case eoSqr: return "SQR";
    case eoSqrt: return "SQRT";
    case eoNegate: return "-";
    case eoBetween: return "BETWEEN";
    case eoNotBetween: return "NOT BETWEEN";
    case eoIn: return "IN";
    case eoNotIn: return "NOT IN";
    case eoExists: return "EXISTS";
    case eoIsTrue: return "IS TRUE";
    case eoIsNotTrue: return "IS NOT TRUE";
    case eoIsFalse: return "IS FALSE";
    case eoIsNotFalse: return "IS NOT FALSE";
    case eoIsUnknown: return "IS UNKNOWN";
    case eoIsNotUnknown: return "IS NOT UNKNOWN";
    case eoCast: return "CAST";
    case eoCase:
    case eoSearchedCase: return "CASE";
    case eoCoalesce: return "COALESCE";
    case eoExtract: return "EXTRACT";
    case eoToDate: return "TODATE";
    case eoToString: return "TOSTRING";
    case eoCurrentDate: return "CURRENT_DATE";
    case eoCurrentTime: return "CURRENT_TIME";
    case eoCurrentTimestamp: return "CURRENT_TIMESTAMP";
    case eoLastAutoInc: return "LASTAUTOINC";
    case eoRowNum: return "ROWNUM";
    case eoMimeToBin: return "MIMETOBIN";
    default: return "?";
  }
}

// The first row with this base type wins, so the order of the type table decides which of several
// advanced types stands for it. The ResultType methods rely on this to turn an auto-increment type
// into a plain one by going to the base type and back.
TTesAdvancedType TesAdvancedTypeOfBase(TTesBaseType type) {
  if (!IsValidBaseType(type)) return atUnknown;
  const TTesTypeRow* rows = TypeTable();
  for (int i = 0; i < TypeTableRowCount; ++i) {
    if (rows[i].BaseType == type) return rows[i].AdvancedType;
  }
  return atUnknown;
}

// NULL and values that are not logical count as not true instead of raising; the type is tested
// before AsLogical is called. Conditions in AND, OR and searched CASE go through here.
bool TesIsTrue(const TTesVariant& value) {
  return !value.IsNull() && value.DataType() == btLogical && value.AsLogical();
}

// Seconds and milliseconds come from one clock reading, so they belong to the same instant; two
// readings could straddle a second boundary.
TTesDateTime TesLocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  // std::tm counts years from 1900 and months from 0, hence the offsets. It may also report second
  // 60 for a leap second, which is held at 59 to stay an ordinary time of day.
  return {EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
          EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int32_t>(millis))};
}

// ---- base --------------------------------------------------------------------

TTesExprNode& TTesExprNode::AddOperand(std::unique_ptr<TTesExprNode> operand) {
  // The node takes ownership. The returned reference survives later additions, since the vector
  // moves the pointers when it grows and not the nodes they point to.
  FOperands.push_back(std::move(operand));
  return *FOperands.back();
}

// The bounds check in at() comes before the erase, so a bad index throws std::out_of_range and
// leaves the list as it was; a negative one turns into a huge size_t and is caught too. Operands
// behind the released one move down by one index.
std::unique_ptr<TTesExprNode> TTesExprNode::ReleaseOperand(int index) {
  std::unique_ptr<TTesExprNode> operand = std::move(FOperands.at(static_cast<size_t>(index)));
  FOperands.erase(FOperands.begin() + index);
  return operand;
}

// The base answer: one aggregate at any depth makes the whole expression an aggregate, and a node
// without operands is none.
bool TTesExprNode::IsAggregate() const {
  for (const auto& operand : FOperands) {
    if (operand->IsAggregate()) return true;
  }
  return false;
}

// A node without operands counts as constant by this base answer. A node type whose value changes
// between evaluations must override it, as RAND and the CURRENT_ functions do, or SetFlags would
// let its first value be kept.
bool TTesExprNode::IsConstant() const {
  for (const auto& operand : FOperands) {
    if (!operand->IsConstant()) return false;
  }
  return true;
}

void TTesExprNode::Bind(TTesFieldSource& source) {
  for (const auto& operand : FOperands) operand->Bind(source);
}

// The node is visited before its operands, so operands that a visit adds to its own node are
// walked as well. A visit must not change the operand list of a node above it, because the loop
// over that list is still running.
void TTesExprNode::ForEach(const std::function<void(TTesExprNode&)>& visit) {
  visit(*this);
  for (const auto& operand : FOperands) operand->ForEach(visit);
}

// The entry point a parent uses to pull a value from an operand; the work itself is in the Compute
// of the node type. A kept constant is answered from FResult, so the Compute of a foldable node
// has to leave its value there and not just return a reference to something else. The next
// evaluation of the same node may overwrite what the returned reference shows.
const TTesVariant& TTesExprNode::Evaluate() {
  if (FFolded) return FResult;
  const TTesVariant& result = Compute();
  // A failing constant is not kept: it fails again at every evaluation, as it
  // would without folding.
  if (FFoldable) FFolded = true;
  return result;
}

// CloneNode makes a node of the same kind without operands, and CloneInto then adds the cloned
// operands and the flags. Members of a derived type must be copied in its CloneNode, since this
// code does not know them.
std::unique_ptr<TTesExprNode> TTesExprNode::Clone(const TTesParamValues& values) const {
  std::unique_ptr<TTesExprNode> copy = CloneNode(values);
  CloneInto(*copy, values);
  return copy;
}

void TTesExprNode::CloneInto(TTesExprNode& copy, const TTesParamValues& values) const {
  copy.FOperands.reserve(FOperands.size());
  for (const auto& operand : FOperands) copy.FOperands.push_back(operand->Clone(values));
  CopyFlagsTo(copy);
}

// FFolded stays behind on purpose of correctness: FResult is not copied either, so a copy marked
// as folded would answer with an empty result. The copy computes its constant at its own first
// evaluation.
void TTesExprNode::CopyFlagsTo(TTesExprNode& copy) const {
  copy.FCaseInsensitive = FCaseInsensitive;
  copy.FPartial = FPartial;
  copy.FNullAware = FNullAware;
  copy.FFoldable = FFoldable;
}

// Gives the whole tree the same flags and decides again which nodes may keep their value. It has
// to run after the operands are in place, because the folding decision looks at them.
void TTesExprNode::SetFlags(bool caseInsensitive, bool partial, bool nullAware) {
  FCaseInsensitive = caseInsensitive;
  FPartial = partial;
  FNullAware = nullAware;
  for (const auto& operand : FOperands) operand->SetFlags(caseInsensitive, partial, nullAware);
  // A value kept under the old flags may be wrong under the new ones, for instance a comparison of
  // 'a' with 'A' after case-insensitivity is switched on.
  FFolded = false;
  // A plain constant already holds its value, so folding would gain nothing. For 2 + 3 the sum is
  // computed once and then kept, while an expression containing RAND is computed at each
  // evaluation.
  FFoldable = FOperator != eoConst && IsConstant();
}

// The type matters even though there is no value: a parent reads the DataType of a NULL too, for
// example when + decides between joining text and adding numbers.
const TTesVariant& TTesExprNode::SetNullResult(TTesBaseType type) {
  FResult.SetNull(type);
  return FResult;
}

const TTesVariant& TTesExprNode::SetLogicalResult(bool value) {
  FResult.SetAsLogical(value);
  return FResult;
}

// ---- constants and parameters ----------------------------------------------------

std::unique_ptr<TTesExprNode> TTesExprNodeConst::CloneNode(const TTesParamValues&) const {
  // For a constant FResult is not a scratch buffer but the value itself, so the copy is built from
  // it.
  return std::make_unique<TTesExprNodeConst>(FResult);
}

std::unique_ptr<TTesExprNode> TTesExprNodeParam::CloneNode(const TTesParamValues& values) const {
  // The new value comes from the list and not from this node. A slot outside the list gets a
  // default TTesVariant instead of an error.
  const auto slot = static_cast<size_t>(FSlot);
  return std::make_unique<TTesExprNodeParam>(FName, FSlot, slot < values.size() ? values[slot] : TTesVariant());
}

// ---- field ---------------------------------------------------------------------

std::unique_ptr<TTesExprNode> TTesExprNodeField::CloneNode(const TTesParamValues&) const {
  // Just the names are copied. The clone has no source and is not marked as outer, so it must be
  // bound before it is evaluated; until then Compute raises N30196.
  return std::make_unique<TTesExprNodeField>(FTableName, FFieldName);
}

std::string TTesExprNodeField::QualifiedName() const {
  return FTableName.empty() ? FFieldName : FTableName + "." + FFieldName;
}

// Finds the one field of the source with this name, and with this table name if one was written.
// Source and index are set after both checks, so a failed call leaves an earlier binding
// untouched.
void TTesExprNodeField::Bind(TTesFieldSource& source) {
  // A field bound by BindOuter keeps its own source when the tree around it is bound to another
  // one.
  if (FOuter) return;
  int found = -1;
  for (int i = 0; i < source.FieldCount(); ++i) {
    if (!platform::SameName(source.FieldName(i), FFieldName)) continue;
    if (!FTableName.empty() && !platform::SameName(source.TableName(i), FTableName)) continue;
    // The loop goes on after a match to detect ambiguity. With the fields a.id and b.id, the name
    // id matches twice and raises N10405, while b.id skips the first and gives index 1.
    if (found >= 0) RaiseTesError(native::N10405, QualifiedName());
    found = i;
  }
  if (found < 0) RaiseTesError(native::N30115, QualifiedName());
  FSource = &source;
  FFieldIndex = found;
}

// Takes an index the caller has already resolved, without checking it, and marks the field so that
// later Bind calls pass it by.
void TTesExprNodeField::BindOuter(TTesFieldSource& source, int index) {
  FSource = &source;
  FFieldIndex = index;
  FOuter = true;
}

const TTesVariant& TTesExprNodeField::Compute() {
  if (FSource == nullptr) RaiseTesError(native::N30196);
  // The value is read again at each evaluation, so when the source moves to another row the field
  // follows without a new binding.
  FSource->GetFieldValue(FFieldIndex, FResult);
  return FResult;
}

TTesAdvancedType TTesExprNodeField::ResultType() const {
  // atUnknown means "not bound yet" here. Arithmetic and CASE pass that on as their own type
  // instead of guessing one from the other operands.
  return FSource == nullptr ? atUnknown : FSource->FieldType(FFieldIndex);
}

// ---- comparison ------------------------------------------------------------------

std::unique_ptr<TTesExprNode> TTesExprNodeComparison::CloneNode(const TTesParamValues&) const {
  return std::unique_ptr<TTesExprNode>(new TTesExprNodeComparison(FOperator, FQuantifier));
}

TTesExprNodeComparison::TTesExprNodeComparison(int op, std::unique_ptr<TTesExprNode> left,
                                               std::unique_ptr<TTesExprNode> right, TTesQuantifier quantifier)
    : TTesExprNode(op), FQuantifier(quantifier) {
  // Operand 0 is the left side and operand 1 the right. Compute relies on this order, and for a
  // quantified comparison it casts operand 1 to a subquery.
  AddOperand(std::move(left));
  AddOperand(std::move(right));
}

// Turns a comparison outcome into the answer of the operator. With FNullAware a NULL on either
// side makes the answer false, for "not equal" as well; without it NULLs take the place that
// OrderOf gives them.
bool TTesExprNodeComparison::Holds(TTesCompareResult outcome) const {
  if (FNullAware && IsNullOutcome(outcome)) return false;
  const int order = Sign(outcome);
  switch (FOperator) {
    case eoEqual: return order == 0;
    case eoNotEqual: return order != 0;
    case eoGreater: return order > 0;
    case eoLess: return order < 0;
    case eoGreaterEqual: return order >= 0;
    case eoLessEqual: return order <= 0;
    default: RaiseTesError(native::N30116, TesOperatorName(FOperator));
  }
}

namespace {

// The partial length of a comparison: the characters of the second operand.
int32_t PartialLength(const TTesVariant& right) {
  // For 'Smi' this is 3. A NULL, a number or a date gives 0, the same value CompareWithFlags
  // passes when partial matching is off.
  if (right.IsNull()) return 0;
  if (IsAnsiTextBase(right.DataType())) return static_cast<int32_t>(right.AsString().size());
  if (IsWideTextBase(right.DataType())) return static_cast<int32_t>(right.AsWideString().size());
  return 0;
}

// The partial length comes from the right value alone, so the sides cannot be swapped: the value
// goes left and the search text right.
TTesCompareResult CompareWithFlags(const TTesVariant& left, const TTesVariant& right, bool caseInsensitive,
                                   bool partial) {
  return left.Compare(right, caseInsensitive, partial ? PartialLength(right) : 0);
}

}  // namespace

TTesCompareResult TTesExprNodeComparison::CompareValues(const TTesVariant& left, const TTesVariant& right) const {
  return CompareWithFlags(left, right, FCaseInsensitive, FPartial);
}

// Without a quantifier this is one comparison. With ANY or ALL the left value is compared with the
// rows of the subquery until one of them settles the answer.
const TTesVariant& TTesExprNodeComparison::Compute() {
  const TTesVariant& left = Operand(0).Evaluate();
  if (FQuantifier == TTesQuantifier::None) {
    const TTesVariant& right = Operand(1).Evaluate();
    return SetLogicalResult(Holds(CompareValues(left, right)));
  }
  auto& subquery = static_cast<TTesExprNodeSubquery&>(Operand(1));
  // Copied before the subquery runs, so the loop does not depend on the operand's result staying
  // unchanged meanwhile.
  const TTesVariant value = left;
  const std::vector<TTesVariant> rows = subquery.Rows();
  const bool all = FQuantifier == TTesQuantifier::All;
  for (const TTesVariant& row : rows) {
    const bool holds = Holds(CompareValues(value, row));
    // One row that holds settles ANY, and one that fails settles ALL. For 5 > ANY (3, 7) the 3
    // already gives true; for 5 > ALL (3, 7) the 3 holds and the 7 then gives false.
    if (holds && !all) return SetLogicalResult(true);
    if (!holds && all) return SetLogicalResult(false);
  }
  // No row settled it: ALL held for the rows there were and is true, ANY found none and is false.
  // Over no rows this gives true for ALL and false for ANY.
  return SetLogicalResult(all);
}

// ---- boolean -----------------------------------------------------------------------

std::unique_ptr<TTesExprNode> TTesExprNodeBoolean::CloneNode(const TTesParamValues&) const {
  // The constructor does not take the escape character, so it is set here; without it the clone
  // would read an escaped wildcard as a real one.
  auto copy = std::make_unique<TTesExprNodeBoolean>(FOperator);
  copy->FEscape = FEscape;
  return copy;
}

// With the parameter values at hand, a LIKE whose pattern has no wildcard is cloned as a plain
// comparison: name LIKE ? with 'Smith' becomes name = 'Smith', and NOT LIKE becomes "not equal".
// With 'Sm%' it stays a LIKE. This node is not changed, so the next clone decides anew from its
// own values.
std::unique_ptr<TTesExprNode> TTesExprNodeBoolean::Clone(const TTesParamValues& values) const {
  const bool like = FOperator == eoLike || FOperator == eoNotLike;
  // The pattern must be a parameter node itself; a literal or a computed pattern is left as LIKE,
  // and so is one with an ESCAPE character.
  const auto* pattern =
      like && !FEscape && OperandCount() == 2 ? dynamic_cast<const TTesExprNodeParam*>(&Operand(1)) : nullptr;
  if (pattern != nullptr) {
    const auto slot = static_cast<size_t>(pattern->Slot());
    const TTesVariant* value = slot < values.size() ? &values[slot] : nullptr;
    // A NULL or missing value keeps the LIKE, because LIKE with a NULL pattern gives NULL, which a
    // comparison would not.
    if (value != nullptr && !value->IsNull() && IsTextBase(value->DataType()) &&
        !TesLikeHasWildcards(value->AsString())) {
      auto copy = std::make_unique<TTesExprNodeComparison>(FOperator == eoLike ? eoEqual : eoNotEqual,
                                                           Operand(0).Clone(values), Operand(1).Clone(values));
      // This path bypasses CloneInto, which otherwise copies the flags; without the call the
      // comparison would lose its case and NULL handling.
      CopyFlagsTo(*copy);
      return copy;
    }
  }
  return TTesExprNode::Clone(values);
}

// Uses the same flags as the comparison operators, so that BETWEEN and IN treat case, partial text
// and NULLs alike.
TTesCompareResult TTesExprNodeBoolean::CompareValues(const TTesVariant& left, const TTesVariant& right) const {
  return CompareWithFlags(left, right, FCaseInsensitive, FPartial);
}

const TTesVariant& TTesExprNodeBoolean::Compute() {
  switch (FOperator) {
    case eoNot: return SetLogicalResult(!TesIsTrue(Operand(0).Evaluate()));
    case eoAnd:
      // Stops at the first operand that is not true, a NULL included. Operands behind it are not
      // evaluated, so an error they would raise does not occur.
      for (const auto& operand : FOperands) {
        if (!TesIsTrue(operand->Evaluate())) return SetLogicalResult(false);
      }
      return SetLogicalResult(true);
    case eoOr:
      // The mirror of AND: the first true operand ends it. Without operands OR is false, whereas
      // AND is true.
      for (const auto& operand : FOperands) {
        if (TesIsTrue(operand->Evaluate())) return SetLogicalResult(true);
      }
      return SetLogicalResult(false);
    case eoLike:
    case eoNotLike: return EvaluateLike();
    case eoIsNull: return SetLogicalResult(Operand(0).Evaluate().IsNull());
    case eoIsNotNull: return SetLogicalResult(!Operand(0).Evaluate().IsNull());
    case eoBetween:
    case eoNotBetween: return EvaluateBetween();
    case eoIn:
    case eoNotIn: return EvaluateIn();
    // Only the presence of rows counts; their columns and values are not looked at.
    case eoExists: return SetLogicalResult(!static_cast<TTesExprNodeSubquery&>(Operand(0)).Rows().empty());
    case eoIsTrue:
    case eoIsNotTrue:
    case eoIsFalse:
    case eoIsNotFalse:
    case eoIsUnknown:
    case eoIsNotUnknown: {
      const TTesVariant& value = Operand(0).Evaluate();
      bool result;
      if (FOperator == eoIsUnknown || FOperator == eoIsNotUnknown) {
        // IS UNKNOWN wants IsNull to be true and IS NOT UNKNOWN wants it false, so one equality
        // serves both.
        result = value.IsNull() == (FOperator == eoIsUnknown);
      } else {
        const bool wanted = FOperator == eoIsTrue || FOperator == eoIsNotTrue;
        // NULL matches neither TRUE nor FALSE and is tested before AsLogical. The NOT forms negate
        // the match, so NULL IS NOT TRUE and NULL IS NOT FALSE both hold, and none of the six
        // tests gives NULL.
        const bool matches = !value.IsNull() && value.AsLogical() == wanted;
        result = (FOperator == eoIsTrue || FOperator == eoIsFalse) ? matches : !matches;
      }
      return SetLogicalResult(result);
    }
    case eoBooleanValue: {
      const TTesVariant& value = Operand(0).Evaluate();
      // Unlike AND and OR, this form keeps NULL apart from false. A value that is neither NULL nor
      // logical ends up as false through TesIsTrue.
      if (value.IsNull()) return SetNullResult(btLogical);
      return SetLogicalResult(TesIsTrue(value));
    }
    default: RaiseTesError(native::N30116, TesOperatorName(FOperator));
  }
}

// Matches a value against a pattern as wide text, in place, or on 8-bit copies, depending on the
// types and the case flag. A NULL pattern gives NULL, while a NULL value is matched as empty text.
const TTesVariant& TTesExprNodeBoolean::EvaluateLike() {
  const TTesVariant& value = Operand(0).Evaluate();
  const TTesVariant& pattern = Operand(1).Evaluate();
  if (pattern.IsNull()) return SetNullResult(btLogical);
  // A NULL value may have no usable type, so it borrows that of the pattern and the type check
  // then rests on the pattern alone.
  const TTesBaseType valueType = value.IsNull() ? pattern.DataType() : value.DataType();
  const auto common = CommonBaseType(valueType, pattern.DataType(), false);
  if (!common || !IsTextLike(*common)) RaiseTesError(native::N30120, "LIKE");
  bool matched;
  // If the common type is wide, both sides are converted, so a wide column can be searched with an
  // 8-bit pattern and the other way round.
  if (IsWideLike(*common)) {
    std::u16string text = value.IsNull() ? std::u16string() : value.AsWideString();
    std::u16string mask = pattern.AsWideString();
    if (FCaseInsensitive) {
      text = platform::WideUpperCase(text);
      mask = platform::WideUpperCase(mask);
    }
    std::optional<char16_t> escape;
    // FEscape is a single byte of the ANSI code page; the wide matcher needs the UTF-16 character
    // it stands for.
    if (FEscape) escape = platform::AnsiCodePage().Decode(static_cast<uint8_t>(*FEscape));
    matched = TesLikeMatch(std::u16string_view(text), std::u16string_view(mask), escape);
  } else if (!FCaseInsensitive && IsAnsiLike(pattern.DataType()) && (value.IsNull() || IsAnsiLike(value.DataType()))) {
    // The common case of a search: compare the held bytes in place.
    matched = TesLikeMatch(value.IsNull() ? std::string_view() : AnsiView(value), AnsiView(pattern), FEscape);
  } else {
    // This path needs copies, because the text has to be upper-cased or is not held as 8-bit bytes
    // on both sides.
    std::string text = value.IsNull() ? std::string() : value.AsString();
    std::string mask = pattern.AsString();
    if (FCaseInsensitive) {
      text = platform::AnsiUpperCase(text);
      mask = platform::AnsiUpperCase(mask);
    }
    matched = TesLikeMatch(std::string_view(text), std::string_view(mask), FEscape);
  }
  return SetLogicalResult(FOperator == eoLike ? matched : !matched);
}

// Both ends belong to the range, so 5 BETWEEN 1 AND 5 holds. Both bounds are evaluated even if the
// first already decides, since a NULL end has to be told from a missed one.
const TTesVariant& TTesExprNodeBoolean::EvaluateBetween() {
  const TTesVariant& value = Operand(0).Evaluate();
  const TTesCompareResult low = CompareValues(value, Operand(1).Evaluate());
  const TTesCompareResult high = CompareValues(value, Operand(2).Evaluate());
  // BETWEEN is x >= low AND x <= high: a bound that is already missed decides
  // it, a NULL end otherwise leaves it unknown, and NOT BETWEEN is its negation
  // (-7 NOT BETWEEN 0 AND NULL holds, NULL NOT BETWEEN 0 AND 1 does not).
  if (FNullAware && (IsNullOutcome(low) || IsNullOutcome(high))) {
    // For -7 with the bounds 0 and NULL the low end is missed (order -1), so BETWEEN is false and
    // NOT BETWEEN true. For 7 with the same bounds nothing is missed and the result is NULL.
    const bool missed = (!IsNullOutcome(low) && Sign(low) < 0) || (!IsNullOutcome(high) && Sign(high) > 0);
    if (!missed) return SetNullResult(btLogical);
    return SetLogicalResult(FOperator == eoNotBetween);
  }
  // Reached with real orders, or without FNullAware, when a NULL takes its place from OrderOf like
  // other values.
  const bool inside = Sign(low) >= 0 && Sign(high) <= 0;
  return SetLogicalResult(FOperator == eoBetween ? inside : !inside);
}

// Handles both x IN (a, b, c) and x IN (subquery) in one loop. The left value is copied first,
// because the subquery or the list items are evaluated while it is still needed.
const TTesVariant& TTesExprNodeBoolean::EvaluateIn() {
  const TTesVariant value = Operand(0).Evaluate();
  std::vector<TTesVariant> subqueryRows;
  // Two operands may also mean a list with a single item, so the operator of the second one has to
  // be checked as well.
  const bool fromSubquery = OperandCount() == 2 && Operand(1).Operator() == eoSubquery;
  if (fromSubquery) subqueryRows = static_cast<TTesExprNodeSubquery&>(Operand(1)).Rows();
  const int itemCount = fromSubquery ? static_cast<int>(subqueryRows.size()) : OperandCount() - 1;
  bool sawNull = false;
  for (int i = 0; i < itemCount; ++i) {
    // List items are evaluated one by one, so those behind a match are not touched; subquery rows
    // have all been fetched before the loop.
    const TTesVariant& item = fromSubquery ? subqueryRows[static_cast<size_t>(i)] : Operand(i + 1).Evaluate();
    const TTesCompareResult outcome = CompareValues(value, item);
    if (FNullAware && IsNullOutcome(outcome)) {
      sawNull = true;
      // A NULL does not end the search, since a later item can still match: 2 IN (NULL, 2) is
      // true, while 2 IN (NULL, 3) ends up unknown.
      continue;
    }
    if (Sign(outcome) == 0) return SetLogicalResult(FOperator == eoIn);
  }
  // No item matched: with a NULL among the comparisons (a NULL x against any
  // item, or a NULL item) IN is unknown, and so is its negation NOT IN; over no
  // items at all IN is false and NOT IN true, whatever x is.
  if (sawNull) return SetNullResult(btLogical);
  return SetLogicalResult(FOperator == eoNotIn);
}

// ---- arithmetic --------------------------------------------------------------------

std::unique_ptr<TTesExprNode> TTesExprNodeArithmetic::CloneNode(const TTesParamValues&) const {
  auto copy = std::make_unique<TTesExprNodeArithmetic>(FOperator);
  // The round mode is not a constructor argument; left out, a cloned ROUND could round halves
  // differently from this one.
  copy->FRoundMode = FRoundMode;
  return copy;
}

// RAND must give a new number at each evaluation. Counted as constant, it would be folded and
// repeat its first one.
bool TTesExprNodeArithmetic::IsConstant() const { return FOperator != eoRand && TTesExprNode::IsConstant(); }

const TTesVariant& TTesExprNodeArithmetic::Compute() {
  switch (FOperator) {
    case eoAdd:
    case eoSubtract:
    case eoMultiply:
    case eoDivide: {
      const TTesVariant& a = Operand(0).Evaluate();
      const TTesVariant& b = Operand(1).Evaluate();
      if (FOperator == eoAdd) {
        // The + operator also joins text: when the operands have a common text type, 'ab' + 'c'
        // gives 'abc' in that type, and a NULL on either side gives a NULL of it. Otherwise the
        // addition is left to TTesVariant.
        const auto common = CommonBaseType(a.DataType(), b.DataType(), false);
        if (common && IsTextLike(*common)) {
          if (a.IsNull() || b.IsNull()) return SetNullResult(*common);
          if (IsWideLike(*common)) {
            SetWide(FResult, a.AsWideString() + b.AsWideString(), *common);
          } else {
            SetText(FResult, a.AsString() + b.AsString(), *common);
          }
          return FResult;
        }
        FResult = a.Add(b);
      } else if (FOperator == eoSubtract) {
        FResult = a.Subtract(b);
      } else if (FOperator == eoMultiply) {
        FResult = a.Multiply(b);
      } else {
        FResult = a.Divide(b);
      }
      return FResult;
    }
    case eoNegate: {
      // NULL gives NULL whatever its type: a scalar subquery over no rows hands
      // over the NULL of its untyped column, which is text.
      const TTesVariant& x = Operand(0).Evaluate();
      // A numeric NULL keeps its own type; another one takes the type declared for the expression.
      if (x.IsNull()) return SetNullResult(IsNumber(x.DataType()) ? x.DataType() : ResultBaseType(*this));
      FResult = x.Negate();
      return FResult;
    }
    default: return EvaluateFunction();
  }
}

// Evaluates the numeric functions, which share the checks on the first operand. Float results pass
// through setFloat, and whole ones through SetInteger64.
const TTesVariant& TTesExprNodeArithmetic::EvaluateFunction() {
  const TTesVariant& x = Operand(0).Evaluate();
  const TTesBaseType type = x.DataType();
  // The NULL test has to come before the number test, as a NULL may be untyped or typed as text
  // and would otherwise raise N30127 instead of giving NULL.
  if (x.IsNull()) return SetNullResult(ResultBaseType(*this));
  if (!IsNumber(type)) RaiseTesError(native::N30127, TesOperatorName(FOperator));
  auto setFloat = [this](long double value) -> const TTesVariant& {
    // One check serves the domain errors of the float functions. SQRT(-1) and LOG(0) are handed in
    // as NaN, ACOS(2) gives NaN in the library and POWER(0, -1) an infinity; they end up in
    // MathError under the name of the function.
    if (!std::isfinite(value)) MathError(FOperator);
    FResult.SetAsDouble(static_cast<double>(value));
    return FResult;
  };
  const long double v = x.AsExtended();
  switch (FOperator) {
    // The float copy is used for the sign alone. The result comes from the original value, so
    // ABS(-5) does not turn into a float.
    case eoAbs: FResult = v < 0 ? x.Negate() : x; return FResult;
    case eoSqr: FResult = x.Multiply(x); return FResult;
    case eoSqrt: return setFloat(v < 0 ? std::nanl("") : std::sqrt(v));
    case eoExp: return setFloat(std::exp(v));
    case eoLog: return setFloat(v <= 0 ? std::nanl("") : std::log(v));
    case eoSin: return setFloat(std::sin(v));
    case eoCos: return setFloat(std::cos(v));
    case eoAcos: return setFloat(std::acos(v));
    case eoAsin: return setFloat(std::asin(v));
    case eoAtan: return setFloat(std::atan(v));
    // CEIL(2.1) gives 3. Integers skip the float step: they are whole already, and long double is
    // not guaranteed to hold a large 64-bit value exactly on every platform.
    case eoCeil: SetInteger64(FResult, IsIntegerBase(type) ? x.AsLargeInt() : ToWhole(std::ceil(v))); return FResult;
    case eoFloor: SetInteger64(FResult, IsIntegerBase(type) ? x.AsLargeInt() : ToWhole(std::floor(v))); return FResult;
    case eoSign: FResult.SetAsInteger(v > 0 ? 1 : (v < 0 ? -1 : 0)); return FResult;
    case eoRand:
      // A fractional argument is rounded down first, so RAND(2.9) passes 2 to TesRandom.
      SetInteger64(FResult, TesRandom(IsIntegerBase(type) ? x.AsLargeInt() : ToWhole(std::floor(v))));
      return FResult;
    case eoPower: {
      const TTesVariant& y = Operand(1).Evaluate();
      if (y.IsNull()) return SetNullResult(btDouble);
      if (!IsNumber(y.DataType())) RaiseTesError(native::N30127, TesOperatorName(FOperator));
      return setFloat(std::pow(v, y.AsExtended()));
    }
    case eoRound: {
      // With one argument ROUND gives a whole number, with two a float, even for zero digits.
      // ResultType makes the same distinction, so both places have to change together.
      if (OperandCount() == 1) {
        SetInteger64(FResult, IsIntegerBase(type) ? x.AsLargeInt() : ToWhole(TesRound(v, 0, FRoundMode)));
        return FResult;
      }
      const TTesVariant& digits = Operand(1).Evaluate();
      if (digits.IsNull()) return SetNullResult(btDouble);
      if (!IsNumber(digits.DataType())) RaiseTesError(native::N30127, TesOperatorName(FOperator));
      // The clamp keeps the conversion to int in range: 5000000000 digits become 400. The limit
      // lies beyond the decimal exponents of a double, which end near 308, so it does not cut off
      // a useful digit count.
      const int64_t places = std::clamp<int64_t>(digits.AsLargeInt(), -400, 400);
      return setFloat(TesRound(v, static_cast<int>(places), FRoundMode));
    }
    default: RaiseTesError(native::N30116, TesOperatorName(FOperator));
  }
}

TTesAdvancedType TTesExprNodeArithmetic::ResultType() const {
  switch (FOperator) {
    case eoAdd:
    case eoSubtract:
    case eoMultiply:
    case eoDivide: {
      const TTesAdvancedType a = Operand(0).ResultType();
      const TTesAdvancedType b = Operand(1).ResultType();
      // Only a NULL literal lets the other side decide: an operand whose type is
      // not known yet (a field before binding) may be a float, and taking the
      // other side's integer type would round every value into it.
      if (a == atUnknown) return IsNullLiteral(Operand(0)) ? b : atUnknown;
      if (b == atUnknown) return IsNullLiteral(Operand(1)) ? a : atUnknown;
      const TTesBaseType baseA = BaseTypeOfAdvancedType(a);
      const TTesBaseType baseB = BaseTypeOfAdvancedType(b);
      // The difference of two plain dates is a whole number, and a difference involving a time or
      // timestamp is a float. In the other cases, such as a date plus 7, the date or time operand
      // gives the type, on whichever side it stands.
      if (IsDateTimeBase(baseA) || IsDateTimeBase(baseB)) {
        if (IsDateTimeBase(baseA) && IsDateTimeBase(baseB) && FOperator == eoSubtract) {
          return baseA == btDate && baseB == btDate ? atLargeInt : atDouble;
        }
        return IsDateTimeBase(baseA) ? a : b;
      }
      const auto common = CommonBaseType(baseA, baseB, false);
      if (!common) return atUnknown;
      // Equal types are kept as they are, where a detour through the base type could pick another
      // advanced type. Auto-increment is excluded, because a computed value is not an
      // auto-increment column.
      if (a == b && !IsAutoIncType(a)) return a;
      return TesAdvancedTypeOfBase(*common);
    }
    case eoNegate:
    case eoAbs:
    case eoSqr: {
      const TTesAdvancedType a = Operand(0).ResultType();
      // Negating or squaring an auto-increment column gives an ordinary number, so the attribute
      // is dropped from the type.
      return IsAutoIncType(a) ? TesAdvancedTypeOfBase(BaseTypeOfAdvancedType(a)) : a;
    }
    case eoCeil:
    case eoFloor: return atLargeInt;
    case eoSign:
    case eoRand: return atInteger;
    case eoRound: return OperandCount() == 1 ? atLargeInt : atDouble;
    default: return atDouble;
  }
}

// ---- string functions ----------------------------------------------------------------

std::unique_ptr<TTesExprNode> TTesExprNodeStringFunction::CloneNode(const TTesParamValues&) const {
  return std::make_unique<TTesExprNodeStringFunction>(FOperator);
}

const TTesVariant& TTesExprNodeStringFunction::Compute() {
  switch (FOperator) {
    case eoConcat: {
      // A single wide operand makes the whole result wide, which is known after the last one; the
      // parts are therefore collected first and joined afterwards.
      bool wide = false;
      std::vector<const TTesVariant*> parts;
      // Operands are evaluated one after the other; each keeps its own result.
      for (const auto& operand : FOperands) {
        const TTesVariant& part = operand->Evaluate();
        // One NULL part makes the result NULL, and the operands behind it are not evaluated.
        if (part.IsNull()) return SetNullResult(btString);
        wide = wide || IsWideLike(part.DataType());
        parts.push_back(&part);
      }
      if (wide) {
        std::u16string text;
        for (const TTesVariant* part : parts) text += part->AsWideString();
        FResult.SetAsWideString(text);
      } else {
        std::string text;
        for (const TTesVariant* part : parts) text += part->AsString();
        FResult.SetAsString(text);
      }
      return FResult;
    }
    case eoLength: {
      const TTesVariant& s = Operand(0).Evaluate();
      if (s.IsNull()) {
        // LENGTH of NULL is 0, unlike the other functions here, which answer NULL with NULL.
        FResult.SetAsInteger(0);
      } else if (IsWideLike(s.DataType())) {
        // Counts UTF-16 units, so a character outside the basic plane counts as two.
        SetInteger64(FResult, static_cast<int64_t>(s.AsWideString().size()));
      } else if (IsTextLike(s.DataType())) {
        SetInteger64(FResult, static_cast<int64_t>(s.AsString().size()));
      } else if (s.DataType() == btBlob || IsByteStringBase(s.DataType())) {
        FResult.SetAsInteger(s.DataSize());
      } else {
        // Other types are measured by their text form: LENGTH(123) is 3.
        SetInteger64(FResult, static_cast<int64_t>(s.AsString().size()));
      }
      return FResult;
    }
    case eoPos: {
      const TTesVariant& sub = Operand(0).Evaluate();
      const TTesVariant& s = Operand(1).Evaluate();
      if (sub.IsNull() || s.IsNull()) return SetNullResult(btInteger);
      // One wide side is enough to convert both, because the search needs the same kind of
      // character in the two texts.
      if (IsWideLike(sub.DataType()) || IsWideLike(s.DataType())) {
        std::u16string a = sub.AsWideString();
        std::u16string b = s.AsWideString();
        // Both texts are upper-cased when case does not matter, so 'B' is found in 'abc'.
        if (FCaseInsensitive) {
          a = platform::WideUpperCase(a);
          b = platform::WideUpperCase(b);
        }
        SetInteger64(FResult, TesPosition(std::u16string_view(a), std::u16string_view(b)));
      } else {
        std::string a = sub.AsString();
        std::string b = s.AsString();
        if (FCaseInsensitive) {
          a = platform::AnsiUpperCase(a);
          b = platform::AnsiUpperCase(b);
        }
        SetInteger64(FResult, TesPosition(std::string_view(a), std::string_view(b)));
      }
      return FResult;
    }
    case eoSubstring: {
      const TTesVariant& s = Operand(0).Evaluate();
      // The NULL results here take the type of the text, whichever of the arguments is NULL.
      if (s.IsNull()) return SetNullResult(s.DataType());
      const TTesVariant& start = Operand(1).Evaluate();
      if (start.IsNull()) return SetNullResult(s.DataType());
      // Stays empty when no third argument was written, which TesSubstring can thus tell from a
      // given count.
      std::optional<int64_t> count;
      if (OperandCount() > 2) {
        const TTesVariant& countValue = Operand(2).Evaluate();
        if (countValue.IsNull()) return SetNullResult(s.DataType());
        count = countValue.AsLargeInt();
      }
      if (IsWideLike(s.DataType())) {
        // The view is used within this one statement, so it stays valid even if AsWideString
        // returns a temporary. SetWide then keeps the source's type, so a substring of a wide memo
        // is a wide memo.
        SetWide(FResult, TesSubstring(std::u16string_view(s.AsWideString()), start.AsLargeInt(), count), s.DataType());
      } else {
        SetText(FResult, TesSubstring(std::string_view(s.AsString()), start.AsLargeInt(), count), s.DataType());
      }
      return FResult;
    }
    case eoUpper:
    case eoLower:
    case eoTrim:
    case eoLTrim:
    case eoRTrim: {
      const TTesVariant& s = Operand(0).Evaluate();
      if (s.IsNull()) return SetNullResult(s.DataType());
      // These functions insist on text, whereas SUBSTRING above reads a number through its text
      // form.
      if (!IsTextLike(s.DataType())) RaiseTesError(native::N30120, TesOperatorName(FOperator));
      // Matters for the three trims; UPPER and LOWER choose their own branch below and do not use
      // it.
      const TTesTrimSide side = FOperator == eoTrim    ? TTesTrimSide::Both
                                : FOperator == eoLTrim ? TTesTrimSide::Left
                                                       : TTesTrimSide::Right;
      if (IsWideLike(s.DataType())) {
        const std::u16string text = s.AsWideString();
        SetWide(FResult,
                FOperator == eoUpper   ? platform::WideUpperCase(text)
                : FOperator == eoLower ? platform::WideLowerCase(text)
                                       : TesTrim(std::u16string_view(text), side),
                s.DataType());
      } else {
        const std::string_view text = IsAnsiLike(s.DataType()) ? AnsiView(s) : std::string_view();
        SetText(FResult,
                FOperator == eoUpper   ? platform::AnsiUpperCase(text)
                : FOperator == eoLower ? platform::AnsiLowerCase(text)
                                       : TesTrim(std::string_view(text), side),
                s.DataType());
      }
      return FResult;
    }
    default: RaiseTesError(native::N30116, TesOperatorName(FOperator));
  }
}

// Has to agree with Compute: a concatenation is wide as soon as one operand is, and the remaining
// functions keep a text operand's type or declare a plain string for other types.
TTesAdvancedType TTesExprNodeStringFunction::ResultType() const {
  switch (FOperator) {
    case eoLength:
    case eoPos: return atInteger;
    case eoConcat: {
      for (const auto& operand : FOperands) {
        const TTesAdvancedType type = operand->ResultType();
        if (type == atWideString || type == atFixedWideChar || type == atWideMemo) return atWideString;
      }
      return atString;
    }
    default: {
      const TTesAdvancedType type = Operand(0).ResultType();
      return IsTextAdvanced(type) ? type : atString;
    }
  }
}

// ---- aggregates ---------------------------------------------------------------------

std::unique_ptr<TTesExprNode> TTesExprNodeAggregated::CloneNode(const TTesParamValues&) const {
  return std::make_unique<TTesExprNodeAggregated>(FOperator, FDistinct);
}

// Prepares FState for a new set of rows. The NULL accumulator is what tells AccumulateInto that
// the next value is the first one.
void TTesExprNodeAggregated::Reset() {
  FState.Count = 0;
  FState.Accumulator.SetNull();
  FState.Seen.clear();
}

// Adds the current row to the given state, so a caller can keep one state per group. Compute reads
// FState alone, hence a state kept elsewhere has to be there before the result is asked for.
void TTesExprNodeAggregated::AccumulateInto(TState& state) {
  if (FOperator == eoCountAll) {
    ++state.Count;
    return;
  }
  const TTesVariant& value = Operand(0).Evaluate();
  // NULLs are skipped before counting, so they do not weigh on the average: 2, NULL and 4 give a
  // count of 2, a sum of 6 and an AVG of 3.
  if (value.IsNull()) return;
  if ((FOperator == eoSum || FOperator == eoAvg) && !IsNumber(value.DataType())) {
    RaiseTesError(native::N30127, TesOperatorName(FOperator));
  }
  if (FDistinct) {
    // A linear search through the distinct values so far, so the cost per row grows with their
    // number. The case flag of the node is not passed on to this comparison.
    for (const TTesVariant& seen : state.Seen) {
      if (value.Compare(seen) == TTesCompareResult::Equal) return;
    }
    state.Seen.push_back(value);
  }
  ++state.Count;
  switch (FOperator) {
    case eoSum:
    // The first value is taken over as it is and gives the sum its starting type; later ones are
    // added to it.
    case eoAvg: state.Accumulator = state.Accumulator.IsNull() ? value : state.Accumulator.Add(value); break;
    case eoMin:
      // The comparison is strict, so among equal values the first one met is kept.
      if (state.Accumulator.IsNull() || value.Compare(state.Accumulator) == TTesCompareResult::Less)
        state.Accumulator = value;
      break;
    case eoMax:
      if (state.Accumulator.IsNull() || value.Compare(state.Accumulator) == TTesCompareResult::Greater)
        state.Accumulator = value;
      break;
    default: break;
  }
}

const TTesVariant& TTesExprNodeAggregated::Compute() {
  switch (FOperator) {
    case eoCount:
    case eoCountAll: SetInteger64(FResult, FState.Count); return FResult;
    case eoAvg:
      // Avoids a division by zero: without non-NULL values AVG is NULL, while COUNT gives 0.
      if (FState.Count == 0) return SetNullResult(btDouble);
      FResult.SetAsDouble(
          static_cast<double>(FState.Accumulator.AsExtended() / static_cast<long double>(FState.Count)));
      return FResult;
    case eoSum:
    case eoMin:
    case eoMax: {
      const TTesBaseType type = ResultBaseType(*this);
      if (FState.Accumulator.IsNull()) return SetNullResult(type);
      FResult = FState.Accumulator;
      // The running sum has the type its additions produced, so it is brought to the declared one,
      // such as a large integer for an integer column. If no type can be told, it stays as it is.
      if (FOperator == eoSum && type != btUnknown) FResult.ConvertTo(type);
      return FResult;
    }
    default: RaiseTesError(native::N30116, TesOperatorName(FOperator));
  }
}

TTesAdvancedType TTesExprNodeAggregated::ResultType() const {
  switch (FOperator) {
    case eoCount:
    case eoCountAll: return atInteger;
    case eoAvg: return atDouble;
    // The total can outgrow the column's own type, so integers are declared as 64-bit and singles
    // as doubles; other types keep theirs.
    case eoSum: {
      const TTesAdvancedType type = Operand(0).ResultType();
      if (IsIntegerType(type) || IsAutoIncType(type)) return atLargeInt;
      if (type == atSingle) return atDouble;
      return type;
    }
    default: {
      const TTesAdvancedType type = Operand(0).ResultType();
      return IsAutoIncType(type) ? TesAdvancedTypeOfBase(BaseTypeOfAdvancedType(type)) : type;
    }
  }
}

// ---- cast -------------------------------------------------------------------------------

std::unique_ptr<TTesExprNode> TTesExprNodeCast::CloneNode(const TTesParamValues&) const {
  return std::unique_ptr<TTesExprNode>(new TTesExprNodeCast(FType, FSize));
}

TTesExprNodeCast::TTesExprNodeCast(std::unique_ptr<TTesExprNode> operand, TTesAdvancedType type, int32_t size)
    : TTesExprNode(eoCast), FType(type), FSize(size) {
  AddOperand(std::move(operand));
}

// Converts the operand and then cuts text to the declared size. A NULL skips the conversion and
// just takes the target type.
const TTesVariant& TTesExprNodeCast::Compute() {
  const TTesVariant& value = Operand(0).Evaluate();
  const TTesBaseType target = BaseTypeOfAdvancedType(FType);
  if (value.IsNull()) return SetNullResult(target);
  try {
    FResult = value;
    FResult.ConvertTo(target);
  } catch (const ETesException&) {
    // Whatever engine error the conversion raised, the user gets the same one, naming the SQL type
    // that was asked for.
    RaiseTesError(native::N30077, SqlNameOfAdvancedType(FType));
  }
  // Text that is too long is shortened without an error: 'abcdef' cast to size 3 gives 'abc'. A
  // size of 0 sets no limit. Here the size counts bytes, in the wide branch UTF-16 units.
  if (FSize > 0 && IsAnsiTextBase(target)) {
    const std::string text = FResult.AsString();
    if (text.size() > static_cast<size_t>(FSize))
      FResult.SetAsString(text.substr(0, static_cast<size_t>(FSize)), target);
  } else if (FSize > 0 && IsWideTextBase(target)) {
    const std::u16string text = FResult.AsWideString();
    if (text.size() > static_cast<size_t>(FSize)) {
      FResult.SetAsWideString(text.substr(0, static_cast<size_t>(FSize)), target);
    }
  }
  return FResult;
}

// ---- case and coalesce ------------------------------------------------------------------

std::unique_ptr<TTesExprNode> TTesExprNodeCase::CloneNode(const TTesParamValues&) const {
  return std::make_unique<TTesExprNodeCase>(FOperator, FHasElse);
}

// The operands lie flat: the input first (simple CASE only), then pairs of condition and result,
// then the ELSE value. CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' has six operands, so
// pairsEnd is 5 and the pairs start at 1 and 3.
const TTesVariant& TTesExprNodeCase::Compute() {
  const int count = OperandCount();
  const int pairsEnd = FHasElse ? count - 1 : count;
  switch (FOperator) {
    case eoCase: {
      const TTesVariant input = Operand(0).Evaluate();
      for (int i = 1; i + 1 < pairsEnd; i += 2) {
        // Only the outcome Equal takes a branch. A NULL outcome is not Equal, so a NULL input goes
        // on to ELSE even past a WHEN NULL.
        const TTesCompareResult outcome = input.Compare(Operand(i).Evaluate(), FCaseInsensitive);
        // Just the branch taken is evaluated, so errors in the others do not surface. Its value is
        // copied into FResult, because a folded node answers from there.
        if (outcome == TTesCompareResult::Equal) return FResult = Operand(i + 1).Evaluate();
      }
      break;
    }
    case eoSearchedCase:
      for (int i = 0; i + 1 < pairsEnd; i += 2) {
        if (TesIsTrue(Operand(i).Evaluate())) return FResult = Operand(i + 1).Evaluate();
      }
      break;
    case eoCoalesce:
      for (int i = 0; i < count; ++i) {
        const TTesVariant& value = Operand(i).Evaluate();
        if (!value.IsNull()) return FResult = value;
      }
      // Goes through ResultBaseType because ResultType raises when the arguments are NULL literals
      // throughout; the NULL is then untyped.
      return SetNullResult(ResultBaseType(*this));
    default: RaiseTesError(native::N30116, TesOperatorName(FOperator));
  }
  if (FHasElse) return FResult = Operand(count - 1).Evaluate();
  return SetNullResult();
}

TTesAdvancedType TTesExprNodeCase::ResultType() const {
  const int count = OperandCount();
  std::vector<int> results;
  if (FOperator == eoCoalesce) {
    for (int i = 0; i < count; ++i) results.push_back(i);
  } else {
    const int pairsEnd = FHasElse ? count - 1 : count;
    // The results stand at 2, 4, ... in a simple CASE, behind the input and the first WHEN value,
    // and at 1, 3, ... in a searched one.
    for (int i = FOperator == eoCase ? 2 : 1; i < pairsEnd; i += 2) results.push_back(i);
    if (FHasElse) results.push_back(count - 1);
  }
  // The branches' common type, so that each row keeps the value of the branch
  // it took: CASE ... THEN 10 ELSE 2.5 END is a float column. A branch not
  // typed yet (a field before binding) leaves the type to the values.
  TTesAdvancedType common = atUnknown;
  for (const int i : results) {
    // A NULL literal fits a column of another type, so it has no say in the common type.
    if (IsNullLiteral(Operand(i))) continue;
    const TTesAdvancedType type = Operand(i).ResultType();
    if (type == atUnknown) return atUnknown;
    if (common == atUnknown || common == type) {
      common = type;
      continue;
    }
    const auto base = CommonBaseType(BaseTypeOfAdvancedType(common), BaseTypeOfAdvancedType(type), false);
    if (!base) RaiseTesError(native::N30284);
    common = TesAdvancedTypeOfBase(*base);
  }
  // Reached with atUnknown when the branches were NULL literals without exception, which leaves
  // nothing to type the column by.
  if (common == atUnknown) RaiseTesError(native::N30284);
  return common;
}

// ---- date functions ----------------------------------------------------------------------

std::unique_ptr<TTesExprNode> TTesExprNodeDateFunction::CloneNode(const TTesParamValues&) const {
  auto copy = std::make_unique<TTesExprNodeDateFunction>(FOperator);
  copy->FPart = FPart;
  copy->FFormat = FFormat;
  copy->FClock = FClock;
  return copy;
}

bool TTesExprNodeDateFunction::IsConstant() const {
  // These functions have no operands, so the base answer would call them constant and the time of
  // the first evaluation would be kept.
  if (FOperator == eoCurrentDate || FOperator == eoCurrentTime || FOperator == eoCurrentTimestamp) return false;
  return TTesExprNode::IsConstant();
}

const TTesVariant& TTesExprNodeDateFunction::Compute() {
  switch (FOperator) {
    case eoExtract: {
      const TTesVariant& value = Operand(0).Evaluate();
      if (value.IsNull()) return SetNullResult(btInteger);
      const TTesDateTime moment = value.AsDateTime();
      const TTesDate date = DecodeDate(moment.Date);
      const TTesTime time = DecodeTime(moment.Time);
      int32_t part = 0;
      switch (FPart) {
        case TTesDatePart::Year: part = date.Year; break;
        case TTesDatePart::Month: part = date.Month; break;
        case TTesDatePart::Day: part = date.Day; break;
        case TTesDatePart::Hour: part = time.Hour; break;
        case TTesDatePart::Minute: part = time.Minute; break;
        case TTesDatePart::Second: part = time.Second; break;
      }
      FResult.SetAsInteger(part);
      return FResult;
    }
    case eoToDate: FResult = TesToDate(Operand(0).Evaluate(), FFormat); return FResult;
    case eoToString: {
      const TTesVariant& value = Operand(0).Evaluate();
      // Without a format the one-argument TesToString picks the form. A NULL value is handed on to
      // it, while a NULL format is answered with NULL here.
      if (OperandCount() < 2) {
        FResult = TesToString(value);
        return FResult;
      }
      const TTesVariant& format = Operand(1).Evaluate();
      if (format.IsNull()) return SetNullResult(btString);
      const std::string formatText = format.AsString();
      FResult = TesToString(value, std::string_view(formatText));
      return FResult;
    }
    case eoCurrentDate:
    case eoCurrentTime:
    case eoCurrentTimestamp: {
      // A clock that has been set replaces the system time. The nodes ask separately, so several
      // of them in one statement agree exactly only if that clock gives them the same moment.
      const TTesDateTime now = FClock ? FClock() : TesLocalNow();
      if (FOperator == eoCurrentDate) {
        FResult.SetAsDate(now.Date);
      } else if (FOperator == eoCurrentTime) {
        FResult.SetAsTime(now.Time);
      } else {
        FResult.SetAsDateTime(now);
      }
      return FResult;
    }
    default: RaiseTesError(native::N30116, TesOperatorName(FOperator));
  }
}

TTesAdvancedType TTesExprNodeDateFunction::ResultType() const {
  switch (FOperator) {
    case eoExtract: return atInteger;
    case eoToString: return atString;
    case eoCurrentDate: return atDate;
    case eoCurrentTime: return atTime;
    // Covers TODATE as well as CURRENT_TIMESTAMP.
    default: return atDateTime;
  }
}

// ---- system -------------------------------------------------------------------------------

std::unique_ptr<TTesExprNode> TTesExprNodeSystem::CloneNode(const TTesParamValues&) const {
  auto copy = std::make_unique<TTesExprNodeSystem>(FOperator);
  // The host is copied as a bare pointer, so it must outlive the clones too. FSource is not
  // copied, and a cloned ROWNUM has to be bound again.
  copy->FHost = FHost;
  copy->FTableName = FTableName;
  copy->FFieldName = FFieldName;
  copy->FInMemory = FInMemory;
  return copy;
}

void TTesExprNodeSystem::SetAutoIncField(TTesExprHost* host, std::string tableName, std::string fieldName,
                                         bool inMemory) {
  FHost = host;
  FTableName = std::move(tableName);
  FFieldName = std::move(fieldName);
  FInMemory = inMemory;
}

void TTesExprNodeSystem::Bind(TTesFieldSource& source) {
  // ROWNUM has no field to resolve but needs the source for its row number, so the source is
  // remembered before the operands are bound.
  FSource = &source;
  TTesExprNode::Bind(source);
}

// The two functions depend on different preparation: ROWNUM on Bind, LASTAUTOINC on
// SetAutoIncField. If it is missing, N30196 is raised.
const TTesVariant& TTesExprNodeSystem::Compute() {
  if (FOperator == eoRowNum) {
    if (FSource == nullptr) RaiseTesError(native::N30196);
    SetInteger64(FResult, FSource->RowNumber());
    return FResult;
  }
  if (FOperator == eoLastAutoInc) {
    if (FHost == nullptr) RaiseTesError(native::N30196);
    FResult = FHost->LastAutoInc(FTableName, FFieldName, FInMemory);
    return FResult;
  }
  RaiseTesError(native::N30116, TesOperatorName(FOperator));
}

TTesAdvancedType TTesExprNodeSystem::ResultType() const { return atInteger; }

// ---- BLOB ------------------------------------------------------------------------------------

std::unique_ptr<TTesExprNode> TTesExprNodeBlob::CloneNode(const TTesParamValues&) const {
  return std::make_unique<TTesExprNodeBlob>();
}

const TTesVariant& TTesExprNodeBlob::Compute() {
  const TTesVariant& text = Operand(0).Evaluate();
  if (text.IsNull()) return SetNullResult(btBlob);
  if (!IsTextLike(text.DataType())) RaiseTesError(native::N30120, TesOperatorName(FOperator));
  const auto bytes = TesDecodeBase64(text.AsString());
  // Text that is not valid Base64 is reported like a failed cast to BLOB.
  if (!bytes) RaiseTesError(native::N30077, SqlNameOfAdvancedType(atBlob));
  FResult.SetAsBytes(*bytes, btBlob);
  // An empty decoded value is turned into NULL, so an empty BLOB does not come out of this
  // function.
  if (bytes->empty()) FResult.SetNull(btBlob);
  return FResult;
}

// ---- subquery --------------------------------------------------------------------------------

std::unique_ptr<TTesExprNode> TTesExprNodeSubquery::CloneNode(const TTesParamValues& values) const {
  // The parameter values are passed on, so parameters inside the subquery are filled along with
  // those around it.
  return std::make_unique<TTesExprNodeSubquery>(FSubquery->Clone(values));
}

const TTesVariant& TTesExprNodeSubquery::Compute() {
  // Checked before the rows are fetched, so a subquery with the wrong number of columns fails
  // without being run.
  if (FSubquery->FieldCount() != 1) RaiseTesError(native::N20246, FSubquery->FieldCount());
  std::vector<TTesVariant> rows = Rows();
  if (rows.empty()) RaiseTesError(native::N20249);
  if (rows.size() > 1) RaiseTesError(native::N20247);
  FResult = std::move(rows.front());
  return FResult;
}

TTesAdvancedType TTesExprNodeSubquery::ResultType() const {
  // Takes the first column's type without insisting on a single column, because EXISTS may have
  // more; Compute makes that check when a scalar value is needed.
  return FSubquery->FieldCount() >= 1 ? FSubquery->FieldType(0) : atUnknown;
}

}  // namespace engine
