// The text forms of values, both ways, as TTesVariant's conversions use them.
//
// Written forms read back what they write: integers in decimal, floats in the
// shortest form that reads back to the same number in the value's own width,
// dates 'YYYY-MM-DD', times 'HH:MM:SS' with '.zzz' when there are milliseconds.
// The readers skip blanks and tabs around the text and are more lenient than
// the written forms: a leading '+', one to four digits of a year, one or two of a
// month, day or hour, a time without seconds, one to three digits of a fraction
// of a second, and 'T' as well as a blank between a date and a time. A date-time
// read as a date gives its date; a time read as a date-time stands on day
// ZeroDateDayNumber. A reader gives nothing for a text that does not fit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/common/DataTypes.h"

namespace engine {

inline constexpr std::string_view TrueText = "True";
inline constexpr std::string_view FalseText = "False";

// An operand as an overflow message shows it ("%.15Lg").
std::string FloatText(long double value);
// The shortest text that reads back to the value in the width of type (btSingle,
// btExtended, else double).
std::string FloatText(long double value, TTesBaseType type);
std::string DateText(int32_t dayNumber);
std::string TimeText(int32_t milliseconds);

std::optional<int64_t> ParseInteger(std::string_view text);
// Only finite numbers.
std::optional<long double> ParseFloat(std::string_view text);
std::optional<int32_t> ParseDate(std::string_view text);
std::optional<TTesDateTime> ParseDateTime(std::string_view text);
std::optional<int32_t> ParseTime(std::string_view text);

}  // namespace engine
