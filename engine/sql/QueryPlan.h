// TTesQueryPlan: turns a parsed query expression into a tree of relational
// operators (AO*.h), ready to be opened.
//
// For one SELECT block, in this order:
//   1. leaves: one named table gives a table operator; several references, joins
//      and derived tables give join operators (a derived table is planned on
//      its own, never live). The references of the FROM list (and the sides of
//      its cross joins) are joined in an order of their own: the smallest first
//      (record count, less for each WHERE conjunct on it alone), then always the
//      smallest one that a WHERE equality "field = field" ties to those before
//      it, that equality becoming a join column; a cross product only when no
//      reference left is tied. The output keeps the fields in FROM order;
//      joins written with ON, USING or NATURAL stay as written, as units;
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
// them and hands back their first column. A name a subquery's own tables (and
// select-list aliases) do not give is looked up in the rows of the enclosing
// queries, innermost first, and read as a value fixed for one run: such a
// correlated subquery runs again for every outer row; any other runs once per
// execution. Correlation shows while planning (a name bound outward, also by a
// subquery nested deeper), so a plan tells its runner whether it may be cached.
//
// The tree borrows the statement's expressions: the statement must outlive it.
#pragma once

#include <memory>

#include "engine/sql/AO.h"
#include "engine/sql/SQLCommandSelect.h"
#include "engine/sql/SQLContext.h"

namespace engine {

// An enclosing query's row a subquery may refer to, with the flag of the plan
// that owns it (null for a statement's own row), which turns correlated when a
// deeper subquery reads that row's enclosing rows.
struct TTesOuterScope {
  TTesFieldSource* Source = nullptr;
  std::shared_ptr<bool> OwnerCorrelated;
};
using TTesOuterScopes = std::vector<TTesOuterScope>;  // innermost first

class TTesQueryPlan {
 public:
  explicit TTesQueryPlan(const TTesSQLContext& context, TTesOuterScopes outer = {})
      : FContext(context), FOuter(std::move(outer)), FCorrelated(std::make_shared<bool>(false)) {}

  // The operator tree of a query; live asks for a result on the base table.
  std::unique_ptr<TTesAO> Build(TTesSQLUnion& query, bool live);

  // Opens a built tree under a read lock on each of its base tables (multi-user
  // files), taken before and released after the open, whether or not it succeeds:
  // 20225 when the locks cannot be had, 20227 when one cannot be released.
  static void Open(TTesAO& top, const TTesSQLContext& context);

  // Whether a built tree's result is the base table itself.
  static bool IsLive(const TTesAO& top) { return top.IsBaseTableLeaf(); }

  // Gives every subquery in an expression tree a runner in this context (the
  // statements that evaluate conditions of their own use it too).
  static void InstallSubqueryRunners(TTesExprNode& root, const TTesSQLContext& context,
                                     const TTesOuterScopes& outer = {}, std::shared_ptr<bool> owner = nullptr);

  // Plans and runs a subquery whose enclosing rows are scopes, and gives its
  // first column; correlated tells whether the rows depended on those rows.
  static std::vector<TTesVariant> RunSubquery(TTesSQLUnion& query, const TTesSQLContext& context,
                                              TTesOuterScopes scopes, bool& correlated);

  // Whether the plan built so far reads a row of an enclosing query.
  bool Correlated() const { return *FCorrelated; }

 private:
  std::unique_ptr<TTesAO> BuildNode(const TTesSQLQueryNode& node, const std::vector<TTesSQLSortSpec>* order, bool live);
  std::unique_ptr<TTesAO> BuildSelect(TTesSQLSelect& select, const std::vector<TTesSQLSortSpec>* order, bool live);
  std::unique_ptr<TTesAO> BuildReference(TTesSQLTableRef& ref);
  // The FROM list's joins; joinConjuncts takes the WHERE conjuncts that became
  // join columns.
  std::unique_ptr<TTesAO> BuildFromList(TTesSQLSelect& select, std::vector<size_t>& joinConjuncts);
  void InstallRunners(TTesSQLSelect& select);
  void ResolveOuterReferences(TTesSQLSelect& select, const TTesAO& leaves);

  TTesSQLContext FContext;
  TTesOuterScopes FOuter;
  std::shared_ptr<bool> FCorrelated;
};

}  // namespace engine
