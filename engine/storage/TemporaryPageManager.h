// The page store of temporary tables and of the session-private pages of
// temporary indexes: memory first, then a temporary file.
//
// Pages are 4096 bytes with no page header. Page numbers are handed out lowest
// free first from one bit array. The first M numbers live in memory, M =
// min(available memory / 10, MemoryBudget) / 4096, the budget being 1 MiB unless
// the settings give another; numbers from M on live in a temporary file,
// page n at offset n x 4096, unless the store was made memory-only. The file is
// made on first need in the temporary folder and unlinked at once
// (platform/core/TempFile.h), so it vanishes with the process however that ends;
// when it is shorter than the pages in use it grows to 1.5 times their size.
// Temporary data is therefore bounded in memory by the budget and by a tenth of
// the memory available when the store was made (the page cache in front of the
// store keeps its own bound, CacheLimit).
//
// Failures of the file: 10104 when it cannot be made, the stream errors 10117
// (read) and 10097 (write) when its I/O fails.
//
// Locking: under the page manager's critical section.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/MemoryPageManager.h"
#include "platform/core/File.h"

namespace engine {

// What a temporary store keeps in memory by default: a larger part mostly holds
// pages the page cache in front of it holds already.
inline constexpr uint64_t kTesTemporaryMemoryBudget = 1024 * 1024;

struct TTesTemporaryPageManagerSettings {
  uint64_t AvailableMemory = 0;  // 0: as the system reports it now
  uint64_t MemoryBudget = kTesTemporaryMemoryBudget;
  bool MemoryOnly = false;
  std::string Folder;  // empty: $TMPDIR or /tmp
  size_t CacheLimit = 0;
};

class TTesTemporaryPageManager final : public TTesPageManager {
 public:
  explicit TTesTemporaryPageManager(TTesTemporaryPageManagerSettings settings = {});
  ~TTesTemporaryPageManager() override;

  int32_t GetTotalPageCount() override;
  void AllocatePageNo(TTesPage& page) override;
  void FreePageNo(int32_t pageNo) override;
  bool ReadPage(TTesPage& page) override;
  void WritePage(TTesPage& page) override;

  // The page numbers kept in memory (M).
  int32_t MemoryPageLimit() const { return FMemoryPageLimit; }
  bool MemoryOnly() const { return FSettings.MemoryOnly; }
  bool HasTemporaryFile() const { return FFile != nullptr; }
  // 0 without a file.
  int64_t TemporaryFileSize() const { return FFileSize; }
  size_t MemoryPageCount() const { return FMemory.AllocatedCount(); }

 private:
  bool InMemory(int32_t pageNo) const { return FSettings.MemoryOnly || pageNo < FMemoryPageLimit; }
  bool IsAllocated(int32_t pageNo) const;
  void EnsureFileHolds(int32_t pageNo);

  TTesTemporaryPageManagerSettings FSettings;
  int32_t FMemoryPageLimit;
  std::vector<bool> FAllocated;
  int32_t FHighest = -1;
  TTesMemoryPageStore FMemory;
  std::unique_ptr<platform::TFile> FFile;
  int64_t FFileSize = 0;
};

}  // namespace engine
