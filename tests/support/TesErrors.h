// What an engine failure says, for tests: the native number or the message of
// the ETesException an action raises (0 or "" when it raises none).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/common/Exception.h"

namespace engine::testing {

inline int32_t NativeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETesException& e) {
    return e.NativeErrorCode();
  }
  return 0;
}

inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETesException& e) {
    return e.what();
  }
  return {};
}

}  // namespace engine::testing
