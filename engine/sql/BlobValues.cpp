/*
 * Converts between field values and the bytes stored for a BLOB, memo or wide memo field, in both
 * directions. ReadTableBlob and SetTableBlob apply these conversions to a table record, taking the
 * type from its layout. Null is written as no bytes and no bytes read back as null, so an empty
 * text returns as null.
 */
#include "engine/sql/BlobValues.h"

namespace engine {

std::vector<uint8_t> BlobFieldBytes(TTesBaseType fieldType, const TTesVariant& value) {
  if (value.IsNull()) return {};
  // bytes go in as they are: a dataset hands every BLOB kind over as its bytes
  if (value.DataType() == btBlob) return value.AsBytes();
  TTesVariant converted = value;
  // Handled before the general conversion below, which would otherwise turn wide text into a memo
  // value first.
  if (fieldType == btMemo && (IsWideTextBase(converted.DataType()) || converted.DataType() == btWideMemo)) {
    // wide text into a memo: its 8-bit text
    const std::string text = converted.AsString();
    return {text.begin(), text.end()};
  }
  if (converted.DataType() != fieldType) converted.ConvertTo(fieldType);
  if (converted.IsNull()) return {};
  if (fieldType == btBlob) return converted.AsBytes();
  if (fieldType == btMemo) {
    const std::string text = converted.AsString();
    return {text.begin(), text.end()};
  }
  const std::u16string text = converted.AsWideString();
  std::vector<uint8_t> bytes(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    // Low byte first, whatever the machine's byte order: the unit 0x20AC is stored as AC 20, and
    // BlobFieldValue joins the pairs the same way.
    bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return bytes;
}

void BlobFieldValue(TTesBaseType fieldType, const std::vector<uint8_t>& bytes, TTesVariant& value) {
  if (bytes.empty()) {
    value.SetNull(fieldType);
    return;
  }
  if (fieldType == btBlob) {
    value.SetAsBytes(bytes, btBlob);
  } else if (fieldType == btMemo) {
    value.SetAsString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), btMemo);
  } else {
    // The division drops an odd last byte: 5 bytes give 2 units.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    value.SetAsWideString(text, btWideMemo);
  }
}

void ReadTableBlob(TTesTableData& table, int32_t session, const uint8_t* buffer, int32_t fieldNo, TTesVariant& value) {
  const TTesBaseType type = table.Layout().Field(fieldNo).BaseType;
  // The record's null flag settles it without reading the BLOB.
  if (TTesRecordLayout::IsNull(buffer, fieldNo)) {
    value.SetNull(type);
    return;
  }
  BlobFieldValue(type, table.ReadBlobValue(session, buffer, fieldNo), value);
}

void SetTableBlob(TTesTableData& table, TTesTableCursor& cursor, uint8_t* buffer, int32_t fieldNo,
                  const TTesVariant& value) {
  table.SetBlobValue(cursor, buffer, fieldNo, BlobFieldBytes(table.Layout().Field(fieldNo).BaseType, value));
}

}  // namespace engine
