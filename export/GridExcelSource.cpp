/*
 * Answers the workbook export's questions from the grid's view, translating merges, attributes and
 * colours into the plain structs of the header. Each answer is read from the view at the time of
 * the call; nothing is cached. The notifier is the only state: Begin creates it, Row goes through
 * it and End destroys it.
 */
#include "export/GridExcelSource.h"

#include "export/GridExportView.h"

namespace exporter {

namespace {

// Red 255, green 128, blue 0 give 0xFF8000.
uint32_t Rgb(const TRgb& c) { return (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue; }

}  // namespace

void RaiseGridError(const std::string& message) { throw EGridError(message); }

// Only the reference is kept, and destruction may still notify the view, so the view must outlive
// this object.
TGridExcelSource::TGridExcelSource(TGridExportView& view) : FView(view) {}

// Defined here because the header only declares TExportNotifier, and the unique_ptr needs the
// whole type to delete it.
TGridExcelSource::~TGridExcelSource() = default;

int TGridExcelSource::RowCount() const { return FView.RowCount(); }
int TGridExcelSource::ColCount() const { return FView.ColCount(); }
int TGridExcelSource::HiddenColCount() const { return FView.HiddenColCount(); }
int TGridExcelSource::RealColumn(int position) const { return FView.RealColumn(position); }
std::string TGridExcelSource::SavedText(int realCol, int row) const { return FView.SavedText(realCol, row); }

TGridCellSpan TGridExcelSource::Span(int realCol, int row) const {
  const TCellMerge merge = FView.MergeAt(realCol, row);
  TGridCellSpan span;
  span.Kind = merge.Kind == TCellMerge::Base     ? TGridCellSpan::Base
              : merge.Kind == TCellMerge::Hidden ? TGridCellSpan::Hidden
                                                 : TGridCellSpan::None;
  span.ExtraCols = merge.ExtraCols;
  span.ExtraRows = merge.ExtraRows;
  return span;
}

TGridCellLook TGridExcelSource::Look(int realCol, int row) const {
  const TCellAttributes a = FView.CellAttributes(realCol, row);
  TGridCellLook look;
  look.FontName = a.Font.Name;
  look.FontHeight = a.Font.Height;
  look.PixelsPerInch = a.Font.PixelsPerInch;
  // A font without a colour leaves the field empty, which keeps it distinct from black.
  if (a.Font.Color) look.FontColor = Rgb(*a.Font.Color);
  look.Bold = a.Font.Bold;
  look.Italic = a.Font.Italic;
  look.StrikeOut = a.Font.StrikeOut;
  look.Underline = a.Font.Underline;
  if (a.Background) look.Background = Rgb(*a.Background);
  look.HorzAlign = a.HorzAlign == THorzAlign::Right    ? TGridCellLook::Right
                   : a.HorzAlign == THorzAlign::Center ? TGridCellLook::Center
                                                       : TGridCellLook::Left;
  look.VertAlign = a.VertAlign == TVertAlign::Top      ? TGridCellLook::Top
                   : a.VertAlign == TVertAlign::Bottom ? TGridCellLook::Bottom
                                                       : TGridCellLook::Middle;
  look.WordWrap = a.WordWrap;
  look.Angle = a.Angle;
  look.ReadOnly = a.ReadOnly;
  // Both arrays run left, top, right, bottom, so the index carries over unchanged.
  for (size_t i = 0; i < a.Borders.size(); ++i) look.Borders[i] = {a.Borders[i].Width, Rgb(a.Borders[i].Color)};
  return look;
}

bool TGridExcelSource::PrintsPortrait() const { return FView.PrintSettings().Portrait; }

bool TGridExcelSource::RepeatsFixedCells() const {
  const TGridPrintSettings print = FView.PrintSettings();
  return print.RepeatFixedRows || print.RepeatFixedCols;
}

// The notifier's constructor sends ExportBegin. If that throws on the first Begin, FNotifier stays
// null and no end notification follows.
void TGridExcelSource::Begin() { FNotifier = std::make_unique<TExportNotifier>(FView); }

// Valid only between Begin and End, since the notifier is used without a null check.
void TGridExcelSource::Row(int row) { FNotifier->Row(row); }

void TGridExcelSource::End() {
  // An error from ExportEnd reaches the caller here. The notifier has already marked itself ended,
  // so its destructor does not send a second one. Without a notifier, End does nothing.
  if (FNotifier) FNotifier->End();
  FNotifier.reset();
}

}  // namespace exporter
