// Formula renderer: BIFF8 formula tokens back to formula text.
//
// The workbook shows stored formulas with it, and the parser renders every formula
// it has compiled as its last check. The text comes back with its leading "=" and
// with the spaces and line breaks the space attributes record, so that a formula
// the parser compiled renders to a text that compiles to the same tokens again.
// Parentheses are rendered only where a parenthesis token stands; the token order
// already carries the precedence of the text the formula was written in.
//
// References to other sheets name their sheets through a resolver from the
// external-sheet index to the first and last sheet name; a sheet name that would
// not read back as a name is put in single quotes. Stateless once built; a renderer
// may be used from several threads when its resolver may.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace exporter {

class EFormulaRenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TExternSheetNames {
  std::u16string First;
  std::u16string Last;  // equal to First for a reference to one sheet
};

// Names the sheets of an external-sheet index; nullopt for an index it does not know.
using TExternSheetResolver = std::function<std::optional<TExternSheetNames>(uint16_t)>;

// A cell address as written in formula text: [$]letters[$]digits. Scanning reads one
// or two letters and the digits while the value read so far is at most 65,536; the
// row and column are 1-based as written.
struct TCellText {
  int64_t Row = 0;
  int Column = 0;
  bool RowAbsolute = false;
  bool ColumnAbsolute = false;
  size_t Length = 0;  // characters read
  bool Valid() const { return Row >= 1 && Row <= 65536 && Column >= 1 && Column <= 256; }
};
TCellText ScanCellAddress(std::u16string_view text, size_t pos);

class TFormulaRenderer {
 public:
  explicit TFormulaRenderer(TExternSheetResolver resolver = {}) : FResolver(std::move(resolver)) {}

  // The formula text ("=" first) of a token sequence; throws EFormulaRenderError
  // when the tokens do not form one expression.
  std::u16string Render(const uint8_t* tokens, size_t size) const;
  std::u16string Render(const std::vector<uint8_t>& tokens) const { return Render(tokens.data(), tokens.size()); }
  // The same for an expression as a FORMULA record holds it: 16-bit byte count, tokens.
  std::u16string RenderExpression(const std::vector<uint8_t>& expression) const;

  // The text of a number as a formula writes it: shortest round-trip digits, "."
  // as decimal point, exponent without "+" or leading zeros ("1e20", "2.5e-7").
  static std::u16string NumberText(double value);
  // A sheet name as a reference writes it, quoted when needed.
  static std::u16string SheetNameText(const TExternSheetNames& names);

 private:
  TExternSheetResolver FResolver;
};

}  // namespace exporter
