// TTesTableRowSource: the fields of a table's record buffer as an expression
// reads them. WHERE conditions of UPDATE and DELETE, the filter of a base-table
// cursor and the table operator's conjuncts bind to it.
//
// The source borrows the table data and reads whatever buffer it is pointed at
// (a cursor's buffer, or a row being tested); names are those of the table's
// field definitions, the table name is the alias the statement gave the table
// (or the table's own name). BLOB fields read their values from the table's
// BLOB store in the source's session.
//
// Not thread-safe; it belongs to one statement or cursor.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "engine/sql/ExprNode.h"
#include "engine/storage/TableData.h"

namespace engine {

class TTesTableRowSource : public TTesFieldSource {
 public:
  TTesTableRowSource(TTesTableData& table, std::string tableName) : FTable(table), FTableName(std::move(tableName)) {}

  // The buffer read from now on; nullptr reads every field as NULL.
  void SetBuffer(const uint8_t* buffer) { FBuffer = buffer; }
  const uint8_t* Buffer() const { return FBuffer; }
  // The session BLOB values are read in.
  void SetSession(int32_t session) { FSession = session; }
  // The row number ROWNUM gives for the current row.
  void SetRowNumber(int64_t rowNumber) { FRowNumber = rowNumber; }
  // The field number of a name (without regard to case), or -1.
  int FindField(const std::string& name) const;

  int FieldCount() const override;
  std::string FieldName(int index) const override;
  std::string TableName(int) const override { return FTableName; }
  TTesAdvancedType FieldType(int index) const override;
  void GetFieldValue(int index, TTesVariant& value) override;
  int64_t RowNumber() const override { return FRowNumber; }

 private:
  TTesTableData& FTable;
  std::string FTableName;
  const uint8_t* FBuffer = nullptr;
  int64_t FRowNumber = 0;
  int32_t FSession = 0;
};

}  // namespace engine
