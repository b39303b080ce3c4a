// TTesExpression: parses an expression into a tree of nodes (ExprNode.h), binds
// its field references and evaluates it for the current row.
//
// Three sources of text use it: the SQL processor, which parses conditions and
// values at its lexer's current token and carries on after them; a dataset's
// filter, parsed from its own text; key searches, which turn null-aware
// comparisons off so that NULL orders below every value and equals NULL.
//
// Grammar, lowest precedence first:
//   condition      = and-term { OR and-term }
//   and-term       = not-term { AND not-term }
//   not-term       = [NOT] truth-test
//   truth-test     = predicate [IS [NOT] (TRUE | FALSE | UNKNOWN)]
//   predicate      = value comp-op [ANY | SOME | ALL] "(" subquery ")"
//                  | value comp-op value | value [NOT] LIKE value [ESCAPE string]
//                  | value IS [NOT] NULL | value [NOT] BETWEEN value AND value
//                  | value [NOT] IN "(" value, ... ")" | value [NOT] IN "(" subquery ")"
//                  | EXISTS "(" subquery ")" | value
//   value          = product { ("+" | "-" | "||") product }
//   product        = factor { ("*" | "/") factor }
//   factor         = ["-"] primary
//   primary        = literal | DATE 'Y-M-D' | TIME 'H:M:S' | TIMESTAMP '...'
//                  | [table "."] field | "(" condition ")" | "(" subquery ")"
//                  | function call | CASE ... END | COALESCE(...)
// A parenthesised condition doubles as the parenthesised value: "(a + b)" is a
// value, "(a = 1 OR b = 2)" a condition, without looking ahead. A bare value used
// as a condition holds when it is a true boolean.
//
// Parsing rewrites LIKE with a constant pattern without wildcards and without
// ESCAPE into = (NOT LIKE into <>). Nesting deeper than MaxNestingDepth
// (parentheses, NOT, or arithmetic operators chained to the left, which nest the
// tree just as deeply) fails with 30901 at the token where it happens, so that no
// text can exhaust the stack of the parser or of the tree's recursive walks.
//
// As a condition, a NULL result counts as false.
//
// Not thread-safe: one expression belongs to one cursor or statement.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/ExprNode.h"
#include "engine/sql/Lexer.h"

namespace engine {

// A part of a WHERE condition that the optimiser places on an operator.
struct TTesConjunct {
  TTesExprNode* Node = nullptr;  // owned by the expression's tree
  bool Placed = false;
};

class TTesExpression {
 public:
  static constexpr int MaxNestingDepth = 200;

  TTesExpression();
  ~TTesExpression();
  TTesExpression(const TTesExpression&) = delete;
  TTesExpression& operator=(const TTesExpression&) = delete;

  // Parse a boolean expression / a value starting at the lexer's current token;
  // the lexer is left on the first token after it. host may be null (no
  // subqueries or LASTAUTOINC then). Fails with ETesException carrying the
  // token's text and position.
  void ParseCondition(TTesExprHost* host, TTesLexer& lexer);
  void ParseValue(TTesExprHost* host, TTesLexer& lexer);
  // A filter: the whole text must be one condition; binds it to cursor. An empty
  // text fails with 30119, text after the condition with 20260.
  void ParseFilter(TTesFieldSource& cursor, std::string_view text, bool partial, bool caseInsensitive);

  // The expression as parsed, for another run of its statement: parameters take
  // their values from values; nothing is bound or split (TTesExprNode::Clone).
  std::unique_ptr<TTesExpression> Clone(const TTesParamValues& values) const;

  // Resolves the field references (and ROWNUM) against source.
  void Bind(TTesFieldSource& source);

  // The root's value for the current row.
  const TTesVariant& Evaluate();
  // True only for a true boolean result.
  bool EvaluateCondition();
  // The advanced type of the result; 30283 when it cannot be told.
  TTesAdvancedType ResultType() const;

  bool IsParsed() const { return FRoot != nullptr; }
  TTesExprNode& Root() const;
  bool IsPlainField() const;
  bool IsAggregate() const;
  bool IsConstant() const;

  // The AND-separated parts of the condition, for the optimiser to place; each
  // can be evaluated on its own with EvaluateConjunct.
  std::vector<TTesConjunct>& SplitForPushDown();
  void MarkPlaced(size_t conjunct);
  // True when every conjunct has been placed (a condition not split counts as
  // one unplaced conjunct).
  bool IsApplicable() const;
  static bool EvaluateConjunct(TTesExprNode& node);
  // The field references in a subtree.
  static std::vector<TTesExprNodeField*> FieldsOf(TTesExprNode& node);

  bool CaseInsensitive() const { return FCaseInsensitive; }
  bool Partial() const { return FPartial; }
  bool NullAware() const { return FNullAware; }
  void SetCaseInsensitive(bool value);
  void SetPartial(bool value);
  void SetNullAware(bool value);
  // Replaces the clock of CURRENT_DATE and its kin (tests, one time per statement).
  void SetClock(TTesClock clock);

 private:
  void SetRoot(std::unique_ptr<TTesExprNode> root);
  void ApplyFlags();

  std::unique_ptr<TTesExprNode> FRoot;
  std::vector<TTesConjunct> FConjuncts;
  bool FSplit = false;
  bool FCaseInsensitive = false;
  bool FPartial = false;
  bool FNullAware = true;
  TTesClock FClock;
};

}  // namespace engine
