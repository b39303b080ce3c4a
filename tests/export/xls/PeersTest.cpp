// What real readers make of the files the writer saves: xlrd gives back sheets,
// values, types, strings and formats; LibreOffice opens them; olefile lists the
// compound document. A LibreOffice-made workbook keeps its other sheets and streams.
#include <gtest/gtest.h>

#include <cmath>

#include "export/xls/Ole2Storage.h"
#include "export/xls/XLSFile.h"
#include "export/xls/XlsError.h"
#include "PeerTools.h"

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
)";

std::string Dump(const TTempDir& dir, const std::string& file) {
  xlstest::WriteFile(dir / "dump.py", DumpScript);
  auto r = xlstest::Run("/usr/bin/python3 " + (dir / "dump.py") + " " + file);
  EXPECT_EQ(r.Status, 0) << r.Output;
  return r.Output;
}

}  // namespace

TEST(XlsPeers, XlrdReadsValuesTypesStringsAndFormats) {
  TTempDir dir;
  TXLSFile file;
  file.NewFile(2);
  TWorkSheet& ws = file.ActiveWorkSheet();
  auto& cells = ws.Cells();
  auto& formats = file.Workbook().Globals().Formats();
  TCellFormat money;
  money.NumberFormat = u"#,##0.00";
  const uint16_t moneyXF = formats.AddFormat(money);
  cells.SetValue(0, 0, TCellValue::Str("Name"));
  cells.SetValue(0, 1, TCellValue::Str("Caf\xc3\xa9 \xe2\x82\xac"));  // Latin-1 and a euro sign
  cells.SetValue(1, 0, TCellValue::Number(0.5));
  cells.SetValue(1, 1, TCellValue::Int(1234567));
  cells.SetValue(1, 2, TCellValue::Number(1.0 / 3));
  cells.SetValue(1, 3, TCellValue::Number(0.1), moneyXF);
  cells.SetValue(2, 0, TCellValue::Bool(true));
  cells.SetValue(2, 1, TCellValue::Str(std::string(10000, 'x')));
  cells.SetValue(2, 2, TCellValue::Str("Name"));
  file.SetActiveSheetName("Zindo");
  const std::string out = dir / "values.xls";
  file.SaveAs(out);

  const std::string dump = Dump(dir, out);
  EXPECT_NE(dump.find("SHEET|Zindo|3|4"), std::string::npos) << dump;
  EXPECT_NE(dump.find("SHEET|Sheet|0|0"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|0|0|1|'len4:Name'|General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|0|1|1|'len6:Caf\xc3\xa9 \xe2\x82\xac'|General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|1|0|2|0.5|General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|1|1|2|1234567.0|General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|1|2|2|0.3333333333333333|General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|1|3|2|0.1|#,##0.00"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|2|0|4|1|General"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|2|1|1|'len10000:" + std::string(40, 'x') + "'"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Zindo|2|2|1|'len4:Name'"), std::string::npos) << dump;
}
