/*
 * Holds fixed-size pages in process memory and serves them to the page cache. The manager methods
 * take FLock and pass the work to the store, which tracks allocation with one flag and one buffer
 * per page number. A page must be allocated before it is read, written or freed; otherwise the
 * store raises an error.
 */
#include "engine/storage/MemoryPageManager.h"

#include <cstring>
#include <mutex>

#include "engine/common/Exception.h"

namespace engine {

int32_t TTesMemoryPageStore::AllocateLowest() {
  // Takes the first gap, or the end when there is none: with 0, 1 and 3 taken the result is 2.
  int32_t pageNo = 0;
  while (static_cast<size_t>(pageNo) < FAllocated.size() && FAllocated[static_cast<size_t>(pageNo)]) ++pageNo;
  Allocate(pageNo);
  return pageNo;
}

void TTesMemoryPageStore::Allocate(int32_t pageNo) {
  if (pageNo < 0) RaiseTesError(native::N10392);
  const auto index = static_cast<size_t>(pageNo);
  if (index >= FBuffers.size()) {
    // Reserves in steps of 50 so that buffers are not regrown per page: index 50 gives (50 / 50 +
    // 1) * 50 = 100.
    if (index >= FBuffers.capacity()) FBuffers.reserve((index / kGrowth + 1) * kGrowth);
    FBuffers.resize(index + 1);
    FAllocated.resize(index + 1, false);
  }
  if (FAllocated[index]) RaiseTesError(native::N10392);
  if (!FBuffers[index]) FBuffers[index] = std::make_unique<uint8_t[]>(FPageSize);
  std::memset(FBuffers[index].get(), 0, FPageSize);
  FAllocated[index] = true;
  FAllocatedCount += 1;
  if (pageNo > FHighest) FHighest = pageNo;
}

bool TTesMemoryPageStore::IsAllocated(int32_t pageNo) const {
  return pageNo >= 0 && static_cast<size_t>(pageNo) < FAllocated.size() && FAllocated[static_cast<size_t>(pageNo)];
}

void TTesMemoryPageStore::Free(int32_t pageNo) {
  if (!IsAllocated(pageNo)) RaiseTesError(native::N10392);
  const auto index = static_cast<size_t>(pageNo);
  FAllocated[index] = false;
  // The memory goes back at once, but FHighest stays, so GetTotalPageCount does not shrink after a
  // free.
  FBuffers[index].reset();
  FAllocatedCount -= 1;
}

void TTesMemoryPageStore::Read(int32_t pageNo, uint8_t* buffer) const {
  if (!IsAllocated(pageNo)) RaiseTesError(native::N20037);
  std::memcpy(buffer, FBuffers[static_cast<size_t>(pageNo)].get(), FPageSize);
}

void TTesMemoryPageStore::Write(int32_t pageNo, const uint8_t* buffer) {
  if (!IsAllocated(pageNo)) RaiseTesError(native::N10393);
  std::memcpy(FBuffers[static_cast<size_t>(pageNo)].get(), buffer, FPageSize);
}

TTesMemoryPageManager::TTesMemoryPageManager(size_t cacheLimit) : TTesPageManager(kTesMemoryPageSize, cacheLimit) {}

int32_t TTesMemoryPageManager::GetTotalPageCount() {
  std::lock_guard lock(FLock);
  return FStore.HighestPageNo() + 1;
}

void TTesMemoryPageManager::AllocatePageNo(TTesPage& page) {
  std::lock_guard lock(FLock);
  page.SetPageNo(FStore.AllocateLowest());
  page.ClearBuffer();
}

void TTesMemoryPageManager::FreePageNo(int32_t pageNo) {
  std::lock_guard lock(FLock);
  FStore.Free(pageNo);
}

bool TTesMemoryPageManager::ReadPage(TTesPage& page) {
  std::lock_guard lock(FLock);
  FStore.Read(page.PageNo(), page.Buffer());
  page.SetFresh(true);
  return true;
}

void TTesMemoryPageManager::WritePage(TTesPage& page) {
  std::lock_guard lock(FLock);
  FStore.Write(page.PageNo(), page.Buffer());
}

}  // namespace engine
