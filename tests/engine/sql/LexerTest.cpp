// The SQL lexer: token kinds, quoting, numbers, operators, comments, statements,
// parameters, positions, navigation and every lexical error.
#include "engine/sql/Lexer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "engine/common/Exception.h"

namespace engine {
namespace {

// One token as "kind(text)"; keywords show the table word their code names.
std::string Describe(const TTesToken& token) {
  // A keyword is shown by its table word instead of its source text, so "select" prints as
  // key(SELECT) and a wrong code becomes visible. The other kinds print the text the lexer stored.
  switch (token.Kind) {
    case ttWord: return "word(" + token.Text + ")";
    case ttString: return "string(" + token.Text + ")";
    case ttBracketedName: return "bracket(" + token.Text + ")";
    case ttInteger: return "int(" + token.Text + ")";
    case ttReal: return "real(" + token.Text + ")";
    case ttKeyword: return "key(" + std::string(TesReservedWord(token.KeywordCode)) + ")";
    case ttParameter: return "param(" + token.Text + ")";
    case ttOpenParenthesis: return "open(" + token.Text + ")";
    case ttCloseParenthesis: return "close(" + token.Text + ")";
    case ttComma: return "comma(" + token.Text + ")";
    case ttPoint: return "point(" + token.Text + ")";
    // A kind without a name here prints its number, so an unexpected token still gives a readable
    // mismatch.
    default: return "kind" + std::to_string(token.Kind) + "(" + token.Text + ")";
  }
}

// Case names for test listings: the text with everything but letters and digits
// shown as "_".
std::string Printable(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    // isalnum is undefined for negative char values, hence the cast for bytes above 127.
    out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return out;
}

// Every statement's tokens, blank-separated; statements separated by " ; ".
std::string Scan(const std::string& text, const TTesSQLParams& params = {}) {
  // The constructor scans the whole text, so the statements can be read by index without calling
  // NextStatement, and lexical errors are raised at this line.
  TTesLexer lexer(text, params);
  std::string out;
  for (int32_t s = 0; s < lexer.StatementCount(); ++s) {
    if (s > 0) out += " ; ";
    const TTesStatement& statement = lexer.Statement(s);
    for (size_t i = 0; i < statement.Tokens.size(); ++i) {
      if (i > 0) out += ' ';
      out += Describe(statement.Tokens[i]);
    }
  }
  return out;
}

struct TScanCase {
  const char* Text;
  const char* Tokens;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TScanCase. Without it a case would be listed as raw bytes.
void PrintTo(const TScanCase& c, std::ostream* os) { *os << Printable(c.Text); }

class LexerTokens : public ::testing::TestWithParam<TScanCase> {};

TEST_P(LexerTokens, ScansToExpectedTokens) {
  // The original text is added to the message because the listed case name has its punctuation
  // replaced.
  EXPECT_EQ(Scan(GetParam().Text), GetParam().Tokens) << "text: " << GetParam().Text;
}

// A doubled closing mark stands for one: 'It''s' gives It's and [a]]b] gives a]b, while an opening
// bracket inside brackets is plain text. Single and double quotes both give strings, brackets have
// a kind of their own, and backquotes give a word even around a reserved one. Within backquotes a
// backslash is dropped and the next character kept.
INSTANTIATE_TEST_SUITE_P(Quoting, LexerTokens,
                         ::testing::Values(TScanCase{"'It''s'", "string(It's)"},
                                           TScanCase{"\"a\"\"b\"", "string(a\"b)"}, TScanCase{"''", "string()"},
                                           TScanCase{"'a;b -- c /* d'", "string(a;b -- c /* d)"},
                                           TScanCase{"'two\nlines'", "string(two\nlines)"},
                                           TScanCase{"[order]", "bracket(order)"}, TScanCase{"[a]]b]", "bracket(a]b)"},
                                           TScanCase{"[a[b]", "bracket(a[b)"}, TScanCase{"\"order\"", "string(order)"},
                                           TScanCase{"`select`", "word(select)"}, TScanCase{"`a``b`", "word(a`b)"},
                                           TScanCase{"`a\\b`", "word(ab)"}, TScanCase{"`a\\\\b`", "word(a\\b)"},
                                           // The escaped character goes through the same rules, so an escaped
                                           // backquote still closes the text.
                                           TScanCase{"`a\\`b", "word(a) word(b)"},
                                           TScanCase{"t.\"name\"", "word(t) point(.) string(name)"},
                                           TScanCase{"x='a' || 'b'", "word(x) word(=) string(a) word(||) string(b)"}));

// A sign belongs to a number only inside an exponent: 1E-5 is one real, but -7 is a minus followed
// by 7 and 5-3 is three tokens. A number may start with a point. A word after a number needs a
// separator, since 12abc is an error while "12 abc" is two tokens.
INSTANTIATE_TEST_SUITE_P(
    Numbers, LexerTokens,
    ::testing::Values(TScanCase{"42", "int(42)"}, TScanCase{"1E-5", "real(1E-5)"}, TScanCase{"2e+10", "real(2e+10)"},
                      TScanCase{"3E7", "real(3E7)"}, TScanCase{"1.5", "real(1.5)"}, TScanCase{".5", "real(.5)"},
                      TScanCase{"5-3", "int(5) word(-) int(3)"}, TScanCase{"1.5+2", "real(1.5) word(+) int(2)"},
                      TScanCase{"-7", "word(-) int(7)"}, TScanCase{"1e-5*2", "real(1e-5) word(*) int(2)"},
                      TScanCase{"12 abc", "int(12) word(abc)"}, TScanCase{"abc12", "word(abc12)"},
                      TScanCase{"(1)", "open(() int(1) close())"}));

// Operators come out as ttWord, so a parser tells them apart by text. Two-character forms such as
// >=, <> and || are taken whole, while a single | stands alone. The "e" in e-mail starts a word,
// so the minus after it is not read as an exponent sign.
INSTANTIATE_TEST_SUITE_P(
    Operators, LexerTokens,
    ::testing::Values(TScanCase{"e-mail", "word(e) word(-) word(mail)"}, TScanCase{"x>=1", "word(x) word(>=) int(1)"},
                      TScanCase{"x<=1", "word(x) word(<=) int(1)"}, TScanCase{"x<>y", "word(x) word(<>) word(y)"},
                      TScanCase{"x<5", "word(x) word(<) int(5)"}, TScanCase{"x>y", "word(x) word(>) word(y)"},
                      TScanCase{"a||b", "word(a) word(||) word(b)"}, TScanCase{"a|b", "word(a) word(|) word(b)"},
                      TScanCase{"a+b", "word(a) word(+) word(b)"},
                      TScanCase{"a/b*c", "word(a) word(/) word(b) word(*) word(c)"},
                      TScanCase{"x=-1", "word(x) word(=) word(-) int(1)"},
                      TScanCase{"t.name", "word(t) point(.) word(name)"}, TScanCase{"t.*", "word(t) point(.) word(*)"},
                      TScanCase{"f(a,b)", "word(f) open(() word(a) comma(,) word(b) close())"},
                      TScanCase{"SELECT*FROM t", "key(SELECT) word(*) key(FROM) word(t)"}));

INSTANTIATE_TEST_SUITE_P(
    KeywordsAndComments, LexerTokens,
    ::testing::Values(TScanCase{"ORDER BY [order]", "key(ORDER) key(BY) bracket(order)"},
                      TScanCase{"select Distinct", "key(SELECT) key(DISTINCT)"},
                      TScanCase{"absolute", "word(absolute)"}, TScanCase{"END-EXEC", "key(END) word(-) key(EXEC)"},
                      TScanCase{"a--comment\nb", "word(a) word(b)"}, TScanCase{"a/*x*/b", "word(a) word(b)"},
                      TScanCase{"a /* never closed ; b", "word(a)"}, TScanCase{"a/*\n;\n*/b", "word(a) word(b)"},
                      TScanCase{"a\tb\r\nc", "word(a) word(b) word(c)"}));

// Empty statements are dropped, so "a;;b;" holds two statements and ";;" none. Comments and blanks
// alone do not make a statement either.
INSTANTIATE_TEST_SUITE_P(Statements, LexerTokens,
                         ::testing::Values(TScanCase{"SELECT 1; SELECT 2", "key(SELECT) int(1) ; key(SELECT) int(2)"},
                                           TScanCase{"a;;b;", "word(a) ; word(b)"}, TScanCase{";;", ""},
                                           TScanCase{"  -- nothing\n /* here */ \t", ""}, TScanCase{"", ""}));

TEST(Lexer, KeywordTokensKeepTheirCodeAndText) {
  TTesLexer lexer("order Select [select] `from` 'where'", {});
  ASSERT_TRUE(lexer.NextStatement());
  const std::vector<TTesToken>& tokens = lexer.Statement(0).Tokens;
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[0].Kind, ttKeyword);
  EXPECT_EQ(tokens[0].KeywordCode, 151);
  // The text keeps the spelling of the source; only the code is independent of case.
  EXPECT_EQ(tokens[0].Text, "order");
  EXPECT_EQ(tokens[1].KeywordCode, 179);
  EXPECT_EQ(tokens[1].Text, "Select");
  for (size_t i = 2; i < tokens.size(); ++i) {
    EXPECT_EQ(tokens[i].KeywordCode, kwNone) << tokens[i].Text;
    // These tokens carry kwNone as their code, yet asking for kwNone must answer false: the test
    // is on the token's kind as well as on the code.
    EXPECT_FALSE(TTesLexer::IsKeyword(tokens[i], kwNone)) << tokens[i].Text;
  }
  EXPECT_TRUE(TTesLexer::IsKeyword(tokens[0], kwOrder));
  // Passing kwNone asks whether the token is a keyword at all, whichever one it is.
  EXPECT_TRUE(TTesLexer::IsKeyword(tokens[0], kwNone));
  EXPECT_FALSE(TTesLexer::IsKeyword(tokens[0], kwSelect));
}

TEST(Lexer, PositionsCountLinesAndColumnsFromOne) {
  // A carriage return does not move the column; a tab moves it by one.
  TTesLexer lexer("SELECT a,\n  b\r\n\tFROM [t]\n\n'x' ;  c", {});
  struct TExpected {
    const char* Text;
    int32_t Line;
    int32_t Column;
  };
  const TExpected first[] = {{"SELECT", 1, 1}, {"a", 1, 8}, {",", 1, 9}, {"b", 2, 3},
                             {"FROM", 3, 2},   {"t", 3, 7}, {"x", 5, 1}};
  ASSERT_EQ(lexer.StatementCount(), 2);
  const TTesStatement& statement = lexer.Statement(0);
  // The sizes must agree before the loop indexes both lists.
  ASSERT_EQ(statement.Tokens.size(), std::size(first));
  for (size_t i = 0; i < std::size(first); ++i) {
    EXPECT_EQ(statement.Tokens[i].Text, first[i].Text);
    EXPECT_EQ(statement.Tokens[i].Line, first[i].Line) << first[i].Text;
    EXPECT_EQ(statement.Tokens[i].Column, first[i].Column) << first[i].Text;
  }
  // The statement ends at its ";".
  EXPECT_EQ(statement.EndLine, 5);
  EXPECT_EQ(statement.EndColumn, 5);
  const TTesToken& c = lexer.Statement(1).Tokens.at(0);
  EXPECT_EQ(c.Line, 5);
  EXPECT_EQ(c.Column, 8);
  // The last statement ends at the end of the text.
  EXPECT_EQ(lexer.Statement(1).EndColumn, 9);
}

TEST(Lexer, CarriageReturnAloneKeepsLineAndColumn) {
  TTesLexer lexer("a\rb\r\r(c)", {});
  const std::vector<TTesToken>& tokens = lexer.Statement(0).Tokens;
  ASSERT_EQ(tokens.size(), 5u);
  // The three carriage returns separate tokens but take up no column, so the five visible
  // characters get columns 1 to 5.
  const int32_t columns[] = {1, 2, 3, 4, 5};
  for (size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(tokens[i].Line, 1) << tokens[i].Text;
    EXPECT_EQ(tokens[i].Column, columns[i]) << tokens[i].Text;
  }
}

TEST(Lexer, PositionsContinueInsideQuotesAndComments) {
  TTesLexer lexer("'a\nb' /* c\n d */ x -- e\n y", {});
  const std::vector<TTesToken>& tokens = lexer.Statement(0).Tokens;
  ASSERT_EQ(tokens.size(), 3u);
  // A string that spans lines keeps the position of its opening quote.
  EXPECT_EQ(tokens[0].Line, 1);
  EXPECT_EQ(tokens[1].Text, "x");
  EXPECT_EQ(tokens[1].Line, 3);
  EXPECT_EQ(tokens[1].Column, 7);
  EXPECT_EQ(tokens[2].Line, 4);
  EXPECT_EQ(tokens[2].Column, 2);
}

// ---- parameters

TTesSQLParams TwoParams() {
  // The order of these two matters: "?" markers take values by position, so the first gets Company
  // and the second Zip.
  TTesSQLParams params;
  params.Add("Company").SetAsString("Smith & Co");
  params.Add("Zip").SetAsInteger(1234);
  return params;
}

TEST(LexerParameters, NamedMarkersCarryACopyOfTheirValue) {
  const TTesSQLParams params = TwoParams();
  // The same parameter can be named bare, in quotes or in brackets, and the name matches whatever
  // its case: :ZIP and :'zip' both find Zip.
  TTesLexer lexer("SELECT * FROM t WHERE a = :company AND b = :ZIP AND c = :'zip' AND d = :[Company]", params);
  std::vector<TTesToken> found;
  for (const TTesToken& token : lexer.Statement(0).Tokens) {
    if (token.Kind == ttParameter) found.push_back(token);
  }
  ASSERT_EQ(found.size(), 4u);
  // The token keeps the name as the marker spells it, not as the list does.
  EXPECT_EQ(found[0].Text, "company");
  EXPECT_EQ(found[0].Value.AsString(), "Smith & Co");
  EXPECT_EQ(found[1].Text, "ZIP");
  EXPECT_EQ(found[1].Value.AsInteger(), 1234);
  EXPECT_EQ(found[2].Text, "zip");
  EXPECT_EQ(found[2].Value.AsInteger(), 1234);
  EXPECT_EQ(found[3].Text, "Company");
  EXPECT_EQ(found[3].Value.AsString(), "Smith & Co");
  // The position is that of the colon, not of the name after it.
  EXPECT_EQ(found[0].Column, 27);
  EXPECT_EQ(found[2].KeywordCode, kwNone);
}

TEST(LexerParameters, QuotedNamesMayHoldBlanksAndKeywords) {
  TTesSQLParams params;
  params.Add("my name").SetAsInteger(7);
  params.Add("select").SetAsInteger(8);
  // After a colon a reserved word is taken as a name, even without quotes. The commas are tokens 1
  // and 3, so the parameters are found at 0, 2 and 4.
  TTesLexer lexer(":\"my name\", :select, :'SELECT'", params);
  const std::vector<TTesToken>& tokens = lexer.Statement(0).Tokens;
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[0].Kind, ttParameter);
  EXPECT_EQ(tokens[0].Value.AsInteger(), 7);
  EXPECT_EQ(tokens[2].Kind, ttParameter);
  EXPECT_EQ(tokens[2].Value.AsInteger(), 8);
  EXPECT_EQ(tokens[4].Value.AsInteger(), 8);
}

TEST(LexerParameters, QuestionMarksTakeTheListInOrderAcrossStatements) {
  const TTesSQLParams params = TwoParams();
  // The count of question marks runs on into the second statement and is not moved by the named
  // :company between them. The last "?" is therefore the second one and takes Zip.
  TTesLexer lexer("SELECT ? FROM t; UPDATE t SET a = :company WHERE b = ?", params);
  ASSERT_EQ(lexer.StatementCount(), 2);
  const TTesToken& first = lexer.Statement(0).Tokens.at(1);
  EXPECT_EQ(first.Kind, ttParameter);
  // The text is made from the marker's number, although the list calls this value Company.
  EXPECT_EQ(first.Text, "Param1");
  EXPECT_EQ(first.Value.AsString(), "Smith & Co");
  const TTesToken& second = lexer.Statement(1).Tokens.back();
  EXPECT_EQ(second.Kind, ttParameter);
  EXPECT_EQ(second.Text, "Param2");
  EXPECT_EQ(second.Value.AsInteger(), 1234);
}

TEST(LexerParameters, TwoAdjacentMarkersAreTwoParameters) {
  const TTesSQLParams params = TwoParams();
  EXPECT_EQ(Scan("IN(?,?)", params), "key(IN) open(() param(Param1) comma(,) param(Param2) close())");
  // Markers need no separator, because "?" is complete in itself.
  EXPECT_EQ(Scan("??", params), "param(Param1) param(Param2)");
}

// ---- errors

struct TErrorCase {
  const char* Text;
  int32_t Number;
  const char* Message;
};

// The number comes first, so the listing shows which error a case expects.
void PrintTo(const TErrorCase& c, std::ostream* os) { *os << c.Number << "_" << Printable(c.Text); }

class LexerErrors : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(LexerErrors, RaisesWithNumberAndPosition) {
  const TErrorCase& c = GetParam();
  try {
    // Building the lexer is enough to raise the error; no statement has to be fetched.
    TTesLexer lexer(c.Text, TwoParams());
    FAIL() << "no error for: " << c.Text;
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), c.Number) << c.Text;
    // The exception text is the message followed by the native number, so comparing it whole
    // checks the reported line and column too.
    EXPECT_EQ(std::string(e.what()), std::string(c.Message) + " - Native error: " + std::to_string(c.Number)) << c.Text;
  }
}

// A missing ")" is reported at the parenthesis opened last: in "SELECT ((1)" that is column 9, not
// 8. Parentheses must balance within a statement, so "(1; 2)" fails although a ")" follows. With
// both an open parenthesis and an open string, the parenthesis is reported. An open quoted
// parameter name is placed at its colon. Number errors point at the offending character, and
// parameter errors name the parameter without a position.
INSTANTIATE_TEST_SUITE_P(
    Cases, LexerErrors,
    ::testing::Values(TErrorCase{"SELECT (1", 30059, "Missing symbol ')' at line 1, column 8"},
                      TErrorCase{"SELECT ((1)", 30059, "Missing symbol ')' at line 1, column 9"},
                      TErrorCase{"SELECT 1; SELECT (2", 30059, "Missing symbol ')' at line 1, column 18"},
                      TErrorCase{"SELECT (1; 2)", 30059, "Missing symbol ')' at line 1, column 8"},
                      TErrorCase{"a\r\n  (", 30059, "Missing symbol ')' at line 2, column 3"},
                      TErrorCase{"/* (\n*/ (", 30059, "Missing symbol ')' at line 2, column 4"},
                      TErrorCase{"SELECT ('abc", 30059, "Missing symbol ')' at line 1, column 8"},
                      TErrorCase{"SELECT 1)", 30060, "Unexpected symbol ')' found at line 1, column 9"},
                      TErrorCase{"f(a))\n)", 30060, "Unexpected symbol ')' found at line 2, column 1"},
                      TErrorCase{"SELECT 'abc", 30061, "Unterminated string at line 1, column 8"},
                      TErrorCase{"SELECT\n  'abc;\nSELECT 2", 30061, "Unterminated string at line 2, column 3"},
                      TErrorCase{"x = \"abc", 30061, "Unterminated string at line 1, column 5"},
                      TErrorCase{"[abc", 30061, "Unterminated string at line 1, column 1"},
                      TErrorCase{"`abc\\", 30061, "Unterminated string at line 1, column 1"},
                      TErrorCase{"a = :'abc", 30061, "Unterminated string at line 1, column 5"},
                      TErrorCase{"'It''", 30061, "Unterminated string at line 1, column 1"},
                      TErrorCase{"12abc", 30062, "Invalid numeric symbol 'a' at line 1, column 3"},
                      TErrorCase{"x = 1.x", 30062, "Invalid numeric symbol 'x' at line 1, column 7"},
                      TErrorCase{"\n 1E5q", 30062, "Invalid numeric symbol 'q' at line 2, column 5"},
                      TErrorCase{"12'a'", 30062, "Invalid numeric symbol ''' at line 1, column 3"},
                      TErrorCase{"a = :missing", 30358, "Value for parameter 'missing' not found"},
                      TErrorCase{"a = :", 30358, "Value for parameter '' not found"},
                      TErrorCase{"a = :[no such]", 30358, "Value for parameter 'no such' not found"},
                      TErrorCase{"?, ?; ?", 30358, "Value for parameter 'Param3' not found"}));

TEST(LexerErrors, UnknownParameterFailsWithoutAnyList) {
  try {
    // With an empty list even the first "?" has no value to take.
    TTesLexer lexer("SELECT ?", {});
    FAIL() << "no error";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 30358);
  }
}

// ---- navigation

TEST(LexerNavigation, WalksStatementsAndTokens) {
  TTesLexer lexer("SELECT a FROM t; DELETE FROM t", {});
  TTesToken token;
  // Before the first NextStatement there is no current statement, and the reading calls answer
  // with ttNone or false instead of raising.
  EXPECT_EQ(lexer.StatementIndex(), -1);
  EXPECT_FALSE(lexer.CurrentToken(token));
  EXPECT_EQ(lexer.Advance().Kind, ttNone);

  ASSERT_TRUE(lexer.NextStatement());
  ASSERT_TRUE(lexer.CurrentToken(token));
  EXPECT_TRUE(TTesLexer::IsKeyword(token, kwSelect));
  EXPECT_EQ(lexer.Peek().Text, "a");
  EXPECT_EQ(lexer.GetPosition(), 0) << "peek must not move";
  EXPECT_EQ(lexer.Advance().Text, "a");
  EXPECT_EQ(lexer.Advance().Text, "FROM");
  // The tokens are numbered from 0, so the mark is 2, the place of FROM.
  const int32_t mark = lexer.GetPosition();
  EXPECT_EQ(lexer.Advance().Text, "t");
  // Past the end: kind 0, no text, the position of the ";".
  const TTesToken end = lexer.Peek();
  EXPECT_EQ(end.Kind, ttNone);
  EXPECT_TRUE(end.Text.empty());
  EXPECT_EQ(end.Line, 1);
  // "SELECT a FROM t" fills columns 1 to 15, which puts the semicolon at 16. A parser can use this
  // position when it reports a text that ends too early.
  EXPECT_EQ(end.Column, 16);
  EXPECT_EQ(lexer.Advance().Kind, ttNone);
  EXPECT_FALSE(lexer.CurrentToken(token));
  // A failed CurrentToken also resets its argument, so the caller is not left with the token of an
  // earlier call.
  EXPECT_EQ(token.Kind, ttNone);
  EXPECT_EQ(lexer.Advance().Kind, ttNone);
  // The statement has four tokens at positions 0 to 3, so 4 is the one place past the end, and
  // repeated calls stay there.
  EXPECT_EQ(lexer.GetPosition(), 4) << "advance stops at the end";

  // Going back to a saved position works even after the end was reached, which lets a parser try
  // one reading and then another.
  lexer.SetPosition(mark);
  ASSERT_TRUE(lexer.CurrentToken(token));
  EXPECT_EQ(token.Text, "FROM");
  // Positions outside the statement are clamped, -5 to 0 and 99 to 4.
  lexer.SetPosition(-5);
  EXPECT_EQ(lexer.GetPosition(), 0);
  lexer.SetPosition(99);
  EXPECT_EQ(lexer.GetPosition(), 4);

  ASSERT_TRUE(lexer.NextStatement());
  // Each statement is read from its own start; the position 4 of the previous one is not carried
  // over.
  EXPECT_EQ(lexer.GetPosition(), 0);
  ASSERT_TRUE(lexer.CurrentToken(token));
  EXPECT_TRUE(TTesLexer::IsKeyword(token, kwDelete));
  EXPECT_FALSE(lexer.NextStatement());
  // The second call shows that the lexer stays finished and does not start over.
  EXPECT_FALSE(lexer.NextStatement());
  EXPECT_FALSE(lexer.CurrentToken(token));
}

TEST(LexerNavigation, BlankTextHasNoStatement) {
  // The comment ends at the line break, so the semicolons after it do count, but they enclose only
  // empty statements.
  TTesLexer lexer(" -- only a comment\n;  ;", {});
  EXPECT_EQ(lexer.StatementCount(), 0);
  EXPECT_FALSE(lexer.NextStatement());
}

TEST(LexerNavigation, ReadyMadeTokensFormOneStatement) {
  TTesLexer source("SELECT * FROM t WHERE a = 1", {});
  // This copies the tokens, so moving them into the second lexer leaves the source lexer intact.
  std::vector<TTesToken> tokens = source.Statement(0).Tokens;
  TTesLexer lexer(std::move(tokens));
  ASSERT_EQ(lexer.StatementCount(), 1);
  ASSERT_TRUE(lexer.NextStatement());
  TTesToken token;
  ASSERT_TRUE(lexer.CurrentToken(token));
  EXPECT_TRUE(TTesLexer::IsKeyword(token, kwSelect));
  // The eight tokens end at position 7, so a look ahead from there finds nothing.
  lexer.SetPosition(7);
  EXPECT_EQ(lexer.Peek().Kind, ttNone);
  // Ready-made tokens bring no text whose end could be reported, so the end takes the position of
  // the last token: the 1 at column 27, where scanned text would give 28.
  EXPECT_EQ(lexer.Peek().Column, 27);
  // An empty token list gives no statement at all, in line with blank text.
  EXPECT_EQ(TTesLexer(std::vector<TTesToken>{}).StatementCount(), 0);
}

}  // namespace
}  // namespace engine
