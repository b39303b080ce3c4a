// The holder of the single-user hold takes pages in memory only: its maps and
// header reach the file in one batch before the commit's journal starts. A bulk
// load then writes nothing per new page; a process stopped before its commit
// leaves the file as the last commit wrote it; a commit cut after any write is
// old or new, and one that fails keeps the session's pages taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "engine/common/Exception.h"
#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/PageHeader.h"
#include "platform/core/FileFaultInjection.h"
#include "tests/engine/storage/TestFolder.h"

namespace engine {
namespace {

using testing::ReadAll;
using testing::TTestFolder;
using testing::WriteAll;

// More than one growth step of the file and more than fit in one extent.
constexpr int kNewPages = 120;

class DeferredMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    TTesDiskPageManager db;
    db.CreateDatabaseFile(Name(), {}, 4, 4096);
    for (uint8_t i = 0; i < 6; ++i) {
      TTesPageGuard page = db.NewPage(0, ptTableRecord);
      std::fill(page.Buffer() + TTesPageHeader::kSize, page.Buffer() + 4096, static_cast<uint8_t>(0x10 + i));
    }
    db.CommitSession(0);
    db.CloseDatabaseFile();
    FBaseline = ReadAll(Name());
  }

  std::string Name() const { return FFolder.File("deferred.tdb"); }

  // Opened shared, then holding the file as the single-user hold does.
  std::unique_ptr<TTesDiskPageManager> OpenHeld(platform::TFileSystem& fileSystem) {
    TTesDiskPageManagerSettings settings;
    settings.FileSystem = &fileSystem;
    settings.Flush = TTesFlushMode::Off;
    settings.RandomSeed = 3;
    auto db = std::make_unique<TTesDiskPageManager>(settings);
    bool multiUser = false;
    bool readOnly = false;
    db->OpenDatabaseFile(Name(), {}, multiUser, false, readOnly);
    db->SetSharing(TTesFileSharing::Writer);
    db->ReclaimUncommittedPages();
    db->SetAloneWithFile(true);
    return db;
  }

  std::unique_ptr<TTesDiskPageManager> OpenPlain() {
    auto db = std::make_unique<TTesDiskPageManager>();
    bool multiUser = false;
    bool readOnly = false;
    EXPECT_FALSE(db->OpenDatabaseFile(Name(), {}, multiUser, false, readOnly));
    return db;
  }

  // New pages, each filled with a byte of its own, and page 3 rewritten.
  static std::vector<int32_t> MakeChanges(TTesDiskPageManager& db) {
    std::vector<int32_t> created;
    for (int i = 0; i < kNewPages; ++i) {
      TTesPageGuard page = db.NewPage(0, ptTableRecord);
      created.push_back(page->PageNo());
      std::fill(page.Buffer() + TTesPageHeader::kSize, page.Buffer() + 4096, static_cast<uint8_t>(0x40 + i % 100));
    }
    TTesPageGuard page = db.FetchPage(0, 3, ptTableRecord);
    std::fill(page.Buffer() + TTesPageHeader::kSize, page.Buffer() + 4096, uint8_t{0xEE});
    page.MarkDirty();
    return created;
  }

  TTestFolder FFolder;
  std::vector<uint8_t> FBaseline;
};

TEST_F(DeferredMaps, ABulkLoadWritesNoMapOrHeaderPerPageAndTheCommitHasThemAll) {
  platform::TFaultInjectingFileSystem counting;
  auto db = OpenHeld(counting);
  const int64_t before = counting.WriteCount();
  const std::vector<int32_t> created = MakeChanges(*db);
  // The pages-taken flag and the growth steps of the file; each page's map and
  // header would be two or more writes a page.
  EXPECT_LT(counting.WriteCount() - before, kNewPages / 4);
  EXPECT_TRUE(db->FreeSpace().HasDeferredWrites());
  db->CommitSession(0);
  EXPECT_FALSE(db->FreeSpace().HasDeferredWrites());
  db->CloseDatabaseFile();

  auto check = OpenPlain();
  for (int32_t pageNo : created) EXPECT_TRUE(check->FreeSpace().IsPageUsed(pageNo)) << pageNo;
  EXPECT_EQ(std::set<int32_t>(created.begin(), created.end()).size(), created.size());
  EXPECT_EQ(check->FileHeader().HighestPage, *std::max_element(created.begin(), created.end()));
  for (size_t i = 0; i < created.size(); ++i) {
    TTesPageGuard page = check->FetchPage(0, created[i], ptTableRecord);
    EXPECT_EQ(page.Buffer()[4095], 0x40 + i % 100) << created[i];
  }
  check->CloseDatabaseFile();
}

TEST_F(DeferredMaps, AProcessStoppedBeforeItsCommitLeavesTheLastCommittedFile) {
  const int32_t highest = OpenPlain()->FileHeader().HighestPage;
  std::vector<int32_t> created;
  {
    platform::TFaultInjectingFileSystem faulty;
    auto db = OpenHeld(faulty);
    created = MakeChanges(*db);
    // Stopped here: nothing more reaches the file.
    faulty.SetWriteBudget(0);
  }
  auto check = OpenPlain();
  EXPECT_EQ(check->FileHeader().HighestPage, highest);
  for (int32_t pageNo : created) {
    if (pageNo < check->FileHeader().TotalPageCount) {
      EXPECT_FALSE(check->FreeSpace().IsPageUsed(pageNo)) << pageNo;
    }
  }
  TTesPageGuard page = check->FetchPage(0, 3, ptTableRecord);
  EXPECT_EQ(page.Buffer()[4095], 0x11);
  page.Release();
  check->CloseDatabaseFile();
}

TEST_F(DeferredMaps, ACommitCutAfterAnyWriteIsOldOrNewAndAFailedOneKeepsItsPages) {
  platform::TFaultInjectingFileSystem counting;
  int64_t commitWrites = 0;
  {
    auto db = OpenHeld(counting);
    MakeChanges(*db);
    const int64_t start = counting.WriteCount();
    db->CommitSession(0);
    commitWrites = counting.WriteCount() - start;
  }
  ASSERT_GT(commitWrites, kNewPages);
  for (int64_t budget = 0; budget < commitWrites; budget += std::max<int64_t>(1, budget < 12 ? 1 : 7)) {
    WriteAll(Name(), FBaseline);
    std::filesystem::remove(TTesRollbackJournal::JournalName(Name()));
    bool committed = false;
    {
      platform::TFaultInjectingFileSystem faulty;
      auto db = OpenHeld(faulty);
      const std::vector<int32_t> created = MakeChanges(*db);
      faulty.SetWriteBudget(faulty.WriteCount() + budget);
      try {
        db->CommitSession(0);
        committed = true;
      } catch (const ETesException&) {
        // Failed and undone: the session's pages stay taken, so a page taken
        // now is none of them.
        ASSERT_TRUE(db->SessionHasChanges(0)) << budget;
        faulty.SetWriteBudget(-1);
        for (int32_t pageNo : created) EXPECT_TRUE(db->FreeSpace().IsPageUsed(pageNo)) << budget;
        TTesPageGuard extra = db->NewPage(1, ptTableRecord);
        EXPECT_EQ(std::count(created.begin(), created.end(), extra->PageNo()), 0) << budget;
        extra.Release();
        db->RollbackSession(1);
        faulty.SetWriteBudget(0);
      }
    }
    auto check = OpenPlain();
    for (int32_t pageNo = 2; pageNo < 8; ++pageNo) EXPECT_TRUE(check->FreeSpace().IsPageUsed(pageNo)) << budget;
    TTesPageGuard page = check->FetchPage(0, 3, ptTableRecord);
    EXPECT_EQ(page.Buffer()[4095], committed ? 0xEE : 0x11) << budget;
    page.Release();
    check->CloseDatabaseFile();
  }
}

}  // namespace
}  // namespace engine
