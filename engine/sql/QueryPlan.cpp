#include "engine/sql/QueryPlan.h"

#include <algorithm>
#include <optional>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/sql/AOGroupBy.h"
#include "engine/sql/AOJoin.h"
#include "engine/sql/AOSQLTopRowCount.h"
#include "engine/sql/AOTable.h"
#include "engine/sql/AOTableExpr.h"
#include "engine/sql/AOUnion.h"
#include "engine/sql/Expression.h"
#include "engine/sql/SQLProcessor.h"
#include "engine/sql/TableLockSet.h"
#include "platform/core/Collation.h"

namespace engine {

namespace {

TTesAdvancedType TypeOf(const TTesExprNode& node) {
  try {
    return node.ResultType();
  } catch (const ETesException&) {
    return atUnknown;  // settled from the values once the rows are known
  }
}

// Whether every field a conjunct reads is an output field of op (a field of an
// enclosing query's row is a value here).
bool Covers(const TTesAO& op, TTesExprNode& conjunct) {
  for (TTesExprNodeField* field : TTesExpression::FieldsOf(conjunct)) {
    if (field->IsOuter()) continue;
    try {
      if (op.FindField(field->TableName(), field->FieldName()) < 0) return false;
    } catch (const ETesException&) {
      // ambiguous here: binding reports it where the conjunct lands
    }
  }
  return true;
}

// Places a conjunct on the lowest operator that covers it; false when none does.
bool Place(TTesAO& op, TTesExprNode& conjunct) {
  if (op.Kind() == TTesAOKind::Join) {
    const TTesJoinKind kind = static_cast<TTesAOJoin&>(op).JoinKind();
    // a side that an outer join extends with NULLs must see the condition after
    // the join, or the NULL-extended rows would escape it
    if (kind != TTesJoinKind::Right && kind != TTesJoinKind::Full && Covers(*op.Left(), conjunct)) {
      return Place(*op.Left(), conjunct);
    }
    if (kind != TTesJoinKind::Left && kind != TTesJoinKind::Full && Covers(*op.Right(), conjunct)) {
      return Place(*op.Right(), conjunct);
    }
  }
  if (!Covers(op, conjunct)) return false;
  op.AddCondition(conjunct);
  return true;
}

bool HasSubquery(TTesExprNode& node) {
  bool found = false;
  node.ForEach([&found](TTesExprNode& each) { found = found || each.Operator() == eoSubquery; });
  return found;
}

// The fields an expression reads outside its aggregates.
void PlainFieldsOf(TTesExprNode& node, std::vector<TTesExprNodeField*>& fields) {
  if (node.Operator() >= eoSum && node.Operator() <= eoCountAll) return;
  if (node.Operator() == eoField && !static_cast<TTesExprNodeField&>(node).IsOuter()) {
    fields.push_back(static_cast<TTesExprNodeField*>(&node));
  }
  for (int i = 0; i < node.OperandCount(); ++i) PlainFieldsOf(node.Operand(i), fields);
}

int RequireField(const TTesAO& input, const std::string& tableName, const std::string& fieldName) {
  const int index = input.FindField(tableName, fieldName);
  if (index >= 0) return index;
  if (tableName.empty()) RaiseTesError(native::N10305, fieldName);
  RaiseTesError(native::N10341, fieldName, tableName);
}

// A select item that is a field of an enclosing query's row: computed here.
bool ReadsOuterRow(const TTesSQLSelectItem& item) {
  return item.Expression && item.Expression->IsParsed() && item.Expression->IsPlainField() &&
         static_cast<TTesExprNodeField&>(item.Expression->Root()).IsOuter();
}

bool IsComputed(const TTesSQLSelectItem& item) { return item.IsExpression || ReadsOuterRow(item); }

// The field of source a reference names: -1 when none, 10405 when two fit.
int FindIn(TTesFieldSource& source, const TTesExprNodeField& ref) {
  int found = -1;
  for (int i = 0; i < source.FieldCount(); ++i) {
    if (!platform::SameName(source.FieldName(i), ref.FieldName())) continue;
    if (!ref.TableName().empty() && !platform::SameName(source.TableName(i), ref.TableName())) continue;
    if (found >= 0) RaiseTesError(native::N10405, ref.QualifiedName());
    found = i;
  }
  return found;
}

// A copy of an input field as an output field.
TTesAOField CopyOf(const TTesAO& input, int index) {
  TTesAOField field = input.Fields()[static_cast<size_t>(index)];
  field.Expression = nullptr;
  field.IsExpression = false;
  field.SourceField = index;
  field.Visible = true;
  return field;
}

// The select list as output fields over input: copies and computed fields.
std::vector<TTesAOField> ProjectionOf(const TTesSQLSelect& select, const TTesAO& input) {
  std::vector<TTesAOField> fields;
  fields.reserve(select.SelectAll() ? input.Fields().size() : select.Items().size());
  auto addAll = [&](const std::string& qualifier) {
    for (int index : input.VisibleFields()) {
      if (!qualifier.empty() && !platform::SameName(input.Fields()[static_cast<size_t>(index)].TableName, qualifier)) {
        continue;
      }
      fields.push_back(CopyOf(input, index));
    }
  };
  if (select.SelectAll()) {
    addAll("");
    return fields;
  }
  int computed = 0;
  for (const TTesSQLSelectItem& item : select.Items()) {
    if (item.AllFields) {
      addAll(item.TableName);
      continue;
    }
    if (!IsComputed(item)) {
      TTesAOField field = CopyOf(input, RequireField(input, item.TableName, item.FieldName));
      if (!item.Alias.empty()) field.Name = item.Alias;
      fields.push_back(std::move(field));
      continue;
    }
    TTesAOField field;
    ++computed;
    field.Name = item.Alias.empty() ? "Expr" + std::to_string(computed) : item.Alias;
    field.IsExpression = true;
    field.Expression = &item.Expression->Root();
    field.Type = TypeOf(*field.Expression);
    // a repeated plain field copies its source's declaration
    if (item.Expression->IsPlainField() && !ReadsOuterRow(item)) {
      auto& ref = static_cast<TTesExprNodeField&>(item.Expression->Root());
      const int index = RequireField(input, ref.TableName(), ref.FieldName());
      field.Type = input.Fields()[static_cast<size_t>(index)].Type;
      field.Size = input.Fields()[static_cast<size_t>(index)].Size;
      field.FieldName = input.Fields()[static_cast<size_t>(index)].FieldName;
      field.TableName = input.Fields()[static_cast<size_t>(index)].TableName;
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

std::vector<TTesAO::TOrderItem> OrderItemsOf(const std::vector<TTesSQLSortSpec>& order) {
  std::vector<TTesAO::TOrderItem> items;
  for (const TTesSQLSortSpec& sortItem : order) {
    items.push_back({sortItem.TableName, sortItem.Name, sortItem.ColumnNumber, sortItem.Descending});
  }
  return items;
}

// ORDER BY may name input fields the select list leaves out: they join the
// output hidden.
void AddHiddenOrderFields(TTesAO& top, const TTesAO& input, const std::vector<TTesSQLSortSpec>& order) {
  for (const TTesSQLSortSpec& sortItem : order) {
    if (sortItem.ColumnNumber >= 0 || top.FindField(sortItem.TableName, sortItem.Name) >= 0) continue;
    const bool bySourceName = std::any_of(top.Fields().begin(), top.Fields().end(), [&](const TTesAOField& f) {
      return !f.FieldName.empty() && platform::SameName(f.FieldName, sortItem.Name);
    });
    if (bySourceName) continue;
    const int index = input.FindField(sortItem.TableName, sortItem.Name);
    if (index < 0) continue;  // SetOrder reports it
    TTesAOField field = CopyOf(input, index);
    field.Visible = false;
    top.Fields().push_back(std::move(field));
  }
}

// Whether ORDER BY names a field the select list leaves out: a live DISTINCT
// shows the first of each run of equal shown values, which such a sort would
// scatter.
bool OrdersOnUnselected(const TTesSQLSelect& select, const std::vector<TTesSQLSortSpec>* order) {
  if (order == nullptr || select.SelectAll()) return false;
  for (const TTesSQLSortSpec& sortItem : *order) {
    if (sortItem.ColumnNumber >= 0) continue;
    const bool selected = std::any_of(select.Items().begin(), select.Items().end(), [&](const TTesSQLSelectItem& item) {
      return item.AllFields || platform::SameName(item.Alias, sortItem.Name) ||
             platform::SameName(item.FieldName, sortItem.Name);
    });
    if (!selected) return true;
  }
  return false;
}

void VisitExpressions(TTesSQLTableRef& ref, const std::function<void(TTesExprNode&)>& visit) {
  if (ref.On && ref.On->IsParsed()) visit(ref.On->Root());
  if (ref.Left) VisitExpressions(*ref.Left, visit);
  if (ref.Right) VisitExpressions(*ref.Right, visit);
}

// ---- the order of the FROM list's joins --------------------------------------

// The units a FROM list joins: its references, and the sides of a cross join
// among them, in the order of the text.
void CollectUnits(TTesSQLTableRef& ref, std::vector<TTesSQLTableRef*>& units) {
  if (ref.RefKind == TTesSQLTableRef::TRefKind::Join && ref.JoinKind == TTesJoinKind::Cross && !ref.Natural &&
      !ref.On && ref.Using.empty()) {
    CollectUnits(*ref.Left, units);
    CollectUnits(*ref.Right, units);
    return;
  }
  units.push_back(&ref);
}

// The unit whose output has the field a reference names: -1 when none or more
// than one does (or the name fits two fields of one).
int UnitOf(const std::vector<std::unique_ptr<TTesAO>>& units, const TTesExprNodeField& field) {
  int found = -1;
  for (size_t u = 0; u < units.size(); ++u) {
    try {
      if (units[u]->FindField(field.TableName(), field.FieldName()) < 0) continue;
    } catch (const ETesException&) {
      return -1;
    }
    if (found >= 0) return -1;
    found = static_cast<int>(u);
  }
  return found;
}

// The kinds of value whose order the join compares as the comparison does.
int CompareFamily(TTesAdvancedType type) {
  if (IsStringType(type)) return 1;
  if (IsIntegerType(type) || IsAutoIncType(type) || IsFloatType(type)) return 2;
  return 0;
}

// A WHERE equality of a field of one unit with a field of another.
struct TJoinEdge {
  size_t Conjunct = 0;
  int Units[2] = {-1, -1};
  TTesExprNodeField* Fields[2] = {nullptr, nullptr};
};

std::optional<TJoinEdge> JoinEdgeOf(const std::vector<std::unique_ptr<TTesAO>>& units, TTesExprNode& node) {
  // a comparison that ignores case, compares partially or matches NULLs orders
  // its values otherwise than the join's keys
  if (node.Operator() != eoEqual || node.OperandCount() != 2 || node.CaseInsensitive() || node.Partial() ||
      !node.NullAware()) {
    return std::nullopt;
  }
  if (node.Operand(0).Operator() != eoField || node.Operand(1).Operator() != eoField) return std::nullopt;
  TJoinEdge edge;
  for (int side = 0; side < 2; ++side) {
    auto& field = static_cast<TTesExprNodeField&>(node.Operand(side));
    if (field.IsOuter()) return std::nullopt;
    edge.Fields[side] = &field;
    edge.Units[side] = UnitOf(units, field);
    if (edge.Units[side] < 0) return std::nullopt;
  }
  if (edge.Units[0] == edge.Units[1]) return std::nullopt;
  auto typeOf = [&](int side) {
    const TTesAO& unit = *units[static_cast<size_t>(edge.Units[side])];
    const int index = unit.FindField(edge.Fields[side]->TableName(), edge.Fields[side]->FieldName());
    return unit.Fields()[static_cast<size_t>(index)].Type;
  };
  const int family = CompareFamily(typeOf(0));
  if (family == 0 || family != CompareFamily(typeOf(1))) return std::nullopt;
  return edge;
}

// The rows a unit is expected to give: a table's record count, less for each
// condition on it alone; a derived table or a join of its own counts as large.
double EstimatedRows(TTesAO& unit, int conditions) {
  double rows = 1e6;
  if (unit.Kind() == TTesAOKind::Table) rows = static_cast<double>(static_cast<TTesAOTable&>(unit).BaseRecordCount());
  for (int i = 0; i < conditions; ++i) rows /= 4;
  return std::max(rows, 1.0);
}

}  // namespace

namespace {

void AddBaseTables(const TTesAO& op, const TTesSQLContext& context, TTesTableLockSet& locks) {
  if (op.Kind() == TTesAOKind::Table) {
    const TTesSQLTableName& name = static_cast<const TTesAOTable&>(op).Name();
    locks.Add(context.DatabaseOf(name), name.TableName);
  }
  if (op.Left() != nullptr) AddBaseTables(*op.Left(), context, locks);
  if (op.Right() != nullptr) AddBaseTables(*op.Right(), context, locks);
}

void VisitQueryExpressions(const TTesSQLQueryNode& node, const std::function<void(TTesExprNode&)>& visit);

// Every expression of a query, derived tables included (not those of the
// subqueries inside them, which are planned on their own).
void VisitQueryExpressions(TTesSQLUnion& query, const std::function<void(TTesExprNode&)>& visit) {
  VisitQueryExpressions(query.Root(), visit);
}

void VisitTableExpressions(TTesSQLTableRef& ref, const std::function<void(TTesExprNode&)>& visit) {
  if (ref.On && ref.On->IsParsed()) visit(ref.On->Root());
  if (ref.Query) VisitQueryExpressions(*ref.Query, visit);
  if (ref.Left) VisitTableExpressions(*ref.Left, visit);
  if (ref.Right) VisitTableExpressions(*ref.Right, visit);
}

void VisitQueryExpressions(const TTesSQLQueryNode& node, const std::function<void(TTesExprNode&)>& visit) {
  if (node.Left) VisitQueryExpressions(*node.Left, visit);
  if (node.Right) VisitQueryExpressions(*node.Right, visit);
  if (!node.Select) return;
  TTesSQLSelect& select = *node.Select;
  for (const TTesSQLSelectItem& item : select.Items()) {
    if (item.Expression && item.Expression->IsParsed()) visit(item.Expression->Root());
  }
  if (select.Where() != nullptr && select.Where()->IsParsed()) visit(select.Where()->Root());
  if (select.Having() != nullptr && select.Having()->IsParsed()) visit(select.Having()->Root());
  for (const auto& ref : select.Tables()) VisitTableExpressions(*ref, visit);
}

}  // namespace

void TTesQueryPlan::Open(TTesAO& top, const TTesSQLContext& context) {
  TTesTableLockSet locks(context.Session, tlmReadState, context.LockWait);
  AddBaseTables(top, context, locks);
  locks.Acquire(kTesQueryReadLockRetry, native::N20225);
  try {
    top.Open(context);
  } catch (...) {
    try {
      locks.Release();
    } catch (const ETesException&) {
      // the open's own failure is the one to report
    }
    throw;
  }
  locks.Release();
}

void TTesQueryPlan::InstallSubqueryRunners(TTesExprNode& root, const TTesSQLContext& context,
                                           const TTesOuterScopes& outer, std::shared_ptr<bool> owner) {
  root.ForEach([&context, &outer, &owner](TTesExprNode& node) {
    if (node.Operator() != eoSubquery) return;
    auto* subquery = dynamic_cast<TTesSQLSubquery*>(&static_cast<TTesExprNodeSubquery&>(node).Subquery());
    if (subquery == nullptr) return;
    // an uncorrelated subquery gives the same rows for every evaluation
    auto cache = std::make_shared<std::optional<std::vector<TTesVariant>>>();
    subquery->SetRunner([context, outer, owner, cache, subquery](TTesSQLUnion& query) {
      if (cache->has_value()) return **cache;
      TTesOuterScopes scopes;
      if (subquery->OuterSource() != nullptr) scopes.push_back({subquery->OuterSource(), owner});
      scopes.insert(scopes.end(), outer.begin(), outer.end());
      bool correlated = false;
      std::vector<TTesVariant> values = RunSubquery(query, context, std::move(scopes), correlated);
      if (!correlated) *cache = values;
      return values;
    });
  });
}

std::vector<TTesVariant> TTesQueryPlan::RunSubquery(TTesSQLUnion& query, const TTesSQLContext& context,
                                                    TTesOuterScopes scopes, bool& correlated) {
  // the previous run's operators are gone: nothing may still point at them
  VisitQueryExpressions(query, [](TTesExprNode& root) {
    for (TTesExprNodeField* field : TTesExpression::FieldsOf(root)) field->Unbind();
  });
  TTesQueryPlan plan(context, std::move(scopes));
  std::unique_ptr<TTesAO> top = plan.Build(query, false);
  Open(*top, context);
  std::vector<TTesVariant> values;
  const std::vector<int> visible = top->VisibleFields();
  if (!visible.empty()) {
    for (bool more = top->First(); more; more = top->Next()) {
      TTesVariant value;
      top->GetFieldValue(visible.front(), value);
      values.push_back(std::move(value));
    }
  }
  top->Close();
  // read after the open: a subquery nested deeper may have found the outer row
  correlated = plan.Correlated();
  return values;
}

void TTesQueryPlan::InstallRunners(TTesSQLSelect& select) {
  auto install = [this](TTesExprNode& root) { InstallSubqueryRunners(root, FContext, FOuter, FCorrelated); };
  for (const TTesSQLSelectItem& item : select.Items()) {
    if (item.Expression && item.Expression->IsParsed()) install(item.Expression->Root());
  }
  if (select.Where() != nullptr) install(select.Where()->Root());
  if (select.Having() != nullptr) install(select.Having()->Root());
  for (const auto& ref : select.Tables()) VisitExpressions(*ref, install);
}

void TTesQueryPlan::ResolveOuterReferences(TTesSQLSelect& select, const TTesAO& leaves) {
  if (FOuter.empty()) return;
  auto resolve = [&](TTesExprNode& root) {
    for (TTesExprNodeField* field : TTesExpression::FieldsOf(root)) {
      try {
        if (leaves.FindField(field->TableName(), field->FieldName()) >= 0) continue;
      } catch (const ETesException&) {
        continue;  // ambiguous among the subquery's own tables: binding reports it
      }
      const bool isAlias =
          field->TableName().empty() && !select.SelectAll() &&
          std::any_of(select.Items().begin(), select.Items().end(), [&](const TTesSQLSelectItem& item) {
            return !item.Alias.empty() && platform::SameName(item.Alias, field->FieldName());
          });
      if (isAlias) continue;
      for (size_t k = 0; k < FOuter.size(); ++k) {
        const int index = FindIn(*FOuter[k].Source, *field);
        if (index < 0) continue;
        field->BindOuter(*FOuter[k].Source, index);
        *FCorrelated = true;
        // the plans between this one and the row's owner depend on that row too
        for (size_t j = 0; j < k; ++j) {
          if (FOuter[j].OwnerCorrelated) *FOuter[j].OwnerCorrelated = true;
        }
        break;
      }
    }
  };
  for (const TTesSQLSelectItem& item : select.Items()) {
    if (item.Expression && item.Expression->IsParsed()) resolve(item.Expression->Root());
  }
  if (select.Where() != nullptr && select.Where()->IsParsed()) resolve(select.Where()->Root());
  if (select.Having() != nullptr && select.Having()->IsParsed()) resolve(select.Having()->Root());
  for (const auto& ref : select.Tables()) VisitExpressions(*ref, resolve);
}

std::unique_ptr<TTesAO> TTesQueryPlan::Build(TTesSQLUnion& query, bool live) {
  const TTesSQLQueryNode& root = query.Root();
  if (root.Select) return BuildSelect(*root.Select, &query.OrderBy(), live);
  std::unique_ptr<TTesAO> top = BuildNode(root, nullptr, false);
  if (!query.OrderBy().empty()) top->SetOrder(OrderItemsOf(query.OrderBy()));
  return top;
}

std::unique_ptr<TTesAO> TTesQueryPlan::BuildNode(const TTesSQLQueryNode& node,
                                                 const std::vector<TTesSQLSortSpec>* order, bool live) {
  if (node.Select) return BuildSelect(*node.Select, order, live);
  std::unique_ptr<TTesAO> left = BuildNode(*node.Left, nullptr, false);
  std::unique_ptr<TTesAO> right = BuildNode(*node.Right, nullptr, false);
  return std::make_unique<TTesAOUnion>(std::move(left), std::move(right), static_cast<int>(node.Operation), node.All,
                                       node.Corresponding, node.CorrespondingBy);
}

std::unique_ptr<TTesAO> TTesQueryPlan::BuildReference(TTesSQLTableRef& ref) {
  switch (ref.RefKind) {
    case TTesSQLTableRef::TRefKind::Table: return std::make_unique<TTesAOTable>(FContext, ref.Table);
    case TTesSQLTableRef::TRefKind::Derived: {
      TTesQueryPlan inner(FContext, FOuter);
      inner.FCorrelated = FCorrelated;  // an outer name read inside it is read by this block
      std::unique_ptr<TTesAO> derived = inner.Build(*ref.Query, false);
      const std::vector<int> visible = derived->VisibleFields();
      if (visible.size() != derived->Fields().size()) {
        // the outer query sees only what the derived table selects
        auto shown = std::make_unique<TTesAOTableExpr>(std::move(derived));
        for (int index : visible) shown->Fields().push_back(CopyOf(*shown->Left(), index));
        derived = std::move(shown);
      }
      if (!ref.Table.Alias.empty()) {
        for (TTesAOField& field : derived->Fields()) field.TableName = ref.Table.Alias;
      }
      return derived;
    }
    case TTesSQLTableRef::TRefKind::Join: break;
  }
  std::unique_ptr<TTesAO> left = BuildReference(*ref.Left);
  std::unique_ptr<TTesAO> right = BuildReference(*ref.Right);
  return std::make_unique<TTesAOJoin>(std::move(left), std::move(right), ref.JoinKind, ref.Natural, ref.On.get(),
                                      ref.Using);
}

std::unique_ptr<TTesAO> TTesQueryPlan::BuildFromList(TTesSQLSelect& select, std::vector<size_t>& joinConjuncts) {
  std::vector<TTesSQLTableRef*> refs;
  for (const auto& ref : select.Tables()) CollectUnits(*ref, refs);
  std::vector<std::unique_ptr<TTesAO>> units;
  units.reserve(refs.size());
  for (TTesSQLTableRef* ref : refs) units.push_back(BuildReference(*ref));
  if (units.size() == 1) return std::move(units.front());

  // the graph of the WHERE equalities between units, and the conditions on
  // one unit alone
  std::vector<TJoinEdge> edges;
  std::vector<int> conditions(units.size(), 0);
  TTesExpression* where = select.Where();
  if (where != nullptr && where->IsParsed()) {
    std::vector<TTesConjunct>& conjuncts = where->SplitForPushDown();
    for (size_t i = 0; i < conjuncts.size(); ++i) {
      TTesExprNode& conjunct = *conjuncts[i].Node;
      if (HasSubquery(conjunct)) continue;
      if (std::optional<TJoinEdge> edge = JoinEdgeOf(units, conjunct)) {
        edge->Conjunct = i;
        edges.push_back(*edge);
        continue;
      }
      std::vector<TTesExprNodeField*> fields = TTesExpression::FieldsOf(conjunct);
      if (fields.empty()) continue;
      const int unit = UnitOf(units, *fields.front());
      const bool alone = unit >= 0 && std::all_of(fields.begin(), fields.end(), [&](TTesExprNodeField* field) {
                           return !field->IsOuter() && UnitOf(units, *field) == unit;
                         });
      if (alone) ++conditions[static_cast<size_t>(unit)];
    }
  }
  std::vector<double> estimates;
  for (size_t u = 0; u < units.size(); ++u) estimates.push_back(EstimatedRows(*units[u], conditions[u]));

  // greedy: the smallest unit first, then always the smallest one joined to
  // those taken by an equality; a cross product only when none is
  std::vector<bool> taken(units.size(), false);
  std::vector<size_t> order;
  auto joined = [&](size_t u) {
    return std::any_of(edges.begin(), edges.end(), [&](const TJoinEdge& e) {
      for (int side = 0; side < 2; ++side) {
        if (static_cast<size_t>(e.Units[side]) == u && taken[static_cast<size_t>(e.Units[1 - side])]) return true;
      }
      return false;
    });
  };
  while (order.size() < units.size()) {
    std::optional<size_t> best;
    for (const bool needJoin : {true, false}) {
      for (size_t u = 0; u < units.size(); ++u) {
        if (taken[u] || (needJoin && (order.empty() || !joined(u)))) continue;
        if (!best || estimates[u] < estimates[*best]) best = u;
      }
      if (best) break;
    }
    taken[*best] = true;
    order.push_back(*best);
  }

  // the joins in that order, each taking the equalities to the units before it
  std::vector<size_t> widths;
  for (const auto& unit : units) widths.push_back(unit->Fields().size());
  std::fill(taken.begin(), taken.end(), false);
  std::unique_ptr<TTesAO> top = std::move(units[order.front()]);
  taken[order.front()] = true;
  for (size_t k = 1; k < order.size(); ++k) {
    const size_t next = order[k];
    std::unique_ptr<TTesAO> right = std::move(units[next]);
    auto join = std::make_unique<TTesAOJoin>(std::move(top), std::move(right), TTesJoinKind::Cross, false, nullptr,
                                             std::vector<std::string>());
    for (const TJoinEdge& edge : edges) {
      for (int side = 0; side < 2; ++side) {
        if (static_cast<size_t>(edge.Units[side]) != next || !taken[static_cast<size_t>(edge.Units[1 - side])]) {
          continue;
        }
        const TTesExprNodeField& inner = *edge.Fields[side];
        const TTesExprNodeField& outer = *edge.Fields[1 - side];
        join->AddJoinFields(join->Left()->FindField(outer.TableName(), outer.FieldName()),
                            join->Right()->FindField(inner.TableName(), inner.FieldName()));
        joinConjuncts.push_back(edge.Conjunct);
      }
    }
    taken[next] = true;
    top = std::move(join);
  }

  // the fields in the order of FROM
  bool reordered = false;
  for (size_t k = 0; k < order.size(); ++k) reordered = reordered || order[k] != k;
  if (reordered) {
    std::vector<size_t> start(units.size(), 0);  // where each unit's fields begin in the join's rows
    size_t offset = 0;
    for (size_t u : order) {
      start[u] = offset;
      offset += widths[u];
    }
    std::vector<int> fields;
    for (size_t u = 0; u < units.size(); ++u) {
      for (size_t f = 0; f < widths[u]; ++f) fields.push_back(static_cast<int>(start[u] + f));
    }
    static_cast<TTesAOJoin&>(*top).SetOutputOrder(fields);
  }
  return top;
}

std::unique_ptr<TTesAO> TTesQueryPlan::BuildSelect(TTesSQLSelect& select, const std::vector<TTesSQLSortSpec>* order,
                                                   bool live) {
  InstallRunners(select);

  // 1. leaves, joined in the order the WHERE equalities suggest
  std::vector<size_t> joinConjuncts;
  std::unique_ptr<TTesAO> top = BuildFromList(select, joinConjuncts);
  if (top->Kind() != TTesAOKind::Table && top->Kind() != TTesAOKind::Join) {
    // a derived table alone: its own conditions and limit come first, WHERE after
    auto pass = std::make_unique<TTesAOTableExpr>(std::move(top));
    TTesAO& input = *pass->Left();
    for (int i = 0; i < input.FieldCount(); ++i) pass->Fields().push_back(CopyOf(input, i));
    for (size_t i = 0; i < pass->Fields().size(); ++i) pass->Fields()[i].Visible = input.Fields()[i].Visible;
    top = std::move(pass);
  }
  ResolveOuterReferences(select, *top);

  // 2. WHERE conjuncts, each as low as it goes
  TTesExpression* where = select.Where();
  if (where != nullptr) {
    std::vector<TTesConjunct>& conjuncts = where->SplitForPushDown();
    for (size_t i = 0; i < conjuncts.size(); ++i) {
      TTesExprNode& conjunct = *conjuncts[i].Node;
      if (std::find(joinConjuncts.begin(), joinConjuncts.end(), i) != joinConjuncts.end()) {
        where->MarkPlaced(i);  // a join key already
        continue;
      }
      // A subquery may name fields of any table of this block, which its own
      // planning only finds out when it runs: it sees the whole row.
      if (HasSubquery(conjunct)) {
        if (Covers(*top, conjunct)) {
          top->AddCondition(conjunct);
          where->MarkPlaced(i);
        }
        continue;
      }
      if (Place(*top, conjunct)) where->MarkPlaced(i);
    }
  }

  // SELECT * of one table shows the table's own field names, which its
  // definitions keep unique already
  const bool namesUnique = select.SelectAll() && top->Kind() == TTesAOKind::Table;
  const bool grouping =
      !select.GroupBy().empty() ||
      std::any_of(select.Items().begin(), select.Items().end(),
                  [](const TTesSQLSelectItem& item) { return item.Expression && item.Expression->IsAggregate(); }) ||
      (select.Having() != nullptr && select.Having()->IsAggregate());
  const bool anyExpression = std::any_of(select.Items().begin(), select.Items().end(),
                                         [](const TTesSQLSelectItem& item) { return IsComputed(item); });

  if (grouping) {
    // 3. a GROUP BY name that is the alias of a computed item: the item is
    // computed below the group operator, which then groups on its value
    // (or by the name "Expr<n>" the select list gives it when it has no alias)
    std::vector<std::pair<const TTesSQLSelectItem*, std::string>> computedGroups;
    for (const TTesSQLFieldRef& ref : select.GroupBy()) {
      if (!ref.TableName.empty() || top->FindField("", ref.FieldName) >= 0) continue;
      int computed = 0;
      for (const TTesSQLSelectItem& item : select.Items()) {
        if (item.AllFields || !IsComputed(item)) continue;
        ++computed;
        const std::string name = item.Alias.empty() ? "Expr" + std::to_string(computed) : item.Alias;
        if (!item.Expression->IsAggregate() && platform::SameName(name, ref.FieldName)) {
          const bool known = std::any_of(computedGroups.begin(), computedGroups.end(),
                                         [&](const auto& group) { return group.first == &item; });
          if (!known) computedGroups.emplace_back(&item, name);
          break;
        }
      }
    }
    if (!computedGroups.empty()) {
      auto computed = std::make_unique<TTesAOTableExpr>(std::move(top));
      TTesAO& source = *computed->Left();
      for (int i = 0; i < source.FieldCount(); ++i) {
        computed->Fields().push_back(CopyOf(source, i));
        computed->Fields().back().Visible = source.Fields()[static_cast<size_t>(i)].Visible;
      }
      for (const auto& [item, name] : computedGroups) {
        TTesAOField field;
        field.Name = name;
        field.IsExpression = true;
        field.Expression = &item->Expression->Root();
        field.Type = TypeOf(*field.Expression);
        computed->Fields().push_back(std::move(field));
      }
      top = std::move(computed);
    }

    // 5. one row per group, computing the select list
    std::vector<int> groupFields;
    for (size_t i = 0; i < select.GroupBy().size(); ++i) {
      const TTesSQLFieldRef& ref = select.GroupBy()[i];
      const int index = top->FindField(ref.TableName, ref.FieldName);
      if (index < 0) RaiseTesError(native::N20245, ref.TableName, ref.FieldName, static_cast<int>(i), 0);
      groupFields.push_back(index);
    }
    std::vector<TTesAOField> fields = ProjectionOf(select, *top);
    for (TTesAOField& field : fields) {
      // an item computed below is a grouped field here
      for (size_t i = 0; i < top->Fields().size(); ++i) {
        if (field.Expression != nullptr && top->Fields()[i].Expression == field.Expression) {
          const std::string name = field.Name;
          field = CopyOf(*top, static_cast<int>(i));
          field.Name = name;
        }
      }
    }
    const TTesAO* input = top.get();  // stays alive under the group operator
    auto grouped = [&groupFields, input](const TTesExprNodeField& ref) {
      const int index = input->FindField(ref.TableName(), ref.FieldName());
      return std::find(groupFields.begin(), groupFields.end(), index) != groupFields.end();
    };
    for (TTesAOField& field : fields) {
      if (field.Expression == nullptr) {
        if (std::find(groupFields.begin(), groupFields.end(), field.SourceField) == groupFields.end()) {
          const TTesAOField& source = top->Fields()[static_cast<size_t>(field.SourceField)];
          RaiseTesError(native::N10342, source.TableName, source.Name, field.SourceField, field.Name);
        }
        continue;
      }
      std::vector<TTesExprNodeField*> plain;
      PlainFieldsOf(*field.Expression, plain);
      for (TTesExprNodeField* ref : plain) {
        if (!grouped(*ref)) RaiseTesError(native::N20269, field.Name, ref->QualifiedName());
      }
    }
    auto group = std::make_unique<TTesAOGroupBy>(std::move(top), groupFields);
    group->Fields() = std::move(fields);
    if (select.Having() != nullptr) {
      std::vector<TTesExprNodeField*> plain;
      PlainFieldsOf(select.Having()->Root(), plain);
      for (TTesExprNodeField* ref : plain) {
        // a select-list alias names that item's value for the group
        const bool alias = !select.SelectAll() && ref->TableName().empty() &&
                           std::any_of(group->Fields().begin(), group->Fields().end(), [&](const TTesAOField& f) {
                             return platform::SameName(f.Name, ref->FieldName());
                           });
        if (!alias && !grouped(*ref)) RaiseTesError(native::N20244);
      }
      group->SetHaving(&select.Having()->Root());
    }
    top = std::move(group);
  } else if (top->Kind() == TTesAOKind::Table && !anyExpression && (where == nullptr || where->IsApplicable()) &&
             ((live && select.Quantifier() != TTesSetQuantifier::Distinct) || select.TopCount() >= 0) &&
             !(select.Quantifier() == TTesSetQuantifier::Distinct && OrdersOnUnselected(select, order))) {
    // A DISTINCT result is answered from a copy: a cursor on the base table would
    // have to hide every row equal to the one before it, which the query
    // dataset's cursor does not do; only TOP reads the table operator's own rows.
    // 4. plain fields of one table: the table operator shows them itself
    std::vector<TTesAOField> fields = ProjectionOf(select, *top);
    const std::vector<TTesAOField> all = top->Fields();
    for (TTesAOField& field : fields) field.SourceField = all[static_cast<size_t>(field.SourceField)].SourceField;
    for (TTesAOField field : all) {
      field.Visible = false;
      fields.push_back(std::move(field));
    }
    top->Fields() = std::move(fields);
  } else {
    auto projection = std::make_unique<TTesAOTableExpr>(std::move(top));
    projection->Fields() = ProjectionOf(select, *projection->Left());
    if (order != nullptr) AddHiddenOrderFields(*projection, *projection->Left(), *order);
    // conjuncts that name select-list aliases test the computed rows
    if (where != nullptr && !select.SelectAll()) {
      std::vector<TTesConjunct>& conjuncts = where->SplitForPushDown();
      for (size_t i = 0; i < conjuncts.size(); ++i) {
        if (conjuncts[i].Placed || !Covers(*projection, *conjuncts[i].Node)) continue;
        projection->AddCondition(*conjuncts[i].Node);
        where->MarkPlaced(i);
      }
    }
    top = std::move(projection);
  }
  if (!namesUnique) top->MakeNamesUnique();
  top->SetDistinct(select.Quantifier() == TTesSetQuantifier::Distinct);

  // 5. ORDER BY
  if (order != nullptr && !order->empty()) top->SetOrder(OrderItemsOf(*order));

  // 6. every part of WHERE must have found its operator
  if (where != nullptr && !where->IsApplicable()) RaiseTesError(native::N30144);

  // 7. TOP
  if (select.TopCount() >= 0) {
    top = std::make_unique<TTesAOSQLTopRowCount>(std::move(top), select.TopCount(), select.FirstRow());
  }
  return top;
}

}  // namespace engine
