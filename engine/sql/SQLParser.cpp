/*
 * Gives statement parsers their basic steps over one lexer: test the current token, consume it, or
 * raise an error with its position. Accept methods leave the lexer alone on a mismatch, and Expect
 * methods turn that mismatch into an error. Names and integers may come from tokens or from
 * parameter values. Expressions are handed to TTesExpression, which continues on the same lexer.
 * Copies of the depth pointer let parsers of nested queries count against one limit.
 */
#include "engine/sql/SQLParser.h"

#include <charconv>

#include "engine/common/Exception.h"
#include "engine/storage/MetaObjectDef.h"
#include "engine/storage/SystemFiles.h"

namespace engine {

// The limit is tested before the count goes up: a count of 31 becomes 32, a count of 32 fails. A
// constructor that throws runs no destructor, so the failed level must not have been counted.
TTesSQLParser::TDepthGuard::TDepthGuard(TTesSQLParser& parser, const TTesToken& at) : FDepth(parser.FDepth) {
  if (*FDepth >= MaxQueryDepth) RaiseTesError(native::N30902, MaxQueryDepth, at.Line, at.Column);
  ++*FDepth;
}

TTesToken TTesSQLParser::Current() const {
  TTesToken token;
  // The index is checked because there may be no current statement to take an end position from;
  // the token then keeps its default position.
  if (!FLexer.CurrentToken(token) && FLexer.StatementIndex() >= 0 &&
      FLexer.StatementIndex() < FLexer.StatementCount()) {
    const TTesStatement& statement = FLexer.Statement(FLexer.StatementIndex());
    token.Line = statement.EndLine;
    token.Column = statement.EndColumn;
  }
  return token;
}

bool TTesSQLParser::AcceptKeyword(uint16_t code) {
  if (!IsKeyword(code)) return false;
  Next();
  return true;
}

bool TTesSQLParser::AcceptKind(TTesTokenKind kind) {
  if (!IsKind(kind)) return false;
  Next();
  return true;
}

// The end of the statement has no token text to quote, so endError takes only the position.
void TTesSQLParser::Fail(const TTesNativeError& error, const TTesToken& token, const TTesNativeError& endError) {
  if (token.Kind == ttNone) RaiseTesError(endError, token.Line, token.Column);
  RaiseTesError(error, token.Text, token.Line, token.Column);
}

void TTesSQLParser::FailExpected(const TTesNativeError& error, std::string_view what, const TTesToken& token,
                                 const TTesNativeError& endError) {
  if (token.Kind == ttNone) RaiseTesError(endError, token.Line, token.Column);
  RaiseTesError(error, std::string(what), token.Text, token.Line, token.Column);
}

void TTesSQLParser::ExpectKeyword(uint16_t code, const TTesNativeError& error, std::string_view what) {
  if (!AcceptKeyword(code)) FailExpected(error, what, Current());
}

void TTesSQLParser::ExpectKind(TTesTokenKind kind, const TTesNativeError& error, std::string_view what) {
  if (!AcceptKind(kind)) FailExpected(error, what, Current());
}

// Looks ahead in the token list without moving the lexer. leading is the number of opening
// parentheses still unclosed, depth the nesting at the token being read. In "((SELECT a) UNION
// (SELECT b))" both start at 2; the first ")" lowers both to 1 and UNION lets the scan go on; the
// last ")" reaches 0 and gives true. In "((SELECT a) d JOIN ..." the word d follows the first ")"
// and gives false.
bool TTesSQLParser::StartsQueryInParentheses() const {
  if (!IsKind(ttOpenParenthesis)) return false;
  const TTesStatement& statement = FLexer.Statement(FLexer.StatementIndex());
  const auto& tokens = statement.Tokens;
  size_t position = static_cast<size_t>(FLexer.GetPosition());
  size_t leading = 0;
  while (position < tokens.size() && tokens[position].Kind == ttOpenParenthesis) {
    ++position;
    ++leading;
  }
  if (position >= tokens.size() || !TTesLexer::IsKeyword(tokens[position], kwSelect)) return false;
  // Every inner one of the leading parentheses must close on a query too:
  // "((SELECT ...) UNION (SELECT ...))" is a query, "((SELECT ...) d JOIN e ON
  // ...)" a join whose first item is a derived table.
  size_t depth = leading;
  for (; position < tokens.size(); ++position) {
    if (tokens[position].Kind == ttOpenParenthesis) {
      ++depth;
    } else if (tokens[position].Kind == ttCloseParenthesis) {
      // A parenthesis opened inside the query, such as a function call's, closes without touching
      // the leading ones.
      if (--depth >= leading) continue;
      leading = depth;
      if (depth == 0) return true;
      const size_t next = position + 1;
      if (next >= tokens.size()) return true;
      const TTesToken& after = tokens[next];
      const bool query = after.Kind == ttCloseParenthesis || TTesLexer::IsKeyword(after, kwUnion) ||
                         TTesLexer::IsKeyword(after, kwExcept) || TTesLexer::IsKeyword(after, kwIntersect) ||
                         TTesLexer::IsKeyword(after, kwMinus) || TTesLexer::IsKeyword(after, kwOrder);
      if (!query) return false;
    }
  }
  // The tokens ran out before the leading parentheses closed; this still counts as a query.
  return true;
}

bool TTesSQLParser::IsName(const TTesToken& token) {
  switch (token.Kind) {
    case ttWord:
    case ttString:
    case ttBracketedName:
    case ttKeyword:
    case ttParameter: return true;
    default: return false;
  }
}

bool TTesSQLParser::IsPlainName(const TTesToken& token) { return IsName(token) && token.Kind != ttKeyword; }

std::string TTesSQLParser::NameText(const TTesToken& token) const {
  if (token.Kind != ttParameter) return token.Text;
  const TTesParamValue& value = FLexer.ParamValue(token);
  // A null parameter gives an empty name, not an error.
  return value.IsNull() ? std::string() : value.AsString();
}

std::string TTesSQLParser::ParseName(const TTesNativeError& error) {
  const TTesToken token = Current();
  if (!IsName(token)) Fail(error, token);
  Next();
  return NameText(token);
}

std::string TTesSQLParser::ParseStoredName(const TTesNativeError& error) {
  // The token is copied before ParseName moves on, so that a length error points at the name and
  // not at what follows it.
  const TTesToken token = Current();
  std::string name = ParseName(error);
  CheckStoredName(name, token);
  return name;
}

void TTesSQLParser::CheckStoredName(const std::string& name, const TTesToken& at) {
  // The three limits are tied together at compile time: changing one alone stops the build. The
  // length is counted in bytes, so 255 bytes pass and 256 fail, and the message quotes the first
  // 20.
  static_assert(MaxStoredNameLength == MaxMetaNameLength && MaxStoredNameLength == TTesTableList::kMaxNameLength);
  if (name.size() <= MaxStoredNameLength) return;
  RaiseTesError(native::N30903, name.substr(0, 20), static_cast<int64_t>(name.size()),
                static_cast<int64_t>(MaxStoredNameLength), at.Line, at.Column);
}

int64_t TTesSQLParser::ParseInteger(const TTesNativeError& error) {
  const TTesToken token = Current();
  int64_t value = 0;
  if (token.Kind == ttInteger) {
    const char* end = token.Text.data() + token.Text.size();
    const auto result = std::from_chars(token.Text.data(), end, value);
    // The whole text must be read as a number that fits int64_t; 9223372036854775808 is one too
    // large and fails here.
    if (result.ec != std::errc() || result.ptr != end) Fail(error, token);
  } else if (token.Kind == ttParameter && !FLexer.ParamValue(token).IsNull() && IsIntegerBase(token.Value.DataType())) {
    // The null test above goes through ParamValue, so the parse counts as having used this value.
    value = token.Value.AsLargeInt();
  } else {
    Fail(error, token);
  }
  Next();
  return value;
}

std::unique_ptr<TTesExpression> TTesSQLParser::ParseCondition() {
  auto expression = std::make_unique<TTesExpression>();
  expression->ParseCondition(FHost, FLexer);
  return expression;
}

std::unique_ptr<TTesExpression> TTesSQLParser::ParseValue() {
  auto expression = std::make_unique<TTesExpression>();
  expression->ParseValue(FHost, FLexer);
  return expression;
}

}  // namespace engine
