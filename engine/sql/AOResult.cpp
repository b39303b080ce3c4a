/*
 * Presents an operator's visible fields as numbered result columns, each column number going
 * through FColumns to the operator's field number. First and Next record in FOnRow whether a row
 * is current, and GetValue gives NULL while none is.
 */
#include "engine/sql/AOResult.h"

#include <stdexcept>

namespace engine {

const TTesAOField& TTesAOResult::Field(int column) const {
  if (column < 0 || column >= ColumnCount()) throw std::out_of_range("result column out of range");
  return FTop.Fields()[static_cast<size_t>(FColumns[static_cast<size_t>(column)])];
}

int32_t TTesAOResult::ColumnSize(int column) const {
  const TTesAOField& field = Field(column);
  return IsStringType(field.Type) || IsByteStringType(field.Type) ? field.Size : 0;
}

void TTesAOResult::GetValue(int column, TTesVariant& value) {
  Field(column);  // range check
  if (!FOnRow) {
    value = TTesVariant();
    return;
  }
  FTop.GetFieldValue(FColumns[static_cast<size_t>(column)], value);
}

int64_t TTesAOResult::RowCount() {
  if (auto* materialized = dynamic_cast<TTesAOMaterialized*>(&FTop)) return materialized->ResultRowCount();
  int64_t count = 0;
  for (bool more = FTop.First(); more; more = FTop.Next()) ++count;
  // The walk ended past the last row, so values read as NULL until a move finds a row.
  FOnRow = false;
  return count;
}

TTesAOOwnedResult::~TTesAOOwnedResult() {
  try {
    FPlan->Close();
  } catch (...) {
    // a temporary table that cannot be dropped dies with the process
  }
}

}  // namespace engine
