// Arithmetic on values (TTesVariant::Add, Subtract, Multiply, Divide, Negate;
// the rules are in Variant.h): in the common type of the operands; integer
// results that leave it widen to 64 bits, a 64-bit overflow or a division by
// zero fails with 30128; a date or date-time plus or minus a number of days
// stays a date-time.
#include "engine/common/Variant.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "engine/common/Exception.h"
#include "engine/common/VariantInternals.h"
#include "engine/common/VariantText.h"

namespace engine {

using namespace internal;

// Sends the four binary operators through one routine, which settles NULL first, then day shifts
// on dates, then integers in int64, and last floats in long double. The result is built in a fresh
// value, so the operands stay untouched. Converted brings the operands to the working type, and
// the result is tested against the common type's range before it is stored. Negate stands apart
// and reads the buffer directly, because one operand needs no common type.
TTesVariant TTesVariant::Add(const TTesVariant& other) const { return Arithmetic(other, TArithmetic::Add); }
TTesVariant TTesVariant::Subtract(const TTesVariant& other) const { return Arithmetic(other, TArithmetic::Subtract); }
TTesVariant TTesVariant::Multiply(const TTesVariant& other) const { return Arithmetic(other, TArithmetic::Multiply); }
TTesVariant TTesVariant::Divide(const TTesVariant& other) const { return Arithmetic(other, TArithmetic::Divide); }

TTesVariant TTesVariant::Arithmetic(const TTesVariant& other, TArithmetic operation) const {
  static constexpr std::string_view symbols[] = {"+", "-", "*", "/"};
  // Both tables are indexed by the operation's numeric value, so their entries must stay in the
  // order in which TArithmetic declares its members.
  static const TTesNativeError* const notNumeric[] = {&native::N30124, &native::N30125, &native::N30126,
                                                      &native::N30127};
  const auto index = static_cast<size_t>(operation);
  const TTesBaseType typeA = FDataType;
  const TTesBaseType typeB = other.FDataType;
  const auto common = CommonBaseType(typeA, typeB, false);
  TTesVariant result;
  // NULL is settled before the types are judged, so NULL beside an unsuitable type gives NULL
  // instead of an error.
  if (IsNull() || other.IsNull()) {
    result.SetNull(common ? *common : btUnknown);
    return result;
  }
  // Dates move by days: date + n, n + date and date - n keep the date kind (a
  // fraction of a day moves the time of a date-time); date - date gives days.
  const bool dateA = IsDateTimeBase(typeA);
  const bool dateB = IsDateTimeBase(typeB);
  if ((dateA || dateB) && (operation == TArithmetic::Add || operation == TArithmetic::Subtract)) {
    const bool numberA = IsNumeric(typeA);
    const bool numberB = IsNumeric(typeB);
    if (dateA && dateB && operation == TArithmetic::Subtract) {
      const TTesDateTime a = AsDateTime();
      const TTesDateTime b = other.AsDateTime();
      // Two plain dates differ by whole days, so the result is an integer. Other pairs count the
      // time too: day 12 at 06:00 minus day 10 at 12:00 is 2 - 0.25 = 1.75 days.
      if (typeA == btDate && typeB == btDate) {
        result.SetAsLargeInt(static_cast<int64_t>(a.Date) - b.Date);
      } else {
        result.SetAsDouble(static_cast<double>(a.Date - b.Date) +
                           static_cast<double>(a.Time - b.Time) / MillisecondsPerDay);
      }
      return result;
    }
    if ((dateA && numberB) || (numberA && dateB && operation == TArithmetic::Add)) {
      const TTesVariant& date = dateA ? *this : other;
      const TTesVariant& days = dateA ? other : *this;
      const long double shift = operation == TArithmetic::Subtract ? -days.AsExtended() : days.AsExtended();
      if (date.DataType() == btTime) {
        const long double ms = date.AsTime() + shift * MillisecondsPerDay;
        // The time wraps around midnight. fmod keeps the sign of its first argument, so a day is
        // added and fmod taken again: 01:00 minus 0.125 days is 3600000 - 10800000 = -7200000 ms,
        // which becomes 79200000, or 22:00.
        const auto rounded =
            RoundToInteger(std::fmod(std::fmod(ms, MillisecondsPerDay) + MillisecondsPerDay, MillisecondsPerDay));
        if (!rounded) RaiseTesError(native::N30051, days.TypeName(), BaseTypeName(btTime));
        // Rounding can reach a full day, as 86399999.6 gives 86400000; the remainder turns that
        // into 0.
        result.SetAsTime(static_cast<int32_t>(*rounded % MillisecondsPerDay));
        return result;
      }
      const TTesDateTime start = date.AsDateTime();
      const long double moved = start.Date + static_cast<long double>(start.Time) / MillisecondsPerDay + shift;
      TTesVariant asFloat;
      asFloat.SetAsExtended(moved);
      // A plain date goes through btDateTime, so a fraction acts before the time is dropped: day
      // 10 minus 0.5 is 9.5, which is day 9 at noon and then day 9.
      result = Converted(asFloat, date.DataType() == btDate ? btDateTime : date.DataType(), native::N30051);
      if (date.DataType() == btDate) result.ConvertTo(btDate);
      return result;
    }
  }
  if (!common || !IsNumeric(*common)) {
    RaiseTesError(*notNumeric[index], symbols[index]);
  }
  if (IsIntegerBase(*common)) {
    const int64_t a = Converted(*this, btLargeInt, native::N30051).AsLargeInt();
    const int64_t b = Converted(other, btLargeInt, native::N30051).AsLargeInt();
    int64_t value = 0;
    bool overflow = false;
    switch (operation) {
      case TArithmetic::Add: overflow = __builtin_add_overflow(a, b, &value); break;
      case TArithmetic::Subtract: overflow = __builtin_sub_overflow(a, b, &value); break;
      case TArithmetic::Multiply: overflow = __builtin_mul_overflow(a, b, &value); break;
      case TArithmetic::Divide:
        if (b == 0) RaiseTesError(native::N30128, "Division by zero");
        // The one quotient int64 cannot hold is its minimum divided by -1, and C++ leaves that
        // division undefined, so it is caught first. Other quotients drop the fraction: -7 / 2
        // gives -3.
        overflow = a == std::numeric_limits<int64_t>::min() && b == -1;
        if (!overflow) value = a / b;
        break;
    }
    if (overflow) {
      RaiseTesError(native::N30128b, std::to_string(a) + " " + std::string(symbols[index]) + " " + std::to_string(b));
    }
    // With btShortInt as the common type, 100 + 100 = 200 is above 127 and comes back as
    // btLargeInt.
    SetInteger(result, FitsInteger(*common, value) ? *common : btLargeInt, value);
    return result;
  }
  const long double a = Converted(*this, btExtended, native::N30051).AsExtended();
  const long double b = Converted(other, btExtended, native::N30051).AsExtended();
  long double value = 0;
  switch (operation) {
    case TArithmetic::Add: value = a + b; break;
    case TArithmetic::Subtract: value = a - b; break;
    case TArithmetic::Multiply: value = a * b; break;
    case TArithmetic::Divide:
      if (b == 0) RaiseTesError(native::N30128, "Division by zero");
      value = a / b;
      break;
  }
  // A result can be finite in long double and still too large for the common type, so it must be
  // tested before SetFloat casts it down.
  if (!std::isfinite(value) || (*common != btExtended && std::fabs(value) > DBL_MAX) ||
      (*common == btSingle && std::fabs(value) > FLT_MAX)) {
    RaiseTesError(native::N30128c, FloatText(a) + " " + std::string(symbols[index]) + " " + FloatText(b));
  }
  SetFloat(result, *common, value);
  return result;
}

TTesVariant TTesVariant::Negate() const {
  TTesVariant result;
  if (!IsNumeric(FDataType)) {
    if (IsNull() && FDataType == btUnknown) return result;
    RaiseTesError(native::N30123, TypeName());
  }
  if (IsNull()) {
    result.SetNull(FDataType);
    return result;
  }
  if (IsIntegerBase(FDataType)) {
    const int64_t value = RawInteger(FDataType, FData);
    // The int64 minimum has no positive counterpart, so it fails before the minus is applied.
    if (value == std::numeric_limits<int64_t>::min())
      RaiseTesError(native::N30128b, "-(" + std::to_string(value) + ")");
    const int64_t negated = -value;
    // A negated unsigned or boundary value moves to the narrowest signed type
    // that holds it.
    TTesBaseType type = FDataType;
    // The search starts at the old type's width and ends at btLargeInt, which holds every int64.
    // Byte 200 becomes -200, too low for btShortInt, so the result is btSmallInt.
    if (!IsSignedIntegerBase(type) || !FitsInteger(type, negated)) {
      for (const TTesBaseType candidate : {btShortInt, btSmallInt, btInteger, btLargeInt}) {
        if (IntegerWidth(candidate) >= IntegerWidth(FDataType) && FitsInteger(candidate, negated)) {
          type = candidate;
          break;
        }
      }
    }
    SetInteger(result, type, negated);
    return result;
  }
  SetFloat(result, FDataType, -RawFloat(FDataType, FData));
  return result;
}

}  // namespace engine
