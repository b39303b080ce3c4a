/*
 * Checks the rules an export relies on when it reads a grid: which column stands at a visible
 * position, what range of rows and positions is covered, how a cell's text is saved and when a row
 * may be read. The rules on columns, fonts and text are tested on their own, mostly with tables of
 * cases. The others run on TMemoryGridView, which holds the cells and also logs each notification
 * it gets. Begin comes first, then each row before its data is read, then End, and TExportNotifier
 * sends that End even when a row fails.
 */
#include <gtest/gtest.h>

#include <set>

#include "export/GridExportView.h"
#include "export/MemoryGridView.h"
#include "export/SavedText.h"

namespace exporter {
namespace {

using TNote = TMemoryGridView::TNotification;

// With columns 0 and 1 of 14 hidden, 12 stay visible and position 0 shows column 2. With 600
// columns the same two shift position 510 to column 512. Asking to hide 550 as well changes
// nothing, so the count stays 598.
TEST(ColumnVisibility, PositionShowsThePthVisibleColumn) {
  struct Case {
    int columns;
    std::set<int> hidden;
    int position;
    int expected;
    int visibleCount;
  } cases[] = {
      {14, {}, 0, 0, 14},
      {14, {}, 13, 13, 14},
      {14, {0, 1}, 0, 2, 12},
      // The contact grid's list: columns 2 to 5 of 14.
      {14, {0, 1, 6, 7, 8, 9, 10, 11, 12, 13}, 0, 2, 4},
      {14, {0, 1, 6, 7, 8, 9, 10, 11, 12, 13}, 3, 5, 4},
      {14, {0, 1, 6, 7, 8, 9, 10, 11, 12, 13}, 1, 3, 4},
      {14, {5}, 5, 6, 13},
      // Columns from 512 on cannot be hidden and always count as visible.
      {600, {0, 1}, 509, 511, 598},
      {600, {0, 1}, 510, 512, 598},
      {600, {0, 1}, 597, 599, 598},
      {600, {0, 1, 550}, 597, 599, 598},
  };
  for (const auto& c : cases) {
    TColumnVisibility visibility(c.columns);
    for (int col : c.hidden) visibility.SetVisible(col, false);
    EXPECT_EQ(visibility.RealColumn(c.position), c.expected) << c.columns << " columns, position " << c.position;
    EXPECT_EQ(visibility.VisibleCount(), c.visibleCount) << c.columns << " columns";
  }
}

TEST(ColumnVisibility, EveryVisibleColumnIsShownOnce) {
  TColumnVisibility visibility(700);
  // Asks to hide 0, 7, 14 and so on up to 693. Only the 74 up to 511 take effect, so the loop
  // below walks 700 - 74 = 626 positions.
  for (int col = 0; col < 700; col += 7) visibility.SetVisible(col, false);
  std::set<int> shown;
  for (int pos = 0; pos < visibility.VisibleCount(); ++pos) {
    int col = visibility.RealColumn(pos);
    EXPECT_TRUE(visibility.Visible(col)) << col;
    shown.insert(col);
  }
  // A column shown at two positions would leave the set smaller than the number of positions
  // walked, so equal sizes rule out repeats.
  EXPECT_EQ(static_cast<int>(shown.size()), visibility.VisibleCount());
  EXPECT_EQ(*shown.rbegin(), 699);
  // Showing a column again and hiding one twice keep the count right.
  visibility.SetVisible(7, true);
  visibility.SetVisible(14, false);
  EXPECT_EQ(visibility.HiddenCount(), 74 - 1);  // 0, 7, ... 511 were hidden
}

TEST(ExportRange, FixedCellsInOrOut) {
  TMemoryGridView grid(6, 10);
  // The four numbers are the fixed rows at the top, columns at the left, rows at the bottom and
  // columns at the right. Of 10 rows and 6 columns, leaving them out keeps rows 2 to 8 and
  // positions 1 to 3.
  grid.SetFixed(2, 1, 1, 2);
  TExportRange with = ExportRange(grid, true);
  EXPECT_EQ(with.FirstRow, 0);
  EXPECT_EQ(with.LastRow, 9);
  EXPECT_EQ(with.FirstPos, 0);
  EXPECT_EQ(with.LastPos, 5);
  TExportRange without = ExportRange(grid, false);
  EXPECT_EQ(without.FirstRow, 2);
  EXPECT_EQ(without.LastRow, 8);
  EXPECT_EQ(without.FirstPos, 1);
  EXPECT_EQ(without.LastPos, 3);
  EXPECT_FALSE(without.Empty());

  TMemoryGridView headerOnly(3, 1);
  headerOnly.SetFixed(1, 0);
  EXPECT_TRUE(ExportRange(headerOnly, false).Empty());
  EXPECT_FALSE(ExportRange(headerOnly, true).Empty());
}

// Points are pixels x 72 / pixels per inch, rounded: 13 x 72 / 96 = 9.75 gives 10, and 11 x 72 /
// 96 = 8.25 gives 8. SetSize goes the other way and stores the height as a negative number.
TEST(CellFont, PointSizeFollowsPixelHeight) {
  struct Case {
    int height;
    int pixelsPerInch;
    int size;
  } cases[] = {{-11, 96, 8}, {-13, 96, 10}, {-16, 96, 12}, {-12, 96, 9}, {-20, 120, 12}, {-11, 72, 11}};
  for (const auto& c : cases) {
    TCellFont font;
    font.Height = c.height;
    font.PixelsPerInch = c.pixelsPerInch;
    EXPECT_EQ(font.Size(), c.size) << c.height << " at " << c.pixelsPerInch;
  }
  TCellFont font;
  font.SetSize(10);
  EXPECT_EQ(font.Height, -13);
  // The density has to be set before SetSize, which works out the height from it: 8 x 120 / 72 =
  // 13.33 gives -13.
  font.PixelsPerInch = 120;
  font.SetSize(8);
  EXPECT_EQ(font.Height, -13);
}

// A displayed text wins over the check box, whose Yes or No is used only when that text is empty.
// Markup, braces and outer blanks pass unchanged; text that opens as rich text is converted.
TEST(SavedText, RulesOfTheCellText) {
  struct Case {
    const char* display;
    std::optional<TCheckBoxCell> checkBox;
    const char* expected;
  } cases[] = {
      {"Smith & Sons", std::nullopt, "Smith & Sons"},
      {"", std::nullopt, ""},
      {"", TCheckBoxCell{true}, "Yes"},
      {"", TCheckBoxCell{false}, "No"},
      {"shown", TCheckBoxCell{true}, "shown"},
      {"<b>markup</b> stays", std::nullopt, "<b>markup</b> stays"},
      {"{\\rtf1\\ansi Hello\\par World\\par }", std::nullopt, "Hello\r\nWorld"},
      {"{braces} but no rich text", std::nullopt, "{braces} but no rich text"},
      {"  blanks  ", std::nullopt, "  blanks  "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SavedCellText(c.display, c.checkBox, "Yes", "No"), c.expected) << c.display;
  }
}

TEST(SavedText, RichTextToPlainText) {
  struct Case {
    const char* rtf;
    const char* expected;
  } cases[] = {
      // As a rich edit box writes it: tables and generator left out.
      {"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Tahoma;}}"
       "{\\colortbl ;\\red255\\green0\\blue0;}{\\*\\generator Riched20 10.0;}"
       "\\viewkind4\\uc1\\pard\\f0\\fs16 Line one\\par\r\n\\cf1 Line two\\par\r\n}",
       "Line one\r\nLine two"},
      {"{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
      {"{\\rtf1 caf\\'e9 \\'80}", "caf\xE9 \x80"},
      {"{\\rtf1\\uc1 price \\u8364? and \\u233?}", "price \x80 and \xE9"},
      {"{\\rtf1\\uc1 \\u20013?x}", "?x"},
      {"{\\rtf1\\uc0 \\u233 x}", "\xE9x"},
      {"{\\rtf1 a\\tab b\\line c}", "a\tb\r\nc"},
      {"{\\rtf1 non\\~breaking \\ldblquote q\\rdblquote  \\emdash}",
       "non\xA0"
       "breaking \x93q\x94 \x97"},
      {"{\\rtf1 {\\*\\unknowndest hidden}shown}", "shown"},
      {"{\\rtf1 \\b bold\\b0  plain}", "bold plain"},
      // Malformed input reads what it can.
      {"{\\rtf1 cut off\\", "cut off"},
      {"{\\rtf1 x}}}{y", "xy"},
      {"{\\rtf1 bad hex \\'zz!}", "bad hex zz!"},
  };
  for (const auto& c : cases) EXPECT_EQ(RichTextToPlain(c.rtf), c.expected) << c.rtf;
}

TEST(SavedText, Windows1252CodePage) {
  struct Case {
    uint8_t ansi;
    char32_t unicode;
  } cases[] = {{0x41, 0x41},   {0x80, 0x20AC}, {0x85, 0x2026}, {0x8A, 0x0160}, {0x93, 0x201C},
               {0x96, 0x2013}, {0x9F, 0x0178}, {0x81, 0x81},   {0x9D, 0x9D},   {0xA0, 0xA0},
               {0xE9, 0xE9},   {0xFF, 0xFF},   {0x00, 0x00}};
  for (const auto& c : cases) EXPECT_EQ(AnsiToUnicode(c.ansi), c.unicode) << int(c.ansi);
  for (int byte = 0; byte < 256; ++byte) {
    auto back = UnicodeToAnsi(AnsiToUnicode(static_cast<uint8_t>(byte)));
    ASSERT_TRUE(back.has_value()) << byte;
    EXPECT_EQ(*back, byte);
  }
  // Byte 0x85 means 0x2026, so the code point 0x85 itself has no byte to go back to.
  EXPECT_FALSE(UnicodeToAnsi(0x85).has_value());
  EXPECT_FALSE(UnicodeToAnsi(0x4E2D).has_value());
  EXPECT_FALSE(UnicodeToAnsi(0x100).has_value());
}

TEST(MemoryGridView, HoldsCellsChecksMergesAndAttributes) {
  TMemoryGridView grid(4, 3);
  grid.SetRow(0, {"a", "b", "c", "d"});
  grid.SetCheckTexts("ja", "nee");
  grid.SetCheckBox(1, 1, true);
  grid.SetCheckBox(2, 1, false);
  grid.Merge(0, 2, 1, 0);
  TCellAttributes bold;
  bold.Font.Bold = true;
  grid.SetCellAttributes(3, 2, bold);
  grid.SetColumnVisible(2, false);

  EXPECT_EQ(grid.ColCount(), 3);
  EXPECT_EQ(grid.HiddenColCount(), 1);
  EXPECT_EQ(grid.RealColumn(2), 3);
  EXPECT_EQ(grid.SavedText(3, 0), "d");
  EXPECT_EQ(grid.SavedText(1, 1), "ja");
  EXPECT_EQ(grid.SavedText(2, 1), "nee");
  EXPECT_EQ(grid.MergeAt(0, 2).Kind, TCellMerge::Base);
  EXPECT_EQ(grid.MergeAt(0, 2).ExtraCols, 1);
  EXPECT_EQ(grid.MergeAt(1, 2).Kind, TCellMerge::Hidden);
  EXPECT_EQ(grid.MergeAt(2, 2).Kind, TCellMerge::None);
  EXPECT_TRUE(grid.CellAttributes(3, 2).Font.Bold);
  EXPECT_FALSE(grid.CellAttributes(2, 2).Font.Bold);
  // Counts the three SavedText calls above; asking for merges and attributes adds nothing.
  EXPECT_EQ(grid.CellReads(), 3);
  EXPECT_EQ(grid.CellReads(1, 1), 1);
  EXPECT_THROW(grid.SavedText(4, 0), std::out_of_range);
  EXPECT_THROW(grid.SetCell(0, 3, "x"), std::out_of_range);
}

TEST(MemoryGridView, DataRowsNeedTheirNotification) {
  TMemoryGridView grid(2, 4);
  grid.SetFixed(1, 0, 1);
  grid.SetRequireRowNotification(true);
  EXPECT_NO_THROW(grid.SavedText(0, 0));  // the header row
  EXPECT_NO_THROW(grid.SavedText(0, 3));  // a footer row
  // Row 1 lies between the fixed rows, so it may be read only while it is the announced row.
  // Refused reads leave no trace in the notifications compared at the end.
  EXPECT_THROW(grid.SavedText(0, 1), EGridViewMisuse);
  grid.ExportBegin();
  grid.ExportRow(1);
  EXPECT_NO_THROW(grid.SavedText(1, 1));
  EXPECT_THROW(grid.SavedText(1, 2), EGridViewMisuse);
  grid.ExportEnd();
  EXPECT_THROW(grid.SavedText(1, 1), EGridViewMisuse);
  std::vector<TNote> expected = {{TNote::ekBegin, -1}, {TNote::ekRow, 1}, {TNote::ekEnd, -1}};
  EXPECT_EQ(grid.Notifications(), expected);
}

// The constructor sends Begin. After an explicit End the destructor must stay silent; when a row
// throws first, the destructor has to send the End.
TEST(ExportNotifier, EndIsSentOnceOnEveryPath) {
  TMemoryGridView grid(1, 3);
  {
    TExportNotifier notifier(grid);
    notifier.Row(0);
    notifier.End();
  }
  std::vector<TNote> ended = {{TNote::ekBegin, -1}, {TNote::ekRow, 0}, {TNote::ekEnd, -1}};
  EXPECT_EQ(grid.Notifications(), ended);

  grid.ClearNotifications();
  // The failing row still appears in the log, so a notification is recorded before the hook runs.
  grid.SetRowHook([](int row) {
    if (row == 1) throw std::runtime_error("dataset failed");
  });
  try {
    TExportNotifier notifier(grid);
    notifier.Row(0);
    notifier.Row(1);
    notifier.End();
    FAIL() << "the row hook did not fail";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "dataset failed");
  }
  std::vector<TNote> failed = {{TNote::ekBegin, -1}, {TNote::ekRow, 0}, {TNote::ekRow, 1}, {TNote::ekEnd, -1}};
  EXPECT_EQ(grid.Notifications(), failed);
}

}  // namespace
}  // namespace exporter
