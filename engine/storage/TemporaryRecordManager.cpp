/*
 * Stores each record at a slot number, in memory blocks below FMemoryLimit and in the file from
 * there on. File records are counted from 0 at that limit and fall into two ranges: those below
 * FWrittenRecords are on disk, and those from there to FFileRecords wait in FAppend. WriteSlot and
 * ReadSlot choose among memory, append block and file by these bounds, and FRead holds a copy of
 * one stretch of written records. Whoever changes a counter has to keep the matching buffer in
 * step, because offsets into FAppend and FRead are computed from the counters. ReserveSlots has to
 * cover a memory slot before it is written.
 */
#include "engine/storage/TemporaryRecordManager.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "platform/core/SystemMemory.h"
#include "platform/core/TempFile.h"

namespace engine {

namespace {

constexpr int64_t kSlotSpan = 65536;

// Runs inside the base class initializer, so a bad size is refused before the constructor body
// divides by it.
int32_t CheckedRecordSize(int32_t recordSize) {
  if (recordSize <= 0) RaiseTesError(native::N10124);
  return recordSize;
}

}  // namespace

TTesTemporaryRecordManager::TTesTemporaryRecordManager(int32_t recordSize, TTesTemporaryRecordSettings settings)
    : TTesSlotRecordManager(CheckedRecordSize(recordSize)), FSettings(std::move(settings)) {
  // The step is a divisor in MemoryBytes and the growth amount in ReserveSlots, so zero or less is
  // replaced.
  if (FSettings.GrowthStep <= 0) FSettings.GrowthStep = 1000;
  const uint64_t memory = FSettings.AvailableMemory != 0 ? FSettings.AvailableMemory : platform::AvailableMemory();
  const uint64_t inMemory = std::min(memory / 10, FSettings.MemoryBudget);
  // With 100-byte records and the full 4 MiB budget the limit is 4194304 / 100 = 41943 records.
  // Memory-only stores get the largest int64_t, which makes InMemory true for any real slot and
  // keeps the file code out of reach.
  FMemoryLimit = FSettings.MemoryOnly
                     ? std::numeric_limits<int64_t>::max()
                     : std::max<int64_t>(1, static_cast<int64_t>(inMemory / static_cast<uint64_t>(recordSize)));
  // 100-byte records give 65536 / 100 = 655 per block. A record larger than the block still gets a
  // block of one.
  FBlockRecords = std::max<int64_t>(1, static_cast<int64_t>(kFileBlockBytes) / recordSize);
}

TTesTemporaryRecordManager::~TTesTemporaryRecordManager() = default;

// Slot 70000 becomes page number 1 and slot 4464; SlotOfId reverses it as 1 * 65536 + 4464.
TTesRecordID TTesTemporaryRecordManager::IdOfSlot(int64_t slot) const {
  return TTesRecordID{static_cast<int32_t>(slot / kSlotSpan), static_cast<uint16_t>(slot % kSlotSpan)};
}

int64_t TTesTemporaryRecordManager::SlotOfId(const TTesRecordID& id) const {
  if (id.PageNo < 0) return -1;
  return static_cast<int64_t>(id.PageNo) * kSlotSpan + id.Slot;
}

// The count is the total number of slots, not an increment. It is capped at the memory limit, so a
// limit of 41943 with a step of 1000 ends at 42 blocks. Adding a block moves no records, as each
// block is its own allocation.
void TTesTemporaryRecordManager::ReserveSlots(int64_t count) {
  const int64_t inMemory = std::min(count, FMemoryLimit);
  while (static_cast<int64_t>(FMemoryBlocks.size()) * FSettings.GrowthStep < inMemory) {
    FMemoryBlocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(FSettings.GrowthStep) *
                                                                      static_cast<size_t>(RecordSize())));
  }
}

// Slot 2500 with a step of 1000 is record 500 of block 2. The block index is not checked here.
uint8_t* TTesTemporaryRecordManager::MemoryBytes(int64_t slot) {
  return FMemoryBlocks[static_cast<size_t>(slot / FSettings.GrowthStep)].get() +
         static_cast<size_t>(slot % FSettings.GrowthStep) * static_cast<size_t>(RecordSize());
}

void TTesTemporaryRecordManager::EnsureFile() {
  if (FFile) return;
  if (platform::CreateTempFile(FFile, FSettings.Folder) != 0 || !FFile) {
    FFile.reset();
    RaiseTesError(native::N10104, FSettings.Folder.empty() ? std::string("temporary file") : FSettings.Folder);
  }
}

void TTesTemporaryRecordManager::WriteFileRecords(int64_t first, const uint8_t* bytes, int64_t count) {
  EnsureFile();
  const int64_t position = first * RecordSize();
  const int64_t size = count * RecordSize();
  if (FFile->WriteAt(bytes, static_cast<size_t>(size), position) != 0) {
    RaiseTesError(native::N10097, position, FWrittenRecords * RecordSize(), size, 0);
  }
  // A cached copy of those records is now behind the file.
  const int64_t overlapFirst = std::max(first, FReadFirst);
  const int64_t overlapEnd = std::min(first + count, FReadFirst + FReadCount);
  // The cached copy is patched rather than dropped. With records 655 to 1309 cached, a write of 20
  // records from 1300 refreshes 1300 to 1309; with an empty cache the range is empty and nothing
  // is copied.
  for (int64_t r = overlapFirst; r < overlapEnd; ++r) {
    std::memcpy(FRead.data() + (r - FReadFirst) * RecordSize(), bytes + (r - first) * RecordSize(),
                static_cast<size_t>(RecordSize()));
  }
}

void TTesTemporaryRecordManager::FlushAppendBlock() {
  const int64_t pending = FFileRecords - FWrittenRecords;
  if (pending <= 0) return;
  WriteFileRecords(FWrittenRecords, FAppend.data(), pending);
  // Reached after a successful write, so if the write raises, the records are still pending in
  // FAppend and a later flush writes them again.
  FWrittenRecords = FFileRecords;
  FAppend.clear();
}

// Needs a first record below FWrittenRecords. The last block may be shorter than FBlockRecords;
// FReadCount keeps its true length, so records written later are not taken for cached.
void TTesTemporaryRecordManager::ReadFileBlock(int64_t first) {
  const int64_t count = std::min(FBlockRecords, FWrittenRecords - first);
  FRead.resize(static_cast<size_t>(count * RecordSize()));
  const int64_t position = first * RecordSize();
  size_t done = 0;
  if (FFile->ReadAt(FRead.data(), FRead.size(), position, done) != 0 || done != FRead.size()) {
    // FRead may be partly overwritten by now, so the cache is emptied before the error leaves.
    FReadCount = 0;
    RaiseTesError(native::N10117, position, FWrittenRecords * RecordSize(), static_cast<int64_t>(FRead.size()),
                  static_cast<int64_t>(done));
  }
  FReadFirst = first;
  FReadCount = count;
}

void TTesTemporaryRecordManager::WriteSlot(int64_t slot, const uint8_t* buffer) {
  if (InMemory(slot)) {
    std::memcpy(MemoryBytes(slot), buffer, static_cast<size_t>(RecordSize()));
    return;
  }
  const int64_t record = slot - FMemoryLimit;
  const auto size = static_cast<size_t>(RecordSize());
  // Still waiting in the append block: changed there, without touching the file.
  if (record >= FWrittenRecords && record < FFileRecords) {
    std::memcpy(FAppend.data() + (record - FWrittenRecords) * RecordSize(), buffer, size);
  } else if (record == FFileRecords) {
    // A full block is flushed before the new record is added, so if the flush raises, this record
    // has not been counted.
    if (FFileRecords - FWrittenRecords >= FBlockRecords) FlushAppendBlock();
    FAppend.insert(FAppend.end(), buffer, buffer + size);
    FFileRecords += 1;
  } else {
    // The pending records go out first, because a record past the end moves FWrittenRecords beyond
    // them and FAppend has to be empty by then.
    FlushAppendBlock();
    WriteFileRecords(record, buffer, 1);
    if (record >= FFileRecords) {
      // A record put back past the end (a rollback after an empty): the gap
      // reads as zeros and holds no records.
      FFileRecords = FWrittenRecords = record + 1;
    }
  }
}

void TTesTemporaryRecordManager::ReadSlot(int64_t slot, uint8_t* buffer) {
  const auto size = static_cast<size_t>(RecordSize());
  if (InMemory(slot)) {
    std::memcpy(buffer, MemoryBytes(slot), size);
    return;
  }
  const int64_t record = slot - FMemoryLimit;
  if (record >= FWrittenRecords && record < FFileRecords) {
    std::memcpy(buffer, FAppend.data() + (record - FWrittenRecords) * RecordSize(), size);
    return;
  }
  // Reads start at a multiple of the block size: record 1400 with 655 per block loads from 1310,
  // as 1400 % 655 is 90.
  if (record < FReadFirst || record >= FReadFirst + FReadCount) ReadFileBlock(record - record % FBlockRecords);
  std::memcpy(buffer, FRead.data() + (record - FReadFirst) * RecordSize(), size);
}

void TTesTemporaryRecordManager::ReleaseSlots() {
  FMemoryBlocks.clear();
  // Closing the unlinked file gives its space back to the system.
  FFile.reset();
  // The counters return to zero together with the buffers. A read cache that kept its count would
  // answer for records of the next file with bytes of the old one.
  FFileRecords = FWrittenRecords = 0;
  FAppend.clear();
  FAppend.shrink_to_fit();
  FRead.clear();
  FReadFirst = FReadCount = 0;
}

}  // namespace engine
