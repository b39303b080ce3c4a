// Comparison of values (TTesVariant::Compare, CompareBuffers, OrderOf; the
// rules are in Variant.h): numbers, dates and times by their value, text by the
// user's collation (platform/core/Collation.h) with or without case and over
// the first partialLength characters when that is not 0, bytes as unsigned
// bytes. Values of two types are compared in their common type.
#include "engine/common/Variant.h"

#include <cstring>

#include "engine/common/Exception.h"
#include "engine/common/VariantInternals.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/CodePage.h"
#include "platform/core/Collation.h"

namespace engine {

using namespace internal;

namespace {

// Orders two values and reports NULL apart from the order. Compare deals with NULL, then takes
// both buffers as they are or converts both values to a common type, and hands them to
// CompareSameType, which picks the rule by type. CompareBuffers enters at that last step with raw
// bytes, so its caller must have handled NULL already. OrderOf folds the six outcomes into -1, 0
// and 1.
template <typename T>
TTesCompareResult Ordered(T a, T b) {
  if (a < b) return TTesCompareResult::Less;
  if (b < a) return TTesCompareResult::Greater;
  return TTesCompareResult::Equal;
}

// The collation answers -1, 0 or 1; another number is raised as an error, under the code the
// caller chose for 8-bit or wide text.
TTesCompareResult FromCollation(int result, const TTesNativeError& unknownResult) {
  switch (result) {
    case -1: return TTesCompareResult::Less;
    case 0: return TTesCompareResult::Equal;
    case 1: return TTesCompareResult::Greater;
    default: RaiseTesError(unknownResult, result);
  }
}

// Text of a memory form: up to the first zero, at most limit units when limit > 0.
std::string_view AnsiView(const void* data, int32_t size, int32_t partialLength) {
  const auto* text = static_cast<const char*>(data);
  // Text may fill its field with no closing zero, so the search is bounded by size. The view
  // points into the caller's buffer and is valid only as long as that is. 'Hello' with
  // partialLength 3 is compared as 'Hel'.
  size_t length = size > 0 ? strnlen(text, static_cast<size_t>(size)) : 0;
  if (partialLength > 0 && length > static_cast<size_t>(partialLength)) length = static_cast<size_t>(partialLength);
  return {text, length};
}

std::u16string WideOf(const void* data, int32_t size, int32_t partialLength) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::u16string text;
  const size_t limit = partialLength > 0 ? static_cast<size_t>(partialLength) : SIZE_MAX;
  // The units are copied through ReadU16 instead of viewed in place, and half a unit at the end is
  // skipped.
  for (size_t i = 0; i + 1 < static_cast<size_t>(size > 0 ? size : 0) && text.size() < limit; i += 2) {
    const char16_t unit = platform::ReadU16(bytes + i);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

TTesCompareResult CompareSameType(TTesBaseType type, const void* a, int32_t sizeA, const void* b, int32_t sizeB,
                                  bool caseInsensitive, int32_t partialLength) {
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
  // Types without a fixed width stop here; the reads below count on both buffers holding width
  // bytes.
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
  // The time matters only on the same day: day 10 at 23:00 is less than day 11 at 01:00 without
  // the times being read.
  if (type == btDateTime) {
    const TTesCompareResult byDate = Ordered(platform::ReadI32(bytesA), platform::ReadI32(bytesB));
    return byDate != TTesCompareResult::Equal ? byDate
                                              : Ordered(platform::ReadI32(bytesA + 4), platform::ReadI32(bytesB + 4));
  }
  // Logical, the only fixed-size type left.
  return Ordered(platform::ReadI16(bytesA) != 0, platform::ReadI16(bytesB) != 0);
}

// Both values must already be of this type, because their buffers are read in its memory form
// without a look at DataType.
TTesCompareResult CompareSameType(const TTesVariant& a, const TTesVariant& b, TTesBaseType type, bool caseInsensitive,
                                  int32_t partialLength) {
  return CompareSameType(type, a.Data().data(), a.DataSize(), b.Data().data(), b.DataSize(), caseInsensitive,
                         partialLength);
}

}  // namespace

TTesCompareResult CompareBuffers(TTesBaseType type, const void* a, int32_t sizeA, const void* b, int32_t sizeB,
                                 bool caseInsensitive, int32_t partialLength) {
  return CompareSameType(type, a, sizeA, b, sizeB, caseInsensitive, partialLength);
}

int OrderOf(TTesCompareResult result) {
  switch (result) {
    case TTesCompareResult::Less:
    case TTesCompareResult::FirstNull: return -1;
    case TTesCompareResult::Greater:
    case TTesCompareResult::SecondNull: return 1;
    // Equal and BothNull both end here, so two NULL keys rank the same.
    default: return 0;
  }
}

TTesCompareResult TTesVariant::Compare(const TTesVariant& other, bool caseInsensitive, int32_t partialLength) const {
  const bool nullA = IsNull();
  const bool nullB = other.IsNull();
  // Tested before the types, so a NULL beside a value of an incomparable type still gives an
  // outcome instead of an error.
  if (nullA || nullB) {
    if (nullA && nullB) return TTesCompareResult::BothNull;
    return nullA ? TTesCompareResult::FirstNull : TTesCompareResult::SecondNull;
  }
  // Two memos of one type are not compared directly, since CompareSameType refuses memo types;
  // they go on to CommonBaseType for a type to be compared in.
  if (FDataType == other.FDataType && !IsMemoBase(FDataType)) {
    return CompareSameType(*this, other, FDataType, caseInsensitive, partialLength);
  }
  const auto common = CommonBaseType(FDataType, other.FDataType, true);
  if (!common) {
    RaiseTesError(native::N30044, TypeName(), other.TypeName());
  }
  // A side that already has the common type comes back from Converted as a plain copy.
  const TTesVariant a = Converted(*this, *common, native::N30051);
  const TTesVariant b = Converted(other, *common, native::N30051);
  return CompareSameType(a, b, *common, caseInsensitive, partialLength);
}

}  // namespace engine
