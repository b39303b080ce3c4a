/*
 * Divides a page's data area into a bitmap and fixed-size slots, and finds records by testing bits
 * slot by slot. RecordsPerPage gives the N the constructor lays the page out with; a page must be
 * viewed with the same N each time, because the slots start where the bitmap ends. No count is
 * stored, so the bits alone tell which slots are used. Setting a bit and filling the slot's bytes
 * are separate steps left to the caller.
 */
#include "engine/storage/RecordPage.h"

#include "engine/common/Exception.h"
#include "engine/storage/PageHeader.h"

namespace engine {

int32_t TTesRecordPage::RecordsPerPage(int32_t dataSize, int32_t recordSize) {
  // The 1 taken off D pays for rounding the bitmap up to a whole byte. D = 4056 and R = 100 give
  // 32440 / 801 = 40 slots: 5 + 4000 bytes, which fit.
  if (dataSize <= 1 || recordSize <= 0) return 0;
  // trunc((D - 1) / (R + 1/8)) in integers: 8 (D - 1) / (8 R + 1).
  const int64_t n = 8 * (static_cast<int64_t>(dataSize) - 1) / (8 * static_cast<int64_t>(recordSize) + 1);
  // A slot number is 16 bits wide.
  return static_cast<int32_t>(n > 65536 ? 65536 : n);
}

// FSlots is computed from FBitmap, so FBitmap must stay declared before it.
TTesRecordPage::TTesRecordPage(uint8_t* page, int32_t dataSize, int32_t recordsPerPage, int32_t recordSize)
    : FBitmap(page + TTesPageHeader::kSize),
      FSlots(FBitmap + BitmapSize(recordsPerPage)),
      FRecordsPerPage(recordsPerPage),
      FRecordSize(recordSize) {
  const int64_t needed = BitmapSize(recordsPerPage) + static_cast<int64_t>(recordsPerPage) * recordSize;
  if (recordsPerPage <= 0 || recordSize <= 0 || needed > dataSize) RaiseTesError(native::N20140);
}

bool TTesRecordPage::IsLiveRecordPage(const uint8_t* page, int32_t tableId) {
  return TTesPageHeader::Version(page) != TTesPageHeader::kFreedVersion &&
         TTesPageHeader::Type(page) == ptTableRecord && TTesPageHeader::TableId(page) == tableId;
}

void TTesRecordPage::SetOwner(uint8_t* page, int32_t tableId) { TTesPageHeader::SetTableId(page, tableId); }

// Slot 11 is bit 3 of byte 1. The slot must lie in 0..N-1.
bool TTesRecordPage::IsSlotUsed(int32_t slot) const { return (FBitmap[slot / 8] >> (slot % 8)) & 1; }

void TTesRecordPage::SetSlotUsed(int32_t slot, bool used) {
  const auto bit = static_cast<uint8_t>(1u << (slot % 8));
  if (used) {
    FBitmap[slot / 8] |= bit;
  } else {
    FBitmap[slot / 8] &= static_cast<uint8_t>(~bit);
  }
}

uint8_t* TTesRecordPage::Slot(int32_t slot) const { return FSlots + static_cast<int64_t>(slot) * FRecordSize; }

int32_t TTesRecordPage::UsedCount() const {
  int32_t count = 0;
  for (int32_t slot = 0; slot < FRecordsPerPage; ++slot) count += IsSlotUsed(slot) ? 1 : 0;
  return count;
}

int32_t TTesRecordPage::FirstFreeSlot() const {
  for (int32_t slot = 0; slot < FRecordsPerPage; ++slot) {
    if (!IsSlotUsed(slot)) return slot;
  }
  return -1;
}

int32_t TTesRecordPage::NextUsed(int32_t from) const {
  for (int32_t slot = from < 0 ? 0 : from; slot < FRecordsPerPage; ++slot) {
    if (IsSlotUsed(slot)) return slot;
  }
  return -1;
}

int32_t TTesRecordPage::PriorUsed(int32_t from) const {
  for (int32_t slot = from >= FRecordsPerPage ? FRecordsPerPage - 1 : from; slot >= 0; --slot) {
    if (IsSlotUsed(slot)) return slot;
  }
  return -1;
}

int32_t TTesRecordPage::UsedSlotAt(int32_t index) const {
  for (int32_t slot = 0; slot < FRecordsPerPage; ++slot) {
    // The index counts down on used slots only: with 1, 4 and 6 used, index 2 gives slot 6.
    if (IsSlotUsed(slot) && index-- == 0) return slot;
  }
  return -1;
}

// The inverse of UsedSlotAt: for a used slot it gives that slot's index.
int32_t TTesRecordPage::UsedBefore(int32_t slot) const {
  int32_t count = 0;
  for (int32_t s = 0; s < slot && s < FRecordsPerPage; ++s) count += IsSlotUsed(s) ? 1 : 0;
  return count;
}

}  // namespace engine
