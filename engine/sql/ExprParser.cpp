// The expression parser (the grammar is in Expression.h).
//
// The parser is recursive descent over the lexer's tokens, one function per
// grammar rule. It reads the current token by copy and moves on with Advance;
// the only look-back is IS [NOT] NULL versus IS [NOT] TRUE, settled with Peek.
// Every nesting (parentheses, NOT, a chain of operators) counts against
// TTesExpression::MaxNestingDepth, so no text can exhaust the stack.
#include "engine/sql/ExprParser.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <set>

#include "engine/common/Exception.h"
#include "engine/sql/Expression.h"
#include "framework/DateTime.h"

namespace engine {

namespace {

// The lexer hands out operators and plain names as the same kind, ttWord, so only the text tells
// them apart. A bracketed name has its own kind and is not taken for an operator here, whatever
// its text. A lone "|" is listed although no rule below consumes it, which keeps it from passing
// as a field name.
bool IsOperatorWord(const TTesToken& token) {
  if (token.Kind != ttWord) return false;
  const std::string& t = token.Text;
  return t == "=" || t == "<>" || t == "<" || t == ">" || t == "<=" || t == ">=" || t == "+" || t == "-" || t == "*" ||
         t == "/" || t == "||" || t == "|";
}

bool IsWord(const TTesToken& token, std::string_view text) { return token.Kind == ttWord && token.Text == text; }

// eoNone doubles as "not a comparison": Predicate takes that answer as the cue to try NOT, LIKE,
// BETWEEN, IN and IS instead.
int ComparisonOperator(const TTesToken& token) {
  if (token.Kind != ttWord) return eoNone;
  const std::string& t = token.Text;
  if (t == "=") return eoEqual;
  if (t == "<>") return eoNotEqual;
  if (t == ">") return eoGreater;
  if (t == "<") return eoLess;
  if (t == ">=") return eoGreaterEqual;
  if (t == "<=") return eoLessEqual;
  return eoNone;
}

// Holds just the functions that KeywordPrimary reads as a name with exactly one argument in
// parentheses, RAND included. POWER and ROUND take more arguments and have cases of their own, so
// adding such a function here would give it the wrong syntax.
int MathOperator(uint16_t keyword) {
  switch (keyword) {
    case kwAbs: return eoAbs;
    case kwAcos: return eoAcos;
    case kwAsin: return eoAsin;
    case kwAtan: return eoAtan;
    case kwCeil: return eoCeil;
    case kwCos: return eoCos;
    case kwExp: return eoExp;
    case kwFloor: return eoFloor;
    case kwLog: return eoLog;
    case kwRand: return eoRand;
    case kwSign: return eoSign;
    case kwSin: return eoSin;
    case kwSqr: return eoSqr;
    case kwSqrt: return eoSqrt;
    default: return eoNone;
  }
}

// As with MathOperator, a keyword listed here is read with exactly one argument, so TRIM takes a
// single value and no further words inside its parentheses.
int StringOperator(uint16_t keyword) {
  switch (keyword) {
    case kwUpper: return eoUpper;
    case kwLower: return eoLower;
    case kwTrim: return eoTrim;
    case kwLtrim: return eoLTrim;
    case kwRtrim: return eoRTrim;
    case kwLength: return eoLength;
    default: return eoNone;
  }
}

// COUNT(*) does not come from this table: Aggregate turns eoCount into eoCountAll when it meets
// the star.
int AggregateOperator(uint16_t keyword) {
  switch (keyword) {
    case kwSum: return eoSum;
    case kwAvg: return eoAvg;
    case kwMin: return eoMin;
    case kwMax: return eoMax;
    case kwCount: return eoCount;
    default: return eoNone;
  }
}

// Keywords that begin a value.
bool IsValueKeyword(uint16_t keyword) {
  // Must stay in step with the switch in KeywordPrimary. A keyword handled there but absent here
  // would be refused at the start of a predicate or a CASE branch, yet still work after an
  // operator, as in "1 + X", because Product goes to Primary without asking CanStartValue.
  static const std::set<uint16_t> words = {kwTrue,      kwFalse,    kwNull,        kwDate,        kwTime,
                                           kwTimestamp, kwCase,     kwCoalesce,    kwCast,        kwExtract,
                                           kwTodate,    kwTostring, kwCurrentDate, kwCurrentTime, kwCurrentTimestamp,
                                           kwSysdate,   kwNow,      kwPos,         kwPosition,    kwSubstring,
                                           kwPower,     kwRound,    kwLastautoinc, kwRownum,      kwMimetobin};
  return words.count(keyword) > 0 || MathOperator(keyword) != eoNone || StringOperator(keyword) != eoNone ||
         AggregateOperator(keyword) != eoNone;
}

// Looks at one token only, so a true answer does not promise a valid value. Callers ask it first
// in order to raise an error that names their own place in the grammar, before Primary would raise
// the general N30160.
bool CanStartValue(const TTesToken& token) {
  switch (token.Kind) {
    case ttInteger:
    case ttReal:
    case ttString:
    case ttParameter:
    case ttOpenParenthesis:
    case ttBracketedName: return true;
    // Minus is the one operator that may open a value, since Factor reads it as a sign. A leading
    // plus has no such rule, so "+5" is refused.
    case ttWord: return !IsOperatorWord(token) || token.Text == "-";
    case ttKeyword: return IsValueKeyword(token.KeywordCode);
    default: return false;
  }
}

// Predicate uses this to tell a condition that came back from parentheses from a plain value. The
// constant TRUE is a TTesExprNodeConst and counts as a plain value here.
bool IsBooleanNode(const TTesExprNode& node) {
  return dynamic_cast<const TTesExprNodeBoolean*>(&node) != nullptr ||
         dynamic_cast<const TTesExprNodeComparison*>(&node) != nullptr;
}

// The order of the two AddOperand calls fixes the operand positions: a is operand 0 and b operand
// 1. Subtraction, division and the other operators that are not symmetric depend on it.
std::unique_ptr<TTesExprNode> Binary(std::unique_ptr<TTesExprNode> node, std::unique_ptr<TTesExprNode> a,
                                     std::unique_ptr<TTesExprNode> b) {
  node->AddOperand(std::move(a));
  node->AddOperand(std::move(b));
  return node;
}

std::unique_ptr<TTesExprNode> Unary(std::unique_ptr<TTesExprNode> node, std::unique_ptr<TTesExprNode> a) {
  node->AddOperand(std::move(a));
  return node;
}

// Each method reads one grammar level and calls the next tighter one: Condition, AndTerm, NotTerm,
// TruthTest, Predicate, Value, Product, Factor, Primary. Primary closes the circle by calling
// Condition for parentheses. On entry the current token is the first one of the rule, on return it
// is the first one the rule did not use. A failure leaves by exception, so a returned node is
// never null, and the tree is owned through its root.
class TTesExprParser {
 public:
  TTesExprParser(TTesExprHost* host, TTesLexer& lexer, const TTesClock& clock)
      : FHost(host), FLexer(lexer), FClock(clock) {}

  // OR binds loosest. The site is the error raised if the first operand cannot start; it is handed
  // down unchanged to Predicate, while operands after OR, AND and NOT bring their own. So "OR b"
  // fails with the caller's error and "a OR OR b" with N30069.
  std::unique_ptr<TTesExprNode> Condition(const TTesNativeError& site = native::N30066) {
    const TDepth depth(*this);
    std::unique_ptr<TTesExprNode> left = AndTerm(site);
    while (IsKeyword(kwOr)) {
      Next();
      std::unique_ptr<TTesExprNode> right = AndTerm(native::N30069);
      left = Join(eoOr, std::move(left), std::move(right));
    }
    return left;
  }

  // Plus, minus and "||" share one precedence level and group from the left: "a || b + c" is (a ||
  // b) + c. Comparison signs and AND are not touched, which lets Predicate use this method for
  // both sides of a comparison and for the bounds of BETWEEN.
  std::unique_ptr<TTesExprNode> Value() {
    const TDepth depth(*this);
    TChain chain(*this);
    std::unique_ptr<TTesExprNode> left = Product();
    while (true) {
      const TTesToken token = Current();
      if (IsWord(token, "+") || IsWord(token, "-")) {
        // Counted before Next, so that the position TooDeep reports is that of the operator which
        // went over the limit.
        chain.Deeper();
        Next();
        left = Binary(std::make_unique<TTesExprNodeArithmetic>(token.Text == "+" ? eoAdd : eoSubtract), std::move(left),
                      Product());
      } else if (IsWord(token, "||")) {
        Next();
        std::unique_ptr<TTesExprNode> right = Product();
        // Concatenations are widened instead of nested: "a || b || c" becomes one node with three
        // operands. Extending a node adds no level to the tree, hence no call to Deeper. Only the
        // left side is merged; in "a || (b || c)" the inner node stays an operand of its own.
        if (left->Operator() == eoConcat) {
          left->AddOperand(std::move(right));
        } else {
          left = Binary(std::make_unique<TTesExprNodeStringFunction>(eoConcat), std::move(left), std::move(right));
        }
      } else {
        return left;
      }
    }
  }

 private:
  // Counts nesting so that no text can recurse the parser off its stack.
  class TDepth {
   public:
    // The limit is compared with rule entries, not with visible parentheses. A pair of parentheses
    // around a plain value costs three: one in Primary, one in Condition and one in Value. For
    // "((a))" the count is therefore 2 outside, 5 inside the first pair and 8 at the field.
    explicit TDepth(TTesExprParser& parser) : FParser(parser) {
      if (++FParser.FDepth > TTesExpression::MaxNestingDepth) FParser.TooDeep();
    }
    ~TDepth() { --FParser.FDepth; }
    TDepth(const TDepth&) = delete;
    TDepth& operator=(const TDepth&) = delete;

   private:
    TTesExprParser& FParser;
  };

  // "a + b + c ..." nests to the left: every operator of a chain is one level
  // deeper, for the tree's recursive walks as much as parentheses are.
  class TChain {
   public:
    explicit TChain(TTesExprParser& parser) : FParser(parser) {}
    // Gives back all levels of the chain at once when Value or Product returns. Until then they
    // stay counted, so the right operand of the third plus is parsed with three levels already
    // charged.
    ~TChain() { FParser.FDepth -= FLevels; }
    TChain(const TChain&) = delete;
    TChain& operator=(const TChain&) = delete;
    void Deeper() {
      // Raised before the check, because TooDeep throws and the destructor then still runs;
      // FLevels has to match what was added to FDepth.
      ++FLevels;
      if (++FParser.FDepth > TTesExpression::MaxNestingDepth) FParser.TooDeep();
    }

   private:
    TTesExprParser& FParser;
    int FLevels = 0;
  };

  // Returns a copy, so a caller can hold a token across Next and still use its text and position
  // for a node or an error message.
  TTesToken Current() const {
    TTesToken token;
    FLexer.CurrentToken(token);
    return token;
  }
  // Being noreturn, this and the two raising helpers below may end a branch that yields no value,
  // such as a default label.
  [[noreturn]] void TooDeep() const {
    const TTesToken token = Current();
    RaiseTesError(native::N30901, TTesExpression::MaxNestingDepth, token.Line, token.Column);
  }
  void Next() { FLexer.Advance(); }
  bool IsKeyword(uint16_t code) const { return TTesLexer::IsKeyword(Current(), code); }

  // Raises error with the token's text and position; past the end of the text
  // the "unexpected end" error says more than an empty token text would.
  [[noreturn]] static void Fail(const TTesNativeError& error, const TTesToken& token) {
    if (token.Kind == ttNone) RaiseTesError(native::N30063, token.Line, token.Column);
    RaiseTesError(error, token.Text, token.Line, token.Column);
  }
  // The first argument is what the grammar wanted, shown beside the text that was found. As in
  // Fail, the end of the text takes precedence and is reported as N30063.
  [[noreturn]] static void Expected(std::string_view what, const TTesToken& token) {
    if (token.Kind == ttNone) RaiseTesError(native::N30063, token.Line, token.Column);
    RaiseTesError(native::N20261, what, token.Text, token.Line, token.Column);
  }

  void ExpectOpen() {
    const TTesToken token = Current();
    if (token.Kind != ttOpenParenthesis) Expected("(", token);
    Next();
  }
  void ExpectClose() {
    const TTesToken token = Current();
    if (token.Kind != ttCloseParenthesis) Expected(")", token);
    Next();
  }
  void ExpectKeyword(uint16_t code) {
    const TTesToken token = Current();
    if (!TTesLexer::IsKeyword(token, code)) Expected(TesReservedWord(code), token);
    Next();
  }
  // A missing ")" after a parenthesised condition or a subquery.
  void ExpectMissingSymbol() {
    // There is no separate test for the end of the text, unlike in ExpectClose: for "(a = 1" the
    // missing parenthesis is the more useful message, so N30059 is raised there too.
    const TTesToken token = Current();
    if (token.Kind != ttCloseParenthesis) RaiseTesError(native::N30059, token.Line, token.Column);
    Next();
  }

  // Keeps long AND and OR lists flat: "a AND b AND c" is one node with three operands, so a long
  // list adds no depth and needs no TChain. The test looks at the operator of the left node only,
  // so "(a OR b) OR c" is merged too, while "a OR (b OR c)" keeps its inner node.
  static std::unique_ptr<TTesExprNode> Join(int op, std::unique_ptr<TTesExprNode> left,
                                            std::unique_ptr<TTesExprNode> right) {
    if (left->Operator() == op) {
      left->AddOperand(std::move(right));
      return left;
    }
    return Binary(std::make_unique<TTesExprNodeBoolean>(op), std::move(left), std::move(right));
  }

  // AND binds tighter than OR because Condition gets its operands from here: "a OR b AND c" is a
  // OR (b AND c). Only the first operand uses the caller's site.
  std::unique_ptr<TTesExprNode> AndTerm(const TTesNativeError& site) {
    std::unique_ptr<TTesExprNode> left = NotTerm(site);
    while (IsKeyword(kwAnd)) {
      Next();
      left = Join(eoAnd, std::move(left), NotTerm(native::N30068));
    }
    return left;
  }

  // NOT covers the whole test that follows it: "NOT a = 1 IS TRUE" is NOT ((a = 1) IS TRUE).
  std::unique_ptr<TTesExprNode> NotTerm(const TTesNativeError& site) {
    if (!IsKeyword(kwNot)) return TruthTest(site);
    // "NOT NOT NOT a" recurses without passing through parentheses or Value, so each NOT has to be
    // counted here. Without a NOT nothing is charged.
    const TDepth depth(*this);
    Next();
    return Unary(std::make_unique<TTesExprNodeBoolean>(eoNot), NotTerm(native::N30067));
  }

  // Any IS that is still current here is not IS [NOT] NULL after a plain value, since Predicate
  // has consumed that form. After a comparison Predicate does not look for IS, so "a = 1 IS NULL"
  // fails here, while "(a = 1) IS NULL" is accepted. One truth test is read per predicate.
  std::unique_ptr<TTesExprNode> TruthTest(const TTesNativeError& site) {
    std::unique_ptr<TTesExprNode> node = Predicate(site);
    if (!IsKeyword(kwIs)) return node;
    Next();
    bool negated = false;
    if (IsKeyword(kwNot)) {
      negated = true;
      Next();
    }
    const TTesToken token = Current();
    int op;
    if (TTesLexer::IsKeyword(token, kwTrue)) {
      op = negated ? eoIsNotTrue : eoIsTrue;
    } else if (TTesLexer::IsKeyword(token, kwFalse)) {
      op = negated ? eoIsNotFalse : eoIsFalse;
    } else if (TTesLexer::IsKeyword(token, kwUnknown)) {
      op = negated ? eoIsNotUnknown : eoIsUnknown;
    } else {
      Expected("TRUE, FALSE or UNKNOWN", token);
    }
    Next();
    return Unary(std::make_unique<TTesExprNodeBoolean>(op), std::move(node));
  }

  // Callers have checked that SELECT is the current token. The host reads the subquery from the
  // same lexer, and the callers then require the closing parenthesis as the current token.
  std::unique_ptr<TTesExprNode> Subquery() {
    // Kept from before the host moves the lexer, so that the error points at the SELECT. Having no
    // host and getting no subquery back from it both end in N30064.
    const TTesToken token = Current();
    if (FHost == nullptr) Fail(native::N30064, token);
    std::unique_ptr<TTesSubquery> subquery = FHost->ParseSubquery(FLexer);
    if (!subquery) Fail(native::N30064, token);
    return std::make_unique<TTesExprNodeSubquery>(std::move(subquery));
  }

  std::unique_ptr<TTesExprNode> Predicate(const TTesNativeError& site) {
    TTesToken token = Current();
    // EXISTS is handled before CanStartValue, which does not know the word and would refuse it.
    if (TTesLexer::IsKeyword(token, kwExists)) {
      Next();
      ExpectOpen();
      if (!IsKeyword(kwSelect)) Expected("SELECT", Current());
      std::unique_ptr<TTesExprNode> subquery = Subquery();
      ExpectMissingSymbol();
      return Unary(std::make_unique<TTesExprNodeBoolean>(eoExists), std::move(subquery));
    }
    // The only place where the site handed down from Condition, AndTerm or NotTerm is used.
    if (!CanStartValue(token)) Fail(site, token);
    std::unique_ptr<TTesExprNode> left = Value();
    token = Current();

    if (const int op = ComparisonOperator(token); op != eoNone) {
      Next();
      TTesQuantifier quantifier = TTesQuantifier::None;
      // ANY and SOME mean the same in SQL and share one quantifier. These words are valid only in
      // front of a subquery, so a list such as "= ANY (1, 2)" is refused.
      if (IsKeyword(kwAny) || IsKeyword(kwSome)) quantifier = TTesQuantifier::Any;
      if (IsKeyword(kwAll)) quantifier = TTesQuantifier::All;
      if (quantifier != TTesQuantifier::None) {
        Next();
        ExpectOpen();
        if (!IsKeyword(kwSelect)) Expected("SELECT", Current());
        std::unique_ptr<TTesExprNode> subquery = Subquery();
        ExpectMissingSymbol();
        return std::make_unique<TTesExprNodeComparison>(op, std::move(left), std::move(subquery), quantifier);
      }
      // The right side is a Value, so comparisons do not chain: in "a = b = c" the second sign is
      // left for the caller. A scalar subquery needs no case here, because Primary reads it as a
      // parenthesis.
      return std::make_unique<TTesExprNodeComparison>(op, std::move(left), Value());
    }

    bool negated = false;
    if (TTesLexer::IsKeyword(token, kwNot)) {
      // NOT is consumed only if it belongs to LIKE, BETWEEN or IN. Otherwise it stays current and
      // the caller finds it after the value.
      const TTesToken next = FLexer.Peek();
      if (TTesLexer::IsKeyword(next, kwLike) || TTesLexer::IsKeyword(next, kwBetween) ||
          TTesLexer::IsKeyword(next, kwIn)) {
        negated = true;
        Next();
        token = Current();
      }
    }
    if (TTesLexer::IsKeyword(token, kwLike)) {
      Next();
      return Like(std::move(left), negated);
    }
    if (TTesLexer::IsKeyword(token, kwBetween)) {
      Next();
      auto node = std::make_unique<TTesExprNodeBoolean>(negated ? eoNotBetween : eoBetween);
      node->AddOperand(std::move(left));
      // Value stops at AND, so the first AND always separates the bounds. "a BETWEEN 1 AND 2 AND
      // b" reads 1 and 2 as bounds, and the second AND is left for AndTerm.
      node->AddOperand(Value());
      ExpectKeyword(kwAnd);
      node->AddOperand(Value());
      return node;
    }
    if (TTesLexer::IsKeyword(token, kwIn)) {
      Next();
      ExpectOpen();
      auto node = std::make_unique<TTesExprNodeBoolean>(negated ? eoNotIn : eoIn);
      // Operand 0 is the tested value. What follows is either one subquery node or one operand per
      // list item, so "x IN (1, 2, 3)" has four operands.
      node->AddOperand(std::move(left));
      if (IsKeyword(kwSelect)) {
        node->AddOperand(Subquery());
        ExpectMissingSymbol();
        return node;
      }
      // Read outside the loop, which makes an empty list an error: for "IN ()" Primary meets the
      // closing parenthesis and raises N30160.
      node->AddOperand(Value());
      while (Current().Kind == ttComma) {
        Next();
        node->AddOperand(Value());
      }
      ExpectClose();
      return node;
    }
    if (TTesLexer::IsKeyword(token, kwIs)) {
      const TTesToken next = FLexer.Peek();
      const bool isNull = TTesLexer::IsKeyword(next, kwNull);
      bool isNotNull = false;
      if (TTesLexer::IsKeyword(next, kwNot)) {
        // Peek shows one token, but IS NOT NULL needs a third. Positions count tokens: with IS at
        // position p, NOT is at p + 1 and the deciding word at p + 2. The position is restored
        // whatever the outcome, so that TruthTest finds the IS again for IS NOT TRUE and the like.
        const int32_t position = FLexer.GetPosition();
        FLexer.SetPosition(position + 2);
        isNotNull = IsKeyword(kwNull);
        FLexer.SetPosition(position);
      }
      if (isNull || isNotNull) {
        // Skips the whole test in one step: two tokens for IS NULL, three for IS NOT NULL.
        FLexer.SetPosition(FLexer.GetPosition() + (isNull ? 2 : 3));
        return Unary(std::make_unique<TTesExprNodeBoolean>(isNull ? eoIsNull : eoIsNotNull), std::move(left));
      }
    }
    // A parenthesised condition is passed on as it is. Any other value used as a condition, such
    // as a logical field, is wrapped in eoBooleanValue, so callers always receive a boolean or
    // comparison node. Primary relies on that marker to unwrap "(value)".
    if (IsBooleanNode(*left)) return left;
    return Unary(std::make_unique<TTesExprNodeBoolean>(eoBooleanValue), std::move(left));
  }

  // Called with LIKE already consumed. The result is not necessarily a LIKE node: a constant text
  // pattern without wildcards becomes a plain comparison, so "name NOT LIKE 'abc'" turns into name
  // <> 'abc'.
  std::unique_ptr<TTesExprNode> Like(std::unique_ptr<TTesExprNode> value, bool negated) {
    std::unique_ptr<TTesExprNode> pattern = Value();
    std::optional<char> escape;
    if (IsKeyword(kwEscape)) {
      Next();
      const TTesToken token = Current();
      if (token.Kind != ttString) Expected("string", token);
      // The size is in bytes, so an empty string and a character encoded in several bytes are both
      // refused.
      if (token.Text.size() != 1) RaiseTesError(native::N20294, token.Line, token.Column);
      escape = token.Text[0];
      Next();
    }
    // A parameter's pattern is settled for each run (TTesExprNodeBoolean::Clone).
    if (!escape && pattern->Operator() == eoConst && dynamic_cast<TTesExprNodeParam*>(pattern.get()) == nullptr) {
      const TTesVariant& constant = static_cast<TTesExprNodeConst&>(*pattern).Value();
      if (!constant.IsNull() && IsTextBase(constant.DataType()) && !TesLikeHasWildcards(constant.AsString())) {
        return std::make_unique<TTesExprNodeComparison>(negated ? eoNotEqual : eoEqual, std::move(value),
                                                        std::move(pattern));
      }
    }
    auto node = std::make_unique<TTesExprNodeBoolean>(negated ? eoNotLike : eoLike);
    node->SetEscape(escape);
    node->AddOperand(std::move(value));
    node->AddOperand(std::move(pattern));
    return node;
  }

  // Works like Value one level tighter: left to right, one level per operator, so "a / b * c" is
  // (a / b) * c. Its levels are released on return, before Value goes on to the next plus or
  // minus.
  std::unique_ptr<TTesExprNode> Product() {
    TChain chain(*this);
    std::unique_ptr<TTesExprNode> left = Factor();
    while (true) {
      const TTesToken token = Current();
      if (!IsWord(token, "*") && !IsWord(token, "/")) return left;
      chain.Deeper();
      Next();
      left = Binary(std::make_unique<TTesExprNodeArithmetic>(token.Text == "*" ? eoMultiply : eoDivide),
                    std::move(left), Factor());
    }
  }

  // The sign applies to the next primary only, so "-a * b" is (-a) * b. One sign is allowed per
  // factor: "a - -b" parses, while "- -b" fails in Primary with N30160.
  std::unique_ptr<TTesExprNode> Factor() {
    if (!IsWord(Current(), "-")) return Primary();
    Next();
    return Unary(std::make_unique<TTesExprNodeArithmetic>(eoNegate), Primary());
  }

  static std::unique_ptr<TTesExprNode> Constant(TTesVariant value) {
    return std::make_unique<TTesExprNodeConst>(std::move(value));
  }

  // The token has already been consumed by Primary; this works on the copy.
  std::unique_ptr<TTesExprNode> Number(const TTesToken& token) {
    TTesVariant value;
    const char* first = token.Text.data();
    const char* last = first + token.Text.size();
    if (token.Kind == ttInteger) {
      int64_t integer = 0;
      const auto [end, error] = std::from_chars(first, last, integer);
      if (error == std::errc() && end == last) {
        // The smallest fitting type is chosen: 2147483647 becomes an integer and 2147483648 a
        // large integer. The sign is not known here, so "-2147483648" is a negation of a large
        // integer constant.
        if (integer >= INT32_MIN && integer <= INT32_MAX) {
          value.SetAsInteger(static_cast<int32_t>(integer));
        } else {
          value.SetAsLargeInt(integer);
        }
        return Constant(std::move(value));
      }
    }
    // Reals, and integers too long for 64 bits.
    errno = 0;
    char* end = nullptr;
    const std::string text = token.Text;
    const double real = std::strtod(text.c_str(), &end);
    // Both checks are needed: the first refuses text that is not a number to its last character,
    // the second a number outside the range of a double.
    if (end != text.c_str() + text.size() || errno == ERANGE) {
      RaiseTesError(native::N30062, token.Text, token.Line, token.Column);
    }
    value.SetAsDouble(real);
    return Constant(std::move(value));
  }

  // The keyword must be followed by a string literal. Each of the three kinds has one error, used
  // both for a token that is not a string and for a string that does not read as that kind.
  std::unique_ptr<TTesExprNode> DateLiteral(uint16_t keyword) {
    Next();
    const TTesToken token = Current();
    const TTesNativeError& error =
        keyword == kwDate ? native::N20283 : (keyword == kwTime ? native::N20285 : native::N20287);
    if (token.Kind != ttString) {
      if (token.Kind == ttNone) RaiseTesError(native::N30063, token.Line, token.Column);
      RaiseTesError(error, token.Text, token.Line, token.Column);
    }
    const std::string_view text = token.Text;
    size_t pos = 0;
    TTesVariant value;
    bool ok;
    if (keyword == kwDate) {
      int32_t day = 0;
      ok = framework::ReadDateText(text, pos, day);
      if (ok) value.SetAsDate(day);
    } else if (keyword == kwTime) {
      int32_t ms = 0;
      ok = framework::ReadTimeText(text, pos, ms);
      if (ok) value.SetAsTime(ms);
    } else {
      int32_t day = 0;
      int32_t ms = 0;
      // A timestamp needs a date, exactly one space and a time. The && order matters: pos is moved
      // by the date reader, then checked against the size before the character is read, and the
      // time reader starts just behind the space. A date alone is refused.
      ok = framework::ReadDateText(text, pos, day) && pos < text.size() && text[pos++] == ' ' &&
           framework::ReadTimeText(text, pos, ms);
      if (ok) value.SetAsDateTime({day, ms});
    }
    // The readers may stop early, so pos must have reached the end; otherwise trailing characters
    // in the literal would be ignored.
    if (!ok || pos != text.size()) RaiseTesError(error, token.Text, token.Line, token.Column);
    Next();
    return Constant(std::move(value));
  }

  // Reads an operand without any binary operator or sign. The token is copied first because most
  // branches move on before they use it.
  std::unique_ptr<TTesExprNode> Primary() {
    const TTesToken token = Current();
    switch (token.Kind) {
      case ttInteger:
      case ttReal: Next(); return Number(token);
      case ttString: {
        Next();
        TTesVariant value;
        value.SetAsString(token.Text);
        return Constant(std::move(value));
      }
      case ttParameter: Next(); return std::make_unique<TTesExprNodeParam>(token.Text, token.ParamSlot, token.Value);
      case ttOpenParenthesis: {
        const TDepth depth(*this);
        Next();
        if (IsKeyword(kwSelect)) {
          std::unique_ptr<TTesExprNode> subquery = Subquery();
          ExpectMissingSymbol();
          return subquery;
        }
        // At the opening parenthesis it is not yet known whether a value or a condition follows,
        // so the wider rule is tried. "(a + 1) * 2" and "(a = 1) AND b" both work this way.
        std::unique_ptr<TTesExprNode> inner = Condition(native::N30070);
        ExpectMissingSymbol();
        // "(value)" came back as a bare-value test; the value itself is meant.
        if (inner->Operator() == eoBooleanValue) return inner->ReleaseOperand(0);
        return inner;
      }
      case ttWord:
        // Operators share their kind with names; without this test the star in "a + *" would
        // become a field called "*".
        if (IsOperatorWord(token)) Fail(native::N30160, token);
        return FieldReference();
      case ttBracketedName: return FieldReference();
      case ttKeyword: return KeywordPrimary(token);
      default: Fail(native::N30160, token);
    }
  }

  // Reads "field" or "table.field" and does not look the name up. A third part, as in "a.b.c", is
  // not consumed.
  std::unique_ptr<TTesExprNode> FieldReference() {
    const TTesToken first = Current();
    Next();
    if (Current().Kind != ttPoint) return std::make_unique<TTesExprNodeField>(std::string(), first.Text);
    Next();
    const TTesToken second = Current();
    // After the point a keyword can only be a field name, so "t.Date" works without brackets,
    // whereas a bare Date starts a date literal. "t.*" is refused because the star is an operator
    // word.
    if (second.Kind != ttBracketedName && second.Kind != ttKeyword &&
        (second.Kind != ttWord || IsOperatorWord(second))) {
      Fail(native::N02156, second);
    }
    Next();
    return std::make_unique<TTesExprNodeField>(first.Text, second.Text);
  }

  // An operand of a function; a ")" or "," where it should stand fails with
  // "Argument expected".
  std::unique_ptr<TTesExprNode> Argument(std::string_view function) {
    const TTesToken token = Current();
    if (token.Kind == ttCloseParenthesis || token.Kind == ttComma || token.Kind == ttNone) {
      if (token.Kind == ttNone) RaiseTesError(native::N30063, token.Line, token.Column);
      RaiseTesError(native::N20262, function, token.Line, token.Column);
    }
    // Arguments are values, not conditions. A comparison as an argument needs its own parentheses,
    // and words such as IN, FROM, FOR and AS stay unread, so the functions below can use them as
    // separators.
    return Value();
  }

  void ExpectComma() {
    const TTesToken token = Current();
    if (token.Kind != ttComma) Expected(",", token);
    Next();
  }

  // Optional "()" after the clock words and ROWNUM.
  void OptionalEmptyParentheses() {
    // Both tokens are checked before either is consumed, so a parenthesis that is not an empty
    // pair is left where it is.
    if (Current().Kind == ttOpenParenthesis && FLexer.Peek().Kind == ttCloseParenthesis) {
      Next();
      Next();
    }
  }

  // Entered with the keyword still current; each branch, or the method it calls, consumes it. The
  // name is kept for the "Argument expected" message.
  std::unique_ptr<TTesExprNode> KeywordPrimary(const TTesToken& token) {
    const uint16_t keyword = token.KeywordCode;
    const std::string name = std::string(TesReservedWord(keyword));
    switch (keyword) {
      case kwTrue:
      case kwFalse: {
        Next();
        TTesVariant value;
        value.SetAsLogical(keyword == kwTrue);
        return Constant(std::move(value));
      }
      case kwNull: Next(); return Constant(TTesVariant());
      case kwDate:
      case kwTime:
      case kwTimestamp: return DateLiteral(keyword);
      case kwCase: return Case();
      case kwCoalesce: return Coalesce();
      case kwCast: return Cast();
      case kwExtract: return Extract();
      case kwTodate: {
        Next();
        ExpectOpen();
        auto node = std::make_unique<TTesExprNodeDateFunction>(eoToDate);
        node->AddOperand(Argument(name));
        ExpectComma();
        // The format must be a string literal and is stored on the node, not added as an operand.
        // TOSTRING below differs: its second argument is optional and may be any value.
        const TTesToken format = Current();
        if (format.Kind != ttString) Fail(native::N20281, format);
        node->SetFormat(format.Text);
        Next();
        ExpectClose();
        return node;
      }
      case kwTostring: {
        Next();
        ExpectOpen();
        auto node = std::make_unique<TTesExprNodeDateFunction>(eoToString);
        node->AddOperand(Argument(name));
        if (Current().Kind == ttComma) {
          Next();
          node->AddOperand(Argument(name));
        }
        ExpectClose();
        return node;
      }
      case kwCurrentDate:
      case kwCurrentTime:
      case kwCurrentTimestamp:
      case kwSysdate:
      case kwNow: {
        Next();
        // SYSDATE and NOW may be written with "()", the CURRENT_ words may not. Both are the same
        // operator as CURRENT_TIMESTAMP.
        if (keyword == kwSysdate || keyword == kwNow) OptionalEmptyParentheses();
        const int op = keyword == kwCurrentDate   ? eoCurrentDate
                       : keyword == kwCurrentTime ? eoCurrentTime
                                                  : eoCurrentTimestamp;
        auto node = std::make_unique<TTesExprNodeDateFunction>(op);
        node->SetClock(FClock);
        return node;
      }
      case kwPos:
      case kwPosition: {
        Next();
        ExpectOpen();
        auto node = std::make_unique<TTesExprNodeStringFunction>(eoPos);
        node->AddOperand(Argument(name));
        // The two spellings differ only in the separator, POS(a, b) and POSITION(a IN b), and give
        // the same operands in the same order.
        if (keyword == kwPosition) {
          ExpectKeyword(kwIn);
        } else {
          ExpectComma();
        }
        node->AddOperand(Argument(name));
        ExpectClose();
        return node;
      }
      case kwSubstring: {
        Next();
        ExpectOpen();
        auto node = std::make_unique<TTesExprNodeStringFunction>(eoSubstring);
        node->AddOperand(Argument(name));
        // SUBSTRING(s FROM 2 FOR 3) and SUBSTRING(s, 2, 3) build the same node with the operands
        // s, 2 and 3. The length may be left out in both, giving two operands. The styles cannot
        // be mixed: after FROM a comma is refused.
        if (IsKeyword(kwFrom)) {
          Next();
          node->AddOperand(Argument(name));
          if (IsKeyword(kwFor)) {
            Next();
            node->AddOperand(Argument(name));
          }
        } else {
          ExpectComma();
          node->AddOperand(Argument(name));
          if (Current().Kind == ttComma) {
            Next();
            node->AddOperand(Argument(name));
          }
        }
        ExpectClose();
        return node;
      }
      case kwPower: {
        Next();
        ExpectOpen();
        auto node = std::make_unique<TTesExprNodeArithmetic>(eoPower);
        node->AddOperand(Argument(name));
        const TTesToken comma = Current();
        // Written out instead of calling ExpectComma because POWER has its own error for a missing
        // second argument.
        if (comma.Kind != ttComma) {
          if (comma.Kind == ttNone) RaiseTesError(native::N30063, comma.Line, comma.Column);
          RaiseTesError(native::N20267, comma.Line, comma.Column);
        }
        Next();
        node->AddOperand(Argument(name));
        ExpectClose();
        return node;
      }
      case kwRound: return Round();
      case kwLastautoinc: return LastAutoInc();
      case kwRownum: {
        Next();
        OptionalEmptyParentheses();
        return std::make_unique<TTesExprNodeSystem>(eoRowNum);
      }
      case kwMimetobin: {
        Next();
        ExpectOpen();
        auto node = std::make_unique<TTesExprNodeBlob>();
        node->AddOperand(Argument(name));
        ExpectClose();
        return node;
      }
      default: break;
    }
    if (const int op = StringOperator(keyword); op != eoNone) {
      Next();
      ExpectOpen();
      auto node = std::make_unique<TTesExprNodeStringFunction>(op);
      node->AddOperand(Argument(name));
      ExpectClose();
      return node;
    }
    if (const int op = MathOperator(keyword); op != eoNone) {
      Next();
      ExpectOpen();
      auto node = std::make_unique<TTesExprNodeArithmetic>(op);
      node->AddOperand(Argument(name));
      ExpectClose();
      return node;
    }
    // Where an aggregate may appear is not checked in this parser; it is accepted wherever a value
    // is.
    if (const int op = AggregateOperator(keyword); op != eoNone) return Aggregate(op, name);
    Fail(native::N30160, token);
  }

  std::unique_ptr<TTesExprNode> Aggregate(int op, const std::string& name) {
    Next();
    ExpectOpen();
    // Has to come before Argument, since a star cannot start a value. It applies to COUNT alone,
    // so "SUM(*)" fails in Primary.
    if (op == eoCount && IsWord(Current(), "*")) {
      Next();
      ExpectClose();
      return std::make_unique<TTesExprNodeAggregated>(eoCountAll, false);
    }
    bool distinct = false;
    if (IsKeyword(kwDistinct)) {
      distinct = true;
      Next();
    } else if (IsKeyword(kwAll)) {
      Next();
    }
    auto node = std::make_unique<TTesExprNodeAggregated>(op, distinct);
    node->AddOperand(Argument(name));
    ExpectClose();
    return node;
  }

  // The arguments are positional: a rounding mode can be given only after the second argument, as
  // in ROUND(x, 2, HALFUP).
  std::unique_ptr<TTesExprNode> Round() {
    Next();
    ExpectOpen();
    auto node = std::make_unique<TTesExprNodeArithmetic>(eoRound);
    node->AddOperand(Argument("ROUND"));
    if (Current().Kind == ttComma) {
      Next();
      node->AddOperand(Argument("ROUND"));
      if (Current().Kind == ttComma) {
        Next();
        const TTesToken word = Current();
        if (word.Kind != ttKeyword || word.KeywordCode < kwHalfeven || word.KeywordCode > kwRndup) {
          Expected("HALFEVEN, HALFPOS, HALFNEG, HALFDOWN, HALFUP, RNDNEG, RNDPOS, RNDDOWN or RNDUP", word);
        }
        // The keyword codes from kwHalfeven to kwRndup must be consecutive and in the order of
        // TTesRoundMode, because the distance from the first one is used as the mode. A keyword
        // inserted between them would shift the later modes.
        node->SetRoundMode(static_cast<TTesRoundMode>(word.KeywordCode - kwHalfeven));
        Next();
      }
    }
    ExpectClose();
    return node;
  }

  std::unique_ptr<TTesExprNode> Cast() {
    Next();
    ExpectOpen();
    std::unique_ptr<TTesExprNode> value = Argument("CAST");
    ExpectKeyword(kwAs);
    const TTesToken typeToken = Current();
    // Some type names, DATE for one, are keywords to the lexer, so both kinds are let through and
    // AdvancedTypeOfSqlName decides.
    if (typeToken.Kind != ttWord && typeToken.Kind != ttKeyword) Expected("type name", typeToken);
    const auto type = AdvancedTypeOfSqlName(typeToken.Text);
    if (!type) RaiseTesError(native::N30077, typeToken.Text);
    Next();
    // Stays 0 for a type written without parentheses; CAST(x AS VARCHAR(20)) passes 20.
    int32_t size = 0;
    if (Current().Kind == ttOpenParenthesis) {
      Next();
      size = SizeNumber();
      if (Current().Kind == ttComma) {
        Next();
        SizeNumber();
      }
      ExpectClose();
    }
    ExpectClose();
    return std::make_unique<TTesExprNodeCast>(std::move(value), *type, size);
  }

  int32_t SizeNumber() {
    const TTesToken token = Current();
    int32_t value = 0;
    const char* last = token.Text.data() + token.Text.size();
    if (token.Kind != ttInteger || std::from_chars(token.Text.data(), last, value).ptr != last || value < 0) {
      Fail(native::N30291, token);
    }
    Next();
    return value;
  }

  std::unique_ptr<TTesExprNode> Extract() {
    Next();
    ExpectOpen();
    const TTesToken partToken = Current();
    TTesDatePart part;
    // KeywordCode is consulted for keyword tokens only. Anything else is mapped to kwNone and so
    // reaches the default label, which raises the error.
    switch (partToken.Kind == ttKeyword ? partToken.KeywordCode : static_cast<uint16_t>(kwNone)) {
      case kwYear: part = TTesDatePart::Year; break;
      case kwMonth: part = TTesDatePart::Month; break;
      case kwDay: part = TTesDatePart::Day; break;
      case kwHour: part = TTesDatePart::Hour; break;
      case kwMinute: part = TTesDatePart::Minute; break;
      case kwSecond: part = TTesDatePart::Second; break;
      default: Expected("YEAR or MONTH or DAY or HOUR or MINUTE or SECOND", partToken);
    }
    Next();
    ExpectKeyword(kwFrom);
    auto node = std::make_unique<TTesExprNodeDateFunction>(eoExtract);
    node->SetPart(part);
    node->AddOperand(Argument("EXTRACT"));
    ExpectClose();
    return node;
  }

  // The word after CASE decides the form. The operands are stored flat: the selector if there is
  // one, then a WHEN and THEN pair for each branch, then the ELSE value. "CASE x WHEN 1 THEN 10
  // WHEN 2 THEN 20 ELSE 0 END" gives x, 1, 10, 2, 20, 0.
  std::unique_ptr<TTesExprNode> Case() {
    Next();
    const bool searched = IsKeyword(kwWhen);
    auto node = std::make_unique<TTesExprNodeCase>(searched ? eoSearchedCase : eoCase, false);
    if (!searched) {
      const TTesToken token = Current();
      if (!CanStartValue(token)) Fail(native::N20277, token);
      node->AddOperand(Value());
    }
    // Makes at least one branch compulsory; the loop alone would accept none.
    if (!IsKeyword(kwWhen)) Expected("WHEN", Current());
    while (IsKeyword(kwWhen)) {
      Next();
      const TTesToken token = Current();
      if (searched) {
        // A searched branch holds a condition, which may also begin with NOT or EXISTS, two words
        // that CanStartValue does not accept.
        if (!CanStartValue(token) && !TTesLexer::IsKeyword(token, kwNot) && !TTesLexer::IsKeyword(token, kwExists)) {
          Fail(native::N20279, token);
        }
        node->AddOperand(Condition());
      } else {
        if (!CanStartValue(token)) Fail(native::N20278, token);
        node->AddOperand(Value());
      }
      ExpectKeyword(kwThen);
      const TTesToken result = Current();
      if (!CanStartValue(result)) Fail(native::N30160, result);
      // Results are values, so "THEN a = 1" stops at the equals sign and fails; a condition has to
      // stand in parentheses.
      node->AddOperand(Value());
    }
    if (IsKeyword(kwElse)) {
      Next();
      const TTesToken token = Current();
      if (!CanStartValue(token)) Fail(native::N20280, token);
      node->AddOperand(Value());
      // Tells the node that its last operand is the ELSE value and not part of a branch.
      node->SetHasElse(true);
    }
    ExpectKeyword(kwEnd);
    return node;
  }

  std::unique_ptr<TTesExprNode> Coalesce() {
    Next();
    ExpectOpen();
    const TTesToken token = Current();
    // An empty list has its own error, tested before Argument would raise the general one. A
    // single argument is accepted.
    if (token.Kind == ttCloseParenthesis) RaiseTesError(native::N20276, token.Line, token.Column);
    auto node = std::make_unique<TTesExprNodeCase>(eoCoalesce, false);
    node->AddOperand(Argument("COALESCE"));
    while (Current().Kind == ttComma) {
      Next();
      node->AddOperand(Argument("COALESCE"));
    }
    ExpectClose();
    return node;
  }

  // Reads a table or field name for LASTAUTOINC. A string literal is allowed as well, but a
  // keyword used as a name has to be bracketed or quoted.
  std::string Name() {
    const TTesToken token = Current();
    if (token.Kind != ttWord && token.Kind != ttBracketedName && token.Kind != ttString) Fail(native::N02156, token);
    if (IsOperatorWord(token)) Fail(native::N02156, token);
    Next();
    return token.Text;
  }

  std::unique_ptr<TTesExprNode> LastAutoInc() {
    Next();
    ExpectOpen();
    bool inMemory = false;
    // MEMORY in front of the table name is always read as the flag, so a table of that name must
    // be bracketed or quoted.
    if (IsKeyword(kwMemory)) {
      inMemory = true;
      Next();
    }
    std::string table = Name();
    ExpectComma();
    std::string field = Name();
    ExpectClose();
    auto node = std::make_unique<TTesExprNodeSystem>(eoLastAutoInc);
    // The host is passed on as it is, which means it can be null here; unlike Subquery, this
    // method does not refuse to work without one.
    node->SetAutoIncField(FHost, std::move(table), std::move(field), inMemory);
    return node;
  }

  // Not owned, and null when the caller supports no subqueries. The lexer and the clock are held
  // by reference and must outlive the parser.
  TTesExprHost* FHost;
  TTesLexer& FLexer;
  const TTesClock& FClock;
  int FDepth = 0;
};

}  // namespace

// Stops at the first token that cannot continue the condition and does not demand the end of the
// text. The caller has to check what is left in the lexer. The nesting count starts at zero for
// each call.
std::unique_ptr<TTesExprNode> ParseExprCondition(TTesExprHost* host, TTesLexer& lexer, const TTesClock& clock) {
  TTesExprParser parser(host, lexer, clock);
  return parser.Condition();
}

// Same contract as ParseExprCondition, but for a value: given "a = 1" it returns the field and
// leaves the lexer at the equals sign.
std::unique_ptr<TTesExprNode> ParseExprValue(TTesExprHost* host, TTesLexer& lexer, const TTesClock& clock) {
  TTesExprParser parser(host, lexer, clock);
  return parser.Value();
}

}  // namespace engine
