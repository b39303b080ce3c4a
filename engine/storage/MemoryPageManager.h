// Pages kept in memory only: the page store of in-memory tables and of the
// memory part of temporary stores.
//
// Pages are 4096 bytes with no page header: the whole page is data. The store
// keeps a bit array of allocated page numbers, an array of page buffers that grows
// by 50 entries at a time, and the highest number handed out. A new page takes
// the lowest free number. Reading, writing or freeing a number that is not
// allocated fails with "Page allocation not released" (20037 read, 10393 write,
// 10392 free).
//
// Nothing here is persistent: committing a session copies its dirty pages into
// the store, rolling it back drops them (the page cache of PageManager.h does
// both).
//
// Locking: under the page manager's critical section.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/PageManager.h"

namespace engine {

inline constexpr uint32_t kTesMemoryPageSize = 4096;

// The buffers and allocation bits behind a memory page manager.
class TTesMemoryPageStore {
 public:
  static constexpr size_t kGrowth = 50;

  explicit TTesMemoryPageStore(uint32_t pageSize = kTesMemoryPageSize) : FPageSize(pageSize) {}

  // Lowest free number.
  int32_t AllocateLowest();
  // A given free number; its buffer is zeroed.
  void Allocate(int32_t pageNo);
  void Free(int32_t pageNo);
  bool IsAllocated(int32_t pageNo) const;
  void Read(int32_t pageNo, uint8_t* buffer) const;
  void Write(int32_t pageNo, const uint8_t* buffer);
  // -1 when no page was handed out.
  int32_t HighestPageNo() const { return FHighest; }
  size_t AllocatedCount() const { return FAllocatedCount; }
  size_t BufferCapacity() const { return FBuffers.capacity(); }

 private:
  uint32_t FPageSize;
  std::vector<bool> FAllocated;
  std::vector<std::unique_ptr<uint8_t[]>> FBuffers;
  int32_t FHighest = -1;
  size_t FAllocatedCount = 0;
};

class TTesMemoryPageManager final : public TTesPageManager {
 public:
  explicit TTesMemoryPageManager(size_t cacheLimit = 0);

  int32_t GetTotalPageCount() override;
  void AllocatePageNo(TTesPage& page) override;
  void FreePageNo(int32_t pageNo) override;
  bool ReadPage(TTesPage& page) override;
  void WritePage(TTesPage& page) override;

  const TTesMemoryPageStore& Store() const { return FStore; }

 private:
  TTesMemoryPageStore FStore;
};

}  // namespace engine
