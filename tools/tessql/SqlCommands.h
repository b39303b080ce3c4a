// tessql's SQL: statements and the commands that shape how they run and print.
//
//   SQL text            each statement runs on its own; a query prints its rows
//                       in the output mode (OutputModes.h)
//   .mode list|csv|json how rows print (list by default)
//   .headers on|off     a first line of column names in list and csv (off)
//   .timer on|off       "Run Time: real R user U sys S" after each statement
//   .changes on|off     "changes: N   total_changes: T" after each statement
//                       that is not a query
//   .read FILE          runs the file's lines as if typed (UTF-8); its first
//                       error ends it and fails the command
//   .import [--skip N] [--ansi] [--columns A,B,...] FILE TABLE
//                       CSV (RFC 4180) into an existing table, one row per
//                       record, all in one transaction: any bad record rolls
//                       every row back. A record holds a value for every column,
//                       or for the columns named (the others get their
//                       defaults, an auto-increment its next value). An empty
//                       field is NULL, a quoted empty field ("") an empty text.
//                       The file is UTF-8 unless --ansi says it is in the ANSI
//                       code page (as .export writes it); --skip N leaves out
//                       the first N records. Values go in as parameters, never
//                       as SQL text. The file is read a record at a time
//                       (CsvReader.h): a NUL byte or a record of more than
//                       16 MiB stops it.
//
// Statement text is converted from UTF-8 to the ANSI code page before it runs
// (TerminalText.h); a character the code page lacks fails the statement, and so
// does a NUL byte, at which the engine's texts would end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tessql/CsvReader.h"

namespace tools {

class TShell;

void RegisterSqlCommands(TShell& shell);

// "[name]" with every "]" doubled: a table name that stays one name in a statement.
std::string QuotedName(const std::string& name);

}  // namespace tools
