// TTesVariant: the engine's value holder.
//
// A value is a base type (DataTypes.h; btUnknown = no type), a data buffer and a
// NULL marker. A new value is NULL; a value is NULL when it is marked NULL or has
// no buffer. The buffer holds the value in the same memory form a record field
// has, little-endian:
//   base 1, 3, 19        8-bit text in the ANSI code page, then one zero byte
//   base 2, 4, 20        UTF-16 units, then one zero unit
//   base 5-11            the integer in its width (1, 2, 4 or 8 bytes)
//   base 12, 13, 22      IEEE single, IEEE double, IEEE double (currency)
//   base 14              80-bit extended
//   base 15, 16          int32 day number, int32 milliseconds since midnight
//   base 17              int32 day number, then int32 milliseconds
//   base 21              int16, zero is false
//   base 18, 23, 24      the bytes as they are (no bytes = NULL)
//
// Stream form (WriteToStream / ReadFromStream), one value after the other:
//   offset 0  1 byte   base type
//   offset 1  1 byte   1 when NULL, else 0
//   offset 2  4 bytes  data size n (0 when NULL)
//   offset 6  n bytes  the buffer
//
// Comparison gives less, equal or greater, or one of three NULL outcomes that the
// caller interprets; for ordering NULL is below every value and equal to NULL
// (OrderOf). Values of different types are compared in their common type; text is
// compared by the user's collation (platform/core/Collation.h), with or without
// case. Arithmetic works in the common type too; integer results that leave the
// common type's range widen to 64 bits, and a 64-bit overflow or a division by
// zero fails with 30128 rather than giving a wrapped or infinite number.
//
// Text forms of values read back what they write: 'YYYY-MM-DD', 'HH:MM:SS' (with
// '.zzz' when there are milliseconds), 'YYYY-MM-DD HH:MM:SS', integers in decimal
// and floats in the shortest form that reads back to the same number.
//
// Not thread-safe; a value belongs to one owner.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/common/DataTypes.h"

namespace engine {

enum class TTesCompareResult : int8_t { Less, Equal, Greater, BothNull, FirstNull, SecondNull };

// The order for sorting and keys: NULL below every value, NULL equal to NULL.
int OrderOf(TTesCompareResult result);

// The framework's variant, as the dataset layer hands field and parameter values
// over: a kind code and its payload.
enum TVarType : uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,  // days since 30 December 1899, the time as the fraction
  varOleStr = 0x0008,
  varDispatch = 0x0009,
  varError = 0x000A,
  varBoolean = 0x000B,
  varVariant = 0x000C,
  varUnknown = 0x000D,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varString = 0x0100,
  varArray = 0x2000,  // only varArray | varByte (a byte array) is a value here
};

struct TVarValue {
  uint16_t VarType = varEmpty;
  std::variant<std::monostate, int64_t, double, bool, std::string, std::u16string, std::vector<uint8_t>> Payload;
};

// Compares two values of one base type given in their memory form (a record
// field's bytes), as Compare does for two non-NULL values of that type, without
// building values: the index keys are compared this way. Text ends at its first
// zero or at the given size; partialLength > 0 limits text as in Compare. A BLOB
// or memo type fails with 30047, a type outside 1-24 with 30047 too.
TTesCompareResult CompareBuffers(TTesBaseType type, const void* a, int32_t sizeA, const void* b, int32_t sizeB,
                                 bool caseInsensitive = false, int32_t partialLength = 0);

// The base type a variant kind is held in; a kind without one fails with 30114.
TTesBaseType BaseTypeOfVarType(uint16_t varType);

class TTesVariant {
 public:
  TTesVariant() = default;
  virtual ~TTesVariant() = default;
  TTesVariant(const TTesVariant&) = default;
  TTesVariant& operator=(const TTesVariant&) = default;
  TTesVariant(TTesVariant&&) = default;
  TTesVariant& operator=(TTesVariant&&) = default;

  TTesBaseType DataType() const { return FDataType; }
  bool IsNull() const { return FIsNull || FData.empty(); }
  const std::vector<uint8_t>& Data() const { return FData; }
  int32_t DataSize() const { return static_cast<int32_t>(FData.size()); }
  // The first SQL name of the value's type, or "Unknown".
  std::string_view TypeName() const;

  // NULL of type t (btUnknown: NULL without a type).
  void SetNull(TTesBaseType type = btUnknown);

  // 8-bit text (ANSI code page) as base 1, 3 or 19; bytes as 18, 23 or 24.
  void SetAsString(std::string_view text, TTesBaseType type = btString);
  // Wide text as base 2, 4 or 20.
  void SetAsWideString(std::u16string_view text, TTesBaseType type = btWideString);
  void SetAsShortInt(int8_t value);
  void SetAsSmallInt(int16_t value);
  void SetAsInteger(int32_t value);
  void SetAsLargeInt(int64_t value);
  void SetAsByte(uint8_t value);
  void SetAsWord(uint16_t value);
  void SetAsCardinal(uint32_t value);
  void SetAsSingle(float value);
  void SetAsDouble(double value);
  void SetAsExtended(long double value);
  void SetAsCurrency(double value);
  void SetAsLogical(bool value);
  // Day number (DataTypes.h); milliseconds since midnight.
  void SetAsDate(int32_t dayNumber);
  void SetAsTime(int32_t milliseconds);
  void SetAsDateTime(TTesDateTime value);
  void SetAsBytes(const std::vector<uint8_t>& bytes, TTesBaseType type = btBlob);
  // The memory form of a value, as a record field holds it; a type outside 1-24
  // fails with 30466, fewer bytes than a fixed-size type needs with 20056. Text
  // is cut at its first zero. A record holds only a reference for BLOB, memo and
  // wide memo fields: for those the caller passes the value's bytes or text.
  void SetFromBuffer(TTesBaseType type, const void* data, int32_t size);

  // Getters convert from the value's own type as ConvertTo would; NULL fails with
  // 30016 "Value is Null".
  std::string AsString() const;
  std::u16string AsWideString() const;
  int8_t AsShortInt() const;
  int16_t AsSmallInt() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  uint8_t AsByte() const;
  uint16_t AsWord() const;
  uint32_t AsCardinal() const;
  float AsSingle() const;
  double AsDouble() const;
  long double AsExtended() const;
  double AsCurrency() const;
  bool AsLogical() const;
  int32_t AsDate() const;
  int32_t AsTime() const;
  TTesDateTime AsDateTime() const;
  std::vector<uint8_t> AsBytes() const;

  // With its type: becomes an exact copy. Without: keeps this value's type and
  // takes the other's value converted into it (an untyped value takes the type).
  void CopyFrom(const TTesVariant& other, bool withType = true);
  // Converts in place; a value that cannot be converted fails with 30051, a
  // target outside 1-24 with 30007. NULL stays NULL and takes the type.
  void ConvertTo(TTesBaseType type);

  // Copies the buffer into a caller's buffer of size bytes and returns the bytes
  // written; more data than room fails with 20056, NULL with 30016.
  int32_t WriteToBuffer(void* buffer, int32_t size) const;

  void WriteToStream(std::ostream& stream) const;
  // A short stream fails with 10090, an unknown type byte with 30466.
  void ReadFromStream(std::istream& stream);

  // partialLength > 0 compares text over at most that many characters (bytes of
  // 8-bit text, units of wide text).
  TTesCompareResult Compare(const TTesVariant& other, bool caseInsensitive = false, int32_t partialLength = 0) const;

  TTesVariant Add(const TTesVariant& other) const;
  TTesVariant Subtract(const TTesVariant& other) const;
  TTesVariant Multiply(const TTesVariant& other) const;
  TTesVariant Divide(const TTesVariant& other) const;
  TTesVariant Negate() const;

  TVarValue ToVarValue() const;
  // A kind that has no engine type fails with 30113.
  void FromVarValue(const TVarValue& value);

 private:
  enum class TArithmetic { Add, Subtract, Multiply, Divide };
  TTesVariant Arithmetic(const TTesVariant& other, TArithmetic operation) const;
  void SetValue(TTesBaseType type, const void* data, size_t size);
  void RequireValue() const;

  TTesBaseType FDataType = btUnknown;
  std::vector<uint8_t> FData;
  bool FIsNull = true;
};

}  // namespace engine
