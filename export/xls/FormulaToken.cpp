#include "export/xls/FormulaToken.h"

#include "platform/core/ByteOrder.h"

namespace exporter {

using platform::ReadF64;
using platform::ReadU16;
using platform::ReadU8;
using platform::WriteF64;
using platform::WriteU16;
using platform::WriteU8;

namespace {

// Field offsets inside the tokens, counted from the id byte.
constexpr size_t kStringCount = 1, kStringOption = 2, kStringChars = 3;
constexpr uint8_t kStringHighByte = 0x01;
constexpr size_t kAttrOption = 1, kAttrData = 2, kSpaceTypeAt = 2, kSpaceCountAt = 3;
constexpr size_t kValueAt = 1;
constexpr size_t kFuncIndex = 1, kFuncVarCount = 1, kFuncVarIndex = 2;
constexpr size_t kRefRow = 1, kRefColumn = 3;
constexpr size_t kAreaFirstRow = 1, kAreaLastRow = 3, kAreaFirstColumn = 5, kAreaLastColumn = 7;
constexpr size_t kExternSheet = 1;
// Adding this to the token pointer lets the plain offsets serve the 3-d tokens: the row at 1
// becomes 2 + 1 = 3, just behind the two-byte sheet index.
constexpr size_t k3dPart = 2;  // the 3-d tokens are the plain ones with the sheet index in front

// Both sizes count the id byte: 1 + 2 + 2 = 5 for a cell, 1 + 4 * 2 = 9 for an area.
constexpr size_t kRefSize = 5, kAreaSize = 9;

struct TErrorName {
  uint8_t Code;
  const char* Name;
};
constexpr TErrorName kErrorNames[] = {
    {errorcode::Null, "#NULL!"}, {errorcode::Div0, "#DIV/0!"}, {errorcode::Value, "#VALUE!"}, {errorcode::Ref, "#REF!"},
    {errorcode::Name, "#NAME?"}, {errorcode::Num, "#NUM!"},    {errorcode::NA, "#N/A"},
};

}  // namespace

// The result points to a string literal, so nobody frees it. Callers have to test for nullptr
// before building a string from it.
const char* ErrorValueName(uint8_t code) {
  for (const auto& e : kErrorNames)
    if (e.Code == code) return e.Name;
  return nullptr;
}

// Both flags travel in the column word because the row needs all 16 bits of its own. Column 2 with
// both parts relative gives 0x0002 | 0x4000 | 0x8000 = 0xC002; with both absolute it stays 0x0002.
uint16_t TCellAddress::ColumnWord() const {
  uint16_t word = Column;
  if (ColumnRelative) word |= kRelativeColumn;
  if (RowRelative) word |= kRelativeRow;
  return word;
}

// Reverses ColumnWord. Bits 8 to 13 are dropped, so 0x4102 reads as column 2 with a relative
// column and an absolute row.
TCellAddress TCellAddress::FromWords(uint16_t row, uint16_t columnWord) {
  TCellAddress cell;
  cell.Row = row;
  cell.Column = static_cast<uint8_t>(columnWord & kColumnMask);
  cell.ColumnRelative = (columnWord & kRelativeColumn) != 0;
  cell.RowRelative = (columnWord & kRelativeRow) != 0;
  return cell;
}

// The resize may reallocate, so callers take FBytes.data() only after this returns. The size
// includes the id byte and must be at least 1.
size_t TFormulaTokenWriter::Begin(uint8_t id, size_t size) {
  const size_t offset = FBytes.size();
  FBytes.resize(offset + size, 0);
  FBytes[offset] = id;
  return offset;
}

size_t TFormulaTokenWriter::Operator(uint8_t id) { return Begin(id, 1); }

// One character above 0xFF makes the whole string 16-bit, since the option byte applies to all
// characters. Two Latin letters take 3 + 2 = 5 bytes; if one of them is U+20AC, the token takes 3
// + 4 = 7. The count is in UTF-16 units, so a surrogate pair counts as two.
size_t TFormulaTokenWriter::String(const std::u16string& text) {
  bool wide = false;
  for (char16_t c : text) wide = wide || c > 0xFF;
  const size_t width = wide ? 2 : 1;
  const size_t at = Begin(ptg::String, kStringChars + text.size() * width);
  uint8_t* p = FBytes.data() + at;
  WriteU8(p + kStringCount, static_cast<uint8_t>(text.size()));
  WriteU8(p + kStringOption, wide ? kStringHighByte : 0);
  for (size_t i = 0; i < text.size(); ++i) {
    if (wide)
      WriteU16(p + kStringChars + 2 * i, text[i]);
    else
      WriteU8(p + kStringChars + i, static_cast<uint8_t>(text[i]));
  }
  return at;
}

// Two spaces before a token become the bytes 19 40 00 02.
size_t TFormulaTokenWriter::Space(TSpaceType type, uint8_t count) {
  const size_t at = Begin(ptg::Attr, 4);
  uint8_t* p = FBytes.data() + at;
  WriteU8(p + kAttrOption, kAttrSpace);
  WriteU8(p + kSpaceTypeAt, static_cast<uint8_t>(type));
  WriteU8(p + kSpaceCountAt, count);
  return at;
}

size_t TFormulaTokenWriter::ErrorValue(uint8_t code) {
  const size_t at = Begin(ptg::Error, 2);
  WriteU8(FBytes.data() + at + kValueAt, code);
  return at;
}

size_t TFormulaTokenWriter::Boolean(bool value) {
  const size_t at = Begin(ptg::Boolean, 2);
  WriteU8(FBytes.data() + at + kValueAt, value ? 1 : 0);
  return at;
}

size_t TFormulaTokenWriter::Integer(uint16_t value) {
  const size_t at = Begin(ptg::Integer, 3);
  WriteU16(FBytes.data() + at + kValueAt, value);
  return at;
}

size_t TFormulaTokenWriter::Number(double value) {
  const size_t at = Begin(ptg::Number, 9);
  WriteF64(FBytes.data() + at + kValueAt, value);
  return at;
}

// Carries no argument count, so after reading it back the consumer must know the count from the
// function index. In value class the id 0x21 becomes 0x41.
size_t TFormulaTokenWriter::Function(uint16_t index, TOperandClass cls) {
  const size_t at = Begin(WithClass(ptg::Func, cls), 3);
  WriteU16(FBytes.data() + at + kFuncIndex, index);
  return at;
}

size_t TFormulaTokenWriter::FunctionVar(uint8_t argumentCount, uint16_t index, TOperandClass cls) {
  const size_t at = Begin(WithClass(ptg::FuncVar, cls), 4);
  WriteU8(FBytes.data() + at + kFuncVarCount, argumentCount);
  WriteU16(FBytes.data() + at + kFuncVarIndex, index);
  return at;
}

namespace {
// Here p is the position from which the plain offsets count: the id byte for a plain token, two
// bytes further on for a 3-d one.
void PutCell(uint8_t* p, const TCellAddress& cell) {
  WriteU16(p + kRefRow, cell.Row);
  WriteU16(p + kRefColumn, cell.ColumnWord());
}
// Both rows come before both column words, so the two corners are interleaved rather than stored
// one after the other.
void PutArea(uint8_t* p, const TCellAddress& first, const TCellAddress& last) {
  WriteU16(p + kAreaFirstRow, first.Row);
  WriteU16(p + kAreaLastRow, last.Row);
  WriteU16(p + kAreaFirstColumn, first.ColumnWord());
  WriteU16(p + kAreaLastColumn, last.ColumnWord());
}
}  // namespace

size_t TFormulaTokenWriter::CellRef(const TCellAddress& cell, TOperandClass cls) {
  const size_t at = Begin(WithClass(ptg::Ref, cls), kRefSize);
  PutCell(FBytes.data() + at, cell);
  return at;
}

size_t TFormulaTokenWriter::AreaRef(const TCellAddress& first, const TCellAddress& last, TOperandClass cls) {
  const size_t at = Begin(WithClass(ptg::Area, cls), kAreaSize);
  PutArea(FBytes.data() + at, first, last);
  return at;
}

size_t TFormulaTokenWriter::CellRef3d(uint16_t externSheet, const TCellAddress& cell, TOperandClass cls) {
  const size_t at = Begin(WithClass(ptg::Ref3d, cls), kRefSize + k3dPart);
  WriteU16(FBytes.data() + at + kExternSheet, externSheet);
  PutCell(FBytes.data() + at + k3dPart, cell);
  return at;
}

size_t TFormulaTokenWriter::AreaRef3d(uint16_t externSheet, const TCellAddress& first, const TCellAddress& last,
                                      TOperandClass cls) {
  const size_t at = Begin(WithClass(ptg::Area3d, cls), kAreaSize + k3dPart);
  WriteU16(FBytes.data() + at + kExternSheet, externSheet);
  PutArea(FBytes.data() + at + k3dPart, first, last);
  return at;
}

// Only the id byte changes, so offsets of other tokens stay valid. An id without class bits would
// turn into another one: integer 0x1E set to value class becomes 0x5E, which Next rejects. An
// offset beyond the buffer throws std::out_of_range.
void TFormulaTokenWriter::SetClass(size_t offset, TOperandClass cls) {
  FBytes.at(offset) = WithClass(FBytes.at(offset), cls);
}

// Counts from the start of the token, id included, because FPos does not move while a token is
// being decoded.
void TFormulaTokenReader::Need(size_t bytes) const {
  if (FPos + bytes > FSize) throw EFormulaTokenError("Truncated formula token");
}

TFormulaToken TFormulaTokenReader::Next() {
  Need(1);
  TFormulaToken t;
  t.Offset = FPos;
  t.Id = FData[FPos];
  const uint8_t* p = FData + FPos;
  size_t size = 1;
  switch (BaseTokenId(t.Id)) {
    case ptg::Add:
    case ptg::Subtract:
    case ptg::Multiply:
    case ptg::Divide:
    case ptg::Power:
    case ptg::Concat:
    case ptg::Less:
    case ptg::LessEqual:
    case ptg::Equal:
    case ptg::GreaterEqual:
    case ptg::Greater:
    case ptg::NotEqual:
    case ptg::Intersect:
    case ptg::Union:
    case ptg::Range:
    case ptg::UnaryPlus:
    case ptg::UnaryMinus:
    case ptg::Percent:
    case ptg::Parenthesis:
    case ptg::MissingArg: break;
    case ptg::String: {
      Need(kStringChars);
      const size_t count = ReadU8(p + kStringCount);
      const bool wide = (ReadU8(p + kStringOption) & kStringHighByte) != 0;
      size = kStringChars + count * (wide ? 2 : 1);
      Need(size);
      for (size_t i = 0; i < count; ++i)
        t.Text.push_back(wide ? static_cast<char16_t>(ReadU16(p + kStringChars + 2 * i))
                              : static_cast<char16_t>(ReadU8(p + kStringChars + i)));
      break;
    }
    case ptg::Attr: {
      Need(kAttrData + 2);
      t.Option = ReadU8(p + kAttrOption);
      size = kAttrData + 2;
      if (t.Option & kAttrSpace) {
        t.SpaceType = ReadU8(p + kSpaceTypeAt);
        t.SpaceCount = ReadU8(p + kSpaceCountAt);
      } else if (t.Option & kAttrChoose) {
        size += (static_cast<size_t>(ReadU16(p + kAttrData)) + 1) * 2;
      }
      break;
    }
    case ptg::Error:
      Need(2);
      t.ErrorCode = ReadU8(p + kValueAt);
      size = 2;
      break;
    case ptg::Boolean:
      Need(2);
      t.BoolValue = ReadU8(p + kValueAt) != 0;
      size = 2;
      break;
    case ptg::Integer:
      Need(3);
      t.IntValue = ReadU16(p + kValueAt);
      size = 3;
      break;
    case ptg::Number:
      Need(9);
      t.NumValue = ReadF64(p + kValueAt);
      size = 9;
      break;
    case ptg::Func:
      Need(3);
      t.FunctionIndex = ReadU16(p + kFuncIndex);
      size = 3;
      break;
    case ptg::FuncVar:
      Need(4);
      t.ArgumentCount = ReadU8(p + kFuncVarCount);
      t.FunctionIndex = ReadU16(p + kFuncVarIndex);
      size = 4;
      break;
    case ptg::Ref:
      Need(kRefSize);
      t.First = TCellAddress::FromWords(ReadU16(p + kRefRow), ReadU16(p + kRefColumn));
      size = kRefSize;
      break;
    case ptg::Area:
      Need(kAreaSize);
      t.First = TCellAddress::FromWords(ReadU16(p + kAreaFirstRow), ReadU16(p + kAreaFirstColumn));
      t.Last = TCellAddress::FromWords(ReadU16(p + kAreaLastRow), ReadU16(p + kAreaLastColumn));
      size = kAreaSize;
      break;
    case ptg::RefErr:
      size = kRefSize;
      Need(size);
      break;
    case ptg::AreaErr:
      size = kAreaSize;
      Need(size);
      break;
    case ptg::Ref3d: {
      size = kRefSize + k3dPart;
      Need(size);
      t.ExternSheet = ReadU16(p + kExternSheet);
      const uint8_t* q = p + k3dPart;
      t.First = TCellAddress::FromWords(ReadU16(q + kRefRow), ReadU16(q + kRefColumn));
      break;
    }
    case ptg::Area3d: {
      size = kAreaSize + k3dPart;
      Need(size);
      t.ExternSheet = ReadU16(p + kExternSheet);
      const uint8_t* q = p + k3dPart;
      t.First = TCellAddress::FromWords(ReadU16(q + kAreaFirstRow), ReadU16(q + kAreaFirstColumn));
      t.Last = TCellAddress::FromWords(ReadU16(q + kAreaLastRow), ReadU16(q + kAreaLastColumn));
      break;
    }
    case ptg::RefErr3d:
      size = kRefSize + k3dPart;
      Need(size);
      t.ExternSheet = ReadU16(p + kExternSheet);
      break;
    case ptg::AreaErr3d:
      size = kAreaSize + k3dPart;
      Need(size);
      t.ExternSheet = ReadU16(p + kExternSheet);
      break;
    default: throw EFormulaTokenError("Unsupported formula token");
  }
  t.Size = size;
  FPos += size;
  return t;
}

}  // namespace exporter
