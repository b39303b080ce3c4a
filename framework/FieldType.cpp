// Properties of the framework's field types (see FieldType.h).
#include "framework/FieldType.h"

namespace framework {

namespace {

// Answers questions about a field type, partly from one constant table with a row per modelled
// type. FindInfo searches that table for the name, the known-type test and the fixed size, while
// the string, BLOB and memo tests compare enum values directly and never consult it. A new type
// therefore needs a table row and also a place in each test that should accept it. Nothing here
// changes at run time, so call order does not matter.
struct TTypeInfo {
  TFieldType Type;
  std::string_view Name;
  std::size_t FixedSize;
};

// A FixedSize of 0 marks a varying length; other sizes must match the native forms listed in the
// header.
constexpr TTypeInfo TypeInfos[] = {
    {ftString, "String", 0},
    {ftSmallint, "Smallint", 2},
    {ftInteger, "Integer", 4},
    {ftWord, "Word", 2},
    {ftBoolean, "Boolean", 2},
    {ftFloat, "Float", 8},
    {ftCurrency, "Currency", 8},
    {ftBCD, "BCD", 8},
    {ftDate, "Date", 4},
    {ftTime, "Time", 4},
    {ftDateTime, "DateTime", 8},
    {ftBytes, "Bytes", 0},
    {ftVarBytes, "VarBytes", 0},
    {ftAutoInc, "AutoInc", 4},
    {ftBlob, "Blob", 0},
    {ftMemo, "Memo", 0},
    {ftGraphic, "Graphic", 0},
    {ftFmtMemo, "FmtMemo", 0},
    {ftParadoxOle, "ParadoxOle", 0},
    {ftDBaseOle, "DBaseOle", 0},
    {ftTypedBinary, "TypedBinary", 0},
    {ftFixedChar, "FixedChar", 0},
    {ftWideString, "WideString", 0},
    {ftLargeint, "Largeint", 8},
    {ftOraBlob, "OraBlob", 0},
    {ftOraClob, "OraClob", 0},
    {ftGuid, "Guid", 0},
    {ftTimeStamp, "TimeStamp", 8},
};

const TTypeInfo* FindInfo(TFieldType type) {
  for (const TTypeInfo& info : TypeInfos) {
    if (info.Type == type) return &info;
  }
  return nullptr;
}

}  // namespace

std::string_view FieldTypeName(TFieldType type) {
  const TTypeInfo* info = FindInfo(type);
  return info ? info->Name : std::string_view("Unknown");
}

bool IsKnownFieldType(TFieldType type) { return FindInfo(type) != nullptr; }

bool IsStringFieldType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftGuid;
}

bool IsBlobFieldType(TFieldType type) {
  switch (type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob: return true;
    default: return false;
  }
}

bool IsMemoFieldType(TFieldType type) { return type == ftMemo || type == ftFmtMemo || type == ftOraClob; }

std::size_t FieldTypeFixedSize(TFieldType type) {
  const TTypeInfo* info = FindInfo(type);
  // An unknown type gives 0 just as ftString does, so only IsKnownFieldType tells them apart.
  return info ? info->FixedSize : 0;
}

// ftGuid counts here through the string test.
bool FieldTypeNeedsSize(TFieldType type) { return IsStringFieldType(type) || type == ftBytes || type == ftVarBytes; }

}  // namespace framework
