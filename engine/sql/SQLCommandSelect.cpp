#include "engine/sql/SQLCommandSelect.h"

#include <algorithm>
#include <cctype>

#include "engine/common/Exception.h"

namespace engine {

namespace {

// Ignores case, so "Name" equals "NAME". The size test must come first, because std::equal reads b
// for the whole length of a, and std::tolower is undefined for a negative char, hence the casts.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsStar(const TTesToken& token) { return token.Kind == ttWord && token.Text == "*"; }

void ParseAlias(TTesSQLParser& parser, std::string& alias, const TTesNativeError& error) {
  if (parser.AcceptKeyword(kwAs)) {
    alias = parser.ParseName(error);
  } else if (TTesSQLParser::IsPlainName(parser.Current())) {
    alias = parser.NameText(parser.Current());
    parser.Next();
  }
}

std::unique_ptr<TTesSQLTableRef> ParsePrimaryReference(TTesSQLParser& parser, const TTesNativeError& nameError) {
  auto ref = std::make_unique<TTesSQLTableRef>();
  if (parser.IsKind(ttOpenParenthesis)) {
    const TTesSQLParser::TDepthGuard guard(parser, parser.Current());
    // Tested while "(" is still current, before Next steps past it. It decides between a derived
    // table and a parenthesised reference such as (A JOIN B).
    const bool derived = parser.StartsQueryInParentheses();
    parser.Next();
    if (derived) {
      ref->RefKind = TTesSQLTableRef::TRefKind::Derived;
      ref->Query = std::make_unique<TTesSQLUnion>();
      ref->Query->Parse(parser);
    } else {
      ref = TesParseTableReference(parser, nameError);
    }
    parser.ExpectKind(ttCloseParenthesis, native::N30193, ")");
    ParseAlias(parser, ref->Table.Alias, nameError);
    return ref;
  }
  ref->Table = TTesSQLCommand::ParseTableName(parser, true, true, nameError, native::N30178);
  return ref;
}

std::vector<std::string> ParseColumnList(TTesSQLParser& parser, const TTesNativeError& nameError,
                                         const TTesNativeError& tokenError) {
  parser.ExpectKind(ttOpenParenthesis, tokenError, "(");
  std::vector<std::string> names;
  do {
    names.push_back(parser.ParseName(nameError));
  } while (parser.AcceptKind(ttComma));
  parser.ExpectKind(ttCloseParenthesis, tokenError, ")");
  return names;
}

// [ALL] [CORRESPONDING [BY (column, ...)]] after a set operator word.
void ParseSetOptions(TTesSQLParser& parser, TTesSQLQueryNode& node) {
  node.All = parser.AcceptKeyword(kwAll);
  if (parser.AcceptKeyword(kwCorresponding)) {
    node.Corresponding = true;
    if (parser.AcceptKeyword(kwBy)) node.CorrespondingBy = ParseColumnList(parser, native::N30163, native::N30193);
  }
}

std::unique_ptr<TTesSQLQueryNode> ParseQueryExpression(TTesSQLParser& parser);

// Reads one operand of a set operator. The parenthesised form returns the inner tree itself, which
// is how (A UNION B) INTERSECT C overrides the usual binding.
std::unique_ptr<TTesSQLQueryNode> ParseQueryPrimary(TTesSQLParser& parser) {
  auto node = std::make_unique<TTesSQLQueryNode>();
  if (parser.IsKind(ttOpenParenthesis)) {
    const TTesSQLParser::TDepthGuard guard(parser, parser.Current());
    parser.Next();
    node = ParseQueryExpression(parser);
    if (parser.IsKeyword(kwOrder)) {
      std::vector<TTesSQLSortSpec> order = TTesSQLCursorCommand::ParseOrderBy(parser);
      // An ORDER BY inside parentheses stays with its block; a whole set
      // operation in parentheses has nowhere to keep one.
      if (!node->Select) TTesSQLParser::FailExpected(native::N30193, ")", parser.Current());
      // In ((SELECT ... ORDER BY A) ORDER BY B) the outer list replaces the inner one, since both
      // pairs of parentheses return the same block.
      node->Select->OrderBy() = std::move(order);
    }
    parser.ExpectKind(ttCloseParenthesis, native::N30193, ")");
    return node;
  }
  if (!parser.IsKeyword(kwSelect)) TTesSQLParser::FailExpected(native::N30194, "SELECT", parser.Current());
  node->Select = std::make_unique<TTesSQLSelect>();
  node->Select->Parse(parser);
  return node;
}

std::unique_ptr<TTesSQLQueryNode> Combine(std::unique_ptr<TTesSQLQueryNode> left, TTesSetOperation operation,
                                          TTesSQLParser& parser, bool term) {
  auto node = std::make_unique<TTesSQLQueryNode>();
  node->Operation = operation;
  ParseSetOptions(parser, *node);
  node->Left = std::move(left);
  if (term) {
    node->Right = ParseQueryPrimary(parser);
  } else {
    // the right side of UNION binds INTERSECT first
    auto right = ParseQueryPrimary(parser);
    while (parser.AcceptKeyword(kwIntersect))
      right = Combine(std::move(right), TTesSetOperation::Intersect, parser, true);
    node->Right = std::move(right);
  }
  return node;
}

// There are two levels of precedence: INTERSECT binds first, then UNION, EXCEPT and MINUS group
// from left to right. A UNION B INTERSECT C EXCEPT D gives Except(Union(A, Intersect(B, C)), D).
std::unique_ptr<TTesSQLQueryNode> ParseQueryExpression(TTesSQLParser& parser) {
  auto node = ParseQueryPrimary(parser);
  while (parser.AcceptKeyword(kwIntersect)) node = Combine(std::move(node), TTesSetOperation::Intersect, parser, true);
  for (;;) {
    TTesSetOperation operation = TTesSetOperation::None;
    if (parser.IsKeyword(kwUnion)) {
      operation = TTesSetOperation::Union;
    } else if (parser.IsKeyword(kwExcept) || parser.IsKeyword(kwMinus)) {
      operation = TTesSetOperation::Except;
    } else {
      break;
    }
    parser.Next();
    node = Combine(std::move(node), operation, parser, false);
  }
  return node;
}

TTesSQLQueryNode& RightMost(TTesSQLQueryNode& node) { return node.Right ? RightMost(*node.Right) : node; }

// A node without a Select must have both sides, as Combine builds it; with one missing this would
// dereference null.
bool AnyInto(const TTesSQLQueryNode& node) {
  if (node.Select) return node.Select->Into().Present;
  return AnyInto(*node.Left) || AnyInto(*node.Right);
}

}  // namespace

std::vector<TTesSQLSortSpec> TTesSQLCursorCommand::ParseOrderBy(TTesSQLParser& parser) {
  parser.ExpectKeyword(kwOrder, native::N30188, "ORDER");
  parser.ExpectKeyword(kwBy, native::N30188, "BY");
  std::vector<TTesSQLSortSpec> specs;
  const TTesNativeError* itemError = &native::N30189;
  do {
    TTesSQLSortSpec spec;
    const TTesToken token = parser.Current();
    spec.Line = token.Line;
    spec.Column = token.Column;
    if (token.Kind == ttInteger) {
      const int64_t number = parser.ParseInteger(*itemError);
      // The range is tested on the 64-bit value, before the cast could cut it down: 0 and
      // 2147483648 both raise N20243. The width of the select list is compared later, in
      // TTesSQLUnion::Parse.
      if (number < 1 || number > INT32_MAX) RaiseTesError(native::N20243, number);
      spec.ColumnNumber = static_cast<int32_t>(number);
    } else {
      spec.Name = parser.ParseName(*itemError);
      if (parser.AcceptKind(ttPoint)) {
        spec.TableName = std::move(spec.Name);
        spec.Name = parser.ParseName(native::N30190);
      }
    }
    if (parser.AcceptKeyword(kwDesc)) {
      spec.Descending = true;
    } else {
      parser.AcceptKeyword(kwAsc);
    }
    specs.push_back(std::move(spec));
    itemError = &native::N30191;
  } while (parser.AcceptKind(ttComma));
  return specs;
}

// The clauses are accepted in this order only, and the list and FROM are required. ORDER BY is
// left unread because in A UNION B ORDER BY 1 it belongs to the whole expression.
void TTesSQLSelect::Parse(TTesSQLParser& parser) {
  parser.ExpectKeyword(kwSelect, native::N30156, "SELECT");
  if (parser.AcceptKeyword(kwDistinct)) {
    FQuantifier = TTesSetQuantifier::Distinct;
  } else if (parser.AcceptKeyword(kwAll)) {
    FQuantifier = TTesSetQuantifier::All;
  }
  if (parser.AcceptKeyword(kwTop)) {
    FTopCount = parser.ParseInteger(native::N30158);
    if (parser.AcceptKind(ttComma)) FFirstRow = parser.ParseInteger(native::N30159);
  }
  ParseSelectList(parser);
  if (parser.IsKeyword(kwInto)) ParseInto(parser);
  parser.ExpectKeyword(kwFrom, native::N30184, "FROM");
  FTables.push_back(TesParseTableReference(parser, native::N30180));
  while (parser.AcceptKind(ttComma)) FTables.push_back(TesParseTableReference(parser, native::N30181));
  if (parser.AcceptKeyword(kwWhere)) FWhere = parser.ParseCondition();
  if (parser.AcceptKeyword(kwGroup)) {
    parser.ExpectKeyword(kwBy, native::N30185, "BY");
    do {
      TTesSQLFieldRef field;
      field.FieldName = parser.ParseName(native::N30186);
      if (parser.AcceptKind(ttPoint)) {
        field.TableName = std::move(field.FieldName);
        field.FieldName = parser.ParseName(native::N30187);
      }
      FGroupBy.push_back(std::move(field));
    } while (parser.AcceptKind(ttComma));
  }
  if (parser.AcceptKeyword(kwHaving)) FHaving = parser.ParseCondition();
}

void TTesSQLSelect::ParseSelectList(TTesSQLParser& parser) {
  if (IsStar(parser.Current())) {
    FSelectAll = true;
    parser.Next();
    return;
  }
  const TTesNativeError* missingError = &native::N30164;
  do {
    const TTesToken token = parser.Current();
    if (token.Kind == ttNone || token.Kind == ttComma || TTesLexer::IsKeyword(token, kwFrom) ||
        TTesLexer::IsKeyword(token, kwInto)) {
      TTesSQLParser::Fail(*missingError, token);
    }
    TTesSQLSelectItem item;
    item.Line = token.Line;
    item.Column = token.Column;
    const TTesToken next = parser.Lexer().Peek();
    if (TTesSQLParser::IsName(token) && next.Kind == ttPoint) {
      const int32_t position = parser.Lexer().GetPosition();
      parser.Next();
      if (IsStar(parser.Next())) {
        item.AllFields = true;
        item.TableName = parser.NameText(token);
        parser.Next();
      } else {
        parser.Lexer().SetPosition(position);
      }
    }
    if (!item.AllFields) {
      item.Expression = parser.ParseValue();
      if (item.Expression->IsPlainField()) {
        const auto& field = static_cast<const TTesExprNodeField&>(item.Expression->Root());
        item.TableName = field.TableName();
        item.FieldName = field.FieldName();
      } else {
        item.IsExpression = true;
      }
      if (parser.AcceptKeyword(kwAs)) {
        item.Alias = parser.ParseName(native::N30162);
      } else if (TTesSQLParser::IsPlainName(parser.Current())) {
        item.Alias = parser.NameText(parser.Current());
        parser.Next();
      }
    }
    FItems.push_back(std::move(item));
    missingError = &native::N30163;
  } while (parser.AcceptKind(ttComma));
  NameRepeatedFields();
}

void TTesSQLSelect::NameRepeatedFields() {
  auto itemName = [](const TTesSQLSelectItem& item) -> std::string_view {
    return item.Alias.empty() ? std::string_view(item.FieldName) : std::string_view(item.Alias);
  };
  for (size_t i = 0; i < FItems.size(); ++i) {
    TTesSQLSelectItem& item = FItems[i];
    if (item.AllFields || item.IsExpression) continue;
    const bool repeated =
        std::any_of(FItems.begin(), FItems.begin() + static_cast<std::ptrdiff_t>(i), [&](const auto& earlier) {
          return !earlier.AllFields && !earlier.FieldName.empty() && SameName(earlier.FieldName, item.FieldName) &&
                 SameName(earlier.TableName, item.TableName);
        });
    if (!repeated) continue;
    item.IsExpression = true;
    if (!item.Alias.empty()) continue;
    for (int n = 1;; ++n) {
      const std::string candidate = platform::Format("%s_%d", {item.FieldName, n});
      const bool used = std::any_of(FItems.begin(), FItems.end(), [&](const auto& other) {
        return &other != &item && SameName(itemName(other), candidate);
      });
      if (!used) {
        item.Alias = candidate;
        break;
      }
    }
  }
}

void TTesSQLSelect::ParseInto(TTesSQLParser& parser) {
  parser.Next();
  FInto.Present = true;
  if (parser.IsKeyword(kwMemory) && TTesSQLParser::IsName(parser.Lexer().Peek())) {
    FInto.InMemory = true;
    parser.Next();
    if (parser.IsKeyword(kwImmediate) && TTesSQLParser::IsName(parser.Lexer().Peek())) {
      FInto.Immediate = true;
      parser.Next();
    }
  }
  const TTesToken nameToken = parser.Current();
  TTesSQLTableName name = ParseTableName(parser, false, false, native::N30182, native::N30178);
  TTesSQLParser::CheckStoredName(name.TableName, nameToken);
  FInto.DatabaseFile = std::move(name.DatabaseFile);
  FInto.TableName = std::move(name.TableName);
}

void TTesSQLUnion::Parse(TTesSQLParser& parser) {
  FRoot = ParseQueryExpression(parser);
  if (parser.IsKeyword(kwOrder)) {
    FOrderBy = ParseOrderBy(parser);
  } else {
    TTesSQLQueryNode& last = RightMost(*FRoot);
    // Moved, not copied, so the block no longer holds a sort of its own. When the expression has
    // its own ORDER BY, the block's list stays where it is.
    if (last.Select) FOrderBy = std::move(last.Select->OrderBy());
  }
  if (FRoot->Select) {
    // with a list of known width a column number past its end is refused now;
    // "*" leaves the check to the query's build
    const TTesSQLSelect& select = *FRoot->Select;
    const bool knownWidth = !select.SelectAll() && std::none_of(select.Items().begin(), select.Items().end(),
                                                                [](const auto& item) { return item.AllFields; });
    for (const TTesSQLSortSpec& spec : FOrderBy) {
      // SELECT A, B FROM T ORDER BY 3 is refused here, since 3 is more than 2 items. A sort by
      // name has column number -1 and passes.
      if (knownWidth && spec.ColumnNumber > static_cast<int32_t>(select.Items().size())) {
        RaiseTesError(native::N20243, spec.ColumnNumber);
      }
    }
    // The block's target is copied up so that the executor finds it on the union. Under set
    // operators an INTO in any leaf raises N20272 instead.
    FInto = FRoot->Select->Into();
  } else if (AnyInto(*FRoot)) {
    RaiseTesError(native::N20272);
  }
}

// Joins group to the left: A JOIN B JOIN C becomes Join(Join(A, B), C), with ref holding the tree
// so far. A join on the right side needs parentheses.
std::unique_ptr<TTesSQLTableRef> TesParseTableReference(TTesSQLParser& parser, const TTesNativeError& nameError) {
  std::unique_ptr<TTesSQLTableRef> ref = ParsePrimaryReference(parser, nameError);
  for (;;) {
    const bool natural = parser.AcceptKeyword(kwNatural);
    TTesJoinKind kind = TTesJoinKind::Inner;
    if (parser.AcceptKeyword(kwCross)) {
      kind = TTesJoinKind::Cross;
    } else if (parser.AcceptKeyword(kwInner)) {
      kind = TTesJoinKind::Inner;
    } else if (parser.AcceptKeyword(kwLeft)) {
      kind = TTesJoinKind::Left;
      parser.AcceptKeyword(kwOuter);
    } else if (parser.AcceptKeyword(kwRight)) {
      kind = TTesJoinKind::Right;
      parser.AcceptKeyword(kwOuter);
    } else if (parser.AcceptKeyword(kwFull)) {
      kind = TTesJoinKind::Full;
      parser.AcceptKeyword(kwOuter);
    } else if (!natural && !parser.IsKeyword(kwJoin) && !parser.IsKeyword(kwOuter)) {
      break;
    }
    if (parser.IsKeyword(kwOuter)) TTesSQLParser::FailExpected(native::N30175, "JOIN", parser.Current());
    parser.ExpectKeyword(kwJoin, native::N30175, "JOIN");
    auto join = std::make_unique<TTesSQLTableRef>();
    join->RefKind = TTesSQLTableRef::TRefKind::Join;
    join->JoinKind = kind;
    join->Natural = natural;
    join->Left = std::move(ref);
    join->Right = ParsePrimaryReference(parser, native::N30176);
    // CROSS and NATURAL joins take no condition here, so an ON after them is left unread for the
    // caller. The other kinds may have ON, USING or neither.
    if (kind != TTesJoinKind::Cross && !natural) {
      if (parser.AcceptKeyword(kwOn)) {
        join->On = parser.ParseCondition();
      } else if (parser.AcceptKeyword(kwUsing)) {
        join->Using = ParseColumnList(parser, native::N30183, native::N30177);
      }
    }
    ref = std::move(join);
  }
  return ref;
}

// ---- copies for another run ------------------------------------------------------

namespace {

std::unique_ptr<TTesExpression> CloneExpression(const std::unique_ptr<TTesExpression>& expression,
                                                const TTesParamValues& values) {
  return expression ? expression->Clone(values) : nullptr;
}

std::unique_ptr<TTesSQLQueryNode> CloneQueryNode(const TTesSQLQueryNode& node, const TTesParamValues& values) {
  auto copy = std::make_unique<TTesSQLQueryNode>();
  if (node.Select) copy->Select = node.Select->CloneSelect(values);
  copy->Operation = node.Operation;
  copy->All = node.All;
  copy->Corresponding = node.Corresponding;
  copy->CorrespondingBy = node.CorrespondingBy;
  if (node.Left) copy->Left = CloneQueryNode(*node.Left, values);
  if (node.Right) copy->Right = CloneQueryNode(*node.Right, values);
  return copy;
}

}  // namespace

std::unique_ptr<TTesSQLTableRef> TesCloneTableReference(const TTesSQLTableRef& ref, const TTesParamValues& values) {
  auto copy = std::make_unique<TTesSQLTableRef>();
  copy->RefKind = ref.RefKind;
  copy->Table = ref.Table;
  if (ref.Query) copy->Query = ref.Query->CloneQuery(values);
  copy->JoinKind = ref.JoinKind;
  copy->Natural = ref.Natural;
  if (ref.Left) copy->Left = TesCloneTableReference(*ref.Left, values);
  if (ref.Right) copy->Right = TesCloneTableReference(*ref.Right, values);
  copy->On = CloneExpression(ref.On, values);
  copy->Using = ref.Using;
  return copy;
}

void TTesSQLCursorCommand::CopyCursorPart(TTesSQLCursorCommand& copy) const {
  copy.FOrderBy = FOrderBy;
  copy.FInto = FInto;
}

std::unique_ptr<TTesSQLSelect> TTesSQLSelect::CloneSelect(const TTesParamValues& values) const {
  auto copy = std::make_unique<TTesSQLSelect>();
  CopyCursorPart(*copy);
  copy->FQuantifier = FQuantifier;
  copy->FTopCount = FTopCount;
  copy->FFirstRow = FFirstRow;
  copy->FSelectAll = FSelectAll;
  copy->FItems.reserve(FItems.size());
  for (const TTesSQLSelectItem& item : FItems) {
    TTesSQLSelectItem& target = copy->FItems.emplace_back();
    target.Expression = CloneExpression(item.Expression, values);
    target.TableName = item.TableName;
    target.FieldName = item.FieldName;
    target.AllFields = item.AllFields;
    target.IsExpression = item.IsExpression;
    target.Alias = item.Alias;
    target.Line = item.Line;
    target.Column = item.Column;
  }
  copy->FTables.reserve(FTables.size());
  for (const auto& ref : FTables) copy->FTables.push_back(TesCloneTableReference(*ref, values));
  copy->FWhere = CloneExpression(FWhere, values);
  copy->FGroupBy = FGroupBy;
  copy->FHaving = CloneExpression(FHaving, values);
  return copy;
}

std::unique_ptr<TTesSQLUnion> TTesSQLUnion::CloneQuery(const TTesParamValues& values) const {
  auto copy = std::make_unique<TTesSQLUnion>();
  CopyCursorPart(*copy);
  if (FRoot) copy->FRoot = CloneQueryNode(*FRoot, values);
  return copy;
}

}  // namespace engine
