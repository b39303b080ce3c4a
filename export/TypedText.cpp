/*
 * Finds the type of a cell text by trying a number, a boolean and a date in turn, and falls back
 * to the string itself. TTypedTextReader::Read drives this: RemoveThousandSeparators prepares a
 * copy for TextToFloat, while the later steps see the text as given. ReadDate filters the text
 * before it calls the locale's parser, then checks that the result fits the marks in the text and
 * builds the number format from the two formats set in the constructor.
 */
#include "export/TypedText.h"

#include <charconv>
#include <cmath>

#include "platform/core/CodePage.h"

namespace exporter {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The second argument must already be in capitals, as only the first is converted.
bool EqualsNoCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (Upper(text[i]) != upper[i]) return false;
  return true;
}

bool IsWholeNumber(std::string_view piece) {
  // Because an empty piece is no number, TimeTextAccepted returns true for "12." with its empty
  // second piece.
  if (piece.empty()) return false;
  for (char c : piece)
    if (!IsDigit(c)) return false;
  return true;
}

// Counts the starts of digit runs: "12:30" has two, "Room 101" has one.
int NumberRuns(std::string_view text) {
  int runs = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (IsDigit(text[i]) && (i == 0 || !IsDigit(text[i - 1]))) ++runs;
  return runs;
}

}  // namespace

// With ',' for thousands, "1,234,567.89" has commas at places 4 and 8 of its whole part and
// becomes 1234567.89. "1234" has a digit at place 4 and comes back unchanged, which TextToFloat
// still reads as 1234.
std::string RemoveThousandSeparators(std::string_view s, char decimalSeparator, char thousandSeparator) {
  const std::string unchanged(s);
  if (decimalSeparator == thousandSeparator) return unchanged;
  const size_t decimal = s.find(decimalSeparator);
  if (decimal != std::string_view::npos && s.substr(decimal + 1).find(thousandSeparator) != std::string_view::npos)
    return unchanged;
  if (!s.empty() && s.front() == thousandSeparator) return unchanged;
  const std::string_view whole = s.substr(0, decimal);
  // Positions 4, 8, 12 ... from the right end, 1-based, hold separators (or the
  // sign); and no separator stands anywhere else, or "1,5" would become 15.
  for (size_t fromRight = 1; fromRight <= whole.size(); ++fromRight) {
    const char c = whole[whole.size() - fromRight];
    const bool groupPlace = fromRight % 4 == 0;
    // The minus may stand at a group place because of texts such as "-123", where the sign is
    // fourth from the right.
    if (groupPlace ? c != thousandSeparator && c != '-' : c == thousandSeparator) return unchanged;
  }
  std::string result;
  result.reserve(s.size());
  for (char c : s)
    if (c != thousandSeparator) result += c;
  return result;
}

std::optional<double> TextToFloat(std::string_view s, char decimalSeparator) {
  size_t first = 0, last = s.size();
  while (first < last && s[first] == ' ') ++first;
  while (last > first && s[last - 1] == ' ') --last;
  // std::from_chars takes no leading plus and no decimal mark but the point, so the number is
  // rewritten: with a decimal comma, " +1,50e3 " becomes 1.50e3 and gives 1500.
  std::string ascii;
  size_t i = first;
  if (i < last && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') ascii += '-';
    ++i;
  }
  size_t digits = 0;
  for (; i < last && IsDigit(s[i]); ++i, ++digits) ascii += s[i];
  if (i < last && s[i] == decimalSeparator) {
    ascii += '.';
    for (++i; i < last && IsDigit(s[i]); ++i, ++digits) ascii += s[i];
  }
  // Digits on both sides count together: with a decimal comma ",5" and "5," pass, a lone "," does
  // not.
  if (digits == 0) return std::nullopt;
  if (i < last && (s[i] == 'e' || s[i] == 'E')) {
    ascii += 'e';
    ++i;
    if (i < last && (s[i] == '+' || s[i] == '-')) ascii += s[i++];
    size_t exponentDigits = 0;
    for (; i < last && IsDigit(s[i]); ++i, ++exponentDigits) ascii += s[i];
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != last) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  // A value beyond the range of double, such as 1e999, is refused, and Read then tries the other
  // types.
  if (ec != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string TimeFormatWithAmPm(std::string_view format) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '"') quoted = !quoted;
    if (!quoted && i + 4 <= format.size() && EqualsNoCase(format.substr(i, 4), "AMPM")) {
      out += "AM/PM";
      // The loop's own increment steps over the fourth letter.
      i += 3;
      continue;
    }
    out += format[i];
  }
  return out;
}

bool TimeTextAccepted(std::string_view text) {
  // The added dot closes the last piece. "12.30" loses 12 and 30, and round 3 finds no dot: false.
  // "12" runs out in round 2: true. "12:30" is no whole number in round 1: true.
  std::string rest = std::string(text) + ".";
  for (int round = 1; round <= 3; ++round) {
    const size_t dot = rest.find('.');
    if (dot == std::string::npos) return round != 3;
    if (!IsWholeNumber(std::string_view(rest).substr(0, dot))) return true;
    rest.erase(0, dot + 1);
  }
  return false;
}

// The locale and the parser are kept by reference and must outlive the reader. The AM/PM rewriting
// covers the locale's own time format too.
TTypedTextReader::TTypedTextReader(const platform::TLocaleFormats& locale, const platform::TLocaleDateParser& parser,
                                   std::string dateFormat, std::string timeFormat)
    : FLocale(locale),
      FParser(parser),
      FDateFormat(dateFormat.empty() ? locale.ShortDateFormat : std::move(dateFormat)),
      FTimeFormat(TimeFormatWithAmPm(timeFormat.empty() ? locale.ShortTimeFormat : timeFormat)) {}

std::optional<TTypedValue> TTypedTextReader::ReadDate(std::string_view text) const {
  // Without a separator a text has neither a date part nor a time part, and every
  // form the parser reads holds at least two numbers (a day and a year, an hour and
  // its minutes): names, streets and mail addresses skip the parser.
  const std::string marks = std::string("./-:") + FLocale.DateSeparator + FLocale.TimeSeparator;
  if (text.find_first_of(marks) == std::string_view::npos || NumberRuns(text) < 2) return std::nullopt;
  const std::optional<double> parsed = FParser.Parse(platform::AnsiCodePage().ToUtf16(text));
  if (!parsed) return std::nullopt;
  // The whole part counts days and the fraction is the time of day: 43862.75 is day 43862 at
  // 18:00. A whole part of 0 is a time alone.
  const double whole = std::trunc(*parsed);
  if (whole == 0 && !TimeTextAccepted(text)) return std::nullopt;
  const bool hasDate =
      text.find_first_of(std::string("./-") + FLocale.DateSeparator) != std::string_view::npos && whole > 0;
  bool hasTime = text.find_first_of(std::string(":") + FLocale.TimeSeparator) != std::string_view::npos;
  // Where times are written with a dot (Finnish), every dotted date would also
  // count as a time; there a time part needs a time of day or a colon.
  const std::string dateMarks = std::string("./-") + FLocale.DateSeparator;
  if (hasTime && hasDate && dateMarks.find(FLocale.TimeSeparator) != std::string::npos &&
      text.find(':') == std::string_view::npos && *parsed == whole)
    hasTime = false;
  if (!hasDate && !hasTime) return std::nullopt;
  TTypedValue value;
  value.Kind = TTypedValue::TKind::Date;
  value.Number = *parsed;
  if (hasDate) value.DateFormat = FDateFormat;
  if (hasTime) {
    if (hasDate) value.DateFormat += ' ';
    value.DateFormat += FTimeFormat;
  }
  return value;
}

TTypedValue TTypedTextReader::Read(std::string_view text) const {
  TTypedValue value;
  // As numbers come first, "12.30" is 12.3 where the point is the decimal separator, and is not
  // tried as a date.
  const std::string plain = RemoveThousandSeparators(text, FLocale.DecimalSeparator, FLocale.ThousandSeparator);
  if (const auto number = TextToFloat(plain, FLocale.DecimalSeparator)) {
    value.Kind = TTypedValue::TKind::Number;
    value.Number = *number;
    return value;
  }
  if (EqualsNoCase(text, "TRUE") || EqualsNoCase(text, "FALSE")) {
    value.Kind = TTypedValue::TKind::Boolean;
    value.Boolean = Upper(text[0]) == 'T';
    return value;
  }
  if (auto date = ReadDate(text)) return *date;
  value.Text = std::string(text);
  return value;
}

}  // namespace exporter
