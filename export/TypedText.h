// What a cell text becomes in a workbook: a number, a boolean, a date or a string.
//
// The rules, tried in this order on the cell's text (8-bit, ANSI):
//  1. Number: grouping separators are removed when they stand where thousands
//     separators belong (RemoveThousandSeparators), then the whole text must read
//     as a floating-point number with the locale's decimal separator (TextToFloat).
//  2. Boolean: "TRUE" or "FALSE" in any letter case.
//  3. Date and time: the locale's date parser reads the text; a time-only result
//     must not be numbers joined by dots (TimeTextAccepted); the text needs a date
//     separator with a date after 1899-12-30, or a time separator (where the time
//     separator is also a date mark, a time of day or a colon). The number format
//     is the date format, the time format, or both joined by a space.
//  4. Anything else is a string.
// A reader holds the locale's conventions and its formats for one export; it is
// used by one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/LocaleFormats.h"

namespace exporter {

struct TTypedValue {
  enum class TKind { Number, Boolean, Date, String };
  TKind Kind = TKind::String;
  double Number = 0;  // also the serial of a date
  bool Boolean = false;
  std::string Text;        // the string, as given (ANSI)
  std::string DateFormat;  // the number format of a date, UTF-8
};

// s unchanged when a separator stands after the decimal separator, when s begins
// with one, when the characters 4, 8, 12 ... from the right of the whole part are
// not all separators or minus signs, or when a separator stands anywhere else in the
// whole part; otherwise s without its separators.
std::string RemoveThousandSeparators(std::string_view s, char decimalSeparator, char thousandSeparator);

// The number when all of s (spaces around it allowed) is an optional sign, digits
// with at most one decimal separator, and an optional exponent.
std::optional<double> TextToFloat(std::string_view s, char decimalSeparator);

// Every AMPM outside double quotes, in any letter case, becomes AM/PM.
std::string TimeFormatWithAmPm(std::string_view format);

// For a text the parser read as a time without a date: false when it is two or
// three whole numbers joined by dots ("12.30"), which are no time.
bool TimeTextAccepted(std::string_view text);

class TTypedTextReader {
 public:
  // Empty formats are the locale's short date and short time formats.
  TTypedTextReader(const platform::TLocaleFormats& locale, const platform::TLocaleDateParser& parser,
                   std::string dateFormat, std::string timeFormat);

  TTypedValue Read(std::string_view text) const;
  std::optional<TTypedValue> ReadDate(std::string_view text) const;

  const std::string& DateFormat() const { return FDateFormat; }
  const std::string& TimeFormat() const { return FTimeFormat; }

 private:
  const platform::TLocaleFormats& FLocale;
  const platform::TLocaleDateParser& FParser;
  std::string FDateFormat;
  std::string FTimeFormat;
};

}  // namespace exporter
