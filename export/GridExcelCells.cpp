/*
 * Turns a grid cell's text and look into a workbook value and an XF index. AssignTypedText lets
 * the reader type the text, moves a recognised date into the workbook's date system, and gets the
 * XF through TFormatCache, or straight from the workbook when no cache is passed, before it stores
 * both in the cell. The cache must be built over the formats of the workbook being written,
 * because its indexes mean nothing in another one. The remaining functions convert a font height,
 * a colour or an angle and keep no state.
 */
#include "export/GridExcelCells.h"

#include <cstdlib>
#include <limits>

#include "export/xls/XlsText.h"
#include "platform/core/CodePage.h"

namespace exporter {

namespace {

// Serials of the 1904 date system start four years and a day later.
constexpr double Days1904 = 1462;
// 1900-03-01, the first day whose parser serial is also the 1900 system's.
constexpr double FirstMarch1900 = 61;
// 1900-01-01, the first day of the 1900 system (its serial 1).
constexpr double FirstJanuary1900 = 2;

// Copies the value's bytes as they lie in memory, so T must be a plain value without padding or
// pointers.
template <typename T>
void Append(std::string& key, T value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Overload resolution prefers this to the template for UTF-16 strings, whose object bytes would
// include a pointer. The length goes first so that the end of a text cannot be mistaken for the
// fields after it.
void Append(std::string& key, const std::u16string& text) {
  Append(key, static_cast<uint32_t>(text.size()));
  key.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

// Every field of the format, so that formats with equal keys are equal formats.
std::string FormatKey(const TCellFormat& f) {
  // A field added to TCellFormat must be appended here too, otherwise formats that differ only in
  // it would share one XF.
  std::string key;
  key.reserve(96);
  Append(key, f.Font.Name);
  Append(key, f.Font.Height);
  Append(key, f.Font.Color);
  for (bool b : {f.Font.Bold, f.Font.Italic, f.Font.StrikeOut, f.Font.Superscript, f.Font.Subscript}) Append(key, b);
  Append(key, f.Font.Underline);
  Append(key, f.Font.Family);
  Append(key, f.Font.CharSet);
  for (const TCellBorder* b : {&f.Left, &f.Right, &f.Top, &f.Bottom, &f.Diagonal}) {
    Append(key, b->Style);
    Append(key, b->Color);
  }
  Append(key, f.DiagonalKind);
  Append(key, f.NumberFormat);
  for (uint8_t v : {f.FillPattern, f.PatternColor, f.BackgroundColor, f.HAlign, f.VAlign, f.Rotation, f.Indent})
    Append(key, v);
  for (bool b : {f.Locked, f.Hidden, f.WrapText, f.ShrinkToFit}) Append(key, b);
  return key;
}

}  // namespace

uint16_t TFormatCache::Add(const TCellFormat& format) {
  auto [it, added] = FIndexes.try_emplace(FormatKey(format), 0);
  if (added) {
    try {
      it->second = FFormats.AddFormat(format);
    } catch (...) {
      // The placeholder 0 must not stay behind: the next Add of this format would find it and
      // return XF 0.
      FIndexes.erase(it);
      throw;
    }
  }
  return it->second;
}

uint16_t FontTwips(int height, int pixelsPerInch) {
  if (pixelsPerInch <= 0) pixelsPerInch = 96;
  // Exact in integers: the product of the two factors, truncated once.
  const long long twips = std::llabs(static_cast<long long>(height)) * 72 * 20 / pixelsPerInch;
  // A height of 3000 at 96 pixels per inch gives 45000 and is returned as 32767.
  return static_cast<uint16_t>(twips > 0x7FFF ? 0x7FFF : twips);
}

uint8_t NearestPaletteColor(const TWorkbookGlobals& globals, uint32_t rgb) {
  const int red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
  int best = 1;
  long long bestDistance = std::numeric_limits<long long>::max();
  for (int index = 1; index <= 55; ++index) {
    const uint32_t entry = globals.PaletteColor(index);
    const int dr = static_cast<int>((entry >> 16) & 0xFF) - red;
    const int dg = static_cast<int>((entry >> 8) & 0xFF) - green;
    const int db = static_cast<int>(entry & 0xFF) - blue;
    const long long distance = 1LL * dr * dr + 1LL * dg * dg + 1LL * db * db;
    if (distance == 0) return static_cast<uint8_t>(index);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = index;
    }
  }
  return static_cast<uint8_t>(best);
}

std::optional<uint8_t> RotationOf(int angle) {
  angle %= 360;
  // The remainder keeps the sign of the angle: -30 stays -30, becomes 330 here and is returned as
  // 120.
  if (angle < 0) angle += 360;
  if (angle <= 90) return static_cast<uint8_t>(angle);
  if (angle >= 270) return static_cast<uint8_t>(450 - angle);
  return std::nullopt;
}

std::optional<double> WorkbookDateSerial(double serial, bool is1904) {
  if (serial >= 0 && serial < 1) return serial;  // a time of day
  if (is1904) return serial >= Days1904 ? std::optional<double>(serial - Days1904) : std::nullopt;
  if (serial >= FirstMarch1900) return serial;
  // 1900-02-28 arrives as 60 and leaves as 59, while 1900-03-01 stays 61, so no real day gets
  // serial 60.
  if (serial >= FirstJanuary1900) return serial - 1;
  return std::nullopt;
}

void AssignTypedText(TWorkbookGlobals& globals, TCells& cells, int row, int column, std::string_view text,
                     TCellFormat format, const TTypedTextReader& reader, TFormatCache* cache) {
  const TTypedValue typed = reader.Read(text);
  TCellValue value;
  switch (typed.Kind) {
    case TTypedValue::TKind::Number: value = TCellValue::Number(typed.Number); break;
    case TTypedValue::TKind::Boolean: value = TCellValue::Bool(typed.Boolean); break;
    case TTypedValue::TKind::Date:
      if (const std::optional<double> serial = WorkbookDateSerial(typed.Number, globals.Is1904())) {
        format.NumberFormat = Utf8ToUtf16(typed.DateFormat);
        value = TCellValue::Number(*serial);
      } else {
        value = TCellValue::Str(platform::AnsiCodePage().ToUtf8(text));
      }
      break;
    case TTypedValue::TKind::String: value = TCellValue::Str(platform::AnsiCodePage().ToUtf8(typed.Text)); break;
  }
  // Looked up only after the switch, because a date has just changed the number format, which is
  // part of the cache key.
  const uint16_t xf = cache ? cache->Add(format) : globals.Formats().AddFormat(format);
  cells.SetValue(row, column, value, xf);
}

}  // namespace exporter
