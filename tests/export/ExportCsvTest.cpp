/*
 * Checks how a grid becomes delimited text, from the quoting of one cell up to the finished file.
 * An in-memory grid supplies the cells and keeps a record of cell reads and notifications, so the
 * tests can check how the export uses the grid as well as what it writes. WriteCsvLines collects
 * the lines in memory, while ExportCsv puts them in a file, and the results are compared byte for
 * byte. The last test hands the files to Python's csv module, with ReadBack working out what that
 * reader should return.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "WriterTestSupport.h"
#include "export/ExportCsv.h"
#include "export/MemoryGridView.h"

namespace exporter {
namespace {

using TNote = TMemoryGridView::TNotification;
using testing::ReadFile;
using testing::TScratchFolder;
using testing::WriteFile;

// A delimiter of 0 selects the comma, as the first two export cases below show.
TGridExportSettings Csv(char delimiter, bool includeFixedCells, bool quoteEmptyCells, bool alwaysQuotes) {
  TGridExportSettings settings;
  settings.Delimiter = delimiter;
  settings.IncludeFixedCells = includeFixedCells;
  settings.QuoteEmptyCells = quoteEmptyCells;
  settings.AlwaysQuotes = alwaysQuotes;
  return settings;
}

TEST(CsvCell, QuotingAndLineBreakRules) {
  // A cell quoted for its delimiter or line break gets 0x0B for each CR LF; one quoted because of
  // AlwaysQuotes, or for a quote without a delimiter, gets LF. A lone CR is kept. An empty cell
  // becomes "" when either quoting flag is set. Some expected strings are split after \x0B because
  // a following b would be read as another hex digit.
  struct Case {
    char delimiter;
    bool alwaysQuotes;
    bool quoteEmpty;
    bool multiline;
    std::string text;
    std::string expected;
  } cases[] = {
      {',', false, true, true, "Smith, John", "\"Smith, John\""},
      {',', false, true, true, "A;B", "A;B"},
      {',', true, true, true, "A;B", "\"A;B\""},
      {',', false, true, true, "12\" screen", "\"12\"\" screen\""},
      {',', false, true, true, "\"", "\"\"\"\""},
      // Quote and delimiter: quoted once, by the delimiter rule.
      {',', false, true, true, "a,\"b\"", "\"a,\"\"b\"\"\""},
      {',', false, true, true, "one\r\ntwo", "\"one\x0Btwo\""},
      {',', true, true, true, "one\r\ntwo", "\"one\ntwo\""},
      {',', false, true, true, "say \"hi\"\r\nbye", "\"say \"\"hi\"\"\nbye\""},
      {',', false, true, true, "a\r\n\r\nb",
       "\"a\x0B\x0B"
       "b\""},
      {',', false, true, true, "a\r\r\nb",
       "\"a\r\x0B"
       "b\""},
      {',', false, true, true, "lone\rCR", "\"lone\rCR\""},
      {',', true, false, true, "lone\rCR", "\"lone\rCR\""},
      {',', false, true, false, "one\r\ntwo", "one\r\ntwo"},
      {',', false, true, false, "a,\r\nb",
       "\"a,\x0B"
       "b\""},
      {',', false, true, false, "lone\rCR", "lone\rCR"},
      {',', false, true, true, "", "\"\""},
      {',', false, false, true, "", ""},
      {',', true, false, true, "", "\"\""},
      {',', true, true, true, "", "\"\""},
      {',', false, true, true, "   ", "   "},
      {',', false, true, true, "\x80\x93\xE9\xFF", "\x80\x93\xE9\xFF"},
      {',', true, false, true, "plain", "\"plain\""},
      {'\t', false, true, true, "tab\there", "\"tab\there\""},
      {'\t', false, true, true, "a,b", "a,b"},
      {';', false, true, true, "a;b", "\"a;b\""},
      {';', false, true, true, "a,b", "a,b"},
      {';', false, true, true, "x\"y;z", "\"x\"\"y;z\""},
  };
  for (const auto& c : cases) {
    // The delimiter is printed as a number, since a tab would not be visible in the message.
    EXPECT_EQ(CsvCell(c.text, c.delimiter, c.alwaysQuotes, c.quoteEmpty, c.multiline), c.expected)
        << "text [" << c.text << "] delimiter " << int(c.delimiter) << " always " << c.alwaysQuotes << " empty "
        << c.quoteEmpty << " multiline " << c.multiline;
  }
}

// A small contact grid: a leading column and "id" hidden, a header row.
TMemoryGridView ContactGrid() {
  // Six columns by three rows. The first argument of SetFixed makes row 0 the header; no column is
  // fixed. Columns 0 and 1 are hidden below, so four columns reach the export.
  TMemoryGridView grid(6, 3);
  grid.SetFixed(1, 0);
  grid.SetRow(0, {"", "id", "Company or Name", "Street", "Zip Code", "Remarks"});
  grid.SetRow(1, {"", "1", "Smith, John", "Main St. 1", "1234 AB", "one\r\ntwo"});
  grid.SetRow(2, {"", "2", "Jones & Co", "", "5678", "12\" screen"});
  grid.SetColumnVisible(0, false);
  grid.SetColumnVisible(1, false);
  return grid;
}

// The cases share one grid and differ in settings. "Smith, John" needs quotes only with the comma,
// and the empty street is bare only when both quoting flags are off, as in the semicolon case.
TEST(ExportCsv, WritesTheVisibleColumnsWithOrWithoutTheHeader) {
  struct Case {
    TGridExportSettings settings;
    std::string expected;
  } cases[] = {
      {Csv(0, true, true, false),
       "Company or Name,Street,Zip Code,Remarks\r\n"
       "\"Smith, John\",Main St. 1,1234 AB,\"one\x0Btwo\"\r\n"
       "Jones & Co,\"\",5678,\"12\"\" screen\"\r\n"},
      // The export command's defaults: no header, every cell quoted, empty cells bare.
      {Csv(0, false, false, true),
       "\"Smith, John\",\"Main St. 1\",\"1234 AB\",\"one\ntwo\"\r\n"
       "\"Jones & Co\",\"\",\"5678\",\"12\"\" screen\"\r\n"},
      {Csv(';', false, false, false),
       "Smith, John;Main St. 1;1234 AB;\"one\x0Btwo\"\r\n"
       "Jones & Co;;5678;\"12\"\" screen\"\r\n"},
      {Csv('\t', true, true, false),
       "Company or Name\tStreet\tZip Code\tRemarks\r\n"
       "Smith, John\tMain St. 1\t1234 AB\t\"one\x0Btwo\"\r\n"
       "Jones & Co\t\"\"\t5678\t\"12\"\" screen\"\r\n"},
  };
  TScratchFolder folder;
  for (const auto& c : cases) {
    // A new grid for each case, while the file name stays the same, so each export must replace
    // the previous file completely.
    TMemoryGridView grid = ContactGrid();
    std::string name = folder.File("contacts.csv");
    ExportCsv(grid, c.settings, name);
    EXPECT_EQ(ReadFile(name), c.expected) << "delimiter " << int(c.settings.Delimiter);
  }
}

TEST(ExportCsv, TheGridSaysWhetherCellsHoldLineBreaks) {
  TMemoryGridView grid(3, 1);
  grid.SetRow(0, {"a", "one\r\ntwo", "lone\rCR"});
  TFileStringList multiline;
  WriteCsvLines(grid, TGridExportSettings{}, multiline);
  EXPECT_EQ(multiline.Text(), "a,\"one\x0Btwo\",\"lone\rCR\"\r\n");
  // Once the grid says its cells hold no line breaks, CR and LF no longer cause quoting and pass
  // through unchanged. The one grid row then takes up two lines of text.
  grid.SetMultilinecells(false);
  TFileStringList bare;
  WriteCsvLines(grid, TGridExportSettings{}, bare);
  EXPECT_EQ(bare.Text(), "a,one\r\ntwo,lone\rCR\r\n");
}

TEST(ExportCsv, HeaderOnlyGridGivesAZeroByteFileOrTheHeaderLine) {
  TScratchFolder folder;
  std::string name = folder.File("empty.csv");
  // Old content is put there first: an export without rows must still empty the file, not leave
  // the old one standing.
  WriteFile(name, "an older export\r\n");
  TMemoryGridView grid(2, 1);
  grid.SetFixed(1, 0);
  grid.SetRow(0, {"Company or Name", "Street"});
  TGridExportSettings settings;
  settings.IncludeFixedCells = false;
  ExportCsv(grid, settings, name);
  EXPECT_TRUE(std::filesystem::exists(name));
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
  // Begin and end are sent even when no row is exported; they carry -1 as they belong to no row.
  // The list is compared before the second export, which uses the same grid.
  std::vector<TNote> notes = {{TNote::ekBegin, -1}, {TNote::ekEnd, -1}};
  EXPECT_EQ(grid.Notifications(), notes);

  settings.IncludeFixedCells = true;
  ExportCsv(grid, settings, name);
  EXPECT_EQ(ReadFile(name), "Company or Name,Street\r\n");
}

TEST(ExportCsv, FixedCellsAtEveryEdgeAreLeftOutWithoutTheFixedCells) {
  TMemoryGridView grid(5, 5);
  for (int row = 0; row < 5; ++row) {
    // Each cell's text is its row and column, so "12" is row 1, column 2.
    for (int col = 0; col < 5; ++col) grid.SetCell(col, row, std::to_string(row) + std::to_string(col));
  }
  // One row at the top, one column at the left, one row at the bottom and two columns at the
  // right. Of five by five cells this leaves rows 1 to 3 and columns 1 to 2.
  grid.SetFixed(1, 1, 1, 2);
  TGridExportSettings settings;
  settings.IncludeFixedCells = false;
  TFileStringList lines;
  WriteCsvLines(grid, settings, lines);
  EXPECT_EQ(lines.Text(), "11,12\r\n21,22\r\n31,32\r\n");
  // The fixed rows 0 and 4 are left out of the notifications too, not just out of the text.
  std::vector<TNote> notes = {
      {TNote::ekBegin, -1}, {TNote::ekRow, 1}, {TNote::ekRow, 2}, {TNote::ekRow, 3}, {TNote::ekEnd, -1}};
  EXPECT_EQ(grid.Notifications(), notes);

  TFileStringList all;
  settings.IncludeFixedCells = true;
  WriteCsvLines(grid, settings, all);
  EXPECT_EQ(all.Count(), 5);
  EXPECT_EQ(all.Line(4), "40,41,42,43,44");
}

TEST(ExportCsv, ReadsEachCellOnceAfterItsRowNotification) {
  TMemoryGridView grid = ContactGrid();
  grid.SetRequireRowNotification(true);
  TGridExportSettings settings;
  TFileStringList lines;
  WriteCsvLines(grid, settings, lines);
  // Three rows, header included, times four visible columns make 12 reads. A second pass over the
  // cells, for instance to look for line breaks first, would raise the count.
  EXPECT_EQ(grid.CellReads(), 3 * 4);
  for (int row = 0; row < 3; ++row) {
    // Hidden columns must not be read at all, which is more than leaving them out of the text.
    EXPECT_EQ(grid.CellReads(0, row), 0);
    for (int col = 2; col < 6; ++col) EXPECT_EQ(grid.CellReads(col, row), 1) << col << "," << row;
  }
  std::vector<TNote> notes = {
      {TNote::ekBegin, -1}, {TNote::ekRow, 0}, {TNote::ekRow, 1}, {TNote::ekRow, 2}, {TNote::ekEnd, -1}};
  EXPECT_EQ(grid.Notifications(), notes);
}

TEST(ExportCsv, FailedReadLeavesTheExistingFileUntouched) {
  TScratchFolder folder;
  std::string name = folder.File("contacts.csv");
  WriteFile(name, "kept\r\n");
  TMemoryGridView grid = ContactGrid();
  // The error comes at the last row, after the header and one data row were exported. An export
  // that wrote to the target as it went would already have changed the file by then.
  grid.SetRowHook([](int row) {
    if (row == 2) throw std::runtime_error("record not found");
  });
  EXPECT_THROW(ExportCsv(grid, TGridExportSettings{}, name), std::runtime_error);
  EXPECT_EQ(ReadFile(name), "kept\r\n");
  // The one entry is the old file, so no half-written or temporary file may stay beside it.
  EXPECT_EQ(folder.EntryCount(), 1);
  // The grid was still told that the export ended, to get its controls back.
  ASSERT_FALSE(grid.Notifications().empty());
  EXPECT_EQ(grid.Notifications().back(), (TNote{TNote::ekEnd, -1}));
}

TEST(ExportCsv, UncreatableFileRaisesTheCreateError) {
  TScratchFolder folder;
  TMemoryGridView grid = ContactGrid();
  // The parent folders do not exist. The export must report that and not create them, which the
  // entry count at the end confirms.
  std::string name = folder.File("no/such/folder/contacts.csv");
  try {
    ExportCsv(grid, TGridExportSettings{}, name);
    // FAIL returns from the test and throws nothing, so the handler below cannot catch it by
    // mistake.
    FAIL() << "no error";
  } catch (const EFCreateError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot create file \"" + name + "\". " + std::strerror(ENOENT));
  }
  EXPECT_EQ(folder.EntryCount(), 0);
}

// What a cell must read back as: a cell that needed quotes for the delimiter or a
// line break carries its line breaks as 0x0B, one quoted for its own sake as LF.
std::string ReadBack(const std::string& text, char delimiter, bool alwaysQuotes) {
  // Mirrors the choice of rule in CsvCell for a grid with multiline cells. The delimiter decides
  // first: a text with both a delimiter and a quote follows the delimiter rule and gets 0x0B,
  // unless AlwaysQuotes is on.
  bool hasDelimiter = text.find(delimiter) != std::string::npos;
  bool quotedForItself = alwaysQuotes || (!hasDelimiter && text.find('"') != std::string::npos);
  bool needsQuotes = hasDelimiter || text.find('\r') != std::string::npos;
  // Without quotes the text is unchanged. It holds no CR at this point, so there is no line break
  // to convert either.
  if (!quotedForItself && !needsQuotes) return text;
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly followed by LF is converted, and both characters are consumed. With the
    // comma and AlwaysQuotes off, the last tricky text ends in CR LF CR and reads back ending in
    // 0x0B CR; the bounds test covers that final CR.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      result.push_back(quotedForItself ? '\n' : '\x0B');
      ++i;
    } else {
      result.push_back(text[i]);
    }
  }
  return result;
}

TEST(ExportCsv, PythonCsvReaderGetsEveryTrickyCellBack) {
  const std::vector<std::string> tricky = {
      "Smith, John",
      "A;B",
      "tab\there",
      "12\" screen",
      "a,\"b\"",
      "\"",
      "\"\"",
      "one\r\ntwo",
      "lone\rCR",
      "trailing\r\n",
      "\r\n",
      "",
      "   ",
      " padded ",
      "\x80\x81\x93\x94\x9F\xA0\xE9\xFF",
      "end,;\t\"\r\n\r",
  };
  TMemoryGridView grid(3, static_cast<int>(tricky.size()));
  for (size_t row = 0; row < tricky.size(); ++row) {
    // The known cells on both sides show at once when a tricky cell swallows its neighbour or
    // splits in two.
    grid.SetRow(static_cast<int>(row), {"row" + std::to_string(row), tricky[row], "last"});
  }
  TScratchFolder folder;
  std::string name = folder.File("tricky.csv");
  // newline='' stops Python from translating line ends inside cells, and latin-1 maps each byte to
  // one character and back. Hex output keeps a cell with line breaks on one line, and a dash
  // stands for an empty cell, which would otherwise vanish between the blanks.
  const char* script =
      "import csv, sys\n"
      "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
      "    for row in csv.reader(f, delimiter=chr(int(sys.argv[2]))):\n"
      "        print(' '.join(c.encode('latin-1').hex() or '-' for c in row))\n";
  std::string scriptFile = folder.File("read.py");
  WriteFile(scriptFile, script);
  for (char delimiter : {',', ';', '\t'}) {
    for (bool alwaysQuotes : {false, true}) {
      for (bool quoteEmpty : {false, true}) {
        // The comma is passed as 0, so the default delimiter gets the same test. Python is still
        // told the real character.
        TGridExportSettings settings = Csv(delimiter == ',' ? '\0' : delimiter, true, quoteEmpty, alwaysQuotes);
        ExportCsv(grid, settings, name);
        // The delimiter goes to the script as its character code, so a tab or semicolon needs no
        // quoting in the command line.
        auto result = testing::RunPeer(std::string(testing::kPython) + " " + scriptFile + " " + name + " " +
                                       std::to_string(int(delimiter)));
        ASSERT_EQ(result.ExitCode, 0) << result.Output;
        std::istringstream lines(result.Output);
        std::string line;
        for (size_t row = 0; row < tricky.size(); ++row) {
          ASSERT_TRUE(std::getline(lines, line)) << "row " << row << " missing";
          auto hexOrDash = [](const std::string& s) { return s.empty() ? std::string("-") : testing::Hex(s); };
          std::string expected = hexOrDash("row" + std::to_string(row)) + " " +
                                 hexOrDash(ReadBack(tricky[row], delimiter, alwaysQuotes)) + " " + hexOrDash("last");
          EXPECT_EQ(line, expected) << "row " << row << " delimiter " << int(delimiter) << " always " << alwaysQuotes
                                    << " empty " << quoteEmpty;
        }
        // More lines than rows would mean that the reader took a line break inside a cell for the
        // end of a record.
        EXPECT_FALSE(std::getline(lines, line)) << "extra row: " << line;
      }
    }
  }
}

}  // namespace
}  // namespace exporter
