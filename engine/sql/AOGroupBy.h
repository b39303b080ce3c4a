// TTesAOGroupBy: one row per group of its input. The input's rows are ordered on
// the GROUP BY fields (as ORDER BY orders them, NULL first, equal keys in input
// order); consecutive rows with equal
// values form a group. Without GROUP BY the whole input is one group, which gives
// one row even when the input is empty (COUNT(*) = 0).
//
// Output fields are grouped fields (SourceField: the input field, taken from the
// group's first row) or expressions. An expression is bound twice: its whole
// tree to the group's first row, then every aggregate inside it to the row being
// accumulated, so that "SUM(x) * 2" and "place || COUNT(*)" both work. HAVING is
// bound the same way, to the group's first row and the computed output row (so
// that it may name a select-list alias), and decides which group rows are kept.
//
// Only the input fields the grouping, the select list and HAVING read are taken
// from the input rows. With GROUP BY the groups are kept in memory, each its
// first row and its aggregates' states, ordered on the grouping fields, while
// they fit the temporary store's budget; the rows of groups beyond it go into a
// copy sorted on the grouping fields (a temporary table and its index,
// spilling to disk beyond the budget), whose groups are merged with the kept
// ones. When the fields read cannot be told, or an aggregate reads ROWNUM
// (numbered in the sorted order), every row goes into the sorted copy. Without GROUP BY the rows are folded into the
// aggregates as they come, none kept; COUNT(*) alone over a table without conditions is the table's record count, read
// without a scan.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/sql/AO.h"

namespace engine {

class TTesExprNodeAggregated;

class TTesAOGroupBy : public TTesAOMaterialized {
 public:
  TTesAOGroupBy(std::unique_ptr<TTesAO> input, std::vector<int> groupFields);
  TTesAOKind Kind() const override { return TTesAOKind::GroupBy; }
  TTesAO& Input() const { return *FLeft; }
  const std::vector<int>& GroupFields() const { return FGroupFields; }
  // The HAVING condition (borrowed).
  void SetHaving(TTesExprNode* having) { FHaving = having; }

 protected:
  void Produce(const TTesSQLContext& context, std::vector<TTesRow>& rows) override;

 private:
  void BindTwice(TTesExprNode& node, TTesFieldSource& groupSource);
  // The output row of a group whose aggregates are accumulated; HAVING may drop it.
  void EmitGroup(const TTesRow& groupRow, int64_t groupNumber, std::vector<TTesRow>& rows);
  void EmitSingleGroup(std::vector<TTesRow>& rows, const std::function<void(TTesRow&)>& readRow);
  // The groups kept in memory up to the temporary store's budget, those
  // beyond it made through a sorted copy of their rows; the input read once.
  void EmitKeptGroups(const TTesSQLContext& context, const std::function<void(TTesRow&)>& readRow,
                      const std::vector<int>& used, std::vector<TTesRow>& rows);
  // An aggregate reads ROWNUM, numbered in the order of the sorted copy.
  bool ReadsRowNumbers() const;
  void EmitSortedGroups(const TTesSQLContext& context, bool readsAll, std::vector<int> used,
                        std::vector<TTesRow>& rows);
  // The input fields read here, ascending; false when that cannot be told.
  bool UsedInputFields(std::vector<int>& used) const;

  std::vector<int> FGroupFields;
  TTesExprNode* FHaving = nullptr;
  std::vector<TTesAOField> FInputFields;
  // HAVING reads the input's fields and the select list's aliases
  std::vector<TTesAOField> FHavingFields;
  std::unique_ptr<TTesRowFieldSource> FHavingRow;
  std::unique_ptr<TTesRowFieldSource> FGroupRow;
  std::unique_ptr<TTesRowFieldSource> FAccumulatedRow;
  std::vector<TTesExprNodeAggregated*> FAggregates;
  // where each input field stands in the rows kept (-1: not kept); empty when
  // they hold every field
  std::vector<int> FPositions;
};

}  // namespace engine
