// The expression object (see Expression.h): its tree, its flags, the split of
// a condition into conjuncts for the optimiser, and evaluation. The text is read
// by the parser of ExprParser.h.
#include "engine/sql/Expression.h"

#include "engine/common/Exception.h"
#include "engine/sql/ExprParser.h"

namespace engine {

// Holds the node tree of one condition or value and passes most of the work to its root. A parse
// call installs the tree through SetRoot, Bind connects its field references to a source, and
// evaluation then reads the current row through them; ParseFilter parses and binds in one call.
// The flags live here and are pushed into the nodes, so a setter works both before and after
// parsing. Conjuncts are split on demand and point into the tree, so they are valid only until the
// next SetRoot.
TTesExpression::TTesExpression() = default;
TTesExpression::~TTesExpression() = default;

// The conjuncts hold raw pointers into the old tree, which is destroyed here, so they must go in
// the same call. The parser is not given the flags, which is why a new tree receives them now.
void TTesExpression::SetRoot(std::unique_ptr<TTesExprNode> root) {
  FRoot = std::move(root);
  FConjuncts.clear();
  FSplit = false;
  ApplyFlags();
}

void TTesExpression::ApplyFlags() {
  if (FRoot) FRoot->SetFlags(FCaseInsensitive, FPartial, FNullAware);
}

void TTesExpression::ParseCondition(TTesExprHost* host, TTesLexer& lexer) {
  SetRoot(ParseExprCondition(host, lexer, FClock));
}

void TTesExpression::ParseValue(TTesExprHost* host, TTesLexer& lexer) { SetRoot(ParseExprValue(host, lexer, FClock)); }

// Works on a local root until nothing can be rejected any more: an error in the parse, the check
// for leftover text or Bind leaves the previous tree and flags in use.
void TTesExpression::ParseFilter(TTesFieldSource& cursor, std::string_view text, bool partial, bool caseInsensitive) {
  TTesLexer lexer(text, TTesSQLParams());
  if (!lexer.NextStatement()) RaiseTesError(native::N30119);
  std::unique_ptr<TTesExprNode> root = ParseExprCondition(nullptr, lexer, FClock);
  TTesToken rest;
  if (lexer.CurrentToken(rest) || lexer.StatementCount() > 1) {
    // With no token left in the first statement, the surplus is a second statement, and its first
    // token supplies the text and position for the error.
    if (rest.Kind == ttNone) rest = lexer.Statement(1).Tokens.front();
    RaiseTesError(native::N20260, rest.Text, rest.Line, rest.Column);
  }
  root->Bind(cursor);
  // The flags come before SetRoot, because SetRoot is what hands them to the nodes.
  FPartial = partial;
  FCaseInsensitive = caseInsensitive;
  FNullAware = true;
  SetRoot(std::move(root));
}

// An expression without a tree gives a copy without one, where Root() would raise 30196.
std::unique_ptr<TTesExpression> TTesExpression::Clone(const TTesParamValues& values) const {
  auto copy = std::make_unique<TTesExpression>();
  copy->FCaseInsensitive = FCaseInsensitive;
  copy->FPartial = FPartial;
  copy->FNullAware = FNullAware;
  copy->FClock = FClock;
  // the nodes carry the flags already; the conjuncts are split anew by the run
  if (FRoot) copy->FRoot = FRoot->Clone(values);
  return copy;
}

void TTesExpression::Bind(TTesFieldSource& source) { Root().Bind(source); }

TTesExprNode& TTesExpression::Root() const {
  if (!FRoot) RaiseTesError(native::N30196);
  return *FRoot;
}

const TTesVariant& TTesExpression::Evaluate() { return Root().Evaluate(); }

bool TTesExpression::EvaluateCondition() { return TesIsTrue(Root().Evaluate()); }

TTesAdvancedType TTesExpression::ResultType() const {
  const TTesAdvancedType type = Root().ResultType();
  if (type == atUnknown) RaiseTesError(native::N30283);
  return type;
}

bool TTesExpression::IsPlainField() const { return FRoot && FRoot->Operator() == eoField; }
bool TTesExpression::IsAggregate() const { return Root().IsAggregate(); }
bool TTesExpression::IsConstant() const { return Root().IsConstant(); }

std::vector<TTesConjunct>& TTesExpression::SplitForPushDown() {
  // The split is kept, so Placed marks survive repeated calls; MarkPlaced and IsApplicable depend
  // on that.
  if (!FSplit) {
    FConjuncts.clear();
    // An explicit stack replaces recursion. For ((a AND b) AND c) the outer node pushes c, then (a
    // AND b); that one pushes b, then a, so a, b, c come out. An OR is not opened and stays one
    // conjunct.
    std::vector<TTesExprNode*> pending{&Root()};
    while (!pending.empty()) {
      TTesExprNode* node = pending.back();
      pending.pop_back();
      if (node->Operator() == eoAnd) {
        // Reversed so that the conjuncts come out in text order.
        for (int i = node->OperandCount() - 1; i >= 0; --i) pending.push_back(&node->Operand(i));
      } else {
        FConjuncts.push_back({node, false});
      }
    }
    FSplit = true;
  }
  return FConjuncts;
}

void TTesExpression::MarkPlaced(size_t conjunct) { SplitForPushDown().at(conjunct).Placed = true; }

bool TTesExpression::IsApplicable() const {
  if (!FSplit) return false;
  for (const TTesConjunct& conjunct : FConjuncts) {
    if (!conjunct.Placed) return false;
  }
  return true;
}

bool TTesExpression::EvaluateConjunct(TTesExprNode& node) { return TesIsTrue(node.Evaluate()); }

std::vector<TTesExprNodeField*> TTesExpression::FieldsOf(TTesExprNode& node) {
  std::vector<TTesExprNodeField*> fields;
  node.ForEach([&fields](TTesExprNode& n) {
    // The cast is unchecked: it relies on eoField marking only TTesExprNodeField nodes. A field
    // mentioned twice is listed twice.
    if (n.Operator() == eoField) fields.push_back(static_cast<TTesExprNodeField*>(&n));
  });
  return fields;
}

void TTesExpression::SetCaseInsensitive(bool value) {
  FCaseInsensitive = value;
  ApplyFlags();
}

void TTesExpression::SetPartial(bool value) {
  FPartial = value;
  ApplyFlags();
}

void TTesExpression::SetNullAware(bool value) {
  FNullAware = value;
  ApplyFlags();
}

void TTesExpression::SetClock(TTesClock clock) {
  // Stored even without a tree, since later parses pass FClock on. The nodes are given the member
  // because the parameter has been moved from.
  FClock = std::move(clock);
  if (!FRoot) return;
  FRoot->ForEach([this](TTesExprNode& node) {
    if (auto* date = dynamic_cast<TTesExprNodeDateFunction*>(&node)) date->SetClock(FClock);
  });
}

}  // namespace engine
