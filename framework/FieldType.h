// The framework's field types and the native form in which each one's value
// travels between a field object and its dataset.
//
// The ordinals are the classic ones of the framework (ftString = 1 ...), kept so
// that a type stored as a number elsewhere never changes meaning; the gaps are
// types this framework does not model (cursor, ADT, array, reference, nested
// dataset, variant, interface, FMT BCD).
//
// Native forms (TDataSet::GetFieldData / SetFieldData carry them as byte strings):
//   ftString ftFixedChar ftGuid      8-bit characters, no terminator, at most Size
//   ftWideString                     UTF-16LE code units (2 bytes each), at most Size units
//   ftSmallint                       int16 LE            (2 bytes)
//   ftWord                           uint16 LE           (2 bytes)
//   ftInteger ftAutoInc              int32 LE            (4 bytes)
//   ftLargeint                       int64 LE            (8 bytes)
//   ftBoolean                        int16 LE, 0 = false (2 bytes)
//   ftFloat ftCurrency ftBCD         IEEE double LE      (8 bytes)
//   ftDate                           int32 LE day number, 1 = 0001-01-01 (4 bytes)
//   ftTime                           int32 LE milliseconds since midnight (4 bytes)
//   ftDateTime ftTimeStamp           day number then milliseconds, int32 LE each (8 bytes)
//   ftBytes                          exactly Size bytes
//   ftVarBytes                       0..Size bytes
//   BLOB and memo types              any number of bytes (memo: 8-bit text)
#pragma once

#include <cstddef>
#include <string_view>

namespace framework {

enum TFieldType : int {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftBytes = 12,
  ftVarBytes = 13,
  ftAutoInc = 14,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftFmtMemo = 18,
  ftParadoxOle = 19,
  ftDBaseOle = 20,
  ftTypedBinary = 21,
  ftFixedChar = 23,
  ftWideString = 24,
  ftLargeint = 25,
  ftOraBlob = 30,
  ftOraClob = 31,
  ftGuid = 35,
  ftTimeStamp = 36,
};

// "String", "AutoInc", ... as messages name the type; "Unknown" for others.
std::string_view FieldTypeName(TFieldType type);

// Whether the framework models the type (has a field class for it).
bool IsKnownFieldType(TFieldType type);

// Text-like types whose Size is a number of characters.
bool IsStringFieldType(TFieldType type);
// Types whose value is of unbounded length (BLOB, memo and their kinds).
bool IsBlobFieldType(TFieldType type);
// Memo kinds: BLOBs that hold text.
bool IsMemoFieldType(TFieldType type);

// The fixed size of the native form in bytes, or 0 for types whose length
// varies (strings, byte strings, BLOBs).
std::size_t FieldTypeFixedSize(TFieldType type);

// The size a field definition of this type needs (strings, bytes); GUIDs are
// always 38 characters.
bool FieldTypeNeedsSize(TFieldType type);
inline constexpr int GuidSize = 38;

}  // namespace framework
