// tessql commands over the tables of a database.
//
// .schema TABLE  the table's fields (field|name|type name|size), indexes
//                (index|name|column options, ...|primary|unique) and constraints
//                (constraint|name|kind|subject)
// .count TABLE   the record count of the table's state file
// .check         the whole file (engine/storage/DatabaseCheck.h): page chains,
//                system files, free-space maps, and each table: record page
//                index against the slot bitmaps, the state file's count, every
//                index entry against the record it names and every record
//                against its entry (keys included), unique keys, stray copies
//                of ALTER TABLE. One line per problem (naming table, index and
//                row), a "leaked:" line naming pages marked used that nothing
//                reaches, and "ok" when there was neither; else a failure.
#pragma once

namespace tools {

class TShell;

void RegisterTableCommands(TShell& shell);

}  // namespace tools
