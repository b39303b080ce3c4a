/*
 * Connects the sessions of this process to one database file and arbitrates table and record
 * locks, both among them and with other processes. The first connection opens the file and loads
 * the objects built on it, and the last disconnection closes it. A lock request is tested against
 * the in-process record first and then against lock bytes in the table's locks file. Table list
 * changes read, alter, write and commit within one change access. The methods call one another
 * while holding FLock, so it has to stay a recursive mutex.
 */
#include "engine/storage/DiskDatabaseData.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/common/Exception.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/Transaction.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/CaseMapping.h"

namespace engine {

// ---- table lock manager ----

TTesDatabaseTableLockManager::TTesDatabaseTableLockManager(int32_t slots) : FSlots(slots) {}

// Gives names that differ only in case one entry: locks taken on "Orders" are found again under
// "ORDERS". The methods below that look up a table must go through it.
std::string TTesDatabaseTableLockManager::Key(const std::string& table) { return platform::AnsiUpperCase(table); }

void TTesDatabaseTableLockManager::CheckEmpty() const {
  if (Count() != 0) RaiseTesError(native::N20201);
}

// Looks for exactly this mode; a stronger mode held by the same slot does not count.
bool TTesDatabaseTableLockManager::Holds(const std::string& table, int32_t slot, int mode) const {
  auto it = FLocks.find(Key(table));
  return it != FLocks.end() && it->second.count({mode, slot}) != 0;
}

// A slot's own locks never stand in its way, and a table without an entry is compatible with every
// mode. The held mode is passed to the matrix first and the wanted one second, as in TryTableLock.
bool TTesDatabaseTableLockManager::CompatibleWithOthers(const std::string& table, int32_t slot, int mode,
                                                        bool ignoreKeepRecordLocks) const {
  auto it = FLocks.find(Key(table));
  if (it == FLocks.end()) return true;
  for (const auto& [heldMode, heldSlot] : it->second) {
    if (ignoreKeepRecordLocks && mode == tlmChanges && heldMode == tlmKeepRecordLocks) continue;
    if (heldSlot != slot && !TableLockModesCompatible(heldMode, mode)) return false;
  }
  return true;
}

// The locks form a set, not a counter: adding the same mode and slot twice leaves one entry, and a
// single Remove takes it away.
void TTesDatabaseTableLockManager::Add(const std::string& table, int32_t slot, int mode) {
  FLocks[Key(table)].insert({mode, slot});
}

void TTesDatabaseTableLockManager::Remove(const std::string& table, int32_t slot, int mode) {
  auto it = FLocks.find(Key(table));
  if (it == FLocks.end() || it->second.erase({mode, slot}) == 0) RaiseTesError(native::N20202);
  // Dropping an emptied set keeps the map down to tables that have locks, so it does not grow with
  // every table ever locked.
  if (it->second.empty()) FLocks.erase(it);
}

size_t TTesDatabaseTableLockManager::Count() const {
  size_t count = 0;
  for (const auto& [table, locks] : FLocks) count += locks.size();
  return count;
}

// ---- database data ----

TTesDiskDatabaseData::TTesDiskDatabaseData(TTesDatabaseSettings settings)
    : FSettings(std::move(settings)),
      FPages(std::make_unique<TTesDiskPageManager>(FSettings.PageManager)),
      FMaxConnections(FSettings.MaxConnections),
      FPageSize(FSettings.PageSize),
      FExtentPageCount(FSettings.ExtentPageCount),
      FReadOnly(FSettings.ReadOnly),
      FTransactions(std::make_unique<TTesTransactionManager>(*this)) {}

// Transactions go first, while the page manager still exists. The hold is released before
// CloseFile because CloseFile only clears its flag. Errors are swallowed since a destructor must
// not throw.
TTesDiskDatabaseData::~TTesDiskDatabaseData() {
  std::lock_guard lock(FLock);
  FTransactions.reset();
  if (FSingleUserHold) {
    try {
      ReleaseSingleUserHold();
    } catch (...) {
    }
  }
  CloseFile();
}

// A failed commit rolls the system session back, so its half-done changes are not carried into the
// next system operation's commit.
void TTesDiskDatabaseData::CommitSystem() {
  try {
    FPages->CommitSession(kTesSystemSession);
  } catch (...) {
    FPages->RollbackSession(kTesSystemSession);
    throw;
  }
}

// The directory is created first but written last, once the start pages of the sessions file and
// the table list are known. One commit covers all three. The sessions file is given
// FMaxConnections bytes, which is where OpenFile later reads the slot count from.
void TTesDiskDatabaseData::CreateDatabase() {
  std::lock_guard lock(FLock);
  if (FPages->IsOpen()) RaiseTesError(native::N20092);
  FPages->CreateDatabaseFile(FSettings.FileName, FSettings.Password, FExtentPageCount, FPageSize);
  try {
    TTesSystemDirectory directory(*FPages);
    directory.Create();
    TTesInternalDBDirectAccessFile sessions(*FPages, ptActiveSessionList);
    sessions.CreateInternalFile(FMaxConnections);
    directory.SetStartPage(sfSessions, sessions.StartPageNo());
    TTesTableList tables(*FPages);
    tables.Create();
    tables.Write();
    directory.SetStartPage(sfTableList, tables.StartPageNo());
    directory.Write();
    CommitSystem();
  } catch (...) {
    FPages->RollbackSession(kTesSystemSession);
    // An error while closing is dropped here so that the caller receives the one that made the
    // creation fail.
    try {
      FPages->CloseDatabaseFile();
    } catch (...) {
    }
    throw;
  }
  FPages->CloseDatabaseFile();
}

// Replaces the configured sizes by those of the file. The slot count matters most: lock byte
// positions are computed from it, so processes sharing the file must agree on it. A file created
// for 500 connections has 500 slots even if the settings here ask for 100.
void TTesDiskDatabaseData::OpenFile(TTesSessionConnection& session, bool readOnlyOpen) {
  try {
    bool multiUser = session.MultiUser;
    bool readOnly = FSettings.ReadOnly || readOnlyOpen;
    session.NeedsRepair =
        FPages->OpenDatabaseFile(FSettings.FileName, FSettings.Password, multiUser, session.Exclusive, readOnly);
    FReadOnly = readOnly;
    FExclusive = session.Exclusive;
    FPageSize = static_cast<uint16_t>(FPages->PageSize());
    FExtentPageCount = FPages->FileHeader().ExtentPageCount;
    if (readOnlyOpen) FPages->SetReadOnlyCause(TTesReadOnlyCause::HeldByOtherProcess);
    // Lives until the end of the try block, so the system files are loaded within one read access.
    // On an exception it is released before the handler closes the file.
    TTesFileAccess read(*FPages, TTesAccessKind::Read);
    FDirectory = std::make_unique<TTesSystemDirectory>(*FPages);
    FDirectory->Open();
    FSessionsFile = std::make_unique<TTesInternalDBDirectAccessFile>(*FPages, ptActiveSessionList);
    FSessionsFile->OpenInternalFile(FDirectory->StartPage(sfSessions));
    FMaxConnections = FSessionsFile->GetSize();
    FTableList = std::make_unique<TTesTableList>(*FPages);
    FTableList->Open(FDirectory->StartPage(sfTableList));
    FLockManager = std::make_unique<TTesDatabaseTableLockManager>(FMaxConnections);
  } catch (...) {
    CloseFile();
    throw;
  }
}

// Also runs after a partly failed open, since each reset accepts a null pointer. Objects that
// refer to the page manager go before the file closes. The single-user flag is cleared without
// unlocking any byte, so a caller that holds the file calls ReleaseSingleUserHold first.
void TTesDiskDatabaseData::CloseFile() noexcept {
  FLocksFiles.clear();
  FRecordLocks.clear();
  FLockManager.reset();
  FTableList.reset();
  FTableListCurrent = false;
  FSessionsFile.reset();
  FDirectory.reset();
  FSingleUserHold = false;
  if (FPages->IsOpen()) {
    FPages->RollbackSession(kTesSystemSession);
    try {
      FPages->CloseDatabaseFile();
    } catch (...) {
      FPages->File().CloseQuietly();
    }
  }
}

// Ends with the hold taken, with FReadOnly set because somebody else is connected, or with an
// error. Multi-user connections lock their slot byte under the same whole-file lock, so no slot
// can be taken between the test of the region and its locking.
void TTesDiskDatabaseData::TakeSingleUserHold() {
  TTesInternalDBDirectAccessFile& sessions = *FSessionsFile;
  const TTesLockWait& wait = FPages->File().LockWait();
  if (!wait.Retry([&] { return sessions.LockFile(); })) {
    FReadOnly = true;
    return;
  }
  const int32_t size = sessions.GetSize();
  bool taken = false;
  // The whole file in one lock per page, not one per byte: other processes
  // still see every slot byte locked.
  if (!sessions.IsRegionLocked(0, size)) taken = sessions.LockRegion(0, size);
  if (!sessions.UnlockFile()) {
    // The hold flag is not set yet, so nothing later would release the region; it has to be given
    // back before raising.
    if (taken) sessions.UnlockRegion(0, size);
    RaiseTesError(native::N20240);
  }
  FSingleUserHold = taken;
  // ReadTableList trusts its copy when this flag and the hold are both set. A list read before the
  // hold could have been changed by another process since, so it must not become trusted now.
  FTableListCurrent = false;
  if (!taken) {
    FReadOnly = true;
    return;
  }
  // Others may still open the file read-only: commits shut them out while they write.
  FPages->SetSharing(TTesFileSharing::Writer);
  // Holding the file: what a killed transaction took goes back to free space
  // before this process takes anything.
  try {
    FPages->ReclaimUncommittedPages();
    FPages->SetAloneWithFile(true);
  } catch (const ETesException&) {
    // The flag stays set: the next open tries again, and .check names the pages.
  }
}

// The flags are reset before the unlock, so a failing unlock still leaves this object no longer
// acting as sole owner. The range must be the one TakeSingleUserHold locked.
void TTesDiskDatabaseData::ReleaseSingleUserHold() {
  FSingleUserHold = false;
  FPages->ClearPagesTaken();
  FPages->SetAloneWithFile(false);
  if (!FSessionsFile->UnlockRegion(0, FSessionsFile->GetSize())) RaiseTesError(native::N20241);
}

// The first connection fixes the mode for all that follow until the file is closed. An exclusive
// session counts as single-user even when it also asks for multi-user.
void TTesDiskDatabaseData::ConnectSession(TTesSessionConnection& session) {
  std::lock_guard lock(FLock);
  if (!FPages->IsOpen()) {
    OpenFile(session);
    FMultiUser = session.MultiUser && !session.Exclusive;
  }
  bool multiUser = session.MultiUser && !session.Exclusive;
  // Stands outside the try block, so a refused session leaves the file open for those already
  // connected. It cannot fail for the session that opened the file, as FMultiUser was just set
  // from the same expression.
  if (multiUser != FMultiUser) RaiseTesError(native::N20235);
  try {
    if (FMultiUser) {
      TTesInternalDBDirectAccessFile& sessions = *FSessionsFile;
      const TTesLockWait& wait = FPages->File().LockWait();
      if (!wait.Retry([&] { return sessions.LockFile(); })) RaiseTesError(native::N20094);
      // The first session of all, anywhere: no transaction can hold pages it took.
      if (FSessions.empty() && !FReadOnly && !sessions.IsRegionLocked(0, sessions.GetSize())) {
        // Still under the sessions file's whole-file lock, so no other process can take a slot
        // while pages are being reclaimed.
        try {
          FPages->ReclaimUncommittedPages();
        } catch (const ETesException&) {
          // Tried again by the next first session.
        }
      }
      int32_t slot = -1;
      for (int32_t i = 0; i < sessions.GetSize(); ++i) {
        // Byte locks of one process do not conflict, so a slot used by a session of this process
        // might seem free and must be skipped. With slots 0 and 1 used here and 2 locked by
        // another process, the loop skips 0 and 1, fails on 2 and takes 3.
        if (std::find(FSessions.begin(), FSessions.end(), i) != FSessions.end()) continue;
        if (sessions.LockByte(i)) {
          slot = i;
          break;
        }
      }
      if (!sessions.UnlockFile()) {
        // No session has recorded the slot yet, so it is unlocked here or it would stay taken.
        if (slot >= 0) sessions.UnlockByte(slot);
        RaiseTesError(native::N20093);
      }
      if (slot < 0) RaiseTesError(native::N20094);
      session.SessionNo = slot;
    } else {
      session.SessionNo = 0;
      // Later single-user sessions also get number 0 and share the hold taken by the first, so
      // FSessions may contain 0 several times.
      if (FSessions.empty() && !FSingleUserHold && !FReadOnly) {
        TakeSingleUserHold();
        if (!FSingleUserHold) {
          // Another process holds the file: this process only reads, and the
          // file is opened again for reading so that nothing can be written.
          CloseFile();
          OpenFile(session, true);
          FMultiUser = false;
        }
      }
    }
  } catch (...) {
    // A failed first connection closes the file again; with other sessions connected it stays open
    // for them.
    if (FSessions.empty()) CloseFile();
    throw;
  }
  FSessions.push_back(session.SessionNo);
}

// An unknown number is ignored. One entry is erased before anything can fail, and an error is kept
// until the file has been closed for the last session, then rethrown.
void TTesDiskDatabaseData::DisconnectSession(const TTesSessionConnection& session) {
  std::lock_guard lock(FLock);
  auto it = std::find(FSessions.begin(), FSessions.end(), session.SessionNo);
  if (it == FSessions.end()) return;
  FSessions.erase(it);
  std::exception_ptr failure;
  try {
    if (FMultiUser) {
      TTesInternalDBDirectAccessFile& sessions = *FSessionsFile;
      const TTesLockWait& wait = FPages->File().LockWait();
      if (!wait.Retry([&] { return sessions.LockFile(); })) RaiseTesError(native::N20095);
      // The result is tested only after UnlockFile, so a failed byte unlock does not leave the
      // sessions file locked for everyone.
      bool unlocked = sessions.UnlockByte(session.SessionNo);
      if (!sessions.UnlockFile()) RaiseTesError(native::N20096);
      if (!unlocked) RaiseTesError(native::N20095);
    } else if (FSessions.empty() && FSingleUserHold) {
      ReleaseSingleUserHold();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (FSessions.empty()) CloseFile();
  if (failure) std::rethrow_exception(failure);
}

// ---- table list ----

// With the single-user hold no other process writes the list, and every change
// this process makes goes through the entry operations below, which leave the
// list in memory as they committed it: one read serves until then.
void TTesDiskDatabaseData::ReadTableList() {
  if (FTableListCurrent && FSingleUserHold) return;
  FTableListCurrent = false;
  FTableList->Read();
  FTableListCurrent = true;
}

std::vector<std::string> TTesDiskDatabaseData::GetTablesList() {
  std::lock_guard lock(FLock);
  TTesFileAccess read(*FPages, TTesAccessKind::Read);
  ReadTableList();
  std::vector<std::string> names;
  for (const TTesTableEntry& entry : FTableList->Entries()) names.push_back(entry.Name);
  return names;
}

// The change access opens before the list is read, so reading and rewriting form one step and an
// entry added by another process is not overwritten.
void TTesDiskDatabaseData::AddTableEntry(int32_t tableId, const std::string& name, int32_t metadataPage,
                                         int32_t statePage, int32_t locksPage) {
  std::lock_guard lock(FLock);
  TTesFileAccess change(*FPages, TTesAccessKind::Change);
  ReadTableList();
  // Stays false until the commit succeeds. If a step throws, the list in memory may differ from
  // the file, and the next ReadTableList reads it again even under the hold.
  FTableListCurrent = false;
  FTableList->Add({name, tableId, metadataPage, statePage, locksPage});
  FTableList->Write();
  CommitSystem();
  FTableListCurrent = true;
}

TTesTableEntry TTesDiskDatabaseData::GetTableEntry(const std::string& name) {
  std::lock_guard lock(FLock);
  TTesFileAccess read(*FPages, TTesAccessKind::Read);
  ReadTableList();
  return FTableList->Get(name);
}

void TTesDiskDatabaseData::DeleteTableEntry(const std::string& name) {
  std::lock_guard lock(FLock);
  TTesFileAccess change(*FPages, TTesAccessKind::Change);
  ReadTableList();
  FTableListCurrent = false;
  FTableList->Delete(name);
  FTableList->Write();
  CommitSystem();
  FTableListCurrent = true;
  // The cached object points at the dropped table's locks page; a new table of the same name gets
  // its own page and must not find the old one.
  FLocksFiles.erase(platform::AnsiUpperCase(name));
}

void TTesDiskDatabaseData::RenameTableEntry(const std::string& oldName, const std::string& newName) {
  std::lock_guard lock(FLock);
  TTesFileAccess change(*FPages, TTesAccessKind::Change);
  ReadTableList();
  FTableListCurrent = false;
  FTableList->Rename(oldName, newName);
  FTableList->Write();
  CommitSystem();
  FTableListCurrent = true;
  // Otherwise a new table created under the old name would share the renamed table's locks file.
  // The new name is opened on its next use.
  FLocksFiles.erase(platform::AnsiUpperCase(oldName));
}

bool TTesDiskDatabaseData::TableExists(const std::string& name) {
  std::lock_guard lock(FLock);
  TTesFileAccess read(*FPages, TTesAccessKind::Read);
  ReadTableList();
  return FTableList->Find(name) >= 0;
}

int32_t TTesDiskDatabaseData::CreateTableLocksFile() {
  std::lock_guard lock(FLock);
  TTesFileAccess change(*FPages, TTesAccessKind::Change);
  TTesInternalDBDirectAccessFile file(*FPages, ptTableLocks);
  file.CreateInternalFile(TTesTableLocksLayout{FMaxConnections}.FileSize());
  return file.StartPageNo();
}

int32_t TTesDiskDatabaseData::GetNextObjectID() {
  std::lock_guard lock(FLock);
  return FPages->NextObjectID();
}

void TTesDiskDatabaseData::LockTables() {
  std::lock_guard lock(FLock);
  FPages->LockTables();
}

void TTesDiskDatabaseData::UnlockTables() {
  std::lock_guard lock(FLock);
  FPages->UnlockTables();
}

void TTesDiskDatabaseData::Flush() {
  std::lock_guard lock(FLock);
  FPages->File().FlushFileBuffers();
}

// ---- table and record locks ----

void TTesDiskDatabaseData::Pause(int ms) {
  if (FSettings.Sleep) {
    FSettings.Sleep(ms);
  } else if (ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

int64_t TTesDiskDatabaseData::Now() {
  if (FSettings.Clock) return FSettings.Clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A first use looks the table up through GetTableEntry, which takes FLock again. The reference
// stays valid when other tables are added to the map, but not after this table is deleted or
// renamed or the file is closed.
TTesInternalDBDirectAccessFile& TTesDiskDatabaseData::LocksFile(const std::string& table) {
  std::string key = platform::AnsiUpperCase(table);
  auto it = FLocksFiles.find(key);
  if (it != FLocksFiles.end()) return *it->second;
  TTesTableEntry entry = GetTableEntry(table);
  auto file = std::make_unique<TTesInternalDBDirectAccessFile>(*FPages, ptTableLocks);
  file->OpenInternalFile(entry.LocksPage);
  return *FLocksFiles.emplace(key, std::move(file)).first->second;
}

// Makes one attempt. Holding the whole-file lock makes testing the other slots and locking the own
// byte one step. An exclusive lock is that whole-file lock itself, so one held by another process
// shows up as LockFile failing, and the loop over the modes stops below tlmExclusive.
bool TTesDiskDatabaseData::TryTableLock(const std::string& table, int32_t slot, int mode, bool ignoreKeepRecordLocks) {
  if (!FLockManager->CompatibleWithOthers(table, slot, mode, ignoreKeepRecordLocks)) return false;
  TTesInternalDBDirectAccessFile& file = LocksFile(table);
  const TTesTableLocksLayout layout{FMaxConnections};
  if (!file.LockFile()) return false;
  bool granted = true;
  for (int held = 0; held < tlmExclusive && granted; ++held) {
    if (TableLockModesCompatible(held, mode)) continue;
    if (ignoreKeepRecordLocks && mode == tlmChanges && held == tlmKeepRecordLocks) continue;
    // With 500 connections, mode 2 of slot 3 is byte 2 x 500 + 3 = 1003. One foreign holder of an
    // incompatible mode is enough to refuse.
    for (int32_t other = 0; other < FMaxConnections; ++other) {
      if (other != slot && file.IsByteLocked(layout.LockByte(held, other))) {
        granted = false;
        break;
      }
    }
  }
  if (granted && mode != tlmExclusive && !file.LockByte(layout.LockByte(mode, slot))) {
    file.UnlockFile();
    RaiseTesError(native::N20203);
  }
  // An exclusive grant keeps the whole-file lock until UnlockTable. In the other cases it is
  // released: a refusal leaves nothing locked, and a shared grant leaves just its own byte.
  if (!granted || mode != tlmExclusive) file.UnlockFile();
  if (granted) FLockManager->Add(table, slot, mode);
  return granted;
}

bool TTesDiskDatabaseData::LockTable(const std::string& table, int32_t slot, int mode, TTesTableLockRetry retry,
                                     bool ignoreKeepRecordLocks) {
  std::lock_guard lock(FLock);
  if (!FMultiUser) return true;
  if (slot < 0 || slot >= FMaxConnections) RaiseTesError(native::N20200);
  // Asking again for a held mode succeeds without touching the file, except for
  // tlmKeepRecordLocks, which returns false. In multi-user mode, true for that mode therefore
  // means this very call took the lock.
  if (FLockManager->Holds(table, slot, mode)) return mode != tlmKeepRecordLocks;
  for (int attempt = 0; attempt < std::max(retry.Count, 1); ++attempt) {
    if (attempt > 0) {
      int half = retry.DelayMs / 2;
      // Waits between half the delay and just under all of it, so that competing sessions do not
      // retry in step: a delay of 100 gives 50 to 99 ms. A delay of 0 or 1 makes half 0, and the
      // test avoids a division by zero.
      Pause(half + (half > 0 ? static_cast<int>(FRandom() % static_cast<unsigned>(half)) : 0));
    }
    if (TryTableLock(table, slot, mode, ignoreKeepRecordLocks)) return true;
  }
  return false;
}

void TTesDiskDatabaseData::UnlockTable(const std::string& table, int32_t slot, int mode) {
  std::lock_guard lock(FLock);
  if (!FMultiUser) return;
  // Raises for a lock that is not recorded, before any byte in the file is touched.
  FLockManager->Remove(table, slot, mode);
  TTesInternalDBDirectAccessFile& file = LocksFile(table);
  bool ok = mode == tlmExclusive ? file.UnlockFile()
                                 : file.UnlockByte(TTesTableLocksLayout{FMaxConnections}.LockByte(mode, slot));
  if (!ok) RaiseTesError(native::N20204);
}

bool TTesDiskDatabaseData::IsRecordLockedByOther(const std::string& table, int32_t slot, int32_t recordPage,
                                                 uint16_t recordSlot) {
  std::lock_guard lock(FLock);
  if (!FMultiUser) return false;
  TTesInternalDBDirectAccessFile& file = LocksFile(table);
  const TTesTableLocksLayout layout{FMaxConnections};
  for (int32_t other = 0; other < FMaxConnections; ++other) {
    if (other == slot) continue;
    // Locks of this process's own sessions are taken from FRecordLocks, because its byte locks do
    // not conflict with each other; the lock byte shows those of other processes.
    bool held = FRecordLocks.count({platform::AnsiUpperCase(table), other}) != 0 ||
                file.IsByteLocked(layout.LockByte(tlmRecord, other));
    if (!held) continue;
    // The lock byte says that a slot holds some record, these six bytes say which: the page in the
    // first four, the record slot in the last two. They count only while the lock is held, since
    // UnlockRecord leaves them in place.
    uint8_t id[6];
    file.DirectReadBuffer(id, sizeof id, layout.RecordIdPosition(other));
    if (platform::ReadI32(id) == recordPage && platform::ReadU16(id + 4) == recordSlot) return true;
  }
  return false;
}

bool TTesDiskDatabaseData::LockRecord(const std::string& table, int32_t slot, int32_t recordPage, uint16_t recordSlot,
                                      TTesTableLockRetry retry) {
  std::lock_guard lock(FLock);
  if (!FMultiUser) return true;
  if (slot < 0 || slot >= FMaxConnections) RaiseTesError(native::N20200);
  std::pair<std::string, int32_t> key{platform::AnsiUpperCase(table), slot};
  // A slot can hold one record lock per table; a second request is refused at once, even for the
  // same record.
  if (FRecordLocks.count(key) != 0) return false;
  // No other slot can work in an exclusively locked table, so the lock is noted in memory and no
  // byte is locked.
  if (FLockManager->Holds(table, slot, tlmExclusive)) {
    FRecordLocks.insert(key);
    return true;
  }
  TTesInternalDBDirectAccessFile& file = LocksFile(table);
  const TTesTableLocksLayout layout{FMaxConnections};
  const int64_t started = Now();
  for (int attempt = 0; attempt < std::max(retry.Count, 1); ++attempt) {
    if (attempt > 0) {
      // Time spent testing counts as well, so slow checks may end the loop before Count attempts:
      // 100 ms x 50 gives up after 5000 ms. The first attempt is made regardless, and the product
      // is computed in 64 bits so that large settings cannot overflow.
      if (Now() - started >= int64_t{retry.DelayMs} * retry.Count) break;
      Pause(retry.DelayMs);
    }
    if (IsRecordLockedByOther(table, slot, recordPage, recordSlot)) continue;
    // Each slot locks its own byte, so sessions locking different records of a table do not
    // collide.
    if (!file.LockByte(layout.LockByte(tlmRecord, slot))) RaiseTesError(native::N20205);
    uint8_t id[6];
    platform::WriteI32(id, recordPage);
    platform::WriteU16(id + 4, recordSlot);
    file.DirectWriteBuffer(id, sizeof id, layout.RecordIdPosition(slot));
    FRecordLocks.insert(key);
    return true;
  }
  return false;
}

void TTesDiskDatabaseData::UnlockRecord(const std::string& table, int32_t slot) {
  std::lock_guard lock(FLock);
  if (!FMultiUser) return;
  std::pair<std::string, int32_t> key{platform::AnsiUpperCase(table), slot};
  // Unlike UnlockTable, releasing a lock that is not recorded is accepted silently.
  if (FRecordLocks.erase(key) == 0) return;
  if (FLockManager->Holds(table, slot, tlmExclusive)) return;
  TTesInternalDBDirectAccessFile& file = LocksFile(table);
  const int32_t position = TTesTableLocksLayout{FMaxConnections}.LockByte(tlmRecord, slot);
  TTesLockWait wait = FPages->File().LockWait();
  if (!wait.Retry([&] { return file.UnlockByte(position); })) RaiseTesError(native::N20206);
}

// ---- tables and transactions ----

TTesTableData& TTesDiskDatabaseData::CreateTableData(const std::string& name) {
  return FTransactions->CreateTableData(name);
}

TTesTableData* TTesDiskDatabaseData::FindTableData(const std::string& name) {
  return FTransactions->FindTableData(name);
}

TTesTableData& TTesDiskDatabaseData::GetTableData(const std::string& name) { return FTransactions->GetTableData(name); }

void TTesDiskDatabaseData::RemoveTableData(const std::string& name) { FTransactions->RemoveTableData(name); }

void TTesDiskDatabaseData::StartTransaction(int32_t session) { FTransactions->StartTransaction(session); }

bool TTesDiskDatabaseData::InTransaction(int32_t session) const { return FTransactions->InTransaction(session); }

void TTesDiskDatabaseData::Commit(int32_t session, bool flush) { FTransactions->Commit(session, flush); }

void TTesDiskDatabaseData::Rollback(int32_t session) { FTransactions->Rollback(session); }

void TTesDiskDatabaseData::RaiseDeferredCommitError() {
  std::lock_guard lock(FLock);
  if (FPages->IsOpen()) FPages->RaiseDeferredCommitError();
}

}  // namespace engine
