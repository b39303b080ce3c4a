#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/sql/Exception.h"
#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/RollbackJournal.h"
#include "platform/core/FileFaultInjection.h"
#include "tests/engine/storage/TestFolder.h"

namespace engine {
namespace {

using testing::ReadAll;
using testing::TTestFolder;
using testing::WriteAll;

constexpr uint32_t kSeed = 11;

// A database of committed record pages 2..7, each filled with its own byte.
class CommitJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    TTesDiskPageManagerSettings settings;
    settings.RandomSeed = 5;
    TTesDiskPageManager db(settings);
    db.CreateDatabaseFile(Name(), {}, 4, 4096);
    for (uint8_t i = 0; i < 6; ++i) {
      TTesPageGuard page = db.NewPage(0, ptTableRecord);
      std::fill(page.Buffer() + TTesPageHeader::kSize, page.Buffer() + 4096, static_cast<uint8_t>(0x10 + i));
    }
    db.CommitSession(0);
    db.CloseDatabaseFile();
    FBaseline = ReadAll(Name());
  }

  std::string Name() const { return FFolder.File("journal.tdb"); }
  std::string JournalName() const { return TTesRollbackJournal::JournalName(Name()); }

  std::unique_ptr<TTesDiskPageManager> Open(platform::TFileSystem& fileSystem, bool readOnly = false) {
    TTesDiskPageManagerSettings settings;
    settings.FileSystem = &fileSystem;
    settings.RandomSeed = kSeed;
    auto db = std::make_unique<TTesDiskPageManager>(settings);
    bool multiUser = false;
    FNeedsRepair = db->OpenDatabaseFile(Name(), {}, multiUser, false, readOnly);
    return db;
  }

  // The changes of one multi-page commit: three pages rewritten, two created
  // (taken from the map before the commit), one deleted.
  static std::vector<int32_t> MakeChanges(TTesDiskPageManager& db) {
    std::vector<int32_t> created;
    for (int32_t pageNo : {2, 4, 6}) {
      TTesPageGuard page = db.FetchPage(0, pageNo, ptTableRecord);
      std::fill(page.Buffer() + TTesPageHeader::kSize, page.Buffer() + 4096, static_cast<uint8_t>(0xA0 + pageNo));
      page.MarkDirty();
    }
    for (uint8_t i = 0; i < 2; ++i) {
      TTesPageGuard page = db.NewPage(0, ptTableBlob);
      created.push_back(page->PageNo());
      std::fill(page.Buffer() + TTesPageHeader::kSize, page.Buffer() + 4096, static_cast<uint8_t>(0xC0 + i));
    }
    db.DeletePage(0, 5);
    return created;
  }

  // The file with the pages created for the commit blanked: they were free
  // before it, so a cut commit may leave anything in them.
  static std::vector<uint8_t> Masked(std::vector<uint8_t> bytes, const std::vector<int32_t>& created) {
    for (int32_t pageNo : created) {
      size_t start = 380 + static_cast<size_t>(pageNo) * 4096;
      for (size_t i = start; i < start + 4096 && i < bytes.size(); ++i) bytes[i] = 0;
    }
    return bytes;
  }

  struct TRun {
    std::vector<uint8_t> before;  // the file just before the commit
    std::vector<uint8_t> after;   // the file after reopening
    bool committed = false;
    int64_t writes = 0;
    std::vector<int32_t> created;
  };

  // Runs the commit with the process's writes stopped after budget writes, then
  // reopens the file as a new process would.
  TRun RunWithBudget(int64_t budget) {
    WriteAll(Name(), FBaseline);
    std::filesystem::remove(JournalName());
    TRun run;
    platform::TFaultInjectingFileSystem faulty;
    {
      auto db = Open(faulty);
      run.created = MakeChanges(*db);
      run.before = ReadAll(Name());
      faulty.SetWriteBudget(budget);
      try {
        db->CommitSession(0);
        run.committed = true;
      } catch (const ETesException&) {
        run.committed = false;
      }
      run.writes = faulty.WriteCount();
    }
    auto reopened = Open(platform::TFileSystem::Native());
    EXPECT_FALSE(FNeedsRepair) << "budget " << budget;
    reopened->CloseDatabaseFile();
    EXPECT_FALSE(std::filesystem::exists(JournalName())) << "budget " << budget;
    run.after = ReadAll(Name());
    return run;
  }

  TTestFolder FFolder;
  std::vector<uint8_t> FBaseline;
  bool FNeedsRepair = false;
};

TEST_F(CommitJournal, ACommitCutAfterAnyWriteIsWhollyOldOrWhollyNew) {
  TRun full = RunWithBudget(-1);
  ASSERT_TRUE(full.committed);
  ASSERT_NE(full.before, full.after);
  const std::vector<uint8_t>& oldState = full.before;
  const std::vector<uint8_t>& newState = full.after;
  // Journal creation, its header and records, the two header writes, the
  // freed page, its map pages, five pages and the journal's removal at least.
  ASSERT_GE(full.writes, 12);

  int oldCount = 0;
  for (int64_t budget = 0; budget < full.writes; ++budget) {
    TRun run = RunWithBudget(budget);
    ASSERT_EQ(run.before, oldState) << "budget " << budget;
    EXPECT_FALSE(run.committed) << "budget " << budget;
    // Until the journal is gone the commit has not happened.
    bool old = Masked(run.after, run.created) == Masked(oldState, run.created);
    EXPECT_TRUE(old) << "budget " << budget << " left neither the old nor the new state";
    oldCount += old;
  }
  EXPECT_EQ(oldCount, full.writes);
  TRun exact = RunWithBudget(full.writes);
  EXPECT_TRUE(exact.committed);
  EXPECT_EQ(exact.after, newState);
}

TEST_F(CommitJournal, AFailedWriteIsUndoneAtOnceAndTheCommitCanBeRetried) {
  TRun full = RunWithBudget(-1);
  ASSERT_TRUE(full.committed);
  // Fail one write in the middle of the page writes; the rest work again.
  for (int64_t failing : {int64_t{4}, full.writes / 2, full.writes - 2}) {
    WriteAll(Name(), FBaseline);
    platform::TFaultInjectingFileSystem faulty;
    auto db = Open(faulty);
    std::vector<int32_t> created = MakeChanges(*db);
    std::vector<uint8_t> before = ReadAll(Name());
    faulty.FailOnlyWrite(failing);
    EXPECT_THROW(db->CommitSession(0), ETesException) << failing;
    EXPECT_EQ(Masked(ReadAll(Name()), created), Masked(before, created)) << failing;
    EXPECT_FALSE(std::filesystem::exists(JournalName())) << failing;
    EXPECT_TRUE(db->SessionHasChanges(0));
    faulty.SetWriteBudget(-1);
    db->CommitSession(0);
    db->CloseDatabaseFile();
    // The retried commit holds every change: the pages read back as written.
    auto check = Open(platform::TFileSystem::Native());
    for (int32_t pageNo : {2, 4, 6}) {
      TTesPageGuard page = check->FetchPage(0, pageNo, ptTableRecord);
      EXPECT_EQ(page.Buffer()[4095], 0xA0 + pageNo) << failing;
    }
    EXPECT_FALSE(check->FreeSpace().IsPageUsed(5));
    check->CloseDatabaseFile();
  }
}

TEST_F(CommitJournal, ReadOnlyOpenOfAFileWithAHotJournalFailsAndTouchesNothing) {
  TRun full = RunWithBudget(-1);
  WriteAll(Name(), FBaseline);
  std::filesystem::remove(JournalName());
  platform::TFaultInjectingFileSystem faulty;
  {
    auto db = Open(faulty);
    MakeChanges(*db);
    faulty.SetWriteBudget(full.writes / 2);
    EXPECT_THROW(db->CommitSession(0), ETesException);
  }
  ASSERT_TRUE(std::filesystem::exists(JournalName()));
  std::vector<uint8_t> file = ReadAll(Name());
  std::vector<uint8_t> journal = ReadAll(JournalName());
  TTesDiskPageManagerSettings settings;
  TTesDiskPageManager db(settings);
  bool multiUser = false;
  bool readOnly = true;
  try {
    db.OpenDatabaseFile(Name(), {}, multiUser, false, readOnly);
    FAIL() << "opened";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 20903);
    EXPECT_NE(std::string(e.what()).find(JournalName()), std::string::npos);
  }
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(ReadAll(Name()), file);
  EXPECT_EQ(ReadAll(JournalName()), journal);
  // A journal cut short before its header was whole is no obstacle.
  WriteAll(JournalName(), {'T', 'E', 'S'});
  readOnly = true;
  db.OpenDatabaseFile(Name(), {}, multiUser, false, readOnly);
  db.CloseDatabaseFile();
  EXPECT_TRUE(std::filesystem::exists(JournalName()));
  readOnly = false;
  db.OpenDatabaseFile(Name(), {}, multiUser, false, readOnly);
  db.CloseDatabaseFile();
  EXPECT_FALSE(std::filesystem::exists(JournalName()));
}

TEST_F(CommitJournal, FlushingIsASettingAndOffStillCommits) {
  TTesDiskPageManagerSettings settings;
  settings.Flush = TTesFlushMode::Off;
  TTesDiskPageManager db(settings);
  bool multiUser = false;
  bool readOnly = false;
  db.OpenDatabaseFile(Name(), {}, multiUser, false, readOnly);
  EXPECT_EQ(db.Flush(), TTesFlushMode::Off);
  MakeChanges(db);
  db.CommitSession(0);
  db.ReadFileHeader();
  EXPECT_EQ(db.FileHeader().CommitCounter, 2);
  EXPECT_FALSE(std::filesystem::exists(JournalName()));
  db.CloseDatabaseFile();
  EXPECT_EQ(TTesDiskPageManager().Flush(), TTesFlushMode::Full);
}

TEST_F(CommitJournal, AnInvalidJournalLeftBesideTheFileIsReplacedByTheNextCommit) {
  for (const std::vector<uint8_t>& left : {std::vector<uint8_t>{}, std::vector<uint8_t>(100, 0x5A)}) {
    WriteAll(Name(), FBaseline);
    auto db = Open(platform::TFileSystem::Native());
    MakeChanges(*db);
    WriteAll(JournalName(), left);
    db->CommitSession(0);
    EXPECT_FALSE(std::filesystem::exists(JournalName())) << left.size();
    db->CloseDatabaseFile();
    const std::vector<uint8_t> after = ReadAll(Name());
    ASSERT_GT(after.size(), 380u + 2 * 4096 + TTesPageHeader::kSize) << left.size();
    EXPECT_EQ(after[380 + 2 * 4096 + TTesPageHeader::kSize], 0xA2) << left.size();
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(CommitJournalPlacement, AHotJournalOfADatabaseBehindOtherBytesIsPlayedBack) {
  TTestFolder folder;
  std::string plain = folder.File("plain.tdb");
  {
    TTesDiskPageManager db;
    db.CreateDatabaseFile(plain, {}, 4, 4096);
    for (int i = 0; i < 3; ++i) db.NewPage(0, ptTableRecord);
    db.CommitSession(0);
    db.CloseDatabaseFile();
  }
  std::string name = folder.File("behind.bin");
  std::vector<uint8_t> bytes(1000, 'p');
  std::vector<uint8_t> database = ReadAll(plain);
  bytes.insert(bytes.end(), database.begin(), database.end());
  WriteAll(name, bytes);
  platform::TFaultInjectingFileSystem faulty;
  std::vector<uint8_t> before;
  {
    TTesDiskPageManagerSettings settings;
    settings.FileSystem = &faulty;
    TTesDiskPageManager db(settings);
    bool multiUser = false;
    bool readOnly = false;
    db.OpenDatabaseFile(name, {}, multiUser, false, readOnly);
    ASSERT_EQ(db.BaseOffset(), 1000);
    for (int32_t pageNo : {2, 3, 4}) {
      TTesPageGuard page = db.FetchPage(0, pageNo, ptTableRecord);
      page.Buffer()[100] = 0xEE;
      page.MarkDirty();
    }
    before = ReadAll(name);
    faulty.SetWriteBudget(7);  // past the journal, into the page writes
    EXPECT_THROW(db.CommitSession(0), ETesException);
  }
  ASSERT_NE(ReadAll(name), before);  // the cut commit left the file half written
  TTesDiskPageManager db;
  bool multiUser = false;
  bool readOnly = false;
  EXPECT_FALSE(db.OpenDatabaseFile(name, {}, multiUser, false, readOnly));
  db.CloseDatabaseFile();
  EXPECT_EQ(ReadAll(name), before);
}

TEST(CommitJournalPlacement, AReadOnlyFileRefusesACommitBeforeWritingAnything) {
  TTestFolder folder;
  std::string name = folder.File("ro.tdb");
  {
    TTesDiskPageManager db;
    db.CreateDatabaseFile(name, {}, 4, 4096);
    db.NewPage(0, ptTableRecord);
    db.CommitSession(0);
    db.CloseDatabaseFile();
  }
  std::vector<uint8_t> before = ReadAll(name);
  TTesDiskPageManager db;
  bool multiUser = false;
  bool readOnly = true;
  db.OpenDatabaseFile(name, {}, multiUser, false, readOnly);
  {
    TTesPageGuard page = db.FetchPage(0, 2, ptTableRecord);
    page.Buffer()[100] = 1;
    page.MarkDirty();
  }
  try {
    db.CommitSession(0);
    FAIL() << "committed";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 10469);
  }
  EXPECT_FALSE(std::filesystem::exists(TTesRollbackJournal::JournalName(name)));
  EXPECT_EQ(ReadAll(name), before);
  db.RollbackSession(0);
  db.CloseDatabaseFile();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(CommitJournalPlacement, AnotherOpenerPlaysBackAJournalBeforeItsNextChange) {
  TTestFolder folder;
  std::string name = folder.File("shared.tdb");
  {
    TTesDiskPageManager db;
    db.CreateDatabaseFile(name, {}, 4, 4096);
    for (int i = 0; i < 3; ++i) db.NewPage(0, ptTableRecord);
    db.CommitSession(0);
    db.CloseDatabaseFile();
  }
  std::vector<uint8_t> before = ReadAll(name);
  bool multiUser = false;
  bool readOnly = false;
  TTesDiskPageManager survivor;  // open all along, as a second process would be
  survivor.OpenDatabaseFile(name, {}, multiUser, false, readOnly);
  platform::TFaultInjectingFileSystem faulty;
  {
    TTesDiskPageManagerSettings settings;
    settings.FileSystem = &faulty;
    TTesDiskPageManager crashing(settings);
    crashing.OpenDatabaseFile(name, {}, multiUser, false, readOnly);
    for (int32_t pageNo : {2, 3, 4}) {
      TTesPageGuard page = crashing.FetchPage(0, pageNo, ptTableRecord);
      page.Buffer()[100] = 0xEE;
      page.MarkDirty();
    }
    faulty.SetWriteBudget(7);
    EXPECT_THROW(crashing.CommitSession(0), ETesException);
  }
  ASSERT_NE(ReadAll(name), before);
  EXPECT_EQ(survivor.GetTotalPageCount(), 6);  // takes the database lock: plays back first
  EXPECT_EQ(ReadAll(name), before);
  EXPECT_FALSE(std::filesystem::exists(TTesRollbackJournal::JournalName(name)));
  survivor.CloseDatabaseFile();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(CommitJournalPlacement, ALargeCommitJournalledInSlicesIsStillAllOrNothing) {
  TTestFolder folder;
  std::string name = folder.File("large.tdb");
  std::vector<int32_t> pages;
  {
    TTesDiskPageManager db;
    db.CreateDatabaseFile(name, {}, 4, 4096);
    for (int i = 0; i < 300; ++i) pages.push_back(db.NewPage(0, ptTableRecord)->PageNo());
    db.CommitSession(0);
    db.CloseDatabaseFile();
  }
  std::vector<uint8_t> baseline = ReadAll(name);
  // Journal slices are 1 MiB: 300 pages need two, written as separate writes.
  for (int64_t budget : {int64_t{2}, int64_t{3}, int64_t{4}, int64_t{5}, int64_t{150}, int64_t{-1}}) {
    WriteAll(name, baseline);
    platform::TFaultInjectingFileSystem faulty;
    bool committed = false;
    {
      TTesDiskPageManagerSettings settings;
      settings.FileSystem = &faulty;
      TTesDiskPageManager db(settings);
      bool multiUser = false;
      bool readOnly = false;
      db.OpenDatabaseFile(name, {}, multiUser, false, readOnly);
      for (int32_t pageNo : pages) {
        TTesPageGuard page = db.FetchPage(0, pageNo, ptTableRecord);
        page.Buffer()[1000] = 0x77;
        page.MarkDirty();
      }
      faulty.SetWriteBudget(budget);
      try {
        db.CommitSession(0);
        committed = true;
      } catch (const ETesException&) {
      }
    }
    TTesDiskPageManager db;
    bool multiUser = false;
    bool readOnly = false;
    EXPECT_FALSE(db.OpenDatabaseFile(name, {}, multiUser, false, readOnly)) << budget;
    db.CloseDatabaseFile();
    std::vector<uint8_t> after = ReadAll(name);
    if (committed) {
      EXPECT_EQ(budget, -1);
      for (int32_t pageNo : pages) EXPECT_EQ(after[380 + size_t(pageNo) * 4096 + 1000], 0x77) << pageNo;
    } else {
      EXPECT_EQ(after, baseline) << budget;
    }
  }
}

}  // namespace
}  // namespace engine
