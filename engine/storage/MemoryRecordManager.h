// Records of the tables kept in the process: slot-numbered fixed-size records,
// the slot bookkeeping shared by the in-memory and the temporary engine, and the
// in-memory engine's record store.
//
// A slot record manager hands out slot numbers in rising order: a new record
// takes the slot after the highest one ever used (slot 0 in a new or emptied
// table), so a slot freed by a delete is never handed out again and an
// identifier names one row for its whole life. Which slots hold records is kept
// in a slot bitmap (a slot's bit is clear while it holds a record) with a count
// per block of slots, so that record numbers (ordinals in slot order) cost a walk
// over the block counts and one block of bits rather than the whole table.
//
// Where the bytes live is the derived store's business: TTesMemoryRecordManager
// keeps them in memory blocks of 1000 slots (a block is added when an insert
// passes the last one); the temporary engine (TemporaryRecordManager.h) spills
// into a file. Records are memory record buffers (RecordLayout.h) of R bytes,
// copied whole:
//
//   block s div 1000, offset (s mod 1000) x R   the record of slot s
//
// The bytes of a free slot are left as they were and never read.
//
// Identifiers of the in-memory engine: {slot, 0} (the slot in the page-number
// half). The temporary engine encodes its insertion position differently.
//
// Locking: the callers hold the table latch.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/RecordManager.h"

namespace engine {

// Which slots hold a record, with a count per block for ordinal positions.
class TTesSlotBitmap {
 public:
  static constexpr int64_t kBlockSlots = 4096;

  // Slots below size exist (free until used).
  void Grow(int64_t size);
  int64_t Size() const { return FSize; }
  bool IsUsed(int64_t slot) const;
  void Use(int64_t slot);
  void Free(int64_t slot);
  void Clear();
  // The first used slot at or after from (-1: none); the last at or before from.
  int64_t NextUsed(int64_t from) const;
  int64_t PriorUsed(int64_t from) const;
  // Used slots before slot; the used slot of an ordinal (-1 past the end).
  int64_t OrdinalOf(int64_t slot) const;
  int64_t SlotAt(int64_t ordinal) const;

 private:
  // Bit set: the slot is free.
  std::vector<uint64_t> FFreeBits;
  std::vector<int32_t> FBlockUsed;
  int64_t FSize = 0;
};

class TTesSlotRecordManager : public TTesBaseRecordManager {
 public:
  explicit TTesSlotRecordManager(int32_t recordSize);

  void DeleteAllRecords(int32_t session) override;
  bool InsertRecord(int32_t session, const uint8_t* buffer, TTesRecordID& recordID) override;
  bool UpdateRecord(int32_t session, const uint8_t* buffer, const TTesRecordID& recordID) override;
  bool DeleteRecord(int32_t session, const TTesRecordID& recordID) override;
  TTesNavigateResult NavigateRecord(int32_t session, TTesNavigateRequest& request) override;
  int64_t RecordCount() const override { return FCount; }
  uint32_t ChangeStamp() const override { return FChangeStamp; }

  int32_t RecordSize() const { return FRecordSize; }
  bool RecordExists(const TTesRecordID& id) const;
  // False when no record has the identifier.
  bool ReadRecord(const TTesRecordID& id, uint8_t* buffer);
  // Puts a deleted record back into its own slot (a rollback undoing a delete);
  // false when the slot holds a record or was never handed out.
  bool RestoreRecord(const TTesRecordID& id, const uint8_t* buffer);
  // Ordinal positions in slot order: 20113 at or past the count.
  TTesRecordID RecordByOrdinal(int64_t ordinal) const;
  // -1 when the record does not exist.
  int64_t OrdinalOfRecord(const TTesRecordID& id) const;
  // Lowest and highest slot holding a record (-1 when empty).
  int64_t LowestSlot() const { return FLowest; }
  int64_t HighestSlot() const { return FHighest; }

  virtual TTesRecordID IdOfSlot(int64_t slot) const = 0;
  // -1 for an identifier that cannot name a slot of this store.
  virtual int64_t SlotOfId(const TTesRecordID& id) const = 0;

 protected:
  // The store makes room for slots below count (a new slot follows the last).
  virtual void ReserveSlots(int64_t count) = 0;
  virtual void WriteSlot(int64_t slot, const uint8_t* buffer) = 0;
  virtual void ReadSlot(int64_t slot, uint8_t* buffer) = 0;
  // Forgets every slot's bytes.
  virtual void ReleaseSlots() = 0;

 private:
  void NoteUsed(int64_t slot);
  void NoteFreed(int64_t slot);

  int32_t FRecordSize;
  TTesSlotBitmap FSlots;
  int64_t FCount = 0;
  // The highest slot ever handed out since creation or the last empty.
  int64_t FHighWater = -1;
  int64_t FLowest = -1;
  int64_t FHighest = -1;
  uint32_t FChangeStamp = 0;
};

// The in-memory engine's store: blocks of 1000 slots.
class TTesMemoryRecordManager final : public TTesSlotRecordManager {
 public:
  static constexpr int64_t kBlockGrowth = 1000;

  // 10011 for a record size of 0.
  explicit TTesMemoryRecordManager(int32_t recordSize);

  TTesRecordID IdOfSlot(int64_t slot) const override;
  int64_t SlotOfId(const TTesRecordID& id) const override;
  int64_t AllocatedSlots() const { return static_cast<int64_t>(FBlocks.size()) * kBlockGrowth; }

 protected:
  void ReserveSlots(int64_t count) override;
  void WriteSlot(int64_t slot, const uint8_t* buffer) override;
  void ReadSlot(int64_t slot, uint8_t* buffer) override;
  void ReleaseSlots() override;

 private:
  uint8_t* SlotBytes(int64_t slot);

  std::vector<std::unique_ptr<uint8_t[]>> FBlocks;
};

}  // namespace engine
