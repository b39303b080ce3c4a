// The delimited text (CSV) writer.
//
// Writes the rows and visible columns of the grid as lines of cells separated by the
// delimiter. Quoting, per cell, on its saved text t with delimiter d:
//   - every double quote in t is doubled;
//   - t is wrapped in quotes when AlwaysQuotes is on, or when it holds a quote but
//     no d ("quoted");
//   - an empty t becomes "" when QuoteEmptyCells is on;
//   - when t holds d, or Multilinecells is on and t holds a CR: a quoted t gets its
//     CR LF pairs as single LFs; otherwise its CR LF pairs become the byte 0x0B and
//     t is wrapped in quotes. A lone CR stays.
// With Multilinecells off a cell's CR LF stays bare inside the line, as the grid
// holds it.
//
// The lines go to the new file while the grid is read, a megabyte at a time, and
// the new file takes the old one's place only once every row is written
// (TFileReplacement), so a failure while reading leaves an existing file as it
// was. Every cell is read once.
#pragma once

#include <string>
#include <string_view>

#include "export/FileStringList.h"
#include "export/GridExportSettings.h"
#include "export/GridExportView.h"

namespace exporter {

// The cell as it stands in the line, by the rules above.
std::string CsvCell(std::string_view text, char delimiter, bool alwaysQuotes, bool quoteEmptyCells,
                    bool multilinecells);
// The same, appended to a line.
void AppendCsvCell(std::string& line, std::string_view text, char delimiter, bool alwaysQuotes, bool quoteEmptyCells,
                   bool multilinecells);

// Reads the grid (with its notifications) into lines.
void WriteCsvLines(TGridExportView& view, const TGridExportSettings& settings, TFileStringList& lines);

// Writes the grid to the file, replacing it. Throws EFCreateError
// (`Cannot create file "%s". %s`) when the file cannot be created.
void ExportCsv(TGridExportView& view, const TGridExportSettings& settings, const std::string& fileName);

}  // namespace exporter
