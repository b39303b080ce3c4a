/*
 * Owns the table objects of a disk database, keyed by upper-cased name, and the set of sessions
 * with an open transaction. Commit and Rollback first let the page manager settle the session's
 * pages, then clear the flag, then tell every table that the session has ended. FLock has to be
 * recursive, since methods holding it call others that take it again.
 */
#include "engine/storage/Transaction.h"

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "platform/core/CaseMapping.h"

namespace engine {

TTesTransactionManager::TTesTransactionManager(TTesDiskDatabaseData& database) : FDatabase(database) {}

std::string TTesTransactionManager::Key(const std::string& name) { return platform::AnsiUpperCase(name); }

TTesDiskTableData& TTesTransactionManager::CreateTableData(const std::string& name) {
  std::lock_guard lock(FLock);
  auto& slot = FTables[Key(name)];
  if (!slot) {
    // The table asks for the transaction state through this callback, which holds a pointer to the
    // manager; the manager therefore has to stay in place while its tables exist.
    slot = std::make_unique<TTesDiskTableData>(FDatabase, name, [this](int32_t s) { return InTransaction(s); });
  }
  return *slot;
}

TTesDiskTableData* TTesTransactionManager::FindTableData(const std::string& name) {
  std::lock_guard lock(FLock);
  auto found = FTables.find(Key(name));
  return found == FTables.end() ? nullptr : found->second.get();
}

TTesDiskTableData& TTesTransactionManager::GetTableData(const std::string& name) {
  std::lock_guard lock(FLock);
  if (TTesDiskTableData* table = FindTableData(name)) return *table;
  if (!FDatabase.TableExists(name)) RaiseTesError(native::N20132, name);
  return CreateTableData(name);
}

void TTesTransactionManager::RemoveTableData(const std::string& name) {
  std::lock_guard lock(FLock);
  auto found = FTables.find(Key(name));
  // With cursors open the object is left in the map, because they still use it.
  if (found != FTables.end() && found->second->CursorCount() == 0) FTables.erase(found);
}

void TTesTransactionManager::StartTransaction(int32_t session) {
  std::lock_guard lock(FLock);
  FInTransaction.insert(session);
}

bool TTesTransactionManager::InTransaction(int32_t session) const {
  std::lock_guard lock(FLock);
  return FInTransaction.count(session) != 0;
}

void TTesTransactionManager::Commit(int32_t session, bool flush) {
  std::lock_guard lock(FLock);
  if (!InTransaction(session)) RaiseTesError(native::N20229);
  // A failed commit leaves the transaction open: the caller may retry or roll back.
  FDatabase.Pages().CommitSession(session);
  // Cleared before the tables are told, so a table calling back to InTransaction already gets
  // false.
  FInTransaction.erase(session);
  for (auto& [key, table] : FTables) table->SessionEnded(session, false);
  if (flush) FDatabase.Flush();
  // Comes last, when the tables are up to date and the transaction is closed. An error raised here
  // cannot be answered with Rollback, which would raise 20229.
  FDatabase.Pages().RaiseDeferredCommitError();
}

void TTesTransactionManager::Rollback(int32_t session) {
  std::lock_guard lock(FLock);
  if (!InTransaction(session)) RaiseTesError(native::N20229);
  FDatabase.Pages().RollbackSession(session);
  FInTransaction.erase(session);
  for (auto& [key, table] : FTables) table->SessionEnded(session, true);
}

}  // namespace engine
