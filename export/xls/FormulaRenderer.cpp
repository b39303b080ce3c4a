/*
 * Turns formula tokens back into text. Render walks the tokens once with a stack of text pieces:
 * an operand pushes its text, an operator or function replaces its inputs by the joined result,
 * and exactly one piece has to remain at the end. Space attributes come before the token they
 * belong to, so they are gathered in three pending strings until that token takes them.
 * ScanCellAddress reads a cell address from text and serves both the parser and the decision
 * whether a sheet name needs quotes.
 */
#include "export/xls/FormulaRenderer.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "export/xls/FormulaFunctions.h"
#include "export/xls/FormulaToken.h"
#include "platform/core/ByteOrder.h"

namespace exporter {

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
char16_t UpperAscii(char16_t c) { return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 32) : c; }

std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// Column 27 gives 27 / 26 - 1 = 0 and 27 % 26 = 1, so "AB". Two letters reach up to 701, "ZZ".
std::u16string ColumnLetters(int column) {  // 0-based
  std::u16string s;
  if (column >= 26) s.push_back(static_cast<char16_t>('A' + column / 26 - 1));
  s.push_back(static_cast<char16_t>('A' + column % 26));
  return s;
}

std::u16string CellText(const TCellAddress& cell) {
  std::u16string s;
  if (!cell.ColumnRelative) s.push_back('$');
  s += ColumnLetters(cell.Column);
  if (!cell.RowRelative) s.push_back('$');
  s += Ascii(std::to_string(static_cast<int>(cell.Row) + 1));
  return s;
}

std::u16string StringLiteral(const std::u16string& text) {
  std::u16string s = u"\"";
  for (char16_t c : text) {
    s.push_back(c);
    if (c == '"') s.push_back('"');
  }
  s.push_back('"');
  return s;
}

// Lets a name go unquoted only if the parser's Identifier would read it back as one sheet name. A
// colon is not accepted, as it separates the two ends of a sheet span there.
bool NameNeedsQuotes(const std::u16string& name) {
  if (name.empty()) return true;
  const char16_t first = name[0];
  if (!IsAsciiLetter(first) && first != '_' && first != '\\') return true;
  for (char16_t c : name)
    if (!IsAsciiLetter(c) && !IsDigit(c) && c != '_' && c != '\\' && c != '.') return true;
  // A name that starts like a cell address would be read as that address.
  return ScanCellAddress(name, 0).Valid();
}

std::u16string Repeat(char16_t c, size_t count) { return std::u16string(count, c); }

const char16_t* OperatorText(uint8_t id) {
  switch (id) {
    case ptg::Add: return u"+";
    case ptg::Subtract: return u"-";
    case ptg::Multiply: return u"*";
    case ptg::Divide: return u"/";
    case ptg::Power: return u"^";
    case ptg::Concat: return u"&";
    case ptg::Less: return u"<";
    case ptg::LessEqual: return u"<=";
    case ptg::Equal: return u"=";
    case ptg::GreaterEqual: return u">=";
    case ptg::Greater: return u">";
    case ptg::NotEqual: return u"<>";
    case ptg::Intersect: return u" ";
    case ptg::Union: return u",";
    case ptg::Range: return u":";
    default: return nullptr;
  }
}

[[noreturn]] void Fail(const char* why) { throw EFormulaRenderError(why); }

}  // namespace

// Reads "$B12+1" as absolute column 2, row 12, with Length 4. Nothing is thrown on bad input: at()
// yields 0 past the end, a part that is missing stays 0, and Length still tells how far the scan
// came.
TCellText ScanCellAddress(std::u16string_view text, size_t pos) {
  TCellText cell;
  size_t i = pos;
  auto at = [&](size_t k) -> char16_t { return k < text.size() ? text[k] : char16_t(0); };
  if (at(i) == '$') {
    cell.ColumnAbsolute = true;
    ++i;
  }
  int letters = 0;
  while (letters < 2 && IsAsciiLetter(at(i))) {
    // Base 26 with A as 1: "AB" is 1 * 26 + 2 = 28.
    cell.Column = cell.Column * 26 + (UpperAscii(at(i)) - 'A' + 1);
    ++letters;
    ++i;
  }
  if (letters == 0) {
    cell.Column = 0;
    cell.Length = i - pos;
    return cell;
  }
  if (at(i) == '$') {
    cell.RowAbsolute = true;
    ++i;
  }
  // Stopping at the first value above 65536 keeps Row from overflowing on long digit runs:
  // "A99999999" ends with row 99999, and the remaining digits stay unread.
  while (IsDigit(at(i)) && cell.Row <= 65536) {
    cell.Row = cell.Row * 10 + (at(i) - '0');
    ++i;
  }
  cell.Length = i - pos;
  return cell;
}

std::u16string TFormulaRenderer::NumberText(double value) {
  if (!std::isfinite(value)) return u"#NUM!";
  char buf[64];
  // Yields the shortest digits that read back as the same double, with "." in any locale. The
  // exponent is then tidied: "1e+20" becomes "1e20" and "1e-07" becomes "1e-7".
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, res.ptr);
  const size_t e = s.find('e');
  if (e != std::string::npos) {
    std::string mantissa = s.substr(0, e);
    std::string exponent = s.substr(e + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
      negative = exponent[0] == '-';
      exponent.erase(0, 1);
    }
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    s = mantissa + "e" + (negative ? "-" : "") + exponent;
  }
  return Ascii(s);
}

std::u16string TFormulaRenderer::SheetNameText(const TExternSheetNames& names) {
  const bool one = names.First == names.Last;
  // One pair of quotes encloses both names, so a single name that needs them is enough to quote
  // the whole span: 'Jan 1:Mar'.
  if (!NameNeedsQuotes(names.First) && (one || !NameNeedsQuotes(names.Last)))
    return one ? names.First : names.First + u":" + names.Last;
  const std::u16string joined = one ? names.First : names.First + u":" + names.Last;
  std::u16string s = u"'";
  for (char16_t c : joined) {
    s.push_back(c);
    if (c == '\'') s.push_back('\'');
  }
  s.push_back('\'');
  return s;
}

std::u16string TFormulaRenderer::RenderExpression(const std::vector<uint8_t>& expression) const {
  // Must come before the subtraction below, which would wrap around for a shorter vector. Bytes
  // after the counted tokens are ignored.
  if (expression.size() < 2) Fail("Truncated formula expression");
  const size_t count = platform::ReadU16(expression.data());
  if (count > expression.size() - 2) Fail("Truncated formula expression");
  return Render(expression.data() + 2, count);
}

std::u16string TFormulaRenderer::Render(const uint8_t* tokens, size_t size) const {
  std::vector<std::u16string> stack;
  // Spaces and line breaks recorded by space attributes, waiting for their token.
  std::u16string beforeToken, beforeOpen, beforeClose;

  auto pop = [&]() {
    if (stack.empty()) Fail("Formula stack underflow");
    std::u16string s = std::move(stack.back());
    stack.pop_back();
    return s;
  };
  auto sheetText = [&](uint16_t index) {
    std::optional<TExternSheetNames> names;
    if (FResolver) names = FResolver(index);
    if (!names) Fail("Unknown external sheet");
    return SheetNameText(*names) + u"!";
  };
  // The arguments lie on top of the stack in written order, so they are joined from the lowest one
  // up: with "A1" and "B2" on top and argc 2, SUM becomes "SUM(A1,B2)". The check keeps the start
  // index from wrapping below zero.
  auto call = [&](std::u16string_view name, size_t argc, const std::u16string& prefix) {
    if (argc > stack.size()) Fail("Formula stack underflow");
    std::u16string s = prefix + std::u16string(name) + u"(";
    for (size_t i = stack.size() - argc; i < stack.size(); ++i) {
      if (i > stack.size() - argc) s.push_back(',');
      s += stack[i];
    }
    stack.resize(stack.size() - argc);
    s += beforeClose + u")";
    beforeClose.clear();
    stack.push_back(std::move(s));
  };

  TFormulaTokenReader reader(tokens, size);
  try {
    while (!reader.AtEnd()) {
      const TFormulaToken t = reader.Next();
      const uint8_t id = BaseTokenId(t.Id);
      if (id == ptg::Attr) {
        if (t.Option & kAttrSpace) {
          switch (static_cast<TSpaceType>(t.SpaceType)) {
            case TSpaceType::BeforeToken:
            case TSpaceType::BeforeExpression: beforeToken += Repeat(' ', t.SpaceCount); break;
            case TSpaceType::CarriageReturnBeforeToken: beforeToken += Repeat('\n', t.SpaceCount); break;
            case TSpaceType::BeforeOpen: beforeOpen += Repeat(' ', t.SpaceCount); break;
            case TSpaceType::CarriageReturnBeforeOpen: beforeOpen += Repeat('\n', t.SpaceCount); break;
            case TSpaceType::BeforeClose: beforeClose += Repeat(' ', t.SpaceCount); break;
            case TSpaceType::CarriageReturnBeforeClose: beforeClose += Repeat('\n', t.SpaceCount); break;
            default: Fail("Unknown space attribute");
          }
        } else if (t.Option & kAttrSum) {
          call(u"SUM", 1, std::exchange(beforeToken, {}));
        }
        // The other attributes steer evaluation only and leave the text unchanged.
        continue;
      }

      // Taking the pending spaces also clears them, so they cannot show up again before a later
      // token.
      std::u16string prefix = std::exchange(beforeToken, {}) + std::exchange(beforeOpen, {});
      const bool closing = id == ptg::Parenthesis || id == ptg::Func || id == ptg::FuncVar;
      if (!closing && id != ptg::MissingArg && !beforeClose.empty()) {
        // Spaces before a ")" that no closing token claims stay after the operand.
        if (!stack.empty()) stack.back() += beforeClose;
        beforeClose.clear();
      }

      if (const char16_t* op = OperatorText(id); op && id >= ptg::Add && id <= ptg::Range) {
        // The right operand was pushed last and comes off first. Two statements fix that order,
        // which C++ leaves open between the operands of one +.
        std::u16string right = pop();
        std::u16string left = pop();
        stack.push_back(left + prefix + op + right);
        continue;
      }
      switch (id) {
        case ptg::UnaryPlus: stack.push_back(prefix + u"+" + pop()); break;
        case ptg::UnaryMinus: stack.push_back(prefix + u"-" + pop()); break;
        case ptg::Percent: stack.push_back(pop() + prefix + u"%"); break;
        case ptg::Parenthesis: {
          std::u16string inner = pop();
          stack.push_back(prefix + u"(" + inner + beforeClose + u")");
          beforeClose.clear();
          break;
        }
        case ptg::MissingArg:
          // A left-out argument is only its spaces: in "IF(A1,1, )" the third piece is one space,
          // and call puts the commas between the pieces.
          stack.push_back(prefix + beforeClose);
          beforeClose.clear();
          break;
        case ptg::String: stack.push_back(prefix + StringLiteral(t.Text)); break;
        case ptg::Error: {
          const char* name = ErrorValueName(t.ErrorCode);
          if (!name) Fail("Unknown error value");
          stack.push_back(prefix + Ascii(name));
          break;
        }
        case ptg::Boolean: stack.push_back(prefix + (t.BoolValue ? u"TRUE" : u"FALSE")); break;
        case ptg::Integer: stack.push_back(prefix + Ascii(std::to_string(t.IntValue))); break;
        case ptg::Number: stack.push_back(prefix + NumberText(t.NumValue)); break;
        case ptg::Func:
        case ptg::FuncVar: {
          const TFormulaFunction* f = FunctionByIndex(t.FunctionIndex);
          if (!f) Fail("Unknown function");
          // The fixed-count token stores no count; the table supplies it, with MinArgs equal to
          // MaxArgs for the functions the parser writes that way.
          const size_t argc = id == ptg::Func ? f->MinArgs : t.ArgumentCount;
          call(std::u16string(f->Name.begin(), f->Name.end()), argc, prefix);
          break;
        }
        case ptg::Ref: stack.push_back(prefix + CellText(t.First)); break;
        case ptg::Area: stack.push_back(prefix + CellText(t.First) + u":" + CellText(t.Last)); break;
        case ptg::RefErr:
        case ptg::AreaErr: stack.push_back(prefix + u"#REF!"); break;
        case ptg::Ref3d: stack.push_back(prefix + sheetText(t.ExternSheet) + CellText(t.First)); break;
        case ptg::Area3d:
          stack.push_back(prefix + sheetText(t.ExternSheet) + CellText(t.First) + u":" + CellText(t.Last));
          break;
        case ptg::RefErr3d:
        case ptg::AreaErr3d: stack.push_back(prefix + sheetText(t.ExternSheet) + u"#REF!"); break;
        default: Fail("Unsupported formula token");
      }
    }
  } catch (const EFormulaTokenError& e) {
    // TParseString::Parse catches only the rendering error, so an error of the token reader must
    // be turned into it here.
    throw EFormulaRenderError(e.what());
  }
  // No piece means there were no operands; more than one means operands that no operator joined.
  if (stack.size() != 1) Fail(stack.empty() ? "Empty formula" : "Formula stack not balanced");
  // Spaces that no token followed are put at the end, so they are not lost.
  return u"=" + stack.back() + beforeToken + beforeOpen + beforeClose;
}

}  // namespace exporter
