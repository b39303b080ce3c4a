// The cell store: which record a value becomes, RK encodings, row bookkeeping,
// DIMENSIONS, ROW blocks and MULRK/MULBLANK on save.
#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "RecordTestTools.h"
#include "export/xls/BaseRecords.h"
#include "export/xls/Cells.h"
#include "export/xls/SST.h"
#include "export/xls/SharedFormula.h"
#include "export/xls/XlsError.h"
#include "platform/core/ByteOrder.h"

using namespace exporter;
using platform::ReadU16;
using platform::ReadU32;
using xlstest::Records;

namespace {

// Gives the message of an EXlsError, or a fixed text when nothing is thrown, so that both outcomes
// can be compared as strings. Exceptions of other types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EXlsError& e) {
    return e.what();
  }
  return "(no error)";
}

// An RK value keeps the upper 30 bits of a double and uses the two lowest bits as flags. For a
// number whose remaining bits are zero, this upper half is therefore already its RK encoding.
uint32_t High32(double x) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(x) >> 32); }

// A cell store with the two objects it is built on. They are declared before the cells, so they
// are constructed first and destroyed last.
struct TStore {
  TSST sst;
  TBaseRecordList colInfos;
  TCells cells{sst, colInfos};
  std::vector<xlstest::TRecord> Saved() {
    // PrepareSave comes before both Save and TotalSize. The size announced must equal the bytes
    // written, which each test that saves checks here in passing.
    cells.PrepareSave();
    TByteSink sink;
    cells.Save(sink);
    EXPECT_EQ(sink.Position(), cells.TotalSize());
    return Records(sink.Bytes());
  }
};

}  // namespace

// The encodings are tried in this order: plain double, 30-bit integer (+2), double of the value
// times 100 (+1), integer of the value times 100 (+3). 1234 fits the double form, but 1234567 is
// odd and has too many significant bits, so it becomes 1234567 * 4 + 2. 12.34 is held as 1234 with
// flag 1. 536870912 is one above the largest 30-bit integer, yet as a power of two it fits as a
// double.
TEST(XlsCells, NumbersTakeTheFirstRKEncodingThatHoldsThem) {
  struct TCase {
    double x;
    std::optional<uint32_t> rk;
  } cases[] = {
      {0.5, High32(0.5)},
      {1234, High32(1234.0)},
      {1234567, 1234567u * 4 + 2},
      {-5, High32(-5.0)},
      {-1234567, static_cast<uint32_t>(-1234567 * 4 + 2)},
      {0.1, High32(10.0) + 1},
      {12.34, High32(1234.0) + 1},
      {12345.67, 1234567u * 4 + 3},
      {536870912.0, High32(536870912.0)},
      {1.0 / 3, std::nullopt},
      {1e12, std::nullopt},
      {1234567.891, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    const auto rk = EncodeRK(c.x);
    EXPECT_EQ(rk, c.rk);
    if (rk) {
      // The comparison is exact: an encoding may be used only if decoding gives back the very same
      // double, also after the division by 100.
      EXPECT_EQ(DecodeRK(*rk), c.x);
    }
  }
}

// Empty values and empty texts leave a record only when they carry a format other than the
// default, here 15. Giving 15 explicitly counts as the default too. The integer 2 to the power 40
// still becomes an RK, through the double form.
TEST(XlsCells, EachValueBecomesItsRecord) {
  struct TCase {
    const char* what;
    TCellValue value;
    std::optional<uint16_t> xf;
    uint16_t id;  // 0: no record
  } cases[] = {
      {"integer", TCellValue::Int(7), {}, rid::RK},
      {"huge integer", TCellValue::Int(int64_t{1} << 40), {}, rid::RK},
      {"third", TCellValue::Number(1.0 / 3), {}, rid::Number},
      {"money", TCellValue::Money(12.5), {}, rid::RK},
      {"text", TCellValue::Str("Ada"), {}, rid::LabelSST},
      {"empty text", TCellValue::Str(""), {}, 0},
      {"empty text, own format", TCellValue::Str(""), 20, rid::Blank},
      {"empty", TCellValue::Empty(), {}, 0},
      {"null, own format", TCellValue::Null(), 21, rid::Blank},
      {"empty, default format given", TCellValue::Empty(), 15, 0},
      {"boolean", TCellValue::Bool(false), {}, rid::BoolErr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh store for each case, so that a row count of 0 can only come from this one
    // assignment.
    TStore s;
    s.cells.SetValue(3, 4, c.value, c.xf);
    const TCellRecord* cell = s.cells.Cell(3, 4);
    if (c.id == 0) {
      EXPECT_EQ(cell, nullptr);
      EXPECT_EQ(s.cells.RowCount(), 0u) << "a row left without cells is dropped";
      continue;
    }
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Id(), c.id);
    EXPECT_EQ(cell->FormatIndex(), c.xf.value_or(15));
    EXPECT_EQ(s.cells.Row(3)->FirstColumn(), 4);
    EXPECT_EQ(s.cells.Row(3)->LastColumnPlusOne(), 5);
  }
}

TEST(XlsCells, ReplacingATextReleasesItsSharedString) {
  TStore s;
  s.cells.SetValue(0, 0, TCellValue::Str("old"));
  s.cells.SetValue(0, 1, TCellValue::Str("old"));
  // Both cells hold the same text and so share one entry; its count is the number of cells using
  // it. The cast relies on a text having become a LABELSST record.
  const uint32_t entry = static_cast<const TLabelSSTRecord*>(s.cells.Cell(0, 0))->Entry();
  EXPECT_EQ(s.sst.RefCount(entry), 2u);
  s.cells.SetValue(0, 0, TCellValue::Int(1));
  EXPECT_EQ(s.sst.RefCount(entry), 1u);
  s.cells.SetValue(0, 1, TCellValue::Empty());
  EXPECT_EQ(s.sst.RefCount(entry), 0u);
  // A count of 0 does not yet remove the string, this call does.
  s.sst.RemoveUnused();
  EXPECT_EQ(s.sst.Count(), 0u);
  // The row keeps the one cell left; its columns shrink only when it has none.
  EXPECT_EQ(s.cells.Row(0)->FirstColumn(), 0);
  s.cells.SetValue(0, 0, TCellValue::Empty());
  EXPECT_EQ(s.cells.Row(0), nullptr);
}

TEST(XlsCells, TheDefaultFormatComesFromTheRowThenTheColumn) {
  TStore s;
  std::vector<uint8_t> colinfo(12, 0);
  // Bytes 0-1 of COLINFO are the first column, 2-3 the last one, inclusive, and 6-7 the format.
  // Column 1 lies outside the range and falls back to 15.
  colinfo[0] = 2;  // columns 2..3
  colinfo[2] = 3;
  colinfo[6] = 22;  // format 22
  s.colInfos.Add(std::make_unique<TColInfoRecord>(rid::ColInfo, colinfo));
  EXPECT_EQ(s.cells.DefaultFormat(0, 1), 15);
  EXPECT_EQ(s.cells.DefaultFormat(0, 3), 22);
  s.cells.SetValue(0, 3, TCellValue::Empty());
  EXPECT_EQ(s.cells.Cell(0, 3), nullptr) << "the column's own format is the default: no BLANK";
  s.cells.SetValue(0, 3, TCellValue::Int(5));
  EXPECT_EQ(s.cells.CellFormat(0, 3), 22);
  // A row with its own format wins over the column.
  std::vector<uint8_t> row(16, 0);
  row[6] = 255;
  // Bit 0x80 of byte 12 says that the row has a format of its own, which stands in bytes 14-15.
  // The cell already in row 0 survives the loading of this record, as the last check shows.
  row[12] = 0x80;
  row[13] = 0x01;
  row[14] = 30;
  s.cells.AddLoadedRow(std::make_unique<TRowRecord>(rid::Row, row));
  EXPECT_EQ(s.cells.RowFormat(0), 30);
  EXPECT_EQ(s.cells.DefaultFormat(0, 3), 30);
  s.cells.SetValue(0, 2, TCellValue::Str("x"));
  EXPECT_EQ(s.cells.CellFormat(0, 2), 30);
  // An existing cell keeps its format when no format is given.
  s.cells.SetValue(0, 3, TCellValue::Str("y"));
  EXPECT_EQ(s.cells.CellFormat(0, 3), 22);
}

// Rows run from 0 to 65535 and columns from 0 to 255. Values and formulas go through the same
// check, and the far corner is still accepted.
TEST(XlsCells, AddressesOutsideTheSheetAreRefused) {
  TStore s;
  EXPECT_EQ(ErrorOf([&] { s.cells.SetValue(65536, 0, TCellValue::Int(1)); }), "Invalid Row (65536)");
  EXPECT_EQ(ErrorOf([&] { s.cells.SetValue(-1, 0, TCellValue::Int(1)); }), "Invalid Row (-1)");
  EXPECT_EQ(ErrorOf([&] { s.cells.SetValue(0, 256, TCellValue::Int(1)); }), "Invalid Column (256)");
  EXPECT_EQ(ErrorOf([&] { s.cells.SetFormula(0, -2, {0, 0}); }), "Invalid Column (-2)");
  EXPECT_EQ(ErrorOf([&] { s.cells.SetValue(65535, 255, TCellValue::Int(1)); }), "(no error)");
  // The last argument is an RK encoding: 2 is the integer 0.
  auto rk = TRKRecord::Create(0, 0, 15, 2);
  // An RK record cannot turn into a NUMBER record, so a value without an RK encoding is refused.
  // The record stays usable afterwards.
  EXPECT_EQ(ErrorOf([&] { rk->SetValue(1.0 / 3); }), "Invalid cell value: \"0.333333\"");
  rk->SetValue(0.25);
  EXPECT_EQ(rk->Value(), 0.25);
}

TEST(XlsCells, AdjacentRKAndBlankCellsAreWrittenAsMulRecords) {
  TStore s;
  s.cells.SetValue(0, 1, TCellValue::Int(1));
  s.cells.SetValue(0, 2, TCellValue::Number(0.5));
  s.cells.SetValue(0, 3, TCellValue::Number(0.1));
  s.cells.SetValue(0, 5, TCellValue::Int(9));       // not adjacent: its own RK
  s.cells.SetValue(0, 6, TCellValue::Empty(), 20);  // two blanks
  s.cells.SetValue(0, 7, TCellValue::Null(), 21);
  s.cells.SetValue(0, 8, TCellValue::Number(1.0 / 3));
  auto recs = s.Saved();
  std::vector<uint16_t> ids;
  for (const auto& r : recs) ids.push_back(r.Id);
  // The empty column 4 ends the run of columns 1-3, so the RK at 5 stands alone. The value at 8
  // has no RK encoding and follows as a NUMBER.
  EXPECT_EQ(ids, (std::vector<uint16_t>{rid::Dimensions, rid::Row, rid::MulRk, rid::RK, rid::MulBlank, rid::Number}));
  const auto& mulrk = recs[2].Data;
  // Row and first column, a format and an RK value per cell, the last column.
  ASSERT_EQ(mulrk.size(), 4u + 3 * 6 + 2);
  EXPECT_EQ(ReadU16(&mulrk[0]), 0);
  EXPECT_EQ(ReadU16(&mulrk[2]), 1);
  EXPECT_EQ(ReadU32(&mulrk[6]), High32(1.0));
  EXPECT_EQ(ReadU32(&mulrk[12]), High32(0.5));
  EXPECT_EQ(ReadU32(&mulrk[18]), High32(10.0) + 1);
  EXPECT_EQ(ReadU16(&mulrk[22]), 3);
  const auto& mulblank = recs[4].Data;
  ASSERT_EQ(mulblank.size(), 10u);
  EXPECT_EQ(ReadU16(&mulblank[4]), 20);
  EXPECT_EQ(ReadU16(&mulblank[6]), 21);
  EXPECT_EQ(ReadU16(&mulblank[8]), 7);
}

TEST(XlsCells, DimensionsAndRowBlocksFollowTheUsedRange) {
  {
    TStore empty;
    auto recs = empty.Saved();
    ASSERT_EQ(recs.size(), 1u);
    // Without cells the rows are 0 to 0, but the column after the last is 1, not 0.
    EXPECT_EQ(recs[0].Data, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  }
  TStore s;
  // 40 rows, 2 to 41, with cells in columns 1 to 3. DIMENSIONS gives the ends plus one: 42 and 4.
  for (int r = 2; r < 42; ++r) s.cells.SetValue(r, 1 + r % 3, TCellValue::Str("r" + std::to_string(r)));
  auto recs = s.Saved();
  ASSERT_EQ(recs[0].Id, rid::Dimensions);
  EXPECT_EQ(ReadU32(&recs[0].Data[0]), 2u);
  EXPECT_EQ(ReadU32(&recs[0].Data[4]), 42u);
  EXPECT_EQ(ReadU16(&recs[0].Data[8]), 1);
  EXPECT_EQ(ReadU16(&recs[0].Data[10]), 4);
  // 32 ROW records, their 32 cells, then the other 8 rows and cells.
  std::string shape;
  for (size_t i = 1; i < recs.size(); ++i) shape += recs[i].Id == rid::Row ? 'R' : 'C';
  EXPECT_EQ(shape, std::string(32, 'R') + std::string(32, 'C') + std::string(8, 'R') + std::string(8, 'C'));
  // Rows of loaded cells without a ROW record get one.
  TStore loaded;
  // A loaded cell arrives alone, so the ROW record and its column range 3 to 4 have to be derived
  // from the cell.
  loaded.cells.AddLoadedCell(TRKRecord::Create(7, 3, 15, 2));
  recs = loaded.Saved();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[1].Id, rid::Row);
  EXPECT_EQ(ReadU16(&recs[1].Data[0]), 7);
  EXPECT_EQ(ReadU16(&recs[1].Data[2]), 3);
  EXPECT_EQ(ReadU16(&recs[1].Data[4]), 4);
}

TEST(XlsCells, FormulasHoldTheirTokensAfterTheFixedPart) {
  TStore s;
  // The first two bytes are the length of the tokens, 3, followed by the token for the integer 5.
  const std::vector<uint8_t> expression = {3, 0, 0x1E, 0x05, 0x00};
  s.cells.SetFormula(1, 2, expression);
  const auto* cell = s.cells.Cell(1, 2);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->Id(), rid::Formula);
  EXPECT_EQ(cell->FormatIndex(), 15);
  ASSERT_EQ(cell->Data().size(), 20u + expression.size());
  // Bytes 0-5 are row, column and format. The 14 bytes after them, up to the expression at 20,
  // stay zero: no result is computed here.
  EXPECT_EQ(std::vector<uint8_t>(cell->Data().begin() + 6, cell->Data().begin() + 20), std::vector<uint8_t>(14, 0));
  EXPECT_EQ(static_cast<const TFormulaRecord*>(cell)->Expression(), expression);
  s.cells.SetFormat(1, 2, 40);
  EXPECT_EQ(s.cells.CellFormat(1, 2), 40);
  s.cells.SetFormat(1, 3, 41);  // no cell there: a BLANK carries the format
  EXPECT_EQ(s.cells.Cell(1, 3)->Id(), rid::Blank);
}

// In a shared formula, relative references are offsets from the cell. In the first case the row is
// 1 + 4 = 5 and the column byte 0xFF means -1, so 3 - 1 = 2; the flags 0xC0 stay. In the area only
// the rows are relative: 0 to 2 become 10 to 12 and column 5 stays. The token keeps its class,
// 0x4C becoming 0x44 and 0x6D becoming 0x65. A token that cannot be read makes the whole result
// empty, even after good ones.
TEST(XlsCells, SharedTokensBecomeReferencesOfTheirCell) {
  struct TCase {
    const char* what;
    std::vector<uint8_t> tokens;
    int row, column;
    std::optional<std::vector<uint8_t>> expanded;
  } cases[] = {
      {"relative row and column",
       {0x4C, 0x01, 0x00, 0xFF, 0xC0},
       4,
       3,
       std::vector<uint8_t>{0x44, 0x05, 0x00, 0x02, 0xC0}},
      {"fixed reference unchanged",
       {0x2C, 0x07, 0x00, 0x02, 0x00},
       9,
       9,
       std::vector<uint8_t>{0x24, 0x07, 0x00, 0x02, 0x00}},
      {"area, array class, row relative only",
       {0x6D, 0x00, 0x00, 0x02, 0x00, 0x05, 0x80, 0x05, 0x80},
       10,
       0,
       std::vector<uint8_t>{0x65, 0x0A, 0x00, 0x0C, 0x00, 0x05, 0x80, 0x05, 0x80}},
      {"numbers, strings and attributes pass",
       {0x1F, 1, 2, 3, 4, 5, 6, 7, 8, 0x17, 2, 0, 'h', 'i', 0x19, 0x40, 0, 0, 0x03},
       0,
       0,
       std::vector<uint8_t>{0x1F, 1, 2, 3, 4, 5, 6, 7, 8, 0x17, 2, 0, 'h', 'i', 0x19, 0x40, 0, 0, 0x03}},
      {"an unknown token stops", {0x1E, 1, 0, 0x18, 0x01}, 0, 0, std::nullopt},
      {"a cut token stops", {0x44, 0x01}, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ExpandSharedTokens(c.tokens.data(), c.tokens.size(), c.row, c.column), c.expanded);
  }
}
