// Calendar arithmetic and text forms of dates and times (see DateTime.h).
// The day count uses the proleptic Gregorian calendar throughout.
#include "framework/DateTime.h"

#include <cmath>
#include <cstdio>

namespace framework {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so a year runs from March and the
  // leap day falls at its very end, where it shifts no later month.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are moved down first; era is then the floor
  // and yoe stays in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 here. 1 March gives 0, and 29 February gives (153 * 11 + 2) / 5 + 28 = 365.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil, undoing its steps in reverse order.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last day of an era, 146096, becomes 145999
  // and so year 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the calendar year they were borrowed from.
  year = static_cast<int>(y + (month <= 2));
}

// Day number 1 is 0001-01-01.
constexpr int64_t DayNumberOffset = 719163;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Reads exactly `digits` decimal digits at pos.
bool ReadNumber(std::string_view s, std::size_t& pos, std::size_t digits, int& out) {
  // pos and out change only when all the digits are there, so a failed read leaves both as they
  // were.
  if (pos + digits > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += digits;
  out = v;
  return true;
}

bool Expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Must come before the table lookup, which has entries for 1..12 only.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, int32_t& dayNumber) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  // 1970-01-01 is day 0 for DaysFromCivil and becomes 719163; 0001-01-01 becomes 1.
  dayNumber = static_cast<int32_t>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                                   DayNumberOffset);
  return true;
}

// Makes no range check: day number 0 decodes to 31 December of year 0, which TryEncodeDate would
// refuse.
void DecodeDate(int32_t dayNumber, int& year, int& month, int& day) {
  CivilFromDays(static_cast<int64_t>(dayNumber) - DayNumberOffset, year, month, day);
}

bool TryEncodeTime(int hour, int minute, int second, int msec, int32_t& msecs) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  // 01:02:03.004 gives 3723004; the largest result, 86399999, fits in 32 bits.
  msecs = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
  return true;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Rounding to whole milliseconds first keeps 23:59:59.9996 from becoming a
  // time of 86400000 on the old day.
  const double wholeDays = std::trunc(value);
  // The fraction is taken without its sign: -1.25 gives day -1 and 21600000 ms, which is 06:00.
  double ms = std::round(std::fabs(value - wholeDays) * MSecsPerDay);
  int64_t day = static_cast<int64_t>(wholeDays);
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    day += value < 0 ? -1 : 1;
  }
  return {static_cast<int32_t>(day + DateDelta), static_cast<int32_t>(ms)};
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  const double day = static_cast<double>(stamp.Date) - DateDelta;
  const double frac = static_cast<double>(stamp.Time) / MSecsPerDay;
  // Before day 0 the time is subtracted, so that its size still counts forward from midnight: day
  // -1 at 06:00 is -1.25, not -0.75.
  return day < 0 ? day - frac : day + frac;
}

bool ReadDateText(std::string_view s, std::size_t& pos, int32_t& dayNumber) {
  int y = 0, m = 0, d = 0;
  // The chain stops at the first misfit, and pos then stays after the parts already matched; a
  // caller that wants to try another form must restore it.
  return ReadNumber(s, pos, 4, y) && Expect(s, pos, '-') && ReadNumber(s, pos, 2, m) && Expect(s, pos, '-') &&
         ReadNumber(s, pos, 2, d) && TryEncodeDate(y, m, d, dayNumber);
}

bool ReadTimeText(std::string_view s, std::size_t& pos, int32_t& msecs) {
  int h = 0, n = 0, sec = 0, ms = 0;
  if (!(ReadNumber(s, pos, 2, h) && Expect(s, pos, ':') && ReadNumber(s, pos, 2, n) && Expect(s, pos, ':') &&
        ReadNumber(s, pos, 2, sec)))
    return false;
  // A point commits to exactly three digits, so "12:00:00.5" fails; without a point ms stays 0.
  if (pos < s.size() && s[pos] == '.' && !(++pos, ReadNumber(s, pos, 3, ms))) return false;
  return TryEncodeTime(h, n, sec, ms, msecs);
}

std::string DateToText(int32_t dayNumber) {
  int y = 0, m = 0, d = 0;
  DecodeDate(dayNumber, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string TimeToText(int32_t msecs) {
  char buf[32];
  const int ms = msecs % 1000;
  const int s = msecs / 1000 % 60;
  const int n = msecs / 60000 % 60;
  const int h = msecs / 3600000;
  if (ms != 0)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, n, s, ms);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, n, s);
  return buf;
}

std::string TimeStampToText(const TTimeStamp& stamp) {
  // TextToTimeStamp reads the bare date back as midnight, so nothing is lost.
  if (stamp.Time == 0) return DateToText(stamp.Date);
  return DateToText(stamp.Date) + " " + TimeToText(stamp.Time);
}

bool TextToDate(std::string_view text, int32_t& dayNumber) {
  const std::string_view s = Trim(text);
  std::size_t pos = 0;
  // Text left over after the date is a misfit, though dayNumber has been written by then; use it
  // only on true.
  return ReadDateText(s, pos, dayNumber) && pos == s.size();
}

bool TextToTime(std::string_view text, int32_t& msecs) {
  const std::string_view s = Trim(text);
  std::size_t pos = 0;
  return ReadTimeText(s, pos, msecs) && pos == s.size();
}

bool TextToTimeStamp(std::string_view text, TTimeStamp& stamp) {
  const std::string_view s = Trim(text);
  std::size_t pos = 0;
  // Filled locally so that stamp keeps its old value on failure; Time starts at 0 for a date
  // alone.
  TTimeStamp result;
  if (!ReadDateText(s, pos, result.Date)) return false;
  if (pos < s.size()) {
    if (!Expect(s, pos, ' ') || !ReadTimeText(s, pos, result.Time) || pos != s.size()) return false;
  }
  stamp = result;
  return true;
}

}  // namespace framework
