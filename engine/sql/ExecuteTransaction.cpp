#include "engine/sql/ExecuteTransaction.h"

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"

namespace engine {

namespace {

TTesDatabaseData& QueryDatabase(const TTesSQLContext& context) {
  if (context.Database == nullptr) RaiseTesError(native::N20007);
  return *context.Database;
}

}  // namespace

TTesInternalTransaction::TTesInternalTransaction(TTesDatabaseData& database, int32_t session)
    : FDatabase(database), FSession(session) {
  if (!FDatabase.InTransaction(FSession)) {
    FDatabase.StartTransaction(FSession);
    FOwn = true;
  }
}

TTesInternalTransaction::~TTesInternalTransaction() {
  if (!FOwn) return;
  try {
    FDatabase.Rollback(FSession);
  } catch (...) {
    // The statement's own error is on its way out and says what went wrong; a
    // destructor must not throw over it.
  }
}

void TTesInternalTransaction::Commit() {
  if (!FOwn) return;
  FDatabase.Commit(FSession, false);
  // Cleared only after the commit has returned, so a commit that throws still leads to the
  // rollback in the destructor.
  FOwn = false;
}

void ExecuteStartTransaction(TTesSQLStartTransaction&, TTesSQLContext& context) {
  QueryDatabase(context).StartTransaction(context.Session);
}

void ExecuteCommit(TTesSQLCommit& command, TTesSQLContext& context) {
  QueryDatabase(context).Commit(context.Session, command.Flush());
}

void ExecuteRollback(TTesSQLRollback&, TTesSQLContext& context) { QueryDatabase(context).Rollback(context.Session); }

}  // namespace engine
