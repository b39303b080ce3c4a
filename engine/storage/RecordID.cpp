/*
 * Converts a row identifier to and from its 6-byte form and its record number, and reduces its
 * ordering to -1, 0 or 1.
 */
#include "engine/storage/RecordID.h"

#include "platform/core/ByteOrder.h"

namespace engine {

void TTesRecordID::WriteTo(uint8_t* bytes) const {
  platform::WriteI32(bytes + kPageNo, PageNo);
  platform::WriteU16(bytes + kSlot, Slot);
}

TTesRecordID TTesRecordID::ReadFrom(const uint8_t* bytes) {
  return {platform::ReadI32(bytes + kPageNo), platform::ReadU16(bytes + kSlot)};
}

int64_t TTesRecordID::RecordNumber(int32_t recordsPerPage) const {
  return static_cast<int64_t>(PageNo) * recordsPerPage + Slot;
}

// Undoes RecordNumber while Slot is below recordsPerPage, which must not be 0: with 50 per page,
// 157 gives page 3, slot 7.
TTesRecordID TTesRecordID::FromRecordNumber(int64_t recordNumber, int32_t recordsPerPage) {
  return {static_cast<int32_t>(recordNumber / recordsPerPage), static_cast<uint16_t>(recordNumber % recordsPerPage)};
}

int CompareRecordIDs(const TTesRecordID& a, const TTesRecordID& b) {
  auto order = a <=> b;
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace engine
