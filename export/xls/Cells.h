// The cell store of a worksheet: ROW records and the cells of every row.
//
// Rows are kept by index, each with its ROW record (when it has one) and its cells
// in column order. Values become records as follows: empty and null a BLANK only
// when the format differs from the cell's default, numbers an RK when one of the
// four RK encodings holds them exactly and a NUMBER otherwise, non-empty texts a
// LABELSST through the shared string table, booleans a BOOLERR. Saving writes
// DIMENSIONS and then the rows in blocks of 32 (their ROW records, then their cells),
// with runs of adjacent RK cells as MULRK and of BLANK cells as MULBLANK:
//   DIMENSIONS 0 first row (32)  4 last row + 1 (32)  8 first column  10 last column + 1  12 0
//   MULRK      0 row  2 first column  4 (XF, RK) per cell, 6 bytes each  then the last column
//   MULBLANK   0 row  2 first column  4 XF per cell, 2 bytes each  then the last column
// No DBCELL or INDEX records are written. Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/xls/CellRecords.h"

namespace exporter {

class TSST;
class TBaseRecordList;

struct TCellValue {
  enum class TKind { Empty, Null, Integer, Float, Currency, String, Boolean };
  TKind Kind = TKind::Empty;
  int64_t Integer = 0;
  double Float = 0;  // also the value of a currency
  std::string Text;  // UTF-8
  bool Boolean = false;

  static TCellValue Empty() { return {}; }
  static TCellValue Null() { return Make(TKind::Null); }
  static TCellValue Int(int64_t v) {
    TCellValue r = Make(TKind::Integer);
    r.Integer = v;
    return r;
  }
  static TCellValue Number(double v) {
    TCellValue r = Make(TKind::Float);
    r.Float = v;
    return r;
  }
  static TCellValue Money(double v) {
    TCellValue r = Make(TKind::Currency);
    r.Float = v;
    return r;
  }
  static TCellValue Str(std::string v) {
    TCellValue r = Make(TKind::String);
    r.Text = std::move(v);
    return r;
  }
  static TCellValue Bool(bool v) {
    TCellValue r = Make(TKind::Boolean);
    r.Boolean = v;
    return r;
  }

 private:
  static TCellValue Make(TKind kind) {
    TCellValue r;
    r.Kind = kind;
    return r;
  }
};

class TCells {
 public:
  static constexpr int MaxRow = 65535, MaxColumn = 255;
  static constexpr size_t RowBlock = 32;

  // The shared strings and the sheet's COLINFO records are borrowed.
  TCells(TSST& sst, const TBaseRecordList& colInfos) : FSST(sst), FColInfos(colInfos) {}
  TCells(const TCells&) = delete;
  TCells& operator=(const TCells&) = delete;

  void SetValue(int row, int column, const TCellValue& value, std::optional<uint16_t> xf = std::nullopt);
  // expression: the 16-bit token count and the tokens, as the formula parser makes them.
  void SetFormula(int row, int column, const std::vector<uint8_t>& expression,
                  std::optional<uint16_t> xf = std::nullopt);
  // Gives the cell this format; a place without a cell gets a BLANK carrying it.
  void SetFormat(int row, int column, uint16_t xf);

  const TCellRecord* Cell(int row, int column) const;
  int CellFormat(int row, int column) const;  // -1 without a cell
  int RowFormat(int row) const;               // -1 without a ROW of its own format
  int ColumnFormat(int column) const;         // -1 without a COLINFO covering it
  uint16_t DefaultFormat(int row, int column) const;
  const TRowRecord* Row(int row) const;
  size_t RowCount() const { return FRows.Size(); }
  size_t CellCount() const;
  uint8_t MaxOutlineLevel() const;
  // Every cell, row by row in column order.
  void ForEachCell(const std::function<void(TCellRecord&)>& visit);

  // Loading: records as read (LABELSST already bound to its string).
  void AddLoadedCell(std::unique_ptr<TCellRecord> cell);
  void AddLoadedRow(std::unique_ptr<TRowRecord> row);
  void Clear() { FRows.Clear(); }

  // Gives every row with cells its ROW record; call before TotalSize and Save.
  void PrepareSave();
  void Save(TByteSink& sink) const;
  uint64_t TotalSize() const;

 private:
  struct TRowEntry {
    std::unique_ptr<TRowRecord> Row;
    std::vector<std::unique_ptr<TCellRecord>> Cells;  // ascending columns
  };
  // Rows by index: one slot per possible row, so that finding a row costs nothing.
  class TRowTable {
   public:
    TRowEntry& operator[](int row);
    TRowEntry* Find(int row) const;
    void Erase(int row);
    void Clear();
    size_t Size() const { return FCount; }
    bool Empty() const { return FCount == 0; }
    int Last() const;  // -1 when empty
    template <class F>
    void ForEach(F&& visit) const {
      for (int r = 0; r <= FHigh; ++r)
        if (const TRowEntry* e = FSlots[static_cast<size_t>(r)].get()) visit(r, *e);
    }
    template <class F>
    void ForEach(F&& visit) {
      for (int r = 0; r <= FHigh; ++r)
        if (TRowEntry* e = FSlots[static_cast<size_t>(r)].get()) visit(r, *e);
    }

   private:
    std::vector<std::unique_ptr<TRowEntry>> FSlots;
    size_t FCount = 0;
    int FHigh = -1;  // no row above it is used
  };
  static void Check(int row, int column);
  TRowEntry& EnsureRow(int row);
  void Place(int row, int column, std::unique_ptr<TCellRecord> cell);
  void WriteRow(TByteSink& sink, const TRowEntry& entry) const;
  struct TUsedRange {
    uint32_t FirstRow = 0, LastRowPlusOne = 0;
    uint16_t FirstColumn = 0, LastColumnPlusOne = 1;
  };
  TUsedRange UsedRange() const;

  TSST& FSST;
  const TBaseRecordList& FColInfos;
  TRowTable FRows;
};

}  // namespace exporter
