/*
 * Converts a table's state between the struct and its flat byte form. Encode sizes the buffer from
 * the number of counters; Decode takes the field count from the caller's definitions and refuses
 * bytes that disagree with it.
 */
#include "engine/storage/TableState.h"

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "platform/core/ByteOrder.h"

namespace engine {

std::vector<uint8_t> TTesTableState::Encode() const {
  const auto fieldCount = static_cast<int32_t>(AutoIncValues.size());
  std::vector<uint8_t> bytes(static_cast<size_t>(SizeFor(fieldCount)));
  platform::WriteI32(bytes.data() + kFieldCount, fieldCount);
  for (int32_t i = 0; i < fieldCount; ++i) {
    platform::WriteI64(bytes.data() + kCounters + 8 * i, AutoIncValues[static_cast<size_t>(i)]);
  }
  // The trailing pair moves with the field count: with 2 fields the counters start at 4 and 12,
  // the stamp is at 20, the record count at 24, and the size is 28.
  platform::WriteU32(bytes.data() + kCounters + 8 * fieldCount, ChangeStamp);
  platform::WriteU32(bytes.data() + kCounters + 8 * fieldCount + 4, RecordCount);
  return bytes;
}

TTesTableState TTesTableState::Decode(const uint8_t* data, size_t size, int32_t fieldCount) {
  // Must precede the reads, which check no bounds themselves. Longer content is accepted and its
  // tail ignored.
  if (size < static_cast<size_t>(SizeFor(fieldCount))) RaiseTesError(native::N20164);
  const int32_t stored = platform::ReadI32(data + kFieldCount);
  // A file naming another field count belongs to other definitions: reading it
  // would hand counters to the wrong fields.
  if (stored != fieldCount) RaiseTesError(native::N20164);
  TTesTableState state;
  state.AutoIncValues.resize(static_cast<size_t>(fieldCount));
  for (int32_t i = 0; i < fieldCount; ++i) {
    state.AutoIncValues[static_cast<size_t>(i)] = platform::ReadI64(data + kCounters + 8 * i);
  }
  state.ChangeStamp = platform::ReadU32(data + kCounters + 8 * fieldCount);
  state.RecordCount = platform::ReadU32(data + kCounters + 8 * fieldCount + 4);
  return state;
}

}  // namespace engine
