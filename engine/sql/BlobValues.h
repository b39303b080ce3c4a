// BLOB, memo and wide memo values between the SQL layer's values and a table's
// BLOB store (TableData.h).
//
// A field keeps the bytes of its value in its own type: a BLOB the bytes, a
// memo its 8-bit text, a wide memo its 16-bit text (little-endian code units).
// A value of another type is converted into the field's type first (30051 when
// it cannot be, as for text into a BLOB); NULL and the empty value are no value,
// and read back as NULL.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/common/Variant.h"
#include "engine/storage/TableData.h"

namespace engine {

std::vector<uint8_t> BlobFieldBytes(TTesBaseType fieldType, const TTesVariant& value);
void BlobFieldValue(TTesBaseType fieldType, const std::vector<uint8_t>& bytes, TTesVariant& value);

// The field of a buffer of the table, as the session sees it.
void ReadTableBlob(TTesTableData& table, int32_t session, const uint8_t* buffer, int32_t fieldNo, TTesVariant& value);
// The field of a buffer of the cursor takes the value (stored with the next insert
// or update of the buffer).
void SetTableBlob(TTesTableData& table, TTesTableCursor& cursor, uint8_t* buffer, int32_t fieldNo,
                  const TTesVariant& value);

}  // namespace engine
