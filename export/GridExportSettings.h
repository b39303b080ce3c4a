// The grid's export settings, as the caller sets them before each export.
//
// The defaults are those of a newly created grid; the export command sets
// IncludeFixedCells from its header choice and, for CSV, the delimiter and the two
// quoting choices from its stored settings. The XML encoding and the HTML settings
// are fixed: the program never changes them.
#pragma once

#include <string>

namespace exporter {

// How the HTML writer lays out its table.
struct THTMLSettings {
  int BorderSize = 1;
  int CellSpacing = 0;
  int CellPadding = 0;
  int Width = 100;  // percent of the page
  bool SaveColor = true;
  std::string TableStyle;  // extra attribute text of the table tag
};

struct TGridExportSettings {
  // Separator between CSV cells; 0 is automatic and is written as a comma.
  char Delimiter = 0;
  // Write the fixed rows and columns too (for the contact grid: the header row).
  bool IncludeFixedCells = true;
  // CSV: an empty cell is written as two double quotes.
  bool QuoteEmptyCells = true;
  // CSV: every cell is wrapped in double quotes.
  bool AlwaysQuotes = false;
  // Named in the XML declaration.
  std::string XmlEncoding = "ISO-8859-1";
  THTMLSettings HTMLSettings;
};

}  // namespace exporter
