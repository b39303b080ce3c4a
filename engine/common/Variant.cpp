// TTesVariant's core (see Variant.h): setting and reading a value in every
// type, its buffer and stream forms, and the framework's variants. Conversion,
// comparison, arithmetic and the text forms have units of their own
// (VariantConvert, VariantCompare, VariantArithmetic, VariantText).
#include "engine/common/Variant.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>

#include "engine/common/Exception.h"
#include "engine/common/VariantInternals.h"
#include "engine/common/VariantText.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/CaseMapping.h"
#include "platform/core/CodePage.h"

namespace engine {

// SetAsExtended copies the raw memory of a long double, so a platform where long double is merely
// a 64-bit double has to fail at compile time rather than store another layout.
static_assert(LDBL_MANT_DIG == 64, "extended values are kept as the x87 80-bit format");

using namespace internal;

namespace {

// Stream form offsets.
constexpr size_t StreamTypeOffset = 0;
constexpr size_t StreamNullOffset = 1;
constexpr size_t StreamSizeOffset = 2;
// One type byte, one null byte and a four-byte size: 1 + 1 + 4 = 6.
constexpr size_t StreamHeaderSize = 6;

// ---- framework variants ---------------------------------------------------

std::string VarTypeName(uint16_t varType) {
  switch (varType) {
    case varDispatch: return "Dispatch";
    case varError: return "Error";
    case varVariant: return "Variant";
    case varUnknown: return "Unknown";
    default: {
      static constexpr char digits[] = "0123456789ABCDEF";
      std::string text = "$";
      // Emits the four hex digits from the highest down, leading zeros included, so 14 gives
      // "$000E".
      for (int shift = 12; shift >= 0; shift -= 4) text += digits[(varType >> shift) & 0xF];
      return text;
    }
  }
}

// Returns none for kinds the engine cannot hold, leaving the choice of error to the caller. Empty
// and null both give btUnknown, which is a valid answer and not a failure.
std::optional<TTesBaseType> BaseTypeOfVarKind(uint16_t varType) {
  switch (varType) {
    case varEmpty:
    case varNull: return btUnknown;
    case varSmallint: return btSmallInt;
    case varInteger: return btInteger;
    case varSingle: return btSingle;
    case varDouble: return btDouble;
    case varCurrency: return btCurrency;
    case varDate: return btDateTime;
    case varOleStr: return btWideString;
    case varBoolean: return btLogical;
    case varShortInt: return btShortInt;
    case varByte: return btByte;
    case varWord: return btWord;
    case varLongWord: return btCardinal;
    case varInt64: return btLargeInt;
    case varString: return btString;
    case varArray | varByte: return btBlob;
    default: return std::nullopt;
  }
}

// The tag and the payload are separate members of TVarValue, so they can disagree. The payload
// must hold exactly T, as get_if converts nothing; a mismatch raises 30113 with the name of the
// tag. Integer kinds of every width are expected as int64_t and both float kinds as double.
template <typename T>
T PayloadAs(const TVarValue& value) {
  if (const T* payload = std::get_if<T>(&value.Payload)) return *payload;
  RaiseTesError(native::N30113, VarTypeName(value.VarType));
}

// Whole days since 30 December 1899 plus the fraction of the day: date 693595 with time 43200000
// gives 1 + 0.5 = 1.5. The time is cast before the division, since an integer division would drop
// the fraction.
double VarDateOf(TTesDateTime value) {
  return static_cast<double>(value.Date - ZeroDateDayNumber) + static_cast<double>(value.Time) / MillisecondsPerDay;
}

}  // namespace

TTesBaseType BaseTypeOfVarType(uint16_t varType) {
  const auto type = BaseTypeOfVarKind(varType);
  if (!type) RaiseTesError(native::N30114, VarTypeName(varType));
  return *type;
}

// ---- TTesVariant ------------------------------------------------------------

std::string_view TTesVariant::TypeName() const { return BaseTypeName(FDataType); }

// A null keeps a type, so a later CopyFrom without the type can still convert into it.
void TTesVariant::SetNull(TTesBaseType type) {
  FDataType = type;
  FData.clear();
  FIsNull = true;
}

// The common end of the fixed-size and binary setters. The data must not point into this value's
// own FData, because assign may overwrite or reallocate the source while copying.
void TTesVariant::SetValue(TTesBaseType type, const void* data, size_t size) {
  FDataType = type;
  const auto* bytes = static_cast<const uint8_t*>(data);
  FData.assign(bytes, bytes + size);
  FIsNull = false;
}

// The typed readers and WriteToBuffer call this first, so a null raises 30016 before any bytes are
// decoded. ToVarValue and WriteToStream do not, as they have a form for null.
void TTesVariant::RequireValue() const {
  if (IsNull()) RaiseTesError(native::N30016);
}

void TTesVariant::SetAsString(std::string_view text, TTesBaseType type) {
  if (IsBinary(type)) {
    SetValue(type, text.data(), text.size());
    // Empty text in a binary type becomes null, whereas empty text in a text type stays a value
    // and SetAsBytes keeps an empty vector as a value.
    if (text.empty()) SetNull(type);
    return;
  }
  // A type that is neither binary nor single-byte text, such as btInteger or btWideString, falls
  // back to btString.
  if (!IsAnsiTextLike(type)) type = btString;
  FDataType = type;
  // One allocation at most: the terminator must not make the buffer grow again.
  // Copied as bytes, so that the copy is one block move rather than a loop over
  // characters converted one by one.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  FData.reserve(text.size() + 1);
  FData.assign(bytes, bytes + text.size());
  // The terminator counts in the size of FData: "abc" takes 4 bytes, and empty text takes 1, which
  // sets it apart from a null.
  FData.push_back(0);
  FIsNull = false;
}

void TTesVariant::SetAsWideString(std::u16string_view text, TTesBaseType type) {
  if (!IsWideTextLike(type)) type = btWideString;
  FDataType = type;
  // Zero-filled with room for one unit more than the text, so the terminator is already in place
  // after the loop: two units take 6 bytes.
  FData.assign((text.size() + 1) * 2, 0);
  for (size_t i = 0; i < text.size(); ++i) platform::WriteU16(&FData[2 * i], text[i]);
  FIsNull = false;
}

void TTesVariant::SetAsShortInt(int8_t value) { SetValue(btShortInt, &value, 1); }

// Multi-byte numbers are written through the platform functions into a local array, so the stored
// byte order is the one the matching Read functions expect.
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
  uint8_t bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &value, sizeof value);
  // Stores just the leading ExtendedSize bytes, since sizeof(long double) may include padding
  // after the 80-bit value.
  SetValue(btExtended, bytes, ExtendedSize);
}

// Held as a double, exactly like SetAsDouble; the type code alone marks it as currency.
void TTesVariant::SetAsCurrency(double value) {
  uint8_t bytes[8];
  platform::WriteF64(bytes, value);
  SetValue(btCurrency, bytes, sizeof bytes);
}

void TTesVariant::SetAsLogical(bool value) {
  uint8_t bytes[2];
  platform::WriteI16(bytes, value ? 1 : 0);
  SetValue(btLogical, bytes, sizeof bytes);
}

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
  // The date word comes first and the time word follows at offset 4, the order in which records
  // hold them.
  platform::WriteI32(bytes + 4, value.Time);
  SetValue(btDateTime, bytes, sizeof bytes);
}

void TTesVariant::SetAsBytes(const std::vector<uint8_t>& bytes, TTesBaseType type) {
  if (!IsBinary(type)) type = btBlob;
  SetValue(type, bytes.data(), bytes.size());
}

void TTesVariant::SetFromBuffer(TTesBaseType type, const void* data, int32_t size) {
  if (!IsValidBaseType(type)) {
    RaiseTesError(native::N30466, std::to_string(static_cast<int>(type)));
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  // A negative size counts as zero, so the cast cannot turn it into a huge length.
  const size_t available = size > 0 ? static_cast<size_t>(size) : 0;
  if (IsAnsiTextLike(type)) {
    const auto* text = reinterpret_cast<const char*>(bytes);
    // Text ends at its first zero or at the end of the buffer, so a field of 10 bytes holding
    // "abc" and zeros gives 3 characters.
    SetAsString(std::string_view(text, strnlen(text, available)), type);
  } else if (IsWideTextLike(type)) {
    std::u16string text;
    // The bound needs both bytes of a unit, so an odd last byte is ignored: 5 bytes give at most 2
    // units.
    for (size_t i = 0; i + 1 < available; i += 2) {
      const char16_t unit = platform::ReadU16(bytes + i);
      if (unit == 0) break;
      text.push_back(unit);
    }
    SetAsWideString(text, type);
  } else if (IsBinary(type)) {
    // Binary data is taken at its full length, because a zero byte is content here and not an end
    // mark.
    SetValue(type, bytes, available);
  } else {
    const size_t width = FixedSize(type);
    // Too few bytes raise 20056, while surplus bytes are ignored: an integer given 10 bytes takes
    // the first 4.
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

// The numeric readers follow one pattern: reject null, convert to the wanted base type with 30051
// as the error to raise, then decode the bytes of that type. The value itself is not changed.
int64_t TTesVariant::AsLargeInt() const {
  RequireValue();
  return RawInteger(btLargeInt, Converted(*this, btLargeInt, native::N30051).Data());
}

int32_t TTesVariant::AsInteger() const {
  RequireValue();
  // The decoder returns a wide integer for every width; the cast loses nothing because the bytes
  // already are those of a btInteger.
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
  // Reads the stored 16-bit word, and any nonzero word counts as true.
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
  // A binary value is asked for in its own type, and other values go through btBlob.
  return Converted(*this, IsBinary(FDataType) ? FDataType : btBlob, native::N30051).Data();
}

// An untyped target, or withType, takes over the other's type, data and null state. Otherwise the
// target keeps its type: a btInteger given the text "12" ends as the integer 12. The conversion is
// finished before the assignment, so a failed one leaves the target as it was.
void TTesVariant::CopyFrom(const TTesVariant& other, bool withType) {
  if (withType || FDataType == btUnknown) {
    *this = other;
    return;
  }
  *this = Converted(other, FDataType, native::N30051);
}

void TTesVariant::ConvertTo(TTesBaseType type) { *this = Converted(*this, type, native::N30051); }

int32_t TTesVariant::WriteToBuffer(void* buffer, int32_t size) const {
  RequireValue();
  // The sign is tested before the cast, which would make -1 pass as an enormous size. Text needs
  // room for its terminator too: "abc" as btString takes 4 bytes.
  if (size < 0 || FData.size() > static_cast<size_t>(size)) RaiseTesError(native::N20056);
  std::memcpy(buffer, FData.data(), FData.size());
  return static_cast<int32_t>(FData.size());
}

void TTesVariant::WriteToStream(std::ostream& stream) const {
  uint8_t header[StreamHeaderSize];
  const bool isNull = IsNull();
  platform::WriteU8(header + StreamTypeOffset, FDataType);
  platform::WriteU8(header + StreamNullOffset, isNull ? 1 : 0);
  // A null is the 6-byte header alone, with size 0 but its type kept; a btInteger takes 6 + 4 = 10
  // bytes.
  platform::WriteU32(header + StreamSizeOffset, isNull ? 0 : static_cast<uint32_t>(FData.size()));
  stream.write(reinterpret_cast<const char*>(header), StreamHeaderSize);
  if (!isNull) stream.write(reinterpret_cast<const char*>(FData.data()), static_cast<std::streamsize>(FData.size()));
}

// Everything is read and checked in locals before a member changes, so a failed read leaves the
// old value in place, though the stream has moved on.
void TTesVariant::ReadFromStream(std::istream& stream) {
  uint8_t header[StreamHeaderSize];
  stream.read(reinterpret_cast<char*>(header), StreamHeaderSize);
  if (stream.gcount() != static_cast<std::streamsize>(StreamHeaderSize)) {
    RaiseTesError(native::N10090, static_cast<int64_t>(StreamHeaderSize));
  }
  const uint8_t type = platform::ReadU8(header + StreamTypeOffset);
  const bool isNull = platform::ReadU8(header + StreamNullOffset) != 0;
  const uint32_t size = platform::ReadU32(header + StreamSizeOffset);
  // btUnknown is accepted only together with the null flag, the form WriteToStream gives an
  // untyped null.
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
    // A size of 100000 is read as 65536 and then 34464 bytes; a stream that ends early fails after
    // at most one step of unused memory.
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
  // Width 0 marks types of variable length. The others must match exactly, since their decoders
  // read a fixed number of bytes: a btInteger with size 8 raises 10090 naming 4.
  if (width != 0 && data.size() != width) {
    RaiseTesError(native::N10090, static_cast<int64_t>(width));
  }
  FDataType = baseType;
  FData = std::move(data);
  FIsNull = false;
}

// Several base types share one variant kind, so a round trip through FromVarValue can change the
// type: btMemo returns as btString, btExtended as btDouble and btBytes as btBlob. A typed null
// loses its type.
TVarValue TTesVariant::ToVarValue() const {
  TVarValue value;
  if (IsNull()) {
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
      // The table follows the order of base types 5 to 11, so btCardinal takes entry 11 - 5 = 6,
      // varLongWord. Reordering either side would mislabel the numbers.
      value.VarType = kinds[FDataType - btShortInt];
      value.Payload = RawInteger(FDataType, FData);
      break;
    }
    case btSingle:
    case btDouble:
    case btExtended:
      value.VarType = FDataType == btSingle ? varSingle : varDouble;
      // Singles are widened to double as well, because FromVarValue looks for a double payload
      // under both float tags.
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
      // AsDateTime brings a lone date or time to the two-word form first, so one formula serves
      // all three types.
      value.Payload = VarDateOf(AsDateTime());
      break;
    default:
      value.VarType = varArray | varByte;
      value.Payload = FData;
      break;
  }
  return value;
}

// The value takes the type of the incoming kind, whatever type it had before. An unsupported kind
// raises 30113 here, where BaseTypeOfVarType raises 30114.
void TTesVariant::FromVarValue(const TVarValue& value) {
  const auto type = BaseTypeOfVarKind(value.VarType);
  if (!type) RaiseTesError(native::N30113, VarTypeName(value.VarType));
  switch (*type) {
    case btUnknown: SetNull(); return;
    case btString: SetAsString(PayloadAs<std::string>(value), btString); return;
    case btWideString: SetAsWideString(PayloadAs<std::u16string>(value), btWideString); return;
    case btSingle: SetAsSingle(static_cast<float>(PayloadAs<double>(value))); return;
    case btDouble: SetAsDouble(PayloadAs<double>(value)); return;
    case btCurrency: SetAsCurrency(PayloadAs<double>(value)); return;
    case btLogical: SetAsLogical(PayloadAs<bool>(value)); return;
    case btBlob: SetAsBytes(PayloadAs<std::vector<uint8_t>>(value), btBlob); return;
    case btDateTime: {
      TTesVariant days;
      // Undoes VarDateOf by moving the origin back to day 1: 1.5 + 693594 = 693595.5, which the
      // conversion then splits into day 693595 and noon.
      days.SetAsDouble(PayloadAs<double>(value) + ZeroDateDayNumber);
      *this = Converted(days, btDateTime, native::N30051);
      return;
    }
    default: {
      const int64_t number = PayloadAs<int64_t>(value);
      // An int64_t payload can exceed what its tag allows, so the range is checked before the
      // number is narrowed: 300 tagged varByte raises 30051.
      if (!FitsInteger(*type, number)) {
        RaiseTesError(native::N30051, std::string_view("Variant"), BaseTypeName(*type));
      }
      SetInteger(*this, *type, number);
      return;
    }
  }
}

}  // namespace engine
