// The grid written into workbooks and read back by real readers: xlrd for values,
// types, formats and sheets, LibreOffice for opening the files and recalculating
// their formulas.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "export/GridExcel.h"
#include "export/MemoryGridView.h"
#include "tests/export/xls/PeerTools.h"

using exporter::TCellAttributes;
using exporter::TGridExcelIO;
using exporter::TMemoryGridView;
using exporter::TRgb;
using xlstest::TTempDir;

namespace {

// One line per sheet, per cell and per merged range:
//   S|index|name|selected
//   C|sheet|row|col|type|value|number format|font name|twips|bold|italic|underline|
//     strike|font rgb|wrap|horizontal|vertical|rotation|fill pattern|fill rgb
//   M|sheet|first row|last row + 1|first col|last col + 1
const char* DumpScript = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
def rgb(i):
    c = book.colour_map.get(i)
    return 'none' if c is None else '%02x%02x%02x' % c
for si in range(book.nsheets):
    sh = book.sheet_by_index(si)
    print('S|%d|%s|%d' % (si, sh.name, sh.sheet_selected))
    for r in range(sh.nrows):
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            xf = book.xf_list[cell.xf_index]
            if cell.ctype == xlrd.XL_CELL_EMPTY and cell.xf_index == 15:
                continue
            f = book.font_list[xf.font_index]
            v = cell.value
            if cell.ctype == xlrd.XL_CELL_NUMBER or cell.ctype == xlrd.XL_CELL_DATE:
                v = repr(float(v))
            else:
                v = repr(v)
            fmt = book.format_map[xf.format_key].format_str
            a = xf.alignment
            print('C|%s|%d|%d|%d|%s|%s|%s|%d|%d|%d|%d|%d|%s|%d|%d|%d|%d|%d|%s' % (
                sh.name, r, c, cell.ctype, v, fmt, f.name, f.height, f.bold, f.italic,
                f.underline_type, f.struck_out, rgb(f.colour_index), a.text_wrapped,
                a.hor_align, a.vert_align, a.rotation, xf.background.fill_pattern,
                rgb(xf.background.pattern_colour_index)))
    for m in sh.merged_cells:
        print('M|%s|%d|%d|%d|%d' % ((sh.name,) + tuple(m)))
)";

std::vector<std::string> Dump(const TTempDir& dir, const std::string& file) {
  xlstest::WriteFile(dir / "dump.py", DumpScript);
  const auto run = xlstest::Run("/usr/bin/python3 " + (dir / "dump.py") + " " + file);
  EXPECT_EQ(run.Status, 0) << run.Output;
  std::vector<std::string> lines;
  std::istringstream in(run.Output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '|')) out.push_back(field);
  return out;
}

// The dump line of one cell, split into its fields (empty when the cell is not there).
std::vector<std::string> CellOf(const std::vector<std::string>& dump, const std::string& sheet, int row, int col) {
  const std::string prefix = "C|" + sheet + "|" + std::to_string(row) + "|" + std::to_string(col) + "|";
  for (const auto& line : dump)
    if (line.rfind(prefix, 0) == 0) return Split(line);
  return {};
}

std::vector<std::string> Lines(const std::vector<std::string>& dump, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& line : dump)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

enum TField { fType = 4, fValue, fFormat, fFont, fTwips, fBold, fItalic, fUnderline, fStrike, fFontRgb, fWrap,
              fHorz, fVert, fRotation, fPattern, fFillRgb };

constexpr int xlText = 1, xlNumber = 2, xlDate = 3, xlBoolean = 4, xlBlank = 6;

// The exporter as the export command sets it up, under a comma-thousands locale.
void Prepare(TGridExcelIO& io, TMemoryGridView& grid, bool header) {
  io.SetStringGrid(&grid);
  io.SetLocale("en_US");
  io.SetGridStartRow(header ? 0 : 1);
  io.SetGridStartCol(0);
  io.Options().ExportCellSizes = false;
}

TMemoryGridView ContactGrid() {
  TMemoryGridView grid(9, 3);
  grid.SetFixed(1, 0);
  grid.SetRow(0, {"Name", "Phone", "Zip", "Amount", "Odd", "Flag", "Birthday", "Remark", "Empty"});
  grid.SetRow(1, {"Ann", "0049301234", "01234", "1,234", "12,34", "tRuE", "12/18/2026",
                  "line one\r\nline two\rline three", ""});
  grid.SetRow(2, {"Bob", "030 1234", "089/1234567", "-2.5", "1e3", "FALSE", "9:05 PM", "Main St. 5", ""});
  return grid;
}

}  // namespace

TEST(GridExcel, CellTextsBecomeTypedValues) {
  TTempDir dir;
  TMemoryGridView grid = ContactGrid();
  TGridExcelIO io;
  Prepare(io, grid, true);
  const std::string file = dir / "contacts.xls";
  io.ExportXls(file, "Zindo", 0, 1, -1);
  const auto dump = Dump(dir, file);

  struct TCase {
    int Row, Col, Type;
    const char* Value;
    const char* Format;
  } cases[] = {
      {0, 0, xlText, "'Name'", "General"},
      {1, 0, xlText, "'Ann'", "General"},
      {1, 1, xlNumber, "49301234.0", "General"},  // the telephone number loses its zeros
      {1, 2, xlNumber, "1234.0", "General"},
      {1, 3, xlNumber, "1234.0", "General"},
      {1, 4, xlText, "'12,34'", "General"},
      {1, 5, xlBoolean, "1", "General"},
      {1, 6, xlDate, "46374.0", "m/d/yy"},
      {1, 7, xlText, "'line one\\nline two\\nline three'", "General"},
      {1, 8, xlBlank, "''", "General"},
      {2, 1, xlText, "'030 1234'", "General"},
      {2, 2, xlText, "'089/1234567'", "General"},
      {2, 3, xlNumber, "-2.5", "General"},
      {2, 4, xlNumber, "1000.0", "General"},
      {2, 5, xlBoolean, "0", "General"},
      {2, 6, xlDate, "0.8784722222222222", "h:mm AM/PM"},
      {2, 7, xlText, "'Main St. 5'", "General"},
      {2, 8, xlBlank, "''", "General"},
  };
  for (const auto& c : cases) {
    const auto cell = CellOf(dump, "Zindo", c.Row, c.Col);
    ASSERT_FALSE(cell.empty()) << c.Row << "," << c.Col;
    EXPECT_EQ(std::stoi(cell[fType]), c.Type) << c.Row << "," << c.Col;
    EXPECT_EQ(cell[fValue], c.Value) << c.Row << "," << c.Col;
    EXPECT_EQ(cell[fFormat], c.Format) << c.Row << "," << c.Col;
    // Every cell, the blank ones too, carries the grid's font: 11 pixels at 96 dpi.
    EXPECT_EQ(cell[fFont], "Tahoma");
    EXPECT_EQ(cell[fTwips], "165");
    // Only the multi-line remark wraps.
    EXPECT_EQ(cell[fWrap], c.Col == 7 && c.Row == 1 ? "1" : "0") << c.Row << "," << c.Col;
  }
  EXPECT_EQ(Lines(dump, "S|"), std::vector<std::string>{"S|0|Zindo|1"});
}

TEST(GridExcel, StartRowDecidesWhetherTheTitlesAreWritten) {
  struct TCase {
    int StartRow, StartCol, XlsRow, XlsCol;
    int FirstRow, FirstCol;  // where the first grid cell written lands (0-based)
    const char* FirstValue;
    size_t Cells;
  } cases[] = {
      {0, 0, 1, 1, 0, 0, "'Name'", 27},
      {1, 0, 1, 1, 0, 0, "'Ann'", 18},
      {1, 0, 3, 2, 2, 1, "'Ann'", 18},
      {-5, -1, 0, -1, 0, 0, "49301234.0", 16},  // stored as 1, 1, 1 and 1: no titles, no names
  };
  for (const auto& c : cases) {
    TTempDir dir;
    TMemoryGridView grid = ContactGrid();
    TGridExcelIO io;
    Prepare(io, grid, false);
    io.SetGridStartRow(c.StartRow);
    io.SetGridStartCol(c.StartCol);
    io.SetXlsStartRow(c.XlsRow);
    io.SetXlsStartCol(c.XlsCol);
    const std::string file = dir / "rows.xls";
    io.ExportXls(file, "Zindo");
    const auto dump = Dump(dir, file);
    const auto first = CellOf(dump, "Zindo", c.FirstRow, c.FirstCol);
    ASSERT_FALSE(first.empty()) << c.StartRow << " " << c.XlsRow;
    EXPECT_EQ(first[fValue], c.FirstValue) << c.StartRow << " " << c.XlsRow;
    EXPECT_EQ(Lines(dump, "C|").size(), c.Cells) << c.StartRow << " " << c.XlsRow;
  }
}
