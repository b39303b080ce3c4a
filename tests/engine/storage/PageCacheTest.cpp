#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/common/Exception.h"
#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/RollbackJournal.h"
#include "engine/storage/SortedPageList.h"
#include "tests/engine/storage/TestFolder.h"
#include "tests/support/TesErrors.h"

namespace engine {
namespace {

using testing::ReadAll;
using testing::TTestFolder;

using testing::NativeOf;
class PageCache : public ::testing::Test {
 protected:
  // Extents of four pages match the small files of the other storage tests. The limit is set on
  // the manager before the file is created.
  void Create(size_t cacheLimit = 0) {
    TTesDiskPageManagerSettings settings;
    settings.CacheLimit = cacheLimit;
    FDb = std::make_unique<TTesDiskPageManager>(settings);
    FDb->CreateDatabaseFile(Name(), {}, 4, 4096);
  }
  std::string Name() const { return FFolder.File("cache.tdb"); }
  // Adds a committed record page holding fill in its first data byte.
  int32_t AddCommitted(uint8_t fill, int32_t session = 0) {
    TTesPageGuard page = FDb->NewPage(session, ptTableRecord);
    page.Buffer()[TTesPageHeader::kSize] = fill;
    // The number is read while the guard still holds the page.
    int32_t pageNo = page->PageNo();
    // Has to come before the commit, which fails while the session holds a page.
    page.Release();
    FDb->CommitSession(session);
    return pageNo;
  }
  // Reads the byte from the file and not from a session's copy, so uncommitted changes do not
  // show.
  uint8_t ByteOnDisk(int32_t pageNo) {
    uint8_t byte = 0;
    FDb->ReadPagePart(&byte, pageNo, 1, TTesPageHeader::kSize);
    return byte;
  }

  TTestFolder FFolder;
  std::unique_ptr<TTesDiskPageManager> FDb;
};

TEST_F(PageCache, CommitWritesPagesAndHeaderProtocol) {
  Create();
  int32_t pageNo = AddCommitted(0x5A);
  EXPECT_EQ(ByteOnDisk(pageNo), 0x5A);
  FDb->ReadFileHeader();
  EXPECT_EQ(FDb->FileHeader().CommitCounter, 1);
  EXPECT_EQ(FDb->FileHeader().State, kTesStateConsistent);
  uint8_t header[TTesPageHeader::kSize];
  FDb->ReadPagePart(header, pageNo, sizeof header, 0);
  EXPECT_TRUE(TTesPageHeader::HasMagic(header));
  EXPECT_EQ(TTesPageHeader::Type(header), ptTableRecord);
  EXPECT_EQ(TTesPageHeader::NextPage(header), -1);
  EXPECT_EQ(TTesPageHeader::TableId(header), -1);
  // Created with a random version below 0x3FFFFFFF, one up for its one write.
  EXPECT_GE(TTesPageHeader::Version(header), 1);
  EXPECT_LE(TTesPageHeader::Version(header), 0x3FFFFFFF);
  // The journal stays for the next commit, its header cleared.
  EXPECT_EQ(TTesRollbackJournal::Inspect(platform::TFileSystem::Native(), Name()), TTesJournalState::Invalid);
}

TEST_F(PageCache, CommitWithoutChangesLeavesTheHeaderUntouched) {
  Create();
  AddCommitted(1);
  std::vector<uint8_t> before = ReadAll(Name());
  // A page fetched and released clean is no change.
  { TTesPageGuard page = FDb->FetchPage(0, 2, ptTableRecord); }
  // The whole file is compared below, so even a commit counter raised for nothing would be
  // noticed.
  FDb->CommitSession(0);
  FDb->CommitSession(7);  // a session that never touched the manager
  EXPECT_EQ(ReadAll(Name()), before);
  FDb->ReadFileHeader();
  EXPECT_EQ(FDb->FileHeader().CommitCounter, 1);
}

TEST_F(PageCache, VersionWrapsBeforeTheReservedValues) {
  struct Case {
    int32_t before;
    int32_t after;
  } cases[] = {{0, 1},          {0x3FFFFFFE, 0x3FFFFFFF}, {0x7FFFFFFB, 0x7FFFFFFC},
               {0x7FFFFFFC, 0}, {0x7FFFFFFD, 0},          {0x7FFFFFFF, 0},
               {-5, 0}};
  for (const Case& c : cases) EXPECT_EQ(TTesPageHeader::NextVersion(c.before), c.after) << c.before;
  // Through the store: a page at 0x7FFFFFFC is written with version 0.
  Create();
  int32_t pageNo = AddCommitted(9);
  {
    TTesPageGuard page = FDb->FetchPage(0, pageNo, ptTableRecord);
    TTesPageHeader::SetVersion(page.Buffer(), 0x7FFFFFFC);
    page.MarkDirty();
  }
  FDb->CommitSession(0);
  uint8_t header[TTesPageHeader::kSize];
  FDb->ReadPagePart(header, pageNo, sizeof header, 0);
  EXPECT_EQ(TTesPageHeader::Version(header), 0);
}

TEST_F(PageCache, APageIsLatchedByOneSessionAtATime) {
  Create();
  int32_t pageNo = AddCommitted(3);
  // GetPage without a guard needs a ReleasePage for each call. The same session may fetch the page
  // again and gets the same object with a use count of 2, so other sessions stay locked out until
  // the second release.
  TTesPage& first = FDb->GetPage(0, pageNo, false, ptTableRecord);
  EXPECT_EQ(NativeOf([&] { FDb->GetPage(1, pageNo, false, ptTableRecord); }), 20090);
  TTesPage& again = FDb->GetPage(0, pageNo, false, ptTableRecord);
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(first.UseCount(), 2);
  FDb->ReleasePage(again);
  EXPECT_EQ(NativeOf([&] { FDb->GetPage(1, pageNo, false, ptTableRecord); }), 20090);
  FDb->ReleasePage(first);
  TTesPageGuard other = FDb->FetchPage(1, pageNo, ptTableRecord);
  EXPECT_EQ(other->Session(), 1);
  // Session 1 still holds the page, yet the error is 20186 and not 20090: the invalid session
  // number is refused first.
  EXPECT_EQ(NativeOf([&] { FDb->GetPage(kTesInvalidSession, pageNo, false, ptTableRecord); }), 20186);
}

TEST_F(PageCache, SessionChangesArePrivateUntilCommit) {
  Create();
  int32_t pageNo = AddCommitted(1);
  {
    // The block ends the guard. Without that release, session 1 below would run into the latch and
    // get no page.
    TTesPageGuard page = FDb->FetchPage(0, pageNo, ptTableRecord);
    page.Buffer()[TTesPageHeader::kSize] = 2;
    page.MarkDirty();
  }
  EXPECT_EQ(FDb->SessionDirtyCount(0), 1u);
  {
    TTesPageGuard mine = FDb->FetchPage(0, pageNo, ptTableRecord);
    EXPECT_EQ(mine.Buffer()[TTesPageHeader::kSize], 2);
  }
  {
    // Session 1 gets the committed content although session 0 has a changed copy of the same page.
    TTesPageGuard theirs = FDb->FetchPage(1, pageNo, ptTableRecord);
    EXPECT_EQ(theirs.Buffer()[TTesPageHeader::kSize], 1);
  }
  EXPECT_EQ(ByteOnDisk(pageNo), 1);
  FDb->CommitSession(0);
  EXPECT_EQ(ByteOnDisk(pageNo), 2);
  TTesPageGuard theirs = FDb->FetchPage(1, pageNo, ptTableRecord);
  EXPECT_EQ(theirs.Buffer()[TTesPageHeader::kSize], 2);
}

TEST_F(PageCache, RollbackFreesCreatedPagesAndDeletionWaitsForCommit) {
  Create();
  int32_t kept = AddCommitted(1);
  AddCommitted(2);  // above it, so that freeing it does not shorten the file
  int32_t created;
  {
    TTesPageGuard page = FDb->NewPage(0, ptTableBlob);
    created = page->PageNo();
  }
  EXPECT_TRUE(FDb->FreeSpace().IsPageUsed(created));  // taken from the map at once
  // The rollback gives the page back to the map and leaves the session without changes.
  FDb->RollbackSession(0);
  EXPECT_FALSE(FDb->FreeSpace().IsPageUsed(created));
  EXPECT_FALSE(FDb->SessionHasChanges(0));

  // Deleting only marks the page for the session. The map still shows it as used, and a rollback
  // forgets the deletion; the bit is cleared at commit.
  FDb->DeletePage(0, kept);
  EXPECT_TRUE(FDb->FreeSpace().IsPageUsed(kept));
  FDb->RollbackSession(0);
  EXPECT_TRUE(FDb->FreeSpace().IsPageUsed(kept));
  FDb->DeletePage(0, kept);
  FDb->CommitSession(0);
  EXPECT_FALSE(FDb->FreeSpace().IsPageUsed(kept));
  uint8_t header[TTesPageHeader::kSize];
  FDb->ReadPagePart(header, kept, sizeof header, 0);
  // The freed page is also marked in the file, by a version of its own.
  EXPECT_EQ(TTesPageHeader::Version(header), TTesPageHeader::kFreedVersion);
}

TEST_F(PageCache, CommitWithPagesInUseFailsAndWritesNothing) {
  Create();
  int32_t changed = AddCommitted(1);
  int32_t other = AddCommitted(2);
  std::vector<uint8_t> before = ReadAll(Name());
  {
    TTesPageGuard page = FDb->FetchPage(0, changed, ptTableRecord);
    page.Buffer()[TTesPageHeader::kSize] = 7;
    page.MarkDirty();
  }
  // Still held in the shared cache by the committing session.
  TTesPage& held = FDb->GetPage(0, other, false, ptTableRecord);
  // Two checks guard a commit: 20152 for a page held in the shared cache, even an unchanged one,
  // and 20086 for a held page among the session's own dirty ones. Both come before the first
  // write, so the file stays the same byte for byte.
  EXPECT_EQ(NativeOf([&] { FDb->CommitSession(0); }), 20152);
  EXPECT_EQ(ReadAll(Name()), before);
  FDb->ReleasePage(held);
  // A page fetched again from the session's own dirty pages and held.
  TTesPage& heldDirty = FDb->GetPage(0, changed, false, ptTableRecord);
  EXPECT_EQ(NativeOf([&] { FDb->CommitSession(0); }), 20086);
  // A rollback would drop the page under its holder, so it is refused as well.
  EXPECT_EQ(NativeOf([&] { FDb->RollbackSession(0); }), 20088);
  EXPECT_EQ(ReadAll(Name()), before);
  FDb->ReleasePage(heldDirty);
  // Nothing is held any more, but the session still has an uncommitted change, and that alone
  // keeps the file from being closed.
  EXPECT_EQ(NativeOf([&] { FDb->CloseDatabaseFile(); }), 20097);
  // The refused calls lost nothing: the change to 7 is still there and is now written.
  FDb->CommitSession(0);
  EXPECT_EQ(ByteOnDisk(changed), 7);
}

TEST_F(PageCache, CommitFailsWhileAnyFetchOfTheSessionIsHeld) {
  Create();
  int32_t first = AddCommitted(1);
  int32_t second = AddCommitted(2);
  {
    TTesPageGuard page = FDb->FetchPage(0, first, ptTableRecord);
    page.Buffer()[TTesPageHeader::kSize] = 9;
    page.MarkDirty();
  }
  // Two holds of one page and one of another; each release but the last
  // leaves a page held.
  TTesPage& a = FDb->GetPage(0, second, false, ptTableRecord);
  TTesPage& again = FDb->GetPage(0, second, false, ptTableRecord);
  EXPECT_EQ(&a, &again);
  FDb->ReleasePage(again);
  EXPECT_EQ(NativeOf([&] { FDb->CommitSession(0); }), 20152);
  FDb->ReleasePage(a);
  // Released more often than fetched: the page counts as idle, not less.
  FDb->ReleasePage(a);
  TTesPage& held = FDb->GetPage(0, second, false, ptTableRecord);
  EXPECT_EQ(NativeOf([&] { FDb->CommitSession(0); }), 20152);
  FDb->ReleasePage(held);
  FDb->CommitSession(0);
  EXPECT_EQ(ByteOnDisk(first), 9);
}

TEST_F(PageCache, WrongPageTypeOnFetch) {
  Create();
  int32_t pageNo = AddCommitted(1);
  // Otherwise the committed page could come from the cache, without the check.
  FDb->PurgeCacheForTesting();  // the type is checked when the page is read
  EXPECT_EQ(NativeOf([&] { FDb->GetPage(0, pageNo, false, ptTableIndex); }), 20153);
  // A page refused for its type does not stay in the cache.
  EXPECT_FALSE(FDb->IsCached(pageNo));
  TTesPageGuard page = FDb->FetchPage(0, pageNo, kTesAnyPageType);
  EXPECT_TRUE(page->Fresh());
}

TEST_F(PageCache, ReleaseTrimsLeastRecentlyUsedUnusedPages) {
  Create(3);
  EXPECT_EQ(FDb->CacheLimit(), 3u);
  std::vector<int32_t> pages;
  for (uint8_t i = 0; i < 6; ++i) pages.push_back(AddCommitted(i));
  // Committed pages stay cached only while the cache has room.
  FDb->PurgeCacheForTesting();
  // Each guard is a temporary that is released at once, so the pages are cached but unused and may
  // be trimmed.
  for (int i : {0, 1, 2}) FDb->FetchPage(0, pages[i], ptTableRecord).Release();
  EXPECT_EQ(FDb->CachedPageCount(), 3u);
  // Touch page 0 so that page 1 is now the least recently used.
  FDb->FetchPage(0, pages[0], ptTableRecord).Release();
  // Hold page 3 while page 4 comes in: the held page must survive trimming.
  TTesPageGuard held = FDb->FetchPage(0, pages[3], ptTableRecord);
  // The order of use is now 1, 2, 0, 3, 4 with a limit of three, so pages 1 and 2 have to go. Page
  // 0 stays because of the touch above.
  FDb->FetchPage(0, pages[4], ptTableRecord).Release();
  EXPECT_EQ(FDb->CachedPageCount(), 3u);
  EXPECT_TRUE(FDb->IsCached(pages[3]));
  EXPECT_TRUE(FDb->IsCached(pages[4]));
  EXPECT_TRUE(FDb->IsCached(pages[0]));
  EXPECT_FALSE(FDb->IsCached(pages[1]));
  EXPECT_FALSE(FDb->IsCached(pages[2]));
}

// Reading ahead brings a run of pages into the cache with one read of the file,
// each as its own fetch would have read it, and leaves alone what a fetch would
// not take from the file: a page the session changed, one already cached, one of
// another type than the caller expects (its fetch still reports it).
TEST_F(PageCache, ReadingAheadCachesOnlyWhatTheFetchesWouldRead) {
  Create(64);
  std::vector<int32_t> pages;
  for (uint8_t i = 0; i < 10; ++i) pages.push_back(AddCommitted(static_cast<uint8_t>(0x40 + i)));
  for (size_t i = 1; i < pages.size(); ++i) ASSERT_EQ(pages[i], pages[0] + static_cast<int32_t>(i));
  {
    TTesPageGuard other = FDb->FetchPage(0, pages[5], ptTableRecord);
    TTesPageHeader::SetType(other.Buffer(), ptTableIndex);
    other.MarkDirty();
  }
  FDb->CommitSession(0);
  FDb->PurgeCacheForTesting();
  {
    TTesPageGuard changed = FDb->FetchPage(0, pages[3], ptTableRecord);
    changed.Buffer()[TTesPageHeader::kSize] = 0x99;
    changed.MarkDirty();
  }
  FDb->FetchPage(0, pages[7], ptTableRecord).Release();  // cached before
  FDb->ReadAhead(0, pages[0], 10, ptTableRecord);
  // The run stops at the changed page: only the pages before it are read.
  for (int i : {0, 1, 2}) EXPECT_TRUE(FDb->IsCached(pages[static_cast<size_t>(i)])) << i;
  EXPECT_FALSE(FDb->IsCached(pages[3]));
  EXPECT_FALSE(FDb->IsCached(pages[4]));
  FDb->ReadAhead(0, pages[4], 6, ptTableRecord);
  EXPECT_TRUE(FDb->IsCached(pages[4]));
  EXPECT_FALSE(FDb->IsCached(pages[5])) << "of another type";
  EXPECT_TRUE(FDb->IsCached(pages[6]));
  EXPECT_FALSE(FDb->IsCached(pages[8])) << "the run stops at the cached page";
  EXPECT_EQ(NativeOf([&] { FDb->GetPage(0, pages[5], false, ptTableRecord); }), 20153);
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i == 5) continue;
    TTesPageGuard page = FDb->FetchPage(0, pages[i], ptTableRecord);
    EXPECT_EQ(page.Buffer()[TTesPageHeader::kSize], i == 3 ? 0x99 : 0x40 + i) << i;
  }
  EXPECT_LE(FDb->CachedPageCount(), 64u);
  FDb->RollbackSession(0);
}

// A full cache hands the buffer of its oldest page to the next page read; what
// comes back must be that page's bytes only: another page's when it can be read,
// zeros with the freed mark when it cannot.
TEST_F(PageCache, ATakenOverBufferHoldsNothingOfThePageBefore) {
  Create(2);
  const int32_t first = AddCommitted(0x11);
  const int32_t second = AddCommitted(0x22);
  const int32_t third = AddCommitted(0x33);
  FDb->PurgeCacheForTesting();
  FDb->FetchPage(0, first, ptTableRecord).Release();
  FDb->FetchPage(0, second, ptTableRecord).Release();
  {
    TTesPageGuard page = FDb->FetchPage(0, third, ptTableRecord);
    EXPECT_EQ(page.Buffer()[TTesPageHeader::kSize], 0x33);
    EXPECT_FALSE(FDb->IsCached(first));
  }
  // Past the end of the file: the read fails and the buffer of `second` is reused.
  TTesPageGuard missing = FDb->FetchPage(0, third + 50, kTesAnyPageType);
  EXPECT_FALSE(FDb->IsCached(second));
  EXPECT_EQ(TTesPageHeader::Version(missing.Buffer()), TTesPageHeader::kFreedVersion);
  std::vector<uint8_t> expected(4096, 0);
  TTesPageHeader::SetVersion(expected.data(), TTesPageHeader::kFreedVersion);
  EXPECT_EQ(std::vector<uint8_t>(missing.Buffer(), missing.Buffer() + 4096), expected);
}

TEST(PageCacheBound, TwoMebibytesOfPagesAtMostAThousandAndLessWhenMemoryIsShort) {
  struct Case {
    uint64_t memory;
    uint32_t pageSize;
    size_t pages;
  } cases[] = {{65536 * 10, 4096, 10},
               {65536 * 511, 4096, 511},
               {uint64_t{65536} * 5000, 4096, 512},
               {uint64_t{65536} * 5000, 16384, 128},
               {uint64_t{65536} * 5000, 1024, 1000},
               {uint64_t{65536} * 5000, 4194304, 1},
               {1000, 4096, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(TTesPageManager::DefaultCacheLimit(c.memory, c.pageSize), c.pages) << c.memory << " " << c.pageSize;
  }
  EXPECT_LE(TTesPageManager::DefaultCacheLimit(), 512u);
  // A store's settings may ask for more than the default.
  TTesDiskPageManagerSettings settings;
  settings.CacheLimit = 5000;
  EXPECT_EQ(TTesDiskPageManager(settings).CacheLimit(), 5000u);
}

// A manager given a seed repeats its page versions; managers without one (every
// query's temporary table) each draw their own, so that two of them rarely agree.
TEST(PageRandom, SeededRepeatsAndUnseededDiffer) {
  TTesPageRandom a(5);
  TTesPageRandom b(5);
  TTesPageRandom c(6);
  bool allSame = true;
  bool otherSeedDiffers = false;
  for (int i = 0; i < 16; ++i) {
    const uint64_t x = a();
    allSame = allSame && x == b();
    otherSeedDiffers = otherSeedDiffers || x != c();
  }
  EXPECT_TRUE(allSame);
  EXPECT_TRUE(otherSeedDiffers);

  std::set<uint64_t> seeds;
  std::set<uint64_t> firstDraws;
  for (int i = 0; i < 1000; ++i) {
    const uint64_t seed = TTesPageRandom::UnpredictableSeed();
    seeds.insert(seed);
    firstDraws.insert(TTesPageRandom(seed)());
  }
  EXPECT_EQ(seeds.size(), 1000u);
  EXPECT_EQ(firstDraws.size(), 1000u);

  // the child of a fork goes on from the same counter, yet draws its own seeds
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uint64_t seed = TTesPageRandom::UnpredictableSeed();
    const bool written = ::write(channel[1], &seed, sizeof seed) == static_cast<ssize_t>(sizeof seed);
    ::_exit(written ? 0 : 1);
  }
  ::close(channel[1]);
  const uint64_t mine = TTesPageRandom::UnpredictableSeed();
  uint64_t theirs = mine;
  EXPECT_EQ(::read(channel[0], &theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
  ::close(channel[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(theirs, mine);
}

// The default follows the page size of the file; a given limit stays as given.
TEST(PageCacheBound, DefaultFollowsTheFilesPageSize) {
  TTestFolder folder;
  for (size_t given : {size_t{0}, size_t{700}}) {
    TTesDiskPageManagerSettings settings;
    settings.CacheLimit = given;
    TTesDiskPageManager pages(settings);
    pages.CreateDatabaseFile(folder.File("large" + std::to_string(given) + ".tdb"), {}, 4, 16384);
    EXPECT_EQ(pages.CacheLimit(), given != 0 ? given : TTesPageManager::DefaultCacheLimit(0, 16384));
    EXPECT_LE(pages.CacheLimit() * 16384, given != 0 ? given * 16384 : kTesDefaultCacheBytes);
    pages.CloseDatabaseFile();
  }
}

TEST(TTesSortedPageList, OrderLookupAndErrors) {
  TTestFolder folder;
  TTesDiskPageManager owner;
  TTesSortedPageList list;
  // An empty list has its own error, different from the 20166 for a key that is not among the
  // entries.
  EXPECT_EQ(NativeOf([&] { list.Delete(1); }), 20165);
  for (int32_t n : {5, 1, 9, 3}) list.Insert(std::make_unique<TTesPage>(owner, n, 64));
  std::vector<int32_t> byNumber;
  for (TTesPage* p : list.Pages()) byNumber.push_back(p->PageNo());
  EXPECT_EQ(byNumber, (std::vector<int32_t>{1, 3, 5, 9}));
  // Moves page 5 to the newest end of the use order, from 5, 1, 9, 3 to 1, 9, 3, 5. The order by
  // number does not change.
  list.Touch(5);
  std::vector<int32_t> byUse;
  for (TTesPage* p : list.PagesLeastRecentFirst()) byUse.push_back(p->PageNo());
  EXPECT_EQ(byUse, (std::vector<int32_t>{1, 9, 3, 5}));
  EXPECT_EQ(NativeOf([&] { list.Touch(4); }), 20167);
  try {
    list.Delete(4);
    FAIL();
  } catch (const ETesException& e) {
    // The count of 4 in the message shows that the failed call removed nothing.
    EXPECT_STREQ(e.what(), "TSortedPageList.Delete - element not found, key = 4, itemCount = 4 - Native error: 20166");
  }
  list.Delete(3);
  EXPECT_EQ(list.Find(3), nullptr);
  EXPECT_NE(list.Find(9), nullptr);
  EXPECT_EQ(list.Count(), 3u);
}

// Touching through the page itself finds its entry without a look-up: it must
// keep following the page as the page moves between lists, and a page the list
// does not hold is refused as a number not there would be.
TEST(TTesSortedPageList, TouchByPageFollowsThePageAcrossLists) {
  TTestFolder folder;
  TTesDiskPageManager owner;
  TTesSortedPageList list;
  TTesSortedPageList other;
  auto byUse = [](const TTesSortedPageList& pages) {
    std::vector<int32_t> numbers;
    for (TTesPage* p : pages.PagesLeastRecentFirst()) numbers.push_back(p->PageNo());
    return numbers;
  };
  std::vector<TTesPage*> held;
  for (int32_t n : {7, 3, 5}) held.push_back(&list.Insert(std::make_unique<TTesPage>(owner, n, 64)));
  list.Touch(*held[0]);
  EXPECT_EQ(byUse(list), (std::vector<int32_t>{3, 5, 7}));
  list.Touch(*held[0]);  // already the newest
  EXPECT_EQ(byUse(list), (std::vector<int32_t>{3, 5, 7}));
  list.Touch(*held[2]);  // from the middle
  EXPECT_EQ(byUse(list), (std::vector<int32_t>{3, 7, 5}));
  // Page 3 goes to the other list and back; its entry there and here is new.
  TTesPage& moved = other.Insert(list.Extract(3));
  other.Insert(std::make_unique<TTesPage>(owner, 9, 64));
  EXPECT_EQ(NativeOf([&] { list.Touch(moved); }), 20167);
  other.Touch(moved);
  EXPECT_EQ(byUse(other), (std::vector<int32_t>{9, 3}));
  TTesPage& back = list.Insert(other.Extract(3));
  list.Touch(*held[0]);
  EXPECT_EQ(byUse(list), (std::vector<int32_t>{5, 3, 7}));
  list.Touch(back);
  EXPECT_EQ(byUse(list), (std::vector<int32_t>{5, 7, 3}));
  EXPECT_EQ(byUse(other), (std::vector<int32_t>{9}));
  // Pages handed out by ExtractAll belong to no list any more.
  std::vector<std::unique_ptr<TTesPage>> all = list.ExtractAll();
  ASSERT_EQ(all.size(), 3u);
  list.Insert(std::make_unique<TTesPage>(owner, 11, 64));
  EXPECT_EQ(NativeOf([&] { list.Touch(*all[0]); }), 20167);
}

// The use chain must stay whole whichever entry leaves: the oldest, the newest or
// one in between, and after a Touch of either end.
TEST(TTesSortedPageList, UseOrderSurvivesRemovalsAtEitherEnd) {
  TTestFolder folder;
  TTesDiskPageManager owner;
  TTesSortedPageList list;
  auto byUse = [&] {
    std::vector<int32_t> numbers;
    for (TTesPage* p : list.PagesLeastRecentFirst()) numbers.push_back(p->PageNo());
    return numbers;
  };
  for (int32_t n : {4, 8, 2, 6, 10}) list.Insert(std::make_unique<TTesPage>(owner, n, 64));
  list.Touch(4);  // the oldest becomes the newest
  list.Touch(4);  // touching the newest changes nothing
  EXPECT_EQ(byUse(), (std::vector<int32_t>{8, 2, 6, 10, 4}));
  list.Delete(8);                                     // oldest
  std::unique_ptr<TTesPage> taken = list.Extract(4);  // newest
  EXPECT_EQ(taken->PageNo(), 4);
  list.Delete(6);  // in between
  EXPECT_EQ(byUse(), (std::vector<int32_t>{2, 10}));
  list.Insert(std::move(taken));
  EXPECT_EQ(byUse(), (std::vector<int32_t>{2, 10, 4}));
  // The oldest entry that passes the test, not merely the oldest.
  TTesPage* found = list.LeastRecent([](const TTesPage& page) { return page.PageNo() != 2; });
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->PageNo(), 10);
  EXPECT_EQ(list.LeastRecent([](const TTesPage&) { return false; }), nullptr);
  std::vector<int32_t> extracted;
  for (const auto& page : list.ExtractAll()) extracted.push_back(page->PageNo());
  EXPECT_EQ(extracted, (std::vector<int32_t>{2, 4, 10}));
  EXPECT_TRUE(list.Empty());
  EXPECT_TRUE(byUse().empty());
  list.Insert(std::make_unique<TTesPage>(owner, 7, 64));
  EXPECT_EQ(byUse(), (std::vector<int32_t>{7}));
}

}  // namespace
}  // namespace engine
