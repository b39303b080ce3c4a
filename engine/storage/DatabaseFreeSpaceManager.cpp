#include "engine/storage/DatabaseFreeSpaceManager.h"

#include <algorithm>
#include <cstring>

#include "engine/common/Exception.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/PageHeader.h"

namespace engine {

namespace {

constexpr int kData = TTesPageHeader::kSize;
// An entry of 1 means that the extent has a free page, 3 that it is full, and 0 that nothing has
// been recorded. Testing kEamFullBit is therefore enough, and a byte of 0xFF holds four full
// extents.
constexpr uint8_t kEamFree = 1;
constexpr uint8_t kEamFull = 3;
constexpr uint8_t kEamFullBit = 2;

// Index of the first byte below `size` that is not 0xFF (all used, all full),
// or `size`. Eight bytes are looked at a time: a file of a hundred thousand
// pages has thousands of full bytes before its first gap.
int64_t FirstNotFull(const uint8_t* bytes, int64_t size) {
  int64_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (word != ~uint64_t{0}) break;
  }
  while (i < size && bytes[i] == 0xFF) ++i;
  return i;
}

}  // namespace

TTesDatabaseFreeSpaceManager::TTesDatabaseFreeSpaceManager(TTesDiskPageManager& owner, uint16_t extentPageCount)
    : FOwner(owner), FExtentPageCount(extentPageCount) {
  int64_t dataSize = owner.PageDataSize();
  // With 4000 data bytes and extents of 8 pages, a PFS page covers 32000 pages and an EAM page
  // covers 16000 extents, which is 128000 pages.
  FPfsSpan = 8 * dataSize;
  FExtentSpan = 4 * dataSize;
  FEamSpan = FExtentSpan * FExtentPageCount;
  FHighest = owner.FileHeader().HighestPage;
  FTotal = owner.FileHeader().TotalPageCount;
}

bool TTesDatabaseFreeSpaceManager::KeepMaps() const { return FOwner.OwnsFileChanges(); }

bool TTesDatabaseFreeSpaceManager::DefersWrites() const {
  return !FWriteThrough && !FOwner.CommitRunning() && KeepMaps() && FOwner.HeaderIsCurrent();
}

void TTesDatabaseFreeSpaceManager::WriteDeferred(bool withHeader) {
  if (!HasDeferredWrites()) {
    if (withHeader) FOwner.WriteFileHeaderNow();
    return;
  }
  const int64_t known = FOwner.TotalPagesOnFile();
  auto store = [&](bool pastEnd) {
    for (auto it = FDirtyMaps.begin(); it != FDirtyMaps.end();) {
      if ((*it >= known) != pastEnd) {
        ++it;
        continue;
      }
      auto map = FMaps.find(*it);
      // A copy that is gone (the file shortened under it) has nothing to write.
      if (map != FMaps.end()) FOwner.WriteMapPage(static_cast<int32_t>(*it), map->second.data());
      it = FDirtyMaps.erase(it);
    }
  };
  // Left marked when a write fails: the next batch writes it again.
  store(true);
  if (FHeaderDirty || withHeader) {
    FOwner.WriteFileHeaderNow();
    FHeaderDirty = false;
  }
  store(false);
}

bool TTesDatabaseFreeSpaceManager::IsMapPage(int64_t n) const {
  if (n < 0) return false;
  // Below both spans only the first PFS page and the EAM page beside it are map
  // pages; that covers every fetch of a file under a hundred megabytes or so
  // without the three divisions.
  if (n < FPfsSpan && n < FEamSpan) return n <= 1;
  // The last test finds an EAM page moved up by one because a PFS page takes its place. With spans
  // of 32000 and 128000, page 128000 is a PFS page and 128001 the EAM page.
  return n % FPfsSpan == 0 || n % FEamSpan == 0 || (n >= 1 && (n - 1) % FPfsSpan == 0 && (n - 1) % FEamSpan == 0);
}

int64_t TTesDatabaseFreeSpaceManager::EamPageOfInterval(int64_t interval) const {
  int64_t page = interval * FEamSpan;
  return page % FPfsSpan == 0 ? page + 1 : page;
}

void TTesDatabaseFreeSpaceManager::CheckNotMapPage(int32_t pageNo) const {
  if (IsMapPage(pageNo)) RaiseTesError(native::N30434, pageNo);
}

// Serves both as the number of pages to add and as the smallest tail that FreePage cuts. With
// extents of 8 pages, a file of 50 pages steps by 8 and one of 1000 by 100.
int64_t TTesDatabaseFreeSpaceManager::GrowthStep() const {
  return FTotal == 0 ? 6 : std::max<int64_t>(FExtentPageCount, FTotal / 10);
}

int64_t TTesDatabaseFreeSpaceManager::LastPfsInterval() const { return FTotal < 2 ? 0 : (FTotal - 1) / FPfsSpan; }
int64_t TTesDatabaseFreeSpaceManager::LastEamInterval() const { return FTotal < 2 ? 0 : (FTotal - 1) / FEamSpan; }

bool TTesDatabaseFreeSpaceManager::BeginOperation(const TTesNativeError& lockCode) {
  // A journal left by a failed commit is played back under the lock before the
  // maps are used, whoever else may share the file.
  if (KeepMaps() && FOwner.HeaderIsCurrent()) {
    FTotal = FOwner.FileHeader().TotalPageCount;
    FHighest = FOwner.FileHeader().HighestPage;
    CheckCounts();
    return false;
  }
  if (!FOwner.LockDatabase()) RaiseTesError(lockCode);
  try {
    DropMaps();
    FOwner.ReadFileHeader();
  } catch (...) {
    FOwner.UnlockDatabase();
    throw;
  }
  FTotal = FOwner.FileHeader().TotalPageCount;
  FHighest = FOwner.FileHeader().HighestPage;
  try {
    CheckCounts();
  } catch (...) {
    FOwner.UnlockDatabase();
    throw;
  }
  return true;
}

void TTesDatabaseFreeSpaceManager::CheckCounts() const {
  // Damaged counts would have the file grown by them (a negative total by a whole
  // growth step of a damaged extent size: tens of megabytes).
  if (FTotal < 0 || FHighest < -1 || FHighest >= FTotal) {
    RaiseTesError(native::N10480, static_cast<int32_t>(FTotal), static_cast<int32_t>(FHighest));
  }
}

void TTesDatabaseFreeSpaceManager::EndOperation(bool locked) {
  // Copies of a shared file are stale once the lock is gone.
  if (!KeepMaps()) DropMaps();
  if (locked) FOwner.UnlockDatabase();
}

void TTesDatabaseFreeSpaceManager::StoreHeaderIfChanged() {
  TTesFileHeader& header = FOwner.FileHeader();
  if (header.HighestPage == FHighest && header.TotalPageCount == FTotal) return;
  header.HighestPage = static_cast<int32_t>(FHighest);
  header.TotalPageCount = static_cast<int32_t>(FTotal);
  if (DefersWrites()) {
    FHeaderDirty = true;
    return;
  }
  FOwner.WriteFileHeader(true);
}

uint8_t* TTesDatabaseFreeSpaceManager::MapPage(int64_t pageNo, uint16_t type, const TTesNativeError& code) {
  auto it = FMaps.find(pageNo);
  if (it == FMaps.end()) {
    std::vector<uint8_t> bytes;
    if (!FSpareMaps.empty() && FSpareMaps.back().size() == FOwner.PageSize()) {
      bytes = std::move(FSpareMaps.back());
      FSpareMaps.pop_back();
    } else {
      bytes.resize(FOwner.PageSize());
    }
    FOwner.ReadMapPage(static_cast<int32_t>(pageNo), bytes.data());
    it = FMaps.emplace(pageNo, std::move(bytes)).first;
  }
  uint8_t* bytes = it->second.data();
  uint16_t found = TTesPageHeader::Type(bytes);
  if (found != type) {
    // Not kept: whatever mends the page is read next time.
    FMaps.erase(it);
    std::string foundName = found <= ptTableIndex ? std::string(PageTypeName(found)) : std::to_string(found);
    RaiseTesError(code, foundName, PageTypeName(type));
  }
  return bytes;
}

void TTesDatabaseFreeSpaceManager::DropMaps() {
  // A handful are enough: one operation touches a few map pages. A copy not yet
  // written is the only record of the pages taken since the last batch: it stays.
  for (auto it = FMaps.begin(); it != FMaps.end();) {
    if (FDirtyMaps.count(it->first) != 0) {
      ++it;
      continue;
    }
    if (FSpareMaps.size() < 4) FSpareMaps.push_back(std::move(it->second));
    it = FMaps.erase(it);
  }
}

void TTesDatabaseFreeSpaceManager::StoreMapPage(int64_t pageNo) {
  if (DefersWrites()) {
    FDirtyMaps.insert(pageNo);
    return;
  }
  auto it = FMaps.find(pageNo);
  try {
    FOwner.WriteMapPage(static_cast<int32_t>(pageNo), it->second.data());
  } catch (...) {
    // The copy is ahead of the file now; the file's bytes are read again.
    FMaps.erase(it);
    throw;
  }
}

bool TTesDatabaseFreeSpaceManager::IsPageUsed(int32_t pageNo) {
  if (!KeepMaps()) DropMaps();
  int64_t interval = pageNo / FPfsSpan;
  const uint8_t* pfs = MapPage(PfsPageOfInterval(interval), ptPFS, native::N30424);
  int64_t bit = pageNo % FPfsSpan;
  bool used = (pfs[kData + bit / 8] >> (bit % 8)) & 1;
  if (!KeepMaps()) DropMaps();
  return used;
}

int32_t TTesDatabaseFreeSpaceManager::AllocatePage() {
  bool locked = BeginOperation(native::N20231);
  const int64_t total = FTotal;
  const int64_t highest = FHighest;
  int32_t result = -1;
  bool covered = false;
  try {
    if (FHighest != -1) {
      int64_t last = LastEamInterval();
      result = SearchEamInterval(last);
      for (int64_t k = 0; result < 0 && k < last; ++k) result = SearchEamInterval(k);
    }
    if (result < 0) result = Grow();
    FHighest = std::max<int64_t>(FHighest, result);
    // The header covers the page before the maps say it is taken: a process
    // stopped in between leaves a free page below H, never a taken one that
    // the header's T or H does not know of.
    StoreHeaderIfChanged();
    covered = true;
    Mark(result, true);
  } catch (...) {
    try {
      // A page marked used in the file but never handed out would be lost: the
      // maps are read again and the page is given back when the file has it.
      DropMaps();
      if (covered && result >= 0 && result < FTotal && IsPageUsed(result)) Mark(result, false);
    } catch (...) {
      // Left taken; the caller keeps the pages-taken flag for the next opener.
    }
    if (!covered) {
      // Pages a failed growth wrote past the header's end are nobody's.
      FTotal = total;
      FHighest = highest;
    }
    EndOperation(locked);
    throw;
  }
  EndOperation(locked);
  return result;
}

int32_t TTesDatabaseFreeSpaceManager::SearchEamInterval(int64_t interval) {
  const int64_t dataSize = FOwner.PageDataSize();
  const uint8_t* eam = MapPage(EamPageOfInterval(interval), ptEAM, native::N30423);
  int64_t extent = -1;
  for (int64_t i = FirstNotFull(eam + kData, dataSize); i < dataSize && extent < 0; ++i) {
    uint8_t byte = eam[kData + i];
    if (byte == 0xFF) continue;
    for (int entry = 0; entry < 4; ++entry) {
      if (((byte >> (2 * entry)) & kEamFullBit) == 0) {
        extent = interval * FExtentSpan + i * 4 + entry;
        break;
      }
    }
  }
  if (extent < 0) return -1;
  int64_t first = extent * FExtentPageCount / FPfsSpan;
  int64_t last = (extent * FExtentPageCount + FExtentPageCount - 1) / FPfsSpan;
  if (PfsPageOfInterval(first) >= FTotal) return -1;
  while (PfsPageOfInterval(last) >= FTotal) {
    --last;
    if (last < first) return -1;
  }
  int64_t found = -1;
  for (int64_t j = first; j <= last; ++j) {
    const uint8_t* pfs = MapPage(PfsPageOfInterval(j), ptPFS, native::N30423);
    const int64_t i = FirstNotFull(pfs + kData, dataSize);
    if (i < dataSize) {
      const uint8_t byte = pfs[kData + i];
      int bit = 0;
      while ((byte >> bit) & 1) ++bit;
      found = j * FPfsSpan + i * 8 + bit;
    }
  }
  return found >= 0 && found < FTotal ? static_cast<int32_t>(found) : -1;
}

int32_t TTesDatabaseFreeSpaceManager::Grow() {
  int64_t oldLastPfs = FHighest == -1 ? -1 : LastPfsInterval();
  int64_t oldLastEam = FHighest == -1 ? -1 : LastEamInterval();
  // Nothing above H is taken in a sound file; a bit that an engine stopped
  // between a map write and its header write left set there (past T, even) is
  // passed over rather than taken twice.
  auto markedUsed = [&](int64_t pageNo) {
    const int64_t interval = pageNo / FPfsSpan;
    if (interval > oldLastPfs) return false;
    const uint8_t* pfs = MapPage(PfsPageOfInterval(interval), ptPFS, native::N30424);
    const int64_t bit = pageNo % FPfsSpan;
    return ((pfs[kData + bit / 8] >> (bit % 8)) & 1) != 0;
  };
  int64_t candidate = FHighest + 1;
  while (IsMapPage(candidate) || markedUsed(candidate)) ++candidate;
  int64_t step = GrowthStep();
  if (candidate >= FTotal + step) step = candidate - FTotal + 1;
  while (IsMapPage(FTotal + step - 1)) ++step;
  if (FTotal + step > INT32_MAX) RaiseTesError(native::N30430, static_cast<int32_t>(candidate), FTotal);
  FOwner.SetFilePageCount(FTotal + step);
  FTotal += step;

  auto create = [&](int64_t pageNo, uint16_t type) {
    std::vector<uint8_t> page(FOwner.PageSize(), 0);
    TTesPageHeader::Initialise(page.data(), type, FOwner.NewPageVersion());
    page[kData] = 1;
    FMaps[pageNo] = std::move(page);
    StoreMapPage(pageNo);
  };
  int64_t newLastPfs = LastPfsInterval();
  int64_t newLastEam = LastEamInterval();
  for (int64_t j = oldLastPfs + 1; j <= newLastPfs; ++j) create(PfsPageOfInterval(j), ptPFS);
  for (int64_t k = oldLastEam + 1; k <= newLastEam; ++k) create(EamPageOfInterval(k), ptEAM);

  FHighest = candidate;
  while (IsMapPage(FHighest)) ++FHighest;

  for (int64_t k = oldLastEam + 1; k <= newLastEam; ++k) {
    int64_t eamPage = EamPageOfInterval(k);
    int64_t pfsPage = PfsPageOfInterval(eamPage / FPfsSpan);
    uint8_t* pfs = MapPage(pfsPage, ptPFS, native::N30430b);
    int64_t bit = eamPage % FPfsSpan;
    pfs[kData + bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
    StoreMapPage(pfsPage);
  }
  for (int64_t j = oldLastPfs + 1; j <= newLastPfs; ++j) {
    UpdateExtentEntry(static_cast<int32_t>(PfsPageOfInterval(j)), native::N30428);
  }
  // Marked by AllocatePage once the header covers it.
  return static_cast<int32_t>(FHighest);
}

void TTesDatabaseFreeSpaceManager::Mark(int32_t pageNo, bool used) {
  if (pageNo < 0 || pageNo >= FTotal) RaiseTesError(native::N30430, pageNo, FTotal);
  int64_t pfsPage = PfsPageOfInterval(pageNo / FPfsSpan);
  uint8_t* pfs = MapPage(pfsPage, ptPFS, native::N30424);
  int64_t bit = pageNo % FPfsSpan;
  uint8_t& byte = pfs[kData + bit / 8];
  uint8_t mask = static_cast<uint8_t>(1 << (bit % 8));
  bool isSet = (byte & mask) != 0;
  if (used && isSet) RaiseTesError(native::N30425, pageNo);
  if (!used && !isSet) RaiseTesError(native::N30427, pageNo);
  byte = used ? (byte | mask) : (byte & ~mask);
  StoreMapPage(pfsPage);
  UpdateExtentEntry(pageNo, native::N30428);
}

bool TTesDatabaseFreeSpaceManager::CountsAsUsed(int64_t pageNo) {
  int64_t pfsPage = PfsPageOfInterval(pageNo / FPfsSpan);
  if (pfsPage > FHighest || pageNo >= FTotal) return false;
  const uint8_t* pfs = MapPage(pfsPage, ptPFS, native::N30424);
  int64_t bit = pageNo % FPfsSpan;
  return (pfs[kData + bit / 8] >> (bit % 8)) & 1;
}

void TTesDatabaseFreeSpaceManager::UpdateExtentEntry(int32_t pageNo, const TTesNativeError& eamCode) {
  if (pageNo < 0 || pageNo >= FTotal) RaiseTesError(native::N30431, pageNo, FTotal);
  int64_t extent = pageNo / FExtentPageCount;
  int64_t usedCount = 0;
  int64_t freeCount = 0;
  for (int64_t p = extent * FExtentPageCount; p < (extent + 1) * FExtentPageCount; ++p) {
    if (CountsAsUsed(p)) {
      ++usedCount;
    } else {
      ++freeCount;
    }
    if (usedCount > 0 && freeCount > 0) break;
  }
  uint8_t entry = usedCount > 0 && freeCount == 0 ? kEamFull : (usedCount == 0 && freeCount == 0 ? 0 : kEamFree);
  int64_t eamPage = EamPageOfInterval(extent / FExtentSpan);
  uint8_t* eam = MapPage(eamPage, ptEAM, eamCode);
  int64_t index = extent % FExtentSpan;
  uint8_t& byte = eam[kData + index / 4];
  int shift = 2 * static_cast<int>(index % 4);
  uint8_t updated = static_cast<uint8_t>((byte & ~(3 << shift)) | (entry << shift));
  if (updated == byte) return;
  byte = updated;
  StoreMapPage(eamPage);
}

int32_t TTesDatabaseFreeSpaceManager::HighestUsed() {
  const bool locked = BeginOperation(native::N20232);
  int32_t highest = -1;
  try {
    highest = FindHighestUsed();
  } catch (...) {
    EndOperation(locked);
    throw;
  }
  EndOperation(locked);
  return highest;
}

int32_t TTesDatabaseFreeSpaceManager::FindHighestUsed() {
  const int64_t dataSize = FOwner.PageDataSize();
  for (int64_t j = LastPfsInterval(); j >= 0; --j) {
    const uint8_t* pfs = MapPage(PfsPageOfInterval(j), ptPFS, native::N30432);
    for (int64_t i = dataSize - 1; i >= 0; --i) {
      uint8_t byte = pfs[kData + i];
      if (byte == 0) continue;
      for (int bit = 7; bit >= 0; --bit) {
        if (!((byte >> bit) & 1)) continue;
        int64_t pageNo = j * FPfsSpan + i * 8 + bit;
        if (!IsMapPage(pageNo)) return static_cast<int32_t>(pageNo);
      }
    }
  }
  return -1;
}

void TTesDatabaseFreeSpaceManager::FreePage(int32_t pageNo) {
  // Freeing keeps its order of writes (maps, header, length): what allocations
  // left in memory goes first, and this one writes through.
  WriteDeferred();
  bool locked = BeginOperation(native::N20232);
  struct TThrough {
    bool& Flag;
    explicit TThrough(bool& flag) : Flag(flag) { Flag = true; }
    ~TThrough() { Flag = false; }
  } through(FWriteThrough);
  try {
    Mark(pageNo, false);
    FHighest = FindHighestUsed();
    int64_t step = GrowthStep();
    if (FTotal - FHighest - 1 >= step) {
      int64_t removed = ((FTotal - FHighest - 1) / step) * step;
      FTotal -= removed;
      FOwner.FileHeader().TotalPageCount = static_cast<int32_t>(FTotal);
      FOwner.FileHeader().HighestPage = static_cast<int32_t>(FHighest);
      // The header first: a file longer than its header says only holds free
      // pages, one shorter would lack pages it names.
      FOwner.WriteFileHeader(true);
      FOwner.SetFilePageCount(FTotal);
      // Map pages of the cut tail are gone from the file too.
      FMaps.erase(FMaps.lower_bound(FTotal), FMaps.end());
    }
    StoreHeaderIfChanged();
  } catch (...) {
    try {
      StoreHeaderIfChanged();
    } catch (...) {
      // The first failure is the one to report.
    }
    EndOperation(locked);
    throw;
  }
  EndOperation(locked);
}

}  // namespace engine
