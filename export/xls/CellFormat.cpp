/*
 * Turns cell formats into the packed font, number format and XF records of BIFF8 and back.
 * AddFormat first stores or finds the font and the number format, because the XF record holds
 * their numbers, then packs the rest into bit fields and reuses an XF with equal bytes. GetFormat
 * follows the same numbers back from an XF to its font and format text. Built-in date formats
 * depend on process-wide date settings guarded by one mutex, so the text of formats 14 and 22 can
 * change while the program runs.
 */
#include "export/xls/CellFormat.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>

#include "export/xls/XlsError.h"
#include "export/xls/XlsText.h"
#include "platform/core/ByteOrder.h"

namespace exporter {

using platform::ReadU16;
using platform::ReadU32;
using platform::WriteU16;
using platform::WriteU32;

const std::array<uint32_t, 56> DefaultPalette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

namespace {

struct TDateSettings {
  std::u16string pattern = u"M/d/yyyy";
  char16_t dateSeparator = u'/';
  char16_t timeSeparator = u':';
};

// Copies UTF-16 units without conversion; the explicit length means the buffer needs no
// terminator.
std::u16string Unicode(const icu::UnicodeString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<size_t>(s.length()));
}

// The separator of a date or time pattern: its first character that is not a letter.
char16_t PatternSeparator(const std::u16string& pattern, char16_t fallback) {
  for (char16_t c : pattern) {
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    // Spaces and quotes are passed over too, so "d. M. yyyy" gives '.' and "h:mm a" gives ':'.
    if (!letter && c != u' ' && c != u'\'') return c;
  }
  return fallback;
}

// The first call fills the settings from the default ICU locale; the defaults stay when ICU gives
// no SimpleDateFormat. The result is a reference to shared, mutable state, so callers hold
// SettingsLock while they use it.
TDateSettings& Settings() {
  static TDateSettings settings = [] {
    TDateSettings s;
    std::unique_ptr<icu::DateFormat> date(icu::DateFormat::createDateInstance(icu::DateFormat::kShort));
    std::unique_ptr<icu::DateFormat> time(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
    if (auto* d = dynamic_cast<icu::SimpleDateFormat*>(date.get())) {
      icu::UnicodeString p;
      s.pattern = Unicode(d->toPattern(p));
      s.dateSeparator = PatternSeparator(s.pattern, u'/');
    }
    if (auto* t = dynamic_cast<icu::SimpleDateFormat*>(time.get())) {
      icu::UnicodeString p;
      s.timeSeparator = PatternSeparator(Unicode(t->toPattern(p)), u':');
    }
    return s;
  }();
  return settings;
}

// A function-local static exists from its first use, so the lock also works when called during
// static initialisation elsewhere.
std::mutex& SettingsLock() {
  static std::mutex m;
  return m;
}

}  // namespace

// Only the order is taken from the pattern: its first d, m or y in either case picks one of three
// fixed layouts. "d.M.yy" with '.' becomes "dd.mm.YYYY", with widths normalised. A pattern with
// none of these letters gives the US form and ignores sep.
std::u16string ShortDateFormat(const std::u16string& pattern, char16_t sep) {
  for (char16_t c : pattern) {
    const char16_t l = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    const std::u16string s(1, sep);
    if (l == u'd') return u"dd" + s + u"mm" + s + u"YYYY";
    if (l == u'm') return u"mm" + s + u"dd" + s + u"YYYY";
    if (l == u'y') return u"YYYY" + s + u"mm" + s + u"dd";
  }
  return u"mm/dd/YYYY";
}

// Replaces all three values under the lock, so a reader cannot combine an old pattern with new
// separators. The separators are taken as given, not derived from the pattern.
void SetSystemDateSettings(const std::u16string& pattern, char16_t dateSeparator, char16_t timeSeparator) {
  std::lock_guard<std::mutex> guard(SettingsLock());
  Settings() = TDateSettings{pattern, dateSeparator, timeSeparator};
}

std::u16string BuiltInFormat(int index) {
  switch (index) {
    case 0: return u"";
    case 1: return u"0";
    case 2: return u"0.00";
    case 3: return u"#,##0";
    case 4: return u"#,##0.00";
    case 9: return u"0%";
    case 10: return u"0.00%";
    case 11: return u"0.00E+00";
    case 12: return u"?/?";
    case 13: return u"# ?\?/??";
    case 14:
    case 22: {
      // Held until the text is built, since s refers to the shared settings. With the initial
      // values "M/d/yyyy", '/' and ':', index 14 gives "mm/dd/YYYY" and 22 gives "mm/dd/YYYY
      // hh:mm".
      std::lock_guard<std::mutex> guard(SettingsLock());
      const TDateSettings& s = Settings();
      const std::u16string date = ShortDateFormat(s.pattern, s.dateSeparator);
      if (index == 14) return date;
      // Without any date letter the whole text falls back to the US form.
      if (s.pattern.find_first_of(u"dDmMyY") == std::u16string::npos) return u"mm/dd/YYYY hh:mm";
      return date + u" hh" + std::u16string(1, s.timeSeparator) + u"mm";
    }
    case 15: return u"DD-MMM-YY";
    case 16: return u"DD-MMM";
    case 17: return u"MMM-YY";
    case 18: return u"h:mm AM/PM";
    case 19: return u"h:mm:ss AM/PM";
    case 20: return u"hh:mm";
    case 21: return u"hh:mm:ss";
    case 37: return u"#,##0 _$;-#,##0 _$";
    case 38: return u"#,##0 _$;[Red]-#,##0 _$";
    case 39: return u"#,##0.00 _$;-#,##0.00 _$";
    case 40: return u"#,##0.00 _$;[Red]-#,##0.00 _$";
    case 45: return u"mm:ss";
    case 46: return u"[h]:mm:ss";
    case 47: return u"mm:ss,0";
    case 48: return u"##0.0E+0";
    case 49: return u"@";
    // Unassigned indexes look the same as index 0 here: both give empty text.
    default: return u"";
  }
}

namespace font {
// Byte offsets in the FONT data. Name is also the size of the fixed part, which EncodeFont
// allocates before it appends the string.
constexpr size_t Height = 0, Options = 2, Color = 4, Weight = 6, Escapement = 8, Underline = 10, Family = 11,
                 CharSet = 12, Name = 14;
constexpr uint16_t Italic = 0x02, StrikeOut = 0x08;
}  // namespace font

namespace xf {
// Byte offsets in the XF data; BorderColors2 is a 32-bit field, the one at 12 only 16 bits.
constexpr size_t Font = 0, Format = 2, Protection = 4, Align = 6, Rotation = 7, Indent = 8, BorderStyles = 10,
                 BorderColors1 = 12, BorderColors2 = 14, Fill = 18, Size = 20;
constexpr uint16_t Locked = 0x0001, Hidden = 0x0002, UsedAttributes = 0xFC00;
}  // namespace xf

namespace {
// A border colour in its 7-bit field: below 8 are not palette colours, above 64 none.
uint32_t BorderColor(uint8_t paletteIndex) {
  // Index 1 becomes 8 and 56 becomes 63; index 0 gives 7 and is raised to 8.
  uint32_t c = (paletteIndex + 7u) & 0x7F;
  if (c <= 7) c = 8;
  if (c > 64) c = 64;
  return c;
}
// Reverses the shift by 7: 8 becomes 1 and 64 becomes 57. Values up to 7 all become 1, so an index
// 0 that was written is read back as 1.
uint8_t PaletteIndex(uint32_t biffColor) { return biffColor <= 7 ? 1 : static_cast<uint8_t>(biffColor - 7); }
}  // namespace

// Bytes not set below stay zero, so equal fonts encode to equal bytes; AddFont relies on this to
// find duplicates.
std::vector<uint8_t> TXlsFormats::EncodeFont(const TCellFont& f) {
  std::vector<uint8_t> d(font::Name, 0);
  WriteU16(&d[font::Height], f.Height);
  WriteU16(&d[font::Options],
           static_cast<uint16_t>((f.Italic ? font::Italic : 0) | (f.StrikeOut ? font::StrikeOut : 0)));
  WriteU16(&d[font::Color], static_cast<uint16_t>(f.Color + 7));
  WriteU16(&d[font::Weight], f.Bold ? 700 : 400);
  // Superscript wins when both flags are set.
  WriteU16(&d[font::Escapement], f.Superscript ? 1 : f.Subscript ? 2 : 0);
  static constexpr uint8_t underline[] = {0, 1, 2, 0x21, 0x22};
  d[font::Underline] = f.Underline < 5 ? underline[f.Underline] : 0;
  d[font::Family] = f.Family;
  d[font::CharSet] = f.CharSet;
  AppendShortString(d, f.Name, true);
  return d;
}

TCellFont TXlsFormats::DecodeFont(const std::vector<uint8_t>& d) {
  TCellFont f;
  // Covers the fixed fields and the two bytes that start the name; shorter data yields a default
  // font.
  if (d.size() < font::Name + 2) return f;
  f.Height = ReadU16(&d[font::Height]);
  const uint16_t options = ReadU16(&d[font::Options]);
  f.Italic = options & font::Italic;
  f.StrikeOut = options & font::StrikeOut;
  const uint16_t color = ReadU16(&d[font::Color]);
  f.Color = color <= 7 ? 1 : static_cast<uint16_t>(color - 7);
  // Weights are reduced to two states: 600 reads as not bold and would be written back as 400.
  f.Bold = ReadU16(&d[font::Weight]) >= 700;
  const uint16_t esc = ReadU16(&d[font::Escapement]);
  f.Superscript = esc == 1;
  f.Subscript = esc == 2;
  switch (d[font::Underline]) {
    case 1: f.Underline = 1; break;
    case 2: f.Underline = 2; break;
    case 0x21: f.Underline = 3; break;
    case 0x22: f.Underline = 4; break;
    default: f.Underline = 0;
  }
  f.Family = d[font::Family];
  f.CharSet = d[font::CharSet];
  size_t pos = font::Name;
  // An unreadable name costs only the name; the attributes decoded above are kept.
  try {
    f.Name = ReadBiffString(d, pos, 1);
  } catch (const EXlsError&) {
    f.Name.clear();
  }
  return f;
}

// The three lists go together because XF records refer to the other two by number. Indexes handed
// out earlier no longer hold after this.
void TXlsFormats::Clear() {
  FFonts.Clear();
  FFormats.Clear();
  FXFs.Clear();
}

// Returns the font number, not the list position: number 4 is not used in BIFF, so positions 0 to
// 3 keep their value and position 4 becomes 5. GetFormat reverses this.
uint16_t TXlsFormats::AddFont(const TCellFont& f) {
  const auto data = EncodeFont(f);
  size_t p = 0;
  while (p < FFonts.Count() && FFonts[p].Data() != data) ++p;
  if (p == FFonts.Count()) {
    // The limit keeps the last position at 0xFFFD, whose number 0xFFFE still fits in 16 bits.
    if (FFonts.Count() >= 0xFFFE) RaiseXls(msg::TooManyEntries, {static_cast<int64_t>(FFonts.Count() + 1), 0xFFFE});
    FFonts.Add(std::make_unique<TFontRecord>(rid::Font, data));
  }
  return static_cast<uint16_t>(p < 4 ? p : p + 1);
}

// Looks in the stored records first, then among the built-in formats, and adds a record only when
// both fail. A date text matches 14 or 22 only under the current date settings.
uint16_t TXlsFormats::NumberFormatIndex(const std::u16string& text) {
  SortFormats();
  int highest = -1;
  for (size_t i = 0; i < FFormats.Count(); ++i) {
    const auto& r = static_cast<const TFormatRecord&>(FFormats[i]);
    if (r.Text() == text) return r.FormatIndex();
    highest = std::max<int>(highest, r.FormatIndex());
  }
  for (int i = 0; i <= 49; ++i) {
    if (BuiltInFormat(i) == text && (i == 0 || !text.empty())) return static_cast<uint16_t>(i);
  }
  // Numbers continue above the highest one stored, so a new format cannot collide with one that
  // was loaded.
  const int index = std::max<int>(highest + 1, FirstUserFormat);
  if (index > 0xFFFF) RaiseXls(msg::TooManyEntries, {index, 0xFFFF});
  FFormats.Add(TFormatRecord::Create(static_cast<uint16_t>(index), text));
  return static_cast<uint16_t>(index);
}

// A stored record takes precedence over the built-in format of the same index.
std::u16string TXlsFormats::NumberFormatText(uint16_t index) const {
  for (size_t i = 0; i < FFormats.Count(); ++i) {
    const auto& r = static_cast<const TFormatRecord&>(FFormats[i]);
    if (r.FormatIndex() == index) return r.Text();
  }
  return index <= 49 ? BuiltInFormat(index) : u"";
}

// Reordering is harmless for formats because XF records name them by the index stored in the
// record. Fonts and XFs are addressed by list position, so their lists must keep their order.
void TXlsFormats::SortFormats() {
  FFormats.SortBy([](const TBaseRecord& a, const TBaseRecord& b) {
    return static_cast<const TFormatRecord&>(a).FormatIndex() < static_cast<const TFormatRecord&>(b).FormatIndex();
  });
}

uint16_t TXlsFormats::AddFormat(const TCellFormat& f) {
  std::vector<uint8_t> d(xf::Size, 0);
  WriteU16(&d[xf::Font], AddFont(f.Font));
  WriteU16(&d[xf::Format], NumberFormatIndex(f.NumberFormat));
  WriteU16(&d[xf::Protection], static_cast<uint16_t>((f.Locked ? xf::Locked : 0) | (f.Hidden ? xf::Hidden : 0)));
  // Horizontal alignment in bits 0 to 2, wrapping in bit 3, vertical in bits 4 to 6: HAlign 2 with
  // wrapping and VAlign 1 gives 2 + 8 + 16 = 26.
  d[xf::Align] = static_cast<uint8_t>((f.HAlign & 0x07) | (f.WrapText ? 0x08 : 0) | ((f.VAlign & 0x07) << 4));
  d[xf::Rotation] = f.Rotation;
  WriteU16(&d[xf::Indent], static_cast<uint16_t>((f.Indent & 0x0F) | (f.ShrinkToFit ? 0x10 : 0) | xf::UsedAttributes));
  WriteU16(&d[xf::BorderStyles], static_cast<uint16_t>((f.Left.Style & 0x0F) | ((f.Right.Style & 0x0F) << 4) |
                                                       ((f.Top.Style & 0x0F) << 8) | ((f.Bottom.Style & 0x0F) << 12)));
  // Left colour 1 and right colour 2 become 8 and 9, packed as 8 + 9 * 128 = 1160; the diagonal
  // kind takes the top two bits.
  WriteU16(&d[xf::BorderColors1], static_cast<uint16_t>(BorderColor(f.Left.Color) | (BorderColor(f.Right.Color) << 7) |
                                                        ((f.DiagonalKind & 0x03u) << 14)));
  // The record counts patterns from 0 and the model from 1. Model values 0 and 1 are both written
  // as 0, and GetFormat returns 1 for them.
  const uint32_t pattern = f.FillPattern > 0 ? f.FillPattern - 1u : 0u;
  WriteU32(&d[xf::BorderColors2], BorderColor(f.Top.Color) | (BorderColor(f.Bottom.Color) << 7) |
                                      (((f.Diagonal.Color + 7u) & 0x7F) << 14) | ((f.Diagonal.Style & 0x0Fu) << 21) |
                                      ((pattern & 0x3F) << 26));
  WriteU16(&d[xf::Fill],
           static_cast<uint16_t>(((f.PatternColor + 7u) & 0x7F) | (((f.BackgroundColor + 7u) & 0x7F) << 7)));
  // The index is the position in the list, so cells with identical formatting share one XF.
  for (size_t i = 0; i < FXFs.Count(); ++i)
    if (FXFs[i].Data() == d) return static_cast<uint16_t>(i);
  if (FXFs.Count() >= MaxXF) RaiseXls(msg::TooManyEntries, {static_cast<int64_t>(FXFs.Count() + 1), MaxXF});
  FXFs.Add(std::make_unique<TXFRecord>(rid::XF, std::move(d)));
  return static_cast<uint16_t>(FXFs.Count() - 1);
}

TCellFormat TXlsFormats::GetFormat(uint16_t index) const {
  TCellFormat f;
  // An unknown index or a short record gives a default format instead of an error.
  if (index >= FXFs.Count() || FXFs[index].Data().size() < xf::Size) return f;
  const auto& d = FXFs[index].Data();
  const uint16_t fontNumber = ReadU16(&d[xf::Font]);
  const size_t fontPos = fontNumber < 4 ? fontNumber : fontNumber - 1u;
  // Number 4 has no font behind it; without this test it would map to position 3, the font that
  // number 3 names.
  if (fontNumber != 4 && fontPos < FFonts.Count()) f.Font = DecodeFont(FFonts[fontPos].Data());
  f.NumberFormat = NumberFormatText(ReadU16(&d[xf::Format]));
  const uint16_t prot = ReadU16(&d[xf::Protection]);
  f.Locked = prot & xf::Locked;
  f.Hidden = prot & xf::Hidden;
  f.HAlign = d[xf::Align] & 0x07;
  f.WrapText = d[xf::Align] & 0x08;
  f.VAlign = (d[xf::Align] >> 4) & 0x07;
  f.Rotation = d[xf::Rotation];
  f.Indent = d[xf::Indent] & 0x0F;
  f.ShrinkToFit = d[xf::Indent] & 0x10;
  const uint16_t styles = ReadU16(&d[xf::BorderStyles]);
  f.Left.Style = styles & 0x0F;
  f.Right.Style = (styles >> 4) & 0x0F;
  f.Top.Style = (styles >> 8) & 0x0F;
  f.Bottom.Style = (styles >> 12) & 0x0F;
  const uint16_t c1 = ReadU16(&d[xf::BorderColors1]);
  f.Left.Color = PaletteIndex(c1 & 0x7F);
  f.Right.Color = PaletteIndex((c1 >> 7) & 0x7F);
  f.DiagonalKind = static_cast<uint8_t>(c1 >> 14);
  const uint32_t c2 = ReadU32(&d[xf::BorderColors2]);
  f.Top.Color = PaletteIndex(c2 & 0x7F);
  f.Bottom.Color = PaletteIndex((c2 >> 7) & 0x7F);
  f.Diagonal.Color = PaletteIndex((c2 >> 14) & 0x7F);
  f.Diagonal.Style = (c2 >> 21) & 0x0F;
  f.FillPattern = static_cast<uint8_t>(((c2 >> 26) & 0x3F) + 1);
  const uint16_t fill = ReadU16(&d[xf::Fill]);
  f.PatternColor = PaletteIndex(fill & 0x7F);
  f.BackgroundColor = PaletteIndex((fill >> 7) & 0x7F);
  return f;
}

}  // namespace exporter
