// The export from the running program, offscreen: each format written through
// the save dialog and read back by the real readers (CSV by Python's csv and
// LibreOffice, XML by xmllint and Python's parser, HTML by Python's parser, XLS
// by xlrd and LibreOffice), with the default settings, with "Search
// information" and the header, and during a search; the grid's four columns
// after every export, failed and cancelled ones included; the three mended
// faults (no formulas, contact fields as text cells, lists too long for a
// sheet refused); the settings window's OK and Close.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTableView>
#include <QToolButton>

#include "app/AppSettings.h"
#include "app/ContactGridModel.h"
#include "app/ExportCommand.h"
#include "app/ExportRunner.h"
#include "platform/desktop/BusyCursor.h"
#include "support/QtTestMain.h"
#include "tests/app/AppTestSupport.h"
#include "tests/export/xls/PeerTools.h"

namespace app::testing {
namespace {

using TRows = std::vector<std::vector<std::string>>;

// Prints a file's rows as the readers see them: cells joined by "|", a line
// break inside a cell as "\n", one row a line.
const char* kReaders = R"PY(
import csv, sys, html.parser, xml.etree.ElementTree as ET
kind, path = sys.argv[1], sys.argv[2]
def show(rows):
    for row in rows:
        print("|".join(c.replace("\r\n", "\\n").replace("\n", "\\n").replace("\r", "\\r") for c in row))
if kind == "csv":
    delimiter = sys.argv[3] if len(sys.argv) > 3 else ","
    encoding = sys.argv[4] if len(sys.argv) > 4 else "cp1252"
    with open(path, newline="", encoding=encoding) as f:
        show(csv.reader(f, delimiter=delimiter))
elif kind == "xml":
    root = ET.parse(path).getroot()
    assert root.tag == "records", root.tag
    for record in root:
        assert record.tag == "record", record.tag
        print("|".join(e.tag + "=" + (e.text or "").replace("\r\n", "\\n").replace("\n", "\\n") for e in record))
elif kind == "html":
    class Cells(html.parser.HTMLParser):
        def __init__(self):
            super().__init__(); self.rows = []; self.cell = None
        def handle_starttag(self, tag, attrs):
            if tag == "tr": self.rows.append([])
            elif tag == "td": self.cell = ""
            elif tag == "br" and self.cell is not None: self.cell += "\0"
        def handle_endtag(self, tag):
            if tag == "td":
                cell = self.cell.replace("\r", "").replace("\n", "")
                self.rows[-1].append("" if cell == "\0" else cell.replace("\0", "\n")); self.cell = None
        def handle_data(self, data):
            if self.cell is not None: self.cell += data
    p = Cells(); p.feed(open(path, encoding="cp1252").read()); show(p.rows)
elif kind == "xls":
    import xlrd
    book = xlrd.open_workbook(path)
    sheet = book.sheet_by_name("Zindo")
    types = {xlrd.XL_CELL_TEXT: "t", xlrd.XL_CELL_NUMBER: "n", xlrd.XL_CELL_EMPTY: "e", xlrd.XL_CELL_BLANK: "b",
             xlrd.XL_CELL_BOOLEAN: "B", xlrd.XL_CELL_DATE: "d", xlrd.XL_CELL_ERROR: "E"}
    for r in range(sheet.nrows):
        print("|".join(types[c.ctype] + ":" + str(c.value).replace("\n", "\\n") for c in sheet.row(r)))
)PY";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) line += (i ? "|" : "") + cells[i];
  return line;
}

class Export : public TAppTest {
 public:
  void SetUp() override {
    TAppTest::SetUp();
    xlstest::WriteFile(FFiles / "readers.py", kReaders);
  }
  void TearDown() override {
    TExportRunner::SetProgressHook(nullptr);
    TAppTest::TearDown();
  }

  // The contacts of the tests, beside the sample contact; texts are UTF-8.
  void AddContacts() {
    engine::TTesQuery& query = FDM->qryContacts();
    const std::vector<std::vector<std::string>> contacts = {
        {"Smith, Jr & Sons", "1 Main St", "01234", "Springfield", "+31 0123", "0123456", "", "www.smith.example",
         "jr@smith.example", "First line\r\nSecond line", "Smith\r\n1 Main St", "Dear Sir,"},
        {"=1+2", "Formula Road", "9999", "Excelsior", "", "", "", "", "", "=SUM(", "", ""},
        {"O'Brien <Ltd>", "Quote \"Lane\"", "", "Cork", "", "", "", "", "", "", "", ""},
    };
    for (const auto& contact : contacts) {
      query.Append();
      for (size_t i = 0; i < contact.size(); ++i)
        query.Fields(static_cast<int>(i) + 1).SetAsString(ToAnsi(QString::fromStdString(contact[i])));
      query.Post();
    }
  }

  // Exports through the menu item and the save dialog.
  void ExportTo(const char* item, const std::string& file) {
    WhenModal([file](QWidget& modal) {
      auto* dialog = qobject_cast<QFileDialog*>(&modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->objectName(), "SaveDialog1");
      dialog->selectFile(QString::fromStdString(file));
      static_cast<QDialog*>(dialog)->accept();
    });
    FMain->btnExportClick(&Main<QAction>(item));
  }

  std::vector<std::string> Read(const std::string& kind, const std::string& file, const std::string& extra = "") {
    const auto run =
        xlstest::Run("/usr/bin/python3 " + (FFiles / "readers.py") + " " + kind + " '" + file + "' " + extra);
    EXPECT_EQ(run.Status, 0) << run.Output;
    return Lines(run.Output);
  }

  // The grid shows the list's four columns with their widths.
  void ExpectListColumns() {
    auto& grid = Main<QTableView>("DBGrid1");
    for (int column = 0; column < 14; ++column)
      EXPECT_EQ(grid.isColumnHidden(column), column < 2 || column > 5) << column;
    EXPECT_EQ(grid.columnWidth(2), 235);
    EXPECT_EQ(grid.columnWidth(3), 235);
    EXPECT_EQ(grid.columnWidth(4), 100);
    EXPECT_TRUE(grid.updatesEnabled());
  }

  // The list's rows as the grid shows them, every field (UTF-8, line breaks as "\n").
  TRows ListRows() {
    TRows rows;
    for (size_t r = 0; r < Column(2).size(); ++r) {
      std::vector<std::string> row;
      for (int column = 2; column < 14; ++column) {
        std::string text = Column(column)[r];
        for (size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, "\\n");
        row.push_back(text);
      }
      rows.push_back(row);
    }
    return rows;
  }

  xlstest::TTempDir FFiles;
};

TEST_F(Export, DefaultSettingsWriteTwelveColumnsQuotedWithoutHeaderReadByPythonAndLibreOffice) {
  ASSERT_TRUE(Open());
  AddContacts();
  const std::string file = FFiles / "contacts.csv";
  ExportTo("CSV1", file);
  ExpectListColumns();
  const TRows list = ListRows();
  ASSERT_EQ(list.size(), 4u);
  std::vector<std::string> expected;
  for (const auto& row : list) expected.push_back(Joined(row));
  EXPECT_EQ(Read("csv", file), expected);
  // Every cell in double quotes, separated by commas, CR LF line ends.
  const std::string bytes = xlstest::ReadFile(file);
  EXPECT_EQ(bytes.substr(0, 2), "\"=");
  EXPECT_NE(bytes.find("\"Smith, Jr & Sons\",\"1 Main St\",\"01234\""), std::string::npos);
  EXPECT_NE(bytes.find("\"\",\"\""), std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");

  // LibreOffice reads the same cells (written back as UTF-8 CSV).
  const auto converted = xlstest::LibreOffice(
      FFiles, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false",
      {"--infilter='CSV:44,34,1,1,1/2/2/2/3/2/4/2/5/2/6/2/7/2/8/2/9/2/10/2/11/2/12/2'", file}, FFiles / "lo");
  const std::string back = FFiles / "lo/contacts.csv";
  ASSERT_TRUE(std::filesystem::exists(back)) << converted.Output;
  EXPECT_EQ(Read("csv", back, ", utf-8"), expected);
}

TEST_F(Export, SearchInformationWithTheHeaderDuringASearchInTheListsOrder) {
  ASSERT_TRUE(Open());
  AddContacts();
  WriteExportSettings({1, true, 2, false, false});
  // A search for "s": the contacts with an s in one of the search fields, sorted descending.
  WhenModal([](QWidget& window) {
    QTest::keyClicks(window.findChild<QLineEdit*>("TextEdit1"), "s");
    QTest::mouseClick(window.findChild<QToolButton*>("GlowButton1"), Qt::LeftButton);
  });
  Main<QToolButton>("btnSearchContact").click();
  FMain->DBGrid1CanSort(2);
  const std::vector<std::string> found = Column(2);
  ASSERT_EQ(found, (std::vector<std::string>{"Smith, Jr & Sons", "Marvane Stationery", "=1+2"}));
  const std::string file = FFiles / "search.csv";
  ExportTo("CSV1", file);
  ExpectListColumns();
  std::vector<std::string> expected = {"Company or Name|Street|Zip Code|Place"};
  for (size_t r = 0; r < found.size(); ++r)
    expected.push_back(Joined({Column(2)[r], Column(3)[r], Column(4)[r], Column(5)[r]}));
  EXPECT_EQ(Read("csv", file, "';'"), expected);
  // Semicolons, cells bare where they need no quotes.
  EXPECT_EQ(Lines(xlstest::ReadFile(file))[0], "Company or Name;Street;Zip Code;Place\r");
  // The export left the search and the list's current record as they were.
  EXPECT_EQ(Column(2), found);
  EXPECT_FALSE(Variables().SearchExpression.empty());
}

TEST_F(Export, XmlOfContactInformationAndRemarksNamesItsElementsAfterTheTitles) {
  ASSERT_TRUE(Open());
  AddContacts();
  WriteExportSettings({2 | 4, false, 0, false, true});
  const std::string file = FFiles / "contacts.xml";
  ExportTo("XML1", file);
  ExpectListColumns();
  const auto lint = xlstest::Run("xmllint --noout '" + file + "'");
  EXPECT_EQ(lint.Status, 0) << lint.Output;
  const std::vector<std::string> records = Read("xml", file);
  ASSERT_EQ(records.size(), 4u);
  // Empty cells have no element; the sample contact has no mobile number.
  EXPECT_EQ(records[1],
            "Telephone=+1 207 555 0142|Fax=+1 207 555 0143|Internet=https://www.example.com/|"
            "E-mail=info@example.com|Remarks=Paper, envelopes and office supplies. Orders placed before noon are "
            "delivered the same day. Ask for Anna when ordering printed letterheads.");
  EXPECT_EQ(records[3],
            "Telephone=+31 0123|Fax=0123456|Internet=www.smith.example|E-mail=jr@smith.example|"
            "Remarks=First line\\nSecond line");
  // In German the names come from the German titles, made XML names.
  Variables().Language = 3;
  FMain->ApplyTexts();
  WriteExportSettings({8, false, 0, false, true});
  ExportTo("XML1", file);
  EXPECT_EQ(Read("xml", file)[3], "Adresse=Smith\\n1 Main St|Anrede=Dear Sir,");
  Variables().Language = 4;
  FMain->ApplyTexts();
  ExportTo("XML1", file);
  EXPECT_EQ(Read("xml", file)[3], "Adresse=Smith\\n1 Main St|Formuled_appel=Dear Sir,");
}

TEST_F(Export, HtmlShowsEveryCellAsItsText) {
  ASSERT_TRUE(Open());
  AddContacts();
  WriteExportSettings({1, true, 0, false, true});
  const std::string file = FFiles / "contacts.htm";
  ExportTo("HTML1", file);
  ExpectListColumns();
  std::vector<std::string> expected = {"Company or Name|Street|Zip Code|Place"};
  for (size_t r = 0; r < Column(2).size(); ++r)
    expected.push_back(Joined({Column(2)[r], Column(3)[r], Column(4)[r], Column(5)[r]}));
  EXPECT_EQ(Read("html", file), expected);
  EXPECT_NE(xlstest::ReadFile(file).find("O'Brien &lt;Ltd&gt;"), std::string::npos);
}

TEST_F(Export, XlsHoldsContactFieldsAsTextNeverAsFormulasOrNumbers) {
  ASSERT_TRUE(Open());
  AddContacts();
  const std::string file = FFiles / "contacts.xls";
  ExportTo("XLS1", file);
  ExpectListColumns();
  const std::vector<std::string> rows = Read("xls", file);
  ASSERT_EQ(rows.size(), 4u);  // no header row by default
  // "=1+2" is its text, and "=SUM(", which no formula parser takes, did not stop the export.
  EXPECT_EQ(rows[0].substr(0, 23), "t:=1+2|t:Formula Road|t");
  EXPECT_NE(rows[0].find("|t:=SUM(|"), std::string::npos);
  // The zip code and the telephone keep their zero and their plus sign; the
  // remarks keep their two lines.
  EXPECT_EQ(rows[3],
            "t:Smith, Jr & Sons|t:1 Main St|t:01234|t:Springfield|t:+31 0123|t:0123456|e:|"
            "t:www.smith.example|t:jr@smith.example|t:First line\\nSecond line|t:Smith\\n1 Main St|"
            "t:Dear Sir,");
  // With the header, the titles form the first row.
  WriteExportSettings({1, true, 0, false, true});
  ExportTo("XLS1", file);
  const std::vector<std::string> titled = Read("xls", file);
  ASSERT_EQ(titled.size(), 5u);
  EXPECT_EQ(titled[0], "t:Company or Name|t:Street|t:Zip Code|t:Place");
  EXPECT_EQ(titled[4], "t:Smith, Jr & Sons|t:1 Main St|t:01234|t:Springfield");

  // LibreOffice opens it and shows the same texts.
  const auto converted =
      xlstest::LibreOffice(FFiles, "csv:Text - txt - csv (StarCalc):44,34,76", {file}, FFiles / "lo");
  const std::string back = FFiles / "lo/contacts.csv";
  ASSERT_TRUE(std::filesystem::exists(back)) << converted.Output;
  const std::vector<std::string> shown = Read("csv", back, ", utf-8");
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[1], "=1+2|Formula Road|9999|Excelsior");
  EXPECT_EQ(shown[4], "Smith, Jr & Sons|1 Main St|01234|Springfield");
}

TEST_F(Export, AFailedExportRestoresTheGridAndReachesTheCaller) {
  ASSERT_TRUE(Open());
  AddContacts();
  // A folder that does not exist: the writer cannot create the file.
  for (const char* item : {"CSV1", "XLS1", "XML1", "HTML1"}) {
    WhenModal([this](QWidget& modal) {
      auto* dialog = qobject_cast<QFileDialog*>(&modal);
      dialog->selectFile(QString::fromStdString(FFiles / "missing/contacts.out"));
      static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_THROW(FMain->btnExportClick(&Main<QAction>(item)), std::exception) << item;
    ExpectListColumns();
    EXPECT_FALSE(platform::BusyCursorShown());
  }
  // An existing file that is no workbook stays as it was.
  const std::string file = FFiles / "old.xls";
  xlstest::WriteFile(file, "not a workbook");
  EXPECT_THROW(ExportTo("XLS1", file), std::exception);
  EXPECT_EQ(xlstest::ReadFile(file), "not a workbook");
  ExpectListColumns();
  // Cancelling the save dialog writes nothing.
  WhenModal([](QWidget& modal) { qobject_cast<QDialog*>(&modal)->reject(); });
  FMain->btnExportClick(&Main<QAction>("CSV1"));
  EXPECT_FALSE(std::filesystem::exists(FFiles / "contacts.csv"));
}

TEST_F(Export, ACancelledExportLeavesTheOldFileAsItWas) {
  ASSERT_TRUE(Open());
  AddContacts();
  // The progress shows at the first row, and "Cancel" is pressed at once.
  int shown = 0;
  TExportRunner::SetProgressHook([&shown](QProgressDialog& progress) {
    ++shown;
    progress.cancel();
  });
  for (const char* item : {"CSV1", "XLS1", "XML1", "HTML1"}) {
    const std::string file = FFiles / (std::string("old-") + item);
    xlstest::WriteFile(file, "the old file");
    WhenModal([file](QWidget& modal) {
      auto* dialog = qobject_cast<QFileDialog*>(&modal);
      dialog->selectFile(QString::fromStdString(file));
      static_cast<QDialog*>(dialog)->accept();
    });
    FMain->btnExportClick(&Main<QAction>(item));
    EXPECT_EQ(xlstest::ReadFile(file), "the old file") << item;
    ExpectListColumns();
    EXPECT_EQ(FDM->qryContacts().State(), framework::dsBrowse);
  }
  EXPECT_EQ(shown, 4);
  EXPECT_TRUE(Dialogs.empty());
}

TEST_F(Export, AListLongerThanASheetIsRefusedBeforeAnythingIsWritten) {
  ASSERT_TRUE(Open());
  // 65,535 contacts and the sample: one more than a sheet takes with the header row.
  // The list is closed while they go in: it would follow every insert.
  FDM->qryContacts().Close();
  {
    engine::TTesTable& table = FDM->tblContacts();
    FDM->dbZindo().StartTransaction();
    for (int i = 0; i < kSheetRows - 1; ++i) {
      table.Append();
      table.FieldByName("companyorname").SetAsString("Contact " + std::to_string(i));
      table.Post();
    }
    FDM->dbZindo().Commit(false);
  }
  FDM->qryContacts().Open();
  WriteExportSettings({1, true, 0, false, true});
  const std::string file = FFiles / "long.xls";
  xlstest::WriteFile(file, "the old file");
  ExportTo("XLS1", file);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0], "The list is too long for an XLS file.");
  EXPECT_NE(DialogContents[0].find("65,535"), std::string::npos) << DialogContents[0];
  EXPECT_NE(DialogContents[0].find("65,536"), std::string::npos) << DialogContents[0];
  EXPECT_NE(DialogContents[0].find("CSV"), std::string::npos) << DialogContents[0];
  EXPECT_EQ(xlstest::ReadFile(file), "the old file");
  ExpectListColumns();
  // Without the header row the same list fits.
  std::filesystem::remove(file);
  WriteExportSettings({1, false, 0, false, true});
  ExportTo("XLS1", file);
  EXPECT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Read("xls", file).size(), static_cast<size_t>(kSheetRows));
}

TEST_F(Export, TheSettingsWindowsFallbacksOkAndClose) {
  ASSERT_TRUE(Open());
  // No key: all four groups, no header, "Automatic", empty cells bare, every cell quoted.
  WhenModal([](QWidget& window) {
    for (const char* box : {"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4", "CheckBox7"})
      EXPECT_TRUE(Child<QCheckBox>(window, box).isChecked()) << box;
    for (const char* box : {"CheckBox5", "CheckBox6"}) EXPECT_FALSE(Child<QCheckBox>(window, box).isChecked()) << box;
    EXPECT_EQ(Child<QComboBox>(window, "ComboBox1").currentText(), "Automatic");
    QTest::mouseClick(&Child<QToolButton>(window, "GlowButton2"), Qt::LeftButton);
  });
  Main<QToolButton>("btnExportSettings").click();
  {
    QSettings settings(QString::fromStdString(SettingsFile()), QSettings::NativeFormat);
    EXPECT_TRUE(settings.childGroups().isEmpty()) << "Close wrote something";
  }
  // OK writes all five values, even unchanged.
  WhenModal([](QWidget& window) { QTest::mouseClick(&Child<QToolButton>(window, "GlowButton1"), Qt::LeftButton); });
  Main<QToolButton>("btnExportSettings").click();
  EXPECT_EQ(ReadExportWindowSettings(), (TExportSettings{15, false, 0, false, true}));
  {
    QSettings settings(QString::fromStdString(SettingsFile()), QSettings::NativeFormat);
    settings.beginGroup("Address book/Export");
    EXPECT_EQ(settings.childKeys().size(), 5);
  }
  // Only "Remarks" stored: its box is the one that cannot be unticked; a change is written.
  WriteExportSettings({4, true, 3, true, false});
  WhenModal([](QWidget& window) {
    auto& remarks = Child<QCheckBox>(window, "CheckBox3");
    EXPECT_TRUE(remarks.isChecked());
    EXPECT_FALSE(remarks.isEnabled());
    EXPECT_EQ(Child<QComboBox>(window, "ComboBox1").currentIndex(), 3);
    Child<QCheckBox>(window, "CheckBox1").click();
    EXPECT_TRUE(remarks.isEnabled());
    Child<QComboBox>(window, "ComboBox1").setCurrentIndex(1);
    QTest::mouseClick(&Child<QToolButton>(window, "GlowButton1"), Qt::LeftButton);
  });
  Main<QToolButton>("btnExportSettings").click();
  EXPECT_EQ(ReadExportWindowSettings(), (TExportSettings{5, true, 1, true, false}));
  EXPECT_EQ(ReadExportSettings(), (TExportSettings{5, true, 1, true, false}));
}

TEST(ExportRules, FallbacksFormatsColumnsAndLimits) {
  EXPECT_EQ(QtFileFilter("HTML (*.htm,*.html)|*.HTM;*.HTML"), "HTML (*.htm *.html *.HTM *.HTML)");
  EXPECT_EQ(QtFileFilter(ExportFormatInfo(efCsv).Filter), "CSV (*.csv *.CSV)");
  EXPECT_STREQ(ExportFormatInfo(efHtml).Extension, "htm");
  EXPECT_THROW(ExportFormatInfo(5), std::out_of_range);
  EXPECT_EQ(DelimiterCharacter(0), 0);
  EXPECT_EQ(DelimiterCharacter(2), ';');
  EXPECT_EQ(DelimiterCharacter(3), '\t');
  EXPECT_EQ(ExportHiddenColumns(15), (std::vector<int>{0, 1}));
  EXPECT_EQ(ExportHiddenColumns(2 | 4), (std::vector<int>{0, 1, 2, 3, 4, 5, 12, 13}));
  EXPECT_EQ(XlsContactLimit(true), 65535);
  EXPECT_EQ(XlsContactLimit(false), 65536);
}

}  // namespace
}  // namespace app::testing
