/*
 * Stores SQL values as a base type, a NULL flag and a byte vector in a fixed form per type, and
 * converts, compares, calculates and streams them. Setters write that byte form and the Raw
 * functions decode it. Getters, ConvertTo, mixed-type comparison and arithmetic go through
 * Converted, which runs a TConverter and raises the caller's cast error when a value does not fit.
 * Comparison ends in CompareSameType, which also serves raw buffers. A change to a type's byte
 * form must reach its setter, its Raw reader and FixedSize together.
 */
#include "engine/sql/Variant.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>

#include "engine/sql/Exception.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/CaseMapping.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"

namespace engine {

// RawFloat and SetAsExtended copy the first 10 bytes of a long double; that is a complete value
// only where long double has this 64-bit mantissa.
static_assert(LDBL_MANT_DIG == 64, "extended values are kept as the x87 80-bit format");

namespace {

// In memory a long double is usually padded to 12 or 16 bytes; just these 10 carry the value and
// are stored.
constexpr int ExtendedSize = 10;

// Stream form offsets.
constexpr size_t StreamTypeOffset = 0;
// The header is one type byte, one NULL byte and a 4-byte size at offset 2, hence 6 bytes. A
// btInteger value takes 6 + 4 = 10 bytes in the stream.
constexpr size_t StreamNullOffset = 1;
constexpr size_t StreamSizeOffset = 2;
constexpr size_t StreamHeaderSize = 6;

// Logical() upper-cases a text and compares it with "TRUE", so these two texts read back as the
// values they came from.
constexpr std::string_view TrueText = "True";
constexpr std::string_view FalseText = "False";

// Memos count as text for conversion. CompareSameType tests for the plain text types instead,
// which is why Compare converts memos to a common type first.
bool IsAnsiTextLike(TTesBaseType t) { return IsAnsiTextBase(t) || t == btMemo; }
bool IsWideTextLike(TTesBaseType t) { return IsWideTextBase(t) || t == btWideMemo; }
bool IsBinary(TTesBaseType t) { return t == btBlob || IsByteStringBase(t); }
// Decides which operands Arithmetic can use as a number of days next to a date, which common types
// it can calculate in, and what Negate accepts.
bool IsNumeric(TTesBaseType t) { return IsIntegerBase(t) || IsFloatBase(t) || t == btCurrency; }

// An operand as an overflow message shows it.
std::string FloatText(long double value) {
  // Fifteen significant digits with sign, point and exponent stay well below the 48 characters.
  char text[48];
  std::snprintf(text, sizeof text, "%.15Lg", value);
  return text;
}

// Removes spaces and tabs alone; a line break at either end stays and makes the number parsers
// below refuse the text. A blank text comes back empty.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// ---- text forms -----------------------------------------------------------

std::optional<int64_t> ParseInteger(std::string_view text) {
  text = Trimmed(text);
  // std::from_chars does not accept a leading plus sign, so it is removed here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12" is accepted, while "12.5" stops at the point and gives
  // nothing. TConverter::Integer then tries such a text as a float.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<long double> ParseFloat(std::string_view text) {
  text = Trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // std::from_chars also reads "inf" and "nan"; the finite check refuses them, and the error code
  // refuses numbers beyond the range of long double.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Without a precision, std::to_chars writes the shortest text that reads back as the same value of
// type T, so the type passed in decides the digits.
template <typename T>
std::string ShortestText(T value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::string FloatText(long double value, TTesBaseType type) {
  // Casts to the stored type before formatting. A single 0.1 prints as "0.1"; the same value
  // formatted as a double would print as "0.10000000149011612".
  switch (type) {
    case btSingle:
      return ShortestText(static_cast<float>(value));
    case btExtended:
      return ShortestText(value);
    default:
      return ShortestText(static_cast<double>(value));
  }
}

// Pads with zeros on the left up to width: 7 with width 2 gives "07". A longer number is written
// whole, not cut.
void AppendDigits(std::string& out, int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<size_t>(width) - digits.size(), '0');
  out += digits;
}

std::string DateText(int32_t dayNumber) {
  const TTesDate date = DecodeDate(dayNumber);
  std::string out;
  AppendDigits(out, date.Year, 4);
  out += '-';
  AppendDigits(out, date.Month, 2);
  out += '-';
  AppendDigits(out, date.Day, 2);
  return out;
}

// The fraction appears only when it is not zero: "09:05:00", but "09:05:00.250" for a quarter of a
// second more. ReadTime accepts both forms.
std::string TimeText(int32_t milliseconds) {
  const TTesTime time = DecodeTime(milliseconds);
  std::string out;
  AppendDigits(out, time.Hour, 2);
  out += ':';
  AppendDigits(out, time.Minute, 2);
  out += ':';
  AppendDigits(out, time.Second, 2);
  if (time.Millisecond != 0) {
    out += '.';
    AppendDigits(out, time.Millisecond, 3);
  }
  return out;
}

// Reads 1 to maxDigits digits at pos.
std::optional<int32_t> ReadNumber(std::string_view text, size_t& pos, size_t minDigits, size_t maxDigits) {
  // Advances pos past the digits it takes, even when there are too few and the result is empty, so
  // callers give up rather than retry. With a maximum of 2, "123" gives 12 and leaves the 3 for
  // the next check to refuse. The callers' maximum of 4 digits keeps the value far inside int32.
  size_t count = 0;
  int32_t value = 0;
  while (pos < text.size() && count < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++count;
  }
  if (count < minDigits) return std::nullopt;
  return value;
}

// Moves pos only on a match, so an optional part such as the seconds can be probed without losing
// the place.
bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// 'YYYY-MM-DD' at pos.
std::optional<int32_t> ReadDate(std::string_view text, size_t& pos) {
  // The year is taken as written, without a century being added: "24-1-5" means the year 24. Month
  // and day may have one digit, and IsValidDate has the last word on the combination.
  const auto year = ReadNumber(text, pos, 1, 4);
  if (!year || !Expect(text, pos, '-')) return std::nullopt;
  const auto month = ReadNumber(text, pos, 1, 2);
  if (!month || !Expect(text, pos, '-')) return std::nullopt;
  const auto day = ReadNumber(text, pos, 1, 2);
  if (!day || !IsValidDate(*year, *month, *day)) return std::nullopt;
  return EncodeDate(*year, *month, *day);
}

// 'HH:MM[:SS[.zzz]]' at pos.
std::optional<int32_t> ReadTime(std::string_view text, size_t& pos) {
  // The hour may have one digit, minutes and seconds need two: "9:05" is read, "9:5" is not.
  const auto hour = ReadNumber(text, pos, 1, 2);
  if (!hour || !Expect(text, pos, ':')) return std::nullopt;
  const auto minute = ReadNumber(text, pos, 2, 2);
  if (!minute) return std::nullopt;
  int32_t second = 0;
  int32_t millisecond = 0;
  if (Expect(text, pos, ':')) {
    const auto s = ReadNumber(text, pos, 2, 2);
    if (!s) return std::nullopt;
    second = *s;
    if (Expect(text, pos, '.')) {
      const size_t start = pos;
      const auto ms = ReadNumber(text, pos, 1, 3);
      if (!ms) return std::nullopt;
      millisecond = *ms;
      // Scales a short fraction to milliseconds: ".5" has one digit and becomes 5, 50, 500; ".25"
      // becomes 250. A fourth digit is left unread, and the callers' end-of-text check then
      // refuses the text.
      for (size_t digits = pos - start; digits < 3; ++digits) millisecond *= 10;
    }
  }
  if (!IsValidTime(*hour, *minute, second, millisecond)) return std::nullopt;
  return EncodeTime(*hour, *minute, second, millisecond);
}

std::optional<int32_t> ParseDate(std::string_view text) {
  text = Trimmed(text);
  size_t pos = 0;
  const auto date = ReadDate(text, pos);
  if (!date) return std::nullopt;
  if (pos == text.size()) return date;
  // A date-time text gives its date.
  if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
  ++pos;
  // The time is dropped but must still be valid and end the text: "2024-02-03 10:00" gives the
  // date, "2024-02-03 10:0" gives nothing.
  if (!ReadTime(text, pos) || pos != text.size()) return std::nullopt;
  return date;
}

std::optional<TTesDateTime> ParseDateTime(std::string_view text) {
  text = Trimmed(text);
  size_t pos = 0;
  // A hyphen tells a date from a bare time. A time alone is placed on the zero date, and a date
  // alone gets midnight.
  if (text.find('-') == std::string_view::npos) {
    const auto time = ReadTime(text, pos);
    if (!time || pos != text.size()) return std::nullopt;
    return TTesDateTime{ZeroDateDayNumber, *time};
  }
  const auto date = ReadDate(text, pos);
  if (!date) return std::nullopt;
  if (pos == text.size()) return TTesDateTime{*date, 0};
  if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
  ++pos;
  const auto time = ReadTime(text, pos);
  if (!time || pos != text.size()) return std::nullopt;
  return TTesDateTime{*date, *time};
}

// Goes through ParseDateTime, so a full date-time gives its time part and a date alone gives 0,
// midnight.
std::optional<int32_t> ParseTime(std::string_view text) {
  const auto dateTime = ParseDateTime(text);
  if (!dateTime) return std::nullopt;
  return dateTime->Time;
}

// ---- raw reads of a non-NULL value ----------------------------------------

std::string RawAnsi(const std::vector<uint8_t>& data) {
  // Ends at the first zero byte or at the end of the data, so bytes that arrive from a stream
  // without a terminator are read without running past them.
  const auto* begin = reinterpret_cast<const char*>(data.data());
  return std::string(begin, strnlen(begin, data.size()));
}

std::u16string RawWide(const std::vector<uint8_t>& data) {
  std::u16string text;
  // Takes whole 2-byte units; an odd last byte is ignored.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const char16_t unit = platform::ReadU16(&data[i]);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// Widens the stored bytes to int64, signed or unsigned as the type demands. The caller must
// provide the type's full width at p, since no length is passed; a type that is not an integer
// gives 0.
int64_t RawInteger(TTesBaseType type, const uint8_t* p) {
  switch (type) {
    case btShortInt:
      return static_cast<int8_t>(platform::ReadU8(p));
    case btSmallInt:
      return platform::ReadI16(p);
    case btInteger:
      return platform::ReadI32(p);
    case btLargeInt:
      return platform::ReadI64(p);
    case btByte:
      return platform::ReadU8(p);
    case btWord:
      return platform::ReadU16(p);
    case btCardinal:
      return platform::ReadU32(p);
    default:
      return 0;
  }
}

long double RawFloat(TTesBaseType type, const uint8_t* p) {
  switch (type) {
    case btSingle:
      return std::bit_cast<float>(platform::ReadU32(p));
    case btExtended: {
      // Starts from zero because the copy fills 10 bytes and would leave the padding undefined.
      long double value = 0;
      std::memcpy(&value, p, ExtendedSize);
      return value;
    }
    // Doubles and currency share this branch, because SetAsCurrency stores a double too.
    default:
      return platform::ReadF64(p);
  }
}

int64_t RawInteger(TTesBaseType type, const std::vector<uint8_t>& data) { return RawInteger(type, data.data()); }
long double RawFloat(TTesBaseType type, const std::vector<uint8_t>& data) { return RawFloat(type, data.data()); }

// The day number comes first and the milliseconds of the day 4 bytes later, the order
// SetAsDateTime writes.
TTesDateTime RawDateTime(const std::vector<uint8_t>& data) {
  return {platform::ReadI32(data.data()), platform::ReadI32(data.data() + 4)};
}

// Widths of fixed-size base types; 0 for text and bytes.
size_t FixedSize(TTesBaseType type) {
  // The widths must agree with what the setters store. ReadFromStream, SetFromBuffer and
  // CompareSameType rely on them before fixed-width values are decoded, and the first and last
  // take 0 to mean a variable length.
  if (IsIntegerBase(type)) return static_cast<size_t>(IntegerWidth(type));
  switch (type) {
    case btSingle:
    case btDate:
    case btTime:
      return 4;
    case btDouble:
    case btCurrency:
    case btDateTime:
      return 8;
    case btExtended:
      return ExtendedSize;
    case btLogical:
      return 2;
    default:
      return 0;
  }
}

// Range check to make before SetInteger narrows a value: 255 fits btByte, 256 and -1 do not. Types
// that are not integers accept nothing.
bool FitsInteger(TTesBaseType type, int64_t value) {
  switch (type) {
    case btShortInt:
      return value >= INT8_MIN && value <= INT8_MAX;
    case btSmallInt:
      return value >= INT16_MIN && value <= INT16_MAX;
    case btInteger:
      return value >= INT32_MIN && value <= INT32_MAX;
    case btLargeInt:
      return true;
    case btByte:
      return value >= 0 && value <= UINT8_MAX;
    case btWord:
      return value >= 0 && value <= UINT16_MAX;
    case btCardinal:
      return value >= 0 && value <= UINT32_MAX;
    default:
      return false;
  }
}

// Narrows without a check, so the value must have passed FitsInteger for this type; 300 stored as
// btByte would silently become 44. Types not listed are stored as btLargeInt.
void SetInteger(TTesVariant& target, TTesBaseType type, int64_t value) {
  switch (type) {
    case btShortInt:
      target.SetAsShortInt(static_cast<int8_t>(value));
      break;
    case btSmallInt:
      target.SetAsSmallInt(static_cast<int16_t>(value));
      break;
    case btInteger:
      target.SetAsInteger(static_cast<int32_t>(value));
      break;
    case btByte:
      target.SetAsByte(static_cast<uint8_t>(value));
      break;
    case btWord:
      target.SetAsWord(static_cast<uint16_t>(value));
      break;
    case btCardinal:
      target.SetAsCardinal(static_cast<uint32_t>(value));
      break;
    default:
      target.SetAsLargeInt(value);
      break;
  }
}

// Narrows from long double without a range check; Run and Arithmetic test against FLT_MAX and
// DBL_MAX before they call it.
void SetFloat(TTesVariant& target, TTesBaseType type, long double value) {
  switch (type) {
    case btSingle:
      target.SetAsSingle(static_cast<float>(value));
      break;
    case btExtended:
      target.SetAsExtended(value);
      break;
    case btCurrency:
      target.SetAsCurrency(static_cast<double>(value));
      break;
    default:
      target.SetAsDouble(static_cast<double>(value));
      break;
  }
}

// The nearest integer (halves away from zero) when it is an int64.
std::optional<int64_t> RoundToInteger(long double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const long double rounded = std::round(value);
  // The upper bound is exclusive because 2^63 is one more than the largest int64, while -2^63 is
  // itself an int64. Casting a value outside this range would be undefined. Inside it, 2.5 gives 3
  // and -2.5 gives -3.
  if (rounded < -9223372036854775808.0L || rounded >= 9223372036854775808.0L) return std::nullopt;
  return static_cast<int64_t>(rounded);
}

// ---- conversions ----------------------------------------------------------

class TConverter {
 public:
  // Keeps references to the source and the error, so both must outlive the converter; Converted
  // uses it within a single expression.
  TConverter(const TTesVariant& source, TTesBaseType target, const TTesNativeError& castError)
      : FSource(source), FFrom(source.DataType()), FTo(target), FCastError(castError) {}

  TTesVariant Run() {
    TTesVariant result;
    // Checked first, so NULL converts to a NULL of the target type without looking at the source
    // type; the readers below can then count on data being present.
    if (FSource.IsNull()) {
      result.SetNull(FTo);
      return result;
    }
    if (FFrom == FTo) {
      return FSource;
    }
    if (IsAnsiTextLike(FTo)) {
      result.SetAsString(Text(), FTo);
    } else if (IsWideTextLike(FTo)) {
      result.SetAsWideString(Wide(), FTo);
    } else if (IsIntegerBase(FTo)) {
      const int64_t value = Integer();
      // An integer that does not fit is refused instead of cut: 300 to btByte raises the cast
      // error.
      if (!FitsInteger(FTo, value)) Fail();
      SetInteger(result, FTo, value);
    } else if (IsFloatBase(FTo) || FTo == btCurrency) {
      const long double value = Float();
      // Without these limits a value such as 1e39 would turn into infinity when narrowed to
      // single. Extended is exempt from the second limit because it is stored at full width.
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
      if (result.IsNull()) result.SetNull(FTo);
    }
    return result;
  }

 private:
  // Names the source type first and then the target type in the caller's error; it does not
  // return, so functions may end with it.
  [[noreturn]] void Fail() const { RaiseTesError(FCastError, BaseTypeName(FFrom), BaseTypeName(FTo)); }

  const std::vector<uint8_t>& Data() const { return FSource.Data(); }

  // The text form of each source type, and also the middle step when numbers, dates or bytes are
  // turned into wide text. Wide text passes through the ANSI code page.
  std::string Text() const {
    if (IsAnsiTextLike(FFrom)) return RawAnsi(Data());
    if (IsWideTextLike(FFrom)) return platform::AnsiCodePage().FromUtf16(RawWide(Data()));
    if (IsIntegerBase(FFrom)) return std::to_string(RawInteger(FFrom, Data()));
    // The source type goes along so that the digits match the precision the value was stored with.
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

  // Wide sources keep their UTF-16 units; everything else is first written as ANSI text and then
  // widened.
  std::u16string Wide() const {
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
      // Tries a plain integer first and falls back to a float that is rounded: "12" gives 12,
      // "12.5" gives 13 and "1e3" gives 1000. A text that is neither fails.
      if (const auto value = ParseInteger(text)) return *value;
      const auto number = ParseFloat(text);
      const auto value = number ? RoundToInteger(*number) : std::nullopt;
      if (!value) Fail();
      return *value;
    }
    if (FFrom == btLogical) return platform::ReadI16(Data().data()) != 0 ? 1 : 0;
    // The first 4 bytes are the day number of a date or date-time, whose time is ignored, and the
    // milliseconds of a time.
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
      // Days with the time as a fraction: day 100 at noon, 43,200,000 ms, gives 100.5. DateTime()
      // makes the reverse step. A plain time, handled above, gives its milliseconds and not a
      // fraction.
      return value.Date + static_cast<long double>(value.Time) / MillisecondsPerDay;
    }
    Fail();
  }

  bool Logical() const {
    if (FFrom == btLogical) return platform::ReadI16(Data().data()) != 0;
    if (IsIntegerBase(FFrom)) return RawInteger(FFrom, Data()) != 0;
    if (IsFloatBase(FFrom) || FFrom == btCurrency) return RawFloat(FFrom, Data()) != 0;
    // Only "true" in any mixture of case is true. Other texts, including "1" and " true" with its
    // blank, give false without an error.
    if (IsAnsiTextLike(FFrom) || IsWideTextLike(FFrom)) return platform::AnsiUpperCase(Text()) == "TRUE";
    Fail();
  }

  int32_t Date() const {
    // A date-time keeps its day number in the same first 4 bytes, so reading them drops the time.
    if (FFrom == btDate || FFrom == btDateTime) return platform::ReadI32(Data().data());
    std::optional<int64_t> dayNumber;
    if (IsAnsiTextLike(FFrom) || IsWideTextLike(FFrom)) {
      const auto date = ParseDate(Text());
      if (date) dayNumber = *date;
    } else if (IsIntegerBase(FFrom)) {
      dayNumber = RawInteger(FFrom, Data());
    } else if (IsFloatBase(FFrom) || FFrom == btCurrency) {
      const long double value = RawFloat(FFrom, Data());
      // The limit of 1e12 keeps the cast inside int64; the real range is checked below. Rounding
      // down keeps the day, so 45.9 gives day 45.
      if (std::isfinite(value) && std::fabs(value) < 1e12L) dayNumber = static_cast<int64_t>(std::floor(value));
    }
    // Numbers are taken as day numbers from 1 to MaxDayNumber; 0, a negative number and an
    // unreadable text all raise the cast error.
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
      // A number converted to a time counts milliseconds, not days: 1500.4 becomes 1500 ms, or
      // 00:00:01.500.
      milliseconds = RoundToInteger(RawFloat(FFrom, Data()));
    }
    // Exactly one day is already out of range; the last valid time is one millisecond before
    // midnight.
    if (!milliseconds || *milliseconds < 0 || *milliseconds >= MillisecondsPerDay) Fail();
    return static_cast<int32_t>(*milliseconds);
  }

  TTesDateTime DateTime() const {
    if (FFrom == btDate) return {platform::ReadI32(Data().data()), 0};
    // A bare time needs a day, and gets the zero date just as ParseDateTime gives it.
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
      // The limit is one past the last day so that a time on MaxDayNumber itself is still
      // accepted.
      if (!std::isfinite(value) || value < 1 || value >= MaxDayNumber + 1) Fail();
      const long double day = std::floor(value);
      auto milliseconds = static_cast<int64_t>(std::round((value - day) * MillisecondsPerDay));
      int64_t dayNumber = static_cast<int64_t>(day);
      // Rounding can reach a full day: a fraction of 0.9999999999 is 86,399,999.99 ms and rounds
      // to 86,400,000. It is carried over as midnight of the next day, because a time must stay
      // below MillisecondsPerDay.
      if (milliseconds >= MillisecondsPerDay) {
        milliseconds -= MillisecondsPerDay;
        ++dayNumber;
      }
      // Tested again because the carry may have moved the last valid day past the end.
      if (dayNumber > MaxDayNumber) Fail();
      return {static_cast<int32_t>(dayNumber), static_cast<int32_t>(milliseconds)};
    }
    Fail();
  }

  // Text gives its characters without the terminator: "abc" is 3 bytes from ANSI and 6 from wide
  // text. Numbers, logicals and dates have no byte form here and raise the cast error.
  std::vector<uint8_t> Bytes() const {
    if (IsBinary(FFrom)) return Data();
    if (IsAnsiTextLike(FFrom)) {
      const std::string text = RawAnsi(Data());
      return std::vector<uint8_t>(text.begin(), text.end());
    }
    if (IsWideTextLike(FFrom)) {
      const std::u16string text = RawWide(Data());
      std::vector<uint8_t> bytes(text.size() * 2);
      for (size_t i = 0; i < text.size(); ++i) platform::WriteU16(&bytes[2 * i], text[i]);
      return bytes;
    }
    Fail();
  }

  const TTesVariant& FSource;
  TTesBaseType FFrom;
  TTesBaseType FTo;
  const TTesNativeError& FCastError;
};

TTesVariant Converted(const TTesVariant& source, TTesBaseType target, const TTesNativeError& castError) {
  // The type may come from outside as a bare number, so an invalid one is refused with 30007
  // before the converter has to choose a branch for it.
  if (!IsValidBaseType(target)) {
    RaiseTesError(native::N30007, std::to_string(static_cast<int>(target)));
  }
  return TConverter(source, target, castError).Run();
}

// ---- comparison of two values of one type ---------------------------------

template <typename T>
TTesCompareResult Ordered(T a, T b) {
  // Uses nothing but the less-than operator, so two values of which neither is less, such as a NaN
  // and a number, come out Equal.
  if (a < b) return TTesCompareResult::Less;
  if (b < a) return TTesCompareResult::Greater;
  return TTesCompareResult::Equal;
}

// Accepts exactly -1, 0 and 1 from the collation; another result raises the caller's error instead
// of being read as an order.
TTesCompareResult FromCollation(int result, const TTesNativeError& unknownResult) {
  switch (result) {
    case -1:
      return TTesCompareResult::Less;
    case 0:
      return TTesCompareResult::Equal;
    case 1:
      return TTesCompareResult::Greater;
    default:
      RaiseTesError(unknownResult, result);
  }
}

// Text of a memory form: up to the first zero, at most limit units when limit > 0.
std::string_view AnsiView(const void* data, int32_t size, int32_t partialLength) {
  const auto* text = static_cast<const char*>(data);
  // A partial length of 0 or less takes the whole text; with 5, "Smithson" is cut to "Smith". The
  // view points into the caller's buffer and must not outlive it.
  size_t length = size > 0 ? strnlen(text, static_cast<size_t>(size)) : 0;
  if (partialLength > 0 && length > static_cast<size_t>(partialLength)) length = static_cast<size_t>(partialLength);
  return {text, length};
}

std::u16string WideOf(const void* data, int32_t size, int32_t partialLength) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::u16string text;
  // The limit counts UTF-16 units, not bytes. Unlike AnsiView this returns a copy, since the units
  // have to be decoded one by one.
  const size_t limit = partialLength > 0 ? static_cast<size_t>(partialLength) : SIZE_MAX;
  for (size_t i = 0; i + 1 < static_cast<size_t>(size > 0 ? size : 0) && text.size() < limit; i += 2) {
    const char16_t unit = platform::ReadU16(bytes + i);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

TTesCompareResult CompareSameType(TTesBaseType type, const void* a, int32_t sizeA, const void* b, int32_t sizeB,
                                  bool caseInsensitive, int32_t partialLength) {
  // Byte strings share this path with ANSI text, so they too are compared up to their first zero
  // byte and by the user's collation.
  if (IsAnsiTextBase(type) || IsByteStringBase(type)) {
    return FromCollation(platform::UserCollation().CompareAnsi(AnsiView(a, sizeA, partialLength),
                                                               AnsiView(b, sizeB, partialLength), caseInsensitive),
                         native::N30045);
  }
  if (IsWideTextBase(type)) {
    return FromCollation(platform::UserCollation().CompareWide(WideOf(a, sizeA, partialLength),
                                                               WideOf(b, sizeB, partialLength), caseInsensitive),
                         native::N30046);
  }
  const size_t width = FixedSize(type);
  // Memos and BLOBs have no fixed width and end here with 30047; a memo has to be converted before
  // it can be compared.
  if (width == 0 || static_cast<size_t>(sizeA) < width || static_cast<size_t>(sizeB) < width) {
    RaiseTesError(native::N30047, BaseTypeName(type));
  }
  const auto* bytesA = static_cast<const uint8_t*>(a);
  const auto* bytesB = static_cast<const uint8_t*>(b);
  if (IsIntegerBase(type)) {
    // Widened to int64, which holds every integer type including cardinal.
    return Ordered(RawInteger(type, bytesA), RawInteger(type, bytesB));
  }
  if (IsFloatBase(type) || type == btCurrency) {
    return Ordered(RawFloat(type, bytesA), RawFloat(type, bytesB));
  }
  if (type == btDate || type == btTime) {
    return Ordered(platform::ReadI32(bytesA), platform::ReadI32(bytesB));
  }
  if (type == btDateTime) {
    // The day decides; the time is looked at only for equal days.
    const TTesCompareResult byDate = Ordered(platform::ReadI32(bytesA), platform::ReadI32(bytesB));
    return byDate != TTesCompareResult::Equal ? byDate
                                              : Ordered(platform::ReadI32(bytesA + 4), platform::ReadI32(bytesB + 4));
  }
  // Logical, the only fixed-size type left.
  return Ordered(platform::ReadI16(bytesA) != 0, platform::ReadI16(bytesB) != 0);
}

TTesCompareResult CompareSameType(const TTesVariant& a, const TTesVariant& b, TTesBaseType type,
                                  bool caseInsensitive, int32_t partialLength) {
  return CompareSameType(type, a.Data().data(), a.DataSize(), b.Data().data(), b.DataSize(), caseInsensitive,
                         partialLength);
}

}  // namespace

// Compares values still in their stored form, without building variants. Both buffers must hold
// the same type, and NULL has to be sorted out by the caller, since a buffer has no flag for it.
TTesCompareResult CompareBuffers(TTesBaseType type, const void* a, int32_t sizeA, const void* b, int32_t sizeB,
                                 bool caseInsensitive, int32_t partialLength) {
  return CompareSameType(type, a, sizeA, b, sizeB, caseInsensitive, partialLength);
}

namespace {

// ---- framework variants ---------------------------------------------------

std::string VarTypeName(uint16_t varType) {
  switch (varType) {
    case varDispatch:
      return "Dispatch";
    case varError:
      return "Error";
    case varVariant:
      return "Variant";
    case varUnknown:
      return "Unknown";
    default: {
      static constexpr char digits[] = "0123456789ABCDEF";
      std::string text = "$";
      // Writes four hexadecimal digits from the highest down: 0x2011 becomes "$2011".
      for (int shift = 12; shift >= 0; shift -= 4) text += digits[(varType >> shift) & 0xF];
      return text;
    }
  }
}

// An empty result means the kind has no base type, and the callers pick the error: 30114 in
// BaseTypeOfVarType, 30113 in FromVarValue. Empty and Null both map to btUnknown, and a date
// always becomes a date-time.
std::optional<TTesBaseType> BaseTypeOfVarKind(uint16_t varType) {
  switch (varType) {
    case varEmpty:
    case varNull:
      return btUnknown;
    case varSmallint:
      return btSmallInt;
    case varInteger:
      return btInteger;
    case varSingle:
      return btSingle;
    case varDouble:
      return btDouble;
    case varCurrency:
      return btCurrency;
    case varDate:
      return btDateTime;
    case varOleStr:
      return btWideString;
    case varBoolean:
      return btLogical;
    case varShortInt:
      return btShortInt;
    case varByte:
      return btByte;
    case varWord:
      return btWord;
    case varLongWord:
      return btCardinal;
    case varInt64:
      return btLargeInt;
    case varString:
      return btString;
    case varArray | varByte:
      return btBlob;
    default:
      return std::nullopt;
  }
}

// The payload must hold exactly T. Nothing is converted between alternatives, so an integer kind
// that carries a double raises 30113.
template <typename T>
T PayloadAs(const TVarValue& value) {
  if (const T* payload = std::get_if<T>(&value.Payload)) return *payload;
  RaiseTesError(native::N30113, VarTypeName(value.VarType));
}

double VarDateOf(TTesDateTime value) {
  // Days since the zero date with the time as a fraction: the day after it at noon gives 1.5.
  // FromVarValue adds ZeroDateDayNumber back.
  return static_cast<double>(value.Date - ZeroDateDayNumber) + static_cast<double>(value.Time) / MillisecondsPerDay;
}

}  // namespace

// Places NULL before every value. Two NULLs fall under the default and count as equal.
int OrderOf(TTesCompareResult result) {
  switch (result) {
    case TTesCompareResult::Less:
    case TTesCompareResult::FirstNull:
      return -1;
    case TTesCompareResult::Greater:
    case TTesCompareResult::SecondNull:
      return 1;
    default:
      return 0;
  }
}

TTesBaseType BaseTypeOfVarType(uint16_t varType) {
  const auto type = BaseTypeOfVarKind(varType);
  if (!type) RaiseTesError(native::N30114, VarTypeName(varType));
  return *type;
}

// ---- TTesVariant ------------------------------------------------------------

std::string_view TTesVariant::TypeName() const { return BaseTypeName(FDataType); }

// Keeps the given type on the NULL, so a later CopyFrom without type still converts to it.
void TTesVariant::SetNull(TTesBaseType type) {
  FDataType = type;
  FData.clear();
  FIsNull = true;
}

// Stores the bytes as they are, without checking that the size suits the type. The data must not
// point into this variant's own FData, which assign overwrites.
void TTesVariant::SetValue(TTesBaseType type, const void* data, size_t size) {
  FDataType = type;
  const auto* bytes = static_cast<const uint8_t*>(data);
  FData.assign(bytes, bytes + size);
  FIsNull = false;
}

void TTesVariant::RequireValue() const {
  if (IsNull()) RaiseTesError(native::N30016);
}

void TTesVariant::SetAsString(std::string_view text, TTesBaseType type) {
  // Bytes are stored without a terminator and may contain zeros, and an empty text becomes NULL
  // for these types.
  if (IsBinary(type)) {
    SetValue(type, text.data(), text.size());
    if (text.empty()) SetNull(type);
    return;
  }
  // A type that is not ANSI text falls back to btString instead of failing.
  if (!IsAnsiTextLike(type)) type = btString;
  FDataType = type;
  // One allocation at most: the terminator must not make the buffer grow again.
  // Copied as bytes, so that the copy is one block move rather than a loop over
  // characters converted one by one.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  FData.reserve(text.size() + 1);
  FData.assign(bytes, bytes + text.size());
  FData.push_back(0);
  FIsNull = false;
}

void TTesVariant::SetAsWideString(std::u16string_view text, TTesBaseType type) {
  if (!IsWideTextLike(type)) type = btWideString;
  FDataType = type;
  // The zero fill supplies the 2-byte terminator: "ab" takes 6 bytes, of which the loop writes the
  // first 4.
  FData.assign((text.size() + 1) * 2, 0);
  for (size_t i = 0; i < text.size(); ++i) platform::WriteU16(&FData[2 * i], text[i]);
  FIsNull = false;
}

// A single byte has no byte order, so it is stored directly; the wider setters go through the
// platform's write functions to match the Raw readers.
void TTesVariant::SetAsShortInt(int8_t value) { SetValue(btShortInt, &value, 1); }

void TTesVariant::SetAsSmallInt(int16_t value) {
  uint8_t bytes[2];
  platform::WriteI16(bytes, value);
  SetValue(btSmallInt, bytes, sizeof bytes);
}

void TTesVariant::SetAsInteger(int32_t value) {
  uint8_t bytes[4];
  platform::WriteI32(bytes, value);
  SetValue(btInteger, bytes, sizeof bytes);
}

void TTesVariant::SetAsLargeInt(int64_t value) {
  uint8_t bytes[8];
  platform::WriteI64(bytes, value);
  SetValue(btLargeInt, bytes, sizeof bytes);
}

void TTesVariant::SetAsByte(uint8_t value) { SetValue(btByte, &value, 1); }

void TTesVariant::SetAsWord(uint16_t value) {
  uint8_t bytes[2];
  platform::WriteU16(bytes, value);
  SetValue(btWord, bytes, sizeof bytes);
}

void TTesVariant::SetAsCardinal(uint32_t value) {
  uint8_t bytes[4];
  platform::WriteU32(bytes, value);
  SetValue(btCardinal, bytes, sizeof bytes);
}

void TTesVariant::SetAsSingle(float value) {
  uint8_t bytes[4];
  platform::WriteU32(bytes, std::bit_cast<uint32_t>(value));
  SetValue(btSingle, bytes, sizeof bytes);
}

void TTesVariant::SetAsDouble(double value) {
  uint8_t bytes[8];
  platform::WriteF64(bytes, value);
  SetValue(btDouble, bytes, sizeof bytes);
}

void TTesVariant::SetAsExtended(long double value) {
  // Copied into a zeroed buffer of the full size, from which only the first 10 bytes are kept, so
  // padding does not get into the stored value.
  uint8_t bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &value, sizeof value);
  SetValue(btExtended, bytes, ExtendedSize);
}

void TTesVariant::SetAsCurrency(double value) {
  uint8_t bytes[8];
  platform::WriteF64(bytes, value);
  SetValue(btCurrency, bytes, sizeof bytes);
}

void TTesVariant::SetAsLogical(bool value) {
  uint8_t bytes[2];
  // Writes 0 or 1 in two bytes; readers take any other value than 0 as true.
  platform::WriteI16(bytes, value ? 1 : 0);
  SetValue(btLogical, bytes, sizeof bytes);
}

// The day number is stored unchecked. The range 1 to MaxDayNumber is enforced by TConverter when a
// number or text is converted to a date.
void TTesVariant::SetAsDate(int32_t dayNumber) {
  uint8_t bytes[4];
  platform::WriteI32(bytes, dayNumber);
  SetValue(btDate, bytes, sizeof bytes);
}

void TTesVariant::SetAsTime(int32_t milliseconds) {
  uint8_t bytes[4];
  platform::WriteI32(bytes, milliseconds);
  SetValue(btTime, bytes, sizeof bytes);
}

void TTesVariant::SetAsDateTime(TTesDateTime value) {
  uint8_t bytes[8];
  platform::WriteI32(bytes, value.Date);
  platform::WriteI32(bytes + 4, value.Time);
  SetValue(btDateTime, bytes, sizeof bytes);
}

// A type that does not hold bytes falls back to btBlob.
void TTesVariant::SetAsBytes(const std::vector<uint8_t>& bytes, TTesBaseType type) {
  if (!IsBinary(type)) type = btBlob;
  SetValue(type, bytes.data(), bytes.size());
}

// Takes over a value from raw memory. Text ends at its first zero or at size, whichever comes
// first; bytes are taken whole; fixed-size types take just their width and ignore the rest, and
// fail with 20056 when there is less.
void TTesVariant::SetFromBuffer(TTesBaseType type, const void* data, int32_t size) {
  if (!IsValidBaseType(type)) {
    RaiseTesError(native::N30466, std::to_string(static_cast<int>(type)));
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  // A negative size counts as no data instead of wrapping to a huge one.
  const size_t available = size > 0 ? static_cast<size_t>(size) : 0;
  if (IsAnsiTextLike(type)) {
    const auto* text = reinterpret_cast<const char*>(bytes);
    SetAsString(std::string_view(text, strnlen(text, available)), type);
  } else if (IsWideTextLike(type)) {
    std::u16string text;
    for (size_t i = 0; i + 1 < available; i += 2) {
      const char16_t unit = platform::ReadU16(bytes + i);
      if (unit == 0) break;
      text.push_back(unit);
    }
    SetAsWideString(text, type);
  } else if (IsBinary(type)) {
    SetValue(type, bytes, available);
  } else {
    const size_t width = FixedSize(type);
    if (available < width) RaiseTesError(native::N20056);
    SetValue(type, bytes, width);
  }
}

std::string TTesVariant::AsString() const {
  RequireValue();
  // Bytes come whole, zero bytes included; text ends at its zero.
  if (IsBinary(FDataType)) return std::string(FData.begin(), FData.end());
  return RawAnsi(Converted(*this, btString, native::N30051).Data());
}

std::u16string TTesVariant::AsWideString() const {
  RequireValue();
  return RawWide(Converted(*this, btWideString, native::N30051).Data());
}

// The pattern of the numeric getters: NULL raises 30016, then the value is converted to exactly
// the type asked for, so TConverter does the range check. The final cast therefore loses nothing:
// 40000 read as a small integer raises 30051 instead of wrapping.
int64_t TTesVariant::AsLargeInt() const {
  RequireValue();
  return RawInteger(btLargeInt, Converted(*this, btLargeInt, native::N30051).Data());
}

int32_t TTesVariant::AsInteger() const {
  RequireValue();
  return static_cast<int32_t>(RawInteger(btInteger, Converted(*this, btInteger, native::N30051).Data()));
}

int8_t TTesVariant::AsShortInt() const {
  RequireValue();
  return static_cast<int8_t>(RawInteger(btShortInt, Converted(*this, btShortInt, native::N30051).Data()));
}

int16_t TTesVariant::AsSmallInt() const {
  RequireValue();
  return static_cast<int16_t>(RawInteger(btSmallInt, Converted(*this, btSmallInt, native::N30051).Data()));
}

uint8_t TTesVariant::AsByte() const {
  RequireValue();
  return static_cast<uint8_t>(RawInteger(btByte, Converted(*this, btByte, native::N30051).Data()));
}

uint16_t TTesVariant::AsWord() const {
  RequireValue();
  return static_cast<uint16_t>(RawInteger(btWord, Converted(*this, btWord, native::N30051).Data()));
}

float TTesVariant::AsSingle() const {
  RequireValue();
  return static_cast<float>(RawFloat(btSingle, Converted(*this, btSingle, native::N30051).Data()));
}

uint32_t TTesVariant::AsCardinal() const {
  RequireValue();
  return static_cast<uint32_t>(RawInteger(btCardinal, Converted(*this, btCardinal, native::N30051).Data()));
}

double TTesVariant::AsDouble() const {
  RequireValue();
  return static_cast<double>(RawFloat(btDouble, Converted(*this, btDouble, native::N30051).Data()));
}

long double TTesVariant::AsExtended() const {
  RequireValue();
  return RawFloat(btExtended, Converted(*this, btExtended, native::N30051).Data());
}

double TTesVariant::AsCurrency() const {
  RequireValue();
  return static_cast<double>(RawFloat(btCurrency, Converted(*this, btCurrency, native::N30051).Data()));
}

bool TTesVariant::AsLogical() const {
  RequireValue();
  return platform::ReadI16(Converted(*this, btLogical, native::N30051).Data().data()) != 0;
}

int32_t TTesVariant::AsDate() const {
  RequireValue();
  return platform::ReadI32(Converted(*this, btDate, native::N30051).Data().data());
}

int32_t TTesVariant::AsTime() const {
  RequireValue();
  return platform::ReadI32(Converted(*this, btTime, native::N30051).Data().data());
}

TTesDateTime TTesVariant::AsDateTime() const {
  RequireValue();
  return RawDateTime(Converted(*this, btDateTime, native::N30051).Data());
}

std::vector<uint8_t> TTesVariant::AsBytes() const {
  RequireValue();
  // Byte types come back unchanged, without a step through btBlob. Text gives its characters;
  // numbers and dates raise 30051.
  return Converted(*this, IsBinary(FDataType) ? FDataType : btBlob, native::N30051).Data();
}

void TTesVariant::CopyFrom(const TTesVariant& other, bool withType) {
  // A variant that has no type yet takes over the other's type as well. One that has a type keeps
  // it and converts the value; a NULL then becomes a NULL of its own type.
  if (withType || FDataType == btUnknown) {
    *this = other;
    return;
  }
  *this = Converted(other, FDataType, native::N30051);
}

// The new value is complete before it is assigned, so a failed conversion leaves this one as it
// was.
void TTesVariant::ConvertTo(TTesBaseType type) { *this = Converted(*this, type, native::N30051); }

// Copies the stored form, including the terminator of a text: "abc" needs 4 bytes. A buffer that
// is too small raises 20056 and nothing is written. Returns the number of bytes copied.
int32_t TTesVariant::WriteToBuffer(void* buffer, int32_t size) const {
  RequireValue();
  if (size < 0 || FData.size() > static_cast<size_t>(size)) RaiseTesError(native::N20056);
  std::memcpy(buffer, FData.data(), FData.size());
  return static_cast<int32_t>(FData.size());
}

void TTesVariant::WriteToStream(std::ostream& stream) const {
  uint8_t header[StreamHeaderSize];
  const bool isNull = IsNull();
  platform::WriteU8(header + StreamTypeOffset, FDataType);
  platform::WriteU8(header + StreamNullOffset, isNull ? 1 : 0);
  // NULL writes a size of 0 and no data after the header, but keeps its type, which ReadFromStream
  // restores.
  platform::WriteU32(header + StreamSizeOffset, isNull ? 0 : static_cast<uint32_t>(FData.size()));
  stream.write(reinterpret_cast<const char*>(header), StreamHeaderSize);
  if (!isNull) stream.write(reinterpret_cast<const char*>(FData.data()), static_cast<std::streamsize>(FData.size()));
}

void TTesVariant::ReadFromStream(std::istream& stream) {
  uint8_t header[StreamHeaderSize];
  stream.read(reinterpret_cast<char*>(header), StreamHeaderSize);
  if (stream.gcount() != static_cast<std::streamsize>(StreamHeaderSize)) {
    RaiseTesError(native::N10090, static_cast<int64_t>(StreamHeaderSize));
  }
  const uint8_t type = platform::ReadU8(header + StreamTypeOffset);
  const bool isNull = platform::ReadU8(header + StreamNullOffset) != 0;
  const uint32_t size = platform::ReadU32(header + StreamSizeOffset);
  // btUnknown is valid only together with the NULL flag, since a value needs a type to be decoded.
  if (type > BaseTypeCount || (type == btUnknown && !isNull)) {
    RaiseTesError(native::N30466, std::to_string(type));
  }
  if (isNull) {
    SetNull(static_cast<TTesBaseType>(type));
    return;
  }
  // Read in steps so that a damaged size cannot make us allocate gigabytes for a
  // short stream.
  std::vector<uint8_t> data;
  constexpr uint32_t step = 1 << 16;
  while (data.size() < size) {
    // A size of 100,000 is read as 65,536 and then 34,464 bytes. Memory thus grows only as data
    // really arrives.
    const size_t chunk = std::min<size_t>(step, size - data.size());
    const size_t start = data.size();
    data.resize(start + chunk);
    stream.read(reinterpret_cast<char*>(data.data() + start), static_cast<std::streamsize>(chunk));
    if (stream.gcount() != static_cast<std::streamsize>(chunk)) {
      RaiseTesError(native::N10090, static_cast<int64_t>(size));
    }
  }
  const auto baseType = static_cast<TTesBaseType>(type);
  const size_t width = FixedSize(baseType);
  // A stored size that differs from the type's width is refused, because the Raw readers do not
  // check the length and would read past shorter data.
  if (width != 0 && data.size() != width) {
    RaiseTesError(native::N10090, static_cast<int64_t>(width));
  }
  // The members change only after every check has passed, so a failed read leaves the previous
  // value in place.
  FDataType = baseType;
  FData = std::move(data);
  FIsNull = false;
}

TTesCompareResult TTesVariant::Compare(const TTesVariant& other, bool caseInsensitive, int32_t partialLength) const {
  const bool nullA = IsNull();
  const bool nullB = other.IsNull();
  // NULL is settled before any type is looked at, so comparing it with an incompatible type gives
  // a result and not an error.
  if (nullA || nullB) {
    if (nullA && nullB) return TTesCompareResult::BothNull;
    return nullA ? TTesCompareResult::FirstNull : TTesCompareResult::SecondNull;
  }
  // Equal types are compared in place, without copies. Memos take the longer way below because
  // CompareSameType has no branch for them.
  if (FDataType == other.FDataType && !IsMemoBase(FDataType)) {
    return CompareSameType(*this, other, FDataType, caseInsensitive, partialLength);
  }
  const auto common = CommonBaseType(FDataType, other.FDataType, true);
  if (!common) {
    RaiseTesError(native::N30044, TypeName(), other.TypeName());
  }
  // Both sides are converted to the common type, so a value that cannot take that form raises
  // 30051 rather than comparing as unequal.
  const TTesVariant a = Converted(*this, *common, native::N30051);
  const TTesVariant b = Converted(other, *common, native::N30051);
  return CompareSameType(a, b, *common, caseInsensitive, partialLength);
}

TTesVariant TTesVariant::Add(const TTesVariant& other) const { return Arithmetic(other, TArithmetic::Add); }
TTesVariant TTesVariant::Subtract(const TTesVariant& other) const {
  return Arithmetic(other, TArithmetic::Subtract);
}
TTesVariant TTesVariant::Multiply(const TTesVariant& other) const {
  return Arithmetic(other, TArithmetic::Multiply);
}
TTesVariant TTesVariant::Divide(const TTesVariant& other) const { return Arithmetic(other, TArithmetic::Divide); }

TTesVariant TTesVariant::Arithmetic(const TTesVariant& other, TArithmetic operation) const {
  static constexpr std::string_view symbols[] = {"+", "-", "*", "/"};
  static const TTesNativeError* const notNumeric[] = {&native::N30124, &native::N30125, &native::N30126,
                                                      &native::N30127};
  // The operation's numeric value selects the symbol and the error number, so both tables must
  // stay in the order of TArithmetic.
  const auto index = static_cast<size_t>(operation);
  const TTesBaseType typeA = FDataType;
  const TTesBaseType typeB = other.FDataType;
  const auto common = CommonBaseType(typeA, typeB, false);
  TTesVariant result;
  // NULL on either side gives NULL before the operand types are judged, so NULL with an unsuitable
  // type raises nothing. The result has the common type where there is one.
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
    // Two plain dates give whole days as an integer. As soon as a time is involved the result is a
    // double: day 100 at noon minus day 99 at midnight gives 1.5. Two bare times share the zero
    // date, so 18:00 minus 12:00 gives 0.25.
    if (dateA && dateB && operation == TArithmetic::Subtract) {
      const TTesDateTime a = AsDateTime();
      const TTesDateTime b = other.AsDateTime();
      if (typeA == btDate && typeB == btDate) {
        result.SetAsLargeInt(static_cast<int64_t>(a.Date) - b.Date);
      } else {
        result.SetAsDouble(static_cast<double>(a.Date - b.Date) +
                           static_cast<double>(a.Time - b.Time) / MillisecondsPerDay);
      }
      return result;
    }
    // A number minus a date is left out on purpose of the condition and ends in the not-numeric
    // error below.
    if ((dateA && numberB) || (numberA && dateB && operation == TArithmetic::Add)) {
      const TTesVariant& date = dateA ? *this : other;
      const TTesVariant& days = dateA ? other : *this;
      const long double shift = operation == TArithmetic::Subtract ? -days.AsExtended() : days.AsExtended();
      if (date.DataType() == btTime) {
        const long double ms = date.AsTime() + shift * MillisecondsPerDay;
        // Wraps around the clock. 23:00 plus 0.125 days is 93,600,000 ms and becomes 7,200,000, or
        // 02:00. Since fmod keeps the sign, 01:00 minus 0.125 days gives -7,200,000; adding a day
        // makes that 79,200,000, or 22:00, and the outer fmod brings the other cases back below
        // one day.
        const auto rounded = RoundToInteger(std::fmod(std::fmod(ms, MillisecondsPerDay) + MillisecondsPerDay,
                                                      MillisecondsPerDay));
        if (!rounded) RaiseTesError(native::N30051, days.TypeName(), BaseTypeName(btTime));
        // Rounding can still reach a full day, as 86,399,999.7 does; the remainder turns that into
        // 0, midnight.
        result.SetAsTime(static_cast<int32_t>(*rounded % MillisecondsPerDay));
        return result;
      }
      const TTesDateTime start = date.AsDateTime();
      const long double moved = start.Date + static_cast<long double>(start.Time) / MillisecondsPerDay + shift;
      TTesVariant asFloat;
      asFloat.SetAsExtended(moved);
      // A date goes through a date-time, which rounds to the millisecond, before the time is
      // dropped. Converted directly, a sum that falls a hair short of a day through rounding would
      // be taken down to the day before. A real fraction has no effect: a date plus 0.6 stays the
      // same date.
      result = Converted(asFloat, date.DataType() == btDate ? btDateTime : date.DataType(), native::N30051);
      if (date.DataType() == btDate) result.ConvertTo(btDate);
      return result;
    }
  }
  if (!common || !IsNumeric(*common)) {
    RaiseTesError(*notNumeric[index], symbols[index]);
  }
  if (IsIntegerBase(*common)) {
    // Integers of any width are calculated in int64, so overflow is tested against that range
    // alone and not against the operands' types.
    const int64_t a = Converted(*this, btLargeInt, native::N30051).AsLargeInt();
    const int64_t b = Converted(other, btLargeInt, native::N30051).AsLargeInt();
    int64_t value = 0;
    bool overflow = false;
    switch (operation) {
      case TArithmetic::Add:
        // The built-ins report an overflow and leave no undefined signed arithmetic behind.
        overflow = __builtin_add_overflow(a, b, &value);
        break;
      case TArithmetic::Subtract:
        overflow = __builtin_sub_overflow(a, b, &value);
        break;
      case TArithmetic::Multiply:
        overflow = __builtin_mul_overflow(a, b, &value);
        break;
      case TArithmetic::Divide:
        if (b == 0) RaiseTesError(native::N30128, "Division by zero");
        // The one division that overflows: the smallest int64 divided by -1 would be 2^63. It must
        // be caught before the division runs. Other quotients are cut towards zero, so 7 / 2 gives
        // 3.
        overflow = a == std::numeric_limits<int64_t>::min() && b == -1;
        if (!overflow) value = a / b;
        break;
    }
    if (overflow) {
      RaiseTesError(native::N30128b, std::to_string(a) + " " + std::string(symbols[index]) + " " + std::to_string(b));
    }
    // The common type is kept while the result fits. Otherwise it goes straight to btLargeInt:
    // with a common type of btByte, 200 + 100 = 300 is stored as a large integer.
    SetInteger(result, FitsInteger(*common, value) ? *common : btLargeInt, value);
    return result;
  }
  // Floats and currency are calculated in extended precision and narrowed once, at the end.
  const long double a = Converted(*this, btExtended, native::N30051).AsExtended();
  const long double b = Converted(other, btExtended, native::N30051).AsExtended();
  long double value = 0;
  switch (operation) {
    case TArithmetic::Add:
      value = a + b;
      break;
    case TArithmetic::Subtract:
      value = a - b;
      break;
    case TArithmetic::Multiply:
      value = a * b;
      break;
    case TArithmetic::Divide:
      if (b == 0) RaiseTesError(native::N30128, "Division by zero");
      value = a / b;
      break;
  }
  // Checked against the common type before SetFloat narrows the value: 1e39 is an error for
  // btSingle but not for btDouble.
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
    // An untyped NULL negates to a default variant; a NULL of a type that is not numeric still
    // raises 30123.
    if (IsNull() && FDataType == btUnknown) return result;
    RaiseTesError(native::N30123, TypeName());
  }
  if (IsNull()) {
    result.SetNull(FDataType);
    return result;
  }
  if (IsIntegerBase(FDataType)) {
    const int64_t value = RawInteger(FDataType, FData);
    // The smallest int64 has no positive counterpart, so the negation below would overflow.
    if (value == std::numeric_limits<int64_t>::min()) RaiseTesError(native::N30128b, "-(" + std::to_string(value) + ")");
    const int64_t negated = -value;
    // A negated unsigned or boundary value moves to the narrowest signed type
    // that holds it.
    TTesBaseType type = FDataType;
    if (!IsSignedIntegerBase(type) || !FitsInteger(type, negated)) {
      for (const TTesBaseType candidate : {btShortInt, btSmallInt, btInteger, btLargeInt}) {
        // A candidate must be at least as wide as the original: a btWord 5 becomes a btSmallInt
        // -5, although btShortInt could hold it. A btByte 200 gives a btSmallInt -200, a
        // btSmallInt -32768 gives a btInteger 32768, and a btCardinal 3,000,000,000 needs
        // btLargeInt.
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

TVarValue TTesVariant::ToVarValue() const {
  TVarValue value;
  if (IsNull()) {
    // The type of a NULL is lost on this way; reading it back gives an untyped one.
    value.VarType = varNull;
    return value;
  }
  switch (FDataType) {
    case btFixedChar:
    case btString:
    case btMemo:
      value.VarType = varString;
      value.Payload = RawAnsi(FData);
      break;
    case btFixedWideChar:
    case btWideString:
    case btWideMemo:
      value.VarType = varOleStr;
      value.Payload = RawWide(FData);
      break;
    case btShortInt:
    case btSmallInt:
    case btInteger:
    case btLargeInt:
    case btByte:
    case btWord:
    case btCardinal: {
      static constexpr uint16_t kinds[] = {varShortInt, varSmallint, varInteger, varInt64,
                                           varByte,     varWord,     varLongWord};
      // The table is indexed by the distance from btShortInt, so the seven integer types must stay
      // consecutive in the enumeration and in this order. The payload is an int64 for each of
      // them, as FromVarValue expects.
      value.VarType = kinds[FDataType - btShortInt];
      value.Payload = RawInteger(FDataType, FData);
      break;
    }
    case btSingle:
    case btDouble:
    case btExtended:
      // Extended has no kind of its own here and is handed over as a double, with the loss of
      // precision that brings.
      value.VarType = FDataType == btSingle ? varSingle : varDouble;
      value.Payload = static_cast<double>(RawFloat(FDataType, FData));
      break;
    case btCurrency:
      value.VarType = varCurrency;
      value.Payload = static_cast<double>(RawFloat(FDataType, FData));
      break;
    case btLogical:
      value.VarType = varBoolean;
      value.Payload = platform::ReadI16(FData.data()) != 0;
      break;
    case btDate:
    case btTime:
    case btDateTime:
      value.VarType = varDate;
      // AsDateTime gives a date midnight and a time the zero date, so 06:00 alone becomes 0.25.
      value.Payload = VarDateOf(AsDateTime());
      break;
    default:
      value.VarType = varArray | varByte;
      value.Payload = FData;
      break;
  }
  return value;
}

void TTesVariant::FromVarValue(const TVarValue& value) {
  // The kind decides which payload is expected; a known kind with another payload still fails, in
  // PayloadAs.
  const auto type = BaseTypeOfVarKind(value.VarType);
  if (!type) RaiseTesError(native::N30113, VarTypeName(value.VarType));
  switch (*type) {
    case btUnknown:
      SetNull();
      return;
    case btString:
      SetAsString(PayloadAs<std::string>(value), btString);
      return;
    case btWideString:
      SetAsWideString(PayloadAs<std::u16string>(value), btWideString);
      return;
    case btSingle:
      SetAsSingle(static_cast<float>(PayloadAs<double>(value)));
      return;
    case btDouble:
      SetAsDouble(PayloadAs<double>(value));
      return;
    case btCurrency:
      SetAsCurrency(PayloadAs<double>(value));
      return;
    case btLogical:
      SetAsLogical(PayloadAs<bool>(value));
      return;
    case btBlob:
      SetAsBytes(PayloadAs<std::vector<uint8_t>>(value), btBlob);
      return;
    case btDateTime: {
      TTesVariant days;
      // Moves the count from the zero date to the engine's day numbers and lets the converter
      // split day and time, which also applies its range check.
      days.SetAsDouble(PayloadAs<double>(value) + ZeroDateDayNumber);
      *this = Converted(days, btDateTime, native::N30051);
      return;
    }
    default: {
      const int64_t number = PayloadAs<int64_t>(value);
      // The payload is wider than most integer kinds, so a varByte carrying 300 is refused with
      // 30051 instead of being cut.
      if (!FitsInteger(*type, number)) {
        RaiseTesError(native::N30051, std::string_view("Variant"), BaseTypeName(*type));
      }
      SetInteger(*this, *type, number);
      return;
    }
  }
}

// ---- TTesSQLParams ----------------------------------------------------------

TTesSQLParam& TTesSQLParams::Add(std::string name) {
  // Does not look for an existing parameter of that name; with duplicates, Find returns the one
  // added first.
  FParams.emplace_back(std::move(name));
  return FParams.back();
}

namespace {

// One search serves the const and the non-const Find; the return type takes its constness from the
// container. An unknown name gives nullptr.
template <typename TParams>
auto FindParam(TParams& params, std::string_view name) -> decltype(&params[0]) {
  for (auto& param : params) {
    if (platform::SameName(param.Name(), name)) return &param;
  }
  return nullptr;
}

}  // namespace

TTesSQLParam* TTesSQLParams::Find(std::string_view name) { return FindParam(FParams, name); }

const TTesSQLParam* TTesSQLParams::Find(std::string_view name) const { return FindParam(FParams, name); }

}  // namespace engine
