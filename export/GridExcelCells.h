// The workbook side of writing one grid cell: its value typed and its format built.
//
// Kept apart from GridExcel.h because the workbook's cell formats and the grid's
// drawing attributes both name a TCellFont; a unit includes one side or the other.
// Not thread-safe, like the workbook it writes into.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "export/TypedText.h"
#include "export/xls/Workbook.h"

namespace exporter {

// Font height in twips from a height in pixels at the given pixels per inch:
// |h| x 72 / d x 20, truncated (-11 at 96 gives 165).
uint16_t FontTwips(int height, int pixelsPerInch);

// Palette index 1-55 of the palette colour nearest to 0xRRGGBB (sum of squared
// differences; the first of equal distances).
uint8_t NearestPaletteColor(const TWorkbookGlobals& globals, uint32_t rgb);

// The format's rotation for a counter-clockwise text angle in degrees: 0-90 as is,
// 270-359 as 450 minus the angle; nothing for the others.
std::optional<uint8_t> RotationOf(int angle);

// The XF index of every format added during one export, so that the hundreds of
// thousands of cells of a grid, which share a handful of formats, do not each search
// the workbook's font, number format and XF lists. Equal formats give the XF the
// workbook gives them.
class TFormatCache {
 public:
  explicit TFormatCache(TXlsFormats& formats) : FFormats(formats) {}
  uint16_t Add(const TCellFormat& format);

 private:
  TXlsFormats& FFormats;
  std::unordered_map<std::string, uint16_t> FIndexes;
};

// The serial a workbook shows for a date serial of the date parser (days since
// 1899-12-30, the time of day as the fraction, counted backwards before then).
// The 1900 date system counts a 29 February 1900 that never was, so its serials
// before 1900-03-01 are the days since 1899-12-31 (1900-01-01 is 1); the 1904
// system starts 1462 days later. A date before the system's first day has no
// serial there (nothing); a time without a date (0 to 1) is the same in both.
std::optional<double> WorkbookDateSerial(double serial, bool is1904);

// Stores the text (ANSI) as a number, boolean, date or string, with the format added
// to the workbook (a date gets its number format first). A date the workbook's
// date system cannot hold stays a string.
void AssignTypedText(TWorkbookGlobals& globals, TCells& cells, int row, int column, std::string_view text,
                     TCellFormat format, const TTypedTextReader& reader, TFormatCache* cache = nullptr);

}  // namespace exporter
