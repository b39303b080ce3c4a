/*
 * Checks the arithmetic of variants: which type a result takes, how NULL spreads, how dates move
 * by days, and which error stops an operation. Small helpers build operands of a fixed type,
 * because the result type follows from the operand types and sometimes from the value. Expected
 * values are compared as text together with the type, and failures are compared as complete
 * messages obtained through ErrorOf.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/common/Exception.h"
#include "engine/common/Variant.h"

namespace engine {
namespace {

TTesVariant Int(int32_t value) {
  TTesVariant v;
  v.SetAsInteger(value);
  return v;
}
TTesVariant Big(int64_t value) {
  TTesVariant v;
  v.SetAsLargeInt(value);
  return v;
}
TTesVariant Float(double value) {
  TTesVariant v;
  v.SetAsDouble(value);
  return v;
}
TTesVariant Text(std::string_view text) {
  TTesVariant v;
  v.SetAsString(text);
  return v;
}

// Runs the call and turns an engine exception into its message, so that a whole table of failures
// can be checked by comparing strings. A call that raises nothing returns a fixed text that
// matches none of the expected messages. Exceptions of unrelated types are not caught and pass on
// to the test framework.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ETesException& e) {
    return e.what();
  }
  return "no error";
}

TEST(VariantArithmeticTest, ResultsAndTheirTypes) {
  TTesVariant smallA, smallB, cardinal, byte, yes, currency, single;
  smallA.SetAsSmallInt(30000);
  smallB.SetAsSmallInt(2);
  cardinal.SetAsCardinal(4000000000u);
  byte.SetAsByte(200);
  yes.SetAsLogical(true);
  currency.SetAsCurrency(10.25);
  single.SetAsSingle(1.5f);
  struct TCase {
    std::string Name;
    TTesVariant Result;
    TTesBaseType Type;
    std::string Text;
  };
  // Integer division cuts towards zero, so -7/2 gives -3. A small integer sum stays small while it
  // fits: 2 + 2 remains btSmallInt, but 30000 + 30000 = 60000 exceeds 32767 and becomes
  // btLargeInt. The results are computed while this table is built, so an exception from one of
  // them ends the test before the loop starts.
  const TCase cases[] = {
      {"2+3", Int(2).Add(Int(3)), btInteger, "5"},
      {"2-3", Int(2).Subtract(Int(3)), btInteger, "-1"},
      {"6*7", Int(6).Multiply(Int(7)), btInteger, "42"},
      {"7/2 of integers", Int(7).Divide(Int(2)), btInteger, "3"},
      {"-7/2 of integers", Int(-7).Divide(Int(2)), btInteger, "-3"},
      {"7.0/2", Float(7).Divide(Int(2)), btDouble, "3.5"},
      {"smallint kept", smallB.Add(smallB), btSmallInt, "4"},
      {"smallint leaving its range", smallA.Add(smallA), btLargeInt, "60000"},
      {"cardinal with integer", cardinal.Add(Int(1)), btLargeInt, "4000000001"},
      {"byte below zero", byte.Subtract(Int(201)), btInteger, "-1"},
      {"logical with integer", yes.Add(Int(1)), btInteger, "2"},
      {"currency", currency.Multiply(Int(2)), btCurrency, "20.5"},
      {"single with double", single.Add(Float(0.25)), btDouble, "1.75"},
      {"single", single.Multiply(single), btSingle, "2.25"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Result.DataType(), c.Type);
    EXPECT_EQ(c.Result.AsString(), c.Text);
  }
}

TEST(VariantArithmeticTest, NullInAnyOperandGivesNull) {
  TTesVariant null;
  null.SetNull(btInteger);
  EXPECT_TRUE(Int(1).Add(null).IsNull());
  EXPECT_TRUE(null.Multiply(Float(2)).IsNull());
  // A NULL result still has the type the operation would have given: an integer NULL times a
  // double is a double NULL.
  EXPECT_EQ(null.Multiply(Float(2)).DataType(), btDouble);
  // NULL takes precedence over the zero divisor, so no division error is raised.
  EXPECT_TRUE(null.Divide(Int(0)).IsNull());
  EXPECT_TRUE(null.Negate().IsNull());
  EXPECT_TRUE(TTesVariant().Negate().IsNull());
}

TEST(VariantArithmeticTest, DatesMoveByDays) {
  TTesVariant date, later, dateTime, time;
  date.SetAsDate(EncodeDate(2007, 12, 31));
  later.SetAsDate(EncodeDate(2008, 3, 1));
  dateTime.SetAsDateTime({EncodeDate(2007, 12, 31), EncodeTime(18, 0, 0, 0)});
  time.SetAsTime(EncodeTime(23, 0, 0, 0));
  EXPECT_EQ(date.Add(Int(1)).AsString(), "2008-01-01");
  EXPECT_EQ(date.Add(Int(1)).DataType(), btDate);
  // The number may stand on either side of the plus sign. 31 days of January and 29 of February
  // make 60, which lands on the leap day of 2008.
  EXPECT_EQ(Int(60).Add(date).AsString(), "2008-02-29");
  EXPECT_EQ(date.Subtract(Int(365)).AsString(), "2006-12-31");
  // Subtracting two dates gives a count of days, not a date.
  EXPECT_EQ(later.Subtract(date).AsLargeInt(), 61);
  // A fraction is a part of a day: 0.25 is six hours, which carries 18:00 over midnight into the
  // next date.
  EXPECT_EQ(dateTime.Add(Float(0.25)).AsString(), "2008-01-01 00:00:00");
  EXPECT_DOUBLE_EQ(dateTime.Subtract(date).AsDouble(), 0.75);
  // A time has no date to carry into, so 23:00 plus two hours wraps round to 01:00.
  EXPECT_EQ(time.Add(Float(2.0 / 24)).AsString(), "01:00:00");
  EXPECT_EQ(ErrorOf([&] { date.Multiply(Int(2)); }),
            "Not numeric argument in numeric operator '*' - Native error: 30126");
  EXPECT_EQ(ErrorOf([&] { date.Add(later); }), "Not numeric argument in numeric operator '+' - Native error: 30124");
  EXPECT_EQ(ErrorOf([&] { time.Add(Float(std::nan(""))); }),
            "Cannot cast from 'FLOAT' to 'TIME' - Native error: 30051");
  TTesVariant last;
  last.SetAsDate(MaxDayNumber);
  // Going past the last valid day is reported as a failed cast, and the message names EXTENDED and
  // DATETIME although the operands are a date and an integer.
  EXPECT_EQ(ErrorOf([&] { last.Add(Int(1)); }), "Cannot cast from 'EXTENDED' to 'DATETIME' - Native error: 30051");
}

TEST(VariantArithmeticTest, NonNumbersFailByOperator) {
  TTesVariant blob, yes;
  blob.SetAsBytes({1});
  yes.SetAsLogical(true);
  struct TCase {
    std::function<void()> Call;
    const char* Message;
  };
  // Text is never read as a number here, not even "2" times "3". A logical value works beside an
  // integer, as in the earlier case giving 2, but two logicals cannot be added. Each binary
  // operator has its own error number, and negation has a separate one that also names the type.
  const TCase cases[] = {
      {[&] { Text("a").Add(Int(1)); }, "Not numeric argument in numeric operator '+' - Native error: 30124"},
      {[&] { Int(1).Subtract(Text("a")); }, "Not numeric argument in numeric operator '-' - Native error: 30125"},
      {[&] { Text("2").Multiply(Text("3")); }, "Not numeric argument in numeric operator '*' - Native error: 30126"},
      {[&] { Text("a").Divide(Int(1)); }, "Not numeric argument in numeric operator '/' - Native error: 30127"},
      {[&] { yes.Add(yes); }, "Not numeric argument in numeric operator '+' - Native error: 30124"},
      {[&] { blob.Add(Int(1)); }, "Not numeric argument in numeric operator '+' - Native error: 30124"},
      {[&] { Text("x").Negate(); }, "Cannot invert value with not numeric type 'STRING' - Native error: 30123"},
      {[&] { yes.Negate(); }, "Cannot invert value with not numeric type 'LOGICAL' - Native error: 30123"},
      {[&] { blob.Negate(); }, "Cannot invert value with not numeric type 'BLOB' - Native error: 30123"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ErrorOf(c.Call), c.Message);
  }
}

TEST(VariantArithmeticTest, DivisionByZeroAndOverflow) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  const int64_t min = std::numeric_limits<int64_t>::min();
  struct TCase {
    std::function<void()> Call;
    const char* Message;
  };
  // Division by zero and overflow share the number 30128, so only the text tells them apart. The
  // smallest 64-bit integer has no positive counterpart, which is why both negating it and
  // dividing it by -1 overflow.
  const TCase cases[] = {
      {[&] { Int(7).Divide(Int(0)); }, "Division error: Division by zero - Native error: 30128"},
      {[&] { Float(7).Divide(Float(0)); }, "Division error: Division by zero - Native error: 30128"},
      // An overflow names itself and the operation, with the number overflow had.
      {[&] { Big(max).Add(Int(1)); },
       "Integer overflow: 9223372036854775807 + 1 does not fit in a 64-bit integer - Native error: 30128"},
      {[&] { Big(min).Subtract(Int(1)); },
       "Integer overflow: -9223372036854775808 - 1 does not fit in a 64-bit integer - Native error: 30128"},
      {[&] { Big(max).Multiply(Int(2)); },
       "Integer overflow: 9223372036854775807 * 2 does not fit in a 64-bit integer - Native error: 30128"},
      {[&] { Big(min).Divide(Int(-1)); },
       "Integer overflow: -9223372036854775808 / -1 does not fit in a 64-bit integer - Native error: 30128"},
      {[&] { Big(min).Negate(); },
       "Integer overflow: -(-9223372036854775808) does not fit in a 64-bit integer - Native error: 30128"},
      {[&] { Float(1e308).Multiply(Float(10)); },
       "Floating point overflow: 1e+308 * 10 is out of range - Native error: 30128"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ErrorOf(c.Call), c.Message);
  }
  // A result next to the limit is still computed exactly and raises nothing.
  EXPECT_EQ(Big(max).Subtract(Int(1)).AsLargeInt(), max - 1);
}

TEST(VariantArithmeticTest, Negation) {
  TTesVariant byte, shortInt, cardinal, single;
  byte.SetAsByte(200);
  shortInt.SetAsShortInt(-128);
  cardinal.SetAsCardinal(4000000000u);
  single.SetAsSingle(1.5f);
  struct TCase {
    TTesVariant Result;
    TTesBaseType Type;
    const char* Text;
  };
  // Negation widens when the type cannot hold the result. A byte has no negative values, so 200
  // becomes a btSmallInt of -200. The shortint -128 would need 128, one above its maximum, and a
  // cardinal needs 64 bits for -4000000000.
  const TCase cases[] = {
      {Int(5).Negate(), btInteger, "-5"},     {byte.Negate(), btSmallInt, "-200"},
      {shortInt.Negate(), btSmallInt, "128"}, {cardinal.Negate(), btLargeInt, "-4000000000"},
      {single.Negate(), btSingle, "-1.5"},    {Float(-0.5).Negate(), btDouble, "0.5"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Result.DataType(), c.Type) << c.Text;
    EXPECT_EQ(c.Result.AsString(), c.Text);
  }
}

}  // namespace
}  // namespace engine
