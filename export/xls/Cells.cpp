/*
 * Keeps the cells of a sheet by row and column, turns values into records and writes them out.
 * Edits through SetValue and SetFormula go through Place, which replaces the old cell, keeps the
 * column range of the ROW record up to date and drops rows that are no longer needed. Loaded
 * records go straight into the table, so a row may have cells but no ROW; PrepareSave adds it.
 * Save and TotalSize come after that, since the used range and the ROW records written depend on
 * it.
 */
#include "export/xls/Cells.h"

#include <algorithm>

#include "export/xls/SST.h"
#include "export/xls/XlsError.h"
#include "export/xls/XlsText.h"
#include "platform/core/ByteOrder.h"

namespace exporter {

using platform::WriteU16;
using platform::WriteU32;

namespace {
// The last resort of DefaultFormat, equal to TXlsFormats::DefaultXF.
constexpr uint16_t DefaultXF = 15;

// For lower_bound, which finds the first cell at or after a column; it works only while the cells
// of a row are in ascending column order.
auto ColumnLess = [](const std::unique_ptr<TCellRecord>& c, int column) { return c->Column() < column; };
}  // namespace

// Creates the entry when missing; the caller must have checked the row. All 65536 slots are made
// on the first use and not resized until Clear, so an empty sheet costs little. Entries sit behind
// pointers, and a reference to one holds until that row is erased or the table cleared.
TCells::TRowEntry& TCells::TRowTable::operator[](int row) {
  if (FSlots.empty()) FSlots.resize(MaxRow + 1);
  auto& slot = FSlots[static_cast<size_t>(row)];
  if (!slot) {
    slot = std::make_unique<TRowEntry>();
    ++FCount;
    FHigh = std::max(FHigh, row);
  }
  return *slot;
}

TCells::TRowEntry* TCells::TRowTable::Find(int row) const {
  // FHigh is -1 for an empty table, so this test also guards against indexing FSlots before it has
  // been sized.
  if (row < 0 || row > FHigh) return nullptr;
  return FSlots[static_cast<size_t>(row)].get();
}

// When the highest row goes, FHigh moves down to the next used one: with rows 3 and 10, erasing 10
// gives 3, and erasing 3 then gives -1.
void TCells::TRowTable::Erase(int row) {
  if (!Find(row)) return;
  FSlots[static_cast<size_t>(row)].reset();
  --FCount;
  while (FHigh >= 0 && !FSlots[static_cast<size_t>(FHigh)]) --FHigh;
}

void TCells::TRowTable::Clear() {
  FSlots.clear();
  FCount = 0;
  FHigh = -1;
}

int TCells::TRowTable::Last() const { return FHigh; }

void TCells::Check(int row, int column) {
  if (row < 0 || row > MaxRow) RaiseXls(msg::InvalidRow, {row});
  if (column < 0 || column > MaxColumn) RaiseXls(msg::InvalidColumn, {column});
}

// An entry can lack its ROW when only cells were loaded for it.
TCells::TRowEntry& TCells::EnsureRow(int row) {
  TRowEntry& e = FRows[row];
  if (!e.Row) e.Row = TRowRecord::Create(static_cast<uint16_t>(row));
  return e;
}

const TRowRecord* TCells::Row(int row) const {
  const TRowEntry* e = FRows.Find(row);
  return e ? e->Row.get() : nullptr;
}

const TCellRecord* TCells::Cell(int row, int column) const {
  const TRowEntry* e = FRows.Find(row);
  if (!e) return nullptr;
  const auto& cells = e->Cells;
  auto c = std::lower_bound(cells.begin(), cells.end(), column, ColumnLess);
  return c != cells.end() && (*c)->Column() == column ? c->get() : nullptr;
}

int TCells::CellFormat(int row, int column) const {
  const TCellRecord* c = Cell(row, column);
  return c ? c->FormatIndex() : -1;
}

int TCells::RowFormat(int row) const {
  const TRowRecord* r = Row(row);
  return r && (r->Options() & TRowRecord::OwnFormat) ? r->FormatIndex() : -1;
}

// The first COLINFO covering the column wins. Records under 10 bytes are passed over before their
// fields are read.
int TCells::ColumnFormat(int column) const {
  for (size_t i = 0; i < FColInfos.Count(); ++i) {
    const auto& ci = static_cast<const TColInfoRecord&>(FColInfos[i]);
    if (ci.Data().size() >= 10 && ci.FirstColumn() <= column && column <= ci.LastColumn()) return ci.FormatIndex();
  }
  return -1;
}

// The row goes before the column: with XF 20 on the row and 30 on the column, the result is 20.
uint16_t TCells::DefaultFormat(int row, int column) const {
  if (int f = RowFormat(row); f >= 0) return static_cast<uint16_t>(f);
  if (int f = ColumnFormat(column); f >= 0) return static_cast<uint16_t>(f);
  return DefaultXF;
}

size_t TCells::CellCount() const {
  size_t n = 0;
  FRows.ForEach([&](int, const TRowEntry& e) { n += e.Cells.size(); });
  return n;
}

uint8_t TCells::MaxOutlineLevel() const {
  uint8_t level = 0;
  FRows.ForEach([&](int, const TRowEntry& e) {
    if (e.Row) level = std::max(level, e.Row->OutlineLevel());
  });
  return level;
}

// The visitor may change a cell but not its column, because lookups search by column order.
void TCells::ForEachCell(const std::function<void(TCellRecord&)>& visit) {
  FRows.ForEach([&](int, TRowEntry& e) {
    for (auto& c : e.Cells) visit(*c);
  });
}

// Puts a cell in its place, or with a null cell only removes what is there. Row and column must
// have been checked, and a given cell must carry the same position.
void TCells::Place(int row, int column, std::unique_ptr<TCellRecord> cell) {
  TRowEntry& e = EnsureRow(row);
  auto& cells = e.Cells;
  auto it = std::lower_bound(cells.begin(), cells.end(), column, ColumnLess);
  if (it != cells.end() && (*it)->Column() == column) it = cells.erase(it);  // releases its string
  if (cell) {
    const bool wasEmpty = cells.empty();
    cells.insert(it, std::move(cell));
    const auto c = static_cast<uint16_t>(column);
    // The range only grows while the row has cells: 2 to 6 (last + 1) becomes 2 to 9 when a cell
    // arrives in column 8. For a row that was empty it starts afresh, so old limits do not linger.
    const uint16_t first = wasEmpty ? c : std::min(e.Row->FirstColumn(), c);
    const uint16_t last =
        wasEmpty ? static_cast<uint16_t>(c + 1) : std::max<uint16_t>(e.Row->LastColumnPlusOne(), c + 1);
    e.Row->SetColumns(first, last);
    return;
  }
  // Other cells remain, and the column range is left as it was, even if the removed cell was at
  // its edge.
  if (!cells.empty()) return;
  e.Row->SetColumns(0, 0);
  // The entry e refers to is destroyed here and must not be used below.
  if (e.Row->IsPlain()) FRows.Erase(row);
  // Trailing rows without cells and without settings of their own are not kept.
  while (!FRows.Empty()) {
    // Clearing one row can release several: if rows 7 to 9 are plain and empty and the only cell
    // of row 10 goes, all four are dropped. The loop stops at the first row with cells or
    // settings.
    const int last = FRows.Last();
    const TRowEntry* t = FRows.Find(last);
    if (!t->Cells.empty() || (t->Row && !t->Row->IsPlain())) break;
    FRows.Erase(last);
  }
}

void TCells::SetValue(int row, int column, const TCellValue& value, std::optional<uint16_t> xf) {
  Check(row, column);
  // A fresh ROW has no format of its own, so it does not affect DefaultFormat below. If no cell
  // results, Place removes the row again as long as it is plain.
  EnsureRow(row);
  const uint16_t defaultXF = DefaultFormat(row, column);
  const int existing = CellFormat(row, column);
  // An explicit format comes first, then that of the cell being replaced, then the default of the
  // place, so a new value keeps the old look.
  const uint16_t format = xf ? *xf : existing >= 0 ? static_cast<uint16_t>(existing) : defaultXF;
  const auto r = static_cast<uint16_t>(row), c = static_cast<uint16_t>(column);
  std::unique_ptr<TCellRecord> cell;
  auto number = [&](double x) -> std::unique_ptr<TCellRecord> {
    // 1.23 fits an RK and takes 10 bytes; 1.0 / 3 does not and becomes a 14-byte NUMBER.
    if (auto rk = EncodeRK(x)) return TRKRecord::Create(r, c, format, *rk);
    return TNumberRecord::Create(r, c, format, x);
  };
  switch (value.Kind) {
    // Beyond 2^53 an integer may be rounded to the nearest double.
    case TCellValue::TKind::Integer: cell = number(static_cast<double>(value.Integer)); break;
    case TCellValue::TKind::Float:
    case TCellValue::TKind::Currency: cell = number(value.Float); break;
    case TCellValue::TKind::Boolean: cell = TBoolErrRecord::Create(r, c, format, value.Boolean); break;
    case TCellValue::TKind::String:
      if (!value.Text.empty()) {
        const std::u16string text = Utf8ToUtf16(value.Text);
        // The record's constructor adds no reference while its destructor releases one, so the
        // record takes over the one that comes with this entry.
        const uint32_t entry = FSST.AddString(text);
        cell = std::make_unique<TLabelSSTRecord>(r, c, format, FSST, entry);
        break;
      }
      [[fallthrough]];
    case TCellValue::TKind::Empty:
    case TCellValue::TKind::Null:
      // With default 15, XF 20 leaves a BLANK, while XF 15 leaves the cell null and Place just
      // clears the position.
      if (format != defaultXF) cell = TBlankRecord::Create(r, c, format);
      break;
  }
  Place(row, column, std::move(cell));
}

void TCells::SetFormula(int row, int column, const std::vector<uint8_t>& expression, std::optional<uint16_t> xf) {
  Check(row, column);
  EnsureRow(row);
  const uint16_t format = xf ? *xf : DefaultFormat(row, column);
  // The replaced cell is destroyed with what it owns, be it a string reference or the trailers of
  // an earlier formula.
  Place(row, column,
        TFormulaRecord::Create(static_cast<uint16_t>(row), static_cast<uint16_t>(column), format, expression));
}

// An existing cell is changed in place and keeps its value. Elsewhere the call becomes an empty
// value with this format, so nothing is stored when xf is already the default there.
void TCells::SetFormat(int row, int column, uint16_t xf) {
  Check(row, column);
  if (TRowEntry* e = FRows.Find(row)) {
    auto& cells = e->Cells;
    auto c = std::lower_bound(cells.begin(), cells.end(), column, ColumnLess);
    if (c != cells.end() && (*c)->Column() == column) {
      (*c)->SetFormatIndex(xf);
      return;
    }
  }
  SetValue(row, column, TCellValue::Empty(), xf);
}

void TCells::AddLoadedCell(std::unique_ptr<TCellRecord> cell) {
  const int row = cell->Row(), column = cell->Column();
  Check(row, column);
  auto& cells = FRows[row].Cells;
  // Cells in ascending column order are simply appended; the search below is for those out of
  // order or repeated.
  if (cells.empty() || cells.back()->Column() < column) {
    cells.push_back(std::move(cell));
    return;
  }
  auto it = std::lower_bound(cells.begin(), cells.end(), column, ColumnLess);
  if (it != cells.end() && (*it)->Column() == column)
    *it = std::move(cell);  // a later record wins
  else
    cells.insert(it, std::move(cell));
}

void TCells::AddLoadedRow(std::unique_ptr<TRowRecord> row) {
  // The size is tested before the fields are used. The row number needs no Check, as 16 bits
  // cannot exceed MaxRow. Cells already loaded for the row stay, so the ROW may come before or
  // after them.
  if (row->Data().size() < TRowRecord::Size) RaiseXls(msg::ErrorReading);
  row->ClearUnused();
  const int index = row->Row();
  FRows[index].Row = std::move(row);
}

void TCells::PrepareSave() {
  FRows.ForEach([&](int index, TRowEntry& e) {
    if (e.Row || e.Cells.empty()) return;
    e.Row = TRowRecord::Create(static_cast<uint16_t>(index));
    // Cells are in column order, so the first and last give the range: columns 3 and 7 give 3 and
    // 8.
    e.Row->SetColumns(e.Cells.front()->Column(), static_cast<uint16_t>(e.Cells.back()->Column() + 1));
  });
}

TCells::TUsedRange TCells::UsedRange() const {
  TUsedRange u;
  bool any = false;
  uint16_t firstCol = 0xFFFF, lastPlusOne = 0;
  FRows.ForEach([&](int index, const TRowEntry& e) {
    // Only ROW records are consulted, not cells, hence the need for PrepareSave beforehand.
    if (!e.Row) return;
    if (!any) u.FirstRow = static_cast<uint32_t>(index);
    any = true;
    u.LastRowPlusOne = static_cast<uint32_t>(index) + 1;
    firstCol = std::min(firstCol, e.Row->FirstColumn());
    lastPlusOne = std::max(lastPlusOne, e.Row->LastColumnPlusOne());
  });
  if (!any) return u;
  u.FirstColumn = firstCol;
  // If the rows all have an empty range, the result still spans one column, the same as the
  // default for a sheet without rows.
  const uint16_t lastCol = lastPlusOne > 0 ? static_cast<uint16_t>(lastPlusOne - 1) : 0;
  u.LastColumnPlusOne = static_cast<uint16_t>(lastCol + 1);
  return u;
}

// Collects runs of neighbouring RK or BLANK cells with no column gap and writes each as one
// record; a single cell or another kind is written by itself.
void TCells::WriteRow(TByteSink& sink, const TRowEntry& e) const {
  const auto& cells = e.Cells;
  size_t i = 0;
  while (i < cells.size()) {
    const uint16_t id = cells[i]->Id();
    size_t j = i + 1;
    if (id == rid::RK || id == rid::Blank) {
      while (j < cells.size() && cells[j]->Id() == id && cells[j]->Column() == cells[j - 1]->Column() + 1) ++j;
    }
    if (j - i < 2) {
      cells[i]->Write(sink);
      i = j;
      continue;
    }
    const bool rk = id == rid::RK;
    // Three RK cells give 4 + 3 * 6 + 2 = 24 bytes and three BLANK cells 4 + 3 * 2 + 2 = 12. The
    // XF is stored per cell, so a run may mix formats.
    std::vector<uint8_t> data(4);
    WriteU16(&data[0], cells[i]->Row());
    WriteU16(&data[2], cells[i]->Column());
    for (size_t k = i; k < j; ++k) {
      uint8_t item[6];
      WriteU16(item, cells[k]->FormatIndex());
      if (rk) WriteU32(item + 2, static_cast<const TRKRecord&>(*cells[k]).RK());
      data.insert(data.end(), item, item + (rk ? 6 : 2));
    }
    uint8_t last[2];
    WriteU16(last, cells[j - 1]->Column());
    data.insert(data.end(), last, last + 2);
    sink.WriteRecord(rk ? rid::MulRk : rid::MulBlank, data.data(), data.size());
    i = j;
  }
}

void TCells::Save(TByteSink& sink) const {
  const TUsedRange u = UsedRange();
  uint8_t dim[14] = {};
  WriteU32(dim + 0, u.FirstRow);
  WriteU32(dim + 4, u.LastRowPlusOne);
  WriteU16(dim + 8, u.FirstColumn);
  WriteU16(dim + 10, u.LastColumnPlusOne);
  sink.WriteRecord(rid::Dimensions, dim, sizeof dim);

  std::vector<const TRowEntry*> block;
  auto flush = [&] {
    for (const TRowEntry* e : block) {
      if (!e->Row) continue;
      // A copy is adjusted, so saving leaves the stored record alone. The end is never written
      // below the start.
      TRowRecord row(*e->Row);
      const uint16_t first = std::max(row.FirstColumn(), u.FirstColumn);
      const uint16_t last = std::min(row.LastColumnPlusOne(), u.LastColumnPlusOne);
      row.SetColumns(first, std::max(first, last));
      row.Write(sink);
    }
    // The cells follow only after the ROW records of the whole block.
    for (const TRowEntry* e : block) WriteRow(sink, *e);
    block.clear();
  };
  FRows.ForEach([&](int, const TRowEntry& e) {
    block.push_back(&e);
    if (block.size() == RowBlock) flush();
  });
  // Writes the last block, which may hold fewer than 32 rows or none.
  flush();
}

// Runs the real Save, so merged runs and DIMENSIONS are counted just as they will be written.
uint64_t TCells::TotalSize() const {
  TByteSink counter(true);
  Save(counter);
  return counter.Position();
}

}  // namespace exporter
