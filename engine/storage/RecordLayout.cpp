/*
 * Translates table rows between their disk and memory forms and reads or writes single fields in a
 * memory buffer. The constructor works out every offset and size once; the other members only look
 * them up, and a layout keeps no row data of its own. Callers supply the buffers, which must be at
 * least as long as the record size of the form they hold. Field values and BLOB references go
 * through the checked lookup in Field before a buffer is touched.
 */
#include "engine/storage/RecordLayout.h"

#include <cstring>
#include <limits>

#include "engine/common/Exception.h"

namespace engine {

// Two running offsets start just past the bitmap and advance by each field's size in their own
// form. With a 4-byte field, a BLOB and another 4-byte field, the bitmap takes 1 byte, the disk
// offsets are 1, 5 and 11 (record size 15) and the memory offsets 1, 5 and 15 (record size 19).
TTesRecordLayout::TTesRecordLayout(const std::vector<TTesFieldShape>& shapes) {
  const int64_t bitmap = (static_cast<int64_t>(shapes.size()) + 7) / 8;
  int64_t disk = bitmap;
  int64_t memory = bitmap;
  FFields.reserve(shapes.size());
  for (const TTesFieldShape& shape : shapes) {
    if (!IsValidBaseType(shape.BaseType)) RaiseTesError(native::N30050, std::to_string(int{shape.BaseType}));
    TTesRecordField field;
    field.BaseType = shape.BaseType;
    field.DeclaredSize = shape.DeclaredSize;
    field.DiskSize = FieldDiskSize(shape.BaseType, shape.DeclaredSize);
    field.MemorySize = FieldMemorySize(shape.BaseType, shape.DeclaredSize);
    field.DiskOffset = static_cast<int32_t>(disk);
    field.MemoryOffset = static_cast<int32_t>(memory);
    disk += field.DiskSize;
    memory += field.MemorySize;
    // The sums are 64-bit, so this test sees the true total before it is narrowed; passing it also
    // keeps the next field's memory offset within 32 bits.
    if (field.DiskSize <= 0 || memory > std::numeric_limits<int32_t>::max()) RaiseTesError(native::N20174);
    FFields.push_back(field);
  }
  FDiskRecordSize = static_cast<int32_t>(disk);
  FMemoryRecordSize = static_cast<int32_t>(memory);
  FSameLayouts = FDiskRecordSize == FMemoryRecordSize;
  // Equal totals alone do not prove equal layouts, so each field's place and size must match too
  // before records may be copied as one block.
  for (const TTesRecordField& field : FFields) {
    if (field.DiskOffset != field.MemoryOffset || field.DiskSize != field.MemorySize) FSameLayouts = false;
  }
}

const TTesRecordField& TTesRecordLayout::Field(int32_t fieldNo) const {
  if (fieldNo < 0 || fieldNo >= FieldCount()) RaiseTesError(native::N10000, fieldNo, FieldCount());
  return FFields[static_cast<size_t>(fieldNo)];
}

bool TTesRecordLayout::HasBlobs() const {
  for (const TTesRecordField& field : FFields) {
    if (field.IsBlob()) return true;
  }
  return false;
}

void TTesRecordLayout::MemoryToDisk(const uint8_t* memory, uint8_t* disk) const {
  if (FSameLayouts) {
    std::memcpy(disk, memory, static_cast<size_t>(FDiskRecordSize));
    return;
  }
  std::memset(disk, 0, static_cast<size_t>(FDiskRecordSize));
  std::memcpy(disk, memory, static_cast<size_t>(NullBitmapSize()));
  for (const TTesRecordField& field : FFields) {
    // The disk size is copied, so a BLOB gives up its 6 reference bytes and its in-memory handle
    // stays behind.
    std::memcpy(disk + field.DiskOffset, memory + field.MemoryOffset, static_cast<size_t>(field.DiskSize));
  }
}

void TTesRecordLayout::DiskToMemory(const uint8_t* disk, uint8_t* memory) const {
  if (FSameLayouts) {
    std::memcpy(memory, disk, static_cast<size_t>(FMemoryRecordSize));
    return;
  }
  std::memset(memory, 0, static_cast<size_t>(FMemoryRecordSize));
  std::memcpy(memory, disk, static_cast<size_t>(NullBitmapSize()));
  for (const TTesRecordField& field : FFields) {
    // Here too the disk size counts: taking the 10 memory bytes of a BLOB would read 4 bytes into
    // whatever follows it on disk.
    std::memcpy(memory + field.MemoryOffset, disk + field.DiskOffset, static_cast<size_t>(field.DiskSize));
  }
}

// Field 10, for example, is bit 2 of byte 1. The field number is not checked here or in SetNull.
bool TTesRecordLayout::IsNull(const uint8_t* record, int32_t fieldNo) {
  return (record[fieldNo / 8] >> (fieldNo % 8)) & 1;
}

void TTesRecordLayout::SetNull(uint8_t* record, int32_t fieldNo, bool isNull) {
  const auto bit = static_cast<uint8_t>(1u << (fieldNo % 8));
  if (isNull) {
    record[fieldNo / 8] |= bit;
  } else {
    record[fieldNo / 8] &= static_cast<uint8_t>(~bit);
  }
}

void TTesRecordLayout::InitMemoryRecord(uint8_t* memory) const {
  std::memset(memory, 0, static_cast<size_t>(FMemoryRecordSize));
  // Only bits of existing fields are set: with 10 fields the second bitmap byte becomes 0x03.
  for (int32_t i = 0; i < FieldCount(); ++i) SetNull(memory, i, true);
}

void TTesRecordLayout::SetFieldValue(uint8_t* memory, int32_t fieldNo, const TTesVariant& value) const {
  const TTesRecordField& field = Field(fieldNo);
  if (field.IsBlob()) RaiseTesError(native::N30047, BaseTypeName(field.BaseType));
  uint8_t* target = memory + field.MemoryOffset;
  if (value.IsNull()) {
    std::memset(target, 0, static_cast<size_t>(field.MemorySize));
    SetNull(memory, fieldNo, true);
    return;
  }
  // A value of the field's own type is written as it is, without a copy.
  TTesVariant converted;
  const TTesVariant* stored = &value;
  if (value.DataType() != field.BaseType) {
    // The conversion works on a copy because the caller's value is const and must stay as it is.
    converted = value;
    converted.ConvertTo(field.BaseType);
    stored = &converted;
  }
  // A byte string must leave its last byte for the terminator, as text does.
  if (IsByteStringBase(field.BaseType) && stored->DataSize() > field.DeclaredSize) RaiseTesError(native::N20056);
  // Checked before anything is written, so a refused value leaves the field as it was.
  if (stored->DataSize() > field.MemorySize) RaiseTesError(native::N20056);
  // Clears what a longer earlier value may have left beyond the end of the new one.
  std::memset(target, 0, static_cast<size_t>(field.MemorySize));
  stored->WriteToBuffer(target, field.MemorySize);
  SetNull(memory, fieldNo, false);
}

TTesVariant TTesRecordLayout::FieldValue(const uint8_t* memory, int32_t fieldNo) const {
  TTesVariant value;
  ReadFieldValue(memory, fieldNo, value);
  return value;
}

void TTesRecordLayout::ReadFieldValue(const uint8_t* memory, int32_t fieldNo, TTesVariant& value) const {
  const TTesRecordField& field = Field(fieldNo);
  if (field.IsBlob()) RaiseTesError(native::N30047, BaseTypeName(field.BaseType));
  if (IsNull(memory, fieldNo)) {
    value.SetNull(field.BaseType);
    return;
  }
  const uint8_t* source = memory + field.MemoryOffset;
  int32_t size = field.MemorySize;
  if (field.BaseType == btBytes) {
    // The declared size leaves out the terminator byte that the memory size includes.
    size = field.DeclaredSize;
  } else if (field.BaseType == btVarBytes) {
    const auto* bytes = reinterpret_cast<const char*>(source);
    // The search stops at the declared size: with 5 declared and the bytes 41 42 00 00 00 stored,
    // the size is 2.
    size = static_cast<int32_t>(strnlen(bytes, static_cast<size_t>(field.DeclaredSize)));
  }
  value.SetFromBuffer(field.BaseType, source, size);
}

const TTesRecordField& TTesRecordLayout::BlobField(int32_t fieldNo) const {
  const TTesRecordField& field = Field(fieldNo);
  if (!field.IsBlob()) RaiseTesError(native::N30047, BaseTypeName(field.BaseType));
  return field;
}

// Leaves the handle bytes and the null bit alone, so a field marked NULL stays NULL until SetNull
// clears it.
void TTesRecordLayout::SetBlobReference(uint8_t* memory, int32_t fieldNo, const uint8_t* reference) const {
  std::memcpy(memory + BlobField(fieldNo).MemoryOffset, reference, kBlobReferenceSize);
}

void TTesRecordLayout::BlobReference(const uint8_t* memory, int32_t fieldNo, uint8_t* reference) const {
  std::memcpy(reference, memory + BlobField(fieldNo).MemoryOffset, kBlobReferenceSize);
}

}  // namespace engine
