/*
 * Stores fixed-size records in numbered slots and finds them by identifier, by neighbour or by
 * ordinal. The bitmap knows which slots are in use, the slot record manager keeps count, lowest,
 * highest and high-water slot in step with it, and a derived store supplies the bytes through
 * ReserveSlots, WriteSlot and ReadSlot. Changes of occupancy go through NoteUsed and NoteFreed,
 * apart from DeleteAllRecords, which resets everything together. No method here locks.
 */
#include "engine/storage/MemoryRecordManager.h"

#include <bit>
#include <cstring>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"

namespace engine {

namespace {

constexpr int64_t kWordBits = 64;

}  // namespace

// ---- slot bitmap ----

void TTesSlotBitmap::Grow(int64_t size) {
  // Growing only: a smaller size is ignored, so slots already in use cannot be cut off.
  if (size <= FSize) return;
  const auto words = static_cast<size_t>((size + kWordBits - 1) / kWordBits);
  FFreeBits.resize(words, 0);
  // Bits of new slots are set (free); bits past the size stay clear so that the
  // last word never reports slots that do not exist.
  for (int64_t slot = FSize; slot < size; ++slot) {
    FFreeBits[static_cast<size_t>(slot / kWordBits)] |= uint64_t{1} << (slot % kWordBits);
  }
  FBlockUsed.resize(static_cast<size_t>((size + kBlockSlots - 1) / kBlockSlots), 0);
  FSize = size;
}

bool TTesSlotBitmap::IsUsed(int64_t slot) const {
  // Out-of-range slots count as unused, so the -1 that SlotOfId gives for a foreign identifier can
  // be passed straight in.
  if (slot < 0 || slot >= FSize) return false;
  return (FFreeBits[static_cast<size_t>(slot / kWordBits)] & (uint64_t{1} << (slot % kWordBits))) == 0;
}

// The slot must exist and be free: the block count is raised without looking at the bit, so a
// second call for the same slot would throw the ordinals off.
void TTesSlotBitmap::Use(int64_t slot) {
  FFreeBits[static_cast<size_t>(slot / kWordBits)] &= ~(uint64_t{1} << (slot % kWordBits));
  FBlockUsed[static_cast<size_t>(slot / kBlockSlots)] += 1;
}

void TTesSlotBitmap::Free(int64_t slot) {
  FFreeBits[static_cast<size_t>(slot / kWordBits)] |= uint64_t{1} << (slot % kWordBits);
  FBlockUsed[static_cast<size_t>(slot / kBlockSlots)] -= 1;
}

void TTesSlotBitmap::Clear() {
  FFreeBits.clear();
  FBlockUsed.clear();
  FSize = 0;
}

// Used bits of word i within the existing slots.
static uint64_t UsedBits(const std::vector<uint64_t>& freeBits, int64_t size, size_t word) {
  uint64_t used = ~freeBits[word];
  const int64_t end = static_cast<int64_t>(word + 1) * kWordBits;
  // Bits past the size are clear, which inverted would read as used, so they are masked off. With
  // size 70, word 1 ends at 128 and the mask (1 << 6) - 1 keeps slots 64 to 69.
  if (end > size) used &= (uint64_t{1} << (size % kWordBits)) - 1;
  return used;
}

int64_t TTesSlotBitmap::NextUsed(int64_t from) const {
  if (from < 0) from = 0;
  if (from >= FSize) return -1;
  auto word = static_cast<size_t>(from / kWordBits);
  // Drops the slots before the start within its word: from 70 falls in word 1 and clears that
  // word's bits 0 to 5.
  uint64_t bits = UsedBits(FFreeBits, FSize, word) & (~uint64_t{0} << (from % kWordBits));
  while (true) {
    if (bits != 0) return static_cast<int64_t>(word) * kWordBits + std::countr_zero(bits);
    if (++word >= FFreeBits.size()) return -1;
    // Whole empty blocks are skipped by their counts.
    if (word % (kBlockSlots / kWordBits) == 0) {
      // Reached only on the first word of a block (every 64th), where the block's count speaks for
      // all the words ahead.
      auto block = static_cast<size_t>(static_cast<int64_t>(word) * kWordBits / kBlockSlots);
      while (block < FBlockUsed.size() && FBlockUsed[block] == 0) ++block;
      if (block >= FBlockUsed.size()) return -1;
      word = block * static_cast<size_t>(kBlockSlots / kWordBits);
    }
    bits = UsedBits(FFreeBits, FSize, word);
  }
}

int64_t TTesSlotBitmap::PriorUsed(int64_t from) const {
  if (from >= FSize) from = FSize - 1;
  if (from < 0) return -1;
  auto word = static_cast<size_t>(from / kWordBits);
  // Keeps the bits up to the start: from 70 is bit 6 of word 1, so the shift is 57 and the low
  // seven bits remain.
  const int shift = static_cast<int>(kWordBits - 1 - from % kWordBits);
  uint64_t bits = UsedBits(FFreeBits, FSize, word) & (~uint64_t{0} >> shift);
  while (true) {
    if (bits != 0) return static_cast<int64_t>(word) * kWordBits + (kWordBits - 1 - std::countl_zero(bits));
    if (word == 0) return -1;
    --word;
    // Going backwards, a block is entered at its last word, so this is the point where its count
    // can rule out the whole block.
    if ((word + 1) % (kBlockSlots / kWordBits) == 0) {
      auto block = static_cast<int64_t>(static_cast<int64_t>(word) * kWordBits / kBlockSlots);
      while (block >= 0 && FBlockUsed[static_cast<size_t>(block)] == 0) --block;
      if (block < 0) return -1;
      word = static_cast<size_t>((block + 1) * (kBlockSlots / kWordBits) - 1);
      if (word >= FFreeBits.size()) word = FFreeBits.size() - 1;
    }
    bits = UsedBits(FFreeBits, FSize, word);
  }
}

// Slot 5000, for example, adds the count of block 0, the set bits of words 64 to 77, and the low 8
// bits of word 78.
int64_t TTesSlotBitmap::OrdinalOf(int64_t slot) const {
  const auto block = static_cast<size_t>(slot / kBlockSlots);
  int64_t ordinal = 0;
  for (size_t b = 0; b < block; ++b) ordinal += FBlockUsed[b];
  const auto firstWord = static_cast<size_t>(static_cast<int64_t>(block) * (kBlockSlots / kWordBits));
  const auto word = static_cast<size_t>(slot / kWordBits);
  for (size_t w = firstWord; w < word; ++w) ordinal += std::popcount(UsedBits(FFreeBits, FSize, w));
  const uint64_t below = (uint64_t{1} << (slot % kWordBits)) - 1;
  ordinal += std::popcount(UsedBits(FFreeBits, FSize, word) & below);
  return ordinal;
}

int64_t TTesSlotBitmap::SlotAt(int64_t ordinal) const {
  if (ordinal < 0) return -1;
  size_t block = 0;
  // Whole blocks are subtracted first: with counts 3 and 5, ordinal 4 becomes ordinal 1 within
  // block 1. The word loop below needs no end check because the chosen block holds more used slots
  // than the remaining ordinal.
  while (block < FBlockUsed.size() && ordinal >= FBlockUsed[block]) {
    ordinal -= FBlockUsed[block];
    ++block;
  }
  if (block >= FBlockUsed.size()) return -1;
  auto word = static_cast<size_t>(static_cast<int64_t>(block) * (kBlockSlots / kWordBits));
  while (true) {
    uint64_t bits = UsedBits(FFreeBits, FSize, word);
    const int count = std::popcount(bits);
    if (ordinal < count) {
      // Each step clears the lowest set bit, so after ordinal steps the lowest bit left is the
      // wanted slot.
      for (int64_t i = 0; i < ordinal; ++i) bits &= bits - 1;
      return static_cast<int64_t>(word) * kWordBits + std::countr_zero(bits);
    }
    ordinal -= count;
    ++word;
  }
}

// ---- slot record manager ----

TTesSlotRecordManager::TTesSlotRecordManager(int32_t recordSize) : FRecordSize(recordSize) {}

void TTesSlotRecordManager::NoteUsed(int64_t slot) {
  FSlots.Use(slot);
  FCount += 1;
  if (FLowest == -1 || slot < FLowest) FLowest = slot;
  if (slot > FHighest) FHighest = slot;
  FChangeStamp += 1;
}

void TTesSlotRecordManager::NoteFreed(int64_t slot) {
  // The bit has to change before the bounds are searched again, or NextUsed and PriorUsed would
  // return the slot being freed.
  FSlots.Free(slot);
  FCount -= 1;
  if (FCount == 0) {
    FLowest = FHighest = -1;
  } else {
    if (slot == FLowest) FLowest = FSlots.NextUsed(slot);
    if (slot == FHighest) FHighest = FSlots.PriorUsed(slot);
  }
  FChangeStamp += 1;
}

void TTesSlotRecordManager::DeleteAllRecords(int32_t session) {
  (void)session;
  ReleaseSlots();
  FSlots.Clear();
  FCount = 0;
  // Numbering restarts at slot 0, while the change stamp moves on rather than being reset, so that
  // the emptying shows as a change.
  FHighWater = FLowest = FHighest = -1;
  FChangeStamp += 1;
}

bool TTesSlotRecordManager::InsertRecord(int32_t session, const uint8_t* buffer, TTesRecordID& recordID) {
  (void)session;
  const int64_t slot = FHighWater + 1;
  ReserveSlots(slot + 1);
  FSlots.Grow(slot + 1);
  // The bytes are written before the slot is counted. If the write throws, the high-water mark has
  // not moved and the next insert takes the same slot.
  WriteSlot(slot, buffer);
  FHighWater = slot;
  NoteUsed(slot);
  recordID = IdOfSlot(slot);
  return true;
}

bool TTesSlotRecordManager::UpdateRecord(int32_t session, const uint8_t* buffer, const TTesRecordID& recordID) {
  (void)session;
  const int64_t slot = SlotOfId(recordID);
  if (!FSlots.IsUsed(slot)) return false;
  WriteSlot(slot, buffer);
  FChangeStamp += 1;
  return true;
}

bool TTesSlotRecordManager::DeleteRecord(int32_t session, const TTesRecordID& recordID) {
  (void)session;
  const int64_t slot = SlotOfId(recordID);
  if (!FSlots.IsUsed(slot)) return false;
  NoteFreed(slot);
  return true;
}

bool TTesSlotRecordManager::RestoreRecord(const TTesRecordID& id, const uint8_t* buffer) {
  const int64_t slot = SlotOfId(id);
  if (slot < 0 || FSlots.IsUsed(slot)) return false;
  // After an empty the slot may lie beyond what the store holds now.
  if (slot >= FSlots.Size()) {
    ReserveSlots(slot + 1);
    FSlots.Grow(slot + 1);
  }
  WriteSlot(slot, buffer);
  // Keeps later inserts clear of the restored slot: putting back slot 7 after an empty makes the
  // next insert take slot 8.
  if (slot > FHighWater) FHighWater = slot;
  NoteUsed(slot);
  return true;
}

bool TTesSlotRecordManager::RecordExists(const TTesRecordID& id) const { return FSlots.IsUsed(SlotOfId(id)); }

bool TTesSlotRecordManager::ReadRecord(const TTesRecordID& id, uint8_t* buffer) {
  const int64_t slot = SlotOfId(id);
  if (!FSlots.IsUsed(slot)) return false;
  ReadSlot(slot, buffer);
  return true;
}

TTesNavigateResult TTesSlotRecordManager::NavigateRecord(int32_t session, TTesNavigateRequest& request) {
  (void)session;
  // An empty table answers nrPastLast for every direction, Prior included.
  if (FCount == 0) return nrPastLast;
  int64_t slot = -1;
  const int64_t from = request.RecordID.IsNone() ? -1 : SlotOfId(request.RecordID);
  switch (request.Direction) {
    case TTesNavigateDirection::Current:
      if (!FSlots.IsUsed(from)) return nrNotFound;
      slot = from;
      break;
    case TTesNavigateDirection::First: slot = FLowest; break;
    case TTesNavigateDirection::Last: slot = FHighest; break;
    case TTesNavigateDirection::Next:
      // The starting record need not exist any more: the search begins at the slot after it, so a
      // scan can go on past a deleted record.
      slot = request.RecordID.IsNone() ? FLowest : FSlots.NextUsed(from + 1);
      if (slot < 0) return nrPastLast;
      break;
    case TTesNavigateDirection::Prior:
      slot = request.RecordID.IsNone() ? FHighest : FSlots.PriorUsed(from - 1);
      if (slot < 0) return nrBeforeFirst;
      break;
  }
  request.RecordID = IdOfSlot(slot);
  if (request.Buffer) ReadSlot(slot, request.Buffer);
  return nrFound;
}

TTesRecordID TTesSlotRecordManager::RecordByOrdinal(int64_t ordinal) const {
  // The range check comes first because SlotAt answers -1 past the end, which is no slot to build
  // an identifier from.
  if (ordinal < 0 || ordinal >= FCount) RaiseTesError(native::N20113);
  return IdOfSlot(FSlots.SlotAt(ordinal));
}

int64_t TTesSlotRecordManager::OrdinalOfRecord(const TTesRecordID& id) const {
  const int64_t slot = SlotOfId(id);
  if (!FSlots.IsUsed(slot)) return -1;
  return FSlots.OrdinalOf(slot);
}

// ---- in-memory store ----

TTesMemoryRecordManager::TTesMemoryRecordManager(int32_t recordSize) : TTesSlotRecordManager(recordSize) {
  if (recordSize <= 0) RaiseTesError(native::N10011);
}

TTesRecordID TTesMemoryRecordManager::IdOfSlot(int64_t slot) const {
  return TTesRecordID{static_cast<int32_t>(slot), 0};
}

int64_t TTesMemoryRecordManager::SlotOfId(const TTesRecordID& id) const {
  // Identifiers of this store have 0 in the second half; anything else maps to -1 and is then
  // treated as a record that does not exist.
  if (id.PageNo < 0 || id.Slot != 0) return -1;
  return id.PageNo;
}

void TTesMemoryRecordManager::ReserveSlots(int64_t count) {
  while (AllocatedSlots() < count) {
    // The memory is left uninitialised, which is fine because a slot is read only once its bit
    // says it was written. Adding a block moves just the pointers, not the records.
    FBlocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(kBlockGrowth * RecordSize())));
  }
}

uint8_t* TTesMemoryRecordManager::SlotBytes(int64_t slot) {
  // With 40-byte records, slot 2345 lies in block 2 at offset 345 * 40 = 13800.
  return FBlocks[static_cast<size_t>(slot / kBlockGrowth)].get() +
         static_cast<size_t>(slot % kBlockGrowth) * static_cast<size_t>(RecordSize());
}

void TTesMemoryRecordManager::WriteSlot(int64_t slot, const uint8_t* buffer) {
  std::memcpy(SlotBytes(slot), buffer, static_cast<size_t>(RecordSize()));
}

void TTesMemoryRecordManager::ReadSlot(int64_t slot, uint8_t* buffer) {
  std::memcpy(buffer, SlotBytes(slot), static_cast<size_t>(RecordSize()));
}

void TTesMemoryRecordManager::ReleaseSlots() { FBlocks.clear(); }

}  // namespace engine
