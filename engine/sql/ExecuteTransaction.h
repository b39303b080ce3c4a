// The transaction statements (START TRANSACTION, COMMIT [FLUSH], ROLLBACK) and
// the internal transaction that makes one INSERT, UPDATE or DELETE all or
// nothing.
//
// Internal transaction: when the statement's session has no transaction of its
// own in the table's database, the statement starts one, commits it when every
// row is done and rolls it back when anything fails, so that no row of a failed
// statement stays. Inside a user transaction the statement's rows simply join it;
// a failure then leaves the decision to the user (no statement is rolled back by
// the processor).
//
// The transaction statements act on the query's own database.
//
// Not thread-safe; one statement at a time per session.
#pragma once

#include <cstdint>

#include "engine/sql/SQLCommand.h"
#include "engine/sql/SQLContext.h"
#include "engine/storage/DatabaseData.h"

namespace engine {

class TTesInternalTransaction {
 public:
  TTesInternalTransaction(TTesDatabaseData& database, int32_t session);
  // Rolls back what Commit did not take.
  ~TTesInternalTransaction();
  TTesInternalTransaction(const TTesInternalTransaction&) = delete;
  TTesInternalTransaction& operator=(const TTesInternalTransaction&) = delete;

  // True when the statement started the transaction (no user transaction).
  bool Own() const { return FOwn; }
  void Commit();

 private:
  TTesDatabaseData& FDatabase;
  int32_t FSession;
  bool FOwn = false;
};

void ExecuteStartTransaction(TTesSQLStartTransaction& command, TTesSQLContext& context);
void ExecuteCommit(TTesSQLCommit& command, TTesSQLContext& context);
void ExecuteRollback(TTesSQLRollback& command, TTesSQLContext& context);

}  // namespace engine
