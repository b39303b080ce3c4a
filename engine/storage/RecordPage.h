// A record page ("TableRecord Page", type 10): fixed-size slots of one table.
//
// With R the disk record size and D = PageSize - 40 the data area size, a page
// holds N = trunc((D - 1) / (R + 0.125)) slots. The data area, after the 40-byte
// page header (whose offset 22 holds the owning table's id):
//
//   0              ceil(N / 8)  slot bitmap: bit s (byte s div 8, bit s mod 8) is 1
//                               when slot s holds a record
//   ceil(N/8)+s*R  R            slot s
//
// TTesRecordPage is a view over a page buffer the caller holds (through a page
// guard); it owns no bytes and changes only what it is asked to. Marking the page
// dirty is the caller's business.
#pragma once

#include <cstdint>

namespace engine {

class TTesRecordPage {
 public:
  // N for a record size and a page data size; 0 when no record fits.
  static int32_t RecordsPerPage(int32_t dataSize, int32_t recordSize);
  static int32_t BitmapSize(int32_t recordsPerPage) { return (recordsPerPage + 7) / 8; }

  // page is the whole page buffer (header included). A bitmap and slots that do
  // not fit in dataSize fail with 20140.
  TTesRecordPage(uint8_t* page, int32_t dataSize, int32_t recordsPerPage, int32_t recordSize);

  // The page header's table id; a live page of the table answers true.
  static bool IsLiveRecordPage(const uint8_t* page, int32_t tableId);
  // Writes the table id into a new page's header.
  static void SetOwner(uint8_t* page, int32_t tableId);

  int32_t RecordsPerPage() const { return FRecordsPerPage; }
  bool IsSlotUsed(int32_t slot) const;
  void SetSlotUsed(int32_t slot, bool used);
  uint8_t* Slot(int32_t slot) const;
  int32_t UsedCount() const;
  // Lowest slot whose bit is clear; -1 when the page is full.
  int32_t FirstFreeSlot() const;
  // Lowest used slot at or after from / highest used at or before from; -1 when none.
  int32_t NextUsed(int32_t from) const;
  int32_t PriorUsed(int32_t from) const;
  // The index-th used slot (0-based); -1 when there are not that many.
  int32_t UsedSlotAt(int32_t index) const;
  // Used slots below slot.
  int32_t UsedBefore(int32_t slot) const;

 private:
  uint8_t* FBitmap;
  uint8_t* FSlots;
  int32_t FRecordsPerPage;
  int32_t FRecordSize;
};

}  // namespace engine
