// Conversion of a value to another type (Converted, VariantInternals.h).
//
// Numbers convert among themselves when they fit the target (a float rounds to
// the nearest integer, halves away from zero); text reads as the target through
// VariantText.h's readers and every type writes itself as text; a date-time
// gives its date part as a date and, as a number, counts days with the time as
// the fraction. What does not fit fails with the caller's cast error; NULL stays
// NULL in the new type.
#include "engine/common/VariantInternals.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/common/Exception.h"
#include "engine/common/VariantText.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/CaseMapping.h"
#include "platform/core/CodePage.h"

namespace engine::internal {

namespace {

// Turns one value into another of a chosen type and leaves the source as it is. Converted checks
// the target and runs a short-lived TConverter; Run settles NULL and equal types, then picks a
// helper by the target's kind, and the helper picks its reading by the source's kind. Text that
// has to be parsed goes through Text, so wide text is brought to the ANSI code page first. A pair
// of types with no reading ends in Fail, which raises the error the caller passed in.
class TConverter {
 public:
  TConverter(const TTesVariant& source, TTesBaseType target, const TTesNativeError& castError)
      : FSource(source), FFrom(source.DataType()), FTo(target), FCastError(castError) {}

  TTesVariant Run() {
    TTesVariant result;
    // The helpers read the buffer without testing its length, so a NULL, which may have no bytes
    // at all, must leave here.
    if (FSource.IsNull()) {
      result.SetNull(FTo);
      return result;
    }
    // The same type is copied as it stands, with no range check and no detour through text or
    // float.
    if (FFrom == FTo) {
      return FSource;
    }
    if (IsAnsiTextLike(FTo)) {
      result.SetAsString(Text(), FTo);
    } else if (IsWideTextLike(FTo)) {
      result.SetAsWideString(Wide(), FTo);
    } else if (IsIntegerBase(FTo)) {
      const int64_t value = Integer();
      // SetInteger would silently cut off the high bits, so 300 for btByte has to fail here.
      if (!FitsInteger(FTo, value)) Fail();
      SetInteger(result, FTo, value);
    } else if (IsFloatBase(FTo) || FTo == btCurrency) {
      const long double value = Float();
      // Both limits are tested before SetFloat casts down; btExtended needs neither, since the
      // value is already a long double.
      if (FTo == btSingle && std::fabs(value) > FLT_MAX) Fail();
      if (FTo != btExtended && std::fabs(value) > DBL_MAX) Fail();
      SetFloat(result, FTo, value);
    } else if (FTo == btLogical) {
      result.SetAsLogical(Logical());
    } else if (FTo == btDate) {
      result.SetAsDate(Date());
    } else if (FTo == btTime) {
      result.SetAsTime(Time());
    } else if (FTo == btDateTime) {
      result.SetAsDateTime(DateTime());
    } else {
      result.SetAsBytes(Bytes(), FTo);
      // Empty text gives no bytes, which counts as NULL; the result is then marked NULL and takes
      // the requested type.
      if (result.IsNull()) result.SetNull(FTo);
    }
    return result;
  }

 private:
  // Never returns, so helpers that give back a value can end with it.
  [[noreturn]] void Fail() const { RaiseTesError(FCastError, BaseTypeName(FFrom), BaseTypeName(FTo)); }

  const std::vector<uint8_t>& Data() const { return FSource.Data(); }

  std::string Text() const {
    if (IsAnsiTextLike(FFrom)) return RawAnsi(Data());
    if (IsWideTextLike(FFrom)) return platform::AnsiCodePage().FromUtf16(RawWide(Data()));
    if (IsIntegerBase(FFrom)) return std::to_string(RawInteger(FFrom, Data()));
    if (IsFloatBase(FFrom) || FFrom == btCurrency) return FloatText(RawFloat(FFrom, Data()), FFrom);
    if (FFrom == btLogical) return std::string(platform::ReadI16(Data().data()) != 0 ? TrueText : FalseText);
    if (FFrom == btDate) return DateText(platform::ReadI32(Data().data()));
    if (FFrom == btTime) return TimeText(platform::ReadI32(Data().data()));
    if (FFrom == btDateTime) {
      const TTesDateTime value = RawDateTime(Data());
      return DateText(value.Date) + " " + TimeText(value.Time);
    }
    if (IsBinary(FFrom)) return std::string(Data().begin(), Data().end());
    Fail();
  }

  std::u16string Wide() const {
    // Wide text is copied directly, since a detour through Text would lose characters the ANSI
    // code page lacks.
    if (IsWideTextLike(FFrom)) return RawWide(Data());
    return platform::AnsiCodePage().ToUtf16(Text());
  }

  int64_t Integer() const {
    if (IsIntegerBase(FFrom)) return RawInteger(FFrom, Data());
    if (IsFloatBase(FFrom) || FFrom == btCurrency) {
      const auto value = RoundToInteger(RawFloat(FFrom, Data()));
      if (!value) Fail();
      return *value;
    }
    if (IsAnsiTextLike(FFrom) || IsWideTextLike(FFrom)) {
      const std::string text = Text();
      if (const auto value = ParseInteger(text)) return *value;
      // Text that is not a plain integer may still be a number: '2.5' reads as 2.5 and rounds to
      // 3.
      const auto number = ParseFloat(text);
      const auto value = number ? RoundToInteger(*number) : std::nullopt;
      if (!value) Fail();
      return *value;
    }
    if (FFrom == btLogical) return platform::ReadI16(Data().data()) != 0 ? 1 : 0;
    // A date-time gives only its day number, because that is in the first four bytes; a time gives
    // its milliseconds.
    if (FFrom == btDate || FFrom == btTime || FFrom == btDateTime) return platform::ReadI32(Data().data());
    Fail();
  }

  long double Float() const {
    if (IsIntegerBase(FFrom)) return static_cast<long double>(RawInteger(FFrom, Data()));
    if (IsFloatBase(FFrom) || FFrom == btCurrency) return RawFloat(FFrom, Data());
    if (IsAnsiTextLike(FFrom) || IsWideTextLike(FFrom)) {
      const auto value = ParseFloat(Text());
      if (!value) Fail();
      return *value;
    }
    if (FFrom == btLogical) return platform::ReadI16(Data().data()) != 0 ? 1 : 0;
    if (FFrom == btDate || FFrom == btTime) return platform::ReadI32(Data().data());
    if (FFrom == btDateTime) {
      const TTesDateTime value = RawDateTime(Data());
      // Day 10 at 06:00 gives 10 + 21600000 / 86400000 = 10.25. Without the cast the integer
      // division would drop the fraction.
      return value.Date + static_cast<long double>(value.Time) / MillisecondsPerDay;
    }
    Fail();
  }

  bool Logical() const {
    if (FFrom == btLogical) return platform::ReadI16(Data().data()) != 0;
    if (IsIntegerBase(FFrom)) return RawInteger(FFrom, Data()) != 0;
    if (IsFloatBase(FFrom) || FFrom == btCurrency) return RawFloat(FFrom, Data()) != 0;
    // Only TRUE, in any mix of case, is true; other text, '1' included, is false and does not
    // fail.
    if (IsAnsiTextLike(FFrom) || IsWideTextLike(FFrom)) return platform::AnsiUpperCase(Text()) == "TRUE";
    Fail();
  }

  int32_t Date() const {
    if (FFrom == btDate || FFrom == btDateTime) return platform::ReadI32(Data().data());
    std::optional<int64_t> dayNumber;
    if (IsAnsiTextLike(FFrom) || IsWideTextLike(FFrom)) {
      const auto date = ParseDate(Text());
      if (date) dayNumber = *date;
    } else if (IsIntegerBase(FFrom)) {
      dayNumber = RawInteger(FFrom, Data());
    } else if (IsFloatBase(FFrom) || FFrom == btCurrency) {
      const long double value = RawFloat(FFrom, Data());
      // The fraction is cut downwards, so 10.75 is day 10. The 1e12 limit keeps the cast to
      // int64_t defined; a value beyond it leaves dayNumber empty and fails in the range test
      // below.
      if (std::isfinite(value) && std::fabs(value) < 1e12L) dayNumber = static_cast<int64_t>(std::floor(value));
    }
    if (!dayNumber || *dayNumber < 1 || *dayNumber > MaxDayNumber) Fail();
    return static_cast<int32_t>(*dayNumber);
  }

  int32_t Time() const {
    if (FFrom == btTime) return platform::ReadI32(Data().data());
    if (FFrom == btDateTime) return RawDateTime(Data()).Time;
    std::optional<int64_t> milliseconds;
    if (IsAnsiTextLike(FFrom) || IsWideTextLike(FFrom)) {
      const auto time = ParseTime(Text());
      if (time) milliseconds = *time;
    } else if (IsIntegerBase(FFrom)) {
      milliseconds = RawInteger(FFrom, Data());
    } else if (IsFloatBase(FFrom) || FFrom == btCurrency) {
      // A float counts milliseconds here, not a fraction of a day as in DateTime: 0.25 rounds to 0
      // and is midnight, not 06:00.
      milliseconds = RoundToInteger(RawFloat(FFrom, Data()));
    }
    if (!milliseconds || *milliseconds < 0 || *milliseconds >= MillisecondsPerDay) Fail();
    return static_cast<int32_t>(*milliseconds);
  }

  TTesDateTime DateTime() const {
    if (FFrom == btDate) return {platform::ReadI32(Data().data()), 0};
    // A bare time has no date, so it gets the fixed day ZeroDateDayNumber.
    if (FFrom == btTime) return {ZeroDateDayNumber, platform::ReadI32(Data().data())};
    if (IsAnsiTextLike(FFrom) || IsWideTextLike(FFrom)) {
      const auto value = ParseDateTime(Text());
      if (!value) Fail();
      return *value;
    }
    if (IsIntegerBase(FFrom)) {
      const int64_t dayNumber = RawInteger(FFrom, Data());
      if (dayNumber < 1 || dayNumber > MaxDayNumber) Fail();
      return {static_cast<int32_t>(dayNumber), 0};
    }
    if (IsFloatBase(FFrom) || FFrom == btCurrency) {
      const long double value = RawFloat(FFrom, Data());
      // The upper limit is one past the last day, so that the last day can still carry a time.
      if (!std::isfinite(value) || value < 1 || value >= MaxDayNumber + 1) Fail();
      const long double day = std::floor(value);
      auto milliseconds = static_cast<int64_t>(std::round((value - day) * MillisecondsPerDay));
      int64_t dayNumber = static_cast<int64_t>(day);
      // Rounding can fill up the day: a fraction of 0.999999999 is about 86399999.91 ms and rounds
      // to 86400000. That becomes 0 ms on the next day, which may pass MaxDayNumber, hence the
      // test that follows.
      if (milliseconds >= MillisecondsPerDay) {
        milliseconds -= MillisecondsPerDay;
        ++dayNumber;
      }
      if (dayNumber > MaxDayNumber) Fail();
      return {static_cast<int32_t>(dayNumber), static_cast<int32_t>(milliseconds)};
    }
    Fail();
  }

  std::vector<uint8_t> Bytes() const {
    if (IsBinary(FFrom)) return Data();
    if (IsAnsiTextLike(FFrom)) {
      const std::string text = RawAnsi(Data());
      return std::vector<uint8_t>(text.begin(), text.end());
    }
    if (IsWideTextLike(FFrom)) {
      const std::u16string text = RawWide(Data());
      std::vector<uint8_t> bytes(text.size() * 2);
      // Units are written without a closing zero, low byte first: 'AB' becomes 41 00 42 00.
      for (size_t i = 0; i < text.size(); ++i) platform::WriteU16(&bytes[2 * i], text[i]);
      return bytes;
    }
    Fail();
  }

  // The source and the error are held by reference, so the converter must not outlive them;
  // Converted uses it within one expression.
  const TTesVariant& FSource;
  TTesBaseType FFrom;
  TTesBaseType FTo;
  const TTesNativeError& FCastError;
};

}  // namespace

TTesVariant Converted(const TTesVariant& source, TTesBaseType target, const TTesNativeError& castError) {
  // Tested before the source is looked at, so a bad target fails even when the value is NULL.
  if (!IsValidBaseType(target)) {
    RaiseTesError(native::N30007, std::to_string(static_cast<int>(target)));
  }
  return TConverter(source, target, castError).Run();
}

}  // namespace engine::internal
