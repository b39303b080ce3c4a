/*
 * Presents a forward-only query result as a grid whose rows can be asked for by number. The titles
 * and the row count are taken once at construction; after that a request for a data row moves the
 * cursor there and loads the texts of the whole row, which further requests for the same row
 * reuse. The cursor position and the loaded texts change inside const methods, so even reading a
 * cell moves the shared result.
 */
#include "tools/tessql/QueryGridView.h"

#include <limits>
#include <stdexcept>

#include "export/SavedText.h"
#include "tools/tessql/OutputModes.h"

namespace tools {

namespace {

// The saved-text rules hold for every writer alike: rich text is reduced to its
// plain text here, once, and not by the workbook export alone.
void ApplySavedText(std::string& text) {
  if (text.size() >= 2 && text[0] == '{' && text[1] == '\\') text = exporter::SavedCellText(text, std::nullopt, {}, {});
}

}  // namespace

TQueryGridView::TQueryGridView(engine::TTesQueryResult& result) : FResult(result) {
  for (int c = 0; c < result.ColumnCount(); ++c) {
    FTitles.push_back(result.ColumnName(c));
    ApplySavedText(FTitles.back());
  }
  const int64_t rows = result.RowCount();
  // One place is kept for the header row: at most 2147483646 rows pass, which makes FRowCount
  // 2147483647, the largest int.
  if (rows < 0 || rows >= std::numeric_limits<int>::max()) throw std::runtime_error("too many rows to export");
  FRowCount = static_cast<int>(rows) + 1;
}

// Brings the cursor to a data row and fills FCells. Row 0 must not be passed; both callers deal
// with the header themselves.
void TQueryGridView::MoveTo(int row) const {
  if (row == FCurrentRow) return;
  if (row < 1 || row >= FRowCount) throw std::out_of_range("grid row " + std::to_string(row) + " is not a data row");
  bool on = true;
  // The cursor cannot step back. Going from row 5 to row 3 starts again with First() and takes two
  // Next() steps, so reading rows in ascending order is much cheaper.
  if (FCurrentRow == 0 || row < FCurrentRow) {
    on = FResult.First();
    FCurrentRow = 1;
  }
  while (on && FCurrentRow < row) {
    on = FResult.Next();
    ++FCurrentRow;
  }
  if (!on) {
    // The position is forgotten, so the next request starts again from the first row instead of
    // trusting a cursor past its end.
    FCurrentRow = 0;
    throw std::runtime_error("the query gave fewer rows than it counted");
  }
  FCells.resize(static_cast<size_t>(ColCount()));
  for (int c = 0; c < ColCount(); ++c) {
    FResult.GetValue(c, FValue);
    AssignAnsiValueText(FValue, FCells[static_cast<size_t>(c)]);
    ApplySavedText(FCells[static_cast<size_t>(c)]);
  }
}

std::string TQueryGridView::SavedText(int realCol, int row) const {
  std::string scratch;
  return std::string(SavedTextView(realCol, row, scratch));
}

// The view points into FTitles or FCells and not into the scratch buffer. A data cell's view holds
// only until another row is loaded.
std::string_view TQueryGridView::SavedTextView(int realCol, int row, std::string&) const {
  if (realCol < 0 || realCol >= ColCount()) throw std::out_of_range("no column " + std::to_string(realCol));
  if (row == 0) return FTitles[static_cast<size_t>(realCol)];
  MoveTo(row);
  return FCells[static_cast<size_t>(realCol)];
}

void TQueryGridView::ExportRow(int row) {
  if (row > 0) MoveTo(row);
}

}  // namespace tools
