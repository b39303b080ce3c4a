// The HTML writer.
//
// One table of the grid's cells, with one style class per distinct cell look:
//
//   <style>
//   .c0 {background-color: #F0F0F0;color: #000000;font-size:8pt;...}
//   </style>
//   <table border="1" cellspacing="0" cellpadding="0"  width="100%">
//   <tr>
//   <td class="c0" nowrap>Company or Name</td>
//   </tr>
//   </table>
//
// The header row (row 0) is written only with the fixed cells and when the grid has
// fixed rows; it is read before the begin notification and its cells take the
// grid's fixed-cell colour. Data rows run to the last row, fixed footer rows
// included; positions to the last one, fixed right columns included.
//
// Style texts are compared without regard to letter case; classes are numbered in
// the order of first use from 0. Cells hidden under a merge are left out, a merge's
// base cell carries colspan and rowspan.
//
// Contact data is text, not markup: "&", "<", ">" and the double quote are written
// as entities, so that every cell shows exactly its text and none can bring markup
// or script into the page; each CR then becomes "<br>" (a following LF stays). An
// empty header cell, or a data cell of only blanks and control characters, is "<br>".
//
// The table waits in a spool file as the grid is read (the style sheet before it
// is known only at the end); then the new file, style sheet and table, replaces an
// existing one (TFileReplacement).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "export/GridExportSettings.h"
#include "export/GridExportView.h"

namespace exporter {

// Cell text as it stands in the cell's line (before the blank-cell rule).
std::string HtmlText(std::string_view text);
// The same, appended to out.
void AppendHtmlText(std::string& out, std::string_view text);

// The style text of a cell's look.
std::string HtmlStyle(const TCellAttributes& attributes, const std::optional<TRgb>& background, bool saveColor);

// The bytes of the whole file.
std::string HtmlDocument(TGridExportView& view, const TGridExportSettings& settings);

// Throws EGridError "Cannot Create file <name>. <system text>" when the file cannot
// be created, EInOutError (FileStringList.h) when writing it fails.
void ExportHtml(TGridExportView& view, const TGridExportSettings& settings, const std::string& fileName);

}  // namespace exporter
