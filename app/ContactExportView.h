// TContactExportView: the contact list as the export writers read the grid
// (export/GridExportView.h), over the live query itself rather than the rows
// the grid's model keeps, so that an export reads every record once and holds
// one record's texts at a time, however long the list.
//
// Columns are those of the contact grid: 14 real columns, 0 the empty leading
// column and k+1 field k of the query; which are visible is fixed when the
// view is made (the export command hides the groups that are not exported and
// always columns 0 and 1). Row 0 is the one fixed row, the column titles; row
// r >= 1 is the r-th record of the query in its order. There are no fixed
// columns, footer rows or merges, and cells may hold line breaks (a field's
// CR LF as it is stored). Texts are the fields' display texts, 8-bit ANSI.
//
// Notifications: Begin disables the query's controls and remembers its record;
// Row(r) moves the query to the r-th record (stepping on from the last row,
// starting again from the first when a writer goes back) and then calls the
// row hook, which may raise to stop the export (the progress dialog's
// "Cancel"); End puts the query back on its record and enables the controls,
// whatever happened in between.
//
// The view borrows the query; both are used by the user-interface thread, one
// export at a time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "export/GridExportView.h"

namespace framework {
class TDataSet;
}

namespace app {

class TContactExportView final : public exporter::TGridExportView {
 public:
  static constexpr int kColumns = 14;

  // titles: the 14 header texts (ANSI), 0 and 1 empty. look: how the grid
  // draws its cells (font, alignment); the header row takes the fixed colour.
  TContactExportView(framework::TDataSet& dataSet, const exporter::TColumnVisibility& visibility,
                     std::vector<std::string> titles, exporter::TCellAttributes look = {},
                     exporter::TRgb fixedColor = {0xF0, 0xF0, 0xF0});
  ~TContactExportView() override;

  // The number of contacts (data rows).
  int Contacts() const { return FRowCount - 1; }
  // Called after every row notification with the row and RowCount.
  void SetRowHook(std::function<void(int row, int rowCount)> hook) { FRowHook = std::move(hook); }

  int RowCount() const override { return FRowCount; }
  int ColCount() const override { return FVisibility.VisibleCount(); }
  int FixedRows() const override { return 1; }
  int FixedCols() const override { return 0; }
  int FixedFooterRows() const override { return 0; }
  int FixedRightCols() const override { return 0; }
  int RealColumn(int position) const override { return FVisibility.RealColumn(position); }
  int HiddenColCount() const override { return FVisibility.HiddenCount(); }
  std::string SavedText(int realCol, int row) const override;
  std::string_view SavedTextView(int realCol, int row, std::string& scratch) const override;
  exporter::TCellMerge MergeAt(int, int) const override { return {}; }
  exporter::TCellAttributes CellAttributes(int realCol, int row) const override;
  exporter::TRgb FixedColor() const override { return FFixedColor; }
  bool Multilinecells() const override { return true; }
  exporter::TGridPrintSettings PrintSettings() const override { return {}; }
  void ExportBegin() override;
  void ExportRow(int row) override;
  void ExportEnd() override;

 private:
  void MoveTo(int row);

  framework::TDataSet& FDataSet;
  exporter::TColumnVisibility FVisibility;
  std::vector<std::string> FTitles;
  exporter::TCellAttributes FLook;
  exporter::TRgb FFixedColor;
  int FRowCount = 1;
  int FCurrentRow = 0;  // the record the query stands on; 0: not yet moved
  bool FBegun = false;
  std::string FSavedBookmark;
  std::function<void(int, int)> FRowHook;
};

}  // namespace app
