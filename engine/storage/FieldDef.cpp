#include "engine/storage/FieldDef.h"

#include <cstdint>

#include "engine/common/Exception.h"

namespace engine {

namespace {

// The native number of every read of a field list.
constexpr const TTesNativeError& ReadFieldCount = native::N10158;
constexpr TTesNamePartItems FieldNameItems{native::N10159, native::N10160, native::N10161};
constexpr const TTesNativeError& ReadBaseType = native::N10162;
constexpr const TTesNativeError& ReadAdvancedType = native::N10163;
constexpr const TTesNativeError& ReadDeclaredSize = native::N10164;
constexpr const TTesNativeError& ReadCompressionAlgorithm = native::N10165;
constexpr const TTesNativeError& ReadCompressionMode = native::N10166;
constexpr const TTesNativeError& ReadBlockSize = native::N10167;
constexpr const TTesNativeError& ReadIncrement = native::N10168;
constexpr const TTesNativeError& ReadInitialValue = native::N10169;
constexpr const TTesNativeError& ReadMinValue = native::N10170;
constexpr const TTesNativeError& ReadMaxValue = native::N10171;
constexpr const TTesNativeError& ReadCycled = native::N10172;
constexpr TTesValueFormItems DefaultValueItems{native::N10173, native::N10174, native::N10175, native::N10176};
constexpr const TTesNativeError& WriteFieldName = native::N10177;

// Takes a plain int because the stream reader passes a raw byte that may match no enumerator. A
// nonzero size is appended to the type name, so 20 adds "(20)", while 0 adds nothing.
[[noreturn]] void RaiseUnsupported(int advancedType, int32_t declaredSize) {
  std::string name(SqlNameOfAdvancedType(advancedType));
  if (declaredSize != 0) name += "(" + std::to_string(declaredSize) + ")";
  RaiseTesError(native::N30007, name);
}

}  // namespace

TTesFieldDef::TTesFieldDef(std::string name, TTesAdvancedType advancedType, int32_t declaredSize)
    : TTesMetaObjectDef(std::move(name)) {
  SetDataType(advancedType, declaredSize);
}

void TTesFieldDef::SetDataType(TTesAdvancedType advancedType, int32_t declaredSize) {
  // Everything is checked before the first assignment, so a refused type leaves the field as it
  // was. Offsets and the field number are not touched here and keep their old values until
  // InstallLayout runs.
  const TTesBaseType baseType = BaseTypeOfAdvancedType(advancedType);
  if (baseType == btUnknown || declaredSize < 0 || declaredSize > MaxDeclaredSize) {
    RaiseUnsupported(advancedType, declaredSize);
  }
  FAdvancedType = advancedType;
  FBaseType = baseType;
  FDeclaredSize = declaredSize;
  FDiskSize = FieldDiskSize(baseType, declaredSize);
  FMemorySize = FieldMemorySize(baseType, declaredSize);
}

// The values are stored unchecked. On a field that is not a BLOB they are never written, so they
// do not survive a round trip through the stream.
void TTesFieldDef::SetBlobCompression(uint8_t algorithm, uint8_t mode, int32_t blockSize) {
  FBlobCompressionAlgorithm = algorithm;
  FBlobCompressionMode = mode;
  FBlobBlockSize = blockSize;
}

void TTesFieldDef::SetAutoInc(int64_t increment, int64_t initialValue, int64_t minValue, int64_t maxValue,
                              bool cycled) {
  FIncrement = increment;
  FInitialValue = initialValue;
  FMinValue = minValue;
  FMaxValue = maxValue;
  FCycled = cycled;
}

void TTesFieldDef::WriteToStream(TTesMetaStreamWriter& writer) const {
  WriteNamePart(writer, WriteFieldName);
  writer.WriteU8(FBaseType);
  writer.WriteU8(FAdvancedType);
  writer.WriteI32(FDeclaredSize);
  // The reader makes the same IsBlob test, so both sides agree on whether these six bytes are
  // present.
  if (IsBlob()) {
    writer.WriteU8(FBlobCompressionAlgorithm);
    writer.WriteU8(FBlobCompressionMode);
    writer.WriteI32(FBlobBlockSize);
  }
  writer.WriteI64(FIncrement);
  writer.WriteI64(FInitialValue);
  writer.WriteI64(FMinValue);
  writer.WriteI64(FMaxValue);
  writer.WriteU8(FCycled ? 1 : 0);
  writer.WriteValue(FDefaultValue);
}

void TTesFieldDef::ReadFromStream(TTesMetaStreamReader& reader) {
  ReadNamePart(reader, FieldNameItems);
  // The stored base type serves only as a check; the field's own comes from SetDataType. It is
  // compared with btUnknown as well, because an advanced type without a base type would otherwise
  // match a stored btUnknown.
  const uint8_t baseType = reader.ReadU8(ReadBaseType);
  const uint8_t advancedType = reader.ReadU8(ReadAdvancedType);
  const int32_t declaredSize = reader.ReadI32(ReadDeclaredSize);
  // The base type is derived, so one that disagrees with the advanced type means
  // the stream is damaged; reading on would misplace every later field.
  if (baseType == btUnknown || baseType != BaseTypeOfAdvancedType(advancedType)) {
    RaiseUnsupported(advancedType, declaredSize);
  }
  // Must come before IsBlob, which looks at the base type set here. It also checks the range of
  // the declared size.
  SetDataType(static_cast<TTesAdvancedType>(advancedType), declaredSize);
  if (IsBlob()) {
    FBlobCompressionAlgorithm = reader.ReadU8(ReadCompressionAlgorithm);
    FBlobCompressionMode = reader.ReadU8(ReadCompressionMode);
    FBlobBlockSize = reader.ReadI32(ReadBlockSize);
  } else {
    // Without this reset, an object that held a BLOB field before would keep its old compression
    // settings.
    FBlobCompressionAlgorithm = 0;
    FBlobCompressionMode = 0;
    FBlobBlockSize = DefaultBlobBlockSize;
  }
  FIncrement = reader.ReadI64(ReadIncrement);
  FInitialValue = reader.ReadI64(ReadInitialValue);
  FMinValue = reader.ReadI64(ReadMinValue);
  FMaxValue = reader.ReadI64(ReadMaxValue);
  FCycled = reader.ReadU8(ReadCycled) != 0;
  FDefaultValue = reader.ReadValue(DefaultValueItems);
}

void TTesFieldDefs::InstallLayout() {
  // Both layouts start right after the bitmap. With 9 fields it takes (9 + 7) / 8 = 2 bytes, so
  // field 0 sits at offset 2, and if its disk size is 4, field 1 has disk offset 6.
  const int64_t bitmap = NullBitmapSize();
  int64_t diskOffset = bitmap;
  int64_t memoryOffset = bitmap;
  for (int i = 0; i < Count(); ++i) {
    TTesFieldDef& field = (*this)[i];
    field.FFieldNo = i;
    field.FDiskOffset = static_cast<int32_t>(diskOffset);
    field.FMemoryOffset = static_cast<int32_t>(memoryOffset);
    diskOffset += field.FDiskSize;
    memoryOffset += field.FMemorySize;
    // The sums are 64-bit and tested after each field, so the narrowing casts of the next round
    // and after the loop stay in range. On failure the record sizes keep their former values.
    if (diskOffset > INT32_MAX || memoryOffset > INT32_MAX) RaiseTesError(native::N20174);
  }
  FDiskRecordSize = static_cast<int32_t>(diskOffset);
  FMemoryRecordSize = static_cast<int32_t>(memoryOffset);
}

void TTesFieldDefs::WriteToStream(TTesMetaStreamWriter& writer) const {
  writer.WriteU32(static_cast<uint32_t>(Count()));
  for (int i = 0; i < Count(); ++i) (*this)[i].WriteToStream(writer);
}

void TTesFieldDefs::ReadFromStream(TTesMetaStreamReader& reader) {
  Clear();
  const uint32_t count = reader.ReadU32(ReadFieldCount);
  for (uint32_t i = 0; i < count; ++i) {
    // A field joins the list only once it is read completely. If a read fails, the list holds the
    // fields before it and no layout has been installed.
    auto field = std::make_unique<TTesFieldDef>();
    field->ReadFromStream(reader);
    Add(std::move(field));
  }
  InstallLayout();
}

bool TTesFieldDefs::IsFieldNull(const uint8_t* record, int32_t fieldNo) {
  // The shift binds tighter than the &. Field 10 is in byte 1, bit 2: a byte of 0x04 shifted right
  // by 2 leaves 1, so the field is NULL.
  return (record[fieldNo / 8] >> (fieldNo % 8) & 1) != 0;
}

void TTesFieldDefs::SetFieldNull(uint8_t* record, int32_t fieldNo, bool isNull) {
  // For field 10 the mask is 0x04: setting ORs it into byte 1, clearing ANDs that byte with 0xFB.
  // The neighbouring bits and the field's own bytes stay unchanged.
  const auto mask = static_cast<uint8_t>(1u << (fieldNo % 8));
  if (isNull) {
    record[fieldNo / 8] |= mask;
  } else {
    record[fieldNo / 8] &= static_cast<uint8_t>(~mask);
  }
}

}  // namespace engine
