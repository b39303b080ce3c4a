/*
 * Hands out page numbers and moves page bytes to and from the memory store or the temporary file.
 * InMemory picks the side from the page number and a limit fixed at construction, so allocation,
 * reading, writing and freeing of one page agree on where it lives. A number has to come from
 * AllocatePageNo before it can be read, written or freed, and FAllocated records that state. The
 * public operations here take FLock themselves, while IsAllocated and EnsureFileHolds run with it
 * already held.
 */
#include "engine/storage/TemporaryPageManager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "engine/common/Exception.h"
#include "platform/core/SystemMemory.h"
#include "platform/core/TempFile.h"

namespace engine {

namespace {

// With 5 MiB available and a 1 MiB budget the tenth decides: 524288 / 4096 = 128 pages. A result
// of 0 is valid and sends every page to the file unless the store is memory-only.
int32_t MemoryPagesFor(uint64_t availableMemory, uint64_t budget) {
  const uint64_t pages = std::min(availableMemory / 10, budget) / kTesMemoryPageSize;
  return static_cast<int32_t>(std::min<uint64_t>(pages, std::numeric_limits<int32_t>::max()));
}

}  // namespace

TTesTemporaryPageManager::TTesTemporaryPageManager(TTesTemporaryPageManagerSettings settings)
    : TTesPageManager(kTesMemoryPageSize, settings.CacheLimit),
      FSettings(std::move(settings)),
      FMemoryPageLimit(
          MemoryPagesFor(FSettings.AvailableMemory != 0 ? FSettings.AvailableMemory : platform::AvailableMemory(),
                         FSettings.MemoryBudget)) {}

TTesTemporaryPageManager::~TTesTemporaryPageManager() = default;

// Counts up to the highest number ever allocated. FreePageNo does not lower FHighest, so freed
// pages stay in the total.
int32_t TTesTemporaryPageManager::GetTotalPageCount() {
  std::lock_guard lock(FLock);
  return FHighest + 1;
}

// The sign test comes first because a negative number cast to size_t would become a huge index.
bool TTesTemporaryPageManager::IsAllocated(int32_t pageNo) const {
  return pageNo >= 0 && static_cast<size_t>(pageNo) < FAllocated.size() && FAllocated[static_cast<size_t>(pageNo)];
}

void TTesTemporaryPageManager::EnsureFileHolds(int32_t pageNo) {
  if (!FFile) {
    if (platform::CreateTempFile(FFile, FSettings.Folder) != 0 || !FFile) {
      FFile.reset();
      RaiseTesError(native::N10104, FSettings.Folder.empty() ? std::string("temporary file") : FSettings.Folder);
    }
    FFileSize = 0;
  }
  const int64_t needed = (static_cast<int64_t>(pageNo) + 1) * kTesMemoryPageSize;
  if (FFileSize >= needed) return;
  // Room for one and a half times the pages, rounded up: page 4 needs 5 pages, (5 * 3 + 1) / 2 =
  // 8, so the file becomes 32768 bytes and the next three pages need no further growth.
  const int64_t pages = ((static_cast<int64_t>(pageNo) + 1) * 3 + 1) / 2;
  const int64_t size = pages * kTesMemoryPageSize;
  if (FFile->Truncate(size) != 0) RaiseTesError(native::N10097, needed, FFileSize, kTesMemoryPageSize, 0);
  // Set after the truncate has succeeded, so a failed growth is tried again at the next
  // allocation.
  FFileSize = size;
}

void TTesTemporaryPageManager::AllocatePageNo(TTesPage& page) {
  std::lock_guard lock(FLock);
  int32_t pageNo = 0;
  while (static_cast<size_t>(pageNo) < FAllocated.size() && FAllocated[static_cast<size_t>(pageNo)]) ++pageNo;
  // The storage is obtained before the number is marked as taken. If that raises, FAllocated is
  // unchanged and the number remains free.
  if (InMemory(pageNo)) {
    FMemory.Allocate(pageNo);
  } else {
    EnsureFileHolds(pageNo);
  }
  if (static_cast<size_t>(pageNo) >= FAllocated.size()) FAllocated.resize(static_cast<size_t>(pageNo) + 1, false);
  FAllocated[static_cast<size_t>(pageNo)] = true;
  FHighest = std::max(FHighest, pageNo);
  page.SetPageNo(pageNo);
  page.ClearBuffer();
}

void TTesTemporaryPageManager::FreePageNo(int32_t pageNo) {
  std::lock_guard lock(FLock);
  if (!IsAllocated(pageNo)) RaiseTesError(native::N10392);
  if (InMemory(pageNo)) FMemory.Free(pageNo);
  // For a page in the file this bit is all that changes: the file keeps its size, and the
  // lowest-first search gives the number out again.
  FAllocated[static_cast<size_t>(pageNo)] = false;
}

bool TTesTemporaryPageManager::ReadPage(TTesPage& page) {
  std::lock_guard lock(FLock);
  const int32_t pageNo = page.PageNo();
  if (!IsAllocated(pageNo)) RaiseTesError(native::N20037);
  if (InMemory(pageNo)) {
    FMemory.Read(pageNo, page.Buffer());
  } else {
    const int64_t position = static_cast<int64_t>(pageNo) * kTesMemoryPageSize;
    size_t done = 0;
    // FFile exists here, since a page number beyond the memory limit was marked allocated only
    // after EnsureFileHolds. A short read counts as a failure too.
    if (FFile->ReadAt(page.Buffer(), kTesMemoryPageSize, position, done) != 0 || done != kTesMemoryPageSize) {
      RaiseTesError(native::N10117, position, FFileSize, kTesMemoryPageSize, static_cast<int64_t>(done));
    }
  }
  page.SetFresh(true);
  return true;
}

void TTesTemporaryPageManager::WritePage(TTesPage& page) {
  std::lock_guard lock(FLock);
  const int32_t pageNo = page.PageNo();
  if (!IsAllocated(pageNo)) RaiseTesError(native::N10393);
  if (InMemory(pageNo)) {
    FMemory.Write(pageNo, page.Buffer());
    return;
  }
  const int64_t position = static_cast<int64_t>(pageNo) * kTesMemoryPageSize;
  if (FFile->WriteAt(page.Buffer(), kTesMemoryPageSize, position) != 0) {
    RaiseTesError(native::N10097, position, FFileSize, kTesMemoryPageSize, 0);
  }
}

}  // namespace engine
