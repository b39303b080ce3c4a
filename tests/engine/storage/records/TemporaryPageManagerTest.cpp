/*
 * Exercises a page manager that lives in memory and one that keeps its first pages in memory and
 * moves the rest to a temporary file. The common path is to fill a page with one byte value,
 * commit it, purge the cache and read every byte back, so that the comparison covers what the
 * store kept. Deletes and rollbacks in the same session then show which page numbers are free
 * again, and refused calls are told apart by their native error number.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/storage/MemoryPageManager.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/TemporaryPageManager.h"
#include "tests/engine/storage/TestFolder.h"
#include "tests/support/TesErrors.h"

namespace engine {
namespace {

using testing::TTestFolder;

constexpr int32_t kSession = 3;

using testing::NativeOf;
// Adds a page whose every byte is fill and commits it.
int32_t AddFilled(TTesPageManager& pages, uint8_t fill) {
  TTesPageGuard page = pages.NewPage(kSession, ptTableIndex);
  std::fill(page.Buffer(), page.Buffer() + pages.PageSize(), fill);
  // The fill above covered the whole buffer, so this number cannot come from the page's bytes. It
  // is read before the guard lets go of the page.
  const int32_t pageNo = page->PageNo();
  page.Release();
  pages.CommitSession(kSession);
  return pageNo;
}

bool HoldsFill(TTesPageManager& pages, int32_t pageNo, uint8_t fill) {
  TTesPageGuard page = pages.FetchPage(kSession, pageNo, kTesAnyPageType);
  for (uint32_t i = 0; i < pages.PageSize(); ++i) {
    if (page.Buffer()[i] != fill) return false;
  }
  return true;
}

TEST(MemoryPageManager, LowestFreeNumbersWholePagesAndUnallocatedPagesRefused) {
  TTesMemoryPageManager pages;
  EXPECT_EQ(pages.PageSize(), 4096u);
  for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(AddFilled(pages, static_cast<uint8_t>(0x10 + i)), i);
  pages.DeletePage(kSession, 1);
  pages.DeletePage(kSession, 3);
  // Pages 0 to 4 exist by now; committing the two deletes leaves holes at 1 and 3, so the next
  // three pages get 1, 3 and then 5.
  pages.CommitSession(kSession);
  EXPECT_EQ(AddFilled(pages, 0x21), 1) << "the lowest free number comes first";
  EXPECT_EQ(AddFilled(pages, 0x23), 3);
  EXPECT_EQ(AddFilled(pages, 0x25), 5);
  EXPECT_EQ(pages.GetTotalPageCount(), 6);
  pages.PurgeCacheForTesting();
  // No header: byte 0 to the last byte are the caller's.
  const uint8_t expected[] = {0x10, 0x21, 0x12, 0x23, 0x14, 0x25};
  for (int32_t pageNo = 0; pageNo < 6; ++pageNo) EXPECT_TRUE(HoldsFill(pages, pageNo, expected[pageNo])) << pageNo;
  // Page 6 is one past the highest page in use. Fetching an unallocated page gives 20037, while
  // freeing one gives 10392.
  EXPECT_EQ(NativeOf([&] { pages.FetchPage(kSession, 6, kTesAnyPageType); }), 20037);
  EXPECT_EQ(NativeOf([&] { pages.FetchPage(kSession, -4, kTesAnyPageType); }), 20037);
  EXPECT_EQ(NativeOf([&] { pages.FreePageNo(17); }), 10392);
}

TEST(MemoryPageManager, BufferArrayGrowsByFifty) {
  TTesMemoryPageStore store;
  EXPECT_EQ(store.AllocateLowest(), 0);
  EXPECT_EQ(store.BufferCapacity(), 50u);
  // Takes pages 1 to 49, which fills the first 50 slots exactly; only the 51st page makes the
  // array grow.
  for (int i = 1; i < 50; ++i) store.AllocateLowest();
  EXPECT_EQ(store.BufferCapacity(), 50u);
  EXPECT_EQ(store.AllocateLowest(), 50);
  EXPECT_EQ(store.BufferCapacity(), 100u);
  EXPECT_EQ(store.AllocatedCount(), 51u);
  EXPECT_EQ(store.HighestPageNo(), 50);
  std::vector<uint8_t> page(4096, 0x5A);
  EXPECT_EQ(NativeOf([&] { store.Write(51, page.data()); }), 10393);
  store.Free(50);
  EXPECT_EQ(NativeOf([&] { store.Read(50, page.data()); }), 20037);
  EXPECT_EQ(NativeOf([&] { store.Free(50); }), 10392);
}

TEST(MemoryPageManager, RollbackDropsChangesAndCreatedPages) {
  TTesMemoryPageManager pages;
  const int32_t kept = AddFilled(pages, 0x01);
  {
    TTesPageGuard page = pages.FetchPage(kSession, kept, kTesAnyPageType);
    // One changed byte is enough, since HoldsFill compares the whole page.
    page.Buffer()[0] = 0x99;
    page.MarkDirty();
  }
  TTesPageGuard created = pages.NewPage(kSession, ptTableIndex);
  // Kept because the number is needed after the rollback, when the page itself is gone.
  const int32_t createdNo = created->PageNo();
  created.Release();
  pages.RollbackSession(kSession);
  pages.PurgeCacheForTesting();
  EXPECT_TRUE(HoldsFill(pages, kept, 0x01));
  EXPECT_FALSE(pages.Store().IsAllocated(createdNo));
  EXPECT_EQ(NativeOf([&] { pages.FetchPage(kSession, createdNo, kTesAnyPageType); }), 20037);
}

class TemporaryPages : public ::testing::Test {
 protected:
  std::vector<std::filesystem::path> FolderEntries() const {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(FFolderPath)) entries.push_back(entry.path());
    return entries;
  }
  TTesTemporaryPageManagerSettings Settings(int32_t memoryPages, bool memoryOnly = false) const {
    TTesTemporaryPageManagerSettings settings;
    // M = (memory / 10) / 4096.
    settings.AvailableMemory = static_cast<uint64_t>(memoryPages) * 4096 * 10 + 4095;
    settings.MemoryOnly = memoryOnly;
    settings.Folder = FFolderPath;
    settings.CacheLimit = 2;  // so that reading back really goes to the store
    return settings;
  }

  TTestFolder FFolder;
  // Must stay declared after FFolder, because members are initialized in declaration order and
  // this one calls it.
  std::string FFolderPath = std::filesystem::path(FFolder.File("x")).parent_path().string();
};

TEST_F(TemporaryPages, SpillsPastTheMemoryLimitIntoAnUnlinkedFile) {
  TTesTemporaryPageManager pages(Settings(3));
  EXPECT_EQ(pages.MemoryPageLimit(), 3);
  for (uint8_t i = 0; i < 3; ++i) AddFilled(pages, static_cast<uint8_t>(0xA0 + i));
  EXPECT_FALSE(pages.HasTemporaryFile()) << "the first M pages stay in memory";
  for (uint8_t i = 3; i < 8; ++i) EXPECT_EQ(AddFilled(pages, static_cast<uint8_t>(0xA0 + i)), i);
  EXPECT_TRUE(pages.HasTemporaryFile());
  EXPECT_EQ(pages.MemoryPageCount(), 3u);
  // Grown to 1.5 times the pages in use whenever it was too short: 4 -> 6, 7 -> 11.
  EXPECT_EQ(pages.TemporaryFileSize(), 11 * 4096);
  EXPECT_TRUE(FolderEntries().empty()) << "the temporary file has no name left";
  pages.PurgeCacheForTesting();
  for (int32_t pageNo = 0; pageNo < 8; ++pageNo) {
    EXPECT_TRUE(HoldsFill(pages, pageNo, static_cast<uint8_t>(0xA0 + pageNo))) << pageNo;
  }
  // Freed file pages are taken again, zeroed, before the file grows.
  pages.DeletePage(kSession, 5);
  pages.CommitSession(kSession);
  {
    TTesPageGuard page = pages.NewPage(kSession, ptTableIndex);
    EXPECT_EQ(page->PageNo(), 5);
    // Page 5 held 0xA5 in every byte before it was deleted, so a zero here shows that the old
    // content was cleared.
    EXPECT_EQ(page.Buffer()[100], 0);
  }
  pages.RollbackSession(kSession);
  EXPECT_EQ(NativeOf([&] { pages.FetchPage(kSession, 5, kTesAnyPageType); }), 20037);
  // Page 12 lies beyond the 11 pages of the file, whereas page 5 lies within it but is free again
  // after the rollback.
  EXPECT_EQ(NativeOf([&] { pages.FetchPage(kSession, 12, kTesAnyPageType); }), 20037);
  EXPECT_EQ(pages.TemporaryFileSize(), 11 * 4096);
}

TEST_F(TemporaryPages, MemoryOnlyNeverMakesAFile) {
  TTesTemporaryPageManager pages(Settings(1, true));
  for (uint8_t i = 0; i < 6; ++i) AddFilled(pages, i);
  EXPECT_FALSE(pages.HasTemporaryFile());
  // The limit is one page, yet all six stay in memory because there is no file to take them.
  EXPECT_EQ(pages.MemoryPageCount(), 6u);
  pages.PurgeCacheForTesting();
  for (int32_t pageNo = 0; pageNo < 6; ++pageNo) EXPECT_TRUE(HoldsFill(pages, pageNo, static_cast<uint8_t>(pageNo)));
}

TEST_F(TemporaryPages, AFolderThatCannotHoldTheFileFailsWith10104) {
  // With a limit of zero pages the very first page needs the file, so the missing folder matters
  // at once.
  TTesTemporaryPageManagerSettings settings = Settings(0);
  settings.Folder = FFolder.File("missing/folder");
  TTesTemporaryPageManager pages(settings);
  EXPECT_EQ(NativeOf([&] { pages.NewPage(kSession, ptTableIndex); }), 10104);
  EXPECT_FALSE(pages.HasTemporaryFile());
  EXPECT_EQ(pages.GetTotalPageCount(), 0);
}

TEST_F(TemporaryPages, MemoryPartIsTheBudgetOrATenthOfAvailableMemory) {
  TTesTemporaryPageManager pages;
  EXPECT_GT(pages.MemoryPageLimit(), 0);
  EXPECT_LE(pages.MemoryPageLimit(), 256) << "1 MiB by default";
  EXPECT_FALSE(pages.MemoryOnly());
  // The smaller of the budget and a tenth of the memory decides. A tenth of 1 GiB is 26214 pages,
  // so the budgets cap it at 256 and 2048; 204800 bytes give 20480, or 5 pages; a zero budget
  // leaves none.
  struct Case {
    uint64_t memory;
    uint64_t budget;
    int32_t pages;
  } cases[] = {{uint64_t{1} << 30, kTesTemporaryMemoryBudget, 256},
               {uint64_t{1} << 30, uint64_t{8} << 20, 2048},
               {40960 * 5, kTesTemporaryMemoryBudget, 5},
               {uint64_t{1} << 30, 0, 0}};
  for (const Case& c : cases) {
    TTesTemporaryPageManagerSettings settings;
    settings.AvailableMemory = c.memory;
    settings.MemoryBudget = c.budget;
    EXPECT_EQ(TTesTemporaryPageManager(settings).MemoryPageLimit(), c.pages) << c.memory << " " << c.budget;
  }
}

}  // namespace
}  // namespace engine
