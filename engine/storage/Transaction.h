// The tables of one open disk database and the transactions of its sessions.
//
// TTesTransactionManager keeps the process's table data objects, one per table
// name, created on first use and living while the database data lives
// (CreateTableData / FindTableData / GetTableData), and each session's
// transaction flag.
//
// A transaction is the set of pages a session changed since its last commit:
// StartTransaction only sets the flag; Commit writes the session's pages under
// the file's commit protocol (flushing the file when asked); Rollback throws them
// away (pages created in it go back to free space, pages deleted in it stay) and
// makes every open table re-read its state file in that session (and rebuild
// its temporary indexes), so record counts, change stamps and auto-increment
// counters return to their committed values. Without a transaction every table operation commits itself.
//
// Locking: the manager's own mutex guards the table list and the flags; commit
// and rollback then take each table's latch.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/DiskTableData.h"

namespace engine {

class TTesTransactionManager {
 public:
  explicit TTesTransactionManager(TTesDiskDatabaseData& database);

  // A table object for a table that is about to be created.
  TTesDiskTableData& CreateTableData(const std::string& name);
  // The object of a table the process already uses, else null.
  TTesDiskTableData* FindTableData(const std::string& name);
  // The object of an existing table, made on first use; 20132 when the file has
  // no such table.
  TTesDiskTableData& GetTableData(const std::string& name);
  // Forgets the object of a dropped table (not while cursors have it open).
  void RemoveTableData(const std::string& name);

  void StartTransaction(int32_t session);
  bool InTransaction(int32_t session) const;
  // 20229 without a transaction.
  void Commit(int32_t session, bool flush);
  void Rollback(int32_t session);

 private:
  static std::string Key(const std::string& name);

  TTesDiskDatabaseData& FDatabase;
  mutable std::recursive_mutex FLock;
  std::map<std::string, std::unique_ptr<TTesDiskTableData>> FTables;
  std::set<int32_t> FInTransaction;
};

}  // namespace engine
