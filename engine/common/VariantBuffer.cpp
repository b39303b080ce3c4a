// The raw reads and writes of a value's buffer (VariantInternals.h), in the
// memory form Variant.h describes: little-endian through platform/core's
// helpers, the 80-bit extended as its ten bytes.
#include "engine/common/VariantInternals.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/core/ByteOrder.h"

namespace engine::internal {

// Turns buffer bytes into C++ numbers and text, and stores calculated numbers back through the
// value's public setters. The number readers do not check lengths: a caller must have ruled out
// NULL and short buffers, for which FixedSize gives the widths. SetInteger and SetFloat narrow
// without a check, so the range has to be settled before they are called, for integers with
// FitsInteger.
std::string RawAnsi(const std::vector<uint8_t>& data) {
  const auto* begin = reinterpret_cast<const char*>(data.data());
  return std::string(begin, strnlen(begin, data.size()));
}

// Stops at a zero unit or at the end of the data; an odd last byte is ignored.
std::u16string RawWide(const std::vector<uint8_t>& data) {
  std::u16string text;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const char16_t unit = platform::ReadU16(&data[i]);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

int64_t RawInteger(TTesBaseType type, const uint8_t* p) {
  switch (type) {
    // The cast to int8_t restores the sign: byte 0xFF is -1 here but 255 as btByte.
    case btShortInt: return static_cast<int8_t>(platform::ReadU8(p));
    case btSmallInt: return platform::ReadI16(p);
    case btInteger: return platform::ReadI32(p);
    case btLargeInt: return platform::ReadI64(p);
    case btByte: return platform::ReadU8(p);
    case btWord: return platform::ReadU16(p);
    case btCardinal: return platform::ReadU32(p);
    default: return 0;
  }
}

long double RawFloat(TTesBaseType type, const uint8_t* p) {
  switch (type) {
    case btSingle: return std::bit_cast<float>(platform::ReadU32(p));
    case btExtended: {
      // A long double may take more than ten bytes in memory, so it starts at zero and the bytes
      // not copied stay defined.
      long double value = 0;
      std::memcpy(&value, p, ExtendedSize);
      return value;
    }
    default: return platform::ReadF64(p);
  }
}

int64_t RawInteger(TTesBaseType type, const std::vector<uint8_t>& data) { return RawInteger(type, data.data()); }
long double RawFloat(TTesBaseType type, const std::vector<uint8_t>& data) { return RawFloat(type, data.data()); }

// Needs eight bytes: the day number comes first, which is why code that wants only the date can
// read the first four.
TTesDateTime RawDateTime(const std::vector<uint8_t>& data) {
  return {platform::ReadI32(data.data()), platform::ReadI32(data.data() + 4)};
}

// Widths of fixed-size base types; 0 for text and bytes.
size_t FixedSize(TTesBaseType type) {
  if (IsIntegerBase(type)) return static_cast<size_t>(IntegerWidth(type));
  switch (type) {
    case btSingle:
    case btDate:
    case btTime: return 4;
    case btDouble:
    case btCurrency:
    case btDateTime: return 8;
    case btExtended: return ExtendedSize;
    case btLogical: return 2;
    // CompareSameType relies on this 0 to refuse types without a fixed width.
    default: return 0;
  }
}

bool FitsInteger(TTesBaseType type, int64_t value) {
  switch (type) {
    case btShortInt: return value >= INT8_MIN && value <= INT8_MAX;
    case btSmallInt: return value >= INT16_MIN && value <= INT16_MAX;
    case btInteger: return value >= INT32_MIN && value <= INT32_MAX;
    case btLargeInt: return true;
    case btByte: return value >= 0 && value <= UINT8_MAX;
    case btWord: return value >= 0 && value <= UINT16_MAX;
    // The comparison runs in int64, so 4294967295 passes and 4294967296 does not.
    case btCardinal: return value >= 0 && value <= UINT32_MAX;
    default: return false;
  }
}

void SetInteger(TTesVariant& target, TTesBaseType type, int64_t value) {
  switch (type) {
    case btShortInt: target.SetAsShortInt(static_cast<int8_t>(value)); break;
    case btSmallInt: target.SetAsSmallInt(static_cast<int16_t>(value)); break;
    case btInteger: target.SetAsInteger(static_cast<int32_t>(value)); break;
    case btByte: target.SetAsByte(static_cast<uint8_t>(value)); break;
    case btWord: target.SetAsWord(static_cast<uint16_t>(value)); break;
    case btCardinal: target.SetAsCardinal(static_cast<uint32_t>(value)); break;
    default: target.SetAsLargeInt(value); break;
  }
}

void SetFloat(TTesVariant& target, TTesBaseType type, long double value) {
  switch (type) {
    case btSingle: target.SetAsSingle(static_cast<float>(value)); break;
    case btExtended: target.SetAsExtended(value); break;
    case btCurrency: target.SetAsCurrency(static_cast<double>(value)); break;
    default: target.SetAsDouble(static_cast<double>(value)); break;
  }
}

// The nearest integer (halves away from zero) when it is an int64.
std::optional<int64_t> RoundToInteger(long double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const long double rounded = std::round(value);
  // The bounds are -2^63 and 2^63. The lower one is an int64 and the upper one is not, hence the
  // different tests; a cast outside them would be undefined. Inside them 2.5 gives 3 and -2.5
  // gives -3.
  if (rounded < -9223372036854775808.0L || rounded >= 9223372036854775808.0L) return std::nullopt;
  return static_cast<int64_t>(rounded);
}

}  // namespace engine::internal
