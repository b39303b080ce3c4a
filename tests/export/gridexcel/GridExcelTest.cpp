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
//   C|sheet|row|col|type|value|number format|font name|twips|bold (weight)|italic|underline|
//     strike|font rgb|wrap|horizontal|vertical|rotation|fill pattern|fill rgb|
//     border styles left,top,right,bottom|locked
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
            b = xf.border
            print('C|%s|%d|%d|%d|%s|%s|%s|%d|%d|%d|%d|%d|%s|%d|%d|%d|%d|%d|%s|%d,%d,%d,%d|%d' % (
                sh.name, r, c, cell.ctype, v, fmt, f.name, f.height, f.weight >= 700, f.italic,
                f.underline_type, f.struck_out, rgb(f.colour_index), a.text_wrapped,
                a.hor_align, a.vert_align, a.rotation, xf.background.fill_pattern,
                rgb(xf.background.pattern_colour_index), b.left_line_style, b.top_line_style,
                b.right_line_style, b.bottom_line_style, xf.protection.cell_locked))
    for m in sh.merged_cells:
        print('M|%s|%d|%d|%d|%d' % ((sh.name,) + tuple(m)))
)";

// Saves the script beside the workbook, runs it and returns its output line by line. A failed run
// is only recorded with EXPECT, because ASSERT cannot be used in a function that returns a value;
// the caller then sees too few lines. The script stays in the folder, so a test that counts files
// must do so without calling this first, or count by extension.
std::vector<std::string> Dump(const TTempDir& dir, const std::string& file) {
  xlstest::WriteFile(dir / "dump.py", DumpScript);
  const auto run = xlstest::Run("/usr/bin/python3 " + (dir / "dump.py") + " " + file);
  EXPECT_EQ(run.Status, 0) << run.Output;
  std::vector<std::string> lines;
  std::istringstream in(run.Output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Empty fields in the middle are kept, which holds the later ones at their index, but an empty
// field at the very end is lost. A bar inside a sheet name or cell text would shift all that
// follows, so the test data has none.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '|')) out.push_back(field);
  return out;
}

// The dump line of one cell, split into its fields (empty when the cell is not there).
std::vector<std::string> CellOf(const std::vector<std::string>& dump, const std::string& sheet, int row, int col) {
  // The closing bar ends the column number, so that column 1 does not also match columns 10 to 19.
  const std::string prefix = "C|" + sheet + "|" + std::to_string(row) + "|" + std::to_string(col) + "|";
  for (const auto& line : dump)
    if (line.rfind(prefix, 0) == 0) return Split(line);
  return {};
}

// Keeps the order of the dump, which goes sheet by sheet, row by row and then by column. Tests use
// this both to count cells and to compare whole lines, format included.
std::vector<std::string> Lines(const std::vector<std::string>& dump, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& line : dump)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// Index of each field in a split cell line. The letter, sheet, row and column take 0 to 3, so the
// type is 4 and the rest count on from there. The order must stay that of the print call in
// DumpScript: a field added there in the middle needs its entry at the same place here.
enum TField {
  fType = 4,
  fValue,
  fFormat,
  fFont,
  fTwips,
  fBold,
  fItalic,
  fUnderline,
  fStrike,
  fFontRgb,
  fWrap,
  fHorz,
  fVert,
  fRotation,
  fPattern,
  fFillRgb,
  fBorders,
  fLocked
};

// The cell type numbers xlrd reports. Its blank type is a cell that has a format but no value,
// unlike its empty type 0, where no cell record exists.
constexpr int xlText = 1, xlNumber = 2, xlDate = 3, xlBoolean = 4, xlBlank = 6;

// The exporter as the export command sets it up, under a comma-thousands locale.
void Prepare(TGridExcelIO& io, TMemoryGridView& grid, bool header) {
  // The exporter gets the address of the grid, so the grid has to outlive the export. The tests
  // declare the grid first and the exporter after it.
  io.SetStringGrid(&grid);
  // The locale decides how texts are read: the comma groups thousands, so "1,234" is 1234, and the
  // month comes first in "12/18/2026".
  io.SetLocale("en_US");
  // Grid rows count from 0 here, so starting at 1 passes over a single title row.
  io.SetGridStartRow(header ? 0 : 1);
  io.SetGridStartCol(0);
  io.Options().ExportCellSizes = false;
}

// Nine columns by three rows, the first being titles. Each column holds one kind of text the
// typing has to judge, with a text that converts beside one that does not where that matters. The
// sizes are relied on elsewhere: 27 cells with titles, 18 without.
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

// A text becomes a number only when all of it reads as one: "1,234" does, while the misplaced
// comma in "12,34" and the blank in "030 1234" keep them as text. True and false are taken in any
// mix of case. A time alone is a fraction of a day: 9:05 PM is 1265 of 1440 minutes, or 0.87847.
TEST(GridExcel, CellTextsBecomeTypedValues) {
  TTempDir dir;
  TMemoryGridView grid = ContactGrid();
  TGridExcelIO io;
  Prepare(io, grid, true);
  const std::string file = dir / "contacts.xls";
  // The last three numbers are the insert mode, where 0 empties a sheet that is already there, a 1
  // that the tests leave alone, and the position of a new sheet, where -1 adds it at the end.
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
    // This has to stop the test, since indexing the empty result below would be undefined
    // behaviour.
    ASSERT_FALSE(cell.empty()) << c.Row << "," << c.Col;
    EXPECT_EQ(std::stoi(cell[fType]), c.Type) << c.Row << "," << c.Col;
    EXPECT_EQ(cell[fValue], c.Value) << c.Row << "," << c.Col;
    EXPECT_EQ(cell[fFormat], c.Format) << c.Row << "," << c.Col;
    // Every cell, the blank ones too, carries the grid's font: 11 pixels at 96 dpi.
    EXPECT_EQ(cell[fFont], "Tahoma");
    // A twip is a twentieth of a point: 11 x 72 / 96 = 8.25 points, and 8.25 x 20 = 165. The size
    // is not rounded to whole points on the way.
    EXPECT_EQ(cell[fTwips], "165");
    // Only the multi-line remark wraps.
    EXPECT_EQ(cell[fWrap], c.Col == 7 && c.Row == 1 ? "1" : "0") << c.Row << "," << c.Col;
  }
  EXPECT_EQ(Lines(dump, "S|"), std::vector<std::string>{"S|0|Zindo|1"});
}

// The grid's start row and column count from 0, those of the sheet from 1. With sheet row 3 and
// column 2 the first cell therefore lands at 2, 1 in the dump. Cell counts are rows times columns:
// 3 x 9 = 27, 2 x 9 = 18, and 2 x 8 = 16 once the name column is gone too.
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
    // These calls come after Prepare because it sets the grid's start row and column itself and
    // would undo them.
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
    // The empty remark column is part of the count because its cells carry a format. Positions
    // skipped before the start row and column have none, so the script leaves them out and the
    // shifted case still gives 18.
    EXPECT_EQ(Lines(dump, "C|").size(), c.Cells) << c.StartRow << " " << c.XlsRow;
  }
}

TEST(GridExcel, CellLookBecomesTheCellFormat) {
  TTempDir dir;
  TMemoryGridView grid(4, 3);
  TCellAttributes plain;
  // A plain white background is expected to give no fill at all, pattern 0. The header grey below
  // also ends up white, but as a solid fill with pattern 1.
  plain.Background = TRgb{255, 255, 255};
  grid.SetDefaultAttributes(plain);
  struct TCase {
    int Col, Row;
    TCellAttributes Look;
    // expected
    const char* Font;
    const char* Twips;
    const char* Bold;
    const char* Italic;
    const char* Underline;
    const char* Strike;
    const char* FontRgb;
    const char* Horz;
    const char* Vert;
    const char* Rotation;
    const char* Pattern;
    const char* FillRgb;  // the pattern colour of a solid fill
  };
  // Starts from a copy of the plain look, so a case states only what differs from it.
  auto look = [&](auto change) {
    TCellAttributes a = plain;
    change(a);
    return a;
  };
  // Twips come from the pixel height: 16 x 72 / 96 x 20 = 240. Colours go to the nearest one of
  // the palette, so 250, 10, 10 is read back as pure red. An angle of 45 is stored as it is, while
  // those near the end of the circle turn into 450 minus the angle: 300 gives 150, and -30 counts
  // as 330 and gives 120.
  const TCase cases[] = {
      {0, 0, plain, "Tahoma", "165", "0", "0", "0", "0", "000000", "1", "1", "0", "0", ""},
      {1, 0, look([](TCellAttributes& a) {
         a.Font = {"Arial", -16, 96, TRgb{0, 0, 255}, true, true, true, true};
         a.HorzAlign = exporter::THorzAlign::Right;
         a.VertAlign = exporter::TVertAlign::Top;
       }),
       "Arial", "240", "1", "1", "1", "1", "0000ff", "3", "0", "0", "0", ""},
      // A character height of 13 pixels at 120 dpi: 13 x 72 / 120 x 20 = 156.
      {2, 0, look([](TCellAttributes& a) {
         a.Font.Height = -13;
         a.Font.PixelsPerInch = 120;
         a.Font.Color = TRgb{250, 10, 10};  // nearest: red
         a.HorzAlign = exporter::THorzAlign::Center;
         a.VertAlign = exporter::TVertAlign::Bottom;
         a.Angle = 45;
       }),
       "Tahoma", "156", "0", "0", "0", "0", "ff0000", "2", "2", "45", "0", ""},
      {3, 0, look([](TCellAttributes& a) {
         a.Background = TRgb{255, 0, 0};
         a.Angle = 300;  // 450 - 300
       }),
       "Tahoma", "165", "0", "0", "0", "0", "000000", "1", "1", "150", "1", "ff0000"},
      {0, 1, look([](TCellAttributes& a) {
         a.Background = TRgb{0xF0, 0xF0, 0xF0};  // a header grey: nearest is white
         a.Angle = -30;                          // 330: 450 - 330
       }),
       "Tahoma", "165", "0", "0", "0", "0", "000000", "1", "1", "120", "1", "ffffff"},
      {1, 1, look([](TCellAttributes& a) {
         a.Background = TRgb{0, 0x80, 0x7F};  // nearest: teal
         a.Angle = 180;                       // no rotation
       }),
       "Tahoma", "165", "0", "0", "0", "0", "000000", "1", "1", "0", "1", "008080"},
  };
  for (const auto& c : cases) {
    grid.SetCellAttributes(c.Col, c.Row, c.Look);
    grid.SetCell(c.Col, c.Row, "x");
  }
  TGridExcelIO io;
  Prepare(io, grid, true);
  const std::string file = dir / "look.xls";
  io.ExportXls(file, "Zindo");
  const auto dump = Dump(dir, file);
  for (const auto& c : cases) {
    const auto cell = CellOf(dump, "Zindo", c.Row, c.Col);
    ASSERT_FALSE(cell.empty()) << c.Col << "," << c.Row;
    const std::vector<std::string> got = {cell[fFont],      cell[fTwips],    cell[fBold],    cell[fItalic],
                                          cell[fUnderline], cell[fStrike],   cell[fFontRgb], cell[fHorz],
                                          cell[fVert],      cell[fRotation], cell[fPattern]};
    const std::vector<std::string> want = {c.Font,    c.Twips, c.Bold, c.Italic,   c.Underline, c.Strike,
                                           c.FontRgb, c.Horz,  c.Vert, c.Rotation, c.Pattern};
    EXPECT_EQ(got, want) << c.Col << "," << c.Row;
    // The fill colour is compared only in the cases that name one.
    if (*c.FillRgb) {
      EXPECT_EQ(cell[fFillRgb], c.FillRgb) << c.Col << "," << c.Row;
    }
  }
}

TEST(GridExcel, MergedCellsShareTheBaseFormatAndHiddenColumnsAreSkipped) {
  TTempDir dir;
  TMemoryGridView grid(5, 3);
  grid.SetRow(0, {"a", "merged", "covered", "hidden", "e"});
  grid.SetRow(1, {"f", "covered", "covered", "hidden", "j"});
  grid.SetRow(2, {"k", "l", "m", "hidden", "o"});
  // Column 1, row 0, with one further column and one further row. The range covers rows 0 to 1 and
  // columns 1 to 2, and as xlrd gives ends one past the last, the dump line reads 0, 2, 1, 3.
  grid.Merge(1, 0, 1, 1);
  grid.SetColumnVisible(3, false);
  TCellAttributes red;
  red.Background = TRgb{255, 0, 0};
  grid.SetCellAttributes(1, 0, red);
  TGridExcelIO io;
  Prepare(io, grid, true);
  const std::string file = dir / "merge.xls";
  io.ExportXls(file, "Zindo");
  const auto dump = Dump(dir, file);
  EXPECT_EQ(Lines(dump, "M|"), std::vector<std::string>{"M|Zindo|0|2|1|3"});
  const auto base = CellOf(dump, "Zindo", 0, 1);
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(base[fValue], "'merged'");
  EXPECT_EQ(base[fFillRgb], "ff0000");
  // The covered cells, given as row and column. Their own texts must not be written, yet each
  // needs the base cell's fill, or the merged area would be coloured in one corner only.
  for (auto [row, col] : {std::pair{0, 2}, {1, 1}, {1, 2}}) {
    const auto covered = CellOf(dump, "Zindo", row, col);
    ASSERT_FALSE(covered.empty()) << row << "," << col;
    EXPECT_EQ(std::stoi(covered[fType]), xlBlank) << row << "," << col;
    EXPECT_EQ(covered[fFillRgb], "ff0000") << row << "," << col;
    EXPECT_EQ(covered[fPattern], "1") << row << "," << col;
  }
  // The hidden column is left out: "e" moves into the fourth column.
  EXPECT_EQ(CellOf(dump, "Zindo", 0, 3).at(fValue), "'e'");
  // Checked on the last row as well, so that the shift to the left holds for whole rows and not
  // just the first.
  EXPECT_EQ(CellOf(dump, "Zindo", 2, 3).at(fValue), "'o'");
  for (const auto& line : Lines(dump, "C|")) EXPECT_EQ(line.find("hidden"), std::string::npos) << line;

  // With ExportHiddenColumns the hidden column is written in its place.
  io.Options().ExportHiddenColumns = true;
  // A new file name keeps this export apart from the first: writing to the same file would reuse
  // its sheet.
  const std::string all = dir / "all.xls";
  io.ExportXls(all, "Zindo");
  const auto allDump = Dump(dir, all);
  EXPECT_EQ(CellOf(allDump, "Zindo", 2, 3).at(fValue), "'hidden'");
  EXPECT_EQ(CellOf(allDump, "Zindo", 2, 4).at(fValue), "'o'");
}

// With cell formats off, all three texts stay as typed, the formula included although formulas are
// on, and the bold look is dropped although properties are on. With formats on, the other two
// options work separately: formulas off leaves "=1+2" as text, and properties off removes only the
// look.
TEST(GridExcel, OptionsSwitchTypingFormulasAndLooksOff) {
  TTempDir dir;
  TMemoryGridView grid(3, 1);
  grid.SetRow(0, {"1,234", "=1+2", "true"});
  TCellAttributes bold;
  bold.Font.Bold = true;
  grid.SetDefaultAttributes(bold);
  struct TCase {
    bool CellFormats, Formulas, Properties;
    const char* Values[3];
    int Types[3];
    const char* Bold;
  } cases[] = {
      {true, true, true, {"1234.0", "", "1"}, {xlNumber, -1, xlBoolean}, "1"},
      {true, false, true, {"1234.0", "'=1+2'", "1"}, {xlNumber, xlText, xlBoolean}, "1"},
      {false, true, true, {"'1,234'", "'=1+2'", "'true'"}, {xlText, xlText, xlText}, "0"},
      {true, false, false, {"1234.0", "'=1+2'", "1"}, {xlNumber, xlText, xlBoolean}, "0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    TGridExcelIO io;
    Prepare(io, grid, true);
    io.Options().ExportCellFormats = c.CellFormats;
    io.Options().ExportFormulas = c.Formulas;
    io.Options().ExportCellProperties = c.Properties;
    // The number goes up here, before the checks, so failure messages count the cases from 1 while
    // the file names count from 0.
    const std::string file = dir / ("options" + std::to_string(n++) + ".xls");
    io.ExportXls(file, "Zindo");
    const auto dump = Dump(dir, file);
    for (int col = 0; col < 3; ++col) {
      const auto cell = CellOf(dump, "Zindo", 0, col);
      ASSERT_FALSE(cell.empty()) << n << " " << col;
      // The value xlrd reads for a formula is a stored result, so only the presence of the cell is
      // checked.
      if (c.Types[col] < 0) continue;  // a formula: LibreOffice checks its value
      EXPECT_EQ(std::stoi(cell[fType]), c.Types[col]) << n << " " << col;
      EXPECT_EQ(cell[fValue], c.Values[col]) << n << " " << col;
      EXPECT_EQ(cell[fBold], c.Bold) << n << " " << col;
    }
  }
}

namespace {

// The first row sets the number of columns, so the rows should be equally long. An empty list
// makes at(0) throw before a grid is built.
TMemoryGridView SmallGrid(const std::vector<std::vector<std::string>>& rows) {
  TMemoryGridView grid(static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) grid.SetRow(static_cast<int>(r), rows[r]);
  return grid;
}

// Every call uses a new exporter, so nothing but the file carries over from one export to the
// next. The overwrite option is left at its default, under which an existing workbook is opened
// and its other sheets are kept.
void ExportGrid(TMemoryGridView& grid, const std::string& file, const std::string& sheet, int insertMode = 0,
                int position = -1) {
  TGridExcelIO io;
  Prepare(io, grid, true);
  io.ExportXls(file, sheet, insertMode, 1, position);
}

}  // namespace

TEST(GridExcel, ExportingAgainReplacesItsSheetAndKeepsTheOthers) {
  TTempDir dir;
  const std::string file = dir / "book.xls";
  TMemoryGridView other = SmallGrid({{"kept", "7"}, {"also kept", "8"}});
  ExportGrid(other, file, "Other");
  // Holds whole dump lines, so the later comparison notices a changed format of the untouched
  // sheet as well as a changed value.
  const auto otherCells = Lines(Dump(dir, file), "C|Other|");
  ASSERT_EQ(otherCells.size(), 4u);

  // No sheet of that name: one is added at the end, and the first sheet is selected.
  TMemoryGridView first = SmallGrid({{"a", "1", "x"}, {"b", "2", "y"}, {"c", "3", "z"}});
  ExportGrid(first, file, "Zindo");
  auto dump = Dump(dir, file);
  EXPECT_EQ(Lines(dump, "S|"), (std::vector<std::string>{"S|0|Other|1", "S|1|Zindo|0"}));
  EXPECT_EQ(Lines(dump, "C|Zindo|").size(), 9u);

  // The same name again: the sheet is emptied and rewritten in its place.
  TMemoryGridView second = SmallGrid({{"new", "42"}});
  // The earlier sheet had nine cells. Finding exactly two afterwards shows that it was emptied and
  // not just written over.
  ExportGrid(second, file, "Zindo");
  dump = Dump(dir, file);
  EXPECT_EQ(Lines(dump, "S|"), (std::vector<std::string>{"S|0|Other|1", "S|1|Zindo|0"}));
  const auto zindo = Lines(dump, "C|Zindo|");
  ASSERT_EQ(zindo.size(), 2u);
  EXPECT_EQ(Split(zindo[0])[fValue], "'new'");
  EXPECT_EQ(Split(zindo[1])[fValue], "42.0");
  EXPECT_EQ(Lines(dump, "C|Other|"), otherCells);

  // A name differing only in case is found, rewritten and renamed.
  TMemoryGridView third = SmallGrid({{"third"}});
  // One cell is left of the four, and the sheet stays at index 0 with the new spelling of its
  // name.
  ExportGrid(third, file, "OTHER");
  dump = Dump(dir, file);
  EXPECT_EQ(Lines(dump, "S|"), (std::vector<std::string>{"S|0|OTHER|1", "S|1|Zindo|0"}));
  EXPECT_EQ(Lines(dump, "C|OTHER|").size(), 1u);

  // Insert mode 1 writes over the sheet without emptying it first.
  TMemoryGridView over = SmallGrid({{"over"}});
  // The 42 comes from the second export. It survives because this grid has a single cell and mode
  // 1 leaves the rest of the sheet as it was.
  ExportGrid(over, file, "zindo", 1);
  dump = Dump(dir, file);
  EXPECT_EQ(Lines(dump, "S|"), (std::vector<std::string>{"S|0|OTHER|1", "S|1|zindo|0"}));
  EXPECT_EQ(CellOf(dump, "zindo", 0, 0).at(fValue), "'over'");
  EXPECT_EQ(CellOf(dump, "zindo", 0, 1).at(fValue), "42.0");

  // A new sheet at a given position; the first sheet is still the selected one.
  TMemoryGridView front = SmallGrid({{"front"}});
  // Positions count from 1, so this sheet lands at index 0 of the dump and moves the others back
  // by one.
  ExportGrid(front, file, "Front", 0, 1);
  dump = Dump(dir, file);
  EXPECT_EQ(Lines(dump, "S|"), (std::vector<std::string>{"S|0|Front|1", "S|1|OTHER|0", "S|2|zindo|0"}));
  EXPECT_EQ(CellOf(dump, "Front", 0, 0).at(fValue), "'front'");
}

TEST(GridExcel, SheetNamesAreMadeValid) {
  struct TCase {
    const char* Asked;
    const char* Written;
  } cases[] = {
      {"Zindo", "Zindo"},
      {"a/b\\c?d[e]f*g:h", "a_b_c_d_e_f_g.h"},
      {"0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    TMemoryGridView grid = SmallGrid({{"x"}});
    ExportGrid(grid, dir / "names.xls", c.Asked);
    EXPECT_EQ(Lines(Dump(dir, dir / "names.xls"), "S|"),
              std::vector<std::string>{std::string("S|0|") + c.Written + "|1"});
  }
}

// The sheet of a mended name is found again by the name asked for: a second
// export replaces its rows instead of failing on a second sheet of that name.
TEST(GridExcel, ASheetWhoseNameWasMendedIsFoundAgain) {
  TTempDir dir;
  const std::string file = dir / "mended.xls";
  TMemoryGridView first = SmallGrid({{"first"}});
  ExportGrid(first, file, "Q1: a/b");
  TMemoryGridView second = SmallGrid({{"second"}});
  // The name asked for becomes "q1. A_B" and matches the existing "Q1. a_b" without regard to
  // case. The search has to use the mended name; looking for the raw one would find nothing. The
  // sheet then takes the new spelling.
  ExportGrid(second, file, "q1: A/B");
  const auto dump = Dump(dir, file);
  EXPECT_EQ(Lines(dump, "S|"), std::vector<std::string>{"S|0|q1. A_B|1"});
  const std::vector<std::string> cell = CellOf(dump, "q1. A_B", 0, 0);
  ASSERT_FALSE(cell.empty());
  EXPECT_EQ(cell[fValue], "'second'");
}

TEST(GridExcel, OverwriteModes) {
  TTempDir dir;
  const std::string file = dir / "book.xls";
  TMemoryGridView other = SmallGrid({{"kept"}});
  // The "Other" sheet tells the outcomes apart: it remains if the export only adds to the workbook
  // and is gone if the file is replaced.
  ExportGrid(other, file, "Other");
  const std::string before = xlstest::ReadFile(file);
  TMemoryGridView grid = SmallGrid({{"fresh"}});

  // omWarn: the question names the file; No leaves everything as it was.
  std::vector<std::string> asked;
  TGridExcelIO io;
  Prepare(io, grid, true);
  io.Options().ExportOverwrite = exporter::omWarn;
  // Each question is recorded before it is answered, so the length of the list also shows later
  // that no question was put.
  io.SetConfirm([&](const std::string& message) {
    asked.push_back(message);
    return false;
  });
  io.ExportXls(file, "Zindo");
  EXPECT_EQ(asked, std::vector<std::string>{"File " + file + " already exists\rOk to overwrite ?"});
  EXPECT_EQ(xlstest::ReadFile(file), before);
  // The answer No comes before the grid hears of the export: not even Begin has been sent.
  EXPECT_TRUE(grid.Notifications().empty());

  // Yes: a new workbook replaces the file.
  io.SetConfirm([&](const std::string& message) {
    asked.push_back(message);
    return true;
  });
  io.ExportXls(file, "Zindo");
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(Lines(Dump(dir, file), "S|"), std::vector<std::string>{"S|0|Zindo|1"});

  // omAlways replaces without asking; a new file is never asked about.
  ExportGrid(other, file, "Other");
  // The line above put a second sheet back through its own exporter, so finding only "Zindo" at
  // the end proves a replacement. The list of questions must still hold two, since neither this
  // export nor the one to a new file may ask.
  io.Options().ExportOverwrite = exporter::omAlways;
  io.ExportXls(file, "Zindo");
  io.Options().ExportOverwrite = exporter::omWarn;
  io.ExportXls(dir / "new.xls", "Zindo");
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(Lines(Dump(dir, file), "S|"), std::vector<std::string>{"S|0|Zindo|1"});
  EXPECT_EQ(Lines(Dump(dir, dir / "new.xls"), "S|"), std::vector<std::string>{"S|0|Zindo|1"});
}

// Each case fails at another stage: while a formula is read, at a cell outside the sheet, or on
// opening the old file. In all of them the error must reach the caller with its exact text and the
// folder must stay as it was.
TEST(GridExcel, FailuresSaveNothingAndLeaveTheOldFileAlone) {
  TTempDir dir;
  const std::string file = dir / "book.xls";
  TMemoryGridView kept = SmallGrid({{"kept"}});
  ExportGrid(kept, file, "Zindo");
  const std::string before = xlstest::ReadFile(file);
  xlstest::WriteFile(dir / "junk.xls", "not a workbook at all");

  // An .xls sheet has 65536 rows and 256 columns. Starting at the last row, the first grid row
  // still fits and the second does not. The message counts from 0, so that next row is called
  // 65536, and the column after the last is called 256.
  struct TCase {
    const char* Name;
    std::string File;
    std::vector<std::vector<std::string>> Rows;
    int XlsRow, XlsCol;
    std::string Message;
    exporter::TOverwriteMode Overwrite = exporter::omNever;
  } cases[] = {
      {"bad formula", file, {{"ok", "=1+"}}, 1, 1, "Unexpected end of formula: \"=1+\""},
      // Overwriting replaces the file only with a complete new one.
      {"overwrite", file, {{"=1+"}}, 1, 1, "Unexpected end of formula: \"=1+\"", exporter::omAlways},
      {"row", file, {{"a"}, {"b"}}, 65536, 1, "Invalid Row (65536)"},
      {"column", file, {{"a", "b"}}, 1, 256, "Invalid Column (256)"},
      {"new file", dir / "none.xls", {{"=SUM("}}, 1, 1, "Unexpected end of formula: \"=SUM(\""},
      {"not a workbook", dir / "junk.xls", {{"a"}}, 1, 1, "The file \"" + (dir / "junk.xls") + "\" is invalid"},
  };
  for (const auto& c : cases) {
    TMemoryGridView grid = SmallGrid(c.Rows);
    TGridExcelIO io;
    Prepare(io, grid, true);
    io.SetXlsStartRow(c.XlsRow);
    io.SetXlsStartCol(c.XlsCol);
    // Set in every case, so the cases that do not name a mode run with omNever and open the old
    // workbook.
    io.Options().ExportOverwrite = c.Overwrite;
    const std::string old = xlstest::ReadFile(c.File);
    try {
      io.ExportXls(c.File, "Zindo");
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.Message) << c.Name;
    }
    EXPECT_EQ(xlstest::ReadFile(c.File), old) << c.Name;
    // Nothing but the files the test made.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) files += entry.is_regular_file();
    // The two are book.xls and junk.xls. A third would be a temporary file left behind or a
    // workbook made by a failed export.
    EXPECT_EQ(files, 2u) << c.Name;
    // A failure before the export begins, such as an unreadable workbook, may leave no
    // notifications. Once there are some, the last one must be End.
    if (!grid.Notifications().empty()) {
      EXPECT_EQ(grid.Notifications().back().Kind, TMemoryGridView::TNotification::ekEnd) << c.Name;
    }
  }
  EXPECT_EQ(xlstest::ReadFile(file), before);

  // With no grid set, the call must throw before it creates a file.
  TGridExcelIO unbound;
  try {
    unbound.ExportXls(dir / "nogrid.xls", "Zindo");
    ADD_FAILURE() << "no error without a grid";
  } catch (const exporter::EGridError& e) {
    EXPECT_STREQ(e.what(), "There is no StringGrid assigned to this component");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "nogrid.xls"));
}

TEST(GridExcel, RowsAreReadAfterTheirNotificationAndEndIsSentOnFailure) {
  TTempDir dir;
  TMemoryGridView grid = SmallGrid({{"Name"}, {"a"}, {"b"}, {"c"}});
  grid.SetFixed(1, 0);
  // From here on the grid throws if a data row is read before its notification, so an export that
  // ends without an error proves the order for each row.
  grid.SetRequireRowNotification(true);
  using N = TMemoryGridView::TNotification;
  {
    TGridExcelIO io;
    Prepare(io, grid, true);
    io.ExportXls(dir / "ok.xls", "Zindo");
    EXPECT_EQ(
        grid.Notifications(),
        (std::vector<N>{{N::ekBegin, -1}, {N::ekRow, 0}, {N::ekRow, 1}, {N::ekRow, 2}, {N::ekRow, 3}, {N::ekEnd, -1}}));
  }
  // Both exports use the same grid, and without this the first log would stand in front of the
  // second.
  grid.ClearNotifications();
  grid.SetRowHook([](int row) {
    if (row == 2) throw std::runtime_error("record gone");
  });
  TGridExcelIO io;
  Prepare(io, grid, false);
  EXPECT_THROW(io.ExportXls(dir / "failed.xls", "Zindo"), std::runtime_error);
  // The titles are left out, so the first row announced is 1. Row 2 is logged although its hook
  // throws, row 3 is never reached, and End still closes the log.
  EXPECT_EQ(grid.Notifications(), (std::vector<N>{{N::ekBegin, -1}, {N::ekRow, 1}, {N::ekRow, 2}, {N::ekEnd, -1}}));
  EXPECT_FALSE(std::filesystem::exists(dir / "failed.xls"));
}

TEST(GridExcel, LinkedFilesAreReplacedBehindTheirLinks) {
  TTempDir dir;
  TMemoryGridView grid = SmallGrid({{"first"}});
  ExportGrid(grid, dir / "real.xls", "Zindo");
  std::filesystem::create_symlink(dir / "real.xls", dir / "link.xls");
  TMemoryGridView again = SmallGrid({{"second"}});
  // Writing through the link must change the file it points to. Replacing the link itself would
  // leave real.xls with the old rows and turn link.xls into a plain file.
  ExportGrid(again, dir / "link.xls", "Zindo");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.xls"));
  EXPECT_EQ(CellOf(Dump(dir, dir / "real.xls"), "Zindo", 0, 0).at(fValue), "'second'");

  // Both names of a hard-linked file show the new workbook.
  std::filesystem::create_hard_link(dir / "real.xls", dir / "other-name.xls");
  TMemoryGridView third = SmallGrid({{"third"}});
  ExportGrid(third, dir / "real.xls", "Zindo");
  // A count of two means that both names still share one file. Putting a new file in the place of
  // real.xls would have cut that tie and left other-name.xls with the old workbook.
  EXPECT_EQ(std::filesystem::hard_link_count(dir / "real.xls"), 2u);
  EXPECT_EQ(CellOf(Dump(dir, dir / "other-name.xls"), "Zindo", 0, 0).at(fValue), "'third'");
  size_t files = 0;
  // Only temporary files are counted, because the folder also holds the workbooks and the script
  // written by Dump.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) files += entry.path().extension() == ".tmp";
  EXPECT_EQ(files, 0u);
}

namespace {

// SETUP (print scale, option flags), WSBOOL and WINDOW2 flags of every worksheet,
// read from the raw records of the workbook stream.
const char* SheetRecordsScript = R"(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read()
pos, sheet = 0, -1
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + size]
    pos += 4 + size
    if rid == 0x0809:
        if struct.unpack_from('<H', body, 2)[0] == 0x10:
            sheet += 1
    elif sheet >= 0 and rid == 0x00A1:
        print('SETUP|%d|%d|%d' % (sheet, struct.unpack_from('<H', body, 2)[0], struct.unpack_from('<H', body, 10)[0]))
    elif sheet >= 0 and rid == 0x0081:
        print('WSBOOL|%d|%d' % (sheet, struct.unpack_from('<H', body, 0)[0]))
    elif sheet >= 0 and rid == 0x023E:
        print('WINDOW2|%d|%d' % (sheet, struct.unpack_from('<H', body, 0)[0]))
)";

// A value of -1 means that no such record was found. The stored numbers are unsigned 16-bit
// values, so a real one can never be negative.
struct TSheetFlags {
  int Scale = -1, Setup = -1, WsBool = -1, Window2 = -1;
};

// The flags of the worksheet with the given index.
TSheetFlags SheetFlags(const TTempDir& dir, const std::string& file, int sheet = 0) {
  // Only worksheets are numbered, from 0 in the order of the stream. If a sheet has several
  // records of one kind, the last one counts.
  xlstest::WriteFile(dir / "records.py", SheetRecordsScript);
  const auto run = xlstest::Run("/usr/bin/python3 " + (dir / "records.py") + " " + file);
  EXPECT_EQ(run.Status, 0) << run.Output;
  TSheetFlags flags;
  std::istringstream in(run.Output);
  for (std::string line; std::getline(in, line);) {
    const auto f = Split(line);
    // The length is tested first, so a short line is passed over before its sheet number is
    // converted. A SETUP line has a fourth field, which is read only in its own branch below.
    if (f.size() < 3 || std::stoi(f[1]) != sheet) continue;
    if (f[0] == "SETUP") {
      flags.Scale = std::stoi(f[2]);
      flags.Setup = std::stoi(f[3]);
    } else if (f[0] == "WSBOOL") {
      flags.WsBool = std::stoi(f[2]);
    } else if (f[0] == "WINDOW2") {
      flags.Window2 = std::stoi(f[2]);
    }
  }
  return flags;
}

}  // namespace

TEST(GridExcel, PageSetupOutlineAndGridLines) {
  struct TCase {
    bool Portrait, PrintOptions, GridLines, SummaryBelow;
  } cases[] = {
      {true, true, true, false},
      {false, true, false, true},
      {false, false, true, false},
  };
  TTempDir dir;
  std::vector<TSheetFlags> got;
  for (const auto& c : cases) {
    TMemoryGridView grid = SmallGrid({{"x"}});
    grid.SetPrintSettings({c.Portrait, false, false});
    TGridExcelIO io;
    Prepare(io, grid, true);
    io.Options().ExportPrintOptions = c.PrintOptions;
    io.Options().ExportShowGridLines = c.GridLines;
    io.Options().ExportSummaryRowsBelowDetail = c.SummaryBelow;
    // The number of results so far gives each case a file of its own. Reusing one name would open
    // the previous workbook and keep what its sheet already had.
    const std::string file = dir / ("setup" + std::to_string(got.size()) + ".xls");
    io.ExportXls(file, "Zindo");
    got.push_back(SheetFlags(dir, file));
    const TSheetFlags& f = got.back();
    // A missing record has to stop the test here: the bit checks below would otherwise run on -1,
    // in which every bit is set.
    ASSERT_GE(f.Setup, 0);
    ASSERT_GE(f.WsBool, 0);
    ASSERT_GE(f.Window2, 0);
    if (c.PrintOptions) {
      EXPECT_EQ(f.Scale, 100);
      EXPECT_EQ(f.Setup & 0x04, 0);
      EXPECT_EQ(f.Setup & 0x02, c.Portrait ? 0x02 : 0);
    }
    // The option moves both bits of 0xC0 together, so a result with only one of them set fails in
    // either case.
    EXPECT_EQ(f.WsBool & 0xC0, c.SummaryBelow ? 0xC0 : 0);
    EXPECT_EQ(f.Window2 & 0x02, c.GridLines ? 0x02 : 0);
  }
  // Without the print options a landscape grid leaves the template's setup alone:
  // the same as that of an untouched new sheet.
  TMemoryGridView grid = SmallGrid({{"x"}});
  TGridExcelIO io;
  Prepare(io, grid, true);
  io.ExportXls(dir / "base.xls", "Zindo");
  TMemoryGridView added = SmallGrid({{"y"}});
  TGridExcelIO second;
  Prepare(second, added, true);
  second.Options().ExportPrintOptions = false;
  // The first export creates the workbook and its "Zindo" sheet, with print options on. This one
  // adds a sheet at index 1 with them off, and its setup must equal that of the third case, where
  // a landscape grid was exported without them.
  second.ExportXls(dir / "base.xls", "Added");
  EXPECT_EQ(SheetFlags(dir, dir / "base.xls", 1).Setup, got[2].Setup);
}

TEST(GridExcel, ExistingCellFormatIsTheStartingPoint) {
  TTempDir dir;
  const std::string file = dir / "start.xls";
  TMemoryGridView bordered = SmallGrid({{"a", "b"}});
  TCellAttributes withBorders;
  // The four borders are left, top, right and bottom. Widths 1 and 2 become line styles 1 and 2,
  // width 3 becomes style 5, the thick line, and 0 means no line, which gives "1,2,5,0" in the
  // dump.
  withBorders.Borders = {exporter::TCellBorder{1, TRgb{}}, exporter::TCellBorder{2, TRgb{}},
                         exporter::TCellBorder{3, TRgb{}}, exporter::TCellBorder{0, TRgb{}}};
  bordered.SetCellAttributes(0, 0, withBorders);
  ExportGrid(bordered, file, "Zindo");
  EXPECT_EQ(CellOf(Dump(dir, file), "Zindo", 0, 0).at(fBorders), "1,2,5,0");

  // Written over without emptying the sheet: the cell keeps its borders, the grid's
  // look replaces the rest.
  TMemoryGridView plain = SmallGrid({{"c", "d"}});
  TCellAttributes italic;
  italic.Font.Italic = true;
  plain.SetDefaultAttributes(italic);
  // The new grid sets no borders of its own, so those found afterwards can only come from the cell
  // format already in the file. The second cell never had them and shows that they do not spread.
  ExportGrid(plain, file, "Zindo", 1);
  const auto dump = Dump(dir, file);
  EXPECT_EQ(CellOf(dump, "Zindo", 0, 0).at(fBorders), "1,2,5,0");
  EXPECT_EQ(CellOf(dump, "Zindo", 0, 0).at(fItalic), "1");
  EXPECT_EQ(CellOf(dump, "Zindo", 0, 0).at(fValue), "'c'");
  EXPECT_EQ(CellOf(dump, "Zindo", 0, 1).at(fBorders), "0,0,0,0");
  // Emptied first (insert mode 0), the borders are gone.
  ExportGrid(plain, file, "Zindo", 0);
  EXPECT_EQ(CellOf(Dump(dir, file), "Zindo", 0, 0).at(fBorders), "0,0,0,0");
}

TEST(GridExcel, WordWrapAndReadOnlyOptions) {
  struct TCase {
    bool WordWrapped, ReadonlyLocked;
    const char* Wrap;
    const char* Locked;
  } cases[] = {
      {false, false, "0", "1"},
      {true, true, "1", "0"},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    TMemoryGridView grid = SmallGrid({{"text"}});
    TCellAttributes look;
    // The cell asks for wrapping and is not read-only. With both options off neither wish counts:
    // the text does not wrap, and the cell keeps the locked state that Excel cells have by
    // default. With both on, each setting reaches the cell.
    look.WordWrap = true;
    look.ReadOnly = false;
    grid.SetDefaultAttributes(look);
    TGridExcelIO io;
    Prepare(io, grid, true);
    io.Options().ExportWordWrapped = c.WordWrapped;
    io.Options().ExportReadonlyCellsAsLocked = c.ReadonlyLocked;
    io.ExportXls(dir / "wrap.xls", "Zindo");
    const auto cell = CellOf(Dump(dir, dir / "wrap.xls"), "Zindo", 0, 0);
    ASSERT_FALSE(cell.empty());
    EXPECT_EQ(cell[fWrap], c.Wrap) << c.WordWrapped;
    EXPECT_EQ(cell[fLocked], c.Locked) << c.ReadonlyLocked;
  }
}

TEST(GridExcel, RichTextAndLineBreaksBecomePlainLines) {
  TTempDir dir;
  // A carriage return alone and the pair with a line feed each become one line feed, so
  // "a\r\n\r\nb" keeps its empty line. The paragraph end that closes the rich text adds none. Any
  // text that still has a line break afterwards also gets its cell wrapped.
  TMemoryGridView grid = SmallGrid({{"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 first\\par second\\par}", "a\rb",
                                     "a\r\n\r\nb", "caf\xE9 \x80", "single line"}});
  ExportGrid(grid, dir / "rtf.xls", "Zindo");
  const auto dump = Dump(dir, dir / "rtf.xls");
  struct TCase {
    int Col;
    const char* Value;
    const char* Wrap;
  } cases[] = {
      {0, "'first\\nsecond'", "1"},
      {1, "'a\\nb'", "1"},
      {2, "'a\\n\\nb'", "1"},
      {3, "'caf\xC3\xA9 \xE2\x82\xAC'", "0"},  // windows-1252 text stored as Unicode (UTF-8 here)
      {4, "'single line'", "0"},
  };
  for (const auto& c : cases) {
    const auto cell = CellOf(dump, "Zindo", 0, c.Col);
    ASSERT_FALSE(cell.empty()) << c.Col;
    EXPECT_EQ(cell[fValue], c.Value) << c.Col;
    EXPECT_EQ(cell[fWrap], c.Wrap) << c.Col;
  }
}

// Excel's 1900 system counts a 29 February 1900 that never was: before March 1900
// its serials are the days since 1899-12-31, from March on the days since
// 1899-12-30. xlrd gives the raw serials and reads those from March on as Excel
// does (it refuses to guess below 61), so the early ones are read here by Excel's
// own rule. A date before the system's first day stays the text it was.
TEST(GridExcel, EarlyDatesGetTheSerialsOfTheWorkbooksDateSystem) {
  TTempDir dir;
  // Worked out by the rule above: 6:00 PM on the second day is 2 + 18 / 24 = 2.75. The 28th of
  // February is 59 and the 1st of March is 61, because 60 belongs to the day that never was. The
  // last two dates lie before serial 1 and stay text.
  TMemoryGridView grid =
      SmallGrid({{"1/1/1900", "1/2/1900 6:00 PM", "2/28/1900", "3/1/1900", "12/18/2026", "12/31/1899", "6/15/1850"}});
  ExportGrid(grid, dir / "early.xls", "Zindo");
  xlstest::WriteFile(dir / "dates.py", R"(
import sys, datetime, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sh = book.sheet_by_name('Zindo')
for c in range(sh.ncols):
    cell = sh.cell(0, c)
    if cell.ctype != xlrd.XL_CELL_DATE:
        print(cell.ctype, repr(cell.value))
    elif cell.value < 60:
        day = datetime.datetime(1899, 12, 31) + datetime.timedelta(days=cell.value)
        print(cell.ctype, cell.value, day.timetuple()[:6])
    else:
        print(cell.ctype, cell.value, xlrd.xldate_as_tuple(cell.value, book.datemode))
)");
  const auto run = xlstest::Run("/usr/bin/python3 " + (dir / "dates.py") + " " + (dir / "early.xls"));
  ASSERT_EQ(run.Status, 0) << run.Output;
  // Each line starts with the cell type, 3 for a date and 1 for text. Comparing the whole output
  // also catches an additional column or a date in the wrong order.
  EXPECT_EQ(run.Output,
            "3 1.0 (1900, 1, 1, 0, 0, 0)\n"
            "3 2.75 (1900, 1, 2, 18, 0, 0)\n"
            "3 59.0 (1900, 2, 28, 0, 0, 0)\n"
            "3 61.0 (1900, 3, 1, 0, 0, 0)\n"
            "3 46374.0 (2026, 12, 18, 0, 0, 0)\n"
            "1 '12/31/1899'\n"
            "1 '6/15/1850'\n");
}

TEST(GridExcel, AFileThatCannotBeReplacedIsReported) {
  TTempDir dir;
  // A folder of that name cannot be replaced by the workbook.
  const std::string target = dir / "book.xls";
  std::filesystem::create_directory(target);
  // The file inside keeps the folder from being empty, so no rename can put a workbook in its
  // place, and it shows afterwards whether the folder was touched.
  xlstest::WriteFile(target + "/inside.txt", "keep");
  TMemoryGridView grid = SmallGrid({{"x"}});
  TGridExcelIO io;
  Prepare(io, grid, true);
  // In this mode the old content is not opened as a workbook, so the export gets as far as
  // replacing the target and fails there.
  io.Options().ExportOverwrite = exporter::omAlways;
  try {
    io.ExportXls(target, "Zindo");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Can't write to file \"" + target + "\". Check it is not in use by another user");
  }
  EXPECT_EQ(xlstest::ReadFile(target + "/inside.txt"), "keep");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.push_back(entry.path().filename());
  // The new workbook was written before the replacement failed, so this also checks that its
  // temporary file is removed. Dump is not called in this test, as its script would appear in the
  // list.
  EXPECT_EQ(names, std::vector<std::string>{"book.xls"});
}
