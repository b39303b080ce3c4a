// The text forms of values (see VariantText.h): the decimal and shortest
// floating-point forms, the date and time forms, and their readers. The
// conversions of TTesVariant (Variant.cpp) are the one user.
#include "engine/common/VariantText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace engine {

namespace {

// Only blanks and tabs go; a line break at either end stays, and the readers then refuse the text.
// The result views the caller's characters, so they must outlive it.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// T decides how many digits are needed, so callers narrow the value to its own width first. A
// failed conversion gives an empty string.
template <typename T>
std::string ShortestText(T value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

// Zeros fill up on the left but nothing is ever cut: 7 in width 3 gives "007", 12345 in width 4
// keeps its five digits.
void AppendDigits(std::string& out, int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<size_t>(width) - digits.size(), '0');
  out += digits;
}

// Reads 1 to maxDigits digits at pos.
std::optional<int32_t> ReadNumber(std::string_view text, size_t& pos, size_t minDigits, size_t maxDigits) {
  size_t count = 0;
  int32_t value = 0;
  // Stopping at maxDigits leaves further digits unread for the caller's next check to refuse, and
  // with the four digits used at most here the value cannot overflow.
  while (pos < text.size() && count < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++count;
  }
  if (count < minDigits) return std::nullopt;
  return value;
}

// Moves pos only on a match, so ReadTime can also use it to probe for an optional part.
bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// 'YYYY-MM-DD' at pos.
std::optional<int32_t> ReadDate(std::string_view text, size_t& pos) {
  const auto year = ReadNumber(text, pos, 1, 4);
  if (!year || !Expect(text, pos, '-')) return std::nullopt;
  const auto month = ReadNumber(text, pos, 1, 2);
  if (!month || !Expect(text, pos, '-')) return std::nullopt;
  const auto day = ReadNumber(text, pos, 1, 2);
  // Digit counts alone would let month 13 through, so the date is checked before it is encoded.
  // What may follow the day is left to the caller.
  if (!day || !IsValidDate(*year, *month, *day)) return std::nullopt;
  return EncodeDate(*year, *month, *day);
}

// 'HH:MM[:SS[.zzz]]' at pos.
std::optional<int32_t> ReadTime(std::string_view text, size_t& pos) {
  const auto hour = ReadNumber(text, pos, 1, 2);
  if (!hour || !Expect(text, pos, ':')) return std::nullopt;
  const auto minute = ReadNumber(text, pos, 2, 2);
  if (!minute) return std::nullopt;
  int32_t second = 0;
  int32_t millisecond = 0;
  // A fraction is looked for only after seconds: "12:30.5" stops at the '.', and the callers
  // refuse the rest.
  if (Expect(text, pos, ':')) {
    const auto s = ReadNumber(text, pos, 2, 2);
    if (!s) return std::nullopt;
    second = *s;
    if (Expect(text, pos, '.')) {
      const size_t start = pos;
      const auto ms = ReadNumber(text, pos, 1, 3);
      if (!ms) return std::nullopt;
      millisecond = *ms;
      // Scales the fraction to milliseconds by the digits read, leading zeros included: ".5" gives
      // 500, ".05" gives 50.
      for (size_t digits = pos - start; digits < 3; ++digits) millisecond *= 10;
    }
  }
  if (!IsValidTime(*hour, *minute, second, millisecond)) return std::nullopt;
  return EncodeTime(*hour, *minute, second, millisecond);
}

}  // namespace

// An operand as an overflow message shows it.
std::string FloatText(long double value) {
  char text[48];
  // Fifteen significant digits serve for display and need not read back to the same number.
  std::snprintf(text, sizeof text, "%.15Lg", value);
  return text;
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  text = Trimmed(text);
  // from_chars accepts a leading '-' but no '+'.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars succeeds on a numeric prefix, so without the check of end "12.5" would read as 12.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<long double> ParseFloat(std::string_view text) {
  text = Trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan", which isfinite refuses.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string FloatText(long double value, TTesBaseType type) {
  switch (type) {
    // Without the narrowing, a single holding 0.1 would show the digits of its wider form,
    // 0.100000001490116 and on.
    case btSingle: return ShortestText(static_cast<float>(value));
    case btExtended: return ShortestText(value);
    default: return ShortestText(static_cast<double>(value));
  }
}

std::string DateText(int32_t dayNumber) {
  const TTesDate date = DecodeDate(dayNumber);
  std::string out;
  AppendDigits(out, date.Year, 4);
  out += '-';
  AppendDigits(out, date.Month, 2);
  out += '-';
  AppendDigits(out, date.Day, 2);
  return out;
}

std::string TimeText(int32_t milliseconds) {
  const TTesTime time = DecodeTime(milliseconds);
  std::string out;
  AppendDigits(out, time.Hour, 2);
  out += ':';
  AppendDigits(out, time.Minute, 2);
  out += ':';
  AppendDigits(out, time.Second, 2);
  // The three digits matter for reading back: 50 must be written ".050", since ".50" reads as 500.
  if (time.Millisecond != 0) {
    out += '.';
    AppendDigits(out, time.Millisecond, 3);
  }
  return out;
}

std::optional<int32_t> ParseDate(std::string_view text) {
  text = Trimmed(text);
  size_t pos = 0;
  const auto date = ReadDate(text, pos);
  if (!date) return std::nullopt;
  if (pos == text.size()) return date;
  // A date-time text gives its date.
  if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
  ++pos;
  // The time is read only to prove the whole text valid, then dropped; a date followed by anything
  // else gives nothing.
  if (!ReadTime(text, pos) || pos != text.size()) return std::nullopt;
  return date;
}

std::optional<TTesDateTime> ParseDateTime(std::string_view text) {
  text = Trimmed(text);
  size_t pos = 0;
  // A '-' occurs only in a date, so a text without one can only be a time.
  if (text.find('-') == std::string_view::npos) {
    const auto time = ReadTime(text, pos);
    if (!time || pos != text.size()) return std::nullopt;
    return TTesDateTime{ZeroDateDayNumber, *time};
  }
  const auto date = ReadDate(text, pos);
  if (!date) return std::nullopt;
  // A date alone stands at time 0.
  if (pos == text.size()) return TTesDateTime{*date, 0};
  if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
  ++pos;
  const auto time = ReadTime(text, pos);
  if (!time || pos != text.size()) return std::nullopt;
  return TTesDateTime{*date, *time};
}

std::optional<int32_t> ParseTime(std::string_view text) {
  // Any date-time text gives its time part, so a plain date reads as time 0.
  const auto dateTime = ParseDateTime(text);
  if (!dateTime) return std::nullopt;
  return dateTime->Time;
}

}  // namespace engine
