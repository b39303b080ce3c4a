// INSERT, UPDATE and DELETE: the rows a statement adds, changes or removes, each
// statement all or nothing (ExecuteTransaction.h), each returning its number of
// rows.
//
// Values. Every value is converted to its column's type as the record layout
// stores it; a value that cannot be converted fails with 30051, one longer than
// its column with 20056, and the table's constraints raise their own errors
// before the record is written. Columns an INSERT does not name take their
// defaults; a default kept as CURRENT_TIMESTAMP, CURRENT_DATE, CURRENT_TIME, NOW
// or SYSDATE is the statement's time, read once per statement. An INSERT value
// that is a parameter alone whose value has no type (never assigned) fails with
// 30356 instead of being stored as NULL.
//
// UPDATE and DELETE first find every row their WHERE names, the condition bound
// to the table's record buffer (TableRowSource.h), and only then change them: a
// changed row that moves within the table is never met twice, and a subquery
// sees the table as the statement found it (a SET subquery that reads the row
// sees the rows changed before it). A subquery that names fields of the
// statement's row is planned against that row for every row tested; any other
// runs once per statement (through the context's query runner when its own
// tables cannot be opened by a plan). SET values are all computed from the row's
// old values before any is stored, so SET a = b, b = a swaps.
//
// Locks. On a multi-user file each statement holds the table's write lock
// (changes mode) from before its internal transaction starts until after it
// ends: up to 1125 tries 80 ms apart, then 20214 "Table is locked"
// (TableLockSet.h).
//
// Not thread-safe; one statement at a time per session.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/sql/SQLCommandModify.h"
#include "engine/sql/SQLContext.h"
#include "engine/storage/FieldDef.h"
#include "engine/storage/RecordLayout.h"

namespace engine {

int64_t ExecuteInsert(TTesSQLInsert& command, TTesSQLContext& context);
int64_t ExecuteUpdate(TTesSQLUpdate& command, TTesSQLContext& context);
int64_t ExecuteDelete(TTesSQLDelete& command, TTesSQLContext& context);

// Whether a default's text names the insert-time clock (CURRENT_TIMESTAMP ...).
bool IsClockDefault(std::string_view text);
// A new record buffer's defaults, the clock ones taken from now.
void FillRecordDefaults(const TTesFieldDefs& fields, const TTesRecordLayout& layout, uint8_t* buffer,
                        const TTesDateTime& now);
// Makes every subquery of the expression run through the context's query runner,
// once per statement.
void InstallSubqueryRunners(TTesExpression& expression, TTesSQLContext& context);

}  // namespace engine
