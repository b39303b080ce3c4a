// TTesSQLParams: the named parameters of an SQL statement.
//
// A parameter is a TTesVariant with a name; the lexer collects them in the order
// the statement names them, the caller sets their values before the statement
// runs. Names are compared without case (platform::SameName). Only the
// SQL layer uses them, so they stand here and not beside the value in
// engine/common.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/common/Variant.h"

namespace engine {

// A named value: a parameter of an SQL statement.
class TTesSQLParam : public TTesVariant {
 public:
  TTesSQLParam() = default;
  explicit TTesSQLParam(std::string name) : FName(std::move(name)) {}

  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }

 private:
  std::string FName;
};

// The parameters of a statement; names are compared without case.
class TTesSQLParams {
 public:
  TTesSQLParam& Add(std::string name);
  // nullptr when there is no parameter of that name.
  TTesSQLParam* Find(std::string_view name);
  const TTesSQLParam* Find(std::string_view name) const;
  int Count() const { return static_cast<int>(FParams.size()); }
  TTesSQLParam& operator[](int index) { return FParams[static_cast<size_t>(index)]; }
  const TTesSQLParam& operator[](int index) const { return FParams[static_cast<size_t>(index)]; }
  void Clear() { FParams.clear(); }

 private:
  std::vector<TTesSQLParam> FParams;
};

}  // namespace engine
