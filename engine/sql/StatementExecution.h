// TesExecuteStatement: runs one parsed statement that is not a query (INSERT,
// UPDATE, DELETE, the table and index definitions, the transaction statements)
// in the databases and session of its context, and records its rows affected
// on the command.
//
// Each family has its own unit: ExecuteModify.h, ExecuteDefinition.h,
// ExecuteTransaction.h. Failures are ETesException (or ETesEngineError from a
// record operation) with their native numbers; the command's count is then 0.
//
// Not thread-safe; one statement at a time per session.
#pragma once

#include "engine/sql/SQLCommand.h"
#include "engine/sql/SQLContext.h"
#include "engine/sql/SQLProcessor.h"

namespace engine {

// False for a query (TTesSQLCommandKind::Select), which the caller plans and
// opens itself; otherwise runs the statement and returns true.
bool TesExecuteStatement(TTesSQLCommand& command, TTesSQLContext& context);

// LASTAUTOINC(table, field) for a processor (SetLastAutoInc): the table's current
// auto-increment counter of the field, in the context's session; the single-user
// application's last handed-out number. 20132 for an unknown table, 30115 for an
// unknown field. The context's databases must outlive the processor's use of it.
TTesSQLProcessor::TLastAutoInc TesLastAutoIncSource(const TTesSQLContext& context);

}  // namespace engine
