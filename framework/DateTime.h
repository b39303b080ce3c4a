// Dates and times of the framework.
//
// TDateTime is the program-facing form: days since 1899-12-30 as a double, with
// the time of day as the fraction (for dates before 1899-12-30 the fraction still
// counts forward from midnight, so -1.25 is 1899-12-29 06:00). Fields carry dates
// in their native forms instead (FieldType.h): a day number, 1 = 0001-01-01, and
// milliseconds since midnight; the helpers here convert between the two.
// Text forms are "YYYY-MM-DD", "HH:MM:SS" (".zzz" added when there are
// milliseconds) and both joined by one blank; a date-time at midnight shows as
// its date alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace framework {

using TDateTime = double;

inline constexpr int32_t MSecsPerDay = 86400000;
// Day number of 1899-12-30, TDateTime 0.
inline constexpr int32_t DateDelta = 693594;

struct TTimeStamp {
  int32_t Date = 0;  // day number, 1 = 0001-01-01
  int32_t Time = 0;  // milliseconds since midnight
};

// The proleptic Gregorian calendar; the engine's day numbers are these too.
bool IsLeapYear(int year);
// 0 for a month outside 1..12.
int DaysInMonth(int year, int month);
// Day number of a calendar date; false for a date that does not exist or lies
// outside the years 1..9999.
bool TryEncodeDate(int year, int month, int day, int32_t& dayNumber);
void DecodeDate(int32_t dayNumber, int& year, int& month, int& day);
bool TryEncodeTime(int hour, int minute, int second, int msec, int32_t& msecs);

TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

std::string DateToText(int32_t dayNumber);
std::string TimeToText(int32_t msecs);
std::string TimeStampToText(const TTimeStamp& stamp);

// Parse the text forms above (surrounding blanks allowed); false on misfit.
bool TextToDate(std::string_view text, int32_t& dayNumber);
bool TextToTime(std::string_view text, int32_t& msecs);
bool TextToTimeStamp(std::string_view text, TTimeStamp& stamp);

// The strict forms read at pos, for readers that parse around them (the SQL
// literals DATE '...' and TIME '...'): exactly "YYYY-MM-DD" and "HH:MM:SS" with
// an optional ".zzz", no blanks. pos moves past what was read; false when the
// text there does not fit or names no date or time.
bool ReadDateText(std::string_view text, std::size_t& pos, int32_t& dayNumber);
bool ReadTimeText(std::string_view text, std::size_t& pos, int32_t& msecs);

}  // namespace framework
