#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "engine/common/Exception.h"
#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/FileHeader.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/RollbackJournal.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/FileFaultInjection.h"
#include "tests/engine/storage/TestFolder.h"

namespace engine {
namespace {

using testing::ReadAll;
using testing::TTestFolder;
using testing::WriteAll;

// Runs are compared with each other byte for byte, so each manager from Open starts with the same
// seed; otherwise two equal commits could leave different files.
constexpr uint32_t kSeed = 11;

// A database of committed record pages 2..7, each filled with its own byte.
class CommitJournal : public ::testing::Test {
 protected:
  // Pages 2 to 7 get the fill bytes 0x10 to 0x15. The fill starts behind the page header, which
  // has to stay intact for the page to be fetched later. FBaseline keeps the finished file, so a
  // test can go back to it without building it again.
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

  // Each call makes a new manager with nothing cached, which is how a new process would see the
  // file. The manager is given a pointer to fileSystem, so that object has to outlive it.
  // FNeedsRepair holds the answer of the last open.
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
      // Page 2 is filled with 0xA2, page 4 with 0xA4 and page 6 with 0xA6, none of which is a byte
      // SetUp used, so old and new content can't be confused.
      std::fill(page.Buffer() + TTesPageHeader::kSize, page.Buffer() + 4096, static_cast<uint8_t>(0xA0 + pageNo));
      page.MarkDirty();
    }
    for (uint8_t i = 0; i < 2; ++i) {
      TTesPageGuard page = db.NewPage(0, ptTableBlob);
      // The manager picks the page number, so it is recorded for Masked.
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
      // Page n starts at byte 380 + n * 4096 of the file, so page 2 starts at 8572. The loop also
      // stops at the end of the bytes, since the file may be shorter than the created page would
      // need.
      size_t start = 380 + static_cast<size_t>(pageNo) * 4096;
      for (size_t i = start; i < start + 4096 && i < bytes.size(); ++i) bytes[i] = 0;
    }
    return bytes;
  }

  struct TRun {
    std::vector<uint8_t> before;  // the file just before the commit
    std::vector<uint8_t> after;   // the file after reopening
    bool committed = false;
    bool deferred = false;  // the commit returned with its journal's deletion failed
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
      run.deferred = db->HasDeferredCommitError();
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
  // The power-loss test: the files when its commit began, its operations.
  std::map<std::string, std::vector<uint8_t>> FStart;
  size_t FCommitted = 0;
};

TEST_F(CommitJournal, ACommitCutAfterAnyWriteIsWhollyOldOrWhollyNew) {
  TRun full = RunWithBudget(-1);
  ASSERT_TRUE(full.committed);
  ASSERT_NE(full.before, full.after);
  const std::vector<uint8_t>& oldState = full.before;
  const std::vector<uint8_t>& newState = full.after;
  // Journal creation, its header and records, the two header writes, the
  // freed page, its map pages, five pages and the clearing of the journal's
  // header at least.
  ASSERT_GE(full.writes, 11);

  int oldCount = 0;
  for (int64_t budget = 0; budget < full.writes; ++budget) {
    TRun run = RunWithBudget(budget);
    ASSERT_EQ(run.before, oldState) << "budget " << budget;
    // Until the header with the next commit counter is written the commit has not
    // happened; after it comes only the clearing of the journal's header, and a
    // commit whose clearing fails stands: its journal is stale.
    const bool effective = budget == full.writes - 1;
    EXPECT_EQ(run.committed, effective) << "budget " << budget;
    EXPECT_FALSE(run.deferred) << "budget " << budget;
    if (effective) {
      EXPECT_EQ(run.after, newState) << "budget " << budget;
      continue;
    }
    bool old = Masked(run.after, run.created) == Masked(oldState, run.created);
    EXPECT_TRUE(old) << "budget " << budget << " left neither the old nor the new state";
    oldCount += old;
  }
  EXPECT_EQ(oldCount, full.writes - 1);
  TRun exact = RunWithBudget(full.writes);
  EXPECT_TRUE(exact.committed);
  EXPECT_EQ(exact.after, newState);
}

// Here the process lives on after the failure, so the same manager has to put the file back
// itself, without a reopen, and keep the session's changes for another try.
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
    // One write fails and those after it succeed, which is what lets the manager undo the pages it
    // had already written.
    faulty.FailOnlyWrite(failing);
    EXPECT_THROW(db->CommitSession(0), ETesException) << failing;
    EXPECT_EQ(Masked(ReadAll(Name()), created), Masked(before, created)) << failing;
    EXPECT_FALSE(std::filesystem::exists(JournalName())) << failing;
    // The changes are still held by the session. The second CommitSession depends on that, as
    // MakeChanges isn't called again.
    EXPECT_TRUE(db->SessionHasChanges(0));
    faulty.SetWriteBudget(-1);
    db->CommitSession(0);
    db->CloseDatabaseFile();
    // The retried commit holds every change: the pages read back as written.
    auto check = Open(platform::TFileSystem::Native());
    // The last byte of each page is enough to recognise its fill: page 4 must end in 0xA4. The
    // check on page 5 below covers the deletion.
    for (int32_t pageNo : {2, 4, 6}) {
      TTesPageGuard page = check->FetchPage(0, pageNo, ptTableRecord);
      EXPECT_EQ(page.Buffer()[4095], 0xA0 + pageNo) << failing;
    }
    EXPECT_FALSE(check->FreeSpace().IsPageUsed(5));
    check->CloseDatabaseFile();
  }
}

TEST_F(CommitJournal, ReadOnlyOpenOfAFileWithAHotJournalFailsAndTouchesNothing) {
  // Run for its write count; half of it is used below as the place to cut.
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
  // The rest of the test needs a journal that was left behind, so this stops it if the cut fell
  // elsewhere.
  ASSERT_TRUE(std::filesystem::exists(JournalName()));
  std::vector<uint8_t> file = ReadAll(Name());
  std::vector<uint8_t> journal = ReadAll(JournalName());
  TTesDiskPageManagerSettings settings;
  TTesDiskPageManager db(settings);
  bool multiUser = false;
  bool readOnly = true;
  // Playing the journal back would mean writing to the file, which a read-only open may not do. It
  // also can't show the half-written pages as they are, so it fails and names the journal in the
  // message.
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
  // The read-only open ignores the three-byte journal but leaves it on disk. The writable open
  // that follows removes it.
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
  EXPECT_EQ(TTesRollbackJournal::Inspect(platform::TFileSystem::Native(), Name()), TTesJournalState::Invalid);
  db.CloseDatabaseFile();
  EXPECT_FALSE(std::filesystem::exists(JournalName()));
  EXPECT_EQ(TTesDiskPageManager().Flush(), TTesFlushMode::Full);
}

TEST_F(CommitJournal, AnInvalidJournalLeftBesideTheFileIsReplacedByTheNextCommit) {
  for (const std::vector<uint8_t>& left : {std::vector<uint8_t>{}, std::vector<uint8_t>(100, 0x5A)}) {
    WriteAll(Name(), FBaseline);
    auto db = Open(platform::TFileSystem::Native());
    MakeChanges(*db);
    WriteAll(JournalName(), left);
    db->CommitSession(0);
    // Kept for the next commit, its header cleared.
    EXPECT_EQ(TTesRollbackJournal::Inspect(platform::TFileSystem::Native(), Name()), TTesJournalState::Invalid)
        << left.size();
    db->CloseDatabaseFile();
    EXPECT_FALSE(std::filesystem::exists(JournalName())) << left.size();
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
    faulty.SetWriteBudget(5);  // past the journal, into the page writes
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
    // The refusal says why nothing can be written.
    EXPECT_EQ(e.NativeErrorCode(), 20922);
    EXPECT_EQ(std::string(e.what()),
              "Cannot change database file '" + name + "': it was opened read-only - Native error: 20922");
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
    faulty.SetWriteBudget(5);  // past the journal, into the page writes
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

// 300 pages of 4096 bytes are 1,228,800 bytes, more than the 1,048,576 of one slice. A cut can
// therefore fall between two slices, when part of the old pages is journalled and the rest is not.
TEST(CommitJournalPlacement, ALargeCommitJournalledInSlicesIsStillAllOrNothing) {
  TTestFolder folder;
  std::string name = folder.File("large.tdb");
  std::vector<int32_t> pages;
  {
    TTesDiskPageManager db;
    db.CreateDatabaseFile(name, {}, 4, 4096);
    // The page numbers are kept because they are needed twice, to change the pages and to find
    // them in the raw file.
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
    // Each round opens the file again, including the one that committed, where there is nothing to
    // play back.
    EXPECT_FALSE(db.OpenDatabaseFile(name, {}, multiUser, false, readOnly)) << budget;
    db.CloseDatabaseFile();
    std::vector<uint8_t> after = ReadAll(name);
    if (committed) {
      EXPECT_EQ(budget, -1);
      // The changed byte lies 1000 bytes into the page: for page 2 that is 380 + 8192 + 1000 =
      // 9572.
      for (int32_t pageNo : pages) EXPECT_EQ(after[380 + size_t(pageNo) * 4096 + 1000], 0x77) << pageNo;
    } else {
      // The commit rewrites existing pages and creates none, so the whole file can be compared
      // without masking.
      EXPECT_EQ(after, baseline) << budget;
    }
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A file that passes every call to the one below it; the test files derive
// from it and look at the calls they care about.
class TPassingFile : public platform::TFile {
 public:
  explicit TPassingFile(std::unique_ptr<platform::TFile> below) : FBelow(std::move(below)) {}
  int ReadAt(void* buffer, size_t count, int64_t position, size_t& done) override {
    return FBelow->ReadAt(buffer, count, position, done);
  }
  int WriteAt(const void* buffer, size_t count, int64_t position) override {
    return FBelow->WriteAt(buffer, count, position);
  }
  int Sync() override { return FBelow->Sync(); }
  int Truncate(int64_t size) override { return FBelow->Truncate(size); }
  int GetSize(int64_t& size) override { return FBelow->GetSize(size); }
  int Lock(int64_t position, int64_t length, platform::TLockKind kind) override {
    return FBelow->Lock(position, length, kind);
  }
  int Unlock(int64_t position, int64_t length) override { return FBelow->Unlock(position, length); }
  int TestLock(int64_t position, int64_t length, platform::TLockKind kind, bool& lockedByOther) override {
    return FBelow->TestLock(position, length, kind, lockedByOther);
  }
  bool CanWrite() const override { return FBelow->CanWrite(); }

 protected:
  std::unique_ptr<platform::TFile> FBelow;
};

// Keeps a copy of every journal as it was just before its header was cleared
// or it was deleted: what a clearing or a deletion that never reached the
// device brings back after a power loss.
class TJournalKeeper final : public platform::TFileSystem {
 public:
  static bool IsJournal(const std::string& name) {
    return name.size() > 8 && name.compare(name.size() - 8, 8, "-journal") == 0;
  }
  int Open(const std::string& name, platform::TFileAccess access, platform::TFileDisposition disposition,
           std::unique_ptr<platform::TFile>& file) override {
    std::unique_ptr<platform::TFile> below;
    const int code = Native().Open(name, access, disposition, below);
    if (code != 0) return code;
    file = std::make_unique<TFile>(*this, name, std::move(below));
    return 0;
  }
  int Remove(const std::string& name) override {
    if (IsJournal(name)) Keep(name);
    return Native().Remove(name);
  }
  bool Exists(const std::string& name) override { return Native().Exists(name); }
  bool IsDirectory(const std::string& name) override { return Native().IsDirectory(name); }
  bool IsWritable(const std::string& name) override { return Native().IsWritable(name); }
  int MakeWritable(const std::string& name) override { return Native().MakeWritable(name); }
  int SyncFolderOf(const std::string& name) override { return Native().SyncFolderOf(name); }

  std::vector<uint8_t> Kept;

 private:
  // Only a journal whose header still checks out is worth keeping.
  void Keep(const std::string& name) {
    if (TTesRollbackJournal::Inspect(Native(), name.substr(0, name.size() - 8)) == TTesJournalState::Hot) {
      Kept = ReadAll(name);
    }
  }

  class TFile final : public TPassingFile {
   public:
    TFile(TJournalKeeper& owner, std::string name, std::unique_ptr<platform::TFile> below)
        : TPassingFile(std::move(below)), FOwner(owner), FName(std::move(name)) {}
    int WriteAt(const void* buffer, size_t count, int64_t position) override {
      const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
      const bool clearing =
          position == 0 && count >= 8 && std::all_of(bytes, bytes + 8, [](uint8_t b) { return b == 0; });
      if (IsJournal(FName) && clearing) FOwner.Keep(FName);
      return FBelow->WriteAt(buffer, count, position);
    }
    int Sync() override { return FBelow->Sync(); }
    int Truncate(int64_t size) override {
      if (IsJournal(FName) && size == 0) FOwner.Keep(FName);
      return FBelow->Truncate(size);
    }

   private:
    TJournalKeeper& FOwner;
    std::string FName;
  };
};

class JournalCounter : public ::testing::Test {
 protected:
  void SetUp() override {
    TTesDiskPageManager db;
    db.CreateDatabaseFile(Name(), {}, 4, 4096);
    for (int i = 0; i < 3; ++i) db.NewPage(0, ptTableRecord);
    db.CommitSession(0);
    db.CloseDatabaseFile();
  }
  std::string Name() const { return FFolder.File("counter.tdb"); }
  std::string Journal() const { return TTesRollbackJournal::JournalName(Name()); }

  std::unique_ptr<TTesDiskPageManager> Open(platform::TFileSystem& fileSystem, bool readOnly = false) {
    TTesDiskPageManagerSettings settings;
    settings.FileSystem = &fileSystem;
    auto db = std::make_unique<TTesDiskPageManager>(settings);
    bool multiUser = false;
    db->OpenDatabaseFile(Name(), {}, multiUser, false, readOnly);
    return db;
  }
  // Writes value into byte 100 of page 2 and commits.
  static void Change(TTesDiskPageManager& db, uint8_t value) {
    TTesPageGuard page = db.FetchPage(0, 2, ptTableRecord);
    page.Buffer()[100] = value;
    page.MarkDirty();
    page.Release();
    db.CommitSession(0);
  }
  uint8_t Byte() const { return ReadAll(Name())[380 + 2 * 4096 + 100]; }
  // Opens the file as the next process would (which plays back a hot journal).
  void Reopen() {
    auto db = Open(platform::TFileSystem::Native());
    db->CloseDatabaseFile();
  }

  TTestFolder FFolder;
};

TEST_F(JournalCounter, AJournalALostClearingBringsBackNeverUndoesAnAcknowledgedCommit) {
  TJournalKeeper keeper;
  {
    auto db = Open(keeper);
    Change(*db, 0xA1);
    db->CloseDatabaseFile();
  }
  const std::vector<uint8_t> first = keeper.Kept;
  ASSERT_FALSE(first.empty());
  WriteAll(Journal(), first);
  Reopen();
  EXPECT_EQ(Byte(), 0xA1);
  EXPECT_FALSE(std::filesystem::exists(Journal()));
  // Nor after later commits: the counter has moved on further.
  {
    auto db = Open(keeper);
    Change(*db, 0xB2);
    Change(*db, 0xC3);
    db->CloseDatabaseFile();
  }
  WriteAll(Journal(), first);
  // A read-only opener is not stopped by it either.
  {
    auto db = Open(platform::TFileSystem::Native(), true);
    db->CloseDatabaseFile();
  }
  Reopen();
  EXPECT_EQ(Byte(), 0xC3);
  EXPECT_FALSE(std::filesystem::exists(Journal()));
}

// The journal file stays from one commit to the next: its folder is synced when
// it is made and never again while it stays, each commit flushing three times;
// made anew after another opener removed it, it is synced again.
TEST_F(JournalCounter, TheFolderIsSyncedOnlyWhenTheJournalIsMade) {
  platform::TFaultInjectingFileSystem faulty;
  auto db = Open(faulty);
  std::vector<int64_t> syncs;
  for (uint8_t value : {0x11, 0x22, 0x33}) {
    faulty.FailOnlySync(-1);
    Change(*db, value);
    syncs.push_back(faulty.SyncCount());
  }
  EXPECT_EQ(syncs, (std::vector<int64_t>{4, 3, 3}));
  {
    auto other = Open(platform::TFileSystem::Native());
    other->CloseDatabaseFile();  // finds the cleared journal and removes it
  }
  ASSERT_FALSE(std::filesystem::exists(Journal()));
  faulty.FailOnlySync(-1);
  Change(*db, 0x44);
  EXPECT_EQ(faulty.SyncCount(), 4);
  // The folder's sync failing fails the commit before the file is touched.
  TTesPageGuard page = db->FetchPage(0, 2, ptTableRecord);
  page.Buffer()[100] = 0x55;
  page.MarkDirty();
  page.Release();
  std::filesystem::remove(Journal());
  faulty.FailOnlySync(2);
  EXPECT_THROW(db->CommitSession(0), ETesException);
  EXPECT_EQ(Byte(), 0x44);
  db->CommitSession(0);
  db->CloseDatabaseFile();
  EXPECT_EQ(Byte(), 0x55);
  EXPECT_FALSE(std::filesystem::exists(Journal()));
}

// The journals of older engines: layout 1 (no counter, always played back) and
// layout 2 (a counter, records checksummed from 0), both played back.
TEST_F(JournalCounter, JournalsOfOlderEnginesArePlayedBack) {
  for (uint32_t version : {1u, 2u}) {
    SCOPED_TRACE(version);
    platform::TFaultInjectingFileSystem faulty;
    const std::vector<uint8_t> before = ReadAll(Name());
    {
      auto db = Open(faulty);
      TTesPageGuard page = db->FetchPage(0, 2, ptTableRecord);
      page.Buffer()[100] = 0x55;
      page.MarkDirty();
      page.Release();
      faulty.SetWriteBudget(3);  // the journal and the first header written, not the page
      EXPECT_THROW(db->CommitSession(0), ETesException);
    }
    ASSERT_TRUE(std::filesystem::exists(Journal()));
    // Rewritten as the older engine wrote it: a 40-byte header, each record's
    // CRC started at 0.
    const std::vector<uint8_t> current = ReadAll(Journal());
    ASSERT_GE(current.size(), 48u);
    std::vector<uint8_t> journal(current.begin(), current.begin() + 40);
    platform::WriteU32(journal.data() + 8, version);
    if (version == 1) {
      platform::WriteU32(journal.data() + 32, static_cast<uint32_t>(::crc32_z(0, journal.data(), 32)));
      platform::WriteU32(journal.data() + 36, 0);
    } else {
      platform::WriteU32(journal.data() + 36, static_cast<uint32_t>(::crc32_z(0, journal.data(), 36)));
    }
    for (size_t at = 48; at + 16 <= current.size();) {
      const uint32_t count = platform::ReadU32(current.data() + at + 8);
      ASSERT_LE(at + 16 + count, current.size());
      std::vector<uint8_t> record(current.begin() + at, current.begin() + at + 16 + count);
      uint32_t crc = static_cast<uint32_t>(::crc32_z(0, record.data(), 12));
      crc = static_cast<uint32_t>(::crc32_z(crc, record.data() + 16, count));
      platform::WriteU32(record.data() + 12, crc);
      journal.insert(journal.end(), record.begin(), record.end());
      at += 16 + count;
    }
    // The page the cut commit was about to write, as if it had been written.
    std::vector<uint8_t> file = ReadAll(Name());
    file[380 + 2 * 4096 + 100] = 0x55;
    // A file whose counter moved would make a version 2 journal stale.
    if (version == 1) platform::WriteI32(file.data() + TTesFileHeader::kCommitCounter, 77);
    WriteAll(Name(), file);
    WriteAll(Journal(), journal);
    Reopen();
    EXPECT_EQ(ReadAll(Name()), before);
    EXPECT_FALSE(std::filesystem::exists(Journal()));
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Records what reaches the files (writes, cuts, creations, removals) and where
// the flushes fall, doing it all as well, so that any state a power loss could
// leave can be built afterwards: everything a file had flushed stays, of the
// rest any part may have reached the device; a name made or removed stays so
// once its folder was synced.
class TPowerLossRecorder final : public platform::TFileSystem {
 public:
  struct TOp {
    enum { Write, Truncate, Create, Remove, Sync, FolderSync } Kind;
    std::string Name;
    int64_t Position = 0;
    std::vector<uint8_t> Bytes;
  };

  int Open(const std::string& name, platform::TFileAccess access, platform::TFileDisposition disposition,
           std::unique_ptr<platform::TFile>& file) override {
    std::unique_ptr<platform::TFile> below;
    int code = Native().Open(name, access, disposition, below);
    if (code != 0) return code;
    if (disposition == platform::TFileDisposition::CreateNew) Ops.push_back({TOp::Create, name, 0, {}});
    file = std::make_unique<TFile>(*this, name, std::move(below));
    return 0;
  }
  int Remove(const std::string& name) override {
    int code = Native().Remove(name);
    if (code == 0) Ops.push_back({TOp::Remove, name, 0, {}});
    return code;
  }
  bool Exists(const std::string& name) override { return Native().Exists(name); }
  bool IsDirectory(const std::string& name) override { return Native().IsDirectory(name); }
  bool IsWritable(const std::string& name) override { return Native().IsWritable(name); }
  int MakeWritable(const std::string& name) override { return Native().MakeWritable(name); }
  int SyncFolderOf(const std::string& name) override {
    Ops.push_back({TOp::FolderSync, name, 0, {}});
    return 0;
  }

  // The files after the first cut operations, keeping each unflushed
  // operation when keep says so; a missing file as an absent entry.
  std::map<std::string, std::vector<uint8_t>> StateAt(size_t cut,
                                                      const std::map<std::string, std::vector<uint8_t>>& start,
                                                      const std::function<bool()>& keep) const {
    auto last = [&](auto kind, const std::string& name) {
      size_t at = SIZE_MAX;
      for (size_t i = 0; i < cut; ++i) {
        if (Ops[i].Kind == kind && Ops[i].Name == name) at = i;
      }
      return at;
    };
    std::map<std::string, std::vector<uint8_t>> files = start;
    std::map<std::string, bool> present;
    for (const auto& [name, bytes] : start) present[name] = true;
    for (size_t i = 0; i < cut; ++i) {
      const TOp& op = Ops[i];
      if (op.Kind == TOp::Sync || op.Kind == TOp::FolderSync) continue;
      const size_t folderSync = last(TOp::FolderSync, op.Name);
      if (op.Kind == TOp::Create || op.Kind == TOp::Remove) {
        const bool durable = folderSync != SIZE_MAX && folderSync > i;
        if (!durable && !keep()) continue;
        present[op.Name] = op.Kind == TOp::Create;
        if (op.Kind == TOp::Create) files[op.Name].clear();
        continue;
      }
      const size_t sync = last(TOp::Sync, op.Name);
      const bool durable = sync != SIZE_MAX && sync > i;
      if (!durable && !keep()) continue;
      std::vector<uint8_t>& bytes = files[op.Name];
      if (op.Kind == TOp::Truncate) {
        bytes.resize(static_cast<size_t>(op.Position));
      } else {
        const size_t end = static_cast<size_t>(op.Position) + op.Bytes.size();
        if (bytes.size() < end) bytes.resize(end);
        std::copy(op.Bytes.begin(), op.Bytes.end(), bytes.begin() + op.Position);
      }
    }
    for (auto it = files.begin(); it != files.end();) {
      it = present[it->first] ? std::next(it) : files.erase(it);
    }
    return files;
  }

  std::vector<TOp> Ops;

 private:
  class TFile final : public TPassingFile {
   public:
    TFile(TPowerLossRecorder& owner, std::string name, std::unique_ptr<platform::TFile> below)
        : TPassingFile(std::move(below)), FOwner(owner), FName(std::move(name)) {}
    int WriteAt(const void* buffer, size_t count, int64_t position) override {
      const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
      FOwner.Ops.push_back({TOp::Write, FName, position, std::vector<uint8_t>(bytes, bytes + count)});
      return FBelow->WriteAt(buffer, count, position);
    }
    int Sync() override {
      FOwner.Ops.push_back({TOp::Sync, FName, 0, {}});
      return 0;
    }
    int Truncate(int64_t size) override {
      FOwner.Ops.push_back({TOp::Truncate, FName, size, {}});
      return FBelow->Truncate(size);
    }

   private:
    TPowerLossRecorder& FOwner;
    std::string FName;
  };
};

// Every state a power loss during a commit can leave (at each point of it, with
// random parts of what was not flushed yet) opens as the old file or the new
// one, never a mix, and never the old one once the commit had returned: for the
// first commit, which makes the journal, and for a later one, which writes over
// the journal the one before it left.
TEST_F(CommitJournal, EveryStateAPowerLossLeavesIsTheOldOrTheNewFile) {
  for (const bool journalKept : {false, true}) {
    SCOPED_TRACE(journalKept ? "journal kept" : "journal made");
    WriteAll(Name(), FBaseline);
    std::filesystem::remove(JournalName());
    TPowerLossRecorder recorder;
    std::vector<int32_t> created;
    {
      TTesDiskPageManagerSettings settings;
      settings.FileSystem = &recorder;
      settings.RandomSeed = kSeed;
      TTesDiskPageManager db(settings);
      bool multiUser = false;
      bool readOnly = false;
      db.OpenDatabaseFile(Name(), {}, multiUser, false, readOnly);
      if (journalKept) {
        // A commit of more pages than the next, so that its records lie behind
        // the next one's.
        for (int32_t pageNo : {2, 3, 4, 5, 6, 7}) {
          TTesPageGuard page = db.FetchPage(0, pageNo, ptTableRecord);
          page.Buffer()[2000] = 0x99;
          page.MarkDirty();
        }
        db.CommitSession(0);
        ASSERT_TRUE(std::filesystem::exists(JournalName()));
      }
      created = MakeChanges(db);
      recorder.Ops.clear();
      FStart = {{Name(), ReadAll(Name())}};
      if (journalKept) FStart[JournalName()] = ReadAll(JournalName());
      db.CommitSession(0);
      FCommitted = recorder.Ops.size();
      db.CloseDatabaseFile();
    }
    const std::vector<uint8_t> oldState = Masked(FStart[Name()], created);
    const std::vector<uint8_t> newState = Masked(ReadAll(Name()), created);
    ASSERT_NE(oldState, newState);
    std::mt19937 random(2026);
    int olds = 0;
    int news = 0;
    for (size_t cut = 0; cut <= FCommitted; ++cut) {
      for (int draw = 0; draw < 6; ++draw) {
        const auto files = recorder.StateAt(cut, FStart, [&] { return draw == 0 || (draw != 1 && random() % 2 == 0); });
        std::filesystem::remove(JournalName());
        for (const auto& [name, bytes] : files) WriteAll(name, bytes);
        TTesDiskPageManager db;
        bool multiUser = false;
        bool readOnly = false;
        const std::string where =
            "cut " + std::to_string(cut) + " of " + std::to_string(FCommitted) + ", draw " + std::to_string(draw);
        EXPECT_FALSE(db.OpenDatabaseFile(Name(), {}, multiUser, false, readOnly)) << where;
        db.CloseDatabaseFile();
        const std::vector<uint8_t> after = Masked(ReadAll(Name()), created);
        const bool old = after == oldState;
        EXPECT_TRUE(old || after == newState) << where << " left neither the old nor the new state";
        // Once the commit returned, nothing may take it back.
        if (cut == FCommitted) {
          EXPECT_FALSE(old) << where;
        }
        olds += old;
        news += !old;
      }
    }
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);
  }
}

}  // namespace
}  // namespace engine
