/*
 * Keeps parameters in the order they were added and finds one by scanning from the front, so of
 * two equal names Find gives the first; the reference from Add may dangle after the next Add.
 */
#include "engine/sql/SQLParams.h"

#include "platform/core/Collation.h"

namespace engine {

TTesSQLParam& TTesSQLParams::Add(std::string name) {
  FParams.emplace_back(std::move(name));
  return FParams.back();
}

namespace {

template <typename TParams>
auto FindParam(TParams& params, std::string_view name) -> decltype(&params[0]) {
  for (auto& param : params) {
    if (platform::SameName(param.Name(), name)) return &param;
  }
  return nullptr;
}

}  // namespace

TTesSQLParam* TTesSQLParams::Find(std::string_view name) { return FindParam(FParams, name); }

const TTesSQLParam* TTesSQLParams::Find(std::string_view name) const { return FindParam(FParams, name); }

}  // namespace engine
