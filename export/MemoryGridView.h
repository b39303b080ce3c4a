// A grid held in memory, behind the export view.
//
// Tests, the shell and the workbook export's tests fill one with 8-bit cell texts,
// check boxes, per-cell drawing attributes, hidden columns and merges, hand it to a
// writer and look at what it was asked: every notification is recorded in order, and
// every cell read is counted.
//
// Like the data-aware contact grid it can insist that the cells of a data row are
// read only after that row's notification (RequireRowNotification): a writer that
// reads ahead would get the wrong record's cells from the real grid, and gets an
// exception from this one. A row hook runs at every row notification, so that a test
// can make a read fail half-way.
//
// Not thread-safe; one export at a time, as on the grid.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "export/GridExportView.h"
#include "export/SavedText.h"

namespace exporter {

// A writer broke the view's reading contract.
class EGridViewMisuse : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class TMemoryGridView : public TGridExportView {
 public:
  struct TNotification {
    enum TKind { ekBegin, ekRow, ekEnd };
    TKind Kind;
    int Row;  // -1 for Begin and End
    friend bool operator==(const TNotification&, const TNotification&) = default;
  };

  // colCount real columns, rowCount rows, all visible, no fixed cells.
  TMemoryGridView(int colCount, int rowCount);

  // --- filling ---
  void SetCell(int realCol, int row, std::string text);
  // Fills row `row` from column 0 on.
  void SetRow(int row, const std::vector<std::string>& texts);
  void SetCheckBox(int realCol, int row, bool checked);
  void SetCheckTexts(std::string checkTrue, std::string checkFalse);
  void SetColumnVisible(int realCol, bool visible) { FVisibility.SetVisible(realCol, visible); }
  void SetFixed(int fixedRows, int fixedCols, int footerRows = 0, int rightCols = 0);
  void SetMultilinecells(bool on) { FMultilinecells = on; }
  // Merges the block of 1 + extraCols real columns and 1 + extraRows rows.
  void Merge(int realCol, int row, int extraCols, int extraRows);
  void SetDefaultAttributes(const TCellAttributes& attributes) { FDefaultAttributes = attributes; }
  void SetCellAttributes(int realCol, int row, const TCellAttributes& attributes);
  void SetFixedColor(TRgb color) { FFixedColor = color; }
  void SetPrintSettings(const TGridPrintSettings& settings) { FPrintSettings = settings; }
  void SetRequireRowNotification(bool on) { FRequireRowNotification = on; }
  void SetRowHook(std::function<void(int row)> hook) { FRowHook = std::move(hook); }

  // --- what the writers did ---
  const std::vector<TNotification>& Notifications() const { return FNotifications; }
  void ClearNotifications() { FNotifications.clear(); }
  // Reads of SavedText, in total and of one cell.
  long long CellReads() const { return FCellReads; }
  int CellReads(int realCol, int row) const;

  // --- TGridExportView ---
  int RowCount() const override { return FRowCount; }
  int ColCount() const override { return FVisibility.VisibleCount(); }
  int FixedRows() const override { return FFixedRows; }
  int FixedCols() const override { return FFixedCols; }
  int FixedFooterRows() const override { return FFooterRows; }
  int FixedRightCols() const override { return FRightCols; }
  int RealColumn(int position) const override { return FVisibility.RealColumn(position); }
  int HiddenColCount() const override { return FVisibility.HiddenCount(); }
  std::string SavedText(int realCol, int row) const override;
  TCellMerge MergeAt(int realCol, int row) const override;
  TCellAttributes CellAttributes(int realCol, int row) const override;
  TRgb FixedColor() const override { return FFixedColor; }
  bool Multilinecells() const override { return FMultilinecells; }
  TGridPrintSettings PrintSettings() const override { return FPrintSettings; }
  void ExportBegin() override;
  void ExportRow(int row) override;
  void ExportEnd() override;

 private:
  size_t Index(int realCol, int row) const;

  int FColCount;
  int FRowCount;
  int FFixedRows = 0;
  int FFixedCols = 0;
  int FFooterRows = 0;
  int FRightCols = 0;
  bool FMultilinecells = true;
  bool FRequireRowNotification = false;
  TColumnVisibility FVisibility;
  std::vector<std::string> FCells;
  std::map<std::pair<int, int>, TCheckBoxCell> FCheckBoxes;
  std::string FCheckTrue = "true";
  std::string FCheckFalse = "false";
  std::map<std::pair<int, int>, TCellAttributes> FAttributes;
  std::map<std::pair<int, int>, TCellMerge> FMerges;
  TCellAttributes FDefaultAttributes;
  TRgb FFixedColor{0xF0, 0xF0, 0xF0};
  TGridPrintSettings FPrintSettings;
  std::function<void(int)> FRowHook;
  std::vector<TNotification> FNotifications;
  int FCurrentRow = -1;
  mutable long long FCellReads = 0;
  mutable std::vector<int> FReadCounts;
};

}  // namespace exporter
