/*
 * Keeps a grid in memory and records what an export asks of it. The setters fill the cells and
 * sparse maps of check boxes, attributes and merges, all addressed by real column, so hiding a
 * column moves no data. During an export the notifications set the current row, and SavedText
 * checks it when row notifications are required, then counts the read. Notifications and read
 * counts add up over successive exports.
 */
#include "export/MemoryGridView.h"

#include <algorithm>
#include <string>

namespace exporter {

// The sizes build on each other in the order the members are declared: the clamped counts size
// FCells, and FCells sizes FReadCounts.
TMemoryGridView::TMemoryGridView(int colCount, int rowCount)
    : FColCount(std::max(colCount, 0)),
      FRowCount(std::max(rowCount, 0)),
      FVisibility(FColCount),
      FCells(static_cast<size_t>(FColCount) * static_cast<size_t>(FRowCount)),
      FReadCounts(FCells.size(), 0) {}

size_t TMemoryGridView::Index(int realCol, int row) const {
  if (realCol < 0 || realCol >= FColCount || row < 0 || row >= FRowCount) {
    throw std::out_of_range("cell (" + std::to_string(realCol) + ", " + std::to_string(row) + ") is outside the grid");
  }
  // Cells lie row by row: column 2 of row 3 in a grid of 5 columns is 3 * 5 + 2 = 17.
  return static_cast<size_t>(row) * static_cast<size_t>(FColCount) + static_cast<size_t>(realCol);
}

void TMemoryGridView::SetCell(int realCol, int row, std::string text) { FCells[Index(realCol, row)] = std::move(text); }

void TMemoryGridView::SetRow(int row, const std::vector<std::string>& texts) {
  for (size_t col = 0; col < texts.size(); ++col) SetCell(static_cast<int>(col), row, texts[col]);
}

void TMemoryGridView::SetCheckBox(int realCol, int row, bool checked) {
  // Called for its range check alone; the result is not needed, as the map is keyed by column and
  // row.
  Index(realCol, row);
  FCheckBoxes[{realCol, row}] = TCheckBoxCell{checked};
}

void TMemoryGridView::SetCheckTexts(std::string checkTrue, std::string checkFalse) {
  FCheckTrue = std::move(checkTrue);
  FCheckFalse = std::move(checkFalse);
}

void TMemoryGridView::SetFixed(int fixedRows, int fixedCols, int footerRows, int rightCols) {
  FFixedRows = fixedRows;
  FFixedCols = fixedCols;
  FFooterRows = footerRows;
  FRightCols = rightCols;
}

void TMemoryGridView::Merge(int realCol, int row, int extraCols, int extraRows) {
  Index(realCol + extraCols, row + extraRows);
  for (int r = row; r <= row + extraRows; ++r) {
    for (int c = realCol; c <= realCol + extraCols; ++c) FMerges[{c, r}] = TCellMerge{TCellMerge::Hidden, 0, 0};
  }
  // Must follow the loop, which marked this cell Hidden as well. Merge(1, 0, 2, 1) covers columns
  // 1 to 3 of rows 0 and 1: one Base and five Hidden cells.
  FMerges[{realCol, row}] = TCellMerge{TCellMerge::Base, extraCols, extraRows};
}

void TMemoryGridView::SetCellAttributes(int realCol, int row, const TCellAttributes& attributes) {
  Index(realCol, row);
  FAttributes[{realCol, row}] = attributes;
}

int TMemoryGridView::CellReads(int realCol, int row) const { return FReadCounts[Index(realCol, row)]; }

std::string TMemoryGridView::SavedText(int realCol, int row) const {
  size_t index = Index(realCol, row);
  // Fixed rows and footer rows are exempt: with 10 rows, 1 fixed and 2 footer rows, only rows 1 to
  // 7 need their notification.
  bool dataRow = row >= FFixedRows && row < FRowCount - FFooterRows;
  if (FRequireRowNotification && dataRow && FCurrentRow != row) {
    throw EGridViewMisuse("row " + std::to_string(row) + " was read without its row notification");
  }
  // Counted after the checks, so a refused read leaves both counters unchanged.
  ++FCellReads;
  ++FReadCounts[index];
  std::optional<TCheckBoxCell> checkBox;
  if (auto found = FCheckBoxes.find({realCol, row}); found != FCheckBoxes.end()) checkBox = found->second;
  return SavedCellText(FCells[index], checkBox, FCheckTrue, FCheckFalse);
}

TCellMerge TMemoryGridView::MergeAt(int realCol, int row) const {
  Index(realCol, row);
  auto found = FMerges.find({realCol, row});
  return found == FMerges.end() ? TCellMerge{} : found->second;
}

TCellAttributes TMemoryGridView::CellAttributes(int realCol, int row) const {
  Index(realCol, row);
  auto found = FAttributes.find({realCol, row});
  return found == FAttributes.end() ? FDefaultAttributes : found->second;
}

void TMemoryGridView::ExportBegin() {
  FNotifications.push_back({TNotification::ekBegin, -1});
  FCurrentRow = -1;
}

void TMemoryGridView::ExportRow(int row) {
  FNotifications.push_back({TNotification::ekRow, row});
  FCurrentRow = row;
  // Runs last, so a hook that throws leaves the row already recorded, and one that fills the row's
  // cells does so before the writer reads them.
  if (FRowHook) FRowHook(row);
}

void TMemoryGridView::ExportEnd() {
  FNotifications.push_back({TNotification::ekEnd, -1});
  FCurrentRow = -1;
}

}  // namespace exporter
