/*
 * Checks the HTML export at three levels: escaping one text, building one style string, and
 * writing a whole grid. Grids are filled in memory and passed to HtmlDocument, which returns a
 * string, or to ExportHtml, which writes a file in a scratch folder. The result is compared with
 * literal bytes, searched for fragments, or read back by a separate parser. The memory grid also
 * records its notifications and cell reads, so tests can check how the writer walked the grid as
 * well as what it wrote.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <sstream>

#include "WriterTestSupport.h"
#include "export/ExportHtml.h"
#include "export/MemoryGridView.h"

namespace exporter {
namespace {

using TNote = TMemoryGridView::TNotification;
using testing::ReadFile;
using testing::TScratchFolder;
using testing::WriteFile;

// The two spaces before width belong to the expected bytes, because one test compares the whole
// document literally.
const char* kTableLine = "<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\"  width=\"100%\">";
// Differs from kDataStyle in the background colour alone, so searching a document for #F0F0F0
// tells whether a row was styled as a header.
const char* kHeaderStyle =
    "background-color: #F0F0F0;color: #000000;font-size:8pt;font-family: Tahoma;vertical-align: middle";
// The style a default-constructed TCellAttributes gives. It has no text-align part, because the
// default horizontal alignment writes none, while the default vertical alignment does write
// middle.
const char* kDataStyle =
    "background-color: #FFFFFF;color: #000000;font-size:8pt;font-family: Tahoma;vertical-align: middle";

// The ampersand is escaped along with brackets and double quotes, so text that already looks like
// an entity is escaped again and shows up literally. A CR turns into a break tag and an LF stays
// as it is, which is why CR LF gives the tag followed by a newline and a lone CR still breaks the
// line. Apostrophes, bytes above 0x7F and blank text pass unchanged.
TEST(HtmlText, ContactDataIsTextNotMarkup) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"a < b", "a &lt; b"},
      {"Smith & Sons", "Smith &amp; Sons"},
      {"<script>alert(\"x\")</script>", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"},
      {"&amp;", "&amp;amp;"},
      {"one\r\ntwo", "one<br>\ntwo"},
      {"lone\rCR", "lone<br>CR"},
      {"it's \x80 \xE9", "it's \x80 \xE9"},
      {"  ", "  "},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlText(c.text), c.expected) << c.text;
}

// The parts come in a fixed order: background, colour, size, italic, bold, family, horizontal and
// vertical alignment. A part without a value is left out together with its semicolon, so none
// trails at the end. Passing false for saveColor drops the background and the font colour and
// keeps the rest.
TEST(HtmlStyle, PartsInOrderJoinedBySemicolons) {
  TCellAttributes plain;
  TCellAttributes rich;
  rich.Font.Name = "Arial";
  rich.Font.SetSize(12);
  rich.Font.Color = TRgb{0x12, 0xAB, 0xEF};
  rich.Font.Bold = true;
  rich.Font.Italic = true;
  rich.Background = TRgb{0xFF, 0x00, 0x0A};
  rich.HorzAlign = THorzAlign::Right;
  rich.VertAlign = TVertAlign::Top;
  TCellAttributes bare;
  // With both colours reset, the last two cases show that the background comes from the separate
  // argument: nullopt writes none, and TRgb{1, 2, 3} writes #010203, each part padded to two hex
  // digits.
  bare.Background.reset();
  bare.Font.Color.reset();
  bare.HorzAlign = THorzAlign::Center;
  bare.VertAlign = TVertAlign::Bottom;
  struct Case {
    const TCellAttributes& attributes;
    std::optional<TRgb> background;
    bool saveColor;
    std::string expected;
  } cases[] = {
      {plain, plain.Background, true, kDataStyle},
      {rich, rich.Background, true,
       "background-color: #FF000A;color: #12ABEF;font-size:12pt;font-style: italic;font-weight: bold;"
       "font-family: Arial;text-align: right;vertical-align: top"},
      {rich, rich.Background, false,
       "font-size:12pt;font-style: italic;font-weight: bold;font-family: Arial;text-align: right;vertical-align: top"},
      {bare, std::nullopt, true, "font-size:8pt;font-family: Tahoma;text-align: center;vertical-align: bottom"},
      {bare, TRgb{1, 2, 3}, true,
       "background-color: #010203;font-size:8pt;font-family: Tahoma;text-align: center;vertical-align: bottom"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlStyle(c.attributes, c.background, c.saveColor), c.expected);
}

// Five columns by four rows, with one fixed row and a hidden id column, so four columns are
// written. Row 2 holds the edge cases: spaces alone and a tab with a line end count as blank and
// are written as a break tag, while "  y  " keeps its padding.
TMemoryGridView ContactGrid() {
  TMemoryGridView grid(5, 4);
  grid.SetFixed(1, 0);
  grid.SetRow(0, {"id", "Company or Name", "Street", "", "Remarks"});
  grid.SetRow(1, {"1", "Smith & Sons", "<b>Main</b>", "", "one\r\ntwo"});
  grid.SetRow(2, {"2", "   ", "\t\r\n", "x", "  y  "});
  grid.SetRow(3, {"3", "Jones", "", "5678", ""});
  grid.SetColumnVisible(0, false);
  return grid;
}

TEST(ExportHtml, WritesTheStyledTable) {
  TScratchFolder folder;
  std::string name = folder.File("contacts.htm");
  // The old content is longer than the new document, so a write that failed to truncate would
  // leave a tail of x and break the comparison.
  WriteFile(name, std::string(40000, 'x'));
  TMemoryGridView grid = ContactGrid();
  ExportHtml(grid, TGridExportSettings{}, name);
  std::string expected = std::string("<style>\r\n") + ".c0 {" + kHeaderStyle + "}\r\n" + ".c1 {" + kDataStyle +
                         "}\r\n" + "</style>\r\n" + kTableLine + "\r\n" +
                         "<tr>\r\n"
                         "<td class=\"c0\" nowrap>Company or Name</td>\r\n"
                         "<td class=\"c0\" nowrap>Street</td>\r\n"
                         "<td class=\"c0\" nowrap><br></td>\r\n"
                         "<td class=\"c0\" nowrap>Remarks</td>\r\n"
                         "</tr>\r\n"
                         "<tr>\r\n"
                         "<td class=\"c1\" nowrap>Smith &amp; Sons</td>\r\n"
                         "<td class=\"c1\" nowrap>&lt;b&gt;Main&lt;/b&gt;</td>\r\n"
                         "<td class=\"c1\" nowrap><br></td>\r\n"
                         "<td class=\"c1\" nowrap>one<br>\ntwo</td>\r\n"
                         "</tr>\r\n"
                         "<tr>\r\n"
                         "<td class=\"c1\" nowrap><br></td>\r\n"
                         "<td class=\"c1\" nowrap><br></td>\r\n"
                         "<td class=\"c1\" nowrap>x</td>\r\n"
                         "<td class=\"c1\" nowrap>  y  </td>\r\n"
                         "</tr>\r\n"
                         "<tr>\r\n"
                         "<td class=\"c1\" nowrap>Jones</td>\r\n"
                         "<td class=\"c1\" nowrap><br></td>\r\n"
                         "<td class=\"c1\" nowrap>5678</td>\r\n"
                         "<td class=\"c1\" nowrap><br></td>\r\n"
                         "</tr>\r\n"
                         "</table>\r\n"
                         "\r\n";
  EXPECT_EQ(ReadFile(name), expected);
  // The header row is read before the export begins.
  std::vector<TNote> notes = {
      {TNote::ekBegin, -1}, {TNote::ekRow, 1}, {TNote::ekRow, 2}, {TNote::ekRow, 3}, {TNote::ekEnd, -1}};
  EXPECT_EQ(grid.Notifications(), notes);
  // Four rows times four visible columns: each cell is read once, and the hidden column adds no
  // reads.
  EXPECT_EQ(grid.CellReads(), 4 * 4);
}

// Leaving out the fixed cells drops both the header row and the fixed column. Column 0 is hidden,
// so the one fixed column is the company column and each written row starts with the street.
TEST(ExportHtml, WithoutTheFixedCellsTheFirstRowIsTheFirstContact) {
  TMemoryGridView grid = ContactGrid();
  grid.SetFixed(1, 1);
  grid.SetRequireRowNotification(true);
  TGridExportSettings settings;
  settings.IncludeFixedCells = false;
  // The style rule must start at offset 9: seven characters for the opening style tag plus CR LF.
  // The closing tag follows at once, so the remaining cells share this single class.
  std::string html = HtmlDocument(grid, settings);
  // The first cell of the document has class 0 even without a header.
  EXPECT_EQ(html.find(".c0 {" + std::string(kDataStyle) + "}\r\n</style>"), 9u) << html;
  EXPECT_EQ(html.find("Company or Name"), std::string::npos);
  EXPECT_EQ(html.find("Smith"), std::string::npos);  // the fixed column
  EXPECT_NE(html.find("<tr>\r\n<td class=\"c0\" nowrap>&lt;b&gt;Main"), std::string::npos) << html;
  // Neither the hidden cell nor the company title in the skipped header row is even read.
  EXPECT_EQ(grid.CellReads(0, 0) + grid.CellReads(1, 0), 0);
  // With the fixed cells but no fixed rows the first grid row is a data row.
  TMemoryGridView noFixed = ContactGrid();
  // With no fixed row, nothing is read ahead of the export. Row 0 therefore gets its own
  // notification after ekBegin, unlike in WritesTheStyledTable, where the notifications start at
  // row 1.
  noFixed.SetFixed(0, 0);
  std::string all = HtmlDocument(noFixed, TGridExportSettings{});
  EXPECT_EQ(all.find("#F0F0F0"), std::string::npos);
  EXPECT_NE(all.find("<td class=\"c0\" nowrap>Company or Name</td>"), std::string::npos);
  std::vector<TNote> notes = {{TNote::ekBegin, -1}, {TNote::ekRow, 0}, {TNote::ekRow, 1},
                              {TNote::ekRow, 2},    {TNote::ekRow, 3}, {TNote::ekEnd, -1}};
  EXPECT_EQ(noFixed.Notifications(), notes);
}

// Turning off IncludeFixedCells removes the fixed cells at the top and left but not those at the
// bottom and right. Of the three columns and four rows, L0 to L3 and R0 disappear, while R3, in
// both the footer row and the right fixed column, is still written.
TEST(ExportHtml, FooterRowsAndRightColumnsAreWritten) {
  TMemoryGridView grid(3, 4);
  for (int row = 0; row < 4; ++row) grid.SetRow(row, {"L" + std::to_string(row), "M", "R" + std::to_string(row)});
  grid.SetFixed(1, 1, 1, 1);
  TGridExportSettings settings;
  settings.IncludeFixedCells = false;
  std::string html = HtmlDocument(grid, settings);
  // A capital L occurs nowhere in the surrounding markup or styles, so a single letter is enough
  // to search for.
  EXPECT_EQ(html.find("L"), std::string::npos);
  EXPECT_EQ(html.find("R0"), std::string::npos);
  for (const char* kept : {"R1", "R2", "R3"}) EXPECT_NE(html.find(kept), std::string::npos) << kept;
}

// Cells with equal style text share one class, numbered by first use: a takes c0, b takes c1, c
// reuses c1 because font names compare without regard to case, and d reuses c0.
TEST(ExportHtml, SharedClassesInOrderOfFirstUse) {
  TMemoryGridView grid(4, 1);
  grid.SetRow(0, {"a", "b", "c", "d"});
  TCellAttributes bold;
  bold.Font.Bold = true;
  TCellAttributes upper;
  upper.Font.Name = "TAHOMA";  // the same look as the default, in other letters
  TCellAttributes wrapped;
  wrapped.Font.Bold = true;
  // Word wrap is not part of the style. It only removes the nowrap attribute, so this cell shares
  // the class of the bold one and differs in its tag.
  wrapped.WordWrap = true;
  grid.SetCellAttributes(0, 0, bold);
  grid.SetCellAttributes(1, 0, TCellAttributes{});
  grid.SetCellAttributes(2, 0, upper);
  grid.SetCellAttributes(3, 0, wrapped);
  std::string html = HtmlDocument(grid, TGridExportSettings{});
  // Builds the expected bold style from the default one by inserting the weight just before the
  // font family, its place in the fixed order.
  std::string boldStyle =
      std::string(kDataStyle).insert(std::string(kDataStyle).find("font-family"), "font-weight: bold;");
  EXPECT_NE(html.find(".c0 {" + boldStyle + "}\r\n.c1 {" + kDataStyle + "}\r\n</style>"), std::string::npos) << html;
  EXPECT_NE(html.find("<td class=\"c0\" nowrap>a</td>\r\n<td class=\"c1\" nowrap>b</td>\r\n"
                      "<td class=\"c1\" nowrap>c</td>\r\n<td class=\"c0\">d</td>"),
            std::string::npos)
      << html;
}

TEST(ExportHtml, MergedCellsSpanAndCoverTheirCells) {
  TMemoryGridView grid(3, 3);
  grid.SetRow(0, {"wide", "under", "c"});
  grid.SetRow(1, {"under", "under", "d"});
  grid.SetRow(2, {"tall", "e", "f"});
  // The last two arguments count the extra columns and rows, so 1, 1 covers a block of two by two
  // and is written as colspan 2 and rowspan 2. The three covered cells get no td at all; a blank
  // one would push c and d to the right.
  grid.Merge(0, 0, 1, 1);
  // A merge with no extra cells must come out as an ordinary cell, without span attributes.
  grid.Merge(0, 2, 0, 0);
  std::string html = HtmlDocument(grid, TGridExportSettings{});
  EXPECT_NE(html.find("<tr>\r\n<td class=\"c0\" colspan=\"2\" rowspan=\"2\" nowrap>wide</td>\r\n"
                      "<td class=\"c0\" nowrap>c</td>\r\n</tr>\r\n<tr>\r\n<td class=\"c0\" nowrap>d</td>\r\n</tr>"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("under"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"c0\" nowrap>tall</td>"), std::string::npos);
  // No cell of the grid carries a width.
  EXPECT_FALSE(std::regex_search(html, std::regex("<td[^>]*width")));
}

TEST(ExportHtml, FailuresKeepTheOldFileAndRaiseTheGridError) {
  TScratchFolder folder;
  std::string name = folder.File("contacts.htm");
  WriteFile(name, "<p>kept</p>");
  TMemoryGridView grid = ContactGrid();
  // Throws in the middle of the export, after row 1 has been handled. The old file must survive,
  // and ekEnd must still be sent so that the grid does not stay in its exporting state.
  grid.SetRowHook([](int row) {
    if (row == 2) throw std::runtime_error("read failed");
  });
  EXPECT_THROW(ExportHtml(grid, TGridExportSettings{}, name), std::runtime_error);
  EXPECT_EQ(ReadFile(name), "<p>kept</p>");
  EXPECT_EQ(grid.Notifications().back(), (TNote{TNote::ekEnd, -1}));

  TMemoryGridView fine = ContactGrid();
  // The folder named gone is never created, so opening the file fails with ENOENT. The error must
  // arrive as EGridError, with the file name and the system's text.
  std::string missing = folder.File("gone/contacts.htm");
  try {
    ExportHtml(fine, TGridExportSettings{}, missing);
    FAIL() << "no error";
  } catch (const EGridError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot Create file " + missing + ". " + std::strerror(ENOENT));
  }
}

// Round trip through Python's HTMLParser, which is independent of the writer: whatever the cells
// contain, the parser must return the same bytes and see no tags but the writer's own.
TEST(ExportHtml, AnHtmlParserGivesBackTheCells) {
  std::vector<std::string> cells = {
      "<script>alert('x')</script>",
      "Smith & Sons",
      "a \"quoted\" word",
      "one\r\ntwo",
      "&lt; stays text",
      "\x80\x93\x94\xE9\xFF",
      "<br>",
      "x > y",
  };
  TMemoryGridView grid(2, static_cast<int>(cells.size()) + 1);
  grid.SetFixed(1, 0);
  grid.SetRow(0, {"Name", "Value"});
  for (size_t i = 0; i < cells.size(); ++i) grid.SetRow(static_cast<int>(i) + 1, {"row" + std::to_string(i), cells[i]});
  TScratchFolder folder;
  std::string name = folder.File("cells.htm");
  // The script reads the file as Latin-1 with newline translation off, so each byte maps to one
  // character and CR LF stays intact. It collects text only between td tags, ignoring the line
  // ends around them, and prints cells as hex so that line breaks and high bytes cannot disturb
  // the line-based output.
  ExportHtml(grid, TGridExportSettings{}, name);

  // Each cell's text as the parser reads it, a line break tag standing for its CR.
  const char* script =
      "import sys\n"
      "from html.parser import HTMLParser\n"
      "class Cells(HTMLParser):\n"
      "    def __init__(self):\n"
      "        super().__init__(convert_charrefs=True)\n"
      "        self.cell = None; self.rows = []; self.tags = []\n"
      "    def handle_starttag(self, tag, attrs):\n"
      "        self.tags.append(tag)\n"
      "        if tag == 'tr': self.rows.append([])\n"
      "        elif tag == 'td': self.cell = ''\n"
      "        elif tag == 'br' and self.cell is not None: self.cell += '\\r'\n"
      "    def handle_endtag(self, tag):\n"
      "        if tag == 'td': self.rows[-1].append(self.cell); self.cell = None\n"
      "    def handle_data(self, data):\n"
      "        if self.cell is not None: self.cell += data\n"
      "p = Cells()\n"
      "p.feed(open(sys.argv[1], encoding='latin-1', newline='').read())\n"
      "print(' '.join(sorted(set(p.tags))))\n"
      "for row in p.rows: print(' '.join(c.encode('latin-1').hex() for c in row))\n";
  std::string scriptFile = folder.File("cells.py");
  WriteFile(scriptFile, script);
  auto result = testing::RunPeer(std::string(testing::kPython) + " " + scriptFile + " " + name);
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  std::istringstream lines(result.Output);
  std::string line;
  // The first output line lists the distinct tags in sorted order. The br comes from the cell with
  // a line end; the cell holding a literal break tag must come back as text.
  std::getline(lines, line);
  EXPECT_EQ(line, "br style table td tr");  // no tag came from a cell
  std::getline(lines, line);
  EXPECT_EQ(line, testing::Hex("Name") + " " + testing::Hex("Value"));
  for (size_t i = 0; i < cells.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, testing::Hex("row" + std::to_string(i)) + " " + testing::Hex(cells[i])) << cells[i];
  }
  // Nothing may follow the header and the eight data rows.
  EXPECT_FALSE(std::getline(lines, line));
}

}  // namespace
}  // namespace exporter
