// TTesAOResult: the query result (QueryResult.h) over the top operator of an
// opened plan: its visible fields, in the operator's order. A live result walks
// the base table's cursor with the operator's predicate; a materialised one
// walks its temporary table.
//
// RowCount of a materialised result is the temporary table's count; of a live
// one it walks the rows, and leaves the result before its first row.
#pragma once

#include <memory>
#include <vector>

#include "engine/sql/AO.h"
#include "engine/sql/QueryResult.h"

namespace engine {

class TTesAOResult : public TTesQueryResult {
 public:
  // Borrows the operator, which must be open.
  explicit TTesAOResult(TTesAO& top) : FTop(top), FColumns(top.VisibleFields()) {}

  int ColumnCount() const override { return static_cast<int>(FColumns.size()); }
  std::string ColumnName(int column) const override { return Field(column).Name; }
  TTesAdvancedType ColumnType(int column) const override { return Field(column).Type; }
  int32_t ColumnSize(int column) const override;
  bool First() override { return FOnRow = FTop.First(); }
  bool Next() override { return FOnRow = FTop.Next(); }
  void GetValue(int column, TTesVariant& value) override;
  int64_t RowCount() override;

 private:
  const TTesAOField& Field(int column) const;

  TTesAO& FTop;
  std::vector<int> FColumns;
  bool FOnRow = false;
};

// A result that owns its plan: what a nested query (INSERT ... SELECT, a
// subquery) gets; dropping it drops the plan's temporary tables.
class TTesAOOwnedResult : public TTesAOResult {
 public:
  explicit TTesAOOwnedResult(std::unique_ptr<TTesAO> top) : TTesAOResult(*top), FPlan(std::move(top)) {}
  ~TTesAOOwnedResult() override;

 private:
  std::unique_ptr<TTesAO> FPlan;
};

}  // namespace engine
