// TDateFormater: the date format language of TODATE and TOSTRING.
//
// A format is read left to right and cut into tokens, compared in upper case,
// longest first; every other character is a literal, copied when formatting and
// expected (without regard to case) when parsing.
//
//   YYYY four-digit year   YY two-digit year   YEAR year   Q quarter
//   MONTH month name   MON short month name   MM two-digit month   M month
//   RM month in Roman numerals   DDD day of the year (three digits)
//   DD two-digit day   D day   DAY day name   DY short day name
//   DW day of the week, Monday = 1 .. Sunday = 7
//   HH12 / H12 hour of a 12-hour clock (two digits / plain)
//   HH24, HH / H24, H hour of a 24-hour clock   NN / N minutes   SS / S seconds
//   AMPM "AM" or "PM"
//
// Parsing reads up to the token's number of digits (two for the plain forms, four
// for YEAR); a two-digit year below 50 lands in 2000-2049, others in 1950-1999.
// Names of months and days are the locale's (the user's unless given). Day names,
// DW and a quarter carry nothing a date needs: names and DW are read and skipped,
// Q cannot be read at all and fails with 30130 "Unknown DateFormatType". An AMPM
// position that holds neither word fails with 30129. Text that does not fit the
// format, or gives no valid date or time, fails with 30052. Without any date
// token the result's date is 30 December 1899, the date of a time standing alone;
// a missing year is the current year, a missing month or day is 1.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/DataTypes.h"
#include "engine/common/Variant.h"
#include "platform/core/Locale.h"

namespace engine {

class TDateFormater {
 public:
  TDateFormater();
  explicit TDateFormater(const platform::TLocaleNames& names);

  std::string Format(TTesDateTime value, std::string_view format) const;
  TTesDateTime Parse(std::string_view text, std::string_view format) const;

 private:
  enum class TToken {
    Literal,
    YYYY,
    YY,
    Year,
    Quarter,
    MonthName,
    ShortMonthName,
    MM,
    M,
    RomanMonth,
    DayOfYear,
    DD,
    D,
    DayName,
    ShortDayName,
    DayOfWeek,
    HH12,
    H12,
    HH24,
    H24,
    NN,
    N,
    SS,
    S,
    AmPm,
  };
  struct TPiece {
    TToken Token;
    char Literal;
  };
  static std::vector<TPiece> Tokenize(std::string_view format);

  platform::TLocaleNames FNames;
};

// TODATE(text, format): a date-time; NULL gives NULL.
TTesVariant TesToDate(const TTesVariant& text, std::string_view format);
// TOSTRING(value [, format]): dates, times and date-times through the format,
// everything else (and dates without a format) in its text form; NULL gives NULL.
TTesVariant TesToString(const TTesVariant& value, std::optional<std::string_view> format = std::nullopt);

}  // namespace engine
