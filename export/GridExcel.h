// TGridExcelIO: the contact grid written into an Excel 97-2003 workbook.
//
// ExportXls builds the workbook in memory (the built-in one-sheet template for a new
// file, else the file as it is, with its sheet of the given name found without
// regard to case and emptied, or a new sheet added), writes every grid cell from the
// start row and column into the active sheet as a typed value with a cell format
// made from the grid's look, renames the sheet, selects the first sheet and saves.
// The grid is read through its export view between begin and end notifications.
//
// The file on disk is never removed before the new one is complete: the workbook is
// written beside it under a temporary name and then moved over it, so a failing
// export or save leaves the old file as it was (and a failing first export leaves
// no file).
//
// Cell addresses: worksheet row = grid row + XlsStartRow - GridStartRow (1-based),
// column likewise; outside 65536 rows or 256 columns the export fails with
// "Invalid Row (%d)" / "Invalid Column (%d)" and saves nothing.
//
// One instance is used by the thread that owns the grid, one export at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/LocaleFormats.h"

namespace exporter {

class TGridExportView;

enum TOverwriteMode { omNever = 0, omAlways = 1, omWarn = 2 };

struct TGridIOOptions {
  TOverwriteMode ExportOverwrite = omNever;
  std::string ExportOverwriteMessage = "File %s already exists\rOk to overwrite ?";
  bool ExportCellFormats = true;
  bool ExportCellProperties = true;
  bool ExportFormulas = true;
  // With ExportCellFormats on: a text is typed as a number, boolean or date
  // (AssignTypedText). Off, every text is a string cell, still with the format
  // made from the grid's look and the wrap flag of a multi-line text, so that
  // data that only looks like numbers ("01234", "+31 0123") keeps its digits.
  bool ExportTypedValues = true;
  // The grid view carries no column widths or row heights, so on or off the sheet
  // keeps its default sizes.
  bool ExportCellSizes = true;
  bool ExportHiddenColumns = false;
  bool ExportWordWrapped = false;
  bool ExportHTMLTags = true;
  bool ExportHardBorders = false;
  bool ExportReadonlyCellsAsLocked = false;
  bool ExportShowGridLines = true;
  bool ExportPrintOptions = true;
  bool ExportSummaryRowsBelowDetail = false;
  bool UseExcelStandardColorPalette = true;
  bool ExportShowInExcel = false;
};

class TGridExcelIO {
 public:
  // The Yes/No question asked under omWarn; true is Yes.
  using TConfirm = std::function<bool(const std::string& message)>;

  TGridExcelIO();
  ~TGridExcelIO();

  TGridExportView* StringGrid() const { return FStringGrid; }
  void SetStringGrid(TGridExportView* grid) { FStringGrid = grid; }

  int GridStartRow() const { return FGridStartRow; }
  void SetGridStartRow(int row) { FGridStartRow = row < 0 ? 1 : row; }
  int GridStartCol() const { return FGridStartCol; }
  void SetGridStartCol(int col) { FGridStartCol = col < 0 ? 1 : col; }
  int XlsStartRow() const { return FXlsStartRow; }
  void SetXlsStartRow(int row) { FXlsStartRow = row <= 0 ? 1 : row; }
  int XlsStartCol() const { return FXlsStartCol; }
  void SetXlsStartCol(int col) { FXlsStartCol = col <= 0 ? 1 : col; }
  // The export view hands out 8-bit (ANSI) texts only; the flag is kept for the
  // callers that set it and changes nothing.
  bool UseUnicode() const { return FUseUnicode; }
  void SetUseUnicode(bool on) { FUseUnicode = on; }
  // Number formats (UTF-8) of recognised dates and times; empty: the locale's short ones.
  const std::string& DateFormat() const { return FDateFormat; }
  void SetDateFormat(std::string format) { FDateFormat = std::move(format); }
  const std::string& TimeFormat() const { return FTimeFormat; }
  void SetTimeFormat(std::string format) { FTimeFormat = std::move(format); }

  TGridIOOptions& Options() { return FOptions; }
  const TGridIOOptions& Options() const { return FOptions; }

  void SetConfirm(TConfirm confirm) { FConfirm = std::move(confirm); }
  // The locale whose separators, formats and date parser type the cell texts; the
  // user's locale until set.
  void SetLocale(const std::string& localeId);
  const platform::TLocaleFormats& Locale() const { return FLocale; }

  // sheetName: the sheet written (found without regard to case, else added);
  // insertMode 0 empties a found sheet first; selectSheet: 1-based sheet selected
  // in the saved file; position: 1-based place of an added sheet, else the end.
  void ExportXls(const std::string& fileName, const std::string& sheetName, int insertMode = 0, int selectSheet = 1,
                 int position = -1);

 private:
  TGridExportView* FStringGrid = nullptr;
  int FGridStartRow = 1;
  int FGridStartCol = 1;
  int FXlsStartRow = 1;
  int FXlsStartCol = 1;
  bool FUseUnicode = false;
  std::string FDateFormat;
  std::string FTimeFormat;
  TGridIOOptions FOptions;
  TConfirm FConfirm;
  platform::TLocaleFormats FLocale;
  std::string FLocaleId;
  std::unique_ptr<platform::TLocaleDateParser> FDateParser;  // made at the first typed export
};

}  // namespace exporter
