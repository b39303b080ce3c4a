// TTesStatementCursor: a statement's own cursor on one table, and the database a
// statement's table name refers to.
//
// Statements open the table they change for their own duration and close it on
// every path, so that a failed statement leaves no cursor behind that would keep
// the table from being dropped or restructured later. A cursor that the table
// has detached (a dropped table) is not closed again.
//
// Not thread-safe; a cursor belongs to one statement.
#pragma once

#include <cstdint>
#include <string>

#include "engine/sql/SQLCommand.h"
#include "engine/sql/SQLContext.h"
#include "engine/storage/TableData.h"

namespace engine {

// The database of a statement's table name: MEMORY or the query's own. Another
// database file cannot be reached from a statement: 10303 rather than working on
// a table of the same name in the wrong file.
TTesDatabaseData& StatementDatabase(const TTesSQLContext& context, const TTesSQLTableName& name);

class TTesStatementCursor {
 public:
  // Opens an existing table (20132 when there is none) in the context's session.
  TTesStatementCursor(TTesDatabaseData& database, const std::string& tableName, int32_t session);
  ~TTesStatementCursor();
  TTesStatementCursor(const TTesStatementCursor&) = delete;
  TTesStatementCursor& operator=(const TTesStatementCursor&) = delete;

  TTesTableData& Table() const { return FTable; }
  TTesTableCursor& Cursor() { return FCursor; }
  const TTesRecordLayout& Layout() const { return FTable.Layout(); }
  const TTesFieldDefs& Fields() const { return FTable.Metadata().FieldDefs(); }
  uint8_t* Buffer() { return FCursor.Buffer.data(); }

  // The table detached the cursor (DropTable): nothing to close.
  void Detached() { FOpen = false; }
  void Close();

 private:
  TTesTableData& FTable;
  TTesTableCursor FCursor;
  bool FOpen = false;
};

}  // namespace engine
