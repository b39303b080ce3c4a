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
//                       as SQL text.
//
// Statement text is converted from UTF-8 to the ANSI code page before it runs
// (TerminalText.h); a character the code page lacks fails the statement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

class TShell;

void RegisterSqlCommands(TShell& shell);

// The records of CSV text (RFC 4180; CR LF or LF line ends; a final line end
// optional). A field is null when it was empty and unquoted. lineOf[i] is the
// line where record i starts. Fails on a quote left open or text after a
// closing quote.
struct TCsvField {
  std::string Text;
  bool Null = false;
};
std::vector<std::vector<TCsvField>> ParseCsvRecords(const std::string& text, std::vector<int64_t>& lineOf);

// "[name]" with every "]" doubled: a table name that stays one name in a statement.
std::string QuotedName(const std::string& name);

}  // namespace tools
