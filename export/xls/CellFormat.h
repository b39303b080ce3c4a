// Cell formats: the FONT, FORMAT and XF lists of a workbook and the palette.
//
// XF (20 bytes):
//   0  font number (list positions 0-3 are 0-3, position p >= 4 is p + 1)
//   2  number format index
//   4  protection: 0x0001 locked, 0x0002 hidden, 0x0004 style; parent style in bits 4-15
//   6  horizontal alignment bits 0-2, wrap 0x08, vertical alignment bits 4-6
//   7  rotation
//   8  indent bits 0-3, shrink to fit 0x10, bits 10-15: attributes set here
//   10 border styles: left, right, top, bottom in 4-bit fields from the low end
//   12 left colour bits 0-6, right colour bits 7-13, diagonal kind bits 14-15
//   14 (32 bit) top colour 0-6, bottom colour 7-13, diagonal colour 14-20, diagonal
//      style 21-24, fill pattern - 1 in bits 26-31
//   18 pattern colour bits 0-6, background colour bits 7-13
// FONT: 0 height (twips)  2 options (0x02 italic, 0x08 strike-out)  4 colour  6 weight
//       8 escapement  10 underline  11 family  12 character set  13 0  14 face name
//       (8-bit count, always 16-bit characters)
// FORMAT: 0 index  2 text (16-bit count).
// Colours: palette index i (1-56) is BIFF colour i + 7. Equal XF and FONT records are
// shared: adding an equal one gives the index of the first. Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "export/xls/BaseRecords.h"

namespace exporter {

struct TCellFont {
  std::u16string Name = u"Arial";
  uint16_t Height = 200;    // twips
  uint16_t Color = 0x7FF8;  // palette index; 0x7FF8 reads as the automatic colour 0x7FFF
  bool Bold = false, Italic = false, StrikeOut = false, Superscript = false, Subscript = false;
  uint8_t Underline = 0;  // 0 none, 1 single, 2 double, 3 single accounting, 4 double accounting
  uint8_t Family = 0;
  uint8_t CharSet = 0;
};

struct TCellBorder {
  uint8_t Style = 0;  // 0-15
  uint8_t Color = 0;  // palette index
};

struct TCellFormat {
  TCellFont Font;
  TCellBorder Left, Right, Top, Bottom, Diagonal;
  uint8_t DiagonalKind = 0;
  std::u16string NumberFormat;   // empty: General
  uint8_t FillPattern = 1;       // 1 none, 2 solid, ...
  uint8_t PatternColor = 57;     // palette index (57 is BIFF 64, the window colour)
  uint8_t BackgroundColor = 58;  // (58 is BIFF 65, the window background)
  uint8_t HAlign = 0;            // 0 general, 1 left, 2 centre, 3 right, ...
  uint8_t VAlign = 2;            // 0 top, 1 centre, 2 bottom, ...
  bool Locked = true, Hidden = false, WrapText = false, ShrinkToFit = false;
  uint8_t Rotation = 0;
  uint8_t Indent = 0;
};

// The standard Excel 97 palette, entries 1-56 as 0xRRGGBB.
extern const std::array<uint32_t, 56> DefaultPalette;

// The text of built-in number format 0-49 (empty when it has none). 14 and 22 follow
// the system's short date format and date and time separators.
std::u16string BuiltInFormat(int index);

// Formats 14 and 22 from a short date pattern such as "d-M-yyyy".
std::u16string ShortDateFormat(const std::u16string& pattern, char16_t dateSeparator);
// Sets the system date pattern and separators used for formats 14 and 22 (read from
// the locale at start; tests set them).
void SetSystemDateSettings(const std::u16string& shortDatePattern, char16_t dateSeparator, char16_t timeSeparator);

class TXlsFormats {
 public:
  static constexpr uint16_t DefaultXF = 15;
  static constexpr uint16_t FirstUserFormat = 164;
  static constexpr size_t MaxXF = 4050;

  TBaseRecordList& Fonts() { return FFonts; }
  TBaseRecordList& Formats() { return FFormats; }
  TBaseRecordList& XFs() { return FXFs; }
  const TBaseRecordList& Fonts() const { return FFonts; }
  const TBaseRecordList& Formats() const { return FFormats; }
  const TBaseRecordList& XFs() const { return FXFs; }
  void Clear();

  // XF index for the format; an equal XF already in the list is reused.
  uint16_t AddFormat(const TCellFormat& format);
  TCellFormat GetFormat(uint16_t xf) const;
  // Font number for the font (an equal FONT is reused).
  uint16_t AddFont(const TCellFont& font);
  // Number format index of the text: a FORMAT record, a built-in one, or a new one.
  uint16_t NumberFormatIndex(const std::u16string& text);
  std::u16string NumberFormatText(uint16_t index) const;
  // FORMAT records in index order (kept so once they have been searched).
  void SortFormats();

  static std::vector<uint8_t> EncodeFont(const TCellFont& font);
  static TCellFont DecodeFont(const std::vector<uint8_t>& data);

 private:
  TBaseRecordList FFonts, FFormats, FXFs;
};

}  // namespace exporter
