/*
 * Checks the numbering of the engine's data types and the conversions that rest on it: names,
 * field types, groups, common types, storage sizes and calendar values. Two numberings run side by
 * side, a finer advanced type and a coarser base type, and a row of the type table ties an SQL
 * name to both. The tests walk local case tables or whole number ranges and share no state, so
 * their order does not matter. Dates are handled as day numbers and times as one encoded value,
 * and both are checked by converting there and back.
 */
#include "engine/common/DataTypes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/common/Exception.h"

namespace engine {
namespace {

TEST(DataTypesTest, TheTypeTableRowsAndTheirOrder) {
  const TTesTypeRow* rows = TypeTable();
  EXPECT_EQ(rows[0].SqlName, "CHAR");
  EXPECT_EQ(rows[TypeTableRowCount - 1].SqlName, "GUID");
  std::multiset<std::string_view> names;
  for (int i = 0; i < TypeTableRowCount; ++i) {
    names.insert(rows[i].SqlName);
    // Every row of an advanced type agrees on its base type.
    EXPECT_EQ(BaseTypeOfAdvancedType(rows[i].AdvancedType), rows[i].BaseType) << rows[i].SqlName;
  }
  // FLOAT and BLOB are the only names with several rows (one per field type).
  EXPECT_EQ(names.count("FLOAT"), 2u);
  EXPECT_EQ(names.count("BLOB"), 6u);
  // FLOAT has two rows and BLOB six, which makes 1 + 5 = 6 repeated rows. If a set of the names is
  // smaller than the row count by exactly 6, no other name occurs twice.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), size_t(TypeTableRowCount - 6));
}

// Several SQL names may share one advanced type, so going from name to number and back need not
// return the same name. VARCHAR2 gives 2, but 2 gives STRING, the name in the first row of that
// type. Reordering the table rows can therefore change the names reported for types.
TEST(DataTypesTest, SqlNamesAndTheFirstRowRule) {
  struct TCase {
    const char* Name;
    int Advanced;
    int Base;
  };
  const TCase cases[] = {
      {"varchar", 2, 3},     {"VARCHAR2", 2, 3},        {"Char", 1, 1},       {"fixedwidechar", 3, 2},
      {"INT64", 8, 8},       {"unsignedint32", 11, 11}, {"AUTOINC", 12, 7},   {"autoincbyte", 17, 9},
      {"FLOAT", 21, 13},     {"single", 20, 12},        {"bit", 23, 21},      {"MONEY", 24, 22},
      {"TIMESTAMP", 28, 17}, {"CLOB", 33, 19},          {"WIDECLOB", 35, 20}, {"guid", 36, 1},
  };
  for (const TCase& c : cases) {
    // The mixed spellings in the table, such as varchar and Char, show that the lookup ignores
    // case. The assertion ends the test on a missing name, because the optional is dereferenced
    // right after it.
    const auto advanced = AdvancedTypeOfSqlName(c.Name);
    ASSERT_TRUE(advanced.has_value()) << c.Name;
    EXPECT_EQ(*advanced, c.Advanced) << c.Name;
    EXPECT_EQ(BaseTypeOfAdvancedType(*advanced), c.Base) << c.Name;
  }
  // An unknown name yields an empty optional, while an unknown number below yields the text
  // Unknown or btUnknown.
  EXPECT_FALSE(AdvancedTypeOfSqlName("NUMBER").has_value());
  EXPECT_FALSE(AdvancedTypeOfSqlName("").has_value());

  EXPECT_EQ(SqlNameOfAdvancedType(2), "STRING");
  EXPECT_EQ(SqlNameOfAdvancedType(21), "FLOAT");
  EXPECT_EQ(SqlNameOfAdvancedType(35), "WIDEMEMO");
  EXPECT_EQ(SqlNameOfAdvancedType(0), "Unknown");
  // Advanced types run from 1 to 36, so 0 and 37 are the nearest values outside on either side.
  EXPECT_EQ(SqlNameOfAdvancedType(37), "Unknown");
  EXPECT_EQ(BaseTypeOfAdvancedType(37), btUnknown);

  // A value's type name is the first row with its base type.
  EXPECT_EQ(BaseTypeName(btFixedChar), "CHAR");
  EXPECT_EQ(BaseTypeName(btShortInt), "SHORTINT");
  EXPECT_EQ(BaseTypeName(btInteger), "INTEGER");
  EXPECT_EQ(BaseTypeName(btDouble), "FLOAT");
  EXPECT_EQ(BaseTypeName(btDateTime), "DATETIME");
  EXPECT_EQ(BaseTypeName(btBlob), "BLOB");
  EXPECT_EQ(BaseTypeName(btWideMemo), "WIDEMEMO");
  EXPECT_EQ(BaseTypeName(25), "Unknown");
  EXPECT_EQ(BaseTypeName(0), "Unknown");
}

// The two mappings are not inverses of each other. ftBCD and ftFloat both become 21, ftBlob and
// ftOraClob both become 31, and advanced types 3 and 4 both return to ftWideString. A field type
// with no engine counterpart, such as ftCursor, becomes 0, and 0 turns back into ftUnknown.
TEST(DataTypesTest, FrameworkFieldTypesBothWays) {
  struct TToAdvanced {
    TFrameworkFieldType Field;
    int Advanced;
  };
  const TToAdvanced toAdvanced[] = {
      {ftString, 2},   {ftFixedChar, 1}, {ftWideString, 3}, {ftSmallint, 6},   {ftWord, 10},  {ftLargeint, 8},
      {ftAutoInc, 12}, {ftFloat, 21},    {ftBCD, 21},       {ftBoolean, 23},   {ftBlob, 31},  {ftOraClob, 31},
      {ftMemo, 33},    {ftFmtMemo, 34},  {ftGuid, 36},      {ftTimeStamp, 28}, {ftCursor, 0}, {ftVariant, 0},
  };
  for (const TToAdvanced& c : toAdvanced) {
    EXPECT_EQ(AdvancedTypeOfFieldType(c.Field), c.Advanced) << int(c.Field);
  }
  struct TToField {
    int Advanced;
    TFrameworkFieldType Field;
  };
  // The way back can lose detail: 35 is named WIDEMEMO by the type table, yet as a field type it
  // comes out as plain ftBlob.
  const TToField toField[] = {
      {3, ftWideString}, {4, ftWideString}, {5, ftSmallint}, {9, ftWord},     {11, ftLargeint},  {16, ftLargeint},
      {19, ftAutoInc},   {20, ftFloat},     {35, ftBlob},    {32, ftGraphic}, {28, ftTimeStamp}, {0, ftUnknown},
  };
  for (const TToField& c : toField) {
    EXPECT_EQ(FieldTypeOfAdvancedType(c.Advanced), c.Field) << c.Advanced;
  }
}

TEST(DataTypesTest, TypeGroups) {
  // The sweep goes one step beyond both ends of the valid range, so a group that grew at an edge
  // would fail here. The groups do not overlap, and 0, 23, 24, 36 and 37 belong to none of them.
  for (int t = 0; t <= 37; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(IsStringType(t), t >= 1 && t <= 4);
    EXPECT_EQ(IsIntegerType(t), t >= 5 && t <= 11);
    EXPECT_EQ(IsAutoIncType(t), t >= 12 && t <= 19);
    EXPECT_EQ(IsFloatType(t), t >= 20 && t <= 22);
    EXPECT_EQ(IsDateTimeType(t), t >= 25 && t <= 28);
    EXPECT_EQ(IsByteStringType(t), t == 29 || t == 30);
    EXPECT_EQ(IsBlobType(t), t >= 31 && t <= 35);
  }
  EXPECT_EQ(BaseTypeOfAdvancedType(atGuid), btFixedChar);
  // A GUID is stored as fixed-length text of 38 characters, which takes 39 bytes in the storage
  // size cases below.
  EXPECT_EQ(GuidStringLength, 38);
}

TEST(DataTypesTest, CommonTypes) {
  struct TCase {
    TTesBaseType A;
    TTesBaseType B;
    bool ForComparison;
    int Expected;  // 0 = none
  };
  // Mixed signed and unsigned integers widen until both ranges fit: btCardinal with btInteger
  // needs btLargeInt, and btByte with btShortInt needs btSmallInt. The flag matters for text with
  // a date: a comparison reads the text as a date, whereas otherwise the result is btString. Two
  // memos compare as strings, but a BLOB pairs with nothing except another BLOB here.
  const TCase cases[] = {
      {btFixedChar, btString, true, btString},
      {btString, btFixedWideChar, true, btFixedWideChar},
      {btFixedChar, btWideString, true, btWideString},
      {btFixedWideChar, btWideString, true, btWideString},
      {btMemo, btFixedChar, true, btString},
      {btWideMemo, btString, true, btWideString},
      {btMemo, btMemo, true, btString},
      {btWideMemo, btWideMemo, true, btWideString},
      {btString, btInteger, true, btString},
      {btDouble, btFixedChar, false, btFixedChar},
      {btString, btCurrency, true, btString},
      {btString, btDate, true, btDate},
      {btDateTime, btString, true, btDateTime},
      {btString, btDate, false, btString},
      {btInteger, btSmallInt, true, btInteger},
      {btCardinal, btInteger, true, btLargeInt},
      {btShortInt, btCardinal, true, btLargeInt},
      {btByte, btShortInt, true, btSmallInt},
      {btWord, btSmallInt, true, btInteger},
      {btByte, btInteger, true, btInteger},
      {btByte, btWord, true, btWord},
      {btLogical, btSmallInt, true, btSmallInt},
      {btInteger, btDouble, true, btDouble},
      {btCurrency, btLargeInt, true, btCurrency},
      {btSingle, btDouble, true, btDouble},
      {btSingle, btCurrency, true, btDouble},
      {btInteger, btDate, true, btDate},
      {btLargeInt, btDateTime, false, btDateTime},
      {btDate, btDateTime, true, btDateTime},
      {btBlob, btString, true, 0},
      {btBytes, btString, true, 0},
      {btBytes, btVarBytes, true, 0},
      {btBlob, btInteger, false, 0},
      {btBlob, btBlob, true, btBlob},
      {btLogical, btString, true, 0},
      {btLogical, btDouble, true, 0},
      {btDouble, btDate, true, 0},
      {btUnknown, btInteger, true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.A) + " with " + std::to_string(c.B));
    const auto common = CommonBaseType(c.A, c.B, c.ForComparison);
    EXPECT_EQ(common.has_value() ? int(*common) : 0, c.Expected);
    // The common type must not depend on operand order, so each pair is also asked for the other
    // way round.
    const auto swapped = CommonBaseType(c.B, c.A, c.ForComparison);
    EXPECT_EQ(swapped.has_value() ? int(*swapped) : 0, c.Expected);
  }
}

TEST(DataTypesTest, FieldStorageSizes) {
  struct TCase {
    int Base;
    int32_t Declared;
    int32_t Disk;
    int32_t Memory;
  };
  // Text takes one more character than declared, so 50 becomes 51 bytes, and wide text counts two
  // bytes per character: (10 + 1) * 2 = 22. Memos and BLOBs differ between disk and memory, 6
  // against 10 bytes, so the two sizes are not interchangeable.
  const TCase cases[] = {
      {btString, 50, 51, 51}, {btFixedChar, 38, 39, 39}, {btWideString, 10, 22, 22}, {btShortInt, 0, 1, 1},
      {btWord, 0, 2, 2},      {btInteger, 0, 4, 4},      {btLargeInt, 0, 8, 8},      {btExtended, 0, 10, 10},
      {btDate, 0, 4, 4},      {btDateTime, 0, 8, 8},     {btLogical, 0, 2, 2},       {btCurrency, 0, 8, 8},
      {btMemo, 0, 6, 10},     {btBlob, 0, 6, 10},        {btBytes, 16, 17, 17},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FieldDiskSize(c.Base, c.Declared), c.Disk) << c.Base;
    EXPECT_EQ(FieldMemorySize(c.Base, c.Declared), c.Memory) << c.Base;
  }
  // Base type 25 has no size, and the call must raise instead of returning one. FAIL is reached
  // only when nothing was thrown.
  try {
    FieldDiskSize(25, 0);
    FAIL() << "no error for base type 25";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 30050);
    EXPECT_STREQ(e.what(), "Unknown DataType: '25' - Native error: 30050");
  }
}

TEST(DataTypesTest, CalendarWords) {
  // Day numbers start at 1 for the first day of year 1, which leaves 0 outside the valid days.
  EXPECT_EQ(EncodeDate(1, 1, 1), 1);
  EXPECT_EQ(EncodeDate(1899, 12, 30), ZeroDateDayNumber);
  EXPECT_EQ(EncodeDate(9999, 12, 31), MaxDayNumber);
  EXPECT_EQ(EncodeDate(1970, 1, 1) - EncodeDate(1969, 12, 31), 1);
  // Weekdays count from Monday as 1 to Sunday as 7.
  EXPECT_EQ(DayOfWeek(EncodeDate(2007, 12, 31)), 1);  // a Monday
  EXPECT_EQ(DayOfWeek(EncodeDate(1970, 1, 1)), 4);    // a Thursday
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 20)), 7);  // a Sunday
  EXPECT_EQ(DayOfYear(EncodeDate(2008, 12, 31)), 366);
  EXPECT_EQ(DayOfYear(EncodeDate(2007, 12, 31)), 365);
  // Century years are leap years only when divisible by 400, so 2000 has a 29 February and 1900
  // does not.
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_FALSE(IsValidDate(2007, 4, 31));
  EXPECT_FALSE(IsValidDate(0, 1, 1));
  EXPECT_FALSE(IsValidDate(10000, 1, 1));
  // Every 97th day from the first to the last decodes and encodes back, and the
  // days between two neighbours step through the calendar without gaps.
  int32_t previous = 0;
  for (int32_t day = 1; day <= MaxDayNumber; day += 97) {
    const TTesDate date = DecodeDate(day);
    ASSERT_TRUE(IsValidDate(date.Year, date.Month, date.Day)) << day;
    ASSERT_EQ(EncodeDate(date.Year, date.Month, date.Day), day);
    ASSERT_EQ(day - previous, previous == 0 ? 1 : 97);
    previous = day;
  }
  // The steps of 97 need not land on the final day, so the upper end is decoded separately.
  const TTesDate last = DecodeDate(MaxDayNumber);
  EXPECT_EQ(last.Year * 10000 + last.Month * 100 + last.Day, 99991231);
  const TTesTime time = DecodeTime(EncodeTime(23, 59, 58, 999));
  // The parts are packed into one decimal number, so a single comparison covers all four:
  // 23:59:58.999 becomes 235958999.
  EXPECT_EQ(time.Hour * 10000000 + time.Minute * 100000 + time.Second * 1000 + time.Millisecond, 235958999);
  EXPECT_FALSE(IsValidTime(24, 0, 0, 0));
  EXPECT_FALSE(IsValidTime(0, 60, 0, 0));
}

}  // namespace
}  // namespace engine
