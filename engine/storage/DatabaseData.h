// TTesDatabaseData: what every database engine offers the SQL and dataset layer:
// its tables by name and the transactions of its sessions.
//
// The disk engine (DiskDatabaseData.h) keeps its tables in the database file;
// the in-memory engine ("MEMORY") and the temporary engine ("TEMP") keep theirs
// in the process, with no commit protocol: their changes are visible at once to
// every session, and rolling back replays a session's undo log.
//
// Table data objects are owned here, one per table name (names compare without
// regard to case), and live while the database data lives or until the table is
// dropped.
//
// Locking: an internal mutex guards the table list; table operations take the
// table's latch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/TableData.h"

namespace engine {

class TTesDatabaseData {
 public:
  virtual ~TTesDatabaseData() = default;

  virtual TTesTableEngine Engine() const = 0;
  virtual bool TableExists(const std::string& name) = 0;
  virtual std::vector<std::string> GetTablesList() = 0;
  // A table object for a table that is about to be created.
  virtual TTesTableData& CreateTableData(const std::string& name) = 0;
  // The object of a table the process already uses, else null.
  virtual TTesTableData* FindTableData(const std::string& name) = 0;
  // The object of an existing table, made on first use; 20132 when there is no
  // such table.
  virtual TTesTableData& GetTableData(const std::string& name) = 0;
  // Forgets the object of a dropped table (not while cursors have it open).
  virtual void RemoveTableData(const std::string& name) = 0;

  virtual void StartTransaction(int32_t session) = 0;
  virtual bool InTransaction(int32_t session) const = 0;
  // 20229 without a transaction.
  virtual void Commit(int32_t session, bool flush) = 0;
  virtual void Rollback(int32_t session) = 0;
  // A failure that came after a commit had taken effect (the disk engine's
  // journal could not be deleted for good), raised once, by the SQL statement
  // or the transaction's commit it belongs to once they are done; a dataset's
  // own post, which a failure would make the user repeat, leaves it to the next
  // of those. Nothing where there is none.
  virtual void RaiseDeferredCommitError() {}
};

}  // namespace engine
