#include "export/GridExportView.h"

#include <algorithm>
#include <cstdlib>

namespace exporter {

namespace {

// a * b / c rounded half away from zero, as the screen font does it.
int MulDiv(int a, int b, int c) {
  if (c == 0) return 0;
  long long product = static_cast<long long>(a) * b;
  long long half = std::llabs(static_cast<long long>(c)) / 2;
  bool negative = (product < 0) != (c < 0);
  long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(c));
  return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace

int TCellFont::Size() const { return -MulDiv(Height, 72, PixelsPerInch); }

void TCellFont::SetSize(int points) { Height = -MulDiv(points, PixelsPerInch, 72); }

void TColumnVisibility::SetColumnCount(int columnCount) {
  FColumnCount = std::max(columnCount, 0);
  FVisible.fill(true);
  FHiddenCount = 0;
}

void TColumnVisibility::SetVisible(int realCol, bool visible) {
  if (realCol < 0 || realCol >= FColumnCount || realCol >= FlagCount) return;
  if (FVisible[realCol] == visible) return;
  FVisible[realCol] = visible;
  FHiddenCount += visible ? -1 : 1;
}

bool TColumnVisibility::Visible(int realCol) const {
  return realCol >= FlagCount || (realCol >= 0 && FVisible[realCol]);
}

int TColumnVisibility::RealColumn(int position) const {
  if (FHiddenCount == 0 || position < 0) return position;
  // Past the flags every column is visible, so the position moves on by the number
  // of hidden columns; mapping it to itself there would write some columns twice
  // and leave the last ones out.
  int seen = 0;
  for (int col = 0; col < FlagCount && col < FColumnCount; ++col) {
    if (FVisible[col] && seen++ == position) return col;
  }
  return position + FHiddenCount;
}

TExportRange ExportRange(const TGridExportView& view, bool includeFixedCells) {
  TExportRange range;
  if (includeFixedCells) {
    range.FirstRow = 0;
    range.LastRow = view.RowCount() - 1;
    range.FirstPos = 0;
    range.LastPos = view.ColCount() - 1;
  } else {
    range.FirstRow = view.FixedRows();
    range.LastRow = view.RowCount() - 1 - view.FixedFooterRows();
    range.FirstPos = view.FixedCols();
    range.LastPos = view.ColCount() - 1 - view.FixedRightCols();
  }
  return range;
}

TExportNotifier::TExportNotifier(TGridExportView& view) : FView(view) { FView.ExportBegin(); }

TExportNotifier::~TExportNotifier() {
  if (FEnded) return;
  // Reached only while an export is failing: the grid is given back its state, and
  // the original error, not one of the end notification, goes on to the caller.
  try {
    FView.ExportEnd();
  } catch (...) {
  }
}

void TExportNotifier::End() {
  FEnded = true;
  FView.ExportEnd();
}

}  // namespace exporter
