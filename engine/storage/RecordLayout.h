// The two layouts of a table row: the disk record kept in a record page slot and
// the memory record buffer the cursors work on.
//
// Both begin with the null bitmap and hold the fields in definition order:
//
//   0              ceil(F / 8)  null bitmap: bit i (byte i div 8, bit i mod 8,
//                               least significant first) is 1 when field i is NULL
//   field offsets  per field    the value in its storage form (DataTypes.h sizes)
//
// The layouts differ only for BLOB, memo and wide memo fields: 6 bytes on disk
// (the BLOB reference) and 10 in memory (the reference, then a 4-byte handle of
// the in-memory value), so the offsets of later fields differ too.
//
// Storage forms, little-endian: integers in their width; single, double and
// currency as IEEE; extended as 80 bits; dates, times and date-times as the day
// and millisecond words; logical as a 16-bit word, 0 = false. Text, wide text and
// byte strings of declared size n take n + 1 characters: the value, then zeros to
// the end, so a stored value always ends in a zero terminator. Fixed byte strings
// read back as all n bytes, variable ones up to their first zero byte, as their
// keys compare. A value longer than its field fails with 20056 rather than being
// cut. The bytes of a NULL field are zero; only the bitmap tells NULL from a value.
//
// The field descriptions are given by the caller (from the table's field
// definitions); a layout built from types alone computes the offsets itself.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/common/DataTypes.h"
#include "engine/common/Variant.h"

namespace engine {

struct TTesRecordField {
  TTesBaseType BaseType = btUnknown;
  int32_t DeclaredSize = 0;
  int32_t DiskOffset = 0;
  int32_t MemoryOffset = 0;
  int32_t DiskSize = 0;
  int32_t MemorySize = 0;

  bool IsBlob() const { return BaseType == btBlob || BaseType == btMemo || BaseType == btWideMemo; }
};

// What the caller knows of a field before the layout is installed.
struct TTesFieldShape {
  TTesBaseType BaseType;
  int32_t DeclaredSize = 0;
};

class TTesRecordLayout {
 public:
  static constexpr int32_t kBlobReferenceSize = 6;
  static constexpr int32_t kBlobHandleSize = 4;

  TTesRecordLayout() = default;
  // Numbers the fields in order and gives each its offsets in both layouts; a base
  // type outside 1-24 fails with 30050, a record that would pass 2 GiB with 20174.
  explicit TTesRecordLayout(const std::vector<TTesFieldShape>& shapes);

  int32_t FieldCount() const { return static_cast<int32_t>(FFields.size()); }
  const TTesRecordField& Field(int32_t fieldNo) const;
  int32_t NullBitmapSize() const { return (FieldCount() + 7) / 8; }
  int32_t DiskRecordSize() const { return FDiskRecordSize; }
  int32_t MemoryRecordSize() const { return FMemoryRecordSize; }
  bool HasBlobs() const;

  // Zero-fills the disk record, copies the bitmap and each field's disk-size bytes.
  void MemoryToDisk(const uint8_t* memory, uint8_t* disk) const;
  // The mirror image; the handle part of BLOB fields is zeroed.
  void DiskToMemory(const uint8_t* disk, uint8_t* memory) const;

  // Null bitmap of either layout.
  static bool IsNull(const uint8_t* record, int32_t fieldNo);
  static void SetNull(uint8_t* record, int32_t fieldNo, bool isNull);

  // A memory buffer with every field NULL.
  void InitMemoryRecord(uint8_t* memory) const;

  // Field values of a memory buffer. A value of another type is converted into the
  // field's type first (30051 when it cannot be); NULL sets the bit and zeroes the
  // field. BLOB fields hold references only: they are read and written through
  // the reference calls, and a value for one fails with 30047.
  void SetFieldValue(uint8_t* memory, int32_t fieldNo, const TTesVariant& value) const;
  TTesVariant FieldValue(const uint8_t* memory, int32_t fieldNo) const;
  // The same into value, whose buffer is reused (no allocation once it is large
  // enough); on failure value is left unspecified.
  void ReadFieldValue(const uint8_t* memory, int32_t fieldNo, TTesVariant& value) const;

  // The 6 reference bytes of a BLOB field in a memory buffer.
  void SetBlobReference(uint8_t* memory, int32_t fieldNo, const uint8_t* reference) const;
  void BlobReference(const uint8_t* memory, int32_t fieldNo, uint8_t* reference) const;

 private:
  const TTesRecordField& BlobField(int32_t fieldNo) const;

  std::vector<TTesRecordField> FFields;
  int32_t FDiskRecordSize = 0;
  int32_t FMemoryRecordSize = 0;
  // No BLOB fields: both layouts are the same bytes, copied as one block.
  bool FSameLayouts = true;
};

}  // namespace engine
