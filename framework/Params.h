// Parameters of a statement: named, typed values that a query hands to its
// engine (":name" in the SQL text).
//
// A parameter holds NULL or one value, kept in the form it was given (text,
// integer, float, boolean or date-time); the As... accessors convert, raising
// "Cannot access parameter '%s' as type %s" where no conversion exists. Setting
// a value through an accessor also fixes DataType when it was still unknown.
// Names are unique without regard to case.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/DateTime.h"
#include "framework/FieldType.h"

namespace framework {

class TField;

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
 public:
  TParam(std::string name, TFieldType dataType, TParamType paramType);

  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType type) { FDataType = type; }
  TParamType ParamType() const { return FParamType; }
  void SetParamType(TParamType type) { FParamType = type; }
  // A value was given (NULL counts once set through Clear).
  bool Bound() const { return FBound; }
  void SetBound(bool bound) { FBound = bound; }

  bool IsNull() const { return std::holds_alternative<std::monostate>(FValue); }
  // NULL, keeping the type.
  void Clear();

  std::string AsString() const;
  void SetAsString(std::string_view value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value);

  // Takes the value and type of a field of the active record.
  void AssignField(const TField& field);
  // Takes value, type and binding of another parameter (not its name).
  void AssignValue(const TParam& source);

 private:
  struct TDateValue {
    TDateTime Value;
  };
  using TValue = std::variant<std::monostate, std::string, int64_t, double, bool, TDateValue>;
  void SetValue(TValue value, TFieldType impliedType);
  [[noreturn]] void AccessError(std::string_view typeName) const;

  std::string FName;
  TFieldType FDataType;
  TParamType FParamType;
  TValue FValue;
  bool FBound = false;
};

class TParams {
 public:
  // Raises "Duplicate name '%s' in %s" for a name already present.
  TParam& CreateParam(TFieldType dataType, std::string_view name, TParamType paramType = ptInput);
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises "List index out of bounds (%d)".
  TParam& Items(int index);
  const TParam& Items(int index) const;
  TParam& operator[](int index) { return Items(index); }
  TParam* FindParam(std::string_view name);
  // Raises "Parameter '%s' not found".
  TParam& ParamByName(std::string_view name);
  // Copies the values of same-named parameters of source; others keep theirs.
  void AssignValues(const TParams& source);
  void Clear() { FItems.clear(); }
  void Delete(int index);

 private:
  std::vector<std::unique_ptr<TParam>> FItems;
};

}  // namespace framework
