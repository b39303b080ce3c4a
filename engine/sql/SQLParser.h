// Token-level helpers shared by every statement parser.
//
// TTesSQLParser walks one statement of a TTesLexer. Its convention, kept by every
// command's Parse: the current token is the first one not yet consumed; a parse
// step starts on its first token and leaves the lexer on the token after it.
// Past the end of the statement the lexer yields kind-0 tokens positioned at the
// statement's end, so every "expected ... but found" failure there becomes the
// "Unexpected end of SQL command" error of the step (30161 unless the step names
// its own).
//
// Names: a table, alias or field name may be a word, a string, a bracketed name,
// a keyword or a parameter; a parameter gives the text of its value, and so does
// a parameter that gives TOP's count, which ties the parse to those values.
//
// Not thread-safe; one parser belongs to one parse.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/common/ErrorCatalogue.h"
#include "engine/sql/Expression.h"
#include "engine/sql/Lexer.h"

namespace engine {

class TTesSQLParser {
 public:
  // Queries nest through parentheses, derived tables and subqueries; deeper than
  // this fails with 30902 at the token that opens the level, so that no text can
  // exhaust the stack (each level may hold expressions nested to their own limit).
  static constexpr int MaxQueryDepth = 32;

  // depth is the nesting count shared by the parsers of one text (a subquery is
  // parsed by a parser of its own); null gives the parser its own count.
  TTesSQLParser(TTesLexer& lexer, TTesExprHost* host, int* depth = nullptr)
      : FLexer(lexer), FHost(host), FDepth(depth != nullptr ? depth : &FOwnDepth) {}

  // Counts one level of nesting for its lifetime.
  class TDepthGuard {
   public:
    TDepthGuard(TTesSQLParser& parser, const TTesToken& at);
    ~TDepthGuard() { --*FDepth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;

   private:
    int* FDepth;
  };

  TTesLexer& Lexer() const { return FLexer; }
  TTesExprHost* Host() const { return FHost; }

  TTesToken Current() const;
  // Moves on and returns the new current token.
  TTesToken Next() { return FLexer.Advance(); }
  bool AtEnd() const { return Current().Kind == ttNone; }
  bool IsKeyword(uint16_t code) const { return TTesLexer::IsKeyword(Current(), code); }
  bool IsKind(TTesTokenKind kind) const { return Current().Kind == kind; }
  // Consumes the current token when it is that keyword.
  bool AcceptKeyword(uint16_t code);
  bool AcceptKind(TTesTokenKind kind);

  // error(token text, line, column); at the end of the statement endError(line, column).
  [[noreturn]] static void Fail(const TTesNativeError& error, const TTesToken& token,
                                const TTesNativeError& endError = native::N30161);
  // error(what, token text, line, column), the "Token '%s' expected" family.
  [[noreturn]] static void FailExpected(const TTesNativeError& error, std::string_view what, const TTesToken& token,
                                        const TTesNativeError& endError = native::N30161);
  // Consumes the keyword or fails with FailExpected(error, what).
  void ExpectKeyword(uint16_t code, const TTesNativeError& error, std::string_view what);
  void ExpectKind(TTesTokenKind kind, const TTesNativeError& error, std::string_view what);

  // The current "(" opens a query: the first token after the run of "(" is SELECT.
  bool StartsQueryInParentheses() const;

  static bool IsName(const TTesToken& token);
  // A name that may follow an expression or a table without AS: no keyword.
  static bool IsPlainName(const TTesToken& token);
  // The name a token gives; a parameter's value counts as a use of it (TTesLexer::ParamValue).
  std::string NameText(const TTesToken& token) const;
  // Consumes a name or fails with Fail(error).
  std::string ParseName(const TTesNativeError& error);
  // The longest name of a table, field, index or constraint a database file holds.
  static constexpr size_t MaxStoredNameLength = 255;
  // ParseName for a name the statement stores in the file: a longer one fails with
  // 30903 at its token instead of being stored cut short.
  std::string ParseStoredName(const TTesNativeError& error);
  static void CheckStoredName(const std::string& name, const TTesToken& at);
  // An integer literal or a parameter's integer value; fails with Fail(error).
  int64_t ParseInteger(const TTesNativeError& error);

  // Expressions at the current token (Expression.h); the lexer ends after them.
  std::unique_ptr<TTesExpression> ParseCondition();
  std::unique_ptr<TTesExpression> ParseValue();

 private:
  TTesLexer& FLexer;
  TTesExprHost* FHost;
  int FOwnDepth = 0;
  int* FDepth;
};

}  // namespace engine
