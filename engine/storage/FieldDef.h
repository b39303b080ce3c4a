// Field definitions of a table and their stream form.
//
// Stream form of one field (after the name part of MetaObjectDef.h):
//   +0   1 byte   base type (derived from the advanced type)
//   +1   1 byte   advanced type
//   +2   4 bytes  declared size (characters or bytes of sized types, else 0)
//   BLOB base types only (18, 19, 20):
//   +6   1 byte   compression algorithm (Compression.h)
//   +7   1 byte   compression mode
//   +8   4 bytes  block size
//   then, for every field:
//        8 bytes  increment
//        8 bytes  initial value
//        8 bytes  minimum value
//        8 bytes  maximum value
//        1 byte   cycled
//        value form of the default (MetaObjectDef.h)
// Disk and memory sizes, offsets and the field number are not stored: they follow
// from the list when it is installed (InstallLayout).
//
// Record layout (disk record and memory record buffer alike): a null bitmap of
// ceil(F / 8) bytes, bit i (byte i div 8, bit i mod 8, least significant first) 1
// when field i is NULL, then the fields in list order, each taking its size in
// that layout. Offsets are 32-bit; a list whose record would not fit in 32 bits
// fails with 20174.
#pragma once

#include <cstdint>
#include <string>

#include "engine/common/DataTypes.h"
#include "engine/common/Variant.h"
#include "engine/storage/MetaObjectDef.h"

namespace engine {

inline constexpr int32_t DefaultBlobBlockSize = 102400;
inline constexpr int64_t DefaultAutoIncMaximum = INT64_MAX;
// Larger declared sizes would overflow the 32-bit storage sizes.
inline constexpr int32_t MaxDeclaredSize = 0x3FFFFFFE;

class TTesFieldDef : public TTesMetaObjectDef {
 public:
  TTesFieldDef() = default;
  // Declares the type; an advanced type without a base type, or a declared size
  // outside 0..MaxDeclaredSize, fails with 30007.
  TTesFieldDef(std::string name, TTesAdvancedType advancedType, int32_t declaredSize = 0);
  TTesFieldDef(const TTesFieldDef&) = default;
  TTesFieldDef& operator=(const TTesFieldDef&) = default;

  void SetDataType(TTesAdvancedType advancedType, int32_t declaredSize = 0);
  TTesBaseType BaseType() const { return FBaseType; }
  TTesAdvancedType AdvancedType() const { return FAdvancedType; }
  int32_t DeclaredSize() const { return FDeclaredSize; }
  int32_t DiskSize() const { return FDiskSize; }
  int32_t MemorySize() const { return FMemorySize; }
  int32_t DiskOffset() const { return FDiskOffset; }
  int32_t MemoryOffset() const { return FMemoryOffset; }
  int32_t FieldNo() const { return FFieldNo; }
  bool IsBlob() const { return FBaseType == btBlob || FBaseType == btMemo || FBaseType == btWideMemo; }
  bool IsAutoInc() const { return IsAutoIncType(FAdvancedType); }

  // NULL = no default.
  const TTesVariant& DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(const TTesVariant& value) { FDefaultValue = value; }

  uint8_t BlobCompressionAlgorithm() const { return FBlobCompressionAlgorithm; }
  uint8_t BlobCompressionMode() const { return FBlobCompressionMode; }
  int32_t BlobBlockSize() const { return FBlobBlockSize; }
  void SetBlobCompression(uint8_t algorithm, uint8_t mode, int32_t blockSize = DefaultBlobBlockSize);

  int64_t Increment() const { return FIncrement; }
  int64_t InitialValue() const { return FInitialValue; }
  int64_t MinValue() const { return FMinValue; }
  int64_t MaxValue() const { return FMaxValue; }
  bool Cycled() const { return FCycled; }
  void SetAutoInc(int64_t increment, int64_t initialValue, int64_t minValue, int64_t maxValue, bool cycled);

  void WriteToStream(TTesMetaStreamWriter& writer) const;
  // A base type of 0, one the advanced type does not give, or a bad declared size
  // fails with 30007; short reads with their item's number.
  void ReadFromStream(TTesMetaStreamReader& reader);

 private:
  friend class TTesFieldDefs;

  TTesBaseType FBaseType = btUnknown;
  TTesAdvancedType FAdvancedType = atUnknown;
  int32_t FDeclaredSize = 0;
  int32_t FDiskSize = 0;
  int32_t FMemorySize = 0;
  int32_t FDiskOffset = 0;
  int32_t FMemoryOffset = 0;
  int32_t FFieldNo = -1;
  TTesVariant FDefaultValue;
  uint8_t FBlobCompressionAlgorithm = 0;
  uint8_t FBlobCompressionMode = 0;
  int32_t FBlobBlockSize = DefaultBlobBlockSize;
  int64_t FIncrement = 1;
  int64_t FInitialValue = 0;
  int64_t FMinValue = 0;
  int64_t FMaxValue = DefaultAutoIncMaximum;
  bool FCycled = false;
};

class TTesFieldDefs : public TTesMetaObjectDefs<TTesFieldDef> {
 public:
  // Numbers the fields in list order and gives them their offsets in both layouts.
  void InstallLayout();
  int32_t NullBitmapSize() const { return (Count() + 7) / 8; }
  // Record sizes, valid after InstallLayout.
  int32_t DiskRecordSize() const { return FDiskRecordSize; }
  int32_t MemoryRecordSize() const { return FMemoryRecordSize; }

  void WriteToStream(TTesMetaStreamWriter& writer) const;
  // Replaces the list and installs its layout.
  void ReadFromStream(TTesMetaStreamReader& reader);

  // The null bitmap at the start of a record buffer.
  static bool IsFieldNull(const uint8_t* record, int32_t fieldNo);
  static void SetFieldNull(uint8_t* record, int32_t fieldNo, bool isNull);

 private:
  int32_t FDiskRecordSize = 0;
  int32_t FMemoryRecordSize = 0;
};

}  // namespace engine
