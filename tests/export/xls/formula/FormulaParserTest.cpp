// The formula parser against token bytes worked out by hand from the BIFF8 formula
// format: every expected sequence below is written as the record would hold it.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "FakeFormulaContext.h"
#include "export/xls/FormulaParser.h"

namespace exporter {
namespace {

using testing::TFakeFormulaContext;

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

std::string ToHex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

// The expression as the FORMULA record carries it: the token byte count, then the tokens.
std::vector<uint8_t> Expression(const std::string& tokens) {
  std::vector<uint8_t> t = Hex(tokens);
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(t.size() & 0xFF));
  out.push_back(static_cast<uint8_t>(t.size() >> 8));
  for (uint8_t b : t) out.push_back(b);
  return out;
}

std::vector<uint8_t> Compile(const std::string& formula) {
  TFakeFormulaContext context;
  return TParseString::Parse(formula, context);
}

std::string ErrorOf(const std::string& formula) {
  TFakeFormulaContext context;
  try {
    TParseString::Parse(formula, context);
  } catch (const EFormulaError& e) {
    return e.what();
  }
  return "(compiled)";
}

struct TTokenCase {
  const char* Formula;
  const char* Tokens;
};

// ptg ids: 0x1E integer, 0x1F number, 0x17 string, 0x1C error, 0x1D boolean, 0x19 0x40
// space attribute (type, count), 0x24/0x44 cell, 0x25/0x45/0x65 area, 0x3A/0x5A cell on
// another sheet, 0x3B/0x5B area on other sheets, 0x21/0x41/0x61 function, 0x22/0x42
// function with argument count, 0x15 parenthesis, 0x16 missing argument.
const TTokenCase kTokenCases[] = {
    // References: row, then the column word (0x4000 relative column, 0x8000 relative row).
    {"=A1", "44 00 00 00 C0"},
    {"=$B$2", "44 01 00 01 00"},
    {"=a1", "44 00 00 00 C0"},
    {"=$A1:B$2", "45 00 00 01 00 00 80 01 40"},
    {"=IV65536", "44 FF FF FF C0"},
    {"=AA10", "44 09 00 1A C0"},
    // Numbers: whole values 0-65535 as integers, the rest as IEEE doubles.
    {"=65535", "1E FF FF"},
    {"=0", "1E 00 00"},
    {"=70000", "1F 00 00 00 00 00 17 F1 40"},
    {"=1.5", "1F 00 00 00 00 00 00 F8 3F"},
    {"=1.0", "1E 01 00"},
    {"=1e3", "1E E8 03"},
    {"=2.5E-1", "1F 00 00 00 00 00 00 D0 3F"},
    // Literals.
    {"=true", "1D 01"},
    {"=FALSE", "1D 00"},
    {"=#n/a", "1C 2A"},
    {"=#NULL!", "1C 00"},
    {"=#div/0!", "1C 07"},
    {"=#VALUE!", "1C 0F"},
    {"=#REF!", "1C 17"},
    {"=#NAME?", "1C 1D"},
    {"=#NUM!", "1C 24"},
    {"=\"a\"\"b\"", "17 03 00 61 22 62"},
    {"=\"\"", "17 00 00"},
    {"=\"\xE2\x82\xAC\"", "17 01 01 AC 20"},  // the euro sign needs 16-bit characters
    {"=\"\xC3\xA9\"", "17 01 00 E9"},         // e acute fits in 8 bits
    // Functions: fixed count 0x21 + index, variable count 0x22 + count + index.
    {"=SUM(A1:B2)+1", "25 00 00 01 00 00 C0 01 C0 42 01 04 00 1E 01 00 03"},
    {"=PI()", "41 13 00"},
    {"=TRUE()", "41 22 00"},
    {"=SUM(1,,2)", "1E 01 00 16 1E 02 00 42 03 04 00"},
    {"=SUM(,)", "16 16 42 02 04 00"},
    {"=SUM()", "42 00 04 00"},
    {"=sum(1)", "1E 01 00 42 01 04 00"},
    {"=ERROR.TYPE(#N/A)", "1C 2A 41 05 01"},
    // Operand classes: R arguments stay references, V arguments become values, A arrays;
    // IF returns a reference, MMULT an array that stays an array at the top.
    {"=SUM(A1)", "24 00 00 00 C0 42 01 04 00"},
    {"=ABS(A1)", "44 00 00 00 C0 41 18 00"},
    {"=MMULT(A1:B2,A1:B2)", "65 00 00 01 00 00 C0 01 C0 65 00 00 01 00 00 C0 01 C0 61 A5 00"},
    {"=IF(A1,B1,C1)", "44 00 00 00 C0 24 00 00 01 C0 24 00 00 02 C0 42 03 01 00"},
    {"=SUM(IF(A1,B1))", "44 00 00 00 C0 24 00 00 01 C0 22 02 01 00 42 01 04 00"},
    {"=A1+B1", "44 00 00 00 C0 44 00 00 01 C0 03"},
    {"=-+A1", "44 00 00 00 C0 12 13"},
    {"=A1%", "44 00 00 00 C0 14"},
    {"=(A1)", "44 00 00 00 C0 15"},
    {"=A1,B1", "24 00 00 00 C0 24 00 00 01 C0 10"},
    {"=SUM((A1,B1))", "24 00 00 00 C0 24 00 00 01 C0 10 15 42 01 04 00"},
    {"=A1:B2:C3", "25 00 00 01 00 00 C0 01 C0 24 02 00 02 C0 11"},
    // Precedence and associativity.
    {"=-2^2", "1E 02 00 13 1E 02 00 07"},
    {"=1+2*3", "1E 01 00 1E 02 00 1E 03 00 05 03"},
    {"=1-2-3", "1E 01 00 1E 02 00 04 1E 03 00 04"},
    {"=2^3%", "1E 02 00 1E 03 00 14 07"},
    {"=1&2=3", "1E 01 00 1E 02 00 08 1E 03 00 0B"},
    {"=1<2", "1E 01 00 1E 02 00 09"},
    {"=1<=2", "1E 01 00 1E 02 00 0A"},
    {"=1>2", "1E 01 00 1E 02 00 0D"},
    {"=1>=2", "1E 01 00 1E 02 00 0C"},
    {"=1<>2", "1E 01 00 1E 02 00 0E"},
    {"=1/2", "1E 01 00 1E 02 00 06"},
    // Spaces: type 0 before a token, 2 before "(", 4 before ")".
    {"= 1", "19 40 00 01 1E 01 00"},
    {"=1 +  2", "1E 01 00 19 40 00 02 1E 02 00 19 40 00 01 03"},
    {"= -1", "1E 01 00 19 40 00 01 13"},
    {"=- 1", "19 40 00 01 1E 01 00 13"},
    {"=1 %", "1E 01 00 19 40 00 01 14"},
    {"=( 1 )", "19 40 00 01 1E 01 00 19 40 04 01 15"},
    {"= (1)", "1E 01 00 19 40 02 01 15"},
    {"=SUM( 1 , 2 )", "19 40 00 01 1E 01 00 19 40 00 01 1E 02 00 19 40 04 01 42 02 04 00"},
    {"=SUM( )", "19 40 04 01 42 00 04 00"},
    {"=SUM(1, ,2)", "1E 01 00 19 40 00 01 16 1E 02 00 42 03 04 00"},
    {"=SUM(1, )", "1E 01 00 19 40 04 01 16 42 02 04 00"},
    {"= SUM(1)", "1E 01 00 19 40 00 01 42 01 04 00"},
    {"=A1 :B2", "24 00 00 00 C0 24 01 00 01 C0 19 40 00 01 11"},
};

TEST(FormulaParser, TokensOfEachConstruct) {
  for (const auto& c : kTokenCases) {
    SCOPED_TRACE(c.Formula);
    EXPECT_EQ(ToHex(Compile(c.Formula)), ToHex(Expression(c.Tokens)));
  }
}

TEST(FormulaParser, SumPlusOneIsSeventeenBytes) {
  const std::vector<uint8_t> expression = Compile("=SUM(A1:B2)+1");
  ASSERT_EQ(expression.size(), 2u + 17u);
  EXPECT_EQ(expression[0], 17);
  EXPECT_EQ(expression[1], 0);
}

TEST(FormulaParser, RunsOfMoreThan255SpacesCountAs255) {
  const std::string formula = "=" + std::string(300, ' ') + "1";
  EXPECT_EQ(ToHex(Compile(formula)), ToHex(Expression("19 40 00 FF 1E 01 00")));
}

TEST(FormulaParser, ReferencesToOtherSheetsGoThroughTheExternalSheetTable) {
  TFakeFormulaContext context({"Sheet1", "Other Sheet", "Data", "It's"});
  // Found without regard to case; the token carries the external-sheet entry.
  EXPECT_EQ(ToHex(TParseString::Parse("=Sheet1!A1", context)), ToHex(Expression("5A 00 00 00 00 00 C0")));
  EXPECT_TRUE(context.SupBookAdded);
  ASSERT_EQ(context.Entries.size(), 1u);
  EXPECT_EQ(context.Entries[0], std::make_pair(0, 0));

  // The same sheet again reuses the entry; other sheets get entries of their own.
  EXPECT_EQ(ToHex(TParseString::Parse("=SHEET1!$B$2+'Other Sheet'!C3", context)),
            ToHex(Expression("5A 00 00 01 00 01 00 5A 01 00 02 00 02 C0 03")));
  EXPECT_EQ(ToHex(TParseString::Parse("=SUM(Sheet1:Data!A1:B2)", context)),
            ToHex(Expression("3B 02 00 00 00 01 00 00 C0 01 C0 42 01 04 00")));
  EXPECT_EQ(ToHex(TParseString::Parse("='It''s'!A1", context)), ToHex(Expression("5A 03 00 00 00 00 C0")));
  ASSERT_EQ(context.Entries.size(), 4u);
  EXPECT_EQ(context.Entries[1], std::make_pair(1, 1));
  EXPECT_EQ(context.Entries[2], std::make_pair(0, 2));
  EXPECT_EQ(context.Entries[3], std::make_pair(3, 3));
}

TEST(FormulaParser, SheetCellFollowedByAnotherReferenceIsARange) {
  TFakeFormulaContext context;
  EXPECT_EQ(ToHex(TParseString::Parse("=Sheet1!A1:Sheet1!B2", context)),
            ToHex(Expression("3A 00 00 00 00 00 C0 3A 00 00 01 00 01 C0 11")));
}

TEST(FormulaParser, NewExportResolvesTheTemplateSheetOnly) {
  // A new export writes its cells while the sheet still bears the template's name.
  TFakeFormulaContext context({"Sheet1"});
  EXPECT_NO_THROW(TParseString::Parse("=Sheet1!A1", context));
  try {
    TParseString::Parse("=Zindo!A1", context);
    FAIL() << "compiled";
  } catch (const EFormulaError& e) {
    EXPECT_STREQ(e.what(), "Invalid sheet: ZINDO");
  }
  EXPECT_EQ(context.Entries.size(), 1u);
}

TEST(FormulaParser, LengthLimit) {
  // "=11" and 510 times "+1": 1,023 characters; "=1" and 511 times "+1": 1,024.
  std::string passes = "=11";
  for (int i = 0; i < 510; ++i) passes += "+1";
  ASSERT_EQ(passes.size(), 1023u);
  const std::vector<uint8_t> expression = Compile(passes);
  const size_t tokenBytes = 511 * 3 + 510;  // integers and add operators
  ASSERT_EQ(expression.size(), 2 + tokenBytes);
  EXPECT_EQ(expression[0] | expression[1] << 8, static_cast<int>(tokenBytes));

  std::string tooLong = "=1";
  for (int i = 0; i < 511; ++i) tooLong += "+1";
  ASSERT_EQ(tooLong.size(), 1024u);
  EXPECT_EQ(ErrorOf(tooLong), "Formula too long: \"" + tooLong + "\"");

  // The limit counts 16-bit characters, not UTF-8 bytes.
  std::string wide = "=\"";
  for (int i = 0; i < 255; ++i) wide += "\xE2\x82\xAC";
  wide += "\"&" + std::string(760, ' ') + "1";
  ASSERT_EQ(FormulaTextFromUtf8(wide).size(), 1020u);
  EXPECT_NO_THROW(Compile(wide));
}

struct TErrorCase {
  std::string Formula;
  std::string Message;
};

TEST(FormulaParser, EveryFailureHasItsMessage) {
  const std::string s256(256, 'a');
  const TErrorCase cases[] = {
      {"A1", "Formula must start with \"=\": \"A1\""},
      {"", "Formula must start with \"=\": \"\""},
      {"=", "Unexpected end of formula: \"=\""},
      {"= ", "Unexpected end of formula: \"= \""},
      {"=1+", "Unexpected end of formula: \"=1+\""},
      {"=SUM(1", "Unexpected end of formula: \"=SUM(1\""},
      {"=SUM(1,", "Unexpected end of formula: \"=SUM(1,\""},
      {"=A1:", "Unexpected end of formula: \"=A1:\""},
      {"=1 ", "Unexpected char \" \" at pos 3 on formula: \"=1 \""},
      {"=1\n2", "Unexpected char \"\n\" at pos 3 on formula: \"=1\n2\""},
      {"=1\t", "Unexpected char \"\t\" at pos 3 on formula: \"=1\t\""},
      {"=A1:C", "Unexpected char \"C\" at pos 5 on formula: \"=A1:C\""},
      {"=SUM(1;2)", "Unexpected char \";\" at pos 7 on formula: \"=SUM(1;2)\""},
      // "=" with nothing on its right, then ">": the tokens do not form one expression.
      {"=1=>2", "Formula can't be evaluated: \"=1=>2\""},
      {"=\xC4\x80", "Unexpected char \"\xC4\x80\" at pos 2 on formula: \"=\xC4\x80\""},
      {"=\"abc", "Unterminated string on formula: \"=\"abc\""},
      {"='Sheet1!A1", "Unterminated string on formula: \"='Sheet1!A1\""},
      {"=(1", "Missing closing parentheses on formula: \"=(1\""},
      {"=(1;", "Missing closing parentheses on formula: \"=(1;\""},
      {"=abc", "Unexpected Identifier: \"ABC\" on formula \"=abc\""},
      {"=IW1", "Unexpected Identifier: \"IW1\" on formula \"=IW1\""},
      {"=A65537", "Unexpected Identifier: \"A65537\" on formula \"=A65537\""},
      {"=A0", "Unexpected Identifier: \"A0\" on formula \"=A0\""},
      {"=#N/B", "Unexpected Identifier: \"#N/B\" on formula \"=#N/B\""},
      {"=#abcdefghij", "Unexpected Identifier: \"#ABCDEFG\" on formula \"=#abcdefghij\""},
      {"=Sheet1!ZZ1", "Unexpected Identifier: \"1, 702\" on formula \"=Sheet1!ZZ1\""},
      {"=FOO(1)", "Function not found: \"FOO\" on formula \"=FOO(1)\""},
      {"=ROUND(1)", "Invalid number of parameters to function \"ROUND\": Expected 2 and found 1"},
      {"=PI(1)", "Invalid number of parameters to function \"PI\": Expected 0 and found 1"},
      {"=AVERAGE()", "Invalid number of parameters to function \"AVERAGE\": Expected 1 and found 0"},
      {"=Zindo!A1", "Invalid sheet: ZINDO"},
      {"='No such'!A1", "Invalid sheet: No such"},
      {"=Sheet1:Nope!A1", "Invalid sheet: NOPE"},
      {"={1,2}", "Writing array formulas is not yet supported"},
      {"=1+SUM(+)", "Formula can't be evaluated: \"=1+SUM(+)\""},
      {"=.", "Formula parser: Logical Error"},
      {"==1", "Formula parser: Logical Error"},
      {"=()", "Formula parser: Logical Error"},
      {"=$", "Formula parser: Logical Error"},
      {"=%", "Formula parser: Logical Error"},
      {"=)", "Formula parser: Logical Error"},
      {"=SUM(())", "Formula can't be evaluated: \"=SUM(())\""},
      {"='Sheet1' !A1", "Unexpected char \" \" at pos 10 on formula: \"='Sheet1' !A1\""},
      {"=\"" + s256 + "\"", "Invalid String record"},
      {"=1.2.3", "'1.2.3' is not a valid floating point value"},
      {"=1e", "'1e' is not a valid floating point value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Formula);
    EXPECT_EQ(ErrorOf(c.Formula), c.Message);
  }
}

TEST(FormulaParser, LongestStringFits) {
  const std::string formula = "=\"" + std::string(255, 'x') + "\"";
  const std::vector<uint8_t> expression = Compile(formula);
  ASSERT_EQ(expression.size(), 2u + 3u + 255u);
  EXPECT_EQ(expression[2], 0x17);
  EXPECT_EQ(expression[3], 255);
  EXPECT_EQ(expression[4], 0);
  EXPECT_EQ(expression.back(), 'x');
}

TEST(FormulaParser, Utf8Conversion) {
  const std::string text = "=\"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"";
  const std::u16string wide = FormulaTextFromUtf8(text);
  EXPECT_EQ(wide, u"=\"a\u00E9\u20AC\U0001F600\"");
  EXPECT_EQ(FormulaTextToUtf8(wide), text);
  // Malformed bytes stand as replacement characters.
  EXPECT_EQ(FormulaTextFromUtf8("a\xFF"
                                "b\xC3"),
            u"a\uFFFDb\uFFFD");
}

}  // namespace
}  // namespace exporter
