// TTesAOJoin: two inputs joined into one temporary result. The output fields are
// the left input's followed by the right input's.
//
// Join columns are the USING list, the common names of a NATURAL join, or the
// equalities of ON between a field of each side. With join columns both inputs
// are ordered on them and merged: the side with the smaller key advances, equal
// runs give every combination that also passes the rest of ON. NULL keys match
// nothing. Without join columns every pair is tried against ON. A left (right,
// full) outer join also gives each left (right, both) row that matched nothing,
// with NULL in the other side's fields.
//
// Unsorted and without DISTINCT, an inner, cross or left join streams: the right
// input is read into memory and ordered on its join columns, the left one is
// read a row at a time and each row's partners are looked up there, and the
// rows go into the result as they come. Its rows come in the left input's
// order then, each row's partners in key order; otherwise in key order.
//
// The rest of ON decides whether a pair matches, so an outer join keeps a row
// whose partners all fail it; WHERE conditions placed on the join filter after.
//
// The plan may add join columns of its own (a WHERE equality between the two
// sides of an inner or cross join, which then is an inner join) and may give
// the output fields in another order than left then right (the order of FROM,
// when it joined the tables in another order).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/AO.h"
#include "engine/sql/SQLCommandSelect.h"

namespace engine {

class TTesAOJoin : public TTesAOMaterialized {
 public:
  // Resolves the join columns; a USING or NATURAL field missing on a side fails
  // with 10331 (left) or 10332 (right).
  TTesAOJoin(std::unique_ptr<TTesAO> left, std::unique_ptr<TTesAO> right, TTesJoinKind kind, bool natural,
             TTesExpression* on, const std::vector<std::string>& usingFields);
  TTesAOKind Kind() const override { return TTesAOKind::Join; }
  TTesJoinKind JoinKind() const { return FKind; }
  // Pairs of (left field, right field).
  const std::vector<std::pair<int, int>>& JoinFields() const { return FJoinFields; }
  // Whether the join streams its left input (see above), as it is set up now.
  bool Streams() const { return CanStream(); }
  // Adds a join column pair; a cross join becomes an inner join.
  void AddJoinFields(int leftField, int rightField);
  // Output field k is field order[k] of left then right; order is a
  // permutation of all of them. Set before conditions are bound.
  void SetOutputOrder(const std::vector<int>& order);

 protected:
  void Produce(const TTesSQLContext& context, std::vector<TTesRow>& rows) override;
  bool CanStream() const override;
  bool TypeFromSource(size_t) const override { return FStreaming; }
  void OpenInputs(const TTesSQLContext& context) override;
  void ProduceEach(const std::function<void(TTesRow&)>& sink) override;

 private:
  int SideOf(const TTesExprNodeField& field) const;  // 0 left, 1 right, -1 neither or both
  TTesRow Combine(const TTesRow* left, const TTesRow* right) const;
  bool Matches(const TTesRow& combined);
  int CompareKeys(const TTesRow& left, const TTesRow& right) const;

  TTesJoinKind FKind;
  std::vector<std::pair<int, int>> FJoinFields;
  std::vector<TTesExprNode*> FOnConditions;
  std::vector<int> FOutputOrder;  // empty: left then right
  size_t FLeftWidth = 0;
  size_t FRightWidth = 0;
  std::unique_ptr<TTesRowFieldSource> FCombined;
  bool FStreaming = false;  // opened through OpenInputs
};

}  // namespace engine
