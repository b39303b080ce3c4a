// The export command's rules, apart from its windows: the four
// formats of "Export as", the grid columns each column group brings, and the
// call of each writer with the settings the export command gives it.
//
//   Tag  Menu item  Extension  Save dialog filter
//   1    CSV1       csv        "CSV (*.csv)|*.CSV"
//   2    XLS1       xls        "XLS (*.xls)|*.XLS"
//   3    XML1       xml        "XML (*.xml)|*.XML"
//   4    HTML1      htm        "HTML (*.htm,*.html)|*.HTM;*.HTML"
//
//   Group (bit of "Items")            Grid columns
//   1 Search information              2 to 5
//   2 Contact information             6 to 10
//   4 Remarks                         11
//   8 MSWord (address + salutation)   12 and 13
// Grid columns 0 and 1 (the leading column and "id") are never written.
//
// Contact fields are data from outside and every one of them is text, so the
// program's XLS export writes them as text cells: no formulas (a contact
// "=1+2" stays that text, and a text that would not parse cannot stop the
// export) and no typing (the zip code "01234" keeps its zero). The shell's
// .export xls keeps the typed cells. A list longer than a BIFF8 sheet is
// refused before anything is written (EXlsTooLong).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "export/GridExportView.h"

namespace app {

class TContactExportView;

enum TExportFormat { efCsv = 1, efXls = 2, efXml = 3, efHtml = 4 };

struct TExportFormatInfo {
  int Tag;
  const char* MenuItem;
  const char* Extension;
  const char* Filter;  // description, "|", patterns joined by ";"
};

// The format of a menu item's tag; raises std::out_of_range for another tag.
const TExportFormatInfo& ExportFormatInfo(int tag);
// A filter of the "Description|patterns" form in Qt's: the description without its own
// patterns, then every pattern in lower and upper case ("HTML (*.htm *.html
// *.HTM *.HTML)"), so that a file of either case is listed.
std::string QtFileFilter(const std::string& filter);

// The character of a stored "Delimiter": 0 automatic (written as a comma),
// 1 comma, 2 semicolon, 3 Tab.
char DelimiterCharacter(int delimiter);

// The columns of the contact list: 0, 1 and 6 to 13 hidden.
std::vector<int> ListHiddenColumns();
// The columns hidden for an export of items: 0 and 1, and the columns of each
// group whose bit is not set.
std::vector<int> ExportHiddenColumns(int items);
exporter::TColumnVisibility ExportColumns(int items);

// A BIFF8 sheet has 65,536 rows, the header row included.
inline constexpr int kSheetRows = 65536;
// The most contacts an XLS file takes: 65,535 with the header row, 65,536 without.
int XlsContactLimit(bool header);

class EXlsTooLong : public std::runtime_error {
 public:
  EXlsTooLong(int limit, int contacts);
  int Limit() const { return FLimit; }
  int Contacts() const { return FContacts; }

 private:
  int FLimit;
  int FContacts;
};

// The XML element names of the written columns: each header title without its
// spaces, and, since the titles are in the user's language, with
// every character that no XML name may hold made "_" ("Formule d'appel" gives
// Formuled_appel); an empty title gives FIELD and its position.
std::vector<std::string> XmlElementNames(const exporter::TGridExportView& view);

// Writes the view to fileName in format (a tag) with the settings, as the
// export command does: an existing file is replaced only by a complete new one.
void ExportContacts(int format, const std::string& fileName, TContactExportView& view, const TExportSettings& settings);

}  // namespace app
