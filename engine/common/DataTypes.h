// The engine's data types.
//
// Two numeric codes name a type. The advanced type (1-36) is what table metadata
// keeps and what expressions report; the base type (1-24) is how a value is held
// and stored. The type table below ties SQL names, advanced types, base types and
// the framework's field types together; it has 62 rows in a fixed order, and where
// a name, an advanced type or a field type occurs in several rows the first row
// wins (an advanced type's name is its first row's name; a field type maps to the
// advanced type of the first row that lists it, and back).
//
// Dates and times are held as the records store them:
//   date       int32  day number: 1 January 0001 is day 1 (proleptic Gregorian)
//   time       int32  milliseconds since midnight, 0 .. 86399999
//   date-time  8 bytes: the date word, then the time word
//
// Field storage sizes (n = declared size):
//   base 1, 3, 23, 24   n + 1            base 2, 4   2 x (n + 1)
//   base 5, 9           1                base 6, 10, 21   2
//   base 7, 11, 12, 15, 16   4           base 8, 13, 17, 22   8
//   base 14             10               base 18, 19, 20   6 on disk, 10 in memory
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

enum TTesBaseType : uint8_t {
  btUnknown = 0,
  btFixedChar = 1,
  btFixedWideChar = 2,
  btString = 3,
  btWideString = 4,
  btShortInt = 5,
  btSmallInt = 6,
  btInteger = 7,
  btLargeInt = 8,
  btByte = 9,
  btWord = 10,
  btCardinal = 11,
  btSingle = 12,
  btDouble = 13,
  btExtended = 14,
  btDate = 15,
  btTime = 16,
  btDateTime = 17,
  btBlob = 18,
  btMemo = 19,
  btWideMemo = 20,
  btLogical = 21,
  btCurrency = 22,
  btBytes = 23,
  btVarBytes = 24,
};
inline constexpr int BaseTypeCount = 24;

enum TTesAdvancedType : uint8_t {
  atUnknown = 0,
  atFixedChar = 1,
  atString = 2,
  atFixedWideChar = 3,
  atWideString = 4,
  atShortInt = 5,
  atSmallInt = 6,
  atInteger = 7,
  atLargeInt = 8,
  atByte = 9,
  atWord = 10,
  atCardinal = 11,
  atAutoInc = 12,
  atAutoIncShortInt = 13,
  atAutoIncSmallInt = 14,
  atAutoIncInteger = 15,
  atAutoIncLargeInt = 16,
  atAutoIncByte = 17,
  atAutoIncWord = 18,
  atAutoIncCardinal = 19,
  atSingle = 20,
  atDouble = 21,
  atExtended = 22,
  atLogical = 23,
  atCurrency = 24,
  atDate = 25,
  atTime = 26,
  atDateTime = 27,
  atTimeStamp = 28,
  atBytes = 29,
  atVarBytes = 30,
  atBlob = 31,
  atGraphic = 32,
  atMemo = 33,
  atFormattedMemo = 34,
  atWideMemo = 35,
  atGuid = 36,
};
inline constexpr int AdvancedTypeCount = 36;

// The field types of the dataset framework, in the framework's order.
enum TFrameworkFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
};

struct TTesTypeRow {
  std::string_view SqlName;
  TTesAdvancedType AdvancedType;
  TTesBaseType BaseType;
  TFrameworkFieldType FieldType;
};

inline constexpr int TypeTableRowCount = 62;
// The rows in table order.
const TTesTypeRow* TypeTable();

// An SQL type name, compared without case; none when the name is no type.
std::optional<TTesAdvancedType> AdvancedTypeOfSqlName(std::string_view name);
// The first row's name of an advanced type; "Unknown" for codes outside 1-36.
std::string_view SqlNameOfAdvancedType(int advancedType);
// btUnknown for codes outside 1-36.
TTesBaseType BaseTypeOfAdvancedType(int advancedType);
// atUnknown for field types no row lists.
TTesAdvancedType AdvancedTypeOfFieldType(TFrameworkFieldType fieldType);
TFrameworkFieldType FieldTypeOfAdvancedType(int advancedType);
// The first SQL name of a base type (the name of the first row with that base
// type); "Unknown" for codes outside 1-24. This is the name values report.
std::string_view BaseTypeName(int baseType);

// Groups of advanced types.
bool IsStringType(int advancedType);      // 1-4
bool IsByteStringType(int advancedType);  // 29-30
bool IsIntegerType(int advancedType);     // 5-11
bool IsAutoIncType(int advancedType);     // 12-19
bool IsFloatType(int advancedType);       // 20-22
bool IsDateTimeType(int advancedType);    // 25-28
bool IsBlobType(int advancedType);        // 31-35
inline constexpr int GuidStringLength = 38;

// Groups of base types.
bool IsValidBaseType(int baseType);
bool IsAnsiTextBase(int baseType);       // 1, 3
bool IsWideTextBase(int baseType);       // 2, 4
bool IsTextBase(int baseType);           // 1-4
bool IsMemoBase(int baseType);           // 19, 20
bool IsIntegerBase(int baseType);        // 5-11
bool IsSignedIntegerBase(int baseType);  // 5-8
bool IsFloatBase(int baseType);          // 12-14
bool IsDateTimeBase(int baseType);       // 15-17
bool IsByteStringBase(int baseType);     // 23, 24
// The width in bytes of an integer base type; 0 for others.
int IntegerWidth(int baseType);

// The common type of two base types, for comparison (text with a date kind is
// read as that date kind) or for arithmetic and other uses (text stays text).
// None when the two cannot meet (BLOBs and byte strings with anything else).
std::optional<TTesBaseType> CommonBaseType(TTesBaseType a, TTesBaseType b, bool forComparison);

// Field storage sizes of the record layout; a base type outside 1-24 fails
// with 30050 "Unknown DataType".
int32_t FieldDiskSize(int baseType, int32_t declaredSize);
int32_t FieldMemorySize(int baseType, int32_t declaredSize);

// Calendar of the stored date and time words.
struct TTesDate {
  int32_t Year;
  int32_t Month;
  int32_t Day;
};
struct TTesTime {
  int32_t Hour;
  int32_t Minute;
  int32_t Second;
  int32_t Millisecond;
};
struct TTesDateTime {
  int32_t Date = 0;
  int32_t Time = 0;
  friend bool operator==(const TTesDateTime&, const TTesDateTime&) = default;
};

inline constexpr int32_t MillisecondsPerDay = 86400000;
// The day number of 30 December 1899, the date part of a time that stands alone
// and the origin of the framework's floating-point date-times.
inline constexpr int32_t ZeroDateDayNumber = 693594;

bool IsLeapYear(int32_t year);
int32_t DaysInMonth(int32_t year, int32_t month);
bool IsValidDate(int32_t year, int32_t month, int32_t day);  // years 1-9999
// Day number of a valid date (IsValidDate); 0 for any other.
int32_t EncodeDate(int32_t year, int32_t month, int32_t day);
// Date of a day number in 1 .. day number of 31 December 9999.
TTesDate DecodeDate(int32_t dayNumber);
bool IsValidDayNumber(int32_t dayNumber);
inline constexpr int32_t MaxDayNumber = 3652059;  // 31 December 9999
bool IsValidTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond);
int32_t EncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond);
TTesTime DecodeTime(int32_t milliseconds);
// ISO weekday, Monday = 1 .. Sunday = 7.
int32_t DayOfWeek(int32_t dayNumber);
// 1 for 1 January.
int32_t DayOfYear(int32_t dayNumber);

}  // namespace engine
