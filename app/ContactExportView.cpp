/*
 * Presents a data set to an export writer as a grid with one title row above the records.
 * ExportBegin has to come first, then ExportRow for a row before its texts are read, and ExportEnd
 * last; the destructor calls ExportEnd if the writer did not. FCurrentRow links the steps: MoveTo
 * sets it, and SavedTextView refuses any data row that does not match it.
 */
#include "app/ContactExportView.h"

#include <limits>
#include <stdexcept>

#include "framework/DataSet.h"
#include "framework/Field.h"

namespace app {

TContactExportView::TContactExportView(framework::TDataSet& dataSet, const exporter::TColumnVisibility& visibility,
                                       std::vector<std::string> titles, exporter::TCellAttributes look,
                                       exporter::TRgb fixedColor)
    : FDataSet(dataSet),
      FVisibility(visibility),
      FTitles(std::move(titles)),
      FLook(std::move(look)),
      FFixedColor(fixedColor) {
  FTitles.resize(kColumns);
  if (FVisibility.ColumnCount() != kColumns) throw std::logic_error("the contact grid has 14 columns");
  const int records = FDataSet.Active() ? FDataSet.RecordCount() : 0;
  // The title row adds one to the count, so the largest int is refused before the sum can
  // overflow.
  if (records < 0 || records >= std::numeric_limits<int>::max()) throw std::runtime_error("too many rows to export");
  FRowCount = records + 1;
}

TContactExportView::~TContactExportView() {
  if (FBegun) ExportEnd();
}

// Steps forward where it can: from row 5 to row 8 takes three Next calls, while going back to row
// 3 takes First and two Next calls.
void TContactExportView::MoveTo(int row) {
  if (row == FCurrentRow) return;
  if (row < 1 || row >= FRowCount) throw std::out_of_range("grid row " + std::to_string(row) + " is not a data row");
  if (FCurrentRow == 0 || row < FCurrentRow) {
    FDataSet.First();
    FCurrentRow = 1;
  }
  while (FCurrentRow < row && !FDataSet.Eof()) {
    FDataSet.Next();
    ++FCurrentRow;
  }
  if (FDataSet.Eof()) {
    // Zero marks the position as unknown, so a later call starts again from the first record.
    FCurrentRow = 0;
    throw std::runtime_error("the contact list holds fewer contacts than it counted");
  }
}

std::string TContactExportView::SavedText(int realCol, int row) const {
  std::string scratch;
  return std::string(SavedTextView(realCol, row, scratch));
}

std::string_view TContactExportView::SavedTextView(int realCol, int row, std::string& scratch) const {
  if (realCol < 0 || realCol >= kColumns) throw std::out_of_range("no column " + std::to_string(realCol));
  if (row == 0) return FTitles[static_cast<size_t>(realCol)];
  // Data rows are read only after their notification: the query stands there.
  if (row != FCurrentRow) throw std::logic_error("row " + std::to_string(row) + " read before its notification");
  // Column 1 shows field 0, and a column beyond the last field reads as empty.
  if (realCol == 0 || realCol > FDataSet.FieldCount()) return {};
  const framework::TField& field = FDataSet.Fields(realCol - 1);
  // Every contact field is 8-bit text: its display text is its stored value,
  // read once into the caller's buffer (DisplayText would read it twice and
  // copy it twice more).
  if (!field.OnGetText && dynamic_cast<const framework::TStringField*>(&field)) {
    // A field without data gives an empty text, not what the buffer held from the cell before.
    if (!field.GetData(scratch)) scratch.clear();
    return scratch;
  }
  scratch = field.DisplayText();
  return scratch;
}

exporter::TCellAttributes TContactExportView::CellAttributes(int, int row) const {
  exporter::TCellAttributes attributes = FLook;
  if (row == 0) attributes.Background = FFixedColor;
  return attributes;
}

void TContactExportView::ExportBegin() {
  if (FBegun) return;
  FDataSet.DisableControls();
  // Set only after the controls are disabled, so that ExportEnd enables them exactly when this
  // call disabled them.
  FBegun = true;
  FCurrentRow = 0;
  try {
    FSavedBookmark = FDataSet.GetBookmark();
  } catch (...) {
    // Without a bookmark the export still runs; ExportEnd then skips the return to the old record.
    FSavedBookmark.clear();
  }
}

void TContactExportView::ExportRow(int row) {
  if (row > 0) MoveTo(row);
  if (FRowHook) FRowHook(row, FRowCount);
}

void TContactExportView::ExportEnd() {
  if (!FBegun) return;
  // Cleared first, so a second call, such as the destructor's, cannot enable the controls twice.
  FBegun = false;
  FCurrentRow = 0;
  try {
    if (!FSavedBookmark.empty() && FDataSet.BookmarkValid(FSavedBookmark)) FDataSet.GotoBookmark(FSavedBookmark);
  } catch (...) {
    // the record went away meanwhile; the list stays where the export left it
  }
  FDataSet.EnableControls();
}

}  // namespace app
