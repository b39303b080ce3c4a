// The renderer: tokens as Excel and this parser store them, back to formula text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "FakeFormulaContext.h"
#include "export/xls/FormulaParser.h"
#include "export/xls/FormulaRenderer.h"

namespace exporter {
namespace {

using testing::TFakeFormulaContext;

// Tests the renderer in two directions. Hand-written token bytes are rendered and compared with
// the expected formula text, and formula texts are compiled by the parser, rendered, and compiled
// again to see that the bytes come out the same. The token cases are written as spaced hex pairs,
// which the helper here turns into bytes, and results are compared as UTF-8. Input that forms no
// complete expression has to end in EFormulaRenderError instead of partial text.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

std::string Utf8(const std::u16string& s) { return FormulaTextToUtf8(s); }

TEST(FormulaRenderer, StoredTokensToText) {
  // A reference to another sheet stores an index, and this callback turns it into the first and
  // last sheet name. Equal names give one sheet, as in 'My Sheet'!A1; different names give a
  // range, as in Jan:Mar!A1:B2.
  const TFormulaRenderer renderer([](uint16_t index) -> std::optional<TExternSheetNames> {
    if (index == 5) return TExternSheetNames{u"My Sheet", u"My Sheet"};
    if (index == 6) return TExternSheetNames{u"Jan", u"Mar"};
    if (index == 7) return TExternSheetNames{u"B2", u"B2"};  // looks like a cell: quoted
    return std::nullopt;
  });
  // Operands come before their operator: 1E 01 00, 1E 02 00, 1E 03 00 push 1, 2 and 3, then 05
  // multiplies the top two and 03 adds, giving 1+2*3. Parentheses are a token of their own, 15.
  // Numbers are little-endian and zero-based, so FF FF FF C0 is row 65536, column IV. In the
  // column word, 80 marks a relative row and 40 a relative column, hence $A1 for 00 80 and B$2 for
  // 01 40.
  const struct {
    const char* Tokens;
    const char* Text;
  } cases[] = {
      {"44 00 00 00 C0", "=A1"},
      {"25 00 00 01 00 00 80 01 40", "=$A1:B$2"},
      {"44 FF FF FF C0", "=IV65536"},
      {"1E 01 00 1E 02 00 1E 03 00 05 03", "=1+2*3"},
      {"1E 01 00 1E 02 00 03 15 1E 03 00 05", "=(1+2)*3"},
      {"1E 02 00 13 1E 02 00 07", "=-2^2"},
      {"1F 00 00 00 00 00 17 F1 40", "=70000"},
      {"17 03 00 61 22 62", "=\"a\"\"b\""},
      {"17 01 01 AC 20", "=\"\xE2\x82\xAC\""},
      {"1C 2A", "=#N/A"},
      {"1D 01", "=TRUE"},
      {"41 13 00", "=PI()"},
      {"1E 01 00 16 1E 02 00 42 03 04 00", "=SUM(1,,2)"},
      // Volatile mark, then RAND.
      {"19 01 00 00 41 3F 00", "=RAND()"},
      // The one-argument sum Excel stores as an attribute.
      {"24 00 00 00 C0 19 10 00 00", "=SUM(A1)"},
      // IF with its jump attributes.
      {"44 00 00 00 C0 19 02 08 00 1E 01 00 19 08 07 00 1E 02 00 19 08 03 00 42 03 01 00", "=IF(A1,1,2)"},
      // CHOOSE with its jump table of two offsets.
      {"1E 01 00 19 04 01 00 04 00 07 00 1E 05 00 42 02 64 00", "=CHOOSE(1,5)"},
      // Line breaks (type 1) and spaces (0, 2, 4).
      {"1E 01 00 19 40 01 02 1E 02 00 03", "=1+\n\n2"},
      {"19 40 00 01 1E 01 00 19 40 04 02 19 40 02 01 15", "= ( 1  )"},
      {"1E 01 00 1E 02 00 0F", "=1 2"},
      {"2A 00 00 00 00", "=#REF!"},
      {"5A 05 00 00 00 00 C0", "='My Sheet'!A1"},
      {"3B 06 00 00 00 01 00 00 C0 01 C0", "=Jan:Mar!A1:B2"},
      {"3A 07 00 00 00 00 C0", "='B2'!A1"},
      {"3C 05 00 00 00 00 00", "='My Sheet'!#REF!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tokens);
    EXPECT_EQ(Utf8(renderer.Render(Hex(c.Tokens))), c.Text);
  }
}

TEST(FormulaRenderer, TokensThatFormNoExpressionFail) {
  // Built without a sheet resolver, which is what makes the 3A case fail.
  const TFormulaRenderer renderer;
  const char* cases[] = {
      "",                      // nothing
      "03",                    // an operator without operands
      "1E 01 00 1E 02 00",     // two values left over
      "1E 01 00 42 02 04 00",  // SUM of two with one operand
      "41 35 00",              // index 53 holds no function
      "3A 00 00 00 00 00 C0",  // another sheet without a resolver
      "17 05 00 61",           // string cut short
      "1E 01",                 // integer cut short
      "01 00 00 00 00",        // shared-formula token: not rendered
      "1C 99",                 // no such error code
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_THROW(renderer.Render(Hex(c)), EFormulaRenderError);
  }
}

TEST(FormulaRenderer, ExpressionWithByteCount) {
  const TFormulaRenderer renderer;
  // The first two bytes count the token bytes that follow: 03 00 covers 1E 07 00. A count of 4
  // promises one byte too many, and a lone 03 is half a count.
  EXPECT_EQ(Utf8(renderer.RenderExpression(Hex("03 00 1E 07 00"))), "=7");
  EXPECT_THROW(renderer.RenderExpression(Hex("04 00 1E 07 00")), EFormulaRenderError);
  EXPECT_THROW(renderer.RenderExpression(Hex("03")), EFormulaRenderError);
}

// Whole numbers lose their decimal point, large and small magnitudes take a lower-case exponent
// without a plus sign, and NaN, which has no numeral, becomes an error value.
TEST(FormulaRenderer, NumberText) {
  const struct {
    double Value;
    const char* Text;
  } cases[] = {
      {1.5, "1.5"},       {0.1, "0.1"},
      {70000, "70000"},   {1e20, "1e20"},
      {2.5e-7, "2.5e-7"}, {123456789.25, "123456789.25"},
      {1e300, "1e300"},   {std::numeric_limits<double>::quiet_NaN(), "#NUM!"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(TFormulaRenderer::NumberText(c.Value)), c.Text) << c.Value;
}

// Texts the parser compiles render to a text that compiles to the same tokens.
TEST(FormulaRenderer, RendersWhatTheParserCompiled) {
  // The text may change although the tokens do not. Function names and unquoted sheet names come
  // back in upper case, needless quotes go, 1.0 becomes 1, and the space before a comma after an
  // operand is dropped, while one before a closing parenthesis stays.
  const struct {
    const char* Formula;
    const char* Rendered;
  } cases[] = {
      {"=A1", "=A1"},
      {"=sum( 1 , 2 )", "=SUM( 1, 2 )"},
      {"=SUM( )", "=SUM( )"},
      {"=SUM(1, )", "=SUM(1, )"},
      {"=SUM(1, ,2)", "=SUM(1, ,2)"},
      {"=SUM(,)", "=SUM(,)"},
      {"=1 +  2", "=1 +  2"},
      {"= -1", "= -1"},
      {"=- 1 %", "=- 1 %"},
      {"=( 1 )", "=( 1 )"},
      {"= (1)", "= (1)"},
      {"=1.0", "=1"},
      {"=2.5E-7", "=2.5e-7"},
      {"=70000", "=70000"},
      {"=#n/a", "=#N/A"},
      {"=true", "=TRUE"},
      {"=\"line\nbreak\"&\"\"\"\"", "=\"line\nbreak\"&\"\"\"\""},
      {"=-+A1%", "=-+A1%"},
      {"=A1 :B2:C3", "=A1 :B2:C3"},
      {"=(A1,B1)", "=(A1,B1)"},
      {"=sheet1!A1", "=SHEET1!A1"},
      {"='Sheet1'!$A$1", "=Sheet1!$A$1"},
      {"='Other Sheet'!A1:B2", "='Other Sheet'!A1:B2"},
      {"=Sheet1:Data!A1", "=SHEET1:DATA!A1"},
      {"=Sheet1!A1: B2", "=SHEET1!A1: B2"},
      {"=IF(A1<>\"\",A1,\"-\")", "=IF(A1<>\"\",A1,\"-\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Formula);
    TFakeFormulaContext context;
    TParseString parser(FormulaTextFromUtf8(c.Formula), context);
    const std::vector<uint8_t> expression = parser.Parse();
    // Sheet indexes are looked up in the table this parser built while compiling, so the parser
    // has to outlive the renderer that refers to it.
    const TFormulaRenderer renderer([&](uint16_t index) -> std::optional<TExternSheetNames> {
      const auto it = parser.ExternSheets().find(index);
      if (it == parser.ExternSheets().end()) return std::nullopt;
      return it->second;
    });
    const std::u16string text = renderer.RenderExpression(expression);
    EXPECT_EQ(Utf8(text), c.Rendered);
    // Comparing bytes instead of text catches a rendering that looks right but compiles to
    // something else.
    EXPECT_EQ(TParseString::Parse(Utf8(text), context), expression);
  }
}

}  // namespace
}  // namespace exporter
