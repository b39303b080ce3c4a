#include "engine/sql/QueryPlan.h"

#include <algorithm>
#include <optional>

#include "engine/sql/AOGroupBy.h"
#include "engine/sql/AOJoin.h"
#include "engine/sql/AOSQLTopRowCount.h"
#include "engine/sql/AOTable.h"
#include "engine/sql/AOTableExpr.h"
#include "engine/sql/AOUnion.h"
#include "engine/sql/ErrorCatalogue.h"
#include "engine/sql/Exception.h"
#include "engine/sql/Expression.h"
#include "engine/sql/SQLProcessor.h"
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

// Whether every field a conjunct reads is an output field of op.
bool Covers(const TTesAO& op, TTesExprNode& conjunct) {
  for (TTesExprNodeField* field : TTesExpression::FieldsOf(conjunct)) {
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

// The fields an expression reads outside its aggregates.
void PlainFieldsOf(TTesExprNode& node, std::vector<TTesExprNodeField*>& fields) {
  if (node.Operator() >= eoSum && node.Operator() <= eoCountAll) return;
  if (node.Operator() == eoField) fields.push_back(static_cast<TTesExprNodeField*>(&node));
  for (int i = 0; i < node.OperandCount(); ++i) PlainFieldsOf(node.Operand(i), fields);
}

int RequireField(const TTesAO& input, const std::string& tableName, const std::string& fieldName) {
  const int index = input.FindField(tableName, fieldName);
  if (index >= 0) return index;
  if (tableName.empty()) RaiseTesError(native::N10305, fieldName);
  RaiseTesError(native::N10341, fieldName, tableName);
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
    if (!item.IsExpression) {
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
    if (item.Expression->IsPlainField()) {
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
      return item.AllFields || platform::SameName(item.Alias, sortItem.Name) || platform::SameName(item.FieldName, sortItem.Name);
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

}  // namespace

void TTesQueryPlan::InstallSubqueryRunners(TTesExprNode& root, const TTesSQLContext& context) {
  root.ForEach([&context](TTesExprNode& node) {
    if (node.Operator() != eoSubquery) return;
    auto* subquery = dynamic_cast<TTesSQLSubquery*>(&static_cast<TTesExprNodeSubquery&>(node).Subquery());
    if (subquery == nullptr) return;
    // a subquery cannot see the outer row, so one run serves every evaluation
    auto cache = std::make_shared<std::optional<std::vector<TTesVariant>>>();
    subquery->SetRunner([context, cache](TTesSQLUnion& query) {
      if (cache->has_value()) return **cache;
      TTesQueryPlan plan(context);
      std::unique_ptr<TTesAO> top = plan.Build(query, false);
      top->Open(context);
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
      *cache = values;
      return values;
    });
  });
}

void TTesQueryPlan::InstallRunners(TTesSQLSelect& select) {
  auto install = [this](TTesExprNode& root) { InstallSubqueryRunners(root, FContext); };
  for (const TTesSQLSelectItem& item : select.Items()) {
    if (item.Expression && item.Expression->IsParsed()) install(item.Expression->Root());
  }
  if (select.Where() != nullptr) install(select.Where()->Root());
  if (select.Having() != nullptr) install(select.Having()->Root());
  for (const auto& ref : select.Tables()) VisitExpressions(*ref, install);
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
    case TTesSQLTableRef::TRefKind::Table:
      return std::make_unique<TTesAOTable>(FContext, ref.Table);
    case TTesSQLTableRef::TRefKind::Derived: {
      TTesQueryPlan inner(FContext);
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
    case TTesSQLTableRef::TRefKind::Join:
      break;
  }
  std::unique_ptr<TTesAO> left = BuildReference(*ref.Left);
  std::unique_ptr<TTesAO> right = BuildReference(*ref.Right);
  return std::make_unique<TTesAOJoin>(std::move(left), std::move(right), ref.JoinKind, ref.Natural, ref.On.get(),
                                      ref.Using);
}

std::unique_ptr<TTesAO> TTesQueryPlan::BuildSelect(TTesSQLSelect& select, const std::vector<TTesSQLSortSpec>* order,
                                                   bool live) {
  InstallRunners(select);

  // 1. leaves
  std::unique_ptr<TTesAO> top;
  for (const auto& ref : select.Tables()) {
    std::unique_ptr<TTesAO> next = BuildReference(*ref);
    top = top ? std::make_unique<TTesAOJoin>(std::move(top), std::move(next), TTesJoinKind::Cross, false, nullptr,
                                             std::vector<std::string>())
              : std::move(next);
  }
  if (top->Kind() != TTesAOKind::Table && top->Kind() != TTesAOKind::Join) {
    // a derived table alone: its own conditions and limit come first, WHERE after
    auto pass = std::make_unique<TTesAOTableExpr>(std::move(top));
    TTesAO& input = *pass->Left();
    for (int i = 0; i < input.FieldCount(); ++i) pass->Fields().push_back(CopyOf(input, i));
    for (size_t i = 0; i < pass->Fields().size(); ++i) pass->Fields()[i].Visible = input.Fields()[i].Visible;
    top = std::move(pass);
  }

  // 2. WHERE conjuncts, each as low as it goes
  TTesExpression* where = select.Where();
  if (where != nullptr) {
    std::vector<TTesConjunct>& conjuncts = where->SplitForPushDown();
    for (size_t i = 0; i < conjuncts.size(); ++i) {
      if (Place(*top, *conjuncts[i].Node)) where->MarkPlaced(i);
    }
  }

  const bool grouping = !select.GroupBy().empty() ||
                        std::any_of(select.Items().begin(), select.Items().end(),
                                    [](const TTesSQLSelectItem& item) { return item.Expression && item.Expression->IsAggregate(); }) ||
                        (select.Having() != nullptr && select.Having()->IsAggregate());
  const bool anyExpression = std::any_of(select.Items().begin(), select.Items().end(),
                                         [](const TTesSQLSelectItem& item) { return item.IsExpression; });

  if (grouping) {
    // 3. a GROUP BY name that is the alias of a computed item: the item is
    // computed below the group operator, which then groups on its value
    std::vector<const TTesSQLSelectItem*> computedGroups;
    for (const TTesSQLFieldRef& ref : select.GroupBy()) {
      if (!ref.TableName.empty() || top->FindField("", ref.FieldName) >= 0) continue;
      for (const TTesSQLSelectItem& item : select.Items()) {
        if (item.IsExpression && !item.Expression->IsAggregate() && platform::SameName(item.Alias, ref.FieldName)) {
          computedGroups.push_back(&item);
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
      for (const TTesSQLSelectItem* item : computedGroups) {
        TTesAOField field;
        field.Name = item->Alias;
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
                           std::any_of(group->Fields().begin(), group->Fields().end(),
                                       [&](const TTesAOField& f) { return platform::SameName(f.Name, ref->FieldName()); });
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
  top->MakeNamesUnique();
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
