// BIFF8 formula tokens: their ids, operand classes and byte layouts.
//
// A FORMULA record carries its expression as a sequence of tokens in reverse Polish
// order. This unit is the one place that knows how each token is laid out; the
// parser writes through TFormulaTokenWriter and the renderer reads through
// TFormulaTokenReader. All multi-byte fields are little-endian.
//
//   token                     bytes (offset: field)
//   operators 0x03-0x0F       0: id
//   range, union 0x11, 0x10   0: id
//   unary +, -, % 0x12-0x14   0: id
//   parenthesis 0x15          0: id
//   missing argument 0x16     0: id
//   string 0x17               0: id, 1: character count (8 bit), 2: option (0x01 = 16-bit
//                             characters), 3: the characters (1 or 2 bytes each)
//   attribute 0x19            0: id, 1: option bits, 2..: data (see kAttr...)
//     space (option 0x40)     2: space type, 3: count
//     choose (option 0x04)    2: case count n (16 bit), 4: n + 1 jump offsets (16 bit)
//     other options           2: one 16-bit word
//   error 0x1C                0: id, 1: error code
//   boolean 0x1D              0: id, 1: 0 or 1
//   integer 0x1E              0: id, 1: value (16 bit)
//   number 0x1F               0: id, 1: IEEE double
//   function 0x21             0: id, 1: function index (16 bit)
//   function, var. args 0x22  0: id, 1: argument count (8 bit), 2: function index (16 bit)
//   cell 0x24                 0: id, 1: row (16 bit, 0-based), 3: column word
//   area 0x25                 0: id, 1: first row, 3: last row, 5: first column word,
//                             7: last column word
//   cell error 0x2A           0: id, 1: 4 unused bytes
//   area error 0x2B           0: id, 1: 8 unused bytes
//   cell, other sheet 0x3A    0: id, 1: external-sheet index (16 bit), 3: row, 5: column word
//   area, other sheets 0x3B   0: id, 1: external-sheet index, 3: first row, 5: last row,
//                             7: first column word, 9: last column word
//   cell error, sheet 0x3C    0: id, 1: external-sheet index, 3: 4 unused bytes
//   area error, sheet 0x3D    0: id, 1: external-sheet index, 3: 8 unused bytes
//
// Ids 0x20-0x7F carry the operand class in bits 5-6; the constants below name them in
// reference class (0x20). A column word holds the 0-based column in its low 8 bits,
// kRelativeColumn when the column is relative and kRelativeRow when the row is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace exporter {

namespace ptg {
constexpr uint8_t Add = 0x03;
constexpr uint8_t Subtract = 0x04;
constexpr uint8_t Multiply = 0x05;
constexpr uint8_t Divide = 0x06;
constexpr uint8_t Power = 0x07;
constexpr uint8_t Concat = 0x08;
constexpr uint8_t Less = 0x09;
constexpr uint8_t LessEqual = 0x0A;
constexpr uint8_t Equal = 0x0B;
constexpr uint8_t GreaterEqual = 0x0C;
constexpr uint8_t Greater = 0x0D;
constexpr uint8_t NotEqual = 0x0E;
constexpr uint8_t Intersect = 0x0F;
constexpr uint8_t Union = 0x10;
constexpr uint8_t Range = 0x11;
constexpr uint8_t UnaryPlus = 0x12;
constexpr uint8_t UnaryMinus = 0x13;
constexpr uint8_t Percent = 0x14;
constexpr uint8_t Parenthesis = 0x15;
constexpr uint8_t MissingArg = 0x16;
constexpr uint8_t String = 0x17;
constexpr uint8_t Attr = 0x19;
constexpr uint8_t Error = 0x1C;
constexpr uint8_t Boolean = 0x1D;
constexpr uint8_t Integer = 0x1E;
constexpr uint8_t Number = 0x1F;
constexpr uint8_t Func = 0x21;
constexpr uint8_t FuncVar = 0x22;
constexpr uint8_t Ref = 0x24;
constexpr uint8_t Area = 0x25;
constexpr uint8_t RefErr = 0x2A;
constexpr uint8_t AreaErr = 0x2B;
constexpr uint8_t Ref3d = 0x3A;
constexpr uint8_t Area3d = 0x3B;
constexpr uint8_t RefErr3d = 0x3C;
constexpr uint8_t AreaErr3d = 0x3D;
}  // namespace ptg

// Option bits of the attribute token.
constexpr uint8_t kAttrVolatile = 0x01;
constexpr uint8_t kAttrIf = 0x02;
constexpr uint8_t kAttrChoose = 0x04;
constexpr uint8_t kAttrGoto = 0x08;
constexpr uint8_t kAttrSum = 0x10;
constexpr uint8_t kAttrBaxcel = 0x20;
constexpr uint8_t kAttrSpace = 0x40;

// Space types of the space attribute.
enum class TSpaceType : uint8_t {
  BeforeToken = 0,
  CarriageReturnBeforeToken = 1,
  BeforeOpen = 2,
  CarriageReturnBeforeOpen = 3,
  BeforeClose = 4,
  CarriageReturnBeforeClose = 5,
  BeforeExpression = 6,
};

// Operand classes as they stand in bits 5-6 of a token id.
enum class TOperandClass : uint8_t { Reference = 0x20, Value = 0x40, Array = 0x60 };
constexpr uint8_t kClassMask = 0x60;

// The id with its class bits cleared to reference class; ids without class bits
// come back unchanged.
inline uint8_t BaseTokenId(uint8_t id) {
  return (id & kClassMask) != 0 && id < 0x80 ? static_cast<uint8_t>((id & 0x1F) | 0x20) : id;
}
inline bool HasOperandClass(uint8_t id) { return (id & kClassMask) != 0 && id < 0x80; }
inline uint8_t WithClass(uint8_t id, TOperandClass cls) {
  return static_cast<uint8_t>((id & ~kClassMask) | static_cast<uint8_t>(cls));
}

// Error values and their codes.
namespace errorcode {
constexpr uint8_t Null = 0x00;
constexpr uint8_t Div0 = 0x07;
constexpr uint8_t Value = 0x0F;
constexpr uint8_t Ref = 0x17;
constexpr uint8_t Name = 0x1D;
constexpr uint8_t Num = 0x24;
constexpr uint8_t NA = 0x2A;
}  // namespace errorcode

// The text of an error code ("#N/A"), or nullptr for a code that has none.
const char* ErrorValueName(uint8_t code);

constexpr uint16_t kRelativeColumn = 0x4000;
constexpr uint16_t kRelativeRow = 0x8000;
constexpr uint16_t kColumnMask = 0x00FF;

// A cell address as the tokens hold it: 0-based row and column and the two
// relative flags (no "$" before the part).
struct TCellAddress {
  uint16_t Row = 0;
  uint8_t Column = 0;
  bool RowRelative = true;
  bool ColumnRelative = true;

  uint16_t ColumnWord() const;
  static TCellAddress FromWords(uint16_t row, uint16_t columnWord);
  bool operator==(const TCellAddress&) const = default;
};

// Appends tokens to a growing buffer. Every append returns the offset at which the
// token starts, so that its class can be changed later through SetClass.
class TFormulaTokenWriter {
 public:
  size_t Operator(uint8_t id);                // any one-byte token: operators, parenthesis, missing argument
  size_t String(const std::u16string& text);  // at most 255 characters
  size_t Space(TSpaceType type, uint8_t count);
  size_t ErrorValue(uint8_t code);
  size_t Boolean(bool value);
  size_t Integer(uint16_t value);
  size_t Number(double value);
  size_t Function(uint16_t index, TOperandClass cls);
  size_t FunctionVar(uint8_t argumentCount, uint16_t index, TOperandClass cls);
  size_t CellRef(const TCellAddress& cell, TOperandClass cls);
  size_t AreaRef(const TCellAddress& first, const TCellAddress& last, TOperandClass cls);
  size_t CellRef3d(uint16_t externSheet, const TCellAddress& cell, TOperandClass cls);
  size_t AreaRef3d(uint16_t externSheet, const TCellAddress& first, const TCellAddress& last, TOperandClass cls);

  // Changes the class bits of the token at offset (which must carry class bits).
  void SetClass(size_t offset, TOperandClass cls);
  uint8_t IdAt(size_t offset) const { return FBytes.at(offset); }

  const std::vector<uint8_t>& Bytes() const { return FBytes; }

 private:
  size_t Begin(uint8_t id, size_t size);
  std::vector<uint8_t> FBytes;
};

// One decoded token. Only the fields of its kind are meaningful.
struct TFormulaToken {
  uint8_t Id = 0;         // as stored, class bits included
  size_t Offset = 0;      // where the token starts
  size_t Size = 0;        // bytes, id included
  uint8_t Option = 0;     // attribute option bits
  uint8_t SpaceType = 0;  // space attribute
  uint8_t SpaceCount = 0;
  uint8_t ErrorCode = 0;
  bool BoolValue = false;
  uint16_t IntValue = 0;
  double NumValue = 0;
  std::u16string Text;
  uint16_t FunctionIndex = 0;
  uint8_t ArgumentCount = 0;  // variable-count functions only
  uint16_t ExternSheet = 0;
  TCellAddress First;
  TCellAddress Last;
};

class EFormulaTokenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Walks a token buffer; Next throws EFormulaTokenError on a truncated token or an id
// this unit does not know.
class TFormulaTokenReader {
 public:
  TFormulaTokenReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  bool AtEnd() const { return FPos >= FSize; }
  TFormulaToken Next();

 private:
  void Need(size_t bytes) const;
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

}  // namespace exporter
