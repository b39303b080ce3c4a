// TTesQueryResult: the rows of an executed query as readers outside the dataset
// layer take them (the shell's printing and its exports, the benchmarks, INSERT
// ... SELECT and subqueries).
//
// A result is a forward cursor over the visible output columns of the query's
// top operator, in the query's order. It borrows the operator's result table and
// is valid while the executor that produced it keeps that result (until the
// executor runs its next text or is destroyed).
//
// Values are the engine's own (Variant.h): NULL is a null variant, texts are in
// the ANSI code page.
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "engine/common/DataTypes.h"
#include "engine/common/Variant.h"

namespace engine {

class TTesQueryResult {
 public:
  virtual ~TTesQueryResult() = default;

  virtual int ColumnCount() const = 0;
  // Output names, unique without regard to case (a repeated name gets "_1" ...).
  virtual std::string ColumnName(int column) const = 0;
  virtual TTesAdvancedType ColumnType(int column) const = 0;
  // Declared size of string and byte columns, else 0.
  virtual int32_t ColumnSize(int column) const = 0;

  // Positions on the first row; false for an empty result.
  virtual bool First() = 0;
  // Moves to the next row; false past the last one.
  virtual bool Next() = 0;
  // The current row's value of a column.
  virtual void GetValue(int column, TTesVariant& value) = 0;
  // Rows of the whole result.
  virtual int64_t RowCount() = 0;
};

}  // namespace engine
