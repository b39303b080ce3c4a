// LibreOffice opens what the grid export writes: it recalculates the formulas
// (also those naming another sheet), shows the typed cells, and still shows the
// other sheets of a workbook it made itself after the contact sheet was merged in.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "export/GridExcel.h"
#include "export/MemoryGridView.h"
#include "tests/export/xls/PeerTools.h"

using exporter::TGridExcelIO;
using exporter::TMemoryGridView;
using xlstest::TTempDir;

namespace {

// "Sheet1" with numbers and a text, and an old "zindo" sheet the export replaces.
const char* LibreOfficeBook = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet>
<table:table table:name="Sheet1">
<table:table-row><table:table-cell office:value-type="float" office:value="41"><text:p>41</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>left alone</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="float" office:value="2.5"><text:p>2.5</text:p></table:table-cell></table:table-row>
</table:table>
<table:table table:name="zindo">
<table:table-row><table:table-cell office:value-type="string"><text:p>stale</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>stale</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>stale</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>stale</text:p></table:table-cell></table:table-row>
</table:table>
<table:table table:name="Last">
<table:table-row><table:table-cell office:value-type="string"><text:p>last sheet</text:p></table:table-cell></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document>
)";

// Every sheet of every file as its own CSV file (<file>-<sheet>.csv), raw values.
const char* AllSheetsCsv = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1";

void Export(TMemoryGridView& grid, const std::string& file, bool header = false) {
  TGridExcelIO io;
  io.SetStringGrid(&grid);
  io.SetLocale("en_US");
  io.SetGridStartRow(header ? 0 : 1);
  io.SetGridStartCol(0);
  io.Options().ExportCellSizes = false;
  io.ExportXls(file, "Zindo", 0, 1, -1);
}

TMemoryGridView Grid(const std::vector<std::vector<std::string>>& rows) {
  TMemoryGridView grid(static_cast<int>(rows.at(0).size()), static_cast<int>(rows.size()) + 1);
  grid.SetFixed(1, 0);
  for (size_t r = 0; r < rows.size(); ++r) grid.SetRow(static_cast<int>(r) + 1, rows[r]);
  return grid;
}

}  // namespace

TEST(GridExcelLibreOffice, OpensEveryFileRecalculatesFormulasAndKeepsItsOwnSheets) {
  TTempDir dir;
  xlstest::WriteFile(dir / "made.fods", LibreOfficeBook);
  const auto made = xlstest::LibreOffice(dir, "xls", {dir / "made.fods"}, dir.Path().string());
  ASSERT_EQ(made.Status, 0) << made.Output;
  const std::string merged = dir / "merged.xls";
  std::filesystem::copy_file(dir / "made.xls", merged);

  // Formulas, one naming the other sheet and one the sheet itself.
  TMemoryGridView formulas = Grid({{"1", "2", "=1+2"},
                                   {"3", "4", "=SUM(A1:B2)"},
                                   {"=Sheet1!A1", "=Zindo!A2*2", "=-2^2"},
                                   {"=Sheet1!A1+Sheet1!A2", "=PI()", "=ROUND(2.567,1)"}});
  Export(formulas, merged);

  // A new file of typed contact cells, multi-line text and a merged range.
  TMemoryGridView contacts(5, 3);
  contacts.SetFixed(1, 0);
  contacts.SetRow(0, {"Name", "Phone", "Amount", "Flag", "Remark"});
  contacts.SetRow(1, {"Ann", "0049301234", "1,234", "tRuE", "line one\r\nline two"});
  contacts.SetRow(2, {"Bob", "089/1234567", "12,34", "false", "merged"});
  contacts.Merge(4, 2, 0, 0);
  const std::string fresh = dir / "fresh.xls";
  Export(contacts, fresh, true);

  // A new file of formulas only: the sheet they name is missing from the file.
  TMemoryGridView alone = Grid({{"5", "=A1*3"}});
  const std::string single = dir / "single.xls";
  Export(alone, single);

  const std::string csvDir = dir / "csv";
  std::filesystem::create_directory(csvDir);
  const auto conv = xlstest::LibreOffice(dir, AllSheetsCsv, {dir / "made.xls", merged, fresh, single}, csvDir);
  ASSERT_EQ(conv.Status, 0) << conv.Output;

  EXPECT_EQ(xlstest::ReadFile(csvDir + "/merged-Zindo.csv"),
            "1,2,3\n"
            "3,4,10\n"
            "41,6,4\n"
            "43.5,3.14159265358979,2.6\n");
  // The other sheets are as LibreOffice shows them in its own file.
  EXPECT_EQ(xlstest::ReadFile(csvDir + "/merged-Sheet1.csv"), xlstest::ReadFile(csvDir + "/made-Sheet1.csv"));
  EXPECT_EQ(xlstest::ReadFile(csvDir + "/merged-Last.csv"), xlstest::ReadFile(csvDir + "/made-Last.csv"));
  EXPECT_EQ(xlstest::ReadFile(csvDir + "/merged-Last.csv"), "last sheet\n");
  EXPECT_FALSE(std::filesystem::exists(csvDir + "/merged-zindo.csv"));

  // The CSV carries raw values, not the shown texts: booleans as 1 and 0.
  EXPECT_EQ(xlstest::ReadFile(csvDir + "/fresh-Zindo.csv"),
            "Name,Phone,Amount,Flag,Remark\n"
            "Ann,49301234,1234,1,\"line one\nline two\"\n"
            "Bob,089/1234567,\"12,34\",0,merged\n");
  EXPECT_EQ(xlstest::ReadFile(csvDir + "/single-Zindo.csv"), "5,15\n");
}

// A workbook counting its dates from 1904 gets the serial of that system, so the
// date reads as the date written; a date before 1904 has none there and stays text.
TEST(GridExcelLibreOffice, DatesInA1904WorkbookKeepTheirDay) {
  TTempDir dir;
  xlstest::WriteFile(dir / "mac.fods", R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet>
<table:calculation-settings><table:null-date table:date-value="1904-01-01"/></table:calculation-settings>
<table:table table:name="Old"><table:table-row><table:table-cell office:value-type="string"><text:p>old</text:p></table:table-cell></table:table-row></table:table>
</office:spreadsheet></office:body></office:document>
)");
  const auto made = xlstest::LibreOffice(dir, "xls", {dir / "mac.fods"}, dir.Path().string());
  ASSERT_EQ(made.Status, 0) << made.Output;
  TMemoryGridView grid = Grid({{"12/18/2026", "12/18/2026 6:00 PM", "9:30 AM", "1/2/1904", "12/31/1903"}});
  Export(grid, dir / "mac.xls");
  xlstest::WriteFile(dir / "dates.py", R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sh = book.sheet_by_name('Zindo')
print(book.datemode)
for c in range(sh.ncols):
    cell = sh.cell(0, c)
    print(cell.ctype, xlrd.xldate_as_tuple(cell.value, book.datemode) if cell.ctype == 3 else repr(cell.value))
)");
  const auto run = xlstest::Run("/usr/bin/python3 " + (dir / "dates.py") + " " + (dir / "mac.xls"));
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(run.Output,
            "1\n"
            "3 (2026, 12, 18, 0, 0, 0)\n"
            "3 (2026, 12, 18, 18, 0, 0)\n"
            "3 (0, 0, 0, 9, 30, 0)\n"
            "3 (1904, 1, 2, 0, 0, 0)\n"
            "1 '12/31/1903'\n");
}
