// What the units of TTesVariant share: the raw reads and writes of a value's
// buffer (its memory form is in Variant.h) and the conversion between types.
// Only Variant*.cpp include it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Variant.h"

namespace engine::internal {

inline constexpr int ExtendedSize = 10;

inline bool IsAnsiTextLike(TTesBaseType t) { return IsAnsiTextBase(t) || t == btMemo; }
inline bool IsWideTextLike(TTesBaseType t) { return IsWideTextBase(t) || t == btWideMemo; }
inline bool IsBinary(TTesBaseType t) { return t == btBlob || IsByteStringBase(t); }
inline bool IsNumeric(TTesBaseType t) { return IsIntegerBase(t) || IsFloatBase(t) || t == btCurrency; }

// Reads of a non-NULL value's buffer.
std::string RawAnsi(const std::vector<uint8_t>& data);
std::u16string RawWide(const std::vector<uint8_t>& data);
int64_t RawInteger(TTesBaseType type, const uint8_t* p);
long double RawFloat(TTesBaseType type, const uint8_t* p);
int64_t RawInteger(TTesBaseType type, const std::vector<uint8_t>& data);
long double RawFloat(TTesBaseType type, const std::vector<uint8_t>& data);
TTesDateTime RawDateTime(const std::vector<uint8_t>& data);
// Widths of fixed-size base types; 0 for text and bytes.
size_t FixedSize(TTesBaseType type);

// Writes of a value of the type.
bool FitsInteger(TTesBaseType type, int64_t value);
void SetInteger(TTesVariant& target, TTesBaseType type, int64_t value);
void SetFloat(TTesVariant& target, TTesBaseType type, long double value);
// The nearest integer (halves away from zero) when it is an int64.
std::optional<int64_t> RoundToInteger(long double value);

// The value in the target type; a value that does not fit fails with castError,
// an unknown target type with 30007.
TTesVariant Converted(const TTesVariant& source, TTesBaseType target, const TTesNativeError& castError);

}  // namespace engine::internal
