// The definition statements: CREATE, DROP, TRUNCATE, ALTER and RENAME TABLE,
// CREATE and DROP INDEX.
//
// Definition changes commit at once in the engine's system session whatever the
// caller's transaction, so they are refused inside a transaction of the
// statement's session, before anything is done: RENAME with 20181, CREATE TABLE
// with 20182, DROP TABLE with 20183, ALTER and the index statements with 20177,
// each naming its table operation. Otherwise a rollback the user asks for later
// would seem to cover them and would not. TRUNCATE empties the table in the
// statement's session like any record change, so inside a transaction it is
// taken back by a rollback.
//
// Columns become field definitions with their options: defaults converted to the
// column's type when the table is created (a clock default is kept as its word
// and read at each insert), NOT NULL as a not-null constraint and MINVALUE /
// MAXVALUE as a check constraint (named by the table metadata), keys and
// [UNIQUE] INDEX items as indexes, whose primary-key and unique constraints the
// metadata names "C_PK$col..." and "C_Unique$col...". An unnamed key's index
// takes the parse's generated name.
//
// ALTER TABLE restructures: the new definitions are built from the old ones and
// the statement's items (in order), and every row is stored again under them
// (values converted to the new types, added columns taking their defaults). A
// table of the database file is rebuilt in place, in the system session with
// one commit (TTesDiskTableData::RestructureTable): the file holds the whole old
// table or the whole new one whatever stops the statement, and a failure leaves
// the table in memory as it was. A table of the process's own engines is copied
// into a table under a temporary name in one transaction, then the old table is
// dropped and the new one renamed into its place; until the old table is dropped
// a failure drops the new table and leaves the old one as it was. An
// auto-increment column keeps its counter: the new definition's initial value is
// raised to it, so that numbers of deleted rows are not handed out again. A BLOB
// column that keeps its kind keeps its values; when its block size, algorithm or
// mode changes they are stored again under the new settings in the same commit.
// A value that enters or leaves a BLOB column (a VARCHAR that becomes a memo, a
// memo that becomes a wide memo or a VARCHAR) is converted like any other, and
// one that cannot be (text into a BLOB, a memo too long for its VARCHAR) fails
// the statement with the table as it was.
//
// Every other definition statement is one commit of the system session as well.
//
// Rows affected is 0 for every definition statement.
#pragma once

#include <cstdint>

#include "engine/sql/SQLCommandDDL.h"
#include "engine/sql/SQLContext.h"
#include "engine/storage/ConstraintDef.h"
#include "engine/storage/FieldDef.h"

namespace engine {

void ExecuteCreateTable(TTesDDLCreateTable& command, TTesSQLContext& context);
void ExecuteDropTable(TTesDDLDropTable& command, TTesSQLContext& context);
void ExecuteTruncateTable(TTesDDLTruncateTable& command, TTesSQLContext& context);
void ExecuteAlterTable(TTesDDLAlterTable& command, TTesSQLContext& context);
void ExecuteRenameTable(TTesDDLRenameTable& command, TTesSQLContext& context);
void ExecuteCreateIndex(TTesDDLCreateIndex& command, TTesSQLContext& context);
void ExecuteDropIndex(TTesDDLDropIndex& command, TTesSQLContext& context);

// The field definition of a column; its NOT NULL and MINVALUE / MAXVALUE become
// constraints added to constraints.
std::unique_ptr<TTesFieldDef> ColumnFieldDef(const TTesSQLColumnDef& column, const std::string& tableName,
                                             TTesConstraintDefs& constraints);

}  // namespace engine
