// The page store of a database file: headers, page I/O, locks and the commit.
//
// TTesDiskPageManager owns the open TTesDatabaseFile, the in-memory copies of the
// file header and the password-check header, and the free-space manager; it
// derives the page cache (PageManager.h) and supplies its reading, writing,
// numbering and freeing of pages. The bytes it owns are the fixed headers of
// FileHeader.h and the 40-byte page headers of PageHeader.h; page n lies at
// PageOffset(n) = page 0 offset + n x PageSize. Pages are encrypted through a
// TTesCipherProvider; PFS and EAM pages and every header stay plain. The
// provider's key for each cipher number met is made once per open file and
// dropped (wiped) with the password when the file closes. A page is written
// from an encrypted copy, so the cached page never holds encrypted bytes.
//
// A commit with changes runs under the database lock: the file header is written
// with state 1, deleted pages are freed, dirty pages written and flushed, then the
// header is written with the commit counter incremented and state 2, and flushed:
// that is the moment the commit takes effect. Everything that commit overwrites is
// first saved in the rollback journal (RollbackJournal.h), so that a commit cut
// short anywhere before that moment is undone (at once, or by the next open)
// instead of leaving a damaged file; the journal records the counter it was made
// at, so that one left behind by a commit that did take effect is never played
// back. The journal file is kept from one commit to the next, its header cleared
// after the commit point without a flush, so that a commit takes three flushes
// (journal, pages, header) and its folder is synced only when the journal is
// made; it goes at close. Nothing after the commit point can fail a commit:
// RaiseDeferredCommitError (20904), which the statement and dataset layers call
// once their own state matches the commit, stays for a failure reported after
// the commit point and has none to report today.
//
// Pages taken from free space. A transaction takes its new pages from the maps at
// once, long before it commits; where this manager owns the file's changes
// (OwnsFileChanges) the maps and header counts change in memory only until the
// batch written before the next commit's journal (DatabaseFreeSpaceManager.h). Before the first is taken, the header's
// pages-taken flag goes to the device; a rollback after which no transaction of
// this process holds taken pages clears it again, and so does the close, when this
// process is known to be alone with the file (SetAloneWithFile); commits leave it
// set, so that a run of commits that each take a page flushes it once. A rollback returns the
// pages it took; a process killed before its commit cannot, and the flag it left
// makes the next opener that is alone with the file return every page the maps
// mark used but no commit ever wrote (ReclaimUncommittedPages): a page without the
// page magic or with the freed mark, which is what a page the journal restored
// reads as.
//
// Lock bytes (from the base): 359 tables, 360 database, 361 access, 362 pending
// writer, 376 object id; the database lock nests within the process. Waits are
// TTesLockWait's bounded retries. Locking inside the process: the page manager's
// critical section.
//
// Other processes. What the file's other openers may do is the manager's sharing
// (TTesFileSharing): nobody (opened exclusively), only read (this process holds
// the single-user hold), write while this process only reads, or read and write
// (multi-user). Where others write, every reading operation runs inside a read
// access and every changing one inside a change access (TTesFileAccess), from its
// first read to its commit; the pages a commit writes, the free-space maps and
// the header change only inside a change or a file-write access:
//   read access    the access byte shared; new readers first pass the pending byte
//                  shared, so that a waiting writer is not starved
//   change access  the pending byte, then the access byte, exclusive; kept while
//                  any session holds uncommitted pages (a transaction), so that
//                  nobody reads or builds on the file between its first read and
//                  its commit
//   file write     as a change, for the length of the write only; the one lock a
//                  holder of the single-user hold takes, so that readers never meet
//                  a commit half written
// Each wait is the bounded retry (20923 after it). The first access after none
// catches up with the file: under the database lock a journal left by a writer
// that died is played back, the header is read, and when its commit counter is
// not the one last seen every clean cached page is dropped, so that readers see
// every commit and writers build on the last one. A change access on a read-only
// file fails at once with the reason (20920 another process holds the file, 20921
// the file cannot be written, 20922 read-only was asked for).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/storage/CipherProvider.h"
#include "engine/storage/DatabaseFile.h"
#include "engine/storage/FileHeader.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/PageManager.h"
#include "engine/storage/RollbackJournal.h"

namespace engine {

class TTesDatabaseFreeSpaceManager;

// Who else may change the file while it is open here.
enum class TTesFileSharing {
  Alone,   // opened exclusively: no other opener at all
  Writer,  // this process holds the single-user hold: the others only read
  Reader,  // opened read-only: others may write
  Shared,  // others may read and write (multi-user, or nothing held)
};

// Why a file was opened read-only.
enum class TTesReadOnlyCause {
  None,
  Requested,           // the caller asked for it
  FileNotWritable,     // permissions or a read-only file system
  HeldByOtherProcess,  // another process holds the single-user hold
};

enum class TTesAccessKind {
  Read,       // reads that must see one committed state
  Change,     // an operation that changes the database, from its first read on
  FileWrite,  // the manager writing the file (commit, maps, header)
};

enum class TTesFlushMode {
  Full,  // journal and database reach the device at every commit
  Off,   // for measurements against peers run without flushing
};

struct TTesDiskPageManagerSettings {
  platform::TFileSystem* FileSystem = nullptr;  // null: the native one
  TTesLockWait LockWait;
  TTesFlushMode Flush = TTesFlushMode::Full;
  const TTesCipherProvider* Ciphers = nullptr;  // null: the eight standard ciphers
  size_t CacheLimit = 0;                        // 0: TTesPageManager::DefaultCacheLimit
  uint32_t RandomSeed = 0;                      // 0: unpredictable
  // The bytes of dirty pages a session keeps in memory before pages it created
  // go to the file ahead of the commit; 0: all stay in memory until the commit.
  uint64_t SpillBytes = uint64_t{4} << 20;
};

class TTesDiskPageManager final : public TTesPageManager {
 public:
  // The header every page of the file begins with (PageHeader.h owns its bytes).
  static constexpr uint16_t kPageHeaderSize = TTesPageHeader::kSize;
  static constexpr uint16_t kMinPageSize = 256;

  explicit TTesDiskPageManager(TTesDiskPageManagerSettings settings = {});
  ~TTesDiskPageManager() override;

  void CreateDatabaseFile(const std::string& name, const TTesPassword& password, uint16_t extentPageCount,
                          uint16_t pageSize);
  // Returns needsRepair; multiUser is cleared for an exclusive open, readOnly set
  // when the file cannot be written.
  bool OpenDatabaseFile(const std::string& name, const TTesPassword& password, bool& multiUser, bool exclusive,
                        bool& readOnly);
  // 20097 while a session holds uncommitted pages.
  void CloseDatabaseFile();
  bool IsOpen() const { return FFile->Opened(); }

  void ReadFileHeader();
  void WriteFileHeader(bool checkExternal);
  void ReadCryptoHeader();
  void WriteCryptoHeader();

  int64_t PageOffset(int32_t pageNo) const;
  void ReadPagePart(void* buffer, int32_t pageNo, uint32_t count, uint32_t offsetInPage);
  void WritePagePart(const void* buffer, int32_t pageNo, uint32_t count, uint32_t offsetInPage);

  // The database lock nests; true when held.
  bool LockDatabase();
  void UnlockDatabase();
  void LockTables();    // 20210 after the retries
  void UnlockTables();  // 20211
  // One byte, or length bytes from it in one lock call.
  bool LockPageByte(int32_t pageNo, uint32_t offsetInPage, uint32_t length = 1);
  bool UnlockPageByte(int32_t pageNo, uint32_t offsetInPage, uint32_t length = 1);
  bool IsPageByteLocked(int32_t pageNo, uint32_t offsetInPage);
  bool IsPageRegionLocked(int32_t pageNo, uint32_t offsetInPage, uint32_t length);

  // Whether no other process can take pages from free space or commit: the
  // single-user hold, after the uncommitted pages were reclaimed. Only then may a
  // commit or rollback clear the pages-taken flag.
  void SetAloneWithFile(bool alone) { FAlone = alone; }
  // Alone with the file and nothing taken by a transaction: the pages-taken
  // flag, which commits leave set, is cleared (called before letting go of the
  // file, and by the close).
  void ClearPagesTaken() noexcept;
  // When the file header's pages-taken flag is set: returns to free space every
  // page the maps mark used that no commit wrote, clears the flag and returns how
  // many there were. For an opener that knows no other process holds uncommitted
  // pages; a read-only one does nothing.
  int32_t ReclaimUncommittedPages();
  // The failure of the journal's deletion after a commit took effect, raised once
  // (20904) and then forgotten; nothing when there was none.
  void RaiseDeferredCommitError();
  bool HasDeferredCommitError() const { return FDeferredCode != 0; }

  int32_t NextObjectID();
  // The object-id counter as stored, without taking an id.
  int32_t CurrentObjectID();
  void TruncateFile();

  // Accesses (see the unit comment); they nest, and every BeginAccess is matched
  // by one EndAccess of the same kind (TTesFileAccess does it).
  void BeginAccess(TTesAccessKind kind);
  void EndAccess(TTesAccessKind kind) noexcept;
  TTesFileSharing Sharing() const { return FSharing; }
  // Set by OpenDatabaseFile (Alone when exclusive, Reader when read-only, else
  // Shared); the database data object tells it when it took the single-user hold.
  void SetSharing(TTesFileSharing sharing);
  TTesReadOnlyCause ReadOnlyCause() const { return FReadOnlyCause; }
  void SetReadOnlyCause(TTesReadOnlyCause cause) { FReadOnlyCause = cause; }
  // 20920 / 20921 / 20922, as the cause says.
  [[noreturn]] void RaiseReadOnly() const;

  // Page-cache slots.
  int32_t GetTotalPageCount() override;
  bool IsCachedPageCurrent(int32_t session, TTesPage& page) override;
  void NoteCachedPageCurrent(int32_t session, TTesPage& page) override;
  void AllocatePageNo(TTesPage& page) override;
  void FreePageNo(int32_t pageNo) override;
  bool ReadPage(TTesPage& page) override;
  // Up to 16 pages (a quarter of the cache at most) with one read of the file.
  void ReadAhead(int32_t session, int32_t first, int32_t count, int expectedType) override;
  void WritePage(TTesPage& page) override;
  // A page the session created, written ahead of its commit: the page goes out
  // whole but with the freed mark as its version, so that until the commit
  // writes its true version it reads as never written (a rollback, a crash and
  // the opener that returns uncommitted pages all treat it so); fetched again it
  // comes back dirty, with its version.
  size_t SpillPages(int32_t session, const std::vector<TTesPage*>& pages) override;
  void DeletePage(int32_t session, int32_t pageNo) override;
  TTesPage& GetPage(int32_t session, int32_t pageNo, bool refresh, int expectedType) override;
  void CommitSession(int32_t session) override;
  void ReturnCreatedPageNo(int32_t pageNo) override;
  // A commit or rollback may leave nothing uncommitted: the change lock goes then.
  void NotifySessionCommitted(int32_t session) override;
  void NotifySessionRolledBack(int32_t session) override;

  // Map pages are read and written here directly, outside the cache. A failed
  // read leaves a zeroed buffer, which the caller's type check reports.
  void ReadMapPage(int32_t pageNo, uint8_t* buffer);
  void WriteMapPage(int32_t pageNo, uint8_t* buffer);
  // Lengthens or shortens the file to hold exactly pageCount pages.
  void SetFilePageCount(int64_t pageCount);
  int32_t NewPageVersion() { return RandomPageVersion(); }
  uint32_t RandomBelow(uint32_t bound) { return Random(bound); }

  TTesFileHeader& FileHeader() { return FFileHeader; }
  const TTesCryptoHeader& CryptoHeader() const { return FCryptoHeader; }
  TTesDatabaseFile& File() { return *FFile; }
  TTesDatabaseFreeSpaceManager& FreeSpace() { return *FFreeSpace; }
  int64_t BaseOffset() const { return FBaseOffset; }
  int64_t PageZeroOffset() const { return FPageZeroOffset; }
  uint16_t PageDataSize() const { return FPageDataSize; }
  bool ReadOnly() const { return FReadOnly; }
  bool MultiUser() const { return FMultiUser; }
  // Opened for writing with every other opener shut out: no other process or
  // handle can change the file while it is open.
  bool SoleOpener() const { return FSoleOpener; }
  // True when the header in memory is the file's without reading it: the sole
  // opener, no journal waiting for playback, and the last failed commit could
  // read the header back.
  bool HeaderIsCurrent() const { return OwnsFileChanges() && !FJournalPending && !FHeaderStale; }
  // No other process changes the file while it is open here: the sole opener, or
  // the holder of the single-user hold (the others only read). Its header, maps
  // and journal are then only ever changed by this manager.
  bool OwnsFileChanges() const { return FSoleOpener || (FSharing == TTesFileSharing::Writer && !FReadOnly); }
  // A commit is between its journal's start and its end.
  bool CommitRunning() const { return FJournal != nullptr; }
  // The total page count of the header as last read from or written to the file.
  int64_t TotalPagesOnFile() const { return FTotalOnFile; }
  // The header to the file as it stands in memory, without the free-space
  // manager's batch (which calls it).
  void WriteFileHeaderNow();
  bool IsEncrypted() const { return FFileHeader.IsEncrypted(); }
  TTesFlushMode Flush() const { return FSettings.Flush; }
  void SetFlush(TTesFlushMode flush) { FSettings.Flush = flush; }

 protected:
  bool HasPageHeader() const override { return true; }
  bool ReadOverwritesPage() const override { return true; }

 public:
  bool SharedWithOtherProcesses() const override {
    return FMultiUser || FSharing == TTesFileSharing::Reader || FSharing == TTesFileSharing::Shared;
  }

 protected:
  void RefreshCachedPage(int32_t session, TTesPage& page) override;

 private:
  void RequireOpen(const TTesNativeError& code) const;
  void SetPageGeometry(uint16_t pageSize);
  void SetOffsets(int64_t base, int64_t cryptoHeaderSize, int64_t lockHeaderSize);
  bool ProbeReadOnly(const std::string& name, bool multiUser);
  void RollBackHotJournal(bool readOnly);
  bool LockDatabaseAt(int64_t base);
  // Every write of the manager goes through here, so the journal of a running
  // commit sees it first.
  void WriteFile(const void* buffer, const TTesNativeError& code, int64_t position, size_t count);
  bool IsPlainPage(const TTesPage& page) const;
  // A page's bytes as read from the file made usable: decrypted and checked
  // (30446 when the check fails).
  void FinishRead(TTesPage& page);
  // The key of cipherNo for the file's password, made on first use; null when
  // the provider could not make one.
  TTesCipherKey* Key(uint8_t cipherNo);
  // Drops the keys and wipes the password.
  void ForgetPassword();
  // Plays back the journal of this manager's own failed commit (20236 / 20902
  // when it still cannot be).
  void SettlePendingJournal();
  void BeginJournal(int32_t session);
  void AbandonCommit() noexcept;
  // Sets the pages-taken flag on the device unless it is set already.
  void NoteTakingPages();
  // Whether the page on the file reads as never written by a commit.
  bool ReadsUnwritten(int32_t pageNo);
  bool MayClearPagesTaken(int32_t committing) const;
  // The flag cleared in the file's header under the database lock (flushed when
  // flush); a failure leaves it set, which only costs the next opener a look at
  // the maps.
  void WritePagesTakenCleared(bool flush) noexcept;
  // After a rollback: cuts the file's free tail and clears the pages-taken flag
  // where that is known to be safe.
  void ReturnRolledBackPages(int32_t session);
  enum class THeld { None, Shared, Exclusive };
  void ResetAccesses(TTesFileSharing sharing, TTesReadOnlyCause cause);
  // The lock the accesses under way need now.
  THeld AccessWanted() const;
  // Takes the lock AccessWanted asks for when more than is held (20923).
  void AcquireAccess();
  // Gives back what AccessWanted no longer asks for.
  void ReleaseAccess() noexcept;
  // The header read under the database lock, the cache dropped when another
  // process committed since it was last read.
  void CatchUpWithFile();
  // At close: the journal this manager's commits left (its header cleared) goes.
  void RemoveKeptJournal() noexcept;

  TTesDiskPageManagerSettings FSettings;
  platform::TFileSystem& FFileSystem;
  const TTesCipherProvider& FCiphers;
  std::unique_ptr<TTesDatabaseFile> FFile;
  std::unique_ptr<TTesDatabaseFreeSpaceManager> FFreeSpace;
  std::unique_ptr<TTesRollbackJournal> FJournal;
  TTesFileHeader FFileHeader;
  TTesCryptoHeader FCryptoHeader;
  TTesPassword FPassword;
  std::array<std::unique_ptr<TTesCipherKey>, 256> FKeys;
  bool FMultiUser = false;
  bool FExclusive = false;
  bool FSoleOpener = false;
  bool FReadOnly = false;
  // A commit failed and could not undo itself: its journal waits for playback.
  bool FJournalPending = false;
  // A failed commit could not read the header back after undoing itself.
  bool FHeaderStale = false;
  bool FAlone = false;
  // A rollback could not return a page it took: the flag must stay.
  bool FReturnFailed = false;
  // A rollback returned pages: the file's free tail is cut when it ends.
  bool FReturned = false;
  // This manager's commits wrote the journal, which stays beside the file until close.
  bool FJournalKept = false;
  // The journal's name is on the device: its folder was synced after it was made.
  bool FJournalFolderSynced = false;
  // The failed deletion of the last commit's journal (RaiseDeferredCommitError).
  int FDeferredCode = 0;
  bool FDeferredFolderSync = false;
  TTesFileSharing FSharing = TTesFileSharing::Alone;
  TTesReadOnlyCause FReadOnlyCause = TTesReadOnlyCause::None;
  int FReadAccesses = 0;
  int FChangeAccesses = 0;
  int FFileWrites = 0;
  THeld FAccessHeld = THeld::None;
  // The commit counter of the file when its pages were last known to be the cache's.
  int32_t FSeenCommitCounter = 0;
  int64_t FTotalOnFile = 0;
  int FLockNesting = 0;
  int64_t FLockedBase = 0;
  int64_t FBaseOffset = 0;
  int64_t FCryptoHeaderOffset = TTesFileLayout::kCryptoHeaderOffset;
  int64_t FLockHeaderOffset = TTesFileLayout::kLockHeaderOffset;
  int64_t FObjectIdOffset = TTesFileLayout::kObjectIdOffset;
  int64_t FPageZeroOffset = TTesFileLayout::kFirstPageOffset;
  uint16_t FPageSize = kTesDefaultPageSize;
  uint16_t FPageHeaderSize = kPageHeaderSize;
  uint16_t FPageDataSize = kTesDefaultPageSize - kPageHeaderSize;
  std::vector<uint8_t> FReadAheadBuffer;
  std::vector<uint8_t> FWriteBuffer;  // the encrypted copy of the page being written
  // Pages written ahead of their commit (SpillPage): the session and the version
  // the commit gives them.
  struct TSpilled {
    int32_t Session;
    int32_t Version;
  };
  std::unordered_map<int32_t, TSpilled> FSpilled;
  void WriteWholePage(TTesPage& page, bool spill, int32_t session);
  // The page's bytes to the file as they stand, the data area encrypted on the way
  // (from a copy: the page itself stays plain).
  void WriteOut(TTesPage& page);
  // The commit of session: the versions of its pages written ahead.
  void WriteSpilledVersions(int32_t session);
  void ForgetSpilled(int32_t session);
};

// Holds one access of a page manager for a scope; without a manager (a database
// that is not a disk file) it does nothing.
class TTesFileAccess {
 public:
  TTesFileAccess(TTesDiskPageManager* pages, TTesAccessKind kind) : FPages(pages), FKind(kind) {
    if (FPages) FPages->BeginAccess(FKind);
  }
  TTesFileAccess(TTesDiskPageManager& pages, TTesAccessKind kind) : TTesFileAccess(&pages, kind) {}
  ~TTesFileAccess() {
    if (FPages) FPages->EndAccess(FKind);
  }
  TTesFileAccess(const TTesFileAccess&) = delete;
  TTesFileAccess& operator=(const TTesFileAccess&) = delete;

 private:
  TTesDiskPageManager* FPages;
  TTesAccessKind FKind;
};

}  // namespace engine
