// Cell formats: sharing of equal XF and FONT records, number format indexes,
// decoding an XF back, the built-in date formats and the palette.
#include <gtest/gtest.h>

#include <functional>

#include "export/xls/CellFormat.h"
#include "export/xls/Workbook.h"
#include "export/xls/XlsError.h"
#include "export/xls/XlsText.h"

using namespace exporter;

namespace {

// Turns an EXlsError into its message for comparison. Other exceptions are not caught and fail the
// test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EXlsError& e) {
    return e.what();
  }
  return "(no error)";
}

// A new workbook with one sheet, already holding the template's styles, fonts and number formats.
// The counts and indexes expected below start from those.
struct TTemplateBook {
  TWorkbook book;
  TTemplateBook() { book.NewWorkbook(1); }
  TXlsFormats& Formats() { return book.Globals().Formats(); }
};

}  // namespace

TEST(XlsFormats, EqualFormatsShareTheirXFAndFont) {
  TTemplateBook t;
  auto& f = t.Formats();
  // The counts are asserted first because the expected indexes follow from them: with XFs 0 to 20
  // present, the next one is 21.
  ASSERT_EQ(f.XFs().Count(), 21u);
  ASSERT_EQ(f.Fonts().Count(), 4u);
  TCellFormat format = f.GetFormat(15);
  format.Font.Name = u"Tahoma";
  format.Font.Height = 165;
  const uint16_t xf = f.AddFormat(format);
  EXPECT_EQ(xf, 21);
  // Adding an equal format finds the existing XF and font, so both counts stay as they are.
  EXPECT_EQ(f.AddFormat(format), xf);
  EXPECT_EQ(f.XFs().Count(), 22u);
  EXPECT_EQ(f.Fonts().Count(), 5u);
  // The fifth font is number 5: number 4 is never used.
  EXPECT_EQ(f.AddFont(format.Font), 5);
  format.Font.Color = 10;  // only the colour differs: one FONT and one XF more
  EXPECT_EQ(f.AddFormat(format), 22);
  EXPECT_EQ(f.XFs().Count(), 23u);
  EXPECT_EQ(f.Fonts().Count(), 6u);
}

TEST(XlsFormats, AnXFReadsBackAsTheFormatItWasMadeFrom) {
  TTemplateBook t;
  // Nearly every field is given a value of its own, so that bits packed into the wrong place of
  // the XF would show up as a difference.
  TCellFormat in;
  in.Font = {u"Courier New", 240, 10, true, true, true, false, true, 1, 2, 0};
  // The first number of a border is its line style, the second its palette colour.
  in.Left = {1, 8};
  in.Right = {2, 9};
  in.Top = {5, 12};
  in.Bottom = {13, 53};
  in.NumberFormat = u"0.000";
  in.FillPattern = 2;
  in.PatternColor = 5;
  in.BackgroundColor = 6;
  in.HAlign = 3;
  in.VAlign = 1;
  in.Locked = false;
  in.Hidden = true;
  in.WrapText = true;
  in.ShrinkToFit = true;
  in.Rotation = 45;
  in.Indent = 2;
  const TCellFormat out = t.Formats().GetFormat(t.Formats().AddFormat(in));
  EXPECT_EQ(out.Font.Name, in.Font.Name);
  EXPECT_EQ(out.Font.Height, 240);
  EXPECT_EQ(out.Font.Color, 10);
  EXPECT_TRUE(out.Font.Bold && out.Font.Italic && out.Font.StrikeOut && out.Font.Subscript);
  EXPECT_FALSE(out.Font.Superscript);
  EXPECT_EQ(out.Font.Underline, 1);
  EXPECT_EQ(out.Font.Family, 2);
  EXPECT_EQ(out.Left.Style, 1);
  EXPECT_EQ(out.Left.Color, 8);
  EXPECT_EQ(out.Right.Color, 9);
  EXPECT_EQ(out.Top.Style, 5);
  EXPECT_EQ(out.Bottom.Style, 13);
  EXPECT_EQ(out.Bottom.Color, 53);
  EXPECT_EQ(out.NumberFormat, u"0.000");
  EXPECT_EQ(out.FillPattern, 2);
  EXPECT_EQ(out.PatternColor, 5);
  EXPECT_EQ(out.BackgroundColor, 6);
  EXPECT_EQ(out.HAlign, 3);
  EXPECT_EQ(out.VAlign, 1);
  EXPECT_FALSE(out.Locked);
  EXPECT_TRUE(out.Hidden && out.WrapText && out.ShrinkToFit);
  EXPECT_EQ(out.Rotation, 45);
  EXPECT_EQ(out.Indent, 2);
  // Border colours below the palette are raised to its first entry.
  TCellFormat low;
  low.Left = {1, 0};
  EXPECT_EQ(t.Formats().GetFormat(t.Formats().AddFormat(low)).Left.Color, 1);
}

// A text is looked for among the built-in formats, then among the FORMAT records, and only then
// gets a new record, numbered from 164. The cases share one workbook and depend on their order:
// the second "0.000" must find the 164 that the first one created.
TEST(XlsFormats, NumberFormatsAreFoundOrGetTheNextFreeIndex) {
  TTemplateBook t;
  auto& f = t.Formats();
  struct TCase {
    std::u16string text;
    uint16_t index;
  } cases[] = {
      {u"", 0},
      {u"0.00", 2},
      {u"@", 49},
      {u"[h]:mm:ss", 46},
      {uR"(_ * #,##0.00_ ;_ * \-#,##0.00_ ;_ * "-"??_ ;_ @_ )", 43},  // the template's FORMAT record
      {u"0.000", 164},
      {u"#,##0.0", 165},
      {u"0.000", 164},
  };
  for (const auto& c : cases) EXPECT_EQ(f.NumberFormatIndex(c.text), c.index) << Utf16ToUtf8(c.text);
  EXPECT_EQ(f.NumberFormatText(165), u"#,##0.0");
  // 5000 characters of two bytes each are too long for the record. The refused text leaves nothing
  // behind, as the list below ends at 165.
  EXPECT_EQ(ErrorOf([&] { f.NumberFormatIndex(std::u16string(5000, u'\u20ac')); }), "Invalid String record");
  EXPECT_EQ(f.NumberFormatText(3), u"#,##0");
  // An index without a known text gives an empty string, not an error.
  EXPECT_EQ(f.NumberFormatText(30), u"");
  // Searched once, the list is in index order: 5 6 7 8 41 42 43 44 164 165.
  std::vector<uint16_t> order;
  for (size_t i = 0; i < f.Formats().Count(); ++i)
    order.push_back(static_cast<TFormatRecord&>(f.Formats()[i]).FormatIndex());
  EXPECT_EQ(order, (std::vector<uint16_t>{5, 6, 7, 8, 41, 42, 43, 44, 164, 165}));
}

// Only the order of day, month and year is taken from the pattern, not their lengths: "M/d/yy"
// still gives two-digit months and days and a four-digit year. A pattern without these letters,
// such as "EEEE", falls back to month, day, year.
TEST(XlsFormats, ShortDateFormatsFollowTheOrderOfTheSystemPattern) {
  struct TCase {
    std::u16string pattern;
    char16_t separator;
    std::u16string format;
  } cases[] = {
      {u"d-M-yyyy", u'-', u"dd-mm-YYYY"},
      {u"M/d/yy", u'/', u"mm/dd/YYYY"},
      {u"yyyy.MM.dd", u'.', u"YYYY.mm.dd"},
      {u"EEEE", u'/', u"mm/dd/YYYY"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortDateFormat(c.pattern, c.separator), c.format) << Utf16ToUtf8(c.pattern);
  // These settings belong to no workbook, and BuiltInFormat reads them at each call. The last ones
  // set here stay in force after the test.
  SetSystemDateSettings(u"dd.MM.yyyy", u'.', u':');
  EXPECT_EQ(BuiltInFormat(14), u"dd.mm.YYYY");
  EXPECT_EQ(BuiltInFormat(22), u"dd.mm.YYYY hh:mm");
  SetSystemDateSettings(u"HH", u'/', u'.');
  // "HH" names no part of a date, so the order falls back to month first. The '.' passed as third
  // argument does not reach the format, where the time stays hh:mm.
  EXPECT_EQ(BuiltInFormat(22), u"mm/dd/YYYY hh:mm");
  SetSystemDateSettings(u"M/d/yyyy", u'/', u':');
  EXPECT_EQ(BuiltInFormat(22), u"mm/dd/YYYY hh:mm");
}

TEST(XlsFormats, ChangingAColourAddsAPaletteAfterTheStyles) {
  TTemplateBook t;
  auto& g = t.book.Globals();
  EXPECT_EQ(g.PaletteColor(1), 0x000000u);
  EXPECT_EQ(g.PaletteColor(3), 0xFF0000u);
  EXPECT_EQ(g.PaletteColor(56), 0x333333u);
  // The colours read so far are defaults, as the workbook has no PALETTE record until one is
  // changed. The new record must then carry the other entries along, which entry 4 shows.
  EXPECT_EQ(g.Misc().IndexOfId(rid::Palette), -1);
  g.SetPaletteColor(3, 0x123456);
  EXPECT_EQ(g.PaletteColor(3), 0x123456u);
  EXPECT_EQ(g.PaletteColor(4), 0x00FF00u);
  const int palette = g.Misc().IndexOfId(rid::Palette);
  // A missing record gives -1, and both neighbours are read next, so the test must not go on
  // without a valid position.
  ASSERT_GT(palette, 0);
  EXPECT_EQ(g.Misc()[static_cast<size_t>(palette) - 1].Id(), rid::Style);
  EXPECT_EQ(g.Misc()[static_cast<size_t>(palette) + 1].Id(), 0x0160);  // USESELFS
  // Entries are numbered from 1 to 56, and reading and writing refuse an index outside this range
  // with the same message.
  EXPECT_EQ(ErrorOf([&] { g.SetPaletteColor(57, 0); }),
            "Too many entries for this kind of record (57 out of a maximum of 56)");
  EXPECT_EQ(ErrorOf([&] { g.PaletteColor(0); }), "Too many entries for this kind of record (0 out of a maximum of 56)");
}
