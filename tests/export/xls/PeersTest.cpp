// What real readers make of the files the writer saves: xlrd gives back sheets,
// values, types, strings and formats; LibreOffice opens them; olefile lists the
// compound document. A LibreOffice-made workbook keeps its other sheets and streams.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "PeerTools.h"
#include "export/xls/Ole2Storage.h"
#include "export/xls/XLSFile.h"
#include "export/xls/XlsError.h"

using namespace exporter;
using xlstest::TTempDir;

namespace {

// Prints every cell of every sheet as sheet|row|col|type|value, and the number format.
const char* DumpScript = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
for s in book.sheets():
    print("SHEET|%s|%d|%d" % (s.name, s.nrows, s.ncols))
    for r in range(s.nrows):
        for c in range(s.ncols):
            cell = s.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            v = cell.value
            if cell.ctype == xlrd.XL_CELL_TEXT:
                v = "len%d:%s" % (len(v), v[:40])
            print("%s|%d|%d|%d|%r|%s" % (s.name, r, c, cell.ctype, v, fmt))
    print("MERGED|%s|%r" % (s.name, s.merged_cells))
    print("LINKS|%s|%r" % (s.name, [(h.frowx, h.fcolx, h.url_or_path, h.desc) for h in s.hyperlink_list]))
    print("WIDTHS|%s|%r" % (s.name, sorted((k, v.width) for k, v in s.colinfo_map.items())))
)";

// The script is written afresh on each call, so a test needs only its temporary directory. A
// failing run is recorded with EXPECT and its output is still returned, so the checks that follow
// print what Python said.
std::string Dump(const TTempDir& dir, const std::string& file) {
  xlstest::WriteFile(dir / "dump.py", DumpScript);
  auto r = xlstest::Run("/usr/bin/python3 " + (dir / "dump.py") + " " + file);
  EXPECT_EQ(r.Status, 0) << r.Output;
  return r.Output;
}

}  // namespace

// Writes one cell for each kind of value and text layout, then checks xlrd's dump line by line.
// Each expected line starts with the sheet name, zero-based row and column, and xlrd's type code:
// 1 for text, 2 for a number, 4 for a boolean.
TEST(XlsPeers, XlrdReadsValuesTypesStringsAndFormats) {
  TTempDir dir;
  TXLSFile file;
  file.NewFile(2);
  TWorkSheet& ws = file.ActiveWorkSheet();
  auto& cells = ws.Cells();
  auto& formats = file.Workbook().Globals().Formats();
  TCellFormat money;
  money.NumberFormat = u"#,##0.00";
  // The returned index goes to SetValue with the one cell that needs it. Cells set without an
  // index must come back as General.
  const uint16_t moneyXF = formats.AddFormat(money);
  cells.SetValue(0, 0, TCellValue::Str("Name"));
  // Six characters in nine UTF-8 bytes. The dump must count len6, which shows that the text was
  // decoded to characters and not stored byte by byte. The euro sign is above 255, so this text
  // cannot use the 8-bit form.
  cells.SetValue(0, 1, TCellValue::Str("Caf\xc3\xa9 \xe2\x82\xac"));  // Latin-1 and a euro sign
  cells.SetValue(1, 0, TCellValue::Number(0.5));
  cells.SetValue(1, 1, TCellValue::Int(1234567));
  // One third has no short exact form, so all bits of the double must survive. The dump prints
  // with %r, which gives enough digits to tell neighbouring doubles apart, so a value stored with
  // less precision would show.
  cells.SetValue(1, 2, TCellValue::Number(1.0 / 3));
  cells.SetValue(1, 3, TCellValue::Number(0.1), moneyXF);
  cells.SetValue(2, 0, TCellValue::Bool(true));
  // Longer than the 8224 data bytes one record may hold, so this text has to go on in a CONTINUE
  // record.
  cells.SetValue(2, 1, TCellValue::Str(std::string(10000, 'x')));
  // The same text as the first cell. Equal texts share one table entry, and both cells must still
  // resolve to it.
  cells.SetValue(2, 2, TCellValue::Str("Name"));
  // 8200 narrow characters and 100 euro signs make 8300 in all. The wide part needs two bytes a
  // character, so a reader has to switch width inside one string.
  std::string mixed(8200, 'a');
  for (int i = 0; i < 100; ++i) mixed += "\xe2\x82\xac";  // narrow piece, then a wide one
  cells.SetValue(3, 0, TCellValue::Str(mixed));
  file.SetActiveSheetName("Zindo");
  const std::string out = dir / "values.xls";
  file.SaveAs(out);

  const std::string dump = Dump(dir, out);
  // xlrd counts rows and columns up to the last used one: the cells reach row index 3 and column
  // index 3, hence 4 and 4.
  EXPECT_NE(dump.find("SHEET|Zindo|4|4"), std::string::npos) << dump;
  // The second sheet of the new file was never written or renamed, so it keeps its default name
  // and has no cells.
  EXPECT_NE(dump.find("SHEET|Sheet|0|0"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|0|0|1|'len4:Name'|General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|0|1|1|'len6:Caf\xc3\xa9 \xe2\x82\xac'|General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|1|0|2|0.5|General"), std::string::npos) << dump;
  // xlrd returns numbers as floats, so the integer comes back as 1234567.0 with type 2.
  EXPECT_NE(dump.find("Zindo|1|1|2|1234567.0|General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|1|2|2|0.3333333333333333|General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|1|3|2|0.1|#,##0.00"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|2|0|4|1|General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|2|1|1|'len10000:" + std::string(40, 'x') + "'"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|2|2|1|'len4:Name'"), std::string::npos) << dump;
  // The dump cuts texts to 40 characters, so this line proves only the length and the start. The
  // end of the text is checked separately below.
  EXPECT_NE(dump.find("Zindo|3|0|1|'len8300:" + std::string(40, 'a') + "'"), std::string::npos) << dump;
  auto tail = xlstest::Python(dir, "import xlrd\nv = xlrd.open_workbook('" + out +
                                       "').sheet_by_index(0).cell(3, 0).value\n"
                                       "print(v[8190:8210] == 'a' * 10 + '\\u20ac' * 10, v.count('\\u20ac'))\n");
  // The slice runs across the change of width at character 8200: ten letters from 8190 on, then
  // ten euro signs. The count of 100 shows that none was lost or garbled after it.
  EXPECT_EQ(tail.Output, "True 100\n");
}

namespace {

// Three sheets with numbers, a date, texts, a merged range, a note and a drawn shape.
const char* LibreOfficeSource = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles><style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="5cm"/></style:style></office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="Data">
<table:table-column table:style-name="co1"/><table:table-column/><table:table-column/>
<table:shapes><draw:rect svg:x="3cm" svg:y="3cm" svg:width="2cm" svg:height="1cm"><text:p>Box</text:p></draw:rect></table:shapes>
<table:table-row><table:table-cell office:value-type="string"><text:p>Title</text:p></table:table-cell><table:table-cell table:number-columns-spanned="2" office:value-type="string"><text:p>Merged</text:p></table:table-cell><table:covered-table-cell/></table:table-row>
<table:table-row><table:table-cell office:value-type="float" office:value="42"><text:p>42</text:p></table:table-cell><table:table-cell office:value-type="date" office:date-value="2024-03-05"><text:p>2024-03-05</text:p></table:table-cell><table:table-cell office:value-type="string"><office:annotation><dc:creator>Z</dc:creator><text:p>A note</text:p></office:annotation><text:p>noted</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p><text:a xlink:href="https://example.org/zindo">site</text:a></text:p></table:table-cell></table:table-row>
</table:table>
<table:table table:name="Second">
<table:table-row><table:table-cell office:value-type="string"><text:p>old</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell></table:table-row>
</table:table>
<table:table table:name="Third">
<table:table-row><table:table-cell office:value-type="float" office:value="3.25"><text:p>3.25</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>third text</text:p></table:table-cell></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document>
)";

// Keeps the lines that begin with the prefix, in dump order. Searching backwards from position 0
// can match only at the start, so "Data|" selects the cells of that sheet and skips "MERGED|Data|"
// and the other summary lines.
std::vector<std::string> LinesOf(const std::string& dump, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// Collects the drawing data first and the note data after it, each in index order, so comparing
// two results checks count, order and bytes at once. A sheet that is no worksheet (null) gives an
// empty list.
std::vector<std::vector<uint8_t>> DrawingBytes(TXLSFile& file, size_t sheet) {
  std::vector<std::vector<uint8_t>> out;
  TWorkSheet* ws = file.Workbook().WorkSheet(sheet);
  for (size_t i = 0; ws && i < ws->Drawing().Count(); ++i) out.push_back(ws->Drawing()[i].JoinedData());
  for (size_t i = 0; ws && i < ws->Notes().Count(); ++i) out.push_back(ws->Notes()[i].JoinedData());
  return out;
}

// 44 and 34 are the character codes of the comma and the double quote, and 76 selects UTF-8. The
// last value, -1, makes LibreOffice write each sheet to its own file, named after document and
// sheet, as in out-Data.csv.
const char* AllSheetsCsv = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1";

}  // namespace

// LibreOffice turns the flat XML above into an .xls file; the test replaces the second of its
// three sheets and saves under a new name. The other two must then look the same to our loader, to
// xlrd and to LibreOffice.
TEST(XlsPeers, LibreOfficeWorkbookKeepsItsOtherSheetsWhenOneIsRewritten) {
  TTempDir dir;
  xlstest::WriteFile(dir / "src.fods", LibreOfficeSource);
  auto made = xlstest::LibreOffice(dir, "xls", {dir / "src.fods"}, dir.Path().string());
  ASSERT_EQ(made.Status, 0) << made.Output;
  const std::string src = dir / "src.xls", out = dir / "out.xls";

  TXLSFile file;
  file.OpenFile(src);
  ASSERT_EQ(file.SheetCount(), 3u);
  // Taken before any edit, as the same object is changed and saved below.
  const auto drawingBefore = DrawingBytes(file, 0);
  // Without this check two empty lists would compare equal after the round trip and prove nothing.
  ASSERT_FALSE(drawingBefore.empty()) << "the source should carry a drawing and a note";
  // The sheet is called "Second", so the lookup must ignore case. The index it returns counts from
  // zero.
  const int second = file.Workbook().Globals().SheetIndex("SECOND");
  ASSERT_EQ(second, 1);
  file.Workbook().ClearSheet(second);
  // SetActiveSheet counts from one while SheetIndex and ClearSheet count from zero: index 1
  // becomes sheet number 2. Without the addition the new cells would land in "Data".
  file.SetActiveSheet(second + 1);
  file.ActiveWorkSheet().Cells().SetValue(0, 0, TCellValue::Str("fresh"));
  file.ActiveWorkSheet().Cells().SetValue(1, 1, TCellValue::Int(99));
  file.Workbook().SelectSheet(0);
  file.SaveAs(out);

  // Our own loader reads the drawing and the note back unchanged.
  TXLSFile again;
  again.OpenFile(out);
  // Compares the raw bytes, so even a change that no reader would notice fails here.
  EXPECT_EQ(DrawingBytes(again, 0), drawingBefore);

  // xlrd: the untouched sheets are the same cell for cell, merged range included.
  const std::string before = Dump(dir, src), after = Dump(dir, out);
  EXPECT_EQ(LinesOf(after, "Data|"), LinesOf(before, "Data|"));
  EXPECT_EQ(LinesOf(after, "Third|"), LinesOf(before, "Third|"));
  // xlrd gives merged ranges as first row, end row, first column, end column, with the ends
  // excluded. (0, 1, 1, 3) is row 0, columns 1 and 2: the cell that spans two columns in the
  // source.
  EXPECT_EQ(LinesOf(after, "MERGED|Data|"), std::vector<std::string>{"MERGED|Data|[(0, 1, 1, 3)]"});
  EXPECT_EQ(LinesOf(after, "LINKS|Data|"), LinesOf(before, "LINKS|Data|"));
  // Makes sure that the source had a link at all, in its third row. Otherwise the comparison just
  // above could pass with two empty lists.
  EXPECT_NE(before.find("LINKS|Data|[(2, 0, 'https://example.org/zindo"), std::string::npos) << before;
  EXPECT_EQ(LinesOf(after, "WIDTHS|Data|"), LinesOf(before, "WIDTHS|Data|"));
  // The same guard for the column widths. If the dump had no such line, at(0) would throw and fail
  // the test.
  EXPECT_NE(LinesOf(before, "WIDTHS|Data|").at(0), "WIDTHS|Data|[]");
  const auto secondLines = LinesOf(after, "Second|");
  // Exactly two cells: the old text was replaced and the old 7 in B1 is gone, so ClearSheet really
  // emptied the sheet before the new values went in.
  ASSERT_EQ(secondLines.size(), 2u) << after;
  EXPECT_EQ(secondLines[0], "Second|0|0|1|'len5:fresh'|General");
  EXPECT_EQ(secondLines[1], "Second|1|1|2|99.0|General");

  // LibreOffice opens the result and shows the untouched sheets as it showed them
  // in its own file.
  const std::string csvDir = dir / "csv";
  std::filesystem::create_directory(csvDir);
  // Both files go through one conversion with the same filter, so differences between the CSV
  // files come from the workbooks and not from the settings.
  auto conv = xlstest::LibreOffice(dir, AllSheetsCsv, {src, out}, csvDir);
  ASSERT_EQ(conv.Status, 0) << conv.Output;
  const std::string data = xlstest::ReadFile(csvDir + "/out-Data.csv");
  // Checked by content first, since two unusable exports could also be equal.
  EXPECT_NE(data.find("Title,Merged"), std::string::npos) << data;
  EXPECT_EQ(data, xlstest::ReadFile(csvDir + "/src-Data.csv"));
  EXPECT_EQ(xlstest::ReadFile(csvDir + "/out-Third.csv"), xlstest::ReadFile(csvDir + "/src-Third.csv"));
  // The used range is two columns by two rows, so the empty B1 and A2 show up as empty fields
  // around the comma.
  EXPECT_EQ(xlstest::ReadFile(csvDir + "/out-Second.csv"), "fresh,\n,99\n");
}

namespace {

// Formula expressions as the parser makes them: the token count, then the tokens.
std::vector<uint8_t> Expression(std::vector<uint8_t> tokens) {
  // The count is in bytes, low byte first, and leaves out its own two bytes. The nine token bytes
  // of =A1+1 grow to eleven, and 11 - 2 gives the prefix 09 00.
  tokens.insert(tokens.begin(), 2, 0);
  tokens[0] = static_cast<uint8_t>((tokens.size() - 2) & 0xFF);
  tokens[1] = static_cast<uint8_t>((tokens.size() - 2) >> 8);
  return tokens;
}

}  // namespace

// Builds a two-sheet file without any outside source and lets LibreOffice calculate its formulas,
// so the token bytes, the sheet references and the long text must all make sense to a foreign
// reader.
TEST(XlsPeers, LibreOfficeOpensOwnFilesWithFormulasAndSheetReferences) {
  TTempDir dir;
  TXLSFile file;
  file.NewFile(2);
  auto& globals = file.Workbook().Globals();
  // This reference stays with the first sheet. The calls below switch the active sheet, but writes
  // through it still go here.
  auto& first = file.ActiveWorkSheet().Cells();
  first.SetValue(0, 0, TCellValue::Int(41));
  // =A1+1: a relative reference in value class, the integer 1, addition.
  first.SetFormula(0, 1, Expression({0x44, 0x00, 0x00, 0x00, 0xC0, 0x1E, 0x01, 0x00, 0x03}));
  // =Sheet!A1*2 on the second sheet, through the external-sheet table.
  const uint16_t ixti = globals.ExternSheetIndex(globals.SheetIndex("sheet"), globals.SheetIndex("SHEET"));
  // Number 2, counted from one, is the sheet called "Sheet", the one the formula in A2 refers to.
  file.SetActiveSheet(2);
  file.ActiveWorkSheet().Cells().SetValue(0, 0, TCellValue::Number(2.5));
  file.SetActiveSheet(1);
  // The indices here count from zero, so 1 is again the second sheet. The names "sheet" and
  // "SHEET" must have led to that same sheet, and not to "Sheet1", which only starts with the same
  // letters.
  const uint16_t ixti1 = globals.ExternSheetIndex(1, 1);
  EXPECT_EQ(ixti, ixti1) << "the same sheet pair gives the same entry";
  // After the token byte come the table index, the row and the column, low byte first; 0xC0 in the
  // column marks both as relative. The table gets a single entry, so the index fits in the one
  // byte written and its high byte is 0.
  first.SetFormula(
      1, 0, Expression({0x5A, static_cast<uint8_t>(ixti), 0x00, 0x00, 0x00, 0x00, 0xC0, 0x1E, 0x02, 0x00, 0x05}));
  first.SetValue(2, 0, TCellValue::Str(std::string(9000, 'y') + "\xe2\x82\xac"));
  const std::string out = dir / "own.xls";
  file.SaveAs(out);

  const std::string csvDir = dir / "csv";
  std::filesystem::create_directory(csvDir);
  auto conv = xlstest::LibreOffice(dir, AllSheetsCsv, {out}, csvDir);
  ASSERT_EQ(conv.Status, 0) << conv.Output;
  const std::string csv = xlstest::ReadFile(csvDir + "/own-Sheet1.csv");
  // 41 + 1 gives 42, and 2.5 * 2 gives 5. The formula cells are saved with a result of 0, so these
  // numbers can only come from LibreOffice calculating the tokens. The trailing commas are the
  // empty cells of column B.
  EXPECT_EQ(csv, "41,42\n5,\n" + std::string(9000, 'y') + "\xe2\x82\xac,\n");
  EXPECT_EQ(xlstest::ReadFile(csvDir + "/own-Sheet.csv"), "2.5\n");

  // xlrd sees the formula cells (with their cached 0) and the external-sheet table.
  auto r = xlstest::Python(
      dir, "import xlrd\nb = xlrd.open_workbook('" + out +
               "')\n"
               "s = b.sheet_by_index(0)\nprint(s.cell(0, 1).value, s.cell(1, 0).value, len(s.cell(2, 0).value))\n"
               "print(b._externsheet_info)\n");
  ASSERT_EQ(r.Status, 0) << r.Output;
  // The long text is 9000 letters and one euro sign, 9001 characters. The single table entry runs
  // from sheet index 1 to 1, so asking twice for the same pair added no second one.
  EXPECT_EQ(r.Output, "0.0 0.0 9001\n[(0, 1, 1)]\n");
}

// LibreOffice stores a column of like formulas once and lets the cells point to it. After loading,
// each cell must hold its own full expression, so that overwriting one cell cannot break its
// neighbours.
TEST(XlsPeers, SharedFormulasOfALibreOfficeWorkbookStandOnTheirOwn) {
  TTempDir dir;
  std::string rows;
  // Rows 1 to 4 hold the row number in A and twice that plus A1 in B: 3, 5, 7 and 9. Only the
  // relative part differs from row to row, which is what makes the formulas shareable.
  for (int r = 1; r <= 4; ++r)
    rows += "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(r) +
            "\"/><table:table-cell table:formula=\"of:=[.A" + std::to_string(r) + "]*2+[.$A$1]\"/></table:table-row>\n";
  xlstest::WriteFile(
      dir / "shared.fods",
      R"X(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="F">
)X" + rows +
          R"X(<table:table-row><table:table-cell office:value-type="float" office:value="5"/><table:table-cell table:formula="of:=SUM([.A1:.A5])"/><table:table-cell table:formula="of:=SUM([.B1:.B5])"/></table:table-row>
</table:table></office:spreadsheet></office:body></office:document>
)X");
  auto made = xlstest::LibreOffice(dir, "xls", {dir / "shared.fods"}, dir.Path().string());
  ASSERT_EQ(made.Status, 0) << made.Output;
  const std::string src = dir / "shared.xls";
  // The two bytes are the record id 0x04BC of a shared formula, low byte first. If LibreOffice
  // stopped writing one, the rest would pass without testing anything, so the test stops here.
  ASSERT_NE(xlstest::ReadFile(src).find(std::string("\xBC\x04", 2)), std::string::npos)
      << "LibreOffice writes the column's formulas as one shared formula";

  TXLSFile file;
  file.OpenFile(src);
  auto& cells = file.ActiveWorkSheet().Cells();
  // B2 is inside the shared range but not its first cell, so its expression has to be derived from
  // the shared one for its own row.
  const auto* b2 = static_cast<const TFormulaRecord*>(cells.Cell(1, 1));
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(b2->TrailerCount(), 0u);
  // =A2*2+$A$1: a relative reference to A2, the integer 2, times, A1 fixed, plus.
  EXPECT_EQ(b2->Expression(),
            (std::vector<uint8_t>{15, 0, 0x44, 1, 0, 0, 0xC0, 0x1E, 2, 0, 0x05, 0x44, 0, 0, 0, 0, 0x03}));
  // Rewriting the first cell of the shared range leaves the others working.
  cells.SetValue(0, 1, TCellValue::Int(99));
  // Changes an input of B3, one of the cells that shared the formula, so its new result must be 30
  // * 2 + 1 = 61.
  cells.SetValue(2, 0, TCellValue::Int(30));
  const std::string out = dir / "out.xls";
  file.SaveAs(out);
  const std::string csvDir = dir / "csv";
  std::filesystem::create_directory(csvDir);
  auto conv = xlstest::LibreOffice(dir, "csv", {out}, csvDir);
  ASSERT_EQ(conv.Status, 0) << conv.Output;
  // B1 is now the plain 99, and B2 and B4 keep 5 and 9. B5 sums column A: 1 + 2 + 30 + 4 + 5 = 42.
  // C5 sums column B: 99 + 5 + 61 + 9 + 42 = 216.
  EXPECT_EQ(xlstest::ReadFile(csvDir + "/out.csv"), "1,99,\n2,5,\n30,61,\n4,9,\n5,42,216\n");
}
