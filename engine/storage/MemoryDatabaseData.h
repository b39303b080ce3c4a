// The database data objects of the tables kept in the process: the common part
// of "MEMORY" and "TEMP", and the "MEMORY" database itself.
//
// There is no file, no header and no free-space map: the object holds its
// table data objects (one per table name, names compared without regard to
// case; a table found by its current name, so a rename needs nothing here) and
// hands out object ids from a counter starting at 1 (GetNextObjectID).
//
// Transactions. There is no commit protocol. StartTransaction opens an undo log
// for the session; every change the session makes to a table of this database
// while the log is open is recorded there (MemoryTableData.h). Commit forgets
// the log; Rollback undoes the session's changes in reverse order, so that the
// rows and auto-increment counters it changed are as they were when it first
// changed them. Changes of other sessions made in between are not isolated from
// it (the records change in place): a row another session deleted stays deleted,
// one it updated after this session's update gets this session's earlier
// version back. A table dropped while the log was open takes its steps with it.
// Definition changes (create, drop, rename, indexes) are never undone.
//
// Locking: the internal mutex guards the table list and is taken before a
// table's latch, never after; the logs have a mutex of their own that is taken
// last; object ids come from an atomic counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/DatabaseData.h"
#include "engine/storage/MemoryTableData.h"

namespace engine {

class TTesProcessDatabaseData : public TTesDatabaseData {
 public:
  TTesProcessDatabaseData() = default;
  ~TTesProcessDatabaseData() override;
  TTesProcessDatabaseData(const TTesProcessDatabaseData&) = delete;
  TTesProcessDatabaseData& operator=(const TTesProcessDatabaseData&) = delete;

  bool TableExists(const std::string& name) override;
  std::vector<std::string> GetTablesList() override;
  // The existing object when there is one (CreateTable refuses an existing
  // table with 30247).
  TTesTableData& CreateTableData(const std::string& name) override;
  TTesTableData* FindTableData(const std::string& name) override;
  TTesTableData& GetTableData(const std::string& name) override;
  // Only the object of a dropped table that no cursor has open; the object of
  // an existing table holds its rows and stays.
  void RemoveTableData(const std::string& name) override;

  void StartTransaction(int32_t session) override;
  bool InTransaction(int32_t session) const override;
  void Commit(int32_t session, bool flush) override;
  void Rollback(int32_t session) override;

  int32_t GetNextObjectID();
  size_t TableDataCount() const;

 protected:
  virtual std::unique_ptr<TTesProcessTableData> MakeTableData(const std::string& name, TTesProcessTableHooks hooks) = 0;
  TTesProcessTableHooks Hooks();
  // Drops every table (a destroyed temporary database leaves nothing behind).
  void DropAllTables() noexcept;

 private:
  TTesProcessTableData* Find(const std::string& name) const;
  TTesUndoLog* UndoLogOf(int32_t session);

  mutable std::recursive_mutex FLock;
  std::vector<std::unique_ptr<TTesProcessTableData>> FTables;
  // Taken under a table's latch (a table asking for its session's log), so
  // nothing is locked while it is held.
  mutable std::mutex FLogLock;
  std::map<int32_t, TTesUndoLog> FTransactions;
  std::atomic<int32_t> FLastObjectID{0};
};

class TTesMemoryDatabaseData final : public TTesProcessDatabaseData {
 public:
  TTesMemoryDatabaseData() = default;
  ~TTesMemoryDatabaseData() override;

  TTesTableEngine Engine() const override { return TTesTableEngine::Memory; }

 protected:
  std::unique_ptr<TTesProcessTableData> MakeTableData(const std::string& name, TTesProcessTableHooks hooks) override;
};

}  // namespace engine
