/*
 * Checks the XML export from the escaping of one text up to the finished file. WriteXmlLines fills
 * a TFileStringList, which lets tests look at single lines, while ExportXml writes the same kind
 * of document to a file. Expected results are literal text, the notifications and reads recorded
 * by the memory grid, and the answers of xmllint as an independent reader. The document is
 * declared as ISO-8859-1 while the cells hold Windows code page bytes, so the range 0x80 to 0x9F
 * needs special care throughout.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "WriterTestSupport.h"
#include "export/ExportXml.h"
#include "export/MemoryGridView.h"
#include "export/SavedText.h"
#include "platform/core/Format.h"

namespace exporter {
namespace {

using TNote = TMemoryGridView::TNotification;
using testing::ReadFile;
using testing::TScratchFolder;
using testing::WriteFile;

// Matches the four visible columns of ContactGrid by position; the names are the column titles
// without their spaces.
const std::vector<std::string> kNames = {"CompanyorName", "Street", "ZipCode", "Remarks"};

// Bytes 0x80 to 0x9F that the code page defines become numeric references, because in ISO-8859-1
// they would read as control characters: 0x80 is the euro sign, U+20AC, hence 8364. From 0xA0 on
// both encodings agree and the byte stays as it is. Tab, CR and LF also pass unchanged.
TEST(XmlText, EntitiesReferencesAndWhatStays) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"Smith & Sons", "Smith &amp; Sons"},
      {"a<b>c", "a&lt;b&gt;c"},
      {"12\" screen", "12&quot; screen"},
      {"&amp;", "&amp;amp;"},
      {"it's", "it's"},
      {"\x80 5", "&#8364; 5"},
      {"\x93quoted\x94 \x96 \x97 \x85", "&#8220;quoted&#8221; &#8211; &#8212; &#8230;"},
      {"\x8A\x9F", "&#352;&#376;"},
      // Undefined in the code page: the byte reads as the same control character.
      {"\x81\x8D", "\x81\x8D"},
      {"caf\xE9 \xA0\xFF", "caf\xE9 \xA0\xFF"},
      {"one\r\ntwo\tthree", "one\r\ntwo\tthree"},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlText(c.text), c.expected) << c.text;
}

// Leading, doubled and trailing spaces all go, while other characters such as the hyphen stay.
TEST(XmlFieldName, TitlesLoseTheirSpaces) {
  struct Case {
    const char* title;
    const char* name;
  } cases[] = {{"Company or Name", "CompanyorName"},
               {"Zip Code", "ZipCode"},
               {"E-mail", "E-mail"},
               {" Postal  address ", "Postaladdress"},
               {"Remarks", "Remarks"}};
  for (const auto& c : cases) EXPECT_EQ(XmlFieldName(c.title), c.name);
}

// Six columns with the first two hidden, leaving the four that kNames describes. Row 2 has no text
// in a visible column, which gives a record without elements.
TMemoryGridView ContactGrid() {
  TMemoryGridView grid(6, 4);
  grid.SetFixed(1, 0);
  grid.SetRow(0, {"", "id", "Company or Name", "Street", "Zip Code", "Remarks"});
  grid.SetRow(1, {"", "1", "Smith & Sons", "Main <St.> 1", "", "one\r\ntwo"});
  grid.SetRow(2, {"", "2", "", "", "", ""});
  grid.SetRow(3, {"", "3", "\"Jones\"", "", "5678", ""});
  grid.SetColumnVisible(0, false);
  grid.SetColumnVisible(1, false);
  return grid;
}

// XML 1.0 has no way to write these characters, not even as a reference, so the text is refused
// with an exception instead of being silently changed.
TEST(XmlText, AControlCharacterXmlCannotHoldIsRefusedNotReplaced) {
  struct Case {
    std::string text;
    // The explicit length of 5 keeps the NUL and the x after it; building the string from the
    // literal alone would stop at the NUL.
    uint8_t character;
  } cases[] = {{std::string("nul\0x", 5), 0x00}, {"a\x01", 0x01}, {"two\x0Blines", 0x0B}, {"\x1F", 0x1F}};
  for (const auto& c : cases) {
    try {
      XmlText(c.text);
      ADD_FAILURE() << "accepted " << int{c.character};
    } catch (const EXmlCharacterError& error) {
      EXPECT_EQ(error.Character(), c.character);
      EXPECT_EQ(
          std::string(error.what()),
          platform::Format("the control character 0x%.2X cannot stand in an XML document", {int64_t{c.character}}));
    }
  }
  // In an export the message names the record and the element, and an earlier file stays as it was.
  TScratchFolder folder;
  const std::string name = folder.File("contacts.xml");
  WriteFile(name, "<kept/>");
  TMemoryGridView grid = ContactGrid();
  // Row 3 is reported as record 4, since records are counted from 1 and the default settings
  // include the header row as the first record.
  grid.SetRow(3, {"", "3", "\"Jones\"", "", "5678", "one\x0Btwo"});
  try {
    ExportXml(grid, TGridExportSettings{}, name, "records", "record", kNames);
    ADD_FAILURE() << "exported";
  } catch (const EXmlCharacterError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Record 4, element <Remarks>: the control character 0x0B cannot stand in an XML document; nothing "
              "was written");
  }
  EXPECT_EQ(ReadFile(name), "<kept/>");
}

// An empty cell gets no element, yet its record is still written, so row 2 leaves a bare pair of
// record tags. With the fixed cells included, the titles form a record of their own.
TEST(ExportXml, WritesOneElementPerRecordAndNonEmptyCell) {
  TScratchFolder folder;
  std::string name = folder.File("contacts.xml");
  // Longer than the new document, so leftover old bytes would show in the comparison.
  WriteFile(name, std::string(50000, 'x'));
  TMemoryGridView grid = ContactGrid();
  TGridExportSettings settings;
  settings.IncludeFixedCells = true;
  ExportXml(grid, settings, name, "records", "record", kNames);
  EXPECT_EQ(ReadFile(name),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n"
            "<records>\r\n"
            "<record>\r\n"
            "<CompanyorName>Company or Name</CompanyorName>\r\n"
            "<Street>Street</Street>\r\n"
            "<ZipCode>Zip Code</ZipCode>\r\n"
            "<Remarks>Remarks</Remarks>\r\n"
            "</record>\r\n"
            "<record>\r\n"
            "<CompanyorName>Smith &amp; Sons</CompanyorName>\r\n"
            "<Street>Main &lt;St.&gt; 1</Street>\r\n"
            "<Remarks>one\r\ntwo</Remarks>\r\n"
            "</record>\r\n"
            "<record>\r\n"
            "</record>\r\n"
            "<record>\r\n"
            "<CompanyorName>&quot;Jones&quot;</CompanyorName>\r\n"
            "<ZipCode>5678</ZipCode>\r\n"
            "</record>\r\n"
            "</records>\r\n");

  settings.IncludeFixedCells = false;
  TFileStringList lines;
  WriteXmlLines(grid, settings, "records", "record", kNames, lines);
  EXPECT_EQ(lines.Line(3), "<CompanyorName>Smith &amp; Sons</CompanyorName>");
  // Two lines for the declaration and the root, an opening and a closing line for each of three
  // records, five non-empty cells, and the closing root: 14. The remark with a line end inside
  // counts as one line.
  EXPECT_EQ(lines.Count(), 2 + 3 * 2 + 5 + 1);
}

// Columns beyond the list are named FIELD plus their zero-based position among the written
// columns. The fixed column is left out, so a is position 0 and f, the first without a name, is
// position 5.
TEST(ExportXml, ColumnsPastTheNameListAreNamedByPosition) {
  TMemoryGridView grid(8, 2);
  grid.SetFixed(1, 1);
  grid.SetRow(1, {"fixed", "a", "b", "c", "d", "e", "f", "g"});
  TGridExportSettings settings;
  settings.IncludeFixedCells = false;
  TFileStringList lines;
  WriteXmlLines(grid, settings, "list", "item", {"One", "Two", "Three", "Four", "Five"}, lines);
  // Positions are counted from the first written column.
  ASSERT_EQ(lines.Count(), 2 + 2 + 7 + 1);
  EXPECT_EQ(lines.Line(1), "<list>");
  EXPECT_EQ(lines.Line(2), "<item>");
  EXPECT_EQ(lines.Line(3), "<One>a</One>");
  EXPECT_EQ(lines.Line(7), "<Five>e</Five>");
  EXPECT_EQ(lines.Line(8), "<FIELD5>f</FIELD5>");
  EXPECT_EQ(lines.Line(9), "<FIELD6>g</FIELD6>");
  EXPECT_EQ(lines.Line(10), "</item>");
  EXPECT_EQ(lines.Line(11), "</list>");

  TFileStringList unnamed;
  // With an empty list the numbering starts at the first column.
  WriteXmlLines(grid, settings, "list", "item", {}, unnamed);
  EXPECT_EQ(unnamed.Line(3), "<FIELD0>a</FIELD0>");
}

// The merge covers two columns and two rows, so the second record loses both A and B. Names stay
// tied to the column: free and y are still written as C, not moved up to B.
TEST(ExportXml, CellsUnderAMergeAreSkipped) {
  TMemoryGridView grid(3, 2);
  grid.SetRow(0, {"base", "covered", "free"});
  grid.SetRow(1, {"covered too", "x", "y"});
  grid.Merge(0, 0, 1, 1);
  TFileStringList lines;
  WriteXmlLines(grid, TGridExportSettings{}, "r", "c", {"A", "B", "C"}, lines);
  EXPECT_EQ(lines.Text(),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<r>\r\n"
            "<c>\r\n<A>base</A>\r\n<C>free</C>\r\n</c>\r\n"
            "<c>\r\n<C>y</C>\r\n</c>\r\n</r>\r\n");
  // The covered cell is skipped before its text is fetched.
  EXPECT_EQ(grid.CellReads(1, 0), 0);
}

TEST(ExportXml, NotificationsAndReadsFollowTheRows) {
  TMemoryGridView grid = ContactGrid();
  grid.SetRequireRowNotification(true);
  TGridExportSettings settings;
  settings.IncludeFixedCells = false;
  TFileStringList lines;
  WriteXmlLines(grid, settings, "records", "record", kNames, lines);
  std::vector<TNote> notes = {
      {TNote::ekBegin, -1}, {TNote::ekRow, 1}, {TNote::ekRow, 2}, {TNote::ekRow, 3}, {TNote::ekEnd, -1}};
  EXPECT_EQ(grid.Notifications(), notes);
  // Three data rows times four visible columns; neither the header nor the hidden columns are
  // read.
  EXPECT_EQ(grid.CellReads(), 3 * 4);
}

TEST(ExportXml, FailuresKeepTheOldFileAndRaiseTheGridError) {
  TScratchFolder folder;
  std::string name = folder.File("contacts.xml");
  WriteFile(name, "<kept/>");
  TMemoryGridView grid = ContactGrid();
  // Fails on the last row, when most of the document has been built, to show that nothing reaches
  // the file before all rows are read.
  grid.SetRowHook([](int row) {
    if (row == 3) throw std::runtime_error("read failed");
  });
  EXPECT_THROW(ExportXml(grid, TGridExportSettings{}, name, "records", "record", kNames), std::runtime_error);
  EXPECT_EQ(ReadFile(name), "<kept/>");
  EXPECT_EQ(grid.Notifications().back(), (TNote{TNote::ekEnd, -1}));

  TMemoryGridView fine = ContactGrid();
  std::string missing = folder.File("gone/contacts.xml");
  try {
    ExportXml(fine, TGridExportSettings{}, missing, "records", "record", kNames);
    FAIL() << "no error";
  } catch (const EGridError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot Create file " + missing + ". " + std::strerror(ENOENT));
  }
}

// The text a reader must give back for a cell: the grid's characters, line ends
// normalised to LF as every XML reader does.
std::string ExpectedUtf8(const std::string& cell) {
  // Encodes each character as UTF-8, which is what xmllint prints. Three bytes are enough, as the
  // code page has no character above U+FFFF: 0x80 becomes U+20AC and then E2 82 AC, and 0xE9
  // becomes C3 A9.
  std::string out;
  auto put = [&out](char32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  };
  for (size_t i = 0; i < cell.size(); ++i) {
    auto byte = static_cast<unsigned char>(cell[i]);
    if (byte == '\r') {
      put('\n');
      // Skips the LF of a CR LF pair so that the pair gives one newline, as a lone CR does.
      if (i + 1 < cell.size() && cell[i + 1] == '\n') ++i;
    } else {
      put(AnsiToUnicode(byte));
    }
  }
  return out;
}

// Holds the texts most likely to break a reader: markup, things that look like entities, line
// ends, the whole range 0x80 to 0x9F, and the sequence that XML forbids in plain character data.
TEST(ExportXml, XmllintAcceptsTheFileAndGivesBackEveryText) {
  std::vector<std::string> cells = {
      "Smith & Sons",
      "<tag attr=\"v\">",
      "AT&T <> \"q\" 'a'",
      "one\r\ntwo",
      "lone\rCR",
      "tab\tin",
      "\x80 euro \x82\x84\x85\x89\x8B\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9B",
      "\x8A\x8C\x8E\x9A\x9C\x9E\x9F \x83\x86\x87\x88",
      "\x81\x8D\x8F\x90\x9D",
      "\xA0\xA9\xC4\xE9\xF6\xFF",
      "]]> and &#38; and &amp;",
  };
  TMemoryGridView grid(static_cast<int>(cells.size()), 1);
  grid.SetRow(0, cells);
  TScratchFolder folder;
  std::string name = folder.File("tricky.xml");
  // No names are passed, so cell k can be addressed as FIELD followed by k.
  ExportXml(grid, TGridExportSettings{}, name, "records", "record", {});

  auto lint = testing::RunPeer("xmllint --noout " + name);
  ASSERT_EQ(lint.ExitCode, 0) << lint.Output;
  EXPECT_EQ(lint.Output, "");
  for (size_t k = 0; k < cells.size(); ++k) {
    auto text = testing::RunPeer("xmllint --xpath 'string(/records/record[1]/FIELD" + std::to_string(k) + ")' " + name);
    ASSERT_EQ(text.ExitCode, 0) << text.Output;
    ASSERT_FALSE(text.Output.empty());
    ASSERT_EQ(text.Output.back(), '\n');
    // Removes the newline xmllint adds after the result; the checks before it make sure there is
    // one to remove.
    text.Output.pop_back();
    // Comparing as hex keeps control characters and high bytes readable in a failure message.
    EXPECT_EQ(testing::Hex(text.Output), testing::Hex(ExpectedUtf8(cells[k]))) << "cell " << k;
  }
}

TEST(ExportXml, XmllintAcceptsTheContactExport) {
  TScratchFolder folder;
  for (bool header : {false, true}) {
    TMemoryGridView grid = ContactGrid();
    TGridExportSettings settings;
    settings.IncludeFixedCells = header;
    std::string name = folder.File(header ? "with.xml" : "without.xml");
    ExportXml(grid, settings, name, "records", "record", kNames);
    auto lint = testing::RunPeer("xmllint --noout " + name);
    EXPECT_EQ(lint.ExitCode, 0) << lint.Output;
    auto first = testing::RunPeer("xmllint --xpath 'string(/records/record[1]/CompanyorName)' " + name);
    // Including the header shifts the records by one: the first then holds the titles and the
    // count rises from 3 to 4.
    EXPECT_EQ(first.Output, header ? "Company or Name\n" : "Smith & Sons\n");
    auto count = testing::RunPeer("xmllint --xpath 'count(/records/record)' " + name);
    EXPECT_EQ(count.Output, header ? "4\n" : "3\n");
  }
}

}  // namespace
}  // namespace exporter
