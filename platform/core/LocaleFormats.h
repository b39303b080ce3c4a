// Number and date conventions of a locale, and a date parser that reads texts the
// way a user of that locale writes dates and times.
//
// TLocaleFormats holds what the system's regional settings would give: the decimal,
// thousands, date and time separators (as ANSI bytes) and the short date and short
// time formats. The formats are written with the letters the workbook's number
// formats use (d dd ddd dddd, m mm mmm mmmm, yy yyyy, h hh, mm for minutes after an
// hour, s ss) and "AMPM" where the locale shows a 12-hour marker, the way the
// system's own short time format spells it; literal letters are in double quotes.
// Everything is read from ICU for the given locale id; the user's locale is the one
// of platform::UserLocaleId() and is read once.
//
// TLocaleDateParser accepts a text when one of the locale's short or medium date
// forms, its short or medium time forms, a date followed by a time, or the ISO form
// yyyy-mm-dd (with an optional 24-hour time) reads all of it, strictly: no field
// out of range, nothing left over. The result is a date serial: days since
// 30 December 1899, the time of day as the fraction; a time without a date has
// whole part 0. Parsing always uses the Gregorian calendar and no time zone, so the
// same text gives the same serial on every machine. A parser is used by one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct TLocaleFormats {
  std::string LocaleId;
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "m/d/yyyy";   // UTF-8
  std::string ShortTimeFormat = "h:mm AMPM";  // UTF-8
};

// The conventions of an ICU locale id ("" is the root locale, read as English).
TLocaleFormats LocaleFormats(std::string_view localeId);
// Those of the user's locale, built once.
const TLocaleFormats& UserLocaleFormats();

// A date pattern of ICU ("d.MM.yy", "h:mm a") in the letters described above.
std::string FormatFromIcuPattern(std::u16string_view pattern);

// Days from 30 December 1899 to the given Gregorian date (negative before it).
long long DaySerial(int year, int month, int day);

class TLocaleDateParser {
 public:
  explicit TLocaleDateParser(std::string_view localeId);
  ~TLocaleDateParser();
  TLocaleDateParser(const TLocaleDateParser&) = delete;
  TLocaleDateParser& operator=(const TLocaleDateParser&) = delete;

  // The date serial of the text, or nothing when no form of the locale reads it.
  std::optional<double> Parse(std::u16string_view text) const;

 private:
  struct TForms;
  std::unique_ptr<TForms> FForms;
};

}  // namespace platform
