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
// control characters, are written as character references ("&#8364;"). Line
// breaks stay as they are.
//
// The control characters XML 1.0 cannot hold at all (below 0x20 but Tab, LF and
// CR; 0x0B is the line break of the CSV writer's cells) stop the export with an
// EXmlCharacterError naming the record, the element and the character, and
// nothing is written. Writing a replacement character would change the text
// unseen, and the references XML 1.1 allows for them are refused by the readers
// of such files (libxml2, expat) together with the whole document; a reader is
// better served by a refusal that says which cell to mend.
//
// The lines go to the new file as the grid is read, and it replaces an existing
// one once every row is written (TFileReplacement).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/FileStringList.h"
#include "export/GridExportSettings.h"
#include "export/GridExportView.h"

namespace exporter {

// A cell's text holds a character no XML document can hold (see above).
class EXmlCharacterError : public EGridError {
 public:
  EXmlCharacterError(const std::string& message, uint8_t character) : EGridError(message), FCharacter(character) {}
  uint8_t Character() const { return FCharacter; }

 private:
  uint8_t FCharacter;
};

// Cell text as it stands between the element's tags; EXmlCharacterError for a
// control character XML cannot hold.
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
