// Statement parameters (see Params.h).
#include "framework/Params.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "framework/DatabaseError.h"
#include "framework/Field.h"
#include "framework/Names.h"

namespace framework {

namespace {

// Keeps each parameter's value in a variant and converts it when it is read. The SetAs methods go
// through SetValue, which stores the value, marks it bound and fills in a missing type. The
// numeric, boolean and date getters return a zero value for NULL, try the alternatives they can
// convert, and end in AccessError. TParams owns the parameters and finds them by a linear,
// case-blind scan.
std::string DoubleText(double value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

template <typename T>
bool ParseNumber(std::string_view text, T& out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // from_chars takes a leading minus but rejects a plus, so the plus is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be consumed: "12abc" fails, and so does "12.5" when T is an integer.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

TParam::TParam(std::string name, TFieldType dataType, TParamType paramType)
    : FName(std::move(name)), FDataType(dataType), FParamType(paramType) {}

// Getters end with this call and have no return after it, so it must never return.
void TParam::AccessError(std::string_view typeName) const {
  DatabaseErrorFmt(messages::SParamAccessError, {FName, typeName});
}

void TParam::SetValue(TValue value, TFieldType impliedType) {
  FValue = std::move(value);
  // A type already set stays: SetAsInteger on an ftString parameter stores an int64_t but leaves
  // ftString.
  if (FDataType == ftUnknown) FDataType = impliedType;
  FBound = true;
}

void TParam::Clear() {
  FValue = std::monostate{};
  FBound = true;
}

std::string TParam::AsString() const {
  struct TVisitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return DoubleText(v); }
    std::string operator()(bool v) const { return v ? "True" : "False"; }
    std::string operator()(const TDateValue& v) const { return TimeStampToText(DateTimeToTimeStamp(v.Value)); }
  };
  return std::visit(TVisitor{}, FValue);
}

int64_t TParam::AsLargeInt() const {
  if (IsNull()) return 0;
  if (const auto* v = std::get_if<int64_t>(&FValue)) return *v;
  if (const auto* v = std::get_if<bool>(&FValue)) return *v ? 1 : 0;
  if (const auto* v = std::get_if<double>(&FValue)) {
    const double r = std::round(*v);
    // The limits lie just inside the int64_t range, keeping the cast defined; NaN fails both
    // comparisons and ends in the error. Rounding goes half away from zero, so 2.5 gives 3 and
    // -2.5 gives -3.
    if (r >= -9.2e18 && r <= 9.2e18) return static_cast<int64_t>(r);
  }
  if (const auto* v = std::get_if<std::string>(&FValue)) {
    int64_t n = 0;
    if (ParseNumber(*v, n)) return n;
  }
  AccessError("Integer");
}

int32_t TParam::AsInteger() const {
  const int64_t v = AsLargeInt();
  // Raises instead of truncating: 3000000000 fits AsLargeInt but not here.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) AccessError("Integer");
  return static_cast<int32_t>(v);
}

double TParam::AsFloat() const {
  if (IsNull()) return 0.0;
  if (const auto* v = std::get_if<double>(&FValue)) return *v;
  if (const auto* v = std::get_if<int64_t>(&FValue)) return static_cast<double>(*v);
  if (const auto* v = std::get_if<TDateValue>(&FValue)) return v->Value;
  if (const auto* v = std::get_if<std::string>(&FValue)) {
    double d = 0;
    // from_chars also accepts "inf" and "nan", which isfinite turns into an access error.
    if (ParseNumber(*v, d) && std::isfinite(d)) return d;
  }
  AccessError("Float");
}

bool TParam::AsBoolean() const {
  if (IsNull()) return false;
  if (const auto* v = std::get_if<bool>(&FValue)) return *v;
  if (const auto* v = std::get_if<int64_t>(&FValue)) return *v != 0;
  if (const auto* v = std::get_if<std::string>(&FValue)) {
    // Only these two words convert, in any case; the text "1" raises.
    if (SameName(*v, "True")) return true;
    if (SameName(*v, "False")) return false;
  }
  AccessError("Boolean");
}

TDateTime TParam::AsDateTime() const {
  if (IsNull()) return 0.0;
  if (const auto* v = std::get_if<TDateValue>(&FValue)) return v->Value;
  // A float is taken as a TDateTime unchanged, while a stored integer raises.
  if (const auto* v = std::get_if<double>(&FValue)) return *v;
  if (const auto* v = std::get_if<std::string>(&FValue)) {
    TTimeStamp stamp;
    if (TextToTimeStamp(*v, stamp)) return TimeStampToDateTime(stamp);
  }
  AccessError("DateTime");
}

void TParam::SetAsString(std::string_view value) { SetValue(std::string(value), ftString); }
// Widened so that the variant has a single integer alternative for the getters to test.
void TParam::SetAsInteger(int32_t value) { SetValue(static_cast<int64_t>(value), ftInteger); }
void TParam::SetAsLargeInt(int64_t value) { SetValue(value, ftLargeint); }
void TParam::SetAsFloat(double value) { SetValue(value, ftFloat); }
void TParam::SetAsBoolean(bool value) { SetValue(value, ftBoolean); }
void TParam::SetAsDateTime(TDateTime value) { SetValue(TDateValue{value}, ftDateTime); }

void TParam::AssignField(const TField& field) {
  // Set before the NULL test, because Clear keeps the type and a NULL field must still pass its
  // type on.
  FDataType = field.DataType();
  if (field.IsNull()) {
    Clear();
    return;
  }
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint: FValue = field.AsLargeInt(); break;
    case ftFloat:
    case ftCurrency:
    case ftBCD: FValue = field.AsFloat(); break;
    case ftBoolean: FValue = field.AsBoolean(); break;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp: FValue = TDateValue{field.AsDateTime()}; break;
    // Strings, byte strings, BLOBs and memos all arrive as text.
    default: FValue = field.AsString(); break;
  }
  FBound = true;
}

void TParam::AssignValue(const TParam& source) {
  FDataType = source.FDataType;
  FValue = source.FValue;
  FBound = source.FBound;
}

TParam& TParams::CreateParam(TFieldType dataType, std::string_view name, TParamType paramType) {
  if (FindParam(name)) DatabaseErrorFmt(messages::SDuplicateName, {name, "TParams"});
  // Held by pointer, so a returned reference survives growth of the vector, until that parameter
  // is deleted or the list cleared.
  FItems.push_back(std::make_unique<TParam>(std::string(name), dataType, paramType));
  return *FItems.back();
}

TParam& TParams::Items(int index) {
  if (index < 0 || index >= Count()) DatabaseErrorFmt(messages::SListIndexError, {index});
  return *FItems[static_cast<std::size_t>(index)];
}

const TParam& TParams::Items(int index) const { return const_cast<TParams*>(this)->Items(index); }

TParam* TParams::FindParam(std::string_view name) {
  for (auto& param : FItems) {
    if (SameName(param->Name(), name)) return param.get();
  }
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) {
  TParam* param = FindParam(name);
  if (!param) DatabaseErrorFmt(messages::SParameterNotFound, {name});
  return *param;
}

void TParams::AssignValues(const TParams& source) {
  for (const auto& from : source.FItems) {
    // A match copies NULL and the unbound state too, so a source parameter never given a value
    // wipes the target's.
    if (TParam* to = FindParam(from->Name())) to->AssignValue(*from);
  }
}

void TParams::Delete(int index) {
  // Called only for its bounds check, since erase with a bad index is undefined.
  Items(index);
  FItems.erase(FItems.begin() + index);
}

}  // namespace framework
