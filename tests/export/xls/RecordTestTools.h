// Record-level helpers of the workbook tests: splitting written bytes into records.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/ByteOrder.h"

namespace xlstest {

// Splits a written byte stream into its records, each with id, payload and header position, and
// builds the bytes of a single record for the opposite direction.
struct TRecord {
  uint16_t Id;
  std::vector<uint8_t> Data;
  size_t Offset;  // of the header in the stream
};

inline std::vector<TRecord> Records(const std::vector<uint8_t>& bytes, size_t from = 0) {
  std::vector<TRecord> out;
  size_t p = from;
  while (p + 4 <= bytes.size()) {
    const uint16_t id = platform::ReadU16(&bytes[p]);
    const uint16_t size = platform::ReadU16(&bytes[p + 2]);
    // An id of 0, or a payload that would run past the end, stops the split; the records found so
    // far are returned.
    if (id == 0 || p + 4 + size > bytes.size()) break;
    out.push_back({id, std::vector<uint8_t>(bytes.begin() + p + 4, bytes.begin() + p + 4 + size), p});
    p += 4 + size;
  }
  return out;
}

inline std::vector<uint8_t> RecordBytes(uint16_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(4);
  platform::WriteU16(&out[0], id);
  platform::WriteU16(&out[2], static_cast<uint16_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace xlstest
