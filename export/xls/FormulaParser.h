// Formula text parser: a cell text that begins with "=" to a BIFF8 formula expression.
//
// TParseString compiles one formula text into the expression a FORMULA record
// carries after its 20-byte fixed part:
//
//   offset  size  field
//   0       2     byte count of the tokens (little-endian)
//   2       n     the tokens in reverse Polish order (layouts in FormulaToken.h)
//
// Grammar, lowest precedence first; binary levels are left-associative:
//   comparison     concat (("=" | "<" | ">" | "<=" | ">=" | "<>") concat)*
//   concat         additive ("&" additive)*
//   additive       multiplicative (("+" | "-") multiplicative)*
//   multiplicative power (("*" | "/") power)*
//   power          percent ("^" percent)*
//   percent        signed "%"*
//   signed         ("-" | "+")* range
//   range          primary ((":" | ",") primary)*   -- "," separates arguments
//                                                      directly inside a call
//   primary        number | "(" comparison ")" | string | error value | cell or
//                  area | function call | TRUE | FALSE | sheet!cell | 'sheet'!cell
//
// Only the space character is white space; each run of spaces is kept as a space
// attribute token in front of the token it precedes, so that the formula reads back
// as it was written. Tokens are made in reference class and given value or array
// class where their operator or function argument asks for it. References to other
// sheets go through the workbook's TFormulaContext, which adds the SUPBOOK and
// EXTERNSHEET entries they need. A formula may be at most 1023 characters long.
//
// Every failure is an EFormulaError with a fixed English message naming the
// formula; a TParseString is used for one formula, by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/xls/FormulaContext.h"
#include "export/xls/FormulaRenderer.h"
#include "export/xls/FormulaToken.h"

namespace exporter {

class EFormulaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TParseString {
 public:
  // The longest formula, in 16-bit characters, that compiles.
  static constexpr size_t kMaxFormulaLength = 1023;

  TParseString(std::u16string formula, TFormulaContext& context);

  // Compiles the formula; returns the byte count and the tokens. Call once.
  std::vector<uint8_t> Parse();

  // Compiles a formula given as UTF-8 text.
  static std::vector<uint8_t> Parse(const std::string& formula, TFormulaContext& context);

  // The sheet names this formula used, by external-sheet index, as a renderer needs them.
  const std::map<uint16_t, TExternSheetNames>& ExternSheets() const { return FExternSheets; }

 private:
  struct TWhiteSpace {
    uint8_t Count;
    TSpaceType Type;
  };

  // Reading characters.
  int Peek() const;
  size_t PastSpaces() const;
  int PeekPastSpaces() const;
  char16_t Consume();
  bool PushSpaces();
  void PopSpaces();
  void DropSpaces();

  // Emitting tokens; the emitters pop the space run that stands before the token.
  template <typename TEmit>
  size_t Emit(bool operand, TEmit emit);
  void ChangeClass(TOperandClass cls);

  // Grammar.
  void BinaryLevel(void (TParseString::*operand)(), uint8_t (*operatorOf)(int));
  void Expression();
  void Concatenation();
  void Addition();
  void Multiplication();
  void PowerTerm();
  void PercentTerm();
  void SignedTerm();
  void RangeTerm();
  void Primary();
  void Parenthesised();
  void Number();
  void String();
  void ErrorValue();
  bool TryReference();
  bool ReadCell(TCellText& cell);
  void Identifier();
  void QuotedSheet();
  void SheetReference(const std::u16string& sheets);
  void FunctionCall(const std::u16string& name);
  bool InArgumentList() const { return !FArgContext.empty() && FArgContext.back() == '1'; }

  // Failures.
  [[noreturn]] void UnexpectedChar(size_t index) const;
  [[noreturn]] void UnexpectedEnd() const;
  [[noreturn]] void UnexpectedIdentifier(const std::u16string& text) const;
  [[noreturn]] void LogicalError() const;

  std::u16string FFormula;
  size_t FPos = 0;  // 0-based index of the next character
  TFormulaTokenWriter FTokens;
  std::optional<size_t> FLastOperand;
  std::string FArgContext;
  std::vector<TWhiteSpace> FWhiteSpaceStack;
  TFormulaContext& FContext;
  std::map<uint16_t, TExternSheetNames> FExternSheets;
};

// UTF-8 and UTF-16 conversions of formula texts; malformed UTF-8 becomes U+FFFD.
std::u16string FormulaTextFromUtf8(const std::string& text);
std::string FormulaTextToUtf8(const std::u16string& text);

}  // namespace exporter
