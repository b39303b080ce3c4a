#include "engine/sql/StatementCursor.h"

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"

namespace engine {

TTesDatabaseData& StatementDatabase(const TTesSQLContext& context, const TTesSQLTableName& name) {
  if (!name.DatabaseFile.empty()) {
    RaiseTesError(native::N10303, name.TableName, name.InMemory ? 1 : 0,
                  "database file '" + name.DatabaseFile + "' cannot be reached from this statement");
  }
  TTesDatabaseData* database = name.InMemory ? context.Memory : context.Database;
  if (database == nullptr) RaiseTesError(native::N10304, name.TableName, name.InMemory ? 1 : 0);
  return *database;
}

TTesStatementCursor::TTesStatementCursor(TTesDatabaseData& database, const std::string& tableName, int32_t session)
    : FTable(database.GetTableData(tableName)) {
  FCursor.Session = session;
  FTable.OpenTable(FCursor);
  FOpen = true;
}

TTesStatementCursor::~TTesStatementCursor() {
  try {
    Close();
  } catch (...) {
    // Closing only lets go of the cursor's own state; the statement's outcome is
    // already decided and must not be replaced by this.
  }
}

void TTesStatementCursor::Close() {
  if (!FOpen) return;
  FOpen = false;
  FTable.CloseTable(FCursor);
}

}  // namespace engine
