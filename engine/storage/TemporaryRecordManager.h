// The temporary engine's record store: an append-only sequence of fixed-size
// records, in memory while it fits and in a temporary file beyond that.
//
// The first L records live in memory blocks of GrowthStep records each, L =
// min(available memory / 10, MemoryBudget) / record size (at least one), the
// budget being 4 MiB unless the settings give another; records from L on go to
// a temporary
// file made on first need in the temporary folder and unlinked at once
// (platform/core/TempFile.h), so that it vanishes with the store or the process
// however that ends. File layout, the records back to back:
//
//   offset (position - L) x record size   the record at that position
//
// Appends to the file are gathered in a block of about 64 KiB and written when
// it fills (or before a read or write elsewhere needs the file current); reads
// go through a one-block read cache, so a scan in insertion order reads the
// file a block at a time.
//
// Identifiers: the insertion position p in the six bytes of the identifier,
// page-number half = p div 65536, slot half = p mod 65536, so that identifiers
// order as positions do. Positions of deleted records are never handed out
// again (TTesSlotRecordManager).
//
// Failures of the file: 10104 when it cannot be made, 10097 when a write fails,
// 10117 when a read fails. A record size of 0 fails with 10124.
//
// Locking: the callers hold the table latch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/MemoryRecordManager.h"
#include "platform/core/File.h"

namespace engine {

// The memory a temporary table's records take before they go to its file: a
// query result or an operator's rows hold about this much, however large.
inline constexpr uint64_t kTesTemporaryRecordBudget = 4 * 1024 * 1024;

struct TTesTemporaryRecordSettings {
  uint64_t AvailableMemory = 0;  // 0: as the system reports it now
  uint64_t MemoryBudget = kTesTemporaryRecordBudget;
  int64_t GrowthStep = 1000;  // records per memory block
  std::string Folder;         // empty: $TMPDIR or /tmp
  bool MemoryOnly = false;    // never spill
};

class TTesTemporaryRecordManager final : public TTesSlotRecordManager {
 public:
  static constexpr size_t kFileBlockBytes = 65536;

  TTesTemporaryRecordManager(int32_t recordSize, TTesTemporaryRecordSettings settings = {});
  ~TTesTemporaryRecordManager() override;

  TTesRecordID IdOfSlot(int64_t slot) const override;
  int64_t SlotOfId(const TTesRecordID& id) const override;

  // Records kept in memory (L) before the file takes over.
  int64_t MemoryRecordLimit() const { return FMemoryLimit; }
  bool HasTemporaryFile() const { return FFile != nullptr; }
  // Records the file holds (written or waiting in the append block).
  int64_t FileRecordCount() const { return FFileRecords; }

 protected:
  void ReserveSlots(int64_t count) override;
  void WriteSlot(int64_t slot, const uint8_t* buffer) override;
  void ReadSlot(int64_t slot, uint8_t* buffer) override;
  void ReleaseSlots() override;

 private:
  bool InMemory(int64_t slot) const { return slot < FMemoryLimit; }
  uint8_t* MemoryBytes(int64_t slot);
  void EnsureFile();
  void FlushAppendBlock();
  void WriteFileRecords(int64_t first, const uint8_t* bytes, int64_t count);
  void ReadFileBlock(int64_t first);

  TTesTemporaryRecordSettings FSettings;
  int64_t FMemoryLimit;
  int64_t FBlockRecords;
  std::vector<std::unique_ptr<uint8_t[]>> FMemoryBlocks;
  std::unique_ptr<platform::TFile> FFile;
  // Records of the file, counted from position L.
  int64_t FFileRecords = 0;
  int64_t FWrittenRecords = 0;
  // Appends not yet written: file records [FWrittenRecords, FFileRecords).
  std::vector<uint8_t> FAppend;
  // A block read from the file: file records [FReadFirst, FReadFirst + FReadCount).
  std::vector<uint8_t> FRead;
  int64_t FReadFirst = 0;
  int64_t FReadCount = 0;
};

}  // namespace engine
