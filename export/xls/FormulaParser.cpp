/*
 * Compiles a formula in one left-to-right pass of recursive descent: the method for each
 * precedence level calls the next tighter one and writes its operator after its operands, which
 * gives reverse Polish order without building a tree. The methods share the read position, a stack
 * of space runs and the offset of the last operand token. A run is pushed before a token's
 * characters are read and popped when that token is written, so pushes and pops must pair up. When
 * the text is used up, the tokens are rendered as a check and returned behind their length.
 */
#include "export/xls/FormulaParser.h"

#include "export/xls/XlsText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "export/xls/FormulaFunctions.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Format.h"

namespace exporter {

namespace {

constexpr const char* kMustStart = "Formula must start with \"=\": \"%s\"";
constexpr const char* kUnexpectedEnd = "Unexpected end of formula: \"%s\"";
constexpr const char* kUnexpectedChar = "Unexpected char \"%s\" at pos %d on formula: \"%s\"";
constexpr const char* kUnterminated = "Unterminated string on formula: \"%s\"";
constexpr const char* kMissingParenthesis = "Missing closing parentheses on formula: \"%s\"";
constexpr const char* kTooLong = "Formula too long: \"%s\"";
constexpr const char* kUnexpectedIdentifier = "Unexpected Identifier: \"%s\" on formula \"%s\"";
constexpr const char* kFunctionNotFound = "Function not found: \"%s\" on formula \"%s\"";
constexpr const char* kParameterCount = "Invalid number of parameters to function \"%s\": Expected %d and found %d";
constexpr const char* kInvalidSheet = "Invalid sheet: %s";
constexpr const char* kArrayFormula = "Writing array formulas is not yet supported";
constexpr const char* kCantEvaluate = "Formula can't be evaluated: \"%s\"";
constexpr const char* kLogicalError = "Formula parser: Logical Error";
constexpr const char* kInvalidString = "Invalid String record";
constexpr const char* kInvalidFloat = "'%s' is not a valid floating point value";

// A string token counts its characters in one byte.
constexpr size_t kMaxStringLength = 255;
// The run length is held in one byte, so PushSpaces caps it here; a run of 300 spaces is recorded
// as 255.
constexpr size_t kMaxSpaceCount = 255;
constexpr size_t kLongestErrorName = 7;  // "#DIV/0!"

// Lies outside the range of char16_t (0 to 65535), so Peek can return it in the same int as a
// character. The character tests below answer false for it, which ends the reading loops at the
// end of the text.
constexpr int kEnd = -1;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsIdentifierStart(int c) { return IsAsciiLetter(c) || c == '_' || c == '\\'; }
// The ":" lets Identifier take a sheet span such as Jan:Mar!A1 as one name, which SheetReference
// splits again; the "." admits dotted function names such as ERROR.TYPE.
bool IsIdentifierChar(int c) { return IsIdentifierStart(c) || IsDigit(c) || c == '.' || c == ':'; }
char16_t UpperAscii(char16_t c) { return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 32) : c; }

// Changes a-z only, so the length stays the same and an accented letter in a sheet name keeps its
// case; matching that is left to the workbook.
std::u16string Upper(std::u16string s) {
  for (auto& c : s) c = UpperAscii(c);
  return s;
}

std::string Narrow(const std::u16string& s) { return FormulaTextToUtf8(s); }

// ErrorValue accepts the first name equal to the text read so far, so no name here may be the
// beginning of another. A name longer than "#DIV/0!" would also need a larger kLongestErrorName.
constexpr struct {
  const char* Name;
  uint8_t Code;
} kErrorValues[] = {
    {"#NULL!", errorcode::Null}, {"#DIV/0!", errorcode::Div0}, {"#VALUE!", errorcode::Value}, {"#REF!", errorcode::Ref},
    {"#NAME?", errorcode::Name}, {"#NUM!", errorcode::Num},    {"#N/A", errorcode::NA},
};

// Turns the 1-based position of the text into the 0-based one of the tokens and the "$" flags into
// their opposites: $B3 becomes row 2, column 1, with the row relative and the column not. The
// narrowing casts rely on the cell having passed ReadCell first.
TCellAddress ToAddress(const TCellText& cell) {
  TCellAddress a;
  a.Row = static_cast<uint16_t>(cell.Row - 1);
  a.Column = static_cast<uint8_t>(cell.Column - 1);
  a.RowRelative = !cell.RowAbsolute;
  a.ColumnRelative = !cell.ColumnAbsolute;
  return a;
}

}  // namespace

// Decodes by hand so that malformed input never fails: each bad sequence becomes one U+FFFD and
// decoding goes on behind it. The reserved size is enough, as no sequence gives more UTF-16 units
// than it has bytes.
std::u16string FormulaTextFromUtf8(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  // Read as unsigned, since plain char may be signed and the comparisons with 0x80 and above would
  // then fail.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    uint32_t cp = 0;
    size_t extra = 0;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      extra = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      extra = 3;
    } else {
      // Reached by a stray continuation byte, by C0 and C1, which could only begin an overlong
      // form, and by F5 and above, which would lie beyond U+10FFFF.
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool ok = true;
    // Declared outside the loop because the error path needs it: on failure it is the number of
    // bytes accepted so far, lead byte included. For E2 82 41 it stops at 2, so two bytes are
    // replaced and the 41 is still read as "A".
    size_t k = 1;
    for (; k <= extra; ++k) {
      if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Two-byte overlong forms need no test here, because the lead bytes C0 and C1 were already
    // refused.
    const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (!ok || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      i += std::max<size_t>(1, k);
      continue;
    }
    // Splits a character beyond the 16-bit range into a surrogate pair: U+1F600 leaves 0xF600,
    // whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  return out;
}

std::string FormulaTextToUtf8(const std::u16string& text) { return Utf16ToUtf8(text); }

TParseString::TParseString(std::u16string formula, TFormulaContext& context)
    : FFormula(std::move(formula)), FContext(context) {}

std::vector<uint8_t> TParseString::Parse(const std::string& formula, TFormulaContext& context) {
  TParseString parser(FormulaTextFromUtf8(formula), context);
  return parser.Parse();
}

// ---- reading characters

int TParseString::Peek() const { return FPos < FFormula.size() ? FFormula[FPos] : kEnd; }

size_t TParseString::PastSpaces() const {
  size_t at = FPos;
  while (at < FFormula.size() && FFormula[at] == ' ') ++at;
  return at;
}

int TParseString::PeekPastSpaces() const {
  const size_t at = PastSpaces();
  return at < FFormula.size() ? FFormula[at] : kEnd;
}

// Every forward step over the text goes through here, which is how the length limit is enforced:
// taking the 1024th character throws. An error found earlier in an overlong formula is therefore
// reported first.
char16_t TParseString::Consume() {
  if (FPos >= kMaxFormulaLength) throw EFormulaError(platform::Format(kTooLong, {Narrow(FFormula)}));
  if (FPos >= FFormula.size()) UnexpectedEnd();
  return FFormula[FPos++];
}

// Consumes the run of spaces at the current position and pushes it with the type
// the next character gives it; at the end of the text nothing is consumed or pushed.
bool TParseString::PushSpaces() {
  const size_t end = PastSpaces();
  if (end >= FFormula.size()) return false;
  const size_t count = end - FPos;
  while (FPos < end) Consume();
  const char16_t next = FFormula[end];
  const TSpaceType type = next == '('   ? TSpaceType::BeforeOpen
                          : next == ')' ? TSpaceType::BeforeClose
                                        : TSpaceType::BeforeToken;
  // A run of zero spaces is pushed as well. Emit pops one run per token without asking whether
  // there were spaces, so skipping empty runs would shift the others to the wrong tokens.
  FWhiteSpaceStack.push_back({static_cast<uint8_t>(std::min(count, kMaxSpaceCount)), type});
  return true;
}

void TParseString::PopSpaces() {
  if (FWhiteSpaceStack.empty()) LogicalError();
  const TWhiteSpace run = FWhiteSpaceStack.back();
  FWhiteSpaceStack.pop_back();
  if (run.Count != 0) FTokens.Space(run.Type, run.Count);
}

// Forgets a run without writing it, for spaces that are not kept or that will be read again after
// a rewind.
void TParseString::DropSpaces() {
  if (FWhiteSpaceStack.empty()) LogicalError();
  FWhiteSpaceStack.pop_back();
}

// ---- emitting tokens

template <typename TEmit>
size_t TParseString::Emit(bool operand, TEmit emit) {
  // The space token has to be written first: it precedes its token, and the offset returned by
  // emit must be that of the token itself, as ChangeClass later patches the byte there.
  PopSpaces();
  const size_t at = emit();
  if (operand) FLastOperand = at;
  return at;
}

// Patches the class of the last operand already written. Reference needs no work because
// references are written in that class, and a token whose id carries no class is left alone.
void TParseString::ChangeClass(TOperandClass cls) {
  if (cls == TOperandClass::Reference) return;
  if (!FLastOperand) LogicalError();
  const uint8_t id = FTokens.IdAt(*FLastOperand);
  if (!HasOperandClass(id)) return;
  // Array is the stronger demand: a token already raised to array class is not lowered when an
  // enclosing level asks for a value.
  if (cls == TOperandClass::Value && (id & kClassMask) == static_cast<uint8_t>(TOperandClass::Array)) return;
  FTokens.SetClass(*FLastOperand, cls);
}

// ---- failures

void TParseString::UnexpectedChar(size_t index) const {
  // The index is 0-based and must lie inside the text, since at() throws another exception type
  // otherwise; the message counts from 1.
  const std::string c = Narrow(std::u16string(1, FFormula.at(index)));
  throw EFormulaError(platform::Format(kUnexpectedChar, {c, index + 1, Narrow(FFormula)}));
}

void TParseString::UnexpectedEnd() const { throw EFormulaError(platform::Format(kUnexpectedEnd, {Narrow(FFormula)})); }

void TParseString::UnexpectedIdentifier(const std::u16string& text) const {
  throw EFormulaError(platform::Format(kUnexpectedIdentifier, {Narrow(text), Narrow(FFormula)}));
}

void TParseString::LogicalError() const { throw EFormulaError(kLogicalError); }

// ---- top level

std::vector<uint8_t> TParseString::Parse() {
  if (FFormula.empty() || FFormula[0] != '=') throw EFormulaError(platform::Format(kMustStart, {Narrow(FFormula)}));
  Consume();
  Expression();
  // The cell shows a single value, so a bare reference such as "=A1" ends up in value class.
  ChangeClass(TOperandClass::Value);
  if (FPos < FFormula.size()) UnexpectedChar(FPos);
  if (!FWhiteSpaceStack.empty()) LogicalError();

  const std::vector<uint8_t>& tokens = FTokens.Bytes();
  try {
    // The tokens hold only an index for other sheets, so the names collected by SheetReference are
    // supplied here. The rendered text is discarded; what matters is whether rendering succeeds.
    TFormulaRenderer renderer([this](uint16_t index) -> std::optional<TExternSheetNames> {
      const auto it = FExternSheets.find(index);
      if (it == FExternSheets.end()) return std::nullopt;
      return it->second;
    });
    renderer.Render(tokens);
  } catch (const EFormulaRenderError&) {
    throw EFormulaError(platform::Format(kCantEvaluate, {Narrow(FFormula)}));
  }
  // A formula within the length limit cannot come near 64 KB of tokens.
  if (tokens.size() > 0xFFFF) throw EFormulaError(platform::Format(kTooLong, {Narrow(FFormula)}));
  std::vector<uint8_t> expression(2 + tokens.size());
  platform::WriteU16(expression.data(), static_cast<uint16_t>(tokens.size()));
  std::copy(tokens.begin(), tokens.end(), expression.begin() + 2);
  return expression;
}

// ---- binary levels

void TParseString::Expression() {
  Concatenation();
  auto isComparison = [](int c) { return c == '=' || c == '<' || c == '>'; };
  if (!isComparison(PeekPastSpaces())) return;
  // The left operand must be converted before the right one is parsed, because FLastOperand then
  // moves on to the right one.
  ChangeClass(TOperandClass::Value);
  while (isComparison(PeekPastSpaces())) {
    PushSpaces();
    const char16_t first = Consume();
    uint8_t op = first == '=' ? ptg::Equal : first == '<' ? ptg::Less : ptg::Greater;
    const int second = Peek();
    if (first == '<' && second == '=') {
      op = ptg::LessEqual;
    } else if (first == '>' && second == '=') {
      op = ptg::GreaterEqual;
    } else if (first == '<' && second == '>') {
      op = ptg::NotEqual;
    }
    // The second character is taken only when it completes an operator, and it must follow
    // directly, as Peek does not skip spaces.
    if (op == ptg::LessEqual || op == ptg::GreaterEqual || op == ptg::NotEqual) Consume();
    Concatenation();
    ChangeClass(TOperandClass::Value);
    Emit(true, [&] { return FTokens.Operator(op); });
  }
}

// One left-associative level: operand (operator operand)*. Both operands of an
// operator are given value class; the operator pops the spaces that stood before it.
void TParseString::BinaryLevel(void (TParseString::*operand)(), uint8_t (*operatorOf)(int)) {
  (this->*operand)();
  if (operatorOf(PeekPastSpaces()) == 0) return;
  // Done here for the first operand only; later ones are converted in the loop. "=8-3-2" gives 8,
  // 3, subtract, 2, subtract, so the first difference is the left operand of the second operator.
  ChangeClass(TOperandClass::Value);
  for (uint8_t op; (op = operatorOf(PeekPastSpaces())) != 0;) {
    // This run stays on the stack beneath those of the right operand, which pops its own before
    // the operator is written.
    PushSpaces();
    Consume();
    (this->*operand)();
    ChangeClass(TOperandClass::Value);
    Emit(true, [&] { return FTokens.Operator(op); });
  }
}

void TParseString::Concatenation() {
  BinaryLevel(&TParseString::Addition, [](int c) -> uint8_t { return c == '&' ? ptg::Concat : 0; });
}

void TParseString::Addition() {
  BinaryLevel(&TParseString::Multiplication, [](int c) -> uint8_t {
    return c == '+' ? ptg::Add : c == '-' ? ptg::Subtract : 0;
  });
}

void TParseString::Multiplication() {
  BinaryLevel(&TParseString::PowerTerm, [](int c) -> uint8_t {
    return c == '*' ? ptg::Multiply : c == '/' ? ptg::Divide : 0;
  });
}

void TParseString::PowerTerm() {
  BinaryLevel(&TParseString::PercentTerm, [](int c) -> uint8_t { return c == '^' ? ptg::Power : 0; });
}

// ---- unary levels

void TParseString::PercentTerm() {
  SignedTerm();
  while (PeekPastSpaces() == '%') {
    PushSpaces();
    Consume();
    ChangeClass(TOperandClass::Value);
    Emit(true, [&] { return FTokens.Operator(ptg::Percent); });
  }
}

// Signs bind tighter than "^" and "%": "=-2^2" gives 2, unary minus, 2, power, which is 4, not -4.
// The signs are collected first because their tokens follow the operand. Reversing them also
// matches the stack, where the run before the last sign lies on top.
void TParseString::SignedTerm() {
  std::u16string signs;
  for (int c; (c = PeekPastSpaces()) == '-' || c == '+';) {
    PushSpaces();
    signs.push_back(Consume());
  }
  RangeTerm();
  if (signs.empty()) return;
  ChangeClass(TOperandClass::Value);
  // The sign nearest the operand applies first.
  for (auto it = signs.rbegin(); it != signs.rend(); ++it) {
    const uint8_t op = *it == '-' ? ptg::UnaryMinus : ptg::UnaryPlus;
    Emit(true, [&] { return FTokens.Operator(op); });
  }
}

// Operands stay in reference class, since both operators work on references and not on values. A
// plain "A1:B2" is taken whole by TryReference; the range operator serves forms such as "(A1):B2".
// A comma makes a union at top level or inside parentheses, but ends the operand directly inside a
// call.
void TParseString::RangeTerm() {
  Primary();
  for (;;) {
    const int c = PeekPastSpaces();
    uint8_t op;
    if (c == ':')
      op = ptg::Range;
    else if (c == ',' && !InArgumentList())
      op = ptg::Union;
    else
      return;
    PushSpaces();
    Consume();
    Primary();
    Emit(true, [&] { return FTokens.Operator(op); });
  }
}

// ---- operands

void TParseString::Primary() {
  const size_t at = PastSpaces();
  if (at >= FFormula.size()) UnexpectedEnd();
  const char16_t c = FFormula[at];
  if (c > 0xFF) UnexpectedChar(at);
  if (IsDigit(c)) {
    PushSpaces();
    Number();
  } else if (c == '(') {
    Parenthesised();
  } else if (c == '"') {
    PushSpaces();
    String();
  } else if (c == '{') {
    throw EFormulaError(kArrayFormula);
  } else if (c == '#') {
    PushSpaces();
    ErrorValue();
  } else {
    // A reference is tried before a name, as both may begin with a letter. If it fails, the
    // position and the stack are restored exactly, so that the next attempt starts afresh.
    // FunctionCall also depends on this: an unmoved position tells it that an argument is empty.
    const size_t start = FPos;
    PushSpaces();
    if (TryReference()) return;
    DropSpaces();
    FPos = start;
    if (IsIdentifierStart(c)) {
      PushSpaces();
      Identifier();
    } else if (c == '\'') {
      PushSpaces();
      QuotedSheet();
    }
    // Anything else is left for the caller, which meets it as an unexpected character.
  }
}

void TParseString::Parenthesised() {
  PushSpaces();
  Consume();
  // Hides an enclosing call, so that in "SUM((A1,B1))" the comma is a union and not an argument
  // separator.
  FArgContext.push_back('0');
  Expression();
  FArgContext.pop_back();
  if (PeekPastSpaces() != ')') throw EFormulaError(platform::Format(kMissingParenthesis, {Narrow(FFormula)}));
  PushSpaces();
  PopSpaces();  // the spaces before ")" stand after the inner tokens
  Consume();
  // Passes false so that FLastOperand still names the inner operand; a class asked of "(A1)" then
  // reaches A1 and not the parenthesis token.
  Emit(false, [&] { return FTokens.Operator(ptg::Parenthesis); });
}

// Collects characters loosely and leaves the judgement to from_chars, which must use up the whole
// text: "1.2.3" stops at the second dot and "1e" before the "e", so both are refused, as is a
// value too large for a double.
void TParseString::Number() {
  const size_t start = FPos;
  while (IsDigit(Peek()) || Peek() == '.') Consume();
  if (Peek() == 'e' || Peek() == 'E') {
    Consume();
    if (Peek() == '+' || Peek() == '-') Consume();
    while (IsDigit(Peek())) Consume();
  }
  // Digits, dots and the exponent are all ASCII; "." is the decimal point whatever
  // the locale, which from_chars guarantees.
  const std::string text = Narrow(FFormula.substr(start, FPos - start));
  double value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size())
    throw EFormulaError(platform::Format(kInvalidFloat, {text}));
  // The choice goes by value and not by spelling: "2e3" and "65535" become integer tokens, while
  // "65536" and "0.5" need the floating point one. Signs are separate tokens.
  if (value >= 0 && value <= 65535 && std::floor(value) == value)
    Emit(true, [&] { return FTokens.Integer(static_cast<uint16_t>(value)); });
  else
    Emit(true, [&] { return FTokens.Number(value); });
}

void TParseString::String() {
  Consume();  // the opening quote
  std::u16string text;
  for (;;) {
    if (FPos >= FFormula.size()) throw EFormulaError(platform::Format(kUnterminated, {Narrow(FFormula)}));
    const char16_t c = Consume();
    if (c == '"') {
      // A doubled quote stands for one quote inside the string, so "a""b" in the formula gives
      // a"b; a single one ends it. The length is checked after this reduction.
      if (Peek() != '"') break;
      Consume();
    }
    text.push_back(c);
  }
  if (text.size() > kMaxStringLength) throw EFormulaError(kInvalidString);
  Emit(true, [&] { return FTokens.String(text); });
}

// Reads one character at a time until the text equals a known name, ignoring the case of ASCII
// letters. It gives up at the eighth character, one more than the longest name has.
void TParseString::ErrorValue() {
  std::u16string text;
  for (;;) {
    if (FPos >= FFormula.size()) UnexpectedIdentifier(text);
    text.push_back(UpperAscii(Consume()));
    for (const auto& e : kErrorValues) {
      if (text == std::u16string(e.Name, e.Name + std::char_traits<char>::length(e.Name))) {
        const uint8_t code = e.Code;
        Emit(true, [&] { return FTokens.ErrorValue(code); });
        return;
      }
    }
    if (text.size() > kLongestErrorName) UnexpectedIdentifier(text);
  }
}

// Moves past whatever the scan covered even when the cell is not valid, so a caller that wants to
// try something else must restore FPos itself.
bool TParseString::ReadCell(TCellText& cell) {
  cell = ScanCellAddress(FFormula, FPos);
  for (size_t i = 0; i < cell.Length; ++i) Consume();
  return cell.Valid();
}

// Returns false with the position restored and nothing written when no cell stands here. Once a
// ":" directly follows the first cell, a second cell is required and its absence is an error.
bool TParseString::TryReference() {
  const size_t start = FPos;
  TCellText first;
  if (!ReadCell(first)) {
    FPos = start;
    return false;
  }
  if (Peek() != ':') {
    Emit(true, [&] { return FTokens.CellRef(ToAddress(first), TOperandClass::Reference); });
    return true;
  }
  Consume();
  const size_t secondAt = FPos;
  TCellText last;
  if (!ReadCell(last)) {
    if (secondAt >= FFormula.size()) UnexpectedEnd();
    UnexpectedChar(secondAt);
  }
  Emit(true, [&] { return FTokens.AreaRef(ToAddress(first), ToAddress(last), TOperandClass::Reference); });
  return true;
}

void TParseString::Identifier() {
  const size_t start = FPos;
  while (IsIdentifierChar(Peek())) Consume();
  // Upper case is what FunctionByName expects, and it does no harm to a sheet name because sheets
  // are looked up without regard to case.
  const std::u16string name = Upper(FFormula.substr(start, FPos - start));
  const int next = Peek();
  // The bracket must follow the name directly. Testing for it before TRUE and FALSE lets "TRUE()"
  // be handled as a function call.
  if (next == '(') {
    FunctionCall(name);
  } else if (next == '!') {
    SheetReference(name);
  } else if (name == u"TRUE" || name == u"FALSE") {
    const bool value = name == u"TRUE";
    Emit(true, [&] { return FTokens.Boolean(value); });
  } else {
    // Names defined in the workbook are not supported.
    UnexpectedIdentifier(name);
  }
}

// Keeps the name as written, without changing case, and reads a doubled apostrophe as one: 'It''s'
// names the sheet It's. A ":" inside the quotes still separates two sheets.
void TParseString::QuotedSheet() {
  Consume();  // the opening quote
  std::u16string name;
  for (;;) {
    if (FPos >= FFormula.size()) throw EFormulaError(platform::Format(kUnterminated, {Narrow(FFormula)}));
    const char16_t c = Consume();
    if (c == '\'') {
      if (Peek() != '\'') break;
      Consume();
    }
    name.push_back(c);
  }
  SheetReference(name);
}

void TParseString::SheetReference(const std::u16string& sheets) {
  if (FPos >= FFormula.size()) UnexpectedEnd();
  if (Peek() != '!') UnexpectedChar(FPos);
  Consume();

  const size_t colon = sheets.find(u':');
  TExternSheetNames names;
  names.First = sheets.substr(0, colon);
  names.Last = colon == std::u16string::npos ? names.First : sheets.substr(colon + 1);
  // Both names are resolved before ExternSheetIndex is called, because that call may add entries
  // to the workbook and an unknown sheet should not cause any.
  const int firstSheet = FContext.SheetIndex(Narrow(names.First));
  if (firstSheet < 0) throw EFormulaError(platform::Format(kInvalidSheet, {Narrow(names.First)}));
  const int lastSheet = FContext.SheetIndex(Narrow(names.Last));
  if (lastSheet < 0) throw EFormulaError(platform::Format(kInvalidSheet, {Narrow(names.Last)}));
  const uint16_t externSheet = FContext.ExternSheetIndex(firstSheet, lastSheet);
  // If the formula uses the same entry again, the spelling met first is kept.
  FExternSheets.try_emplace(externSheet, names);

  TCellText first;
  if (!ReadCell(first)) {
    const std::string read = std::to_string(first.Row) + ", " + std::to_string(first.Column);
    UnexpectedIdentifier(FormulaTextFromUtf8(read));
  }
  if (Peek() == ':') {
    // A second cell makes an area; anything else after the ":" is a range operator.
    const size_t colonAt = FPos;
    Consume();
    TCellText last;
    if (ReadCell(last)) {
      Emit(true,
           [&] { return FTokens.AreaRef3d(externSheet, ToAddress(first), ToAddress(last), TOperandClass::Reference); });
      return;
    }
    // Gives back the ":" so that RangeTerm can read it as an operator: "Sheet1!A1:Sheet1!B2"
    // becomes two cell tokens followed by a range token.
    FPos = colonAt;
  }
  Emit(true, [&] { return FTokens.CellRef3d(externSheet, ToAddress(first), TOperandClass::Reference); });
}

// Writes the arguments in order and then the function token, whose space run was pushed by Primary
// before the name was read. In "IF(A1,,2)" the passes write A1, a missing argument and 2, and
// count ends at 3.
void TParseString::FunctionCall(const std::u16string& name) {
  const TFormulaFunction* function = FunctionByName(Narrow(name));
  if (!function) throw EFormulaError(platform::Format(kFunctionNotFound, {Narrow(name), Narrow(FFormula)}));
  FArgContext.push_back('1');
  Consume();  // "("
  int count = 0;
  for (;;) {
    const size_t before = FPos;
    Expression();
    const bool empty = FPos == before;
    if (!PushSpaces()) UnexpectedEnd();
    if (empty) {
      // An empty place is a missing argument if another argument came before it or a comma
      // follows. Only an empty first place without a comma means a call without arguments.
      if (count > 0 || PeekPastSpaces() == ',') {
        Emit(true, [&] { return FTokens.Operator(ptg::MissingArg); });
      } else {
        PopSpaces();  // "()": no arguments at all
        // Offsets the increment below, so that "()" counts as 0.
        --count;
      }
    } else {
      // Applied after the whole argument is parsed, so it acts on the last operand token, the one
      // that produces the argument's value.
      const char letter = function->ArgClassLetter(count);
      ChangeClass(letter == 'A'   ? TOperandClass::Array
                  : letter == 'R' ? TOperandClass::Reference
                                  : TOperandClass::Value);
      // Spaces before ")" are kept, spaces before "," are not.
      if (FWhiteSpaceStack.back().Type == TSpaceType::BeforeClose)
        PopSpaces();
      else
        DropSpaces();
    }
    const int next = Peek();
    ++count;
    if (next == ')') break;
    if (next != ',') UnexpectedChar(FPos);
    Consume();
    if (FPos >= FFormula.size()) UnexpectedEnd();
  }
  FArgContext.pop_back();
  Consume();  // ")"
  // Checked before the token is written; as MaxArgs fits in a byte, so does the count cast below.
  if (count < function->MinArgs || count > function->MaxArgs)
    throw EFormulaError(platform::Format(kParameterCount, {Narrow(name), function->MinArgs, count}));
  const uint16_t index = function->Index;
  const TOperandClass cls = function->ResultClass;
  // The fixed form carries no argument count, since a reader can take it from the function table;
  // a variable count has to be stored in the token.
  if (function->FixedArgCount())
    Emit(true, [&] { return FTokens.Function(index, cls); });
  else
    Emit(true, [&] { return FTokens.FunctionVar(static_cast<uint8_t>(count), index, cls); });
}

}  // namespace exporter
