/*
 * Translates the stored export settings into what the file writers take. A menu tag selects a row
 * of kFormats for the save dialog and, in ExportContacts, the writer to call. The Items bit sum
 * becomes a list of hidden grid columns through kGroups. Header titles become XML element names,
 * cleaned byte by byte. Apart from the writers' output the code keeps no state, so its functions
 * can be called in any order.
 */
#include "app/ExportCommand.h"

#include <algorithm>

#include "app/ContactExportView.h"
#include "export/ExportCsv.h"
#include "export/ExportHtml.h"
#include "export/ExportXml.h"
#include "export/GridExcel.h"

namespace app {
namespace {

const TExportFormatInfo kFormats[] = {
    {efCsv, "CSV1", "csv", "CSV (*.csv)|*.CSV"},
    {efXls, "XLS1", "xls", "XLS (*.xls)|*.XLS"},
    {efXml, "XML1", "xml", "XML (*.xml)|*.XML"},
    {efHtml, "HTML1", "htm", "HTML (*.htm,*.html)|*.HTM;*.HTML"},
};

struct TGroup {
  int Bit;
  int FirstColumn;
  int LastColumn;
};
// From the highest bit down, as the stored sum is read.
const TGroup kGroups[] = {{8, 12, 13}, {4, 11, 11}, {2, 6, 10}, {1, 2, 5}};

// Changes ASCII letters only and ignores the locale, so bytes above 127 pass through unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The result holds at least one part: a text without the separator comes back whole, and two
// separators in a row give an empty part between them.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  parts.push_back(text.substr(start));
  return parts;
}

// XML 1.0 name characters among the windows-1252 bytes the grid holds.
bool IsNameStart(unsigned char c) {
  // Bytes from 0xC0 up are accented letters, except 0xD7 and 0xF7, which are the multiplication
  // and division signs.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}
bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

}  // namespace

// The reference points into the static kFormats table, so it stays valid for the life of the
// program.
const TExportFormatInfo& ExportFormatInfo(int tag) {
  for (const TExportFormatInfo& format : kFormats)
    if (format.Tag == tag) return format;
  throw std::out_of_range("no export format " + std::to_string(tag));
}

// For "CSV (*.csv)|*.CSV" the description is cut at " (" to "CSV", and the pattern *.CSV yields
// *.csv and *.CSV, giving "CSV (*.csv *.CSV)". A pattern already in lower case is listed once. A
// filter without "|" has no patterns and ends in "()".
std::string QtFileFilter(const std::string& filter) {
  const size_t bar = filter.find('|');
  std::string description = filter.substr(0, bar);
  const size_t open = description.find(" (");
  if (open != std::string::npos) description.erase(open);
  std::vector<std::string> patterns;
  if (bar != std::string::npos) {
    for (const std::string& pattern : Split(filter.substr(bar + 1), ';')) {
      for (const std::string& form : {Lower(pattern), pattern})
        if (std::find(patterns.begin(), patterns.end(), form) == patterns.end()) patterns.push_back(form);
    }
  }
  // Lower case first, then upper: "*.htm *.html *.HTM *.HTML".
  std::stable_partition(patterns.begin(), patterns.end(), [](const std::string& p) { return Lower(p) == p; });
  std::string result = description + " (";
  for (size_t i = 0; i < patterns.size(); ++i) result += (i ? " " : "") + patterns[i];
  return result + ")";
}

char DelimiterCharacter(int delimiter) {
  switch (delimiter) {
    case 1: return ',';
    case 2: return ';';
    case 3: return '\t';
    // Covers 0 for "automatic" as well as any value outside 1 to 3; the zero tells the CSV writer
    // that no delimiter was chosen.
    default: return 0;
  }
}

std::vector<int> ListHiddenColumns() { return {0, 1, 6, 7, 8, 9, 10, 11, 12, 13}; }

// With items 3 the groups 8 and 4 are missing, so 12, 13 and 11 are appended and sorting gives 0,
// 1, 11, 12, 13. With items 1 the result equals ListHiddenColumns, and 0 hides every column from 0
// to 13. Bits beyond the four groups have no effect.
std::vector<int> ExportHiddenColumns(int items) {
  std::vector<int> hidden = {0, 1};
  for (const TGroup& group : kGroups) {
    if (items & group.Bit) continue;
    for (int column = group.FirstColumn; column <= group.LastColumn; ++column) hidden.push_back(column);
  }
  std::sort(hidden.begin(), hidden.end());
  return hidden;
}

exporter::TColumnVisibility ExportColumns(int items) {
  exporter::TColumnVisibility visibility(TContactExportView::kColumns);
  for (int column : ExportHiddenColumns(items)) visibility.SetVisible(column, false);
  return visibility;
}

int XlsContactLimit(bool header) { return header ? kSheetRows - 1 : kSheetRows; }

// TExportRunner catches this error and builds a message in the user's language from Limit() and
// Contacts(); the English text serves callers that show what() directly.
EXlsTooLong::EXlsTooLong(int limit, int contacts)
    : std::runtime_error("The list holds " + std::to_string(contacts) + " contacts; an XLS file takes at most " +
                         std::to_string(limit) + ". Export the list as CSV instead."),
      FLimit(limit),
      FContacts(contacts) {}

std::vector<std::string> XmlElementNames(const exporter::TGridExportView& view) {
  std::vector<std::string> names;
  for (int p = 0; p < view.ColCount(); ++p) {
    // p counts the written columns only; RealColumn turns it into the grid column, and row 0 holds
    // the titles.
    std::string name = exporter::XmlFieldName(view.SavedText(view.RealColumn(p), 0));
    for (char& c : name)
      if (!IsNameChar(static_cast<unsigned char>(c))) c = '_';
    // This follows the replacement, which has already made a forbidden first character "_". Only a
    // digit, "-", "." or the byte 0xB7 can still be wrong in front, so "2nd" becomes "_2nd".
    if (name.empty()) {
      name = "FIELD" + std::to_string(p);
    } else if (!IsNameStart(static_cast<unsigned char>(name[0]))) {
      name.insert(0, "_");
    }
    names.push_back(name);
  }
  return names;
}

void ExportContacts(int format, const std::string& fileName, TContactExportView& view,
                    const TExportSettings& settings) {
  exporter::TGridExportSettings grid;
  grid.IncludeFixedCells = settings.Header;
  switch (format) {
    case efCsv:
      grid.Delimiter = DelimiterCharacter(settings.Delimiter);
      grid.QuoteEmptyCells = settings.QuoteEmptyCells;
      grid.AlwaysQuotes = settings.AlwaysQuotes;
      exporter::ExportCsv(view, grid, fileName);
      break;
    case efXls: {
      const int limit = XlsContactLimit(settings.Header);
      // Checked before the writer is set up, so a refused export touches no file. With a header
      // row 65,535 contacts pass and 65,536 are refused.
      if (view.Contacts() > limit) throw EXlsTooLong(limit, view.Contacts());
      exporter::TGridExcelIO io;
      io.SetStringGrid(&view);
      io.SetUseUnicode(false);
      io.SetGridStartCol(0);
      // The XLS writer does not receive the grid settings, so the header choice is made here:
      // starting at row 1 skips the title row.
      io.SetGridStartRow(settings.Header ? 0 : 1);
      io.Options().ExportCellSizes = false;
      io.Options().ExportFormulas = false;
      io.Options().ExportTypedValues = false;
      io.ExportXls(fileName, "Zindo", 0, 1, -1);
      break;
    }
    case efXml: exporter::ExportXml(view, grid, fileName, "records", "record", XmlElementNames(view)); break;
    case efHtml: exporter::ExportHtml(view, grid, fileName); break;
    default: throw std::out_of_range("no export format " + std::to_string(format));
  }
}

}  // namespace app
