// The dataset framework's error type: component-level misuse (a missing name, a
// wrong state) raises EDatabaseError with a message and no number. The engine's
// record-operation error derives from it.
#pragma once

#include <stdexcept>
#include <string>

namespace framework {

class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace framework
