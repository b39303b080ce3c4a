// TTesTableLockSet: one table-lock mode taken on several tables of a statement
// at once, for the statement's multi-user bounded waits.
//
// A try takes the lock on every table in turn; when one refuses, the locks that
// try got are released again before the wait, so that two statements waiting for
// each other's tables never both hold a part. Tables of databases that are not
// opened multi-user (single-user files, MEMORY, TEMP) need no lock and are left
// out. Each table is locked once, however often it is added; a lock the session
// already holds (an open cursor's) is used, never released.
//
// Retries: a query's read locks before its plan opens make up to 900 tries 100 ms
// apart (20225 after the last); INSERT, UPDATE and DELETE take the write lock with
// up to 1125 tries 80 ms apart (20214). A lock that cannot be released fails with
// 20226 while a try gives up its part, with 20227 once the statement is done.
//
// Not thread-safe; a set belongs to one statement.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/ErrorCatalogue.h"
#include "engine/storage/DiskDatabaseData.h"

namespace engine {

inline constexpr TTesTableLockRetry kTesQueryReadLockRetry{100, 900};
inline constexpr TTesTableLockRetry kTesStatementWriteLockRetry{80, 1125};

class TTesTableLockSet {
 public:
  using TWait = std::function<void(int ms)>;

  // wait: the pause between tries; empty, the thread sleeps.
  TTesTableLockSet(int32_t session, int mode, TWait wait);
  ~TTesTableLockSet();
  TTesTableLockSet(const TTesTableLockSet&) = delete;
  TTesTableLockSet& operator=(const TTesTableLockSet&) = delete;

  void Add(TTesDatabaseData& database, const std::string& table);
  // Takes every lock, or fails with locked after retry.Count tries.
  void Acquire(TTesTableLockRetry retry, const TTesNativeError& locked);
  // Gives every held lock back (20227 for one that cannot be released; the
  // others are still released).
  void Release();
  bool Held() const { return FHeld; }
  size_t Count() const { return FTables.size(); }

 private:
  struct TEntry {
    TTesDiskDatabaseData* Database;
    std::string Table;
    bool Taken = false;  // this set took it (a cursor of the session may hold it already)
  };
  int32_t Slot() const;
  // Releases the first count entries; false when one could not be released.
  bool ReleaseFirst(size_t count) noexcept;

  int32_t FSession;
  int FMode;
  TWait FWait;
  std::vector<TEntry> FTables;
  bool FHeld = false;
};

}  // namespace engine
