#include "export/GridExcelCells.h"

#include <cstdlib>
#include <limits>

#include "export/xls/XlsText.h"
#include "platform/core/CodePage.h"

namespace exporter {

namespace {

// Serials of the 1904 date system start four years and a day later.
constexpr double Days1904 = 1462;

}  // namespace

uint16_t FontTwips(int height, int pixelsPerInch) {
  if (pixelsPerInch <= 0) pixelsPerInch = 96;
  // Exact in integers: the product of the two factors, truncated once.
  const long long twips = std::llabs(static_cast<long long>(height)) * 72 * 20 / pixelsPerInch;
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
  if (angle < 0) angle += 360;
  if (angle <= 90) return static_cast<uint8_t>(angle);
  if (angle >= 270) return static_cast<uint8_t>(450 - angle);
  return std::nullopt;
}

void AssignTypedText(TWorkbookGlobals& globals, TCells& cells, int row, int column, std::string_view text,
                     TCellFormat format, const TTypedTextReader& reader) {
  const TTypedValue typed = reader.Read(text);
  TCellValue value;
  switch (typed.Kind) {
    case TTypedValue::TKind::Number:
      value = TCellValue::Number(typed.Number);
      break;
    case TTypedValue::TKind::Boolean:
      value = TCellValue::Bool(typed.Boolean);
      break;
    case TTypedValue::TKind::Date:
      format.NumberFormat = Utf8ToUtf16(typed.DateFormat);
      value = TCellValue::Number(globals.Is1904() && typed.Number >= Days1904 ? typed.Number - Days1904
                                                                               : typed.Number);
      break;
    case TTypedValue::TKind::String:
      value = TCellValue::Str(platform::AnsiCodePage().ToUtf8(typed.Text));
      break;
  }
  const uint16_t xf = globals.Formats().AddFormat(format);
  cells.SetValue(row, column, value, xf);
}

}  // namespace exporter
