// tessql commands over the tables of a database.
//
// .schema TABLE  the table's fields (field|name|type name|size), indexes
//                (index|name|column options, ...|primary|unique) and constraints
//                (constraint|name|kind|subject)
// .count TABLE   the record count of the table's state file
// .check         what the system-file check prints (CheckCommands.h), then each
//                table's own check: record page index against the slot bitmaps,
//                the state file's count, and one entry per record in every
//                index; "ok" when nothing was wrong, else a failure.
#pragma once

namespace tools {

class TShell;

// Registered after RegisterCheckCommands: its .check takes the place of theirs.
void RegisterTableCommands(TShell& shell);

}  // namespace tools
