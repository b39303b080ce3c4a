// TTesAOGroupBy: one row per group of its input. The input's rows are ordered on
// the GROUP BY fields (value comparison, with case); consecutive rows with equal
// values form a group. Without GROUP BY the whole input is one group, which gives
// one row even when the input is empty (COUNT(*) = 0).
//
// Output fields are grouped fields (SourceField: the input field, taken from the
// group's first row) or expressions. An expression is bound twice: its whole
// tree to the group's first row, then every aggregate inside it to the row being
// accumulated, so that "SUM(x) * 2" and "place || COUNT(*)" both work. HAVING is
// bound the same way, to the group's first row and the computed output row (so
// that it may name a select-list alias), and decides which group rows are kept.
#pragma once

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

  std::vector<int> FGroupFields;
  TTesExprNode* FHaving = nullptr;
  std::vector<TTesAOField> FInputFields;
  // HAVING reads the input's fields and the select list's aliases
  std::vector<TTesAOField> FHavingFields;
  std::unique_ptr<TTesRowFieldSource> FHavingRow;
  std::unique_ptr<TTesRowFieldSource> FGroupRow;
  std::unique_ptr<TTesRowFieldSource> FAccumulatedRow;
  std::vector<TTesExprNodeAggregated*> FAggregates;
};

}  // namespace engine
