// The XML writer.
//
// One element per record (grid row) and one element per non-empty cell, each on a
// line of its own, lines ending in CR LF:
//
//   <?xml version="1.0" encoding="ISO-8859-1" ?>
//   <records>
//   <record>
//   <CompanyorName>Smith &amp; Sons</CompanyorName>
//   </record>
//   </records>
//
// Rows and column positions are those of the CSV writer; with the fixed cells the
// header row is a record like any other. The k-th written column is named by the
// k-th name of the list, or "FIELD" and k past its end. Cells hidden under a merge
// and empty cells get no element.
//
// Cell text is the grid's windows-1252 bytes. It is escaped so that the document is
// well-formed and reads back as the grid's text: "&", "<", ">" and the double quote
// become entities; the bytes 0x80 to 0x9F, which windows-1252 gives to the euro
// sign, typographic quotes, dashes and the like but the declared ISO-8859-1 gives to
// control characters, are written as character references ("&#8364;"); and the
// control characters XML cannot hold at all (below 0x20 but Tab, LF and CR) become
// the replacement character "&#65533;". Line breaks stay as they are.
//
// The lines go to the new file as the grid is read, and it replaces an existing
// one once every row is written (TFileReplacement).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/FileStringList.h"
#include "export/GridExportSettings.h"
#include "export/GridExportView.h"

namespace exporter {

// Cell text as it stands between the element's tags.
std::string XmlText(std::string_view text);
// The same, appended to out.
void AppendXmlText(std::string& out, std::string_view text);

// The element name the export command gives a column: its header title with every
// space removed ("Company or Name" gives CompanyorName). Names are written as given,
// so a caller with titles of its own must make sure they are XML names.
std::string XmlFieldName(std::string_view title);

void WriteXmlLines(TGridExportView& view, const TGridExportSettings& settings, const std::string& listName,
                   const std::string& recordName, const std::vector<std::string>& fieldNames, TFileStringList& lines);

// Throws EGridError "Cannot Create file <name>. <system text>" when the file cannot
// be created, EInOutError (FileStringList.h) when writing it fails.
void ExportXml(TGridExportView& view, const TGridExportSettings& settings, const std::string& fileName,
               const std::string& listName, const std::string& recordName, const std::vector<std::string>& fieldNames);

}  // namespace exporter
