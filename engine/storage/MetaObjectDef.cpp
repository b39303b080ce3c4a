/*
 * Turns table definitions and their values into bytes and back. The reader walks a borrowed byte
 * range through Take, the one place that checks the length and moves the position, so its callers
 * must keep those bytes alive; the writer appends to its own buffer. ReadNamePart and
 * WriteNamePart, like ReadValue and WriteValue, must agree on field order and widths, since the
 * stream holds no tags to recover by.
 */
#include "engine/storage/MetaObjectDef.h"

#include <algorithm>

#include "platform/core/ByteOrder.h"

namespace engine {

namespace {

// Memory-form width of the fixed-size base types; 0 for text and byte kinds.
size_t FixedWidth(TTesBaseType type) {
  // ReadValue asks for a width only after it has refused btUnknown with a value, so that type does
  // not reach the size lookup from there.
  if (IsTextBase(type) || IsMemoBase(type) || type == btBlob || IsByteStringBase(type)) return 0;
  return static_cast<size_t>(FieldMemorySize(type, 0));
}

}  // namespace

const uint8_t* TTesMetaStreamReader::Take(size_t count, const TTesNativeError& item) {
  // Comparing with what remains, rather than adding count to the position, cannot overflow on a
  // huge size from a damaged stream. A failed read leaves the position where it was.
  if (count > Remaining()) Fail(item, count);
  const uint8_t* at = FData + FPosition;
  FPosition += count;
  return at;
}

void TTesMetaStreamReader::Fail(const TTesNativeError& item, size_t count) const {
  // Reports position, total size, bytes wanted and bytes available: a 4-byte read at position 10
  // of 12 gives 10, 12, 4, 2.
  RaiseTesError(item, static_cast<int64_t>(FPosition), static_cast<int64_t>(FSize), static_cast<int64_t>(count),
                static_cast<int64_t>(std::min(count, Remaining())));
}

uint8_t TTesMetaStreamReader::ReadU8(const TTesNativeError& item) { return platform::ReadU8(Take(1, item)); }
int32_t TTesMetaStreamReader::ReadI32(const TTesNativeError& item) { return platform::ReadI32(Take(4, item)); }
uint32_t TTesMetaStreamReader::ReadU32(const TTesNativeError& item) { return platform::ReadU32(Take(4, item)); }
int64_t TTesMetaStreamReader::ReadI64(const TTesNativeError& item) { return platform::ReadI64(Take(8, item)); }

std::string TTesMetaStreamReader::ReadChars(size_t count, const TTesNativeError& item) {
  const uint8_t* at = Take(count, item);
  return std::string(reinterpret_cast<const char*>(at), count);
}

void TTesMetaStreamWriter::WriteU8(uint8_t value) { FBytes.push_back(value); }

void TTesMetaStreamWriter::WriteI32(int32_t value) {
  uint8_t bytes[4];
  platform::WriteI32(bytes, value);
  FBytes.insert(FBytes.end(), bytes, bytes + 4);
}

void TTesMetaStreamWriter::WriteU32(uint32_t value) {
  uint8_t bytes[4];
  platform::WriteU32(bytes, value);
  FBytes.insert(FBytes.end(), bytes, bytes + 4);
}

void TTesMetaStreamWriter::WriteI64(int64_t value) {
  uint8_t bytes[8];
  platform::WriteI64(bytes, value);
  FBytes.insert(FBytes.end(), bytes, bytes + 8);
}

void TTesMetaStreamWriter::WriteChars(std::string_view text) { FBytes.insert(FBytes.end(), text.begin(), text.end()); }

void TTesMetaStreamWriter::WriteShortString(std::string_view text, const TTesNativeError& item) {
  // Checked before the first byte goes out, so a refused name leaves the buffer unchanged. The
  // count includes the length byte: 300 characters report 301.
  if (text.size() > MaxMetaNameLength) Fail(item, text.size() + 1);
  WriteU8(static_cast<uint8_t>(text.size()));
  WriteChars(text);
}

void TTesMetaStreamWriter::Fail(const TTesNativeError& item, size_t count) const {
  RaiseTesError(item, static_cast<int64_t>(FBytes.size()), static_cast<int64_t>(FBytes.size()),
                static_cast<int64_t>(count), int64_t{0});
}

void TTesMetaStreamWriter::WriteValue(const TTesVariant& value) {
  const bool isNull = value.IsNull();
  WriteU8(value.DataType());
  WriteU8(isNull ? 1 : 0);
  // A NULL ends after two bytes, keeping its type; a value with 4 data bytes takes 1 + 1 + 4 + 4 =
  // 10.
  if (isNull) return;
  WriteU32(static_cast<uint32_t>(value.Data().size()));
  WriteChars(std::string_view(reinterpret_cast<const char*>(value.Data().data()), value.Data().size()));
}

TTesVariant TTesMetaStreamReader::ReadValue(const TTesValueFormItems& items) {
  const uint8_t type = ReadU8(items.Type);
  const bool isNull = ReadU8(items.Null) != 0;
  // Type 0 is accepted with the NULL flag only, because an untyped NULL has no data to interpret.
  if (type > BaseTypeCount || (type == btUnknown && !isNull)) RaiseTesError(native::N30466, std::to_string(type));
  TTesVariant value;
  const auto baseType = static_cast<TTesBaseType>(type);
  if (isNull) {
    value.SetNull(baseType);
    return value;
  }
  const uint32_t size = ReadU32(items.Size);
  const size_t width = FixedWidth(baseType);
  // A fixed-size value of another width is damage, not a value to cut or pad.
  if (width != 0 && size != width) Fail(items.Data, size);
  const std::string data = ReadChars(size, items.Data);
  value.SetFromBuffer(baseType, data.data(), static_cast<int32_t>(data.size()));
  return value;
}

void TTesMetaObjectDef::WriteNamePart(TTesMetaStreamWriter& writer, const TTesNativeError& nameTooLong) const {
  // Name first, then id, as ReadNamePart expects: the name "ID" takes 1 + 2 + 4 = 7 bytes.
  writer.WriteShortString(FName, nameTooLong);
  writer.WriteI32(FObjectID);
}

void TTesMetaObjectDef::ReadNamePart(TTesMetaStreamReader& reader, const TTesNamePartItems& items) {
  const uint8_t length = reader.ReadU8(items.Length);
  // The fields are set as they are read, so a failure at the id leaves the new name in place with
  // the old id.
  FName = reader.ReadChars(length, items.Name);
  FObjectID = reader.ReadI32(items.ObjectID);
}

}  // namespace engine
