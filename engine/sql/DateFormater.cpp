/*
 * Turns date-time values into text and back under a format string, and offers both conversions for
 * variants with NULL passed through. Tokenize cuts the format into pieces that Format and Parse
 * share, so both directions agree on the spellings. Format appends the text of one piece after
 * another; Parse lets a TReader consume the input piece by piece, collects the parts it finds and
 * checks and combines them after the last one. Month and day names come from the locale names
 * given to the formater.
 */
#include "engine/sql/DateFormater.h"

#include <array>
#include <cctype>
#include <ctime>

#include "engine/common/Exception.h"
#include "platform/core/CaseMapping.h"

namespace engine {

namespace {

constexpr std::array<std::string_view, 12> RomanMonths = {"I",   "II",   "III", "IV", "V",  "VI",
                                                          "VII", "VIII", "IX",  "X",  "XI", "XII"};

// Pads with zeros on the left but does not cut: 7 at width 2 gives "07", 2024 at width 1 gives
// "2024".
void AppendNumber(std::string& out, int64_t value, int width) {
  const std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<size_t>(width) - digits.size(), '0');
  out += digits;
}

[[noreturn]] void FailParse() { RaiseTesError(native::N30052, BaseTypeName(btString), BaseTypeName(btDateTime)); }

int32_t CurrentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// A cursor over the input. FPos indexes both the original text and its upper-case copy, so
// upper-casing must keep byte positions. The text is held as a view and has to outlive the reader.
class TReader {
 public:
  explicit TReader(std::string_view text) : FText(text), FUpper(platform::AnsiUpperCase(text)) {}

  // Takes at least one and at most maxDigits digits, with no sign or leading blank. The limit is
  // what lets "20240305" be read under YYYYMMDD as 2024, 03 and 05.
  int32_t Number(size_t maxDigits) {
    size_t count = 0;
    int32_t value = 0;
    while (FPos < FText.size() && count < maxDigits && std::isdigit(static_cast<unsigned char>(FText[FPos]))) {
      value = value * 10 + (FText[FPos] - '0');
      ++FPos;
      ++count;
    }
    if (count == 0) FailParse();
    return value;
  }

  // The index of the longest name that the text continues with.
  template <size_t Count>
  size_t Name(const std::array<std::string, Count>& names) {
    // Count stands for no match. Since a later name must be strictly longer to win, the first of
    // several equal names is returned.
    size_t best = Count;
    size_t bestLength = 0;
    for (size_t i = 0; i < Count; ++i) {
      const std::string upper = platform::AnsiUpperCase(names[i]);
      if (!upper.empty() && upper.size() > bestLength && FUpper.compare(FPos, upper.size(), upper) == 0) {
        best = i;
        bestLength = upper.size();
      }
    }
    if (best == Count) FailParse();
    FPos += bestLength;
    return best;
  }

  // Returns the month from 1 to 12. For "XI" the spellings VIII, III, VII and XII fail first, then
  // XI matches and gives 11.
  int32_t Roman() {
    // Longest spellings first, so that XII is not read as X.
    static constexpr int32_t byLength[] = {8, 3, 7, 12, 2, 4, 6, 9, 11, 1, 5, 10};
    for (const int32_t month : byLength) {
      const std::string_view numeral = RomanMonths[static_cast<size_t>(month - 1)];
      if (FUpper.compare(FPos, numeral.size(), numeral) == 0) {
        FPos += numeral.size();
        return month;
      }
    }
    FailParse();
  }

  bool AmPm() {
    // At the end of the text substr gives a shorter word, which ends in the error below.
    const std::string_view word = std::string_view(FUpper).substr(FPos, 2);
    if (word != "AM" && word != "PM") {
      RaiseTesError(native::N30129, FText.substr(FPos, 2));
    }
    FPos += 2;
    return word == "PM";
  }

  // Compares without regard to case. A blank in the format asks for exactly one blank in the text.
  void Literal(char c) {
    if (FPos < FText.size() &&
        std::toupper(static_cast<unsigned char>(FText[FPos])) == std::toupper(static_cast<unsigned char>(c))) {
      ++FPos;
      return;
    }
    FailParse();
  }

  // Trailing blanks are accepted, anything else is left-over input.
  bool AtEnd() const {
    for (size_t i = FPos; i < FText.size(); ++i) {
      if (FText[i] != ' ') return false;
    }
    return true;
  }

 private:
  std::string_view FText;
  std::string FUpper;
  size_t FPos = 0;
};

}  // namespace

TDateFormater::TDateFormater() : FNames(platform::UserLocaleNames()) {}

TDateFormater::TDateFormater(const platform::TLocaleNames& names) : FNames(names) {}

// At each position the first spelling in the table that fits wins, and a character that starts
// none becomes a literal. There is no quoting, so letters that form a spelling are taken as one:
// "YYY" becomes YY and a literal Y. Minutes are N or NN, as M and MM mean the month.
std::vector<TDateFormater::TPiece> TDateFormater::Tokenize(std::string_view format) {
  struct TSpelling {
    std::string_view Text;
    TToken Token;
  };
  // Longest first: MONTH before MON before MM before M.
  static constexpr TSpelling spellings[] = {
      {"MONTH", TToken::MonthName},
      {"YYYY", TToken::YYYY},
      {"YEAR", TToken::Year},
      {"HH12", TToken::HH12},
      {"HH24", TToken::HH24},
      {"AMPM", TToken::AmPm},
      {"MON", TToken::ShortMonthName},
      {"DDD", TToken::DayOfYear},
      {"DAY", TToken::DayName},
      {"H12", TToken::H12},
      {"H24", TToken::H24},
      {"YY", TToken::YY},
      {"MM", TToken::MM},
      {"RM", TToken::RomanMonth},
      {"DD", TToken::DD},
      {"DY", TToken::ShortDayName},
      {"DW", TToken::DayOfWeek},
      {"HH", TToken::HH24},
      {"NN", TToken::NN},
      {"SS", TToken::SS},
      {"Q", TToken::Quarter},
      {"M", TToken::M},
      {"D", TToken::D},
      {"H", TToken::H24},
      {"N", TToken::N},
      {"S", TToken::S},
  };
  // Matching uses the upper-case copy, while literals are taken from the format at the same
  // position and keep their case.
  std::string upper(format);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<TPiece> pieces;
  size_t pos = 0;
  while (pos < upper.size()) {
    bool matched = false;
    for (const TSpelling& spelling : spellings) {
      // Near the end compare shortens the range to what is left, so a longer spelling simply fails
      // to match.
      if (upper.compare(pos, spelling.Text.size(), spelling.Text) == 0) {
        pieces.push_back({spelling.Token, 0});
        pos += spelling.Text.size();
        matched = true;
        break;
      }
    }
    if (!matched) {
      pieces.push_back({TToken::Literal, format[pos]});
      ++pos;
    }
  }
  return pieces;
}

std::string TDateFormater::Format(TTesDateTime value, std::string_view format) const {
  const TTesDate date = DecodeDate(value.Date);
  const TTesTime time = DecodeTime(value.Time);
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const int32_t hour12 = time.Hour % 12 == 0 ? 12 : time.Hour % 12;
  const int32_t weekday = DayOfWeek(value.Date);
  std::string out;
  for (const TPiece& piece : Tokenize(format)) {
    switch (piece.Token) {
      case TToken::Literal: out += piece.Literal; break;
      case TToken::YYYY: AppendNumber(out, date.Year, 4); break;
      case TToken::YY: AppendNumber(out, date.Year % 100, 2); break;
      case TToken::Year: AppendNumber(out, date.Year, 1); break;
      // May gives (5 - 1) / 3 + 1 = 2.
      case TToken::Quarter: AppendNumber(out, (date.Month - 1) / 3 + 1, 1); break;
      case TToken::MonthName: out += FNames.LongMonthNames[static_cast<size_t>(date.Month - 1)]; break;
      case TToken::ShortMonthName: out += FNames.ShortMonthNames[static_cast<size_t>(date.Month - 1)]; break;
      case TToken::MM: AppendNumber(out, date.Month, 2); break;
      case TToken::M: AppendNumber(out, date.Month, 1); break;
      case TToken::RomanMonth: out += RomanMonths[static_cast<size_t>(date.Month - 1)]; break;
      case TToken::DayOfYear: AppendNumber(out, DayOfYear(value.Date), 3); break;
      case TToken::DD: AppendNumber(out, date.Day, 2); break;
      case TToken::D: AppendNumber(out, date.Day, 1); break;
      case TToken::DayName: out += FNames.LongDayNames[static_cast<size_t>(weekday - 1)]; break;
      case TToken::ShortDayName: out += FNames.ShortDayNames[static_cast<size_t>(weekday - 1)]; break;
      case TToken::DayOfWeek: AppendNumber(out, weekday, 1); break;
      case TToken::HH12: AppendNumber(out, hour12, 2); break;
      case TToken::H12: AppendNumber(out, hour12, 1); break;
      case TToken::HH24: AppendNumber(out, time.Hour, 2); break;
      case TToken::H24: AppendNumber(out, time.Hour, 1); break;
      case TToken::NN: AppendNumber(out, time.Minute, 2); break;
      case TToken::N: AppendNumber(out, time.Minute, 1); break;
      case TToken::SS: AppendNumber(out, time.Second, 2); break;
      case TToken::S: AppendNumber(out, time.Second, 1); break;
      case TToken::AmPm: out += time.Hour < 12 ? "AM" : "PM"; break;
    }
  }
  return out;
}

TTesDateTime TDateFormater::Parse(std::string_view text, std::string_view format) const {
  TReader reader(text);
  // Empty means the format had no such piece, which the defaults below depend on. A repeated piece
  // overwrites the earlier value.
  std::optional<int32_t> year, month, day, dayOfYear, hour24, hour12;
  std::optional<bool> pm;
  int32_t minute = 0;
  int32_t second = 0;
  for (const TPiece& piece : Tokenize(format)) {
    switch (piece.Token) {
      case TToken::Literal: reader.Literal(piece.Literal); break;
      case TToken::YYYY:
      case TToken::Year: year = reader.Number(4); break;
      case TToken::YY: {
        const int32_t twoDigits = reader.Number(2);
        // 49 becomes 2049 and 50 becomes 1950.
        year = twoDigits < 50 ? 2000 + twoDigits : 1900 + twoDigits;
        break;
      }
      // A quarter can be written but not read back, as it does not settle a month.
      case TToken::Quarter: RaiseTesError(native::N30130);
      case TToken::MonthName: month = static_cast<int32_t>(reader.Name(FNames.LongMonthNames)) + 1; break;
      case TToken::ShortMonthName: month = static_cast<int32_t>(reader.Name(FNames.ShortMonthNames)) + 1; break;
      case TToken::MM:
      case TToken::M: month = reader.Number(2); break;
      case TToken::RomanMonth: month = reader.Roman(); break;
      case TToken::DayOfYear: dayOfYear = reader.Number(3); break;
      case TToken::DD:
      case TToken::D: day = reader.Number(2); break;
      // Day names and the weekday number are consumed but not compared with the date that results.
      case TToken::DayName: reader.Name(FNames.LongDayNames); break;
      case TToken::ShortDayName: reader.Name(FNames.ShortDayNames); break;
      case TToken::DayOfWeek:
        if (const int32_t weekday = reader.Number(1); weekday < 1 || weekday > 7) FailParse();
        break;
      case TToken::HH12:
      case TToken::H12: hour12 = reader.Number(2); break;
      case TToken::HH24:
      case TToken::H24: hour24 = reader.Number(2); break;
      case TToken::NN:
      case TToken::N: minute = reader.Number(2); break;
      case TToken::SS:
      case TToken::S: second = reader.Number(2); break;
      case TToken::AmPm: pm = reader.AmPm(); break;
    }
  }
  if (!reader.AtEnd()) FailParse();

  int32_t hour = 0;
  // A 12-hour value wins over a 24-hour one when both are present. 12 AM gives 12 % 12 = 0, 12 PM
  // gives 0 + 12 = 12 and 3 PM gives 15; without AM or PM the morning is assumed.
  if (hour12) {
    if (*hour12 < 1 || *hour12 > 12) FailParse();
    hour = *hour12 % 12 + (pm.value_or(false) ? 12 : 0);
  } else if (hour24) {
    hour = *hour24;
    // PM also shifts a 24-hour value below 12, so 3 becomes 15, while 15 stays as it is.
    if (pm.value_or(false) && hour < 12) hour += 12;
  }
  if (!IsValidTime(hour, minute, second, 0)) FailParse();

  TTesDateTime result;
  result.Time = EncodeTime(hour, minute, second, 0);
  // A time alone gets the zero date. A weekday does not count as a date part, since it sets none
  // of these.
  if (!year && !month && !day && !dayOfYear) {
    result.Date = ZeroDateDayNumber;
    return result;
  }
  // Missing parts fall back to the current year, month 1 and day 1, so "05" under MM means 1 May
  // of this year.
  const int32_t y = year.value_or(CurrentYear());
  if (dayOfYear) {
    if (y < 1 || y > 9999 || *dayOfYear < 1 || *dayOfYear > (IsLeapYear(y) ? 366 : 365)) FailParse();
    // The day of the year takes precedence over month and day. Day 60 is 1 January plus 59 days:
    // 29 February in 2024, 1 March in 2023.
    result.Date = EncodeDate(y, 1, 1) + *dayOfYear - 1;
    return result;
  }
  const int32_t m = month.value_or(1);
  const int32_t d = day.value_or(1);
  // The reader limits digits, not ranges, so 30 February is caught here.
  if (!IsValidDate(y, m, d)) FailParse();
  result.Date = EncodeDate(y, m, d);
  return result;
}

TTesVariant TesToDate(const TTesVariant& text, std::string_view format) {
  TTesVariant result;
  if (text.IsNull()) {
    result.SetNull(btDateTime);
    return result;
  }
  result.SetAsDateTime(TDateFormater().Parse(text.AsString(), format));
  return result;
}

TTesVariant TesToString(const TTesVariant& value, std::optional<std::string_view> format) {
  TTesVariant result;
  if (value.IsNull()) {
    result.SetNull(btString);
    return result;
  }
  // The format applies to date and time types; for other types it is ignored and the plain string
  // form is used.
  if (format && IsDateTimeBase(value.DataType())) {
    result.SetAsString(TDateFormater().Format(value.AsDateTime(), *format));
    return result;
  }
  result.SetAsString(value.AsString());
  return result;
}

}  // namespace engine
