// The ANSI code page: the single-byte character set of every 8-bit text the engine
// keeps and of the export files (windows-1252 unless the engine is told otherwise).
//
// A TCodePage is built once into two tables, so that decoding and encoding never
// call a converter per text: 256 UTF-16 units for the bytes, and a map from UTF-16
// back to bytes, kept as blocks of 256 units for the few blocks the code page
// touches (a flat map of every unit would be 128 KiB for some 256 characters).
// The byte table of a Windows code page comes with the program
// (BuiltInTables.h, read from the same ICU when it was built); any other code page
// is read from an ICU converter. Bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D in windows-1252) decode to the C1 control of the same value, as
// the desktop platform did, so that every byte survives a round trip. Characters
// the code page cannot hold encode as '?'.
//
// Only single-byte code pages are accepted: the engine's records count text in
// bytes, one per character.
//
// Thread safety: a TCodePage is immutable after construction. The process-wide
// setting (AnsiCodePage / SetAnsiCodePage) may be read from any thread; code pages
// once built stay alive for the life of the process, so a reference never dangles.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ECodePageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCodePage {
 public:
  enum class TSource {
    BuiltIn,    // the built-in byte table when there is one, else the converter
    Converter,  // always the converter (to check the built-in tables against it)
  };
  // Builds the tables of the named code page (an ICU converter name such as
  // "windows-1252" or "ISO-8859-15"); fails with ECodePageError for unknown or
  // multi-byte code pages.
  explicit TCodePage(std::string_view name, TSource source = TSource::BuiltIn);

  const std::string& Name() const { return FName; }

  // The UTF-16 unit of one byte.
  char16_t Decode(uint8_t byte) const { return FToUnicode[byte]; }
  // The byte of one UTF-16 unit; '?' when the code page has no such character.
  uint8_t Encode(char16_t unit) const;
  // True when the code page holds the character.
  bool CanEncode(char16_t unit) const;

  std::u16string ToUtf16(std::string_view text) const;
  std::string FromUtf16(std::u16string_view text) const;
  std::string ToUtf8(std::string_view text) const;
  // Invalid UTF-8 sequences become '?'.
  std::string FromUtf8(std::string_view text) const;

 private:
  void ReadConverter();

  std::string FName;
  std::array<char16_t, 256> FToUnicode{};
  uint16_t FromUnicodeEntry(char16_t unit) const {
    return FFromUnicode[static_cast<size_t>(FFromUnicodeBlock[unit >> 8]) << 8 | (unit & 0xFF)];
  }

  // The block of FFromUnicode for each high byte of a unit (0: the empty block).
  std::array<uint16_t, 256> FFromUnicodeBlock{};
  std::vector<uint16_t> FFromUnicode;  // blocks of 256 entries: byte + 1, 0 = none
};

inline constexpr std::string_view DefaultAnsiCodePageName = "windows-1252";

// The code page of the engine's 8-bit text; windows-1252 until set otherwise.
const TCodePage& AnsiCodePage();
// Switches the process to another ANSI code page (fails with ECodePageError and
// keeps the current one when the name is not a usable code page).
void SetAnsiCodePage(std::string_view name);

}  // namespace platform
