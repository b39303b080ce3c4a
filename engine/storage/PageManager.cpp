/*
 * Keeps pages in memory between the store and the sessions that use them, and turns a session's
 * changes into a commit or a rollback. Clean pages sit in one shared cache; a page changed under a
 * latch moves to its session's own dirty list when the last latch is released. GetPage or AddPage
 * must be paired with ReleasePage, since commit and rollback refuse pages still in use. Commit
 * runs in two steps, first writing to the store and then changing the lists, while rollback drops
 * the dirty pages and gives back the page numbers the session created. Methods call one another
 * with FLock already held, so that lock must be re-entrant.
 */
#include "engine/storage/PageManager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>

#include <unistd.h>

#include "engine/common/Assert.h"
#include "engine/common/Exception.h"
#include "engine/storage/PageHeader.h"
#include "platform/core/SystemMemory.h"

namespace engine {

namespace {

constexpr uint64_t kGoldenGamma = 0x9E3779B97F4A7C15ULL;

// The SplitMix64 finaliser. Its shifts and odd multipliers can be undone, so two different inputs
// never give the same output.
uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

// The state advances by an odd step, so it runs through all 64-bit values before it repeats; Mix
// hides the regular spacing.
TTesPageRandom::result_type TTesPageRandom::operator()() { return Mix(FState += kGoldenGamma); }

// The random device is asked once per process, for two 32-bit halves. Later calls step the shared
// counter atomically, so managers built at the same time on different threads still draw different
// values.
uint64_t TTesPageRandom::UnpredictableSeed() {
  static std::atomic<uint64_t> next{[] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }()};
  // mixed, so that two managers' sequences start far apart in the generator's
  // cycle; the process id tells apart the children of a fork, which inherit the
  // counter as it was
  const uint64_t draw = Mix(next.fetch_add(kGoldenGamma, std::memory_order_relaxed) + kGoldenGamma);
  return draw ^ Mix(static_cast<uint64_t>(::getpid()));
}

// Zero means "choose for me" in both arguments: a cache limit derived from memory, and an
// unpredictable seed. A nonzero seed makes the sequence of random numbers repeatable.
TTesPageManager::TTesPageManager(uint32_t pageSize, size_t cacheLimit, uint32_t randomSeed)
    : FPageSize(pageSize),
      FCacheLimit(cacheLimit != 0 ? cacheLimit : DefaultCacheLimit(0, pageSize)),
      FDefaultCacheLimit(cacheLimit == 0),
      FRandom(randomSeed != 0 ? randomSeed : TTesPageRandom::UnpredictableSeed()) {}

TTesPageManager::~TTesPageManager() = default;

// Allows one page per 64 KiB of memory, held between 1 and the page budget: 1 GiB gives 16384
// pages unless the budget is lower. A memoryLimit of 0 means no limit beyond the memory available.
size_t TTesPageManager::DefaultCacheLimit(uint64_t memoryLimit, uint32_t pageSize) {
  uint64_t memory = platform::AvailableMemory();
  if (memoryLimit != 0 && memoryLimit < memory) memory = memoryLimit;
  const uint64_t budget =
      std::min<uint64_t>(kTesMaxCachedPages, kTesDefaultCacheBytes / std::max<uint32_t>(pageSize, 1));
  // A cache of one page still works; none would re-read every page on each fetch.
  return static_cast<size_t>(std::clamp<uint64_t>(memory / 65536, 1, std::max<uint64_t>(budget, 1)));
}

// A limit the caller chose is kept; a derived one follows the new page size. Idle pages of the old
// size may still be cached, which is why RecycledPage compares sizes.
void TTesPageManager::SetPageSize(uint32_t pageSize) {
  if (FDefaultCacheLimit && pageSize != FPageSize) FCacheLimit = DefaultCacheLimit(0, pageSize);
  FPageSize = pageSize;
}

// From here to ReturnCreatedPageNo stand the defaults of the hooks. With IsCachedPageCurrent
// answering false, a fetch with refresh set calls RefreshCachedPage on a shared page, which does
// nothing until a subclass overrides it.
int32_t TTesPageManager::GetTotalPageCount() { return 0; }
bool TTesPageManager::IsCachedPageCurrent(int32_t, TTesPage&) { return false; }
void TTesPageManager::NoteCachedPageCurrent(int32_t, TTesPage&) {}
void TTesPageManager::NotifySessionCommitted(int32_t) {}
void TTesPageManager::NotifySessionRolledBack(int32_t) {}
void TTesPageManager::RefreshCachedPage(int32_t, TTesPage&) {}
void TTesPageManager::ReturnCreatedPageNo(int32_t pageNo) { FreePageNo(pageNo); }

int32_t TTesPageManager::RandomPageVersion() {
  return static_cast<int32_t>(Random(TTesPageHeader::kCreationVersionLimit));
}

// Gives a number in [0, bound). The bound must be at least 1, because 0 - 1 wraps and would open
// the whole 32-bit range.
uint32_t TTesPageManager::Random(uint32_t bound) {
  return std::uniform_int_distribution<uint32_t>(0, bound - 1)(FRandom);
}

// Creates the record on first use, so having a record does not mean that a session has changes.
// The last record found is remembered, which spares the lookup when one session makes many calls
// in a row; this relies on the record staying at its address.
TTesPageManager::TSessionPages& TTesPageManager::SessionRecord(int32_t session) {
  if (FLastRecord != nullptr && FLastRecordSession == session) return *FLastRecord;
  if (session == kTesInvalidSession) RaiseTesError(native::N20186);
  TSessionPages& record = FSessions[session];
  FLastRecordSession = session;
  FLastRecord = &record;
  return record;
}

// Unlike SessionRecord this creates nothing, so the const queries can ask about a session that has
// no record yet.
const TTesPageManager::TSessionPages* TTesPageManager::FindSessionRecord(int32_t session) const {
  auto it = FSessions.find(session);
  return it == FSessions.end() ? nullptr : &it->second;
}

// Only notes the number: the page is freed in the store by WriteSessionChanges, and a rollback
// simply forgets the note. Repeats are dropped, since a number listed twice would be freed twice
// by one commit.
void TTesPageManager::DeletePage(int32_t session, int32_t pageNo) {
  std::lock_guard lock(FLock);
  TSessionPages& record = SessionRecord(session);
  if (std::find(record.Deleted.begin(), record.Deleted.end(), pageNo) == record.Deleted.end()) {
    record.Deleted.push_back(pageNo);
  }
}

TTesPage& TTesPageManager::GetPage(int32_t session, int32_t pageNo, bool refresh, int expectedType) {
  std::lock_guard lock(FLock);
  return GetPageLocked(session, pageNo, refresh, expectedType);
}

TTesPage& TTesPageManager::GetPageLocked(int32_t session, int32_t pageNo, bool refresh, int expectedType) {
  TSessionPages& record = SessionRecord(session);
  // The session's own dirty copy is looked for first, so it sees its uncommitted changes rather
  // than an older shared copy.
  TTesPage* page = record.Dirty.Find(pageNo);
  if (!page) page = FSharedCache.Find(pageNo);
  if (!page) {
    // A taken-over buffer holds another page's bytes: cleared, unless the read
    // overwrites all of it, in which case only a failed read clears it below.
    const bool overwritten = ReadOverwritesPage();
    std::unique_ptr<TTesPage> fresh = PageFor(pageNo, !overwritten);
    fresh->FSession = session;
    page = &FSharedCache.Insert(std::move(fresh));
    try {
      if (!ReadPage(*page) && overwritten) {
        // As a cleared buffer would have been left: zeros and the freed mark.
        page->ClearBuffer();
        if (HasPageHeader()) TTesPageHeader::SetVersion(page->Buffer(), TTesPageHeader::kFreedVersion);
      }
    } catch (...) {
      // A page that failed its checks must not be served from the cache later.
      FSharedCache.Delete(pageNo);
      throw;
    }
    if (HasPageHeader() && expectedType != kTesAnyPageType && TTesPageHeader::Type(page->Buffer()) != expectedType) {
      // The found type is read before the delete, because Delete frees the page that page points
      // to.
      int found = TTesPageHeader::Type(page->Buffer());
      FSharedCache.Delete(pageNo);
      RaiseTesError(native::N20153, expectedType, found);
    }
    NoteCachedPageCurrent(session, *page);
  } else if (page->FList == &FSharedCache && refresh && !IsCachedPageCurrent(session, *page)) {
    RefreshCachedPage(session, *page);
    NoteCachedPageCurrent(session, *page);
  }
  TES_ASSERT(page->FList == &record.Dirty || page->FList == &FSharedCache);
  // One session may latch a page several times, but a second session is refused with 20090 while
  // the page is in use.
  if (page->FUseCount > 0 && page->FSession != session) RaiseTesError(native::N20090);
  page->FSession = session;
  page->FUseCount += 1;
  // Counts pages in use, not latches: a shared page fetched twice by its session has use count 2
  // but adds 1 here.
  if (page->FUseCount == 1 && page->FList == &FSharedCache) ++FSharedInUse;
  return *page;
}

TTesPage& TTesPageManager::AddPage(int32_t session, uint16_t pageType) {
  std::lock_guard lock(FLock);
  TSessionPages& record = SessionRecord(session);
  auto page = std::make_unique<TTesPage>(*this, -1, FPageSize);
  // AllocatePageNo stores the number in the page; if it is still -1 afterwards, no number was to
  // be had and 20064 is raised before any list changes.
  AllocatePageNo(*page);
  if (page->PageNo() == -1) RaiseTesError(native::N20064);
  page->FUseCount = 1;
  page->FDirty = true;
  page->FFresh = false;
  page->FSession = session;
  if (HasPageHeader()) {
    TTesPageHeader::SetType(page->Buffer(), pageType);
    TTesPageHeader::SetVersion(page->Buffer(), RandomPageVersion());
  }
  int32_t pageNo = page->PageNo();
  // The number may have belonged to an earlier page, so old copies of it go, or a later fetch
  // could find the wrong bytes.
  if (TTesPage* stale = FSharedCache.Find(pageNo); stale && stale->FUseCount == 0) FSharedCache.Delete(pageNo);
  if (record.Dirty.Find(pageNo)) record.Dirty.Delete(pageNo);
  // Two forms of the same list: the vector keeps the order of creation for the rollback, and the
  // set gives SpillIfOverLimit a quick lookup.
  record.Created.push_back(pageNo);
  record.CreatedSet.insert(pageNo);
  return record.Dirty.Insert(std::move(page));
}

// Drops one latch and, on the last one, decides where the page belongs: dirty pages leave the
// shared cache for their session's list, clean ones become the most recently used. A release with
// the count already at 0 does not take it below zero.
void TTesPageManager::ReleasePage(TTesPage& page) {
  std::lock_guard lock(FLock);
  const bool wasInUse = page.FUseCount > 0;
  if (wasInUse) page.FUseCount -= 1;
  bool inShared = page.FList == &FSharedCache;
  // Counted down before the page can move, so that FSharedInUse covers just the pages of the
  // shared cache.
  if (wasInUse && inShared && page.FUseCount == 0 && FSharedInUse > 0) --FSharedInUse;
  if (page.FUseCount == 0) {
    page.FFresh = false;
    if (inShared) {
      if (page.FDirty) {
        // The page goes to the dirty list of the session that latched it last.
        TES_ASSERT(page.FSession != kTesInvalidSession);
        int32_t pageNo = page.PageNo();
        TSessionPages& record = SessionRecord(page.FSession);
        auto moved = FSharedCache.Extract(pageNo);
        if (record.Dirty.Find(pageNo)) record.Dirty.Delete(pageNo);
        record.Dirty.Insert(std::move(moved));
        inShared = false;
        // Spilling may free this very page, so page must not be touched afterwards; hence the
        // return here and in the branch below.
        SpillIfOverLimit(page.FSession, record);
        return;
      } else {
        FSharedCache.Touch(page);
      }
    } else if (FSpillLimit != 0 && page.FDirty && page.FSession != kTesInvalidSession) {
      SpillIfOverLimit(page.FSession, SessionRecord(page.FSession));
      return;
    }
  }
  // The shared cache holds no idle dirty page: trimming and recycling drop idle
  // pages without writing them.
  TES_ASSERT(!(inShared && page.FDirty && page.FUseCount == 0));
  if (inShared && FSharedCache.Count() > FCacheLimit) TrimSharedCache();
}

// Hands over the least recently used idle page, or null while the cache has room or no page fits.
// It still carries its old number and bytes, which PageFor replaces.
std::unique_ptr<TTesPage> TTesPageManager::RecycledPage() {
  // A full cache would drop its oldest idle page on the next release anyway;
  // taking it over here saves freeing one buffer and allocating another.
  if (FSharedCache.Count() < FCacheLimit) return nullptr;
  TTesPage* idle = FSharedCache.LeastRecent([](const TTesPage& page) { return page.FUseCount == 0 && !page.FDirty; });
  if (idle == nullptr || idle->Size() != FPageSize) return nullptr;
  // Checked while the cache still owns the page, so a buffer written past its end is reported
  // before it is used again.
  idle->CheckBuffer();
  std::unique_ptr<TTesPage> page = FSharedCache.Extract(idle->PageNo());
  page->FFresh = false;
  page->FEncrypt = true;
  page->FSession = kTesInvalidSession;
  return page;
}

void TTesPageManager::TrimSharedCache() {
  // Pages in use or dirty stay, so the cache may stay over its bound for a while.
  while (FSharedCache.Count() > FCacheLimit) {
    TTesPage* idle = FSharedCache.LeastRecent([](const TTesPage& page) { return page.FUseCount == 0 && !page.FDirty; });
    if (idle == nullptr) break;
    FSharedCache.Delete(idle->PageNo());
  }
}

// Raises if the session still has a shared page latched (20152), or a dirty-list page that is not
// marked dirty (20085) or is in use (20086). The counter spares the walk through the shared cache
// when nothing there is latched.
void TTesPageManager::CheckSessionCommittable(int32_t session) const {
  std::lock_guard lock(FLock);
  if (FSharedInUse > 0) {
    FSharedCache.ForEach([&](const TTesPage& page) {
      if (page.FSession == session && page.FUseCount > 0) RaiseTesError(native::N20152);
    });
  }
  const TSessionPages* record = FindSessionRecord(session);
  if (!record) return;
  record->Dirty.ForEach([](const TTesPage& page) {
    if (!page.FDirty) RaiseTesError(native::N20085);
    if (page.FUseCount > 0) RaiseTesError(native::N20086);
  });
}

// Expects a page whose bytes the store already has, as it may be dropped here without being
// written.
void TTesPageManager::KeepCommittedPage(std::unique_ptr<TTesPage> page) {
  TES_ASSERT(!page->FDirty && page->FUseCount == 0);
  int32_t pageNo = page->PageNo();
  if (TTesPage* older = FSharedCache.Find(pageNo)) {
    if (older->FUseCount == 0) {
      FSharedCache.Delete(pageNo);
    } else {
      // Another session holds the old copy: it gets the committed bytes.
      std::memcpy(older->Buffer(), page->Buffer(), FPageSize);
      return;
    }
  }
  // With a full cache the page is freed and a later fetch reads it again. Replacing an idle copy
  // makes its own room: at a limit of 100 with 100 pages cached, the delete leaves 99 and the new
  // copy goes in.
  if (FSharedCache.Count() < FCacheLimit) FSharedCache.Insert(std::move(page));
}

// If the write step throws, the second step does not run and the session keeps its lists.
void TTesPageManager::CommitSession(int32_t session) {
  std::lock_guard lock(FLock);
  WriteSessionChanges(session);
  EndSessionCommit(session);
}

void TTesPageManager::WriteSessionChanges(int32_t session) {
  std::lock_guard lock(FLock);
  ++FChangeGeneration;
  CheckSessionCommittable(session);
  auto it = FSessions.find(session);
  if (it == FSessions.end()) return;
  TSessionPages& record = it->second;
  // Only the store is written here; the lists change in EndSessionCommit, once
  // the whole commit succeeded, so a failed commit leaves the session as it was,
  // to be retried or rolled back.
  for (int32_t pageNo : record.Deleted) FreePageNo(pageNo);
  auto deleted = [&](int32_t pageNo) {
    return std::find(record.Deleted.begin(), record.Deleted.end(), pageNo) != record.Deleted.end();
  };
  // Pages already spilled have left the dirty list, so they are not written a second time.
  for (TTesPage* page : record.Dirty.Pages()) {
    if (deleted(page->PageNo())) continue;
    if (!page->FDirty) RaiseTesError(native::N20085);
    if (page->FUseCount > 0) RaiseTesError(native::N20086);
    WritePage(*page);
  }
}

void TTesPageManager::EndSessionCommit(int32_t session) {
  std::lock_guard lock(FLock);
  ++FChangeGeneration;
  auto it = FSessions.find(session);
  if (it == FSessions.end()) return;
  TSessionPages& record = it->second;
  // Deleted pages are taken out first; otherwise the loop below would put them into the shared
  // cache as committed pages.
  for (int32_t pageNo : record.Deleted) {
    if (record.Dirty.Find(pageNo)) record.Dirty.Delete(pageNo);
    if (TTesPage* cached = FSharedCache.Find(pageNo); cached && cached->FUseCount == 0) FSharedCache.Delete(pageNo);
  }
  record.Deleted.clear();
  record.Created.clear();
  record.CreatedSet.clear();
  record.SpillCheckAt = 0;
  for (std::unique_ptr<TTesPage>& page : record.Dirty.ExtractAll()) {
    // The flag is cleared before the hand-over because KeepCommittedPage asserts a clean page.
    page->FDirty = false;
    KeepCommittedPage(std::move(page));
  }
  NotifySessionCommitted(session);
}

void TTesPageManager::RollbackSession(int32_t session) {
  std::lock_guard lock(FLock);
  ++FChangeGeneration;
  auto it = FSessions.find(session);
  if (it == FSessions.end()) return;
  TSessionPages& record = it->second;
  // The checks run before anything is dropped, so a rollback refused with 20087 or 20088 leaves
  // the session's lists complete.
  record.Dirty.ForEach([](const TTesPage& page) {
    if (!page.FDirty) RaiseTesError(native::N20087);
    if (page.FUseCount > 0) RaiseTesError(native::N20088);
  });
  record.Dirty.ExtractAll();
  // The numbers are moved out and the record emptied before they are given back, so an exception
  // in ReturnCreatedPageNo does not leave them listed for a second return. Spilled pages are among
  // them, as spilling does not touch Created.
  std::vector<int32_t> created = std::move(record.Created);
  record.Created.clear();
  record.CreatedSet.clear();
  record.SpillCheckAt = 0;
  record.Deleted.clear();
  for (int32_t pageNo : created) ReturnCreatedPageNo(pageNo);
  NotifySessionRolledBack(session);
}

void TTesPageManager::ReadAhead(int32_t, int32_t, int32_t, int) {}

size_t TTesPageManager::SpillPages(int32_t, const std::vector<TTesPage*>&) { return 0; }

// Once a session holds too many dirty pages, writes the least recently used ones early, down to
// three quarters of the limit. With a limit of 100 and 101 dirty pages the target is 75, so 26 are
// wanted.
void TTesPageManager::SpillIfOverLimit(int32_t session, TSessionPages& record) noexcept {
  if (FSpillLimit == 0 || record.Dirty.Count() <= std::max(FSpillLimit, record.SpillCheckAt)) return;
  const size_t target = FSpillLimit - FSpillLimit / 4;
  try {
    std::vector<TTesPage*> chosen;
    const size_t wanted = record.Dirty.Count() - target;
    for (TTesPage* page : record.Dirty.PagesLeastRecentFirst()) {
      if (chosen.size() == wanted) break;
      // Only pages this session created may go early. An older page must keep its stored bytes
      // until the commit, since a rollback just drops the copy in memory and relies on them.
      if (page->FUseCount > 0 || !page->FDirty || record.CreatedSet.count(page->PageNo()) == 0) continue;
      chosen.push_back(page);
    }
    // In page order: neighbours in the file go out together.
    std::sort(chosen.begin(), chosen.end(),
              [](const TTesPage* a, const TTesPage* b) { return a->PageNo() < b->PageNo(); });
    const size_t written = chosen.empty() ? 0 : SpillPages(session, chosen);
    // SpillPages reports how many it wrote, counted from the front of the sorted list; just those
    // leave memory.
    for (size_t i = 0; i < written; ++i) record.Dirty.Delete(chosen[i]->PageNo());
  } catch (...) {
    // A page that could not be written early stays in memory, to be written
    // (or its failure reported) by the commit.
  }
  // What could not go (pages that existed before) is not looked through again
  // at every release.
  record.SpillCheckAt = record.Dirty.Count() + FSpillLimit / 4;
}

// Looks at the shared cache and this session's dirty list; a copy in another session's dirty list
// does not count.
bool TTesPageManager::IsAbsent(int32_t session, int32_t pageNo) const {
  std::lock_guard lock(FLock);
  if (FSharedCache.Find(pageNo) != nullptr) return false;
  const TSessionPages* record = FindSessionRecord(session);
  return record == nullptr || record->Dirty.Find(pageNo) == nullptr;
}

// The buffer may still hold another page's bytes, so the caller has to fill all of it before
// passing the page to KeepReadAhead. Until then the page is in no list and belongs to the caller.
std::unique_ptr<TTesPage> TTesPageManager::PageForReadAhead(int32_t pageNo) {
  std::lock_guard lock(FLock);
  return PageFor(pageNo, false);
}

std::unique_ptr<TTesPage> TTesPageManager::PageFor(int32_t pageNo, bool clearRecycled) {
  std::unique_ptr<TTesPage> page = RecycledPage();
  if (!page) return std::make_unique<TTesPage>(*this, pageNo, FPageSize);
  page->SetPageNo(pageNo);
  if (clearRecycled) page->ClearBuffer();
  return page;
}

// The page enters the cache without a latch, so it can be trimmed or recycled before anybody
// fetches it. Nothing is trimmed here; the cache may stand over its limit until a later release.
void TTesPageManager::KeepReadAhead(int32_t session, std::unique_ptr<TTesPage> page) {
  std::lock_guard lock(FLock);
  TTesPage& kept = FSharedCache.Insert(std::move(page));
  NoteCachedPageCurrent(session, kept);
}

// The latch taken by GetPage passes to the guard, whose Release gives it back.
TTesPageGuard TTesPageManager::FetchPage(int32_t session, int32_t pageNo, int expectedType, bool refresh) {
  return TTesPageGuard(*this, GetPage(session, pageNo, refresh, expectedType));
}

TTesPageGuard TTesPageManager::NewPage(int32_t session, uint16_t pageType) {
  return TTesPageGuard(*this, AddPage(session, pageType));
}

// Raises 20097 if a session still has dirty, created or deleted pages. Empty records are fine,
// since a mere read leaves one behind.
void TTesPageManager::CheckAllCommitted() const {
  std::lock_guard lock(FLock);
  for (const auto& [session, record] : FSessions) {
    if (!record.Dirty.Empty() || !record.Created.empty() || !record.Deleted.empty()) {
      RaiseTesError(native::N20097);
    }
  }
}

size_t TTesPageManager::CachedPageCount() const {
  std::lock_guard lock(FLock);
  return FSharedCache.Count();
}

bool TTesPageManager::IsCached(int32_t pageNo) const {
  std::lock_guard lock(FLock);
  return FSharedCache.Find(pageNo) != nullptr;
}

bool TTesPageManager::SessionHasChanges(int32_t session) const {
  std::lock_guard lock(FLock);
  const TSessionPages* record = FindSessionRecord(session);
  return record && (!record->Dirty.Empty() || !record->Created.empty() || !record->Deleted.empty());
}

// Asks about sessions other than except, so a caller can leave its own session out.
bool TTesPageManager::AnySessionHoldsCreatedPages(int32_t except) const {
  std::lock_guard lock(FLock);
  for (const auto& [session, record] : FSessions) {
    if (session != except && !record.Created.empty()) return true;
  }
  return false;
}

bool TTesPageManager::AnySessionHasChanges() const {
  std::lock_guard lock(FLock);
  for (const auto& [session, record] : FSessions) {
    if (!record.Dirty.Empty() || !record.Created.empty() || !record.Deleted.empty()) return true;
  }
  return false;
}

size_t TTesPageManager::SessionDirtyCount(int32_t session) const {
  std::lock_guard lock(FLock);
  const TSessionPages* record = FindSessionRecord(session);
  return record ? record->Dirty.Count() : 0;
}

std::vector<int32_t> TTesPageManager::SessionDirtyPageNumbers(int32_t session) const {
  std::vector<int32_t> numbers;
  if (const TSessionPages* record = FindSessionRecord(session)) {
    for (TTesPage* page : record->Dirty.Pages()) numbers.push_back(page->PageNo());
  }
  return numbers;
}

std::vector<int32_t> TTesPageManager::SessionDeletedPageNumbers(int32_t session) const {
  const TSessionPages* record = FindSessionRecord(session);
  return record ? record->Deleted : std::vector<int32_t>{};
}

// Listed in order of creation, including pages already spilled, which SessionDirtyCount no longer
// counts.
std::vector<int32_t> TTesPageManager::SessionCreatedPageNumbers(int32_t session) const {
  const TSessionPages* record = FindSessionRecord(session);
  return record ? record->Created : std::vector<int32_t>{};
}

// Latched pages stay, because their holders still point to them. Dropping the idle ones loses no
// changes, as ReleasePage moves dirty pages out of this cache.
void TTesPageManager::PurgeSharedCache() {
  std::lock_guard lock(FLock);
  ++FChangeGeneration;
  for (TTesPage* page : FSharedCache.Pages()) {
    if (page->FUseCount == 0) FSharedCache.Delete(page->PageNo());
  }
}

// The page held so far is released first, and the source is emptied, so one latch is not given
// back by two guards. The self-check keeps a guard assigned to itself from losing its page.
TTesPageGuard& TTesPageGuard::operator=(TTesPageGuard&& other) noexcept {
  if (this != &other) {
    Release();
    FManager = other.FManager;
    FPage = other.FPage;
    other.FPage = nullptr;
  }
  return *this;
}

void TTesPageGuard::Release() noexcept {
  if (!FPage) return;
  TTesPage* page = FPage;
  // Cleared before the call, so a second Release does nothing even if the first one threw inside.
  FPage = nullptr;
  try {
    FManager->ReleasePage(*page);
  } catch (...) {
    // Releasing only moves pages between lists; nothing there is left to undo.
  }
}

}  // namespace engine
