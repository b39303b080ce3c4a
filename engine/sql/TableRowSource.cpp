/*
 * Reads field names, types and values for expressions from a table's definitions and record
 * layout, using whichever record buffer is currently set. One index must therefore mean the same
 * field in the definitions and in the layout.
 */
#include "engine/sql/TableRowSource.h"

#include "engine/sql/BlobValues.h"

namespace engine {

int TTesTableRowSource::FindField(const std::string& name) const { return FTable.Metadata().FieldDefs().IndexOf(name); }

int TTesTableRowSource::FieldCount() const { return FTable.Metadata().FieldDefs().Count(); }

std::string TTesTableRowSource::FieldName(int index) const { return FTable.Metadata().FieldDefs()[index].Name(); }

TTesAdvancedType TTesTableRowSource::FieldType(int index) const {
  return FTable.Metadata().FieldDefs()[index].AdvancedType();
}

void TTesTableRowSource::GetFieldValue(int index, TTesVariant& value) {
  // The layout's fields are the definitions' in order, BLOB kinds alike.
  const TTesRecordLayout& layout = FTable.Layout();
  if (FBuffer == nullptr) {
    value = TTesVariant();
    return;
  }
  // A BLOB's value is fetched through the table and session; the layout reads the other kinds.
  if (layout.Field(index).IsBlob()) {
    ReadTableBlob(FTable, FSession, FBuffer, index, value);
    return;
  }
  layout.ReadFieldValue(FBuffer, index, value);
}

}  // namespace engine
