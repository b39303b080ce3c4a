// The workbook side of a grid cell: font heights, nearest palette colours, text
// rotation and the typed values as stored in a worksheet.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "export/GridExcelCells.h"
#include "export/xls/XLSFile.h"

using exporter::TCellValue;
using exporter::TXLSFile;

// The height becomes twips as |height| * 1440 / pixels per inch, so the sign makes no difference:
// 11 and -11 at 96 both give 165. A resolution of 0 is taken as 96. The fraction is cut, not
// rounded: 1 pixel at 97 is 14.85 twips and gives 14.
TEST(GridExcelCells, FontHeightsInTwips) {
  struct TCase {
    int Height, PixelsPerInch;
    uint16_t Twips;
  } cases[] = {
      {-11, 96, 165}, {-13, 96, 195}, {-16, 96, 240}, {-13, 120, 156}, {-10, 72, 200},
      {-7, 96, 105},  {11, 96, 165},  {-11, 0, 165},  {-1, 96, 15},    {-1, 97, 14},
  };
  for (const auto& c : cases)
    EXPECT_EQ(exporter::FontTwips(c.Height, c.PixelsPerInch), c.Twips) << c.Height << "@" << c.PixelsPerInch;
}

// The angle is first brought into 0-359, so 405 counts as 45 and -90 as 270. Angles 0-90 are
// stored as they are. Angles 270-359 turn the text the other way and are stored as 90 + (360 -
// angle): 300 gives 150 and 359 gives 91. From 91 to 269 there is no stored form, and the result
// is empty rather than the closest angle.
TEST(GridExcelCells, RotationOfTextAngles) {
  struct TCase {
    int Angle;
    std::optional<uint8_t> Rotation;
  } cases[] = {
      {0, 0},     {45, 45},   {90, 90},  {91, std::nullopt}, {180, std::nullopt}, {269, std::nullopt},
      {270, 180}, {300, 150}, {359, 91}, {360, 0},           {405, 45},           {-90, 180},
      {-1, 91},
  };
  for (const auto& c : cases) EXPECT_EQ(exporter::RotationOf(c.Angle), c.Rotation) << c.Angle;
}

// Nearness is the sum of the squared differences of red, green and blue. 0xFA0A0A is 5, 10 and 10
// away from the pure red of entry 3, which makes 225, and no other entry comes closer.
TEST(GridExcelCells, NearestPaletteColourOfTheWorkbooksPalette) {
  TXLSFile file;
  file.NewFile(1);
  auto& globals = file.Workbook().Globals();
  struct TCase {
    uint32_t Rgb;
    uint8_t Index;
  } cases[] = {
      {0x000000, 1}, {0xFFFFFF, 2}, {0xFF0000, 3},  {0xFA0A0A, 3},
      {0x0000FF, 5}, {0xF0F0F0, 2}, {0x00807F, 14}, {0xC0C0C0, 15},
  };
  for (const auto& c : cases) {
    const uint8_t index = exporter::NearestPaletteColor(globals, c.Rgb);
    EXPECT_EQ(index, c.Index) << std::hex << c.Rgb;
    // Whatever the index, no entry of 1-55 is nearer than the one chosen.
    auto distance = [&](int i) {
      const uint32_t e = globals.PaletteColor(i);
      const int dr = int((e >> 16) & 0xFF) - int((c.Rgb >> 16) & 0xFF);
      const int dg = int((e >> 8) & 0xFF) - int((c.Rgb >> 8) & 0xFF);
      const int db = int(e & 0xFF) - int(c.Rgb & 0xFF);
      return dr * dr + dg * dg + db * db;
    };
    // The comparison is strict below the chosen index and loose above it, so among equally near
    // entries the lowest index must win.
    for (int i = 1; i < index; ++i) EXPECT_GT(distance(i), distance(index)) << std::hex << c.Rgb << " " << i;
    for (int i = index + 1; i <= 55; ++i) EXPECT_GE(distance(i), distance(index)) << std::hex << c.Rgb << " " << i;
  }
  // A palette of the file's own is the one compared with.
  globals.SetPaletteColor(40, 0x123456);
  // The colour asked for is one step of blue away from the new entry 40, a distance of 1.
  EXPECT_EQ(exporter::NearestPaletteColor(globals, 0x123457), 40);
  // Entry 56 is never chosen.
  globals.SetPaletteColor(56, 0xABCDEF);
  // Entry 56 now matches exactly, at distance 0, and must still lose to a worse match.
  EXPECT_NE(exporter::NearestPaletteColor(globals, 0xABCDEF), 56);
}

// Parser serials count from 1899-12-30; the 1900 system's serials before March 1900
// are a day less (it counts a 29 February 1900), the 1904 system's 1462 less; a date
// before the system's first day has none, a time alone keeps its fraction.
TEST(GridExcelCells, WorkbookDateSerialsOfBothDateSystems) {
  // The edges matter most here: 60 is the last serial moved down by one and 61 the first left
  // alone, so the workbook serial 60 does not come up. With the 1904 system 1462 gives 0, a valid
  // serial, while 1461 gives none.
  struct TSerial {
    double Parser;
    bool Is1904;
    std::optional<double> Workbook;
  } serials[] = {
      {2, false, 1},
      {2.75, false, 1.75},
      {60, false, 59},
      {61, false, 61},
      {61.5, false, 61.5},
      {46374, false, 46374},
      {1.5, false, std::nullopt},
      {-3.25, false, std::nullopt},
      {0.375, false, 0.375},
      {1462, true, 0},
      {1463.5, true, 1.5},
      {1461, true, std::nullopt},
      {0.375, true, 0.375},
  };
  for (const auto& c : serials) {
    // Exact comparison is fine for these doubles, since their fractions (0.375, 0.5, 0.75) have
    // exact binary forms.
    EXPECT_EQ(exporter::WorkbookDateSerial(c.Parser, c.Is1904), c.Workbook) << c.Parser << " " << c.Is1904;
  }
}

// Four texts go through one reader and one base format, and the test then checks which record and
// which XF each cell received.
TEST(GridExcelCells, AssignTypedTextStoresValuesWithTheirFormats) {
  TXLSFile file;
  file.NewFile(1);
  auto& globals = file.Workbook().Globals();
  auto& cells = file.ActiveWorkSheet().Cells();
  const auto locale = platform::LocaleFormats("en_US");
  const platform::TLocaleDateParser parser("en_US");
  const exporter::TTypedTextReader reader(locale, parser, "", "");
  exporter::TCellFormat format;
  format.Font.Name = u"Tahoma";
  format.Font.Height = 165;

  exporter::AssignTypedText(globals, cells, 0, 0, "1,234", format, reader);
  exporter::AssignTypedText(globals, cells, 0, 1, "12/18/2026", format, reader);
  // The single byte 0xE9 is not valid UTF-8 by itself. Only the kind of record is checked below,
  // not the decoded text.
  exporter::AssignTypedText(globals, cells, 0, 2, "caf\xE9", format, reader);
  exporter::AssignTypedText(globals, cells, 0, 3, "", format, reader);
  const int plainXF = cells.CellFormat(0, 0);
  // The index is cast to an unsigned 16-bit value further down, where a negative one would turn
  // into a large index, so the test stops here instead.
  ASSERT_GE(plainXF, 0);
  // One format for the number, the text and the blank; the date has its own.
  EXPECT_EQ(cells.CellFormat(0, 2), plainXF);
  EXPECT_EQ(cells.CellFormat(0, 3), plainXF);
  EXPECT_NE(cells.CellFormat(0, 1), plainXF);
  const auto dateFormat = globals.Formats().GetFormat(static_cast<uint16_t>(cells.CellFormat(0, 1)));
  EXPECT_EQ(dateFormat.NumberFormat, u"m/d/yy");
  EXPECT_EQ(dateFormat.Font.Name, u"Tahoma");
  const auto plain = globals.Formats().GetFormat(static_cast<uint16_t>(plainXF));
  EXPECT_EQ(plain.Font.Height, 165);
  // The thousands separator of "1,234" is only read, it does not give the cell a number format.
  EXPECT_TRUE(plain.NumberFormat.empty() || plain.NumberFormat == u"General");
  // A number may be stored as RK or as NUMBER, so both are tried. Any other record, or no cell at
  // all, gives an empty result, because dynamic_cast of a null pointer is null.
  auto numberAt = [&](int col) -> std::optional<double> {
    if (auto* rk = dynamic_cast<const exporter::TRKRecord*>(cells.Cell(0, col))) return rk->Value();
    if (auto* number = dynamic_cast<const exporter::TNumberRecord*>(cells.Cell(0, col))) return number->Value();
    return std::nullopt;
  };
  EXPECT_EQ(numberAt(0), 1234.0);
  // 46374 is 18 December 2026, the same in the parser's count and in the 1900 system.
  EXPECT_EQ(numberAt(1), 46374.0);
  EXPECT_NE(dynamic_cast<const exporter::TLabelSSTRecord*>(cells.Cell(0, 2)), nullptr);
  // The empty text is a blank: its format differs from the default one.
  EXPECT_NE(dynamic_cast<const exporter::TBlankRecord*>(cells.Cell(0, 3)), nullptr);
}

TEST(GridExcelCells, FormatCacheGivesTheWorkbooksIndexes) {
  TXLSFile file;
  file.NewFile(1);
  auto& formats = file.Workbook().Globals().Formats();
  exporter::TFormatCache cache(formats);
  exporter::TCellFormat base;
  base.Font.Name = u"Tahoma";
  // Variant 0 is the base itself, and the others each differ from it in a single field. A
  // comparison that overlooks one of those fields would give two variants the same index.
  std::vector<exporter::TCellFormat> variants(6, base);
  variants[1].Font.Bold = true;
  variants[2].NumberFormat = u"m/d/yy";
  variants[3].WrapText = true;
  variants[4].PatternColor = 3;
  variants[5].Left.Style = 1;
  std::vector<uint16_t> indexes;
  for (const auto& f : variants) indexes.push_back(cache.Add(f));
  for (size_t i = 0; i < variants.size(); ++i) {
    EXPECT_EQ(cache.Add(variants[i]), indexes[i]) << i;
    // The cache has already put the formats into the store, so adding them directly must find the
    // same entries. This shows that the cache has no numbering of its own.
    EXPECT_EQ(formats.AddFormat(variants[i]), indexes[i]) << i;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(indexes[i], indexes[j]) << i << " " << j;
  }
}
