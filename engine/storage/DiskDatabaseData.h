// TTesDiskDatabaseData: one open database file shared by every session of the
// process that connects to it.
//
// It opens the file on the first connection and closes it with the last; it owns
// the page manager, the system directory (page 2), the sessions file, the table
// list and the table lock manager. Work on system files runs in the system
// session (-2) and is committed at once.
//
// Sessions. Multi-user: a session's number is the first byte of the sessions file
// it could lock (under the sessions file's whole-file lock); the bytes are real
// byte-range locks, so slots are shared with other processes. Single-user: the
// number is 0 and the first connection of the process locks every byte of the
// sessions file when nobody else holds any (the single-user hold); when another
// process has the file open, the file is opened again read-only and the
// connection only reads (every change then fails with 20920, naming the other
// process's hold). Under the hold the table list is read once and then kept in
// memory, since only this process can change it.
//
// Other processes. The page manager is told who else may write the file
// (TTesFileSharing): nobody under the single-user hold (its commits still shut
// readers out while they write), others when multi-user or read-only. The table
// list operations run in read or change accesses of the file, as the table
// data's operations do, so that they see every commit of the others.
//
// Table locks (multi-user only): a session slot s holds mode t of a table by
// locking byte t x N + s of the table's locks file, checked against the
// compatibility matrix (SystemFiles.h) under that file's whole-file lock. Locks
// of the sessions of this process are recorded in TTesDatabaseTableLockManager
// and checked first, since byte locks of one process never conflict with each
// other. Waits between attempts go through TTesDatabaseSettings::Sleep, so that
// tests never sleep.
//
// Tables and transactions (the TTesDatabaseData side) are delegated to the
// object's TTesTransactionManager (Transaction.h), which owns the table data
// objects.
//
// Locking: every operation takes the object's critical section, which is taken
// before any table latch and before the page cache's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/DatabaseData.h"
#include "engine/storage/DiskPageManager.h"
#include "engine/storage/InternalFile.h"
#include "engine/storage/SystemFiles.h"

namespace engine {

struct TTesTableLockRetry {
  int DelayMs = 0;
  int Count = 1;
};
inline constexpr TTesTableLockRetry kTesOpenLockRetry{100, 50};
inline constexpr TTesTableLockRetry kTesReadLockRetry{40, 2250};
inline constexpr TTesTableLockRetry kTesCommitLockRetry{100, 900};

struct TTesDatabaseSettings {
  std::string FileName;
  TTesPassword Password;
  int32_t MaxConnections = 500;
  uint16_t PageSize = kTesDefaultPageSize;
  uint16_t ExtentPageCount = kTesDefaultExtentPageCount;
  bool ReadOnly = false;
  TTesDiskPageManagerSettings PageManager;
  // Waits between table-lock and record-lock attempts; empty: the thread sleeps.
  std::function<void(int ms)> Sleep;
  // Milliseconds since some fixed point, for the record-lock deadline; empty: a steady clock.
  std::function<int64_t()> Clock;
};

// How a session asks to be connected and what it is told.
struct TTesSessionConnection {
  bool MultiUser = false;
  bool Exclusive = false;
  int32_t SessionNo = kTesInvalidSession;
  bool NeedsRepair = false;
};

// In-process record of table locks: per table, per mode, the slots holding it.
class TTesDatabaseTableLockManager {
 public:
  explicit TTesDatabaseTableLockManager(int32_t slots);
  // 20201 when locks are still recorded.
  void CheckEmpty() const;

  bool Holds(const std::string& table, int32_t slot, int mode) const;
  // True when every lock of another slot of this process lets mode be taken.
  bool CompatibleWithOthers(const std::string& table, int32_t slot, int mode, bool ignoreKeepRecordLocks = false) const;
  void Add(const std::string& table, int32_t slot, int mode);
  void Remove(const std::string& table, int32_t slot, int mode);  // 20202
  size_t Count() const;

  int32_t Slots() const { return FSlots; }

 private:
  static std::string Key(const std::string& table);
  int32_t FSlots;
  std::map<std::string, std::set<std::pair<int, int32_t>>> FLocks;  // (mode, slot)
};

class TTesTransactionManager;

class TTesDiskDatabaseData final : public TTesDatabaseData {
 public:
  explicit TTesDiskDatabaseData(TTesDatabaseSettings settings);
  ~TTesDiskDatabaseData() override;
  TTesDiskDatabaseData(const TTesDiskDatabaseData&) = delete;
  TTesDiskDatabaseData& operator=(const TTesDiskDatabaseData&) = delete;

  // Makes the file with its system directory, sessions file and table list and
  // closes it again. 20092 while it is open.
  void CreateDatabase();
  void ConnectSession(TTesSessionConnection& session);
  void DisconnectSession(const TTesSessionConnection& session);
  bool FreeIfUnused() const { return FSessions.empty(); }

  // Table list operations; adding, deleting and renaming rewrite the list and
  // commit the system session.
  std::vector<std::string> GetTablesList() override;
  void AddTableEntry(int32_t tableId, const std::string& name, int32_t metadataPage, int32_t statePage,
                     int32_t locksPage);
  TTesTableEntry GetTableEntry(const std::string& name);
  void DeleteTableEntry(const std::string& name);
  void RenameTableEntry(const std::string& oldName, const std::string& newName);
  bool TableExists(const std::string& name) override;
  // A locks file for a new table (12 x MaxConnections bytes) in the system
  // session, committed with the table's entry (AddTableEntry); its start page.
  int32_t CreateTableLocksFile();
  int32_t GetNextObjectID();
  void Flush();
  bool IsEncrypted() const { return FPages->IsEncrypted(); }
  // The tables lock of the file (20210 / 20211), around table creation,
  // opening, dropping and renaming in multi-user mode.
  void LockTables();
  void UnlockTables();

  // Table and record locks of a session slot. Single-user and exclusive opens
  // succeed at once without touching the file.
  // ignoreKeepRecordLocks: a mode-3 request that does not mind mode-2 holders.
  bool LockTable(const std::string& table, int32_t slot, int mode, TTesTableLockRetry retry,
                 bool ignoreKeepRecordLocks = false);
  void UnlockTable(const std::string& table, int32_t slot, int mode);
  bool LockRecord(const std::string& table, int32_t slot, int32_t recordPage, uint16_t recordSlot,
                  TTesTableLockRetry retry);
  void UnlockRecord(const std::string& table, int32_t slot);
  bool IsRecordLockedByOther(const std::string& table, int32_t slot, int32_t recordPage, uint16_t recordSlot);

  // The table data objects and transactions of the sessions (Transaction.h).
  TTesTableEngine Engine() const override { return TTesTableEngine::Disk; }
  TTesTableData& CreateTableData(const std::string& name) override;
  TTesTableData* FindTableData(const std::string& name) override;
  TTesTableData& GetTableData(const std::string& name) override;
  void RemoveTableData(const std::string& name) override;
  void StartTransaction(int32_t session) override;
  bool InTransaction(int32_t session) const override;
  void Commit(int32_t session, bool flush) override;
  void Rollback(int32_t session) override;
  void RaiseDeferredCommitError() override;
  // The same objects with their disk type.
  TTesTransactionManager& Tables() { return *FTransactions; }

  bool IsOpen() const { return FPages->IsOpen(); }
  bool ReadOnly() const { return FReadOnly; }
  bool MultiUser() const { return FMultiUser; }
  bool HoldsSingleUser() const { return FSingleUserHold; }
  int32_t MaxConnections() const { return FMaxConnections; }
  uint16_t PageSize() const { return FPageSize; }
  uint16_t ExtentPageCount() const { return FExtentPageCount; }
  size_t ConnectedCount() const { return FSessions.size(); }
  TTesDiskPageManager& Pages() { return *FPages; }
  TTesSystemDirectory& Directory() { return *FDirectory; }
  TTesInternalDBDirectAccessFile& SessionsFile() { return *FSessionsFile; }
  TTesTableList& TableList() { return *FTableList; }
  TTesDatabaseTableLockManager* LockManager() { return FLockManager.get(); }

 private:
  void OpenFile(TTesSessionConnection& session, bool readOnlyOpen = false);
  void CloseFile() noexcept;
  void TakeSingleUserHold();
  void ReleaseSingleUserHold();
  void CommitSystem();
  void ReadTableList();
  TTesInternalDBDirectAccessFile& LocksFile(const std::string& table);
  bool TryTableLock(const std::string& table, int32_t slot, int mode, bool ignoreKeepRecordLocks);
  void Pause(int ms);
  int64_t Now();

  TTesDatabaseSettings FSettings;
  mutable std::recursive_mutex FLock;
  std::unique_ptr<TTesDiskPageManager> FPages;
  std::unique_ptr<TTesSystemDirectory> FDirectory;
  std::unique_ptr<TTesInternalDBDirectAccessFile> FSessionsFile;
  std::unique_ptr<TTesTableList> FTableList;
  std::unique_ptr<TTesDatabaseTableLockManager> FLockManager;
  std::map<std::string, std::unique_ptr<TTesInternalDBDirectAccessFile>> FLocksFiles;
  std::set<std::pair<std::string, int32_t>> FRecordLocks;  // (table key, slot) holding one
  std::vector<int32_t> FSessions;
  std::mt19937 FRandom{std::random_device{}()};
  int32_t FMaxConnections;
  uint16_t FPageSize;
  uint16_t FExtentPageCount;
  bool FReadOnly;
  bool FMultiUser = false;
  bool FExclusive = false;
  bool FSingleUserHold = false;
  // The table list in memory is the file's (trusted only under the single-user hold).
  bool FTableListCurrent = false;
  // Last: its tables go before the file does.
  std::unique_ptr<TTesTransactionManager> FTransactions;
};

}  // namespace engine
