// TQueryGridView: the rows of a query result as the export writers read a grid.
//
// Row 0 is the one fixed row, the column names; rows 1.. are the result's rows
// in order. There are no fixed columns, footer rows or hidden columns, and cells
// may hold line breaks (Multilinecells on), as in the contact grid. A cell's
// text is the value's engine text in the ANSI code page (NULL is empty), under
// the saved-text rules of every grid (SavedText.h): text beginning with "{\"
// is rich text and gives its plain text, to every writer alike.
//
// The result is a forward cursor: the row notification moves it to the row
// asked for (stepping on, or starting again from the first row when a writer
// goes back) and keeps that row's texts; the header row needs no row. Every
// cell is drawn with the grid's default look (TCellAttributes).
//
// The view borrows the result; both are used by one thread, one export at a time.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/QueryResult.h"
#include "export/GridExportView.h"

namespace tools {

class TQueryGridView final : public exporter::TGridExportView {
 public:
  explicit TQueryGridView(engine::TTesQueryResult& result);

  // The column names (ANSI), the header row's texts.
  const std::vector<std::string>& Titles() const { return FTitles; }

  int RowCount() const override { return FRowCount; }
  int ColCount() const override { return static_cast<int>(FTitles.size()); }
  int FixedRows() const override { return 1; }
  int FixedCols() const override { return 0; }
  int FixedFooterRows() const override { return 0; }
  int FixedRightCols() const override { return 0; }
  int RealColumn(int position) const override { return position; }
  int HiddenColCount() const override { return 0; }
  std::string SavedText(int realCol, int row) const override;
  std::string_view SavedTextView(int realCol, int row, std::string& scratch) const override;
  exporter::TCellMerge MergeAt(int, int) const override { return {}; }
  exporter::TCellAttributes CellAttributes(int, int) const override { return {}; }
  exporter::TRgb FixedColor() const override { return exporter::TRgb{0xF0, 0xF0, 0xF0}; }
  bool Multilinecells() const override { return true; }
  exporter::TGridPrintSettings PrintSettings() const override { return {}; }
  void ExportBegin() override {}
  void ExportRow(int row) override;
  void ExportEnd() override {}

 private:
  void MoveTo(int row) const;

  engine::TTesQueryResult& FResult;
  std::vector<std::string> FTitles;
  int FRowCount = 1;
  mutable int FCurrentRow = 0;  // the grid row whose texts FCells holds; 0: none
  mutable std::vector<std::string> FCells;
  mutable engine::TTesVariant FValue;  // the cell read last, its buffer reused
};

}  // namespace tools
