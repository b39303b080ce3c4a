// The page cache and the sessions' private page lists: the base of every page store.
//
// Every page access of the layers above goes through GetPage / AddPage and back
// through ReleasePage, exactly once per fetch (TTesPageGuard makes that hold on
// every path). Clean pages are shared in one cache bounded by CacheLimit (by
// default 2 MiB of pages and at most 1000 of them, fewer when memory is short; a
// store's settings may give a larger limit), trimmed least-recently-used first
// whenever a page is released while the cache is over its bound. A page a session
// changed moves, on its release, from the shared cache into that session's dirty
// pages and stays private to the session until CommitSession writes it or
// RollbackSession throws it away. The derived store supplies reading, writing,
// numbering and freeing of pages.
//
// Invariants: a page lives in exactly one list; a page with a use count above 0
// is latched by its owning session (another session's GetPage fails with 20090);
// the shared cache holds no dirty page with a use count of 0.
//
// Locking: every operation runs under the manager's critical section (a recursive
// mutex); callers above hold the database data object's lock first.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "engine/storage/Page.h"
#include "engine/storage/SortedPageList.h"

namespace engine {

inline constexpr int32_t kTesSystemSession = -2;
inline constexpr int32_t kTesInvalidSession = -1;
inline constexpr size_t kTesMaxCachedPages = 1000;
// What the default cache may hold: a desktop address book reads its pages once
// per query or keeps returning to a few, so a larger cache mostly holds memory.
inline constexpr uint64_t kTesDefaultCacheBytes = 2 * 1024 * 1024;

class TTesPageGuard;

// The page managers' random numbers (SplitMix64): a state of one word, so that a
// manager costs nothing to seed; every query's temporary result table has a
// manager of its own.
class TTesPageRandom {
 public:
  using result_type = uint64_t;
  explicit TTesPageRandom(uint64_t seed) : FState(seed) {}
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return UINT64_MAX; }
  result_type operator()();
  // A seed no two managers share and no other process can guess: the system's
  // entropy source is read once per process (on virtual machines each read may
  // trap to the host), the draws after it are mixed from it and the process id.
  static uint64_t UnpredictableSeed();

 private:
  uint64_t FState;
};

class TTesPageManager {
 public:
  // cacheLimit 0: DefaultCacheLimit for pageSize. randomSeed 0: unpredictable.
  TTesPageManager(uint32_t pageSize, size_t cacheLimit = 0, uint32_t randomSeed = 0);
  TTesPageManager(const TTesPageManager&) = delete;
  TTesPageManager& operator=(const TTesPageManager&) = delete;
  // Uncommitted pages are discarded; CheckAllCommitted raises 20097 beforehand.
  virtual ~TTesPageManager();

  // min(1000, 2 MiB / pageSize, memory / 65536), memory being the free memory or
  // memoryLimit when that is set and lower; at least 1.
  static size_t DefaultCacheLimit(uint64_t memoryLimit = 0, uint32_t pageSize = 4096);

  // Slot operations; see the derived stores for their overrides.
  virtual int32_t GetTotalPageCount();
  virtual bool IsCachedPageCurrent(int32_t session, TTesPage& page);
  virtual void NoteCachedPageCurrent(int32_t session, TTesPage& page);
  virtual void NotifySessionCommitted(int32_t session);
  virtual void NotifySessionRolledBack(int32_t session);
  virtual void AllocatePageNo(TTesPage& page) = 0;
  virtual void FreePageNo(int32_t pageNo) = 0;
  virtual bool ReadPage(TTesPage& page) = 0;
  virtual void WritePage(TTesPage& page) = 0;
  virtual void DeletePage(int32_t session, int32_t pageNo);
  virtual TTesPage& GetPage(int32_t session, int32_t pageNo, bool refresh, int expectedType);
  // WriteSessionChanges and EndSessionCommit in one.
  virtual void CommitSession(int32_t session);

  TTesPage& AddPage(int32_t session, uint16_t pageType);
  void ReleasePage(TTesPage& page);
  void RollbackSession(int32_t session);

  // A hint from a caller about to fetch pages first, first + 1, ... in turn: a
  // store that can read several pages at once brings those of them that are
  // neither cached nor changed by the session into the shared cache, each
  // checked as a fetch would check it (expectedType included); a page it cannot
  // bring is left for its fetch to read and report. The default does nothing.
  virtual void ReadAhead(int32_t session, int32_t first, int32_t count, int expectedType);

  // Guarded forms: the page is released when the guard goes.
  TTesPageGuard FetchPage(int32_t session, int32_t pageNo, int expectedType, bool refresh = false);
  TTesPageGuard NewPage(int32_t session, uint16_t pageType);

  // 20097 when a session still holds uncommitted pages.
  void CheckAllCommitted() const;

  // Drops every unused clean page of the shared cache.
  void PurgeCacheForTesting() { PurgeSharedCache(); }

  uint32_t PageSize() const { return FPageSize; }
  size_t CacheLimit() const { return FCacheLimit; }
  size_t CachedPageCount() const;
  bool IsCached(int32_t pageNo) const;
  bool SessionHasChanges(int32_t session) const;
  // Whether some session holds uncommitted pages (dirty, created or deleted).
  bool AnySessionHasChanges() const;
  size_t SessionDirtyCount(int32_t session) const;
  // The dirty pages past which a session's created pages go to the store early
  // (SetSpillLimit); 0: none do.
  size_t SpillLimit() const { return FSpillLimit; }
  // Moves on whenever pages a session sees may have changed beyond that
  // session's own writes: a commit or rollback of any session, a purge of the
  // cache. What a layer above learnt from pages holds while it stays put.
  uint64_t ChangeGeneration() const { return FChangeGeneration; }
  // True when other processes may change the store's pages: then nothing learnt
  // from its pages may be kept, whatever the generation says.
  virtual bool SharedWithOtherProcesses() const { return false; }

 protected:
  // Stores that learn their page size when a file is opened set it here, before
  // any page is cached; a default cache limit follows the size.
  void SetPageSize(uint32_t pageSize);
  // True when the store's pages begin with the page header (type checks, versions).
  virtual bool HasPageHeader() const { return false; }
  // True when a successful ReadPage writes every byte of the page's buffer and a
  // failed one only marks the page freed (in a header) and returns false.
  virtual bool ReadOverwritesPage() const { return false; }
  // For ReadAhead: whether the page is neither the session's nor cached; a
  // buffer for it (taken over from the oldest idle page of a full cache, else
  // new), and the page once read and checked, into the shared cache.
  bool IsAbsent(int32_t session, int32_t pageNo) const;
  std::unique_ptr<TTesPage> PageForReadAhead(int32_t pageNo);
  void KeepReadAhead(int32_t session, std::unique_ptr<TTesPage> page);
  // GetPage's work, for a caller that holds FLock already: a store's own GetPage
  // takes the lock once for its checks and the fetch together.
  TTesPage& GetPageLocked(int32_t session, int32_t pageNo, bool refresh, int expectedType);
  // Multi-user stores re-validate a cached page against the file here.
  virtual void RefreshCachedPage(int32_t session, TTesPage& page);
  // A random page version for a new page: [0, 0x3FFFFFFF).
  int32_t RandomPageVersion();
  uint32_t Random(uint32_t bound);  // [0, bound)

  // The two halves of a commit: the store is written (deleted pages freed,
  // dirty pages written) with the session's lists untouched; once the store's
  // commit has taken effect, the lists are emptied and the written pages become
  // the shared cache's. A failure between the two leaves the session as it was.
  void WriteSessionChanges(int32_t session);
  void EndSessionCommit(int32_t session);
  // A rollback returns each page the session created here; FreePageNo unless a
  // store knows better.
  virtual void ReturnCreatedPageNo(int32_t pageNo);
  // Whether a session other than except holds pages it created and has not
  // committed.
  bool AnySessionHoldsCreatedPages(int32_t except = kTesInvalidSession) const;
  // What a commit of the session is going to write and free.
  std::vector<int32_t> SessionDirtyPageNumbers(int32_t session) const;
  std::vector<int32_t> SessionDeletedPageNumbers(int32_t session) const;
  std::vector<int32_t> SessionCreatedPageNumbers(int32_t session) const;
  // 20152 / 20085 / 20086 before anything of the session is written.
  void CheckSessionCommittable(int32_t session) const;
  // Forgets every unused page of the shared cache (after a failed commit the
  // cached copies may be ahead of the file).
  void PurgeSharedCache();

  // Long transactions. Once a session holds more than limit dirty pages (0:
  // no limit), its least recently used idle pages created in the transaction
  // are handed to SpillPages, enough to come down to three quarters of the
  // limit; each one it writes (the first n, n returned) leaves memory, and the
  // store gives it back dirty when it is fetched again. Pages that existed before
  // the transaction stay.
  void SetSpillLimit(size_t limit) { FSpillLimit = limit; }
  virtual size_t SpillPages(int32_t session, const std::vector<TTesPage*>& pages);

  mutable std::recursive_mutex FLock;

 private:
  struct TSessionPages {
    TTesSortedPageList Dirty;
    std::vector<int32_t> Created;
    std::unordered_set<int32_t> CreatedSet;  // the same numbers, for lookups
    std::vector<int32_t> Deleted;
    // The dirty count at which the next look for pages to spill is due.
    size_t SpillCheckAt = 0;
  };

  TSessionPages& SessionRecord(int32_t session);
  const TSessionPages* FindSessionRecord(int32_t session) const;
  void TrimSharedCache();
  void SpillIfOverLimit(int32_t session, TSessionPages& record) noexcept;
  // The least recently used idle page of a full cache, taken out of it to hold
  // another page; null while the cache has room.
  std::unique_ptr<TTesPage> RecycledPage();
  // A page object for pageNo: the oldest idle page's (its buffer cleared when
  // clearRecycled, else still holding that page's bytes) or a new zeroed one.
  std::unique_ptr<TTesPage> PageFor(int32_t pageNo, bool clearRecycled);
  // Puts a written page into the shared cache, replacing an older copy.
  void KeepCommittedPage(std::unique_ptr<TTesPage> page);

  uint32_t FPageSize;
  size_t FCacheLimit;
  bool FDefaultCacheLimit;  // no limit was given: DefaultCacheLimit for the page size
  TTesPageRandom FRandom;
  TTesSortedPageList FSharedCache;
  // Pages of FSharedCache in use (FUseCount > 0); while there are none, a commit
  // need not look through the whole cache for pages its session still holds.
  size_t FSharedInUse = 0;
  std::map<int32_t, TSessionPages> FSessions;  // records are never erased
  // The record SessionRecord found last: one session fetches many pages in a row.
  int32_t FLastRecordSession = 0;
  TSessionPages* FLastRecord = nullptr;
  uint64_t FChangeGeneration = 0;
  size_t FSpillLimit = 0;
};

// Holds one fetch of a page and releases it once, on every path.
class TTesPageGuard {
 public:
  TTesPageGuard() = default;
  TTesPageGuard(TTesPageManager& manager, TTesPage& page) : FManager(&manager), FPage(&page) {}
  TTesPageGuard(TTesPageGuard&& other) noexcept : FManager(other.FManager), FPage(other.FPage) {
    other.FPage = nullptr;
  }
  TTesPageGuard& operator=(TTesPageGuard&& other) noexcept;
  TTesPageGuard(const TTesPageGuard&) = delete;
  TTesPageGuard& operator=(const TTesPageGuard&) = delete;
  ~TTesPageGuard() { Release(); }

  TTesPage& Page() const { return *FPage; }
  TTesPage* operator->() const { return FPage; }
  uint8_t* Buffer() const { return FPage->Buffer(); }
  explicit operator bool() const { return FPage != nullptr; }
  void MarkDirty() { FPage->SetDirty(true); }
  void Release() noexcept;

 private:
  TTesPageManager* FManager = nullptr;
  TTesPage* FPage = nullptr;
};

}  // namespace engine
