// Locale upper- and lower-case conversion.
//
// 8-bit text goes through two 256-byte tables built once per code page and locale:
// each byte is decoded from the code page, mapped by ICU under the locale's rules
// (so that Turkish maps i to dotted capital I), and encoded back. A character whose
// other case the code page cannot hold, or whose other case is more than one
// character (German sharp s in upper case), is left as it is: 8-bit text keeps its
// length, as the engine's fixed-size records need.
//
// The tables of the Windows code pages under the common locales come with the
// program (BuiltInTables.h, built by this same code from the same ICU).
//
// Wide text maps one UTF-16 unit at a time by the same rule, also keeping its length.
//
// Thread safety: a TCaseMapping is immutable; the process-wide one for the current
// ANSI code page and the user's locale is built on first use under a lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class TCodePage;

class TCaseMapping {
 public:
  enum class TSource {
    BuiltIn,  // the built-in tables of the code page and locale when there are some
    Icu,      // always mapped by ICU (the generator, the tests)
  };
  TCaseMapping(const TCodePage& codePage, std::string_view localeId, TSource source = TSource::BuiltIn);

  uint8_t Upper(uint8_t byte) const { return FUpper[byte]; }
  uint8_t Lower(uint8_t byte) const { return FLower[byte]; }

  std::string UpperCase(std::string_view text) const;
  std::string LowerCase(std::string_view text) const;

 private:
  std::array<uint8_t, 256> FUpper{};
  std::array<uint8_t, 256> FLower{};
};

// The mapping of the current ANSI code page under the user's locale.
const TCaseMapping& UserCaseMapping();

std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);

// Wide text under the given ICU locale id ("" = root).
std::u16string WideUpperCase(std::u16string_view text, std::string_view localeId);
std::u16string WideLowerCase(std::u16string_view text, std::string_view localeId);
// Wide text under the user's locale.
std::u16string WideUpperCase(std::u16string_view text);
std::u16string WideLowerCase(std::u16string_view text);

}  // namespace platform
