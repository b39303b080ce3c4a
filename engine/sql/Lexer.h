// The SQL lexer: the whole text of a query, split into statements and tokens.
//
// TTesLexer scans the text once, when it is created, and keeps every statement's
// tokens; the SQL processor then walks the statements one by one and the
// expression parser reads tokens from the same object, moving back and forth with
// GetPosition/SetPosition. Nothing is scanned lazily, so every lexical error
// (unbalanced parentheses, unterminated quotes, bad numbers, unknown parameters)
// is raised by the constructor, and a lexer that exists holds only complete,
// valid statements.
//
// Parameter markers are resolved while scanning: a ":name" or "?" token must name
// a given parameter (30358 otherwise) and carries a copy of its value, for the few
// places where a parameter stands for a name or a number of the statement itself
// (ParamValue notes each such use). Everywhere else a parameter token is just its
// slot, the place of the marker among the text's markers: the expression keeps the
// slot and takes the value of each run (TTesParamValues of ExprNode.h), so a parsed text can run
// again with other values. ParamRefs lists what every slot names, so that a later
// run can bind its values without scanning the text again (TesResolveParams).
//
// Invariants: tokens of a statement are in text order and their (line, column)
// positions strictly increase; a statement has at least one token; a statement's
// position lies in 0..token count (the count meaning "past the end").
//
// Not thread-safe; one lexer belongs to one parse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/Variant.h"
#include "engine/sql/ReservedWords.h"
#include "engine/sql/SQLParams.h"

namespace engine {

enum TTesTokenKind : uint8_t {
  ttNone = 0,  // past the end of a statement
  ttWord = 1,  // names, operators, backquoted text
  ttString = 2,
  ttBracketedName = 3,
  ttInteger = 4,
  ttReal = 5,
  ttKeyword = 6,
  ttParameter = 7,
  ttOpenParenthesis = 8,
  ttCloseParenthesis = 9,
  ttComma = 10,
  ttPoint = 11,
};

// Parameter values come from the query as engine values (TTesSQLParams of
// Variant.h); the lexer copies them into parameter tokens, never interprets them.
using TTesParamValue = TTesVariant;

struct TTesToken {
  TTesTokenKind Kind = ttNone;
  uint16_t KeywordCode = kwNone;  // the reserved-word index for keywords
  std::string Text;               // without quotes; a parameter's name
  TTesParamValue Value;           // parameters only
  int32_t Line = 0;               // of the first character, counting from 1
  int32_t Column = 0;
  int32_t ParamSlot = -1;  // parameters only: the marker's place in the text, from 0
};

// What one parameter marker of a text names: ":name" a parameter by name, "?" the
// parameter at its position among the "?" markers (its Name is then "Param" and
// that position counted from 1).
struct TTesParamRef {
  std::string Name;
  int32_t Position = -1;  // "?" only; -1 for a name

  bool operator==(const TTesParamRef&) const = default;
};

// The index in params of the parameter each marker names, found as the scan finds
// it; raises ETesException 30358 for the first marker without a parameter.
std::vector<int> TesResolveParams(const std::vector<TTesParamRef>& refs, const TTesSQLParams& params);

struct TTesStatement {
  std::vector<TTesToken> Tokens;
  int32_t Position = 0;
  // Where the statement stops: its ";" or the end of the text. Tokens past the
  // end carry this position, so that "unexpected end" errors can point at it.
  int32_t EndLine = 1;
  int32_t EndColumn = 1;

  int32_t TokenCount() const { return static_cast<int32_t>(Tokens.size()); }
};

class TTesLexer {
 public:
  // Scans the whole text; raises ETesException 30059, 30060, 30061, 30062 or 30358.
  TTesLexer(std::string_view text, const TTesSQLParams& params);
  // A lexer over one statement built by the caller from ready-made tokens (the
  // processor rewrites some statements into internal ones). The statement ends
  // where its last token starts; an empty list gives no statement.
  explicit TTesLexer(std::vector<TTesToken> tokens);

  // Moves to the next statement; false when there is none (the lexer then stays
  // past the last one).
  bool NextStatement();
  // Copies the token at the current position; false (and a kind-0 token) when the
  // position is past the end or there is no current statement.
  bool CurrentToken(TTesToken& token) const;
  // Moves one token on (never beyond the end) and returns the new current token.
  TTesToken Advance();
  // The token after the current one, without moving; kind 0 past the end.
  TTesToken Peek() const;
  int32_t GetPosition() const;
  // Clamped to 0..token count; ignored without a current statement.
  void SetPosition(int32_t position);

  // True for a keyword token with that code; kwNone accepts any keyword.
  static bool IsKeyword(const TTesToken& token, uint16_t code);

  // A parameter token's value where the statement's own shape depends on it (a
  // name, a count); noted, since such a parse holds only for these values.
  const TTesParamValue& ParamValue(const TTesToken& token) const;
  bool ParamValuesUsed() const { return FParamValuesUsed; }
  // What each parameter slot of the text names, in slot order.
  const std::vector<TTesParamRef>& ParamRefs() const { return FParamRefs; }

  int32_t StatementCount() const { return static_cast<int32_t>(FStatements.size()); }
  // -1 before the first NextStatement.
  int32_t StatementIndex() const { return FStatementIndex; }
  const TTesStatement& Statement(int32_t index) const { return FStatements.at(static_cast<size_t>(index)); }
  const std::string& Text() const { return FText; }

 private:
  bool HasStatement() const;
  TTesToken TokenAt(int32_t position) const;

  std::string FText;
  std::vector<TTesStatement> FStatements;
  int32_t FStatementIndex = -1;
  std::vector<TTesParamRef> FParamRefs;
  mutable bool FParamValuesUsed = false;
};

}  // namespace engine
