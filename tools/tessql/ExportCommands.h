// tessql's .export: the rows of a query through the contact grid's writers.
//
//   .export csv  FILE [--header] [--delimiter auto|comma|semicolon|tab]
//                     [--quote-empty] [--always-quote] [--force] SELECT ...
//   .export xml  FILE [--header] [--names A,B,...] [--force] SELECT ...
//   .export html FILE [--header] [--force] SELECT ...
//   .export xls  FILE [--header] [--sheet NAME] [--force] SELECT ...
//
// The query's result is shown to the writers as a grid (QueryGridView.h) with
// one fixed header row of column names, no fixed columns and multi-line cells,
// so the files are those the address book writes: 8-bit text in the ANSI code
// page with CR LF line ends. --header writes the header row (off by default, as
// the program's own settings). CSV writes commas for "auto"; empty cells stay
// bare unless --quote-empty, and --always-quote quotes every cell. XML uses the
// list and record elements "records" and "record" and names each cell's element
// after --names, else after the column name with its spaces removed; a
// character that cannot stand in an XML name becomes "_" (a name given with
// --names must be an XML name already, or the command fails). XLS writes the
// sheet "Zindo" (or --sheet NAME) into a new workbook, or into the existing
// file, emptying a sheet of that name found without regard to case and keeping
// every other sheet; NAME must be a sheet name as it stands (at most 31
// characters, none of : \ / ? * [ ], no apostrophe at either end).
//
// FILE may be quoted ("my file.csv"). The query is the rest of the line; a
// final ";" is allowed. It must be one SELECT without INTO, which the parse
// tells before anything runs. FILE is never the open database or its journal,
// nor, without --force, any other file holding a database (ExportTarget.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tools {

class TShell;

void RegisterExportCommands(TShell& shell);

// The element name the shell gives a column by default (ANSI in and out).
std::string DefaultXmlName(std::string_view columnName, size_t position);
// Whether an ANSI text is an XML name under the ISO-8859-1 the file declares.
bool IsXmlName(std::string_view name);

}  // namespace tools
