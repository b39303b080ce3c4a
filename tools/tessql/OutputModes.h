// How tessql prints the rows of a query, and the text forms of engine values.
//
//   list  values separated by "|", NULL as nothing, one line per row (the default)
//   csv   RFC 4180: a field holding a comma, a double quote, CR or LF is quoted
//         with its quotes doubled; lines end in CR LF; NULL as an empty field
//   json  one array of objects per statement, keys the column names, numbers as
//         JSON numbers, booleans as true/false, NULL as null, the rest as
//         strings; an empty result prints "[]"
// With headers on, list and csv start with a line of the column names.
//
// Values are printed in the engine's own text forms (TTesVariant::AsString),
// converted from the ANSI code page to UTF-8 for the terminal; wide text goes to
// UTF-8 directly, so none of its characters is lost on the way.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "engine/common/Variant.h"
#include "engine/sql/QueryResult.h"

namespace tools {

enum class TOutputMode { List, Csv, Json };

struct TOutputSettings {
  TOutputMode Mode = TOutputMode::List;
  bool Headers = false;
};

// "list", "csv" or "json"; false for any other name.
bool ParseOutputMode(std::string_view name, TOutputMode& mode);

// The value's text in the ANSI code page, as a grid shows it; NULL is empty.
// Wide text the code page cannot hold fails with ETerminalTextError.
std::string AnsiValueText(const engine::TTesVariant& value);
// The same text put in text, whose buffer is reused.
void AssignAnsiValueText(const engine::TTesVariant& value, std::string& text);
// The value's text in UTF-8; NULL is empty.
std::string TerminalValueText(const engine::TTesVariant& value);
// The same appended to out.
void AppendTerminalValueText(const engine::TTesVariant& value, std::string& out);

// One field of a CSV line (UTF-8 in, UTF-8 out).
std::string CsvField(std::string_view text);
// A JSON string literal of UTF-8 text, quotes included.
std::string JsonString(std::string_view text);
// A JSON value of an engine value: a number, true/false, null or a string.
std::string JsonValue(const engine::TTesVariant& value);

// Prints every row of the result from its first one on.
void PrintResult(engine::TTesQueryResult& result, const TOutputSettings& settings, std::ostream& out);

}  // namespace tools
