// Pascal-style message formatting.
//
// Message catalogues of the engine and the writers hold format strings in the
// classic Pascal form: "%" [index ":"] ["-"] [width] ["." precision] type, with the
// types d (decimal; precision = minimum digits), u, x (hexadecimal), s (precision =
// maximum characters), f, e, g, n (fixed with thousands separators) and "%%".
// Unlike printf, a missing argument or an argument of the wrong kind is not
// undefined: Format throws EFormatError, which callers turn into their own fallback
// text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace platform {

class EFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One argument: an integer, a floating-point number or a text.
class TFormatArg {
 public:
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  TFormatArg(T v) : FValue(static_cast<int64_t>(v)) {}             // NOLINT(google-explicit-constructor)
  TFormatArg(bool v) : FValue(static_cast<int64_t>(v ? 1 : 0)) {}  // NOLINT
  TFormatArg(double v) : FValue(v) {}                              // NOLINT
  TFormatArg(std::string v) : FValue(std::move(v)) {}              // NOLINT
  TFormatArg(std::string_view v) : FValue(std::string(v)) {}       // NOLINT
  TFormatArg(const char* v) : FValue(std::string(v ? v : "")) {}   // NOLINT

  const std::variant<int64_t, double, std::string>& Value() const { return FValue; }

 private:
  std::variant<int64_t, double, std::string> FValue;
};

using TFormatArgs = std::vector<TFormatArg>;

// Expands format with args; throws EFormatError on a bad specifier, a missing
// argument or an argument whose kind does not fit its specifier.
std::string Format(std::string_view format, const TFormatArgs& args);

}  // namespace platform
