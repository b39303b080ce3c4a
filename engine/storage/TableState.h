// The content of a table's state file: what changes with every record operation.
//
//   0        4      F, the number of fields
//   4        8 x F  per field, the last auto-increment value handed out (0 for
//                   fields that are not auto-increment)
//   4 + 8F   4      change stamp, moved on by every insert, update and delete
//   8 + 8F   4      record count (low 32 bits)
//
// The file is rewritten whole after every change, in the session that made it,
// so its committed form is always a consistent snapshot of one table state; a
// rollback brings it back by reading it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

struct TTesTableState {
  static constexpr int kFieldCount = 0;
  static constexpr int kCounters = 4;

  std::vector<int64_t> AutoIncValues;  // one per field
  uint32_t ChangeStamp = 0;
  uint32_t RecordCount = 0;

  static constexpr int32_t SizeFor(int32_t fieldCount) { return 4 + 8 * fieldCount + 8; }
  std::vector<uint8_t> Encode() const;
  // Content shorter than fieldCount needs, or naming fewer fields, fails with 20164.
  static TTesTableState Decode(const uint8_t* data, size_t size, int32_t fieldCount);
};

}  // namespace engine
