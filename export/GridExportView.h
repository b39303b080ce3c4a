// The grid as the export writers see it.
//
// Every writer (CSV, XML, HTML and the workbook export) reads the grid through this
// read-only view and nothing else: the desktop program's contact grid implements it
// over its live query, the shell implements it over a query result, and
// TMemoryGridView (MemoryGridView.h) holds a grid in memory for tests.
//
// Coordinates: rows are counted from 0 including the fixed rows at the top. Columns
// are addressed two ways: a visible position p (0 .. ColCount-1, hidden columns not
// counted) and the real column that position shows (RealColumn). Cell text,
// attributes and merges are asked for by real column.
//
// Contract with the writers:
//  - Between ExportBegin and ExportEnd the grid's data does not move except on
//    ExportRow(r), after which the cells of row r are those of the record shown
//    there. Fixed rows at the top (the column titles) can be read at any time.
//  - Writers read every cell they write once, and send ExportEnd on every path once
//    ExportBegin was sent, so that the grid gets its controls and position back
//    also when an export fails half-way.
//  - Texts are 8-bit in the ANSI code page (windows-1252), as the grid holds them.
//
// Everything runs on the thread that owns the grid; a view is not shared between
// threads, and one export reads it at a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace exporter {

// A failure the grid's own writers report (a file that cannot be created).
class EGridError : public std::runtime_error {
 public:
  explicit EGridError(const std::string& message) : std::runtime_error(message) {}
};

struct TRgb {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  friend bool operator==(const TRgb&, const TRgb&) = default;
};

// The workbook's cell formats have a TCellFont and a TCellBorder of their own; the
// grid's live in an inline namespace so that the two never share a linker name.
inline namespace grid {

// The font a cell is drawn with. The height is kept in pixels, as the screen font
// has it (negative: the character height without internal leading), together with
// the screen's pixels per inch; the point size is derived from the two, so that the
// HTML writer (points) and the workbook export (twips from pixels) agree.
struct TCellFont {
  std::string Name = "Tahoma";
  int Height = -11;  // pixels; 8 points at 96 pixels per inch
  int PixelsPerInch = 96;
  std::optional<TRgb> Color = TRgb{};
  bool Bold = false;
  bool Italic = false;
  bool StrikeOut = false;
  bool Underline = false;
  friend bool operator==(const TCellFont&, const TCellFont&) = default;

  // Point size, rounded half away from zero: -Height * 72 / PixelsPerInch.
  int Size() const;
  // Sets the height for a point size at the current pixels per inch.
  void SetSize(int points);
};

}  // namespace grid

enum class THorzAlign { Left, Right, Center };
enum class TVertAlign { Top, Middle, Bottom };

inline namespace grid {

// One side of a cell's own border; Width 0 means none.
struct TCellBorder {
  int Width = 0;
  TRgb Color;
  friend bool operator==(const TCellBorder&, const TCellBorder&) = default;
};

}  // namespace grid

// Everything the grid draws a cell with.
struct TCellAttributes {
  TCellFont Font;
  std::optional<TRgb> Background = TRgb{255, 255, 255};  // none: transparent
  THorzAlign HorzAlign = THorzAlign::Left;
  TVertAlign VertAlign = TVertAlign::Middle;
  bool WordWrap = false;
  int Angle = 0;  // text rotation in degrees, counter-clockwise
  bool ReadOnly = false;
  std::array<TCellBorder, 4> Borders{};  // left, top, right, bottom
  friend bool operator==(const TCellAttributes&, const TCellAttributes&) = default;
};

// Where a cell stands in a merge. A base cell spans ExtraCols more columns to its
// right and ExtraRows more rows below (real columns); the cells it covers are
// Hidden and are not written.
struct TCellMerge {
  enum TKind { None, Base, Hidden };
  TKind Kind = None;
  int ExtraCols = 0;
  int ExtraRows = 0;
};

// How the grid prints, for the workbook's page setup.
struct TGridPrintSettings {
  bool Portrait = true;
  bool RepeatFixedRows = false;
  bool RepeatFixedCols = false;
};

class TGridExportView {
 public:
  virtual ~TGridExportView() = default;

  virtual int RowCount() const = 0;
  // Visible columns only.
  virtual int ColCount() const = 0;
  virtual int FixedRows() const = 0;
  virtual int FixedCols() const = 0;
  virtual int FixedFooterRows() const = 0;
  virtual int FixedRightCols() const = 0;
  // The real column shown at visible position p (see TColumnVisibility).
  virtual int RealColumn(int position) const = 0;
  // The number of hidden columns (real columns = ColCount + HiddenColCount).
  virtual int HiddenColCount() const = 0;

  // The saved text of a cell (SavedText.h for the rules).
  virtual std::string SavedText(int realCol, int row) const = 0;
  // The same text without a copy where the grid holds it: valid until the grid's
  // next text read (SavedText or SavedTextView) or row notification. The text may
  // be put in scratch, which the caller keeps between reads so that its buffer is
  // reused. It counts as a read of the cell, as SavedText does.
  virtual std::string_view SavedTextView(int realCol, int row, std::string& scratch) const {
    scratch = SavedText(realCol, row);
    return scratch;
  }
  virtual TCellMerge MergeAt(int realCol, int row) const = 0;
  virtual TCellAttributes CellAttributes(int realCol, int row) const = 0;
  // The background of the fixed cells (the header row).
  virtual TRgb FixedColor() const = 0;
  // Cells may hold line breaks.
  virtual bool Multilinecells() const = 0;
  virtual TGridPrintSettings PrintSettings() const = 0;

  virtual void ExportBegin() = 0;
  virtual void ExportRow(int row) = 0;
  virtual void ExportEnd() = 0;
};

// The grid keeps one visibility flag for each of its first 512 columns; columns from
// 512 on cannot be hidden. Visible position p shows the (p+1)-th visible column.
// When no column is hidden every position shows itself.
class TColumnVisibility {
 public:
  static constexpr int FlagCount = 512;

  explicit TColumnVisibility(int columnCount = 0) { SetColumnCount(columnCount); }
  void SetColumnCount(int columnCount);
  int ColumnCount() const { return FColumnCount; }
  // Columns from FlagCount on stay visible whatever is asked.
  void SetVisible(int realCol, bool visible);
  bool Visible(int realCol) const;
  int VisibleCount() const { return FColumnCount - FHiddenCount; }
  int HiddenCount() const { return FHiddenCount; }
  int RealColumn(int position) const;

 private:
  int FColumnCount = 0;
  int FHiddenCount = 0;
  std::array<bool, FlagCount> FVisible{};
};

// The range of rows and visible positions a writer walks; empty when First > Last.
struct TExportRange {
  int FirstRow = 0;
  int LastRow = -1;
  int FirstPos = 0;
  int LastPos = -1;
  bool Empty() const { return FirstRow > LastRow || FirstPos > LastPos; }
};

// With the fixed cells: every row and position; without them: the fixed rows and
// columns at the top, left, bottom and right are left out.
TExportRange ExportRange(const TGridExportView& view, bool includeFixedCells);

// Sends ExportBegin now and ExportEnd when it goes out of scope (or at End), so that
// a failing export still gives the grid back its state.
class TExportNotifier {
 public:
  explicit TExportNotifier(TGridExportView& view);
  ~TExportNotifier();
  TExportNotifier(const TExportNotifier&) = delete;
  TExportNotifier& operator=(const TExportNotifier&) = delete;
  void Row(int row) { FView.ExportRow(row); }
  // Sends the end notification now; a failure here reaches the caller.
  void End();

 private:
  TGridExportView& FView;
  bool FEnded = false;
};

}  // namespace exporter
