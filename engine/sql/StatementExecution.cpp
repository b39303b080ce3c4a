/*
 * Runs a parsed statement by dispatching on its kind to the routine of its family, and builds the
 * function that answers a table's current auto-increment counter. The dispatcher resets the
 * command's row count, runs the routine, stores the rows it reports and then lets the database
 * raise a commit error it had put off. The counter function keeps its own copy of the context's
 * database pointers and session and opens a short-lived cursor on each call.
 */
#include "engine/sql/StatementExecution.h"

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/sql/ExecuteDefinition.h"
#include "engine/sql/ExecuteModify.h"
#include "engine/sql/ExecuteTransaction.h"
#include "engine/sql/SQLCommandDDL.h"
#include "engine/sql/SQLCommandModify.h"
#include "engine/sql/StatementCursor.h"

namespace engine {

bool TesExecuteStatement(TTesSQLCommand& command, TTesSQLContext& context) {
  // Cleared before the dispatch, so a routine that throws leaves 0 behind instead of the count of
  // an earlier run.
  command.FRowsAffected = 0;
  int64_t rows = 0;
  switch (command.Kind()) {
    case TTesSQLCommandKind::Select: return false;
    // The casts are unchecked: Kind() must agree with the command's real class. Only the three
    // row-changing kinds assign rows; definitions and transaction statements report 0.
    case TTesSQLCommandKind::Insert: rows = ExecuteInsert(static_cast<TTesSQLInsert&>(command), context); break;
    case TTesSQLCommandKind::Update: rows = ExecuteUpdate(static_cast<TTesSQLUpdate&>(command), context); break;
    case TTesSQLCommandKind::Delete: rows = ExecuteDelete(static_cast<TTesSQLDelete&>(command), context); break;
    case TTesSQLCommandKind::CreateTable: ExecuteCreateTable(static_cast<TTesDDLCreateTable&>(command), context); break;
    case TTesSQLCommandKind::DropTable: ExecuteDropTable(static_cast<TTesDDLDropTable&>(command), context); break;
    case TTesSQLCommandKind::TruncateTable:
      ExecuteTruncateTable(static_cast<TTesDDLTruncateTable&>(command), context);
      break;
    case TTesSQLCommandKind::AlterTable: ExecuteAlterTable(static_cast<TTesDDLAlterTable&>(command), context); break;
    case TTesSQLCommandKind::RenameTable: ExecuteRenameTable(static_cast<TTesDDLRenameTable&>(command), context); break;
    case TTesSQLCommandKind::CreateIndex: ExecuteCreateIndex(static_cast<TTesDDLCreateIndex&>(command), context); break;
    case TTesSQLCommandKind::DropIndex: ExecuteDropIndex(static_cast<TTesDDLDropIndex&>(command), context); break;
    case TTesSQLCommandKind::StartTransaction:
      ExecuteStartTransaction(static_cast<TTesSQLStartTransaction&>(command), context);
      break;
    case TTesSQLCommandKind::Commit: ExecuteCommit(static_cast<TTesSQLCommit&>(command), context); break;
    case TTesSQLCommandKind::Rollback: ExecuteRollback(static_cast<TTesSQLRollback&>(command), context); break;
  }
  command.FRowsAffected = rows;
  // The statement's own state is that of its commits by now: a commit that took
  // effect but could not delete its journal for good is reported here, as the
  // statement's failure, with its changes kept.
  if (context.Database != nullptr) context.Database->RaiseDeferredCommitError();
  return true;
}

TTesSQLProcessor::TLastAutoInc TesLastAutoIncSource(const TTesSQLContext& context) {
  // Copies just these three members for the closure, which therefore refers to the databases but
  // not to the context object itself.
  TTesSQLContext databases;
  databases.Database = context.Database;
  databases.Memory = context.Memory;
  databases.Session = context.Session;
  return [databases](std::string_view tableName, std::string_view fieldName, bool inMemory) {
    TTesSQLTableName name;
    name.TableName = std::string(tableName);
    name.InMemory = inMemory;
    // The cursor lives for this one call and its destructor closes it, also when the field lookup
    // below raises.
    TTesStatementCursor table(StatementDatabase(databases, name), name.TableName, databases.Session);
    const TTesFieldDef* field = table.Fields().Find(fieldName);
    if (field == nullptr) RaiseTesError(native::N30115, std::string(fieldName));
    TTesVariant value;
    value.SetAsLargeInt(table.Table().Metadata().LastAutoIncValue(TTesSequenceValues(), field->FieldNo()));
    return value;
  };
}

}  // namespace engine
