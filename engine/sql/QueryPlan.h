// TTesQueryPlan: turns a parsed query expression into a tree of relational
// operators (AO*.h), ready to be opened.
//
// For one SELECT block, in this order:
//   1. leaves: one named table gives a table operator; several references, joins
//      and derived tables give join operators built left to right (a derived
//      table is planned on its own, never live);
//   2. WHERE: its conjuncts go to the lowest operator whose fields cover them
//      (never below the side of an outer join that may be NULL-extended);
//   3. grouping (GROUP BY, or an aggregate in the select list or HAVING): a group
//      operator computes the select list and applies HAVING;
//   4. projection: on the table operator itself when the result may stay live
//      (plain fields only), else in a table-expression operator;
//   5. ORDER BY (names, aliases, or 1-based numbers of the select list) becomes
//      the top operator's sort; DISTINCT its duplicate removal;
//   6. a WHERE conjunct left unplaced fails with 30144;
//   7. TOP wraps the plan in a row-count operator.
// Set operations combine planned blocks; their ORDER BY sorts the whole.
//
// Subqueries of the statement's expressions get a runner that plans and opens
// them once per execution (they may not refer to the outer row) and hands back
// their first column.
//
// The tree borrows the statement's expressions: the statement must outlive it.
#pragma once

#include <memory>

#include "engine/sql/AO.h"
#include "engine/sql/SQLCommandSelect.h"
#include "engine/sql/SQLContext.h"

namespace engine {

class TTesQueryPlan {
 public:
  explicit TTesQueryPlan(const TTesSQLContext& context) : FContext(context) {}

  // The operator tree of a query; live asks for a result on the base table.
  std::unique_ptr<TTesAO> Build(TTesSQLUnion& query, bool live);

  // Whether a built tree's result is the base table itself.
  static bool IsLive(const TTesAO& top) { return top.IsBaseTableLeaf(); }

  // Gives every subquery in an expression tree a runner in this context (the
  // statements that evaluate conditions of their own use it too).
  static void InstallSubqueryRunners(TTesExprNode& root, const TTesSQLContext& context);

 private:
  std::unique_ptr<TTesAO> BuildNode(const TTesSQLQueryNode& node, const std::vector<TTesSQLSortSpec>* order,
                                    bool live);
  std::unique_ptr<TTesAO> BuildSelect(TTesSQLSelect& select, const std::vector<TTesSQLSortSpec>* order, bool live);
  std::unique_ptr<TTesAO> BuildReference(TTesSQLTableRef& ref);
  void InstallRunners(TTesSQLSelect& select);

  TTesSQLContext FContext;
};

}  // namespace engine
