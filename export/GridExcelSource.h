// The grid as the workbook export reads it.
//
// The grid's drawing attributes and the workbook's cell formats both have a font
// and a border type of their own; this unit is the only place that sees the grid's,
// and hands the export plain values instead (colours as 0xRRGGBB), so that the
// workbook side never includes the grid's view. It also owns the begin and end
// notifications: once Begin was sent, End is sent when the source goes away,
// whatever happened in between. Used by one export on the grid's thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace exporter {

class TGridExportView;
class TExportNotifier;

struct TGridCellLook {
  enum THorz { Left, Right, Center };
  enum TVert { Top, Middle, Bottom };
  struct TBorder {
    int Width = 0;
    uint32_t Color = 0;
    friend bool operator==(const TBorder&, const TBorder&) = default;
  };

  std::string FontName;
  int FontHeight = 0;  // pixels, negative for a character height
  int PixelsPerInch = 96;
  std::optional<uint32_t> FontColor;
  bool Bold = false, Italic = false, StrikeOut = false, Underline = false;
  std::optional<uint32_t> Background;  // none: transparent
  THorz HorzAlign = Left;
  TVert VertAlign = Middle;
  bool WordWrap = false;
  int Angle = 0;
  bool ReadOnly = false;
  std::array<TBorder, 4> Borders{};  // left, top, right, bottom
  friend bool operator==(const TGridCellLook&, const TGridCellLook&) = default;
};

struct TGridCellSpan {
  enum TKind { None, Base, Hidden };
  TKind Kind = None;
  int ExtraCols = 0;
  int ExtraRows = 0;
};

class TGridExcelSource {
 public:
  explicit TGridExcelSource(TGridExportView& view);
  ~TGridExcelSource();
  TGridExcelSource(const TGridExcelSource&) = delete;
  TGridExcelSource& operator=(const TGridExcelSource&) = delete;

  int RowCount() const;
  int ColCount() const;
  int HiddenColCount() const;
  int RealColumn(int position) const;
  std::string SavedText(int realCol, int row) const;
  TGridCellSpan Span(int realCol, int row) const;
  TGridCellLook Look(int realCol, int row) const;
  bool PrintsPortrait() const;
  bool RepeatsFixedCells() const;

  void Begin();
  void Row(int row);
  void End();

 private:
  TGridExportView& FView;
  std::unique_ptr<TExportNotifier> FNotifier;
};

// The error of an export without a grid, raised as the grid's writers raise theirs.
inline constexpr const char* NoGridMessage = "There is no StringGrid assigned to this component";
[[noreturn]] void RaiseGridError(const std::string& message);

}  // namespace exporter
