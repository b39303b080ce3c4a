// The expression parser: the text of a condition or a value, read from the
// lexer's current token, into a tree of nodes (ExprNode.h).
//
// The grammar and the rewrites parsing makes are in Expression.h, whose
// TTesExpression is the one user. Parsing stops at the first token that cannot
// continue the expression and leaves the lexer there, so the SQL processor
// carries on after it. A text that does not fit fails with ETesException at the
// token's line and column; nesting deeper than TTesExpression::MaxNestingDepth
// fails with 30901. host parses subqueries and gives the last auto-increment
// values; it is null for a dataset's filter, where a subquery fails with 30064.
// clock gives the moment of CURRENT_DATE and its kin.
#pragma once

#include <memory>

#include "engine/sql/ExprNode.h"
#include "engine/sql/Lexer.h"

namespace engine {

std::unique_ptr<TTesExprNode> ParseExprCondition(TTesExprHost* host, TTesLexer& lexer, const TTesClock& clock);
std::unique_ptr<TTesExprNode> ParseExprValue(TTesExprHost* host, TTesLexer& lexer, const TTesClock& clock);

}  // namespace engine
