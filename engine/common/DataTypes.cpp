/*
 * Maps column types between SQL names, advanced types, base types and framework field types by
 * scanning one static table, and adds the type and calendar arithmetic that goes with them. Table
 * lookups return the first matching row, so row order decides which synonym or field type stands
 * for a type. The numeric range tests sort base types into kinds, and from those kinds the common
 * type of two operands is chosen. Date functions pass to the framework's calendar, while times are
 * plain millisecond counts. The only data held at file level is constant, so no call depends on an
 * earlier one.
 */
#include "engine/common/DataTypes.h"

#include <cctype>

#include "engine/common/Assert.h"
#include "engine/common/Exception.h"
#include "framework/DateTime.h"

namespace engine {

namespace {

// Order matters: the first row of an advanced type gives its SQL name, base type and field type,
// and the first row of a field type gives its advanced type. So atString is reported as STRING
// though VARCHAR is accepted, and ftSmallint leads to atSmallInt, not atShortInt. Repeated names
// such as FLOAT and BLOB exist to map further field types (ftBCD, ftOraBlob) and keep the same
// advanced type in every row.
constexpr TTesTypeRow Rows[TypeTableRowCount] = {
    {"CHAR", atFixedChar, btFixedChar, ftFixedChar},
    {"FIXEDCHAR", atFixedChar, btFixedChar, ftFixedChar},
    {"STRING", atString, btString, ftString},
    {"VARCHAR", atString, btString, ftString},
    {"VARCHAR2", atString, btString, ftString},
    {"WIDECHAR", atFixedWideChar, btFixedWideChar, ftWideString},
    {"FIXEDWIDECHAR", atFixedWideChar, btFixedWideChar, ftWideString},
    {"WIDESTRING", atWideString, btWideString, ftWideString},
    {"WIDEVARCHAR", atWideString, btWideString, ftWideString},
    {"SMALLINT", atSmallInt, btSmallInt, ftSmallint},
    {"SIGNEDINT16", atSmallInt, btSmallInt, ftSmallint},
    {"SHORTINT", atShortInt, btShortInt, ftSmallint},
    {"SIGNEDINT8", atShortInt, btShortInt, ftSmallint},
    {"INTEGER", atInteger, btInteger, ftInteger},
    {"SIGNEDINT32", atInteger, btInteger, ftInteger},
    {"LARGEINT", atLargeInt, btLargeInt, ftLargeint},
    {"INT64", atLargeInt, btLargeInt, ftLargeint},
    {"SIGNEDINT64", atLargeInt, btLargeInt, ftLargeint},
    {"WORD", atWord, btWord, ftWord},
    {"UNSIGNEDINT16", atWord, btWord, ftWord},
    {"BYTE", atByte, btByte, ftWord},
    {"UNSIGNEDINT8", atByte, btByte, ftWord},
    {"CARDINAL", atCardinal, btCardinal, ftLargeint},
    {"UNSIGNEDINT32", atCardinal, btCardinal, ftLargeint},
    {"AUTOINC", atAutoInc, btInteger, ftAutoInc},
    {"AUTOINCSHORTINT", atAutoIncShortInt, btShortInt, ftAutoInc},
    {"AUTOINCSMALLINT", atAutoIncSmallInt, btSmallInt, ftAutoInc},
    {"AUTOINCINTEGER", atAutoIncInteger, btInteger, ftAutoInc},
    {"AUTOINCLARGEINT", atAutoIncLargeInt, btLargeInt, ftLargeint},
    {"AUTOINCBYTE", atAutoIncByte, btByte, ftAutoInc},
    {"AUTOINCWORD", atAutoIncWord, btWord, ftAutoInc},
    {"AUTOINCCARDINAL", atAutoIncCardinal, btCardinal, ftAutoInc},
    {"FLOAT", atDouble, btDouble, ftFloat},
    {"FLOAT", atDouble, btDouble, ftBCD},
    {"SINGLE", atSingle, btSingle, ftFloat},
    {"DOUBLE", atDouble, btDouble, ftFloat},
    {"EXTENDED", atExtended, btExtended, ftFloat},
    {"LOGICAL", atLogical, btLogical, ftBoolean},
    {"BOOLEAN", atLogical, btLogical, ftBoolean},
    {"BOOL", atLogical, btLogical, ftBoolean},
    {"BIT", atLogical, btLogical, ftBoolean},
    {"CURRENCY", atCurrency, btCurrency, ftCurrency},
    {"MONEY", atCurrency, btCurrency, ftCurrency},
    {"DATE", atDate, btDate, ftDate},
    {"TIME", atTime, btTime, ftTime},
    {"DATETIME", atDateTime, btDateTime, ftDateTime},
    {"TIMESTAMP", atTimeStamp, btDateTime, ftTimeStamp},
    {"BYTES", atBytes, btBytes, ftBytes},
    {"VARBYTES", atVarBytes, btVarBytes, ftVarBytes},
    {"BLOB", atBlob, btBlob, ftBlob},
    {"BLOB", atBlob, btBlob, ftParadoxOle},
    {"BLOB", atBlob, btBlob, ftTypedBinary},
    {"BLOB", atBlob, btBlob, ftDBaseOle},
    {"BLOB", atBlob, btBlob, ftOraBlob},
    {"BLOB", atBlob, btBlob, ftOraClob},
    {"GRAPHIC", atGraphic, btBlob, ftGraphic},
    {"MEMO", atMemo, btMemo, ftMemo},
    {"CLOB", atMemo, btMemo, ftMemo},
    {"FORMATTEDMEMO", atFormattedMemo, btMemo, ftFmtMemo},
    {"WIDEMEMO", atWideMemo, btWideMemo, ftBlob},
    {"WIDECLOB", atWideMemo, btWideMemo, ftMemo},
    {"GUID", atGuid, btFixedChar, ftGuid},
};

// Not a name in the table, so passing it back to AdvancedTypeOfSqlName gives nullopt.
constexpr std::string_view UnknownName = "Unknown";

// Null means the type has no row; the callers turn that into their own unknown value.
const TTesTypeRow* FirstRowOfAdvanced(int advancedType) {
  for (const TTesTypeRow& row : Rows) {
    if (row.AdvancedType == advancedType) {
      return &row;
    }
  }
  return nullptr;
}

// Names must match in full apart from case; blanks are not trimmed.
bool SameNameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast keeps bytes above 127 from reaching toupper as negative values, which is undefined
    // where char is signed.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Groups base types for CommonBaseType, whose rules are written per pair of kinds.
enum class TKind { Text, Integer, Float, Currency, Logical, DateKind, Binary, Invalid };

// Memos count as Text, so they combine with strings, while blobs and byte strings are Binary. A
// value that no test recognises is Invalid and combines with nothing.
TKind KindOf(TTesBaseType type) {
  if (IsTextBase(type) || IsMemoBase(type)) return TKind::Text;
  if (IsIntegerBase(type)) return TKind::Integer;
  if (IsFloatBase(type)) return TKind::Float;
  if (type == btCurrency) return TKind::Currency;
  if (type == btLogical) return TKind::Logical;
  if (IsDateTimeBase(type)) return TKind::DateKind;
  if (type == btBlob || IsByteStringBase(type)) return TKind::Binary;
  return TKind::Invalid;
}

// Memo joins as 8-bit variable text and wide memo as wide variable text.
TTesBaseType AsText(TTesBaseType type) {
  if (type == btMemo) return btString;
  if (type == btWideMemo) return btWideString;
  return type;
}

// Any width other than 1, 2 or 4 gives the 8-byte type.
TTesBaseType SignedOfWidth(int width) {
  switch (width) {
    case 1: return btShortInt;
    case 2: return btSmallInt;
    case 4: return btInteger;
    default: return btLargeInt;
  }
}

// With equal signedness the wider operand wins. With mixed signedness the result must be signed
// and hold the whole unsigned range.
TTesBaseType CommonInteger(TTesBaseType a, TTesBaseType b) {
  const bool signedA = IsSignedIntegerBase(a);
  const bool signedB = IsSignedIntegerBase(b);
  if (signedA == signedB) {
    return IntegerWidth(a) >= IntegerWidth(b) ? a : b;
  }
  // A signed type wide enough for both: twice the unsigned width at least, so
  // that unsigned 32-bit with any signed type becomes signed 64-bit.
  const int signedWidth = signedA ? IntegerWidth(a) : IntegerWidth(b);
  const int unsignedWidth = signedA ? IntegerWidth(b) : IntegerWidth(a);
  // btByte with btShortInt: 2 * 1 exceeds 1, so btSmallInt. btWord with btInteger: 4 is not above
  // 2 * 2, so the width stays 4 and btInteger results.
  const int width = signedWidth > 2 * unsignedWidth ? signedWidth : 2 * unsignedWidth;
  return SignedOfWidth(width > 8 ? 8 : width);
}

}  // namespace

const TTesTypeRow* TypeTable() { return Rows; }

// Stopping at the first match is enough, since rows that share a name also share the advanced
// type.
std::optional<TTesAdvancedType> AdvancedTypeOfSqlName(std::string_view name) {
  for (const TTesTypeRow& row : Rows) {
    if (SameNameAscii(row.SqlName, name)) {
      return row.AdvancedType;
    }
  }
  return std::nullopt;
}

std::string_view SqlNameOfAdvancedType(int advancedType) {
  const TTesTypeRow* row = FirstRowOfAdvanced(advancedType);
  return row ? row->SqlName : UnknownName;
}

// Several advanced types may share a base type: atAutoInc and atInteger both give btInteger.
TTesBaseType BaseTypeOfAdvancedType(int advancedType) {
  const TTesTypeRow* row = FirstRowOfAdvanced(advancedType);
  return row ? row->BaseType : btUnknown;
}

// Not an exact inverse of FieldTypeOfAdvancedType: atWideMemo maps to ftBlob, but ftBlob maps back
// to atBlob, whose row comes first.
TTesAdvancedType AdvancedTypeOfFieldType(TFrameworkFieldType fieldType) {
  for (const TTesTypeRow& row : Rows) {
    if (row.FieldType == fieldType) {
      return row.AdvancedType;
    }
  }
  return atUnknown;
}

TFrameworkFieldType FieldTypeOfAdvancedType(int advancedType) {
  const TTesTypeRow* row = FirstRowOfAdvanced(advancedType);
  return row ? row->FieldType : ftUnknown;
}

// Names the base type by its first row, so btDouble reads FLOAT and btDateTime reads DATETIME.
std::string_view BaseTypeName(int baseType) {
  for (const TTesTypeRow& row : Rows) {
    if (row.BaseType == baseType) {
      return row.SqlName;
    }
  }
  return UnknownName;
}

// These seven tests take advanced type numbers, not base types, and the bounds are literal:
// renumbering the advanced types means changing them too. Auto-increment types lie outside
// IsIntegerType, and 23 and 24 belong to none of the groups.
bool IsStringType(int t) { return t >= 1 && t <= 4; }
bool IsByteStringType(int t) { return t == 29 || t == 30; }
bool IsIntegerType(int t) { return t >= 5 && t <= 11; }
bool IsAutoIncType(int t) { return t >= 12 && t <= 19; }
bool IsFloatType(int t) { return t >= 20 && t <= 22; }
bool IsDateTimeType(int t) { return t >= 25 && t <= 28; }
bool IsBlobType(int t) { return t >= 31 && t <= 35; }

// From here on the tests take base types. The range tests rely on the declaration order of the
// enumerators, so a new base type must be placed inside the right run.
bool IsValidBaseType(int t) { return t >= 1 && t <= BaseTypeCount; }
bool IsAnsiTextBase(int t) { return t == btFixedChar || t == btString; }
bool IsWideTextBase(int t) { return t == btFixedWideChar || t == btWideString; }
bool IsTextBase(int t) { return t >= btFixedChar && t <= btWideString; }
bool IsMemoBase(int t) { return t == btMemo || t == btWideMemo; }
bool IsIntegerBase(int t) { return t >= btShortInt && t <= btCardinal; }
bool IsSignedIntegerBase(int t) { return t >= btShortInt && t <= btLargeInt; }
bool IsFloatBase(int t) { return t >= btSingle && t <= btExtended; }
bool IsDateTimeBase(int t) { return t >= btDate && t <= btDateTime; }
bool IsByteStringBase(int t) { return t == btBytes || t == btVarBytes; }

// Width in bytes, or 0 for a type that is not an integer.
int IntegerWidth(int t) {
  switch (t) {
    case btShortInt:
    case btByte: return 1;
    case btSmallInt:
    case btWord: return 2;
    case btInteger:
    case btCardinal: return 4;
    case btLargeInt: return 8;
    default: return 0;
  }
}

// Finds the type to which both operands can be brought, or nullopt when they do not mix. The order
// of operands does not change the result. forComparison matters only for text against a date or
// time.
std::optional<TTesBaseType> CommonBaseType(TTesBaseType a, TTesBaseType b, bool forComparison) {
  const TKind kindA = KindOf(a);
  const TKind kindB = KindOf(b);
  if (kindA == TKind::Invalid || kindB == TKind::Invalid) {
    return std::nullopt;
  }
  // Must precede the Binary test, so that two blobs, or two values of the same byte string type,
  // are still accepted. Two memos come out as btString.
  if (a == b) {
    return AsText(a);
  }
  // Differing binary types do not mix, not even btBytes with btVarBytes.
  if (kindA == TKind::Binary || kindB == TKind::Binary) {
    return std::nullopt;
  }
  if (kindA == TKind::Text && kindB == TKind::Text) {
    const TTesBaseType textA = AsText(a);
    const TTesBaseType textB = AsText(b);
    // Wide text wins over 8-bit text and keeps its own form: btString with btFixedWideChar gives
    // btFixedWideChar.
    if (IsWideTextBase(textA) != IsWideTextBase(textB)) {
      return IsWideTextBase(textA) ? textA : textB;
    }
    // At equal character width, variable length wins over fixed.
    return (textA == btString || textA == btWideString) ? textA : textB;
  }
  if (kindB == TKind::Text) {
    // Text against text has returned already, so the swap puts the text first and recurses just
    // once.
    return CommonBaseType(b, a, forComparison);
  }
  if (kindA == TKind::Text) {
    switch (kindB) {
      case TKind::Integer:
      case TKind::Float:
      case TKind::Currency: return AsText(a);
      // A comparison is made as dates, so that it follows time and not spelling; otherwise the
      // result stays text.
      case TKind::DateKind: return forComparison ? b : AsText(a);
      default: return std::nullopt;
    }
  }
  if (kindA == TKind::Integer && kindB == TKind::Integer) {
    return CommonInteger(a, b);
  }
  // A logical mixes with integers, but with text, floats, currency and dates it ends in nullopt.
  if (kindA == TKind::Logical && kindB == TKind::Integer) return b;
  if (kindB == TKind::Logical && kindA == TKind::Integer) return a;
  if (kindA == TKind::Integer && (kindB == TKind::Float || kindB == TKind::Currency)) return b;
  if (kindB == TKind::Integer && (kindA == TKind::Float || kindA == TKind::Currency)) return a;
  // Relies on the float enumerators being declared in rising precision.
  if (kindA == TKind::Float && kindB == TKind::Float) return a > b ? a : b;
  if ((kindA == TKind::Float && kindB == TKind::Currency) || (kindA == TKind::Currency && kindB == TKind::Float)) {
    const TTesBaseType floatType = kindA == TKind::Float ? a : b;
    // btSingle has 4 bytes against currency's 8, so it is raised to btDouble.
    return floatType == btSingle ? btDouble : floatType;
  }
  if (kindA == TKind::Integer && kindB == TKind::DateKind) return b;
  if (kindB == TKind::Integer && kindA == TKind::DateKind) return a;
  // Equal types returned earlier, so this is a mix such as btDate with btTime, which needs both
  // parts.
  if (kindA == TKind::DateKind && kindB == TKind::DateKind) return btDateTime;
  return std::nullopt;
}

// Differs from the disk size only for blobs and memos, 10 bytes against 6; an unknown type raises
// the same error.
int32_t FieldMemorySize(int baseType, int32_t declaredSize) {
  switch (baseType) {
    case btBlob:
    case btMemo:
    case btWideMemo: return 10;
    default: return FieldDiskSize(baseType, declaredSize);
  }
}

// declaredSize counts only for text and byte strings, which take one extra unit: VARCHAR(50) needs
// 51 bytes, WIDEVARCHAR(50) 2 * 51 = 102.
int32_t FieldDiskSize(int baseType, int32_t declaredSize) {
  switch (baseType) {
    case btFixedChar:
    case btString:
    case btBytes:
    case btVarBytes: return declaredSize + 1;
    case btFixedWideChar:
    case btWideString: return 2 * (declaredSize + 1);
    case btShortInt:
    case btByte: return 1;
    case btSmallInt:
    case btWord:
    case btLogical: return 2;
    case btInteger:
    case btCardinal:
    case btSingle:
    case btDate:
    case btTime: return 4;
    case btLargeInt:
    case btDouble:
    case btDateTime:
    case btCurrency: return 8;
    case btExtended: return 10;
    case btBlob:
    case btMemo:
    case btWideMemo: return 6;
    default: RaiseTesError(native::N30050, std::to_string(baseType));
  }
}

// ---- calendar ------------------------------------------------------------
// The calendar is the framework's (framework/DateTime.h): one proleptic
// Gregorian day count for the engine, the datasets and the program.

bool IsLeapYear(int32_t year) { return framework::IsLeapYear(year); }

int32_t DaysInMonth(int32_t year, int32_t month) { return framework::DaysInMonth(year, month); }

bool IsValidDate(int32_t year, int32_t month, int32_t day) {
  int32_t dayNumber = 0;
  return framework::TryEncodeDate(year, month, day, dayNumber);
}

// The date must be valid; check doubtful input with IsValidDate first, because the assertion is
// compiled away under NDEBUG.
int32_t EncodeDate(int32_t year, int32_t month, int32_t day) {
  int32_t dayNumber = 0;
  const bool valid = framework::TryEncodeDate(year, month, day, dayNumber);
  TES_ASSERT(valid);
  return dayNumber;
}

TTesDate DecodeDate(int32_t dayNumber) {
  int year = 0;
  int month = 0;
  int day = 0;
  framework::DecodeDate(dayNumber, year, month, day);
  return {year, month, day};
}

// Day numbers start at 1, so the 0 that EncodeDate starts from is never a valid day.
bool IsValidDayNumber(int32_t dayNumber) { return dayNumber >= 1 && dayNumber <= MaxDayNumber; }

// Neither 24:00 nor a leap second (second 60) is accepted.
bool IsValidTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && millisecond >= 0 &&
         millisecond < 1000;
}

// Milliseconds since midnight, with no range check: 13:45:30.250 becomes 825 minutes, 49530
// seconds, then 49530250. The largest valid time, 86399999, fits easily.
int32_t EncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond) {
  return ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
}

// Undoes EncodeTime: 49530250 / 60000 is 825, and 825 % 60 gives minute 45. Hours are not wrapped,
// so 86400000 decodes as hour 24.
TTesTime DecodeTime(int32_t milliseconds) {
  return {milliseconds / 3600000, milliseconds / 60000 % 60, milliseconds / 1000 % 60, milliseconds % 1000};
}

// Gives 1 for Monday to 7 for Sunday: day 7 gives 7 and day 8 gives 1. Day numbers must be 1 or
// more, since % keeps the sign of a negative value.
int32_t DayOfWeek(int32_t dayNumber) {
  // Day 1 (1 January 0001) was a Monday.
  return (dayNumber - 1) % 7 + 1;
}

// Counts from 1 on 1 January, so 1 March is 60, or 61 in a leap year.
int32_t DayOfYear(int32_t dayNumber) {
  const TTesDate date = DecodeDate(dayNumber);
  return dayNumber - EncodeDate(date.Year, 1, 1) + 1;
}

}  // namespace engine
