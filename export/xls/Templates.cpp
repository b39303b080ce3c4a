/*
 * Two blank templates are built in memory from code: a complete compound document holding a
 * one-sheet workbook, and a bare worksheet substream. WorkbookStream and EmptyWorksheet share the
 * sheet records through Worksheet, and CompoundDocument wraps the workbook and two property
 * streams in a fixed sector layout. That layout counts on streams of exactly 4096 bytes, in the
 * order workbook, summary, document summary. TemplateResource builds both templates on first use
 * and hands out references to them.
 */
#include "export/xls/Templates.h"

#include <array>
#include <string>

#include "platform/core/ByteOrder.h"

namespace exporter {

namespace {

using TBytes = std::vector<uint8_t>;

// Little-endian byte builder for the template contents.
struct TBuilder {
  TBytes b;
  // The builder methods return the builder so that a record's fields can be chained in file order.
  TBuilder& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  TBuilder& U16(uint16_t v) {
    U8(static_cast<uint8_t>(v & 0xFF));
    return U8(static_cast<uint8_t>(v >> 8));
  }
  TBuilder& U32(uint32_t v) {
    U16(static_cast<uint16_t>(v & 0xFFFF));
    return U16(static_cast<uint16_t>(v >> 16));
  }
  TBuilder& U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    return U32(static_cast<uint32_t>(v >> 32));
  }
  TBuilder& F64(double v) {
    uint8_t tmp[8];
    platform::WriteF64(tmp, v);
    b.insert(b.end(), tmp, tmp + 8);
    return *this;
  }
  TBuilder& Bytes(const TBytes& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  TBuilder& Zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  // A BIFF8 string with a 16-bit count and 8-bit characters.
  TBuilder& Str16(std::string_view s) {
    // The 0 is the option byte for 8-bit characters without runs, so the text must fit one byte
    // per character.
    U16(static_cast<uint16_t>(s.size())).U8(0);
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // Also cuts: contents longer than size would lose their end, so whatever is padded must fit.
  void Pad(size_t size) { b.resize(size, 0); }
};

// The length is taken from the data, so a field added to a record needs no other change; it has to
// fit 16 bits.
void Record(TBuilder& out, uint16_t id, const TBytes& data) {
  out.U16(id).U16(static_cast<uint16_t>(data.size())).Bytes(data);
}
void Record16(TBuilder& out, uint16_t id, uint16_t value) { Record(out, id, TBuilder().U16(value).b); }

// Version 0x0600 marks BIFF8; the type is 0x0005 for the workbook globals and 0x0010 for a
// worksheet.
TBytes BOF(uint16_t type) { return TBuilder().U16(0x0600).U16(type).U16(4920).U16(1997).U32(0xC0C1).U32(0x306).b; }

// The worksheet records of both templates; INDEX only in the document's copy.
void Worksheet(TBuilder& out, bool withIndex, uint16_t window2Flags) {
  Record(out, 0x0809, BOF(0x0010));
  if (withIndex) Record(out, 0x020B, TBuilder().Zeros(16).b);
  Record16(out, 0x000D, 1);                           // CALCMODE
  Record16(out, 0x000C, 100);                         // CALCCOUNT
  Record16(out, 0x000F, 1);                           // REFMODE
  Record16(out, 0x0011, 0);                           // ITERATION
  Record(out, 0x0010, TBuilder().F64(0.001).b);       // DELTA
  Record16(out, 0x005F, 1);                           // SAVERECALC
  Record16(out, 0x002A, 0);                           // PRINTHEADERS
  Record16(out, 0x002B, 0);                           // PRINTGRIDLINES
  Record16(out, 0x0082, 1);                           // GRIDSET
  Record(out, 0x0080, TBuilder().Zeros(8).b);         // GUTS
  // Row heights are in twentieths of a point, so 255 is 12.75 points.
  Record(out, 0x0225, TBuilder().U16(0).U16(255).b);  // DEFAULTROWHEIGHT
  Record16(out, 0x0081, 0x04C1);                      // WSBOOL
  Record(out, 0x0014, {});                            // HEADER
  Record(out, 0x0015, {});                            // FOOTER
  Record16(out, 0x0083, 0);                           // HCENTER
  Record16(out, 0x0084, 0);                           // VCENTER
  Record(
      out, 0x00A1,
      TBuilder().U16(0).U16(255).U16(1).U16(1).U16(1).U16(0x0004).U16(0).U16(0).F64(0.5).F64(0.5).U16(0).b);  // SETUP
  Record16(out, 0x0055, 8);                     // DEFCOLWIDTH
  Record(out, 0x0200, TBuilder().Zeros(14).b);  // DIMENSIONS
  Record(out, 0x023E, TBuilder().U16(window2Flags).U16(0).U16(0).U16(64).U16(0).U16(0).U16(0).U32(0).b);
  // The active cell is A1, and the selection is a list of one range covering that same cell.
  Record(out, 0x001D, TBuilder().U8(3).U16(0).U16(0).U16(0).U16(1).U16(0).U16(0).U8(0).U8(0).b);  // SELECTION
  Record(out, 0x00EF, TBuilder().U8(0).U8(0).U8(0x37).U8(0).U8(0).U8(0).b);                       // PHONETIC
  Record(out, 0x000A, {});
}

TBytes WorkbookStream() {
  TBuilder out;
  Record(out, 0x0809, BOF(0x0005));
  Record16(out, 0x00E1, 1200);  // INTERFACEHDR
  Record16(out, 0x00C1, 0);     // MMS
  Record(out, 0x00E2, {});      // INTERFACEEND
  TBuilder access;
  // The record has a fixed size of 112 bytes: 3 for the string header, 5 for the text, and 104
  // spaces that its count does not include.
  access.Str16("Zindo");
  while (access.b.size() < 112) access.U8(' ');
  Record(out, 0x005C, access.b);                                                      // WRITEACCESS
  Record16(out, 0x0042, 1200);                                                        // CODEPAGE
  Record16(out, 0x0161, 0);                                                           // DSF
  Record(out, 0x01C0, {});                                                            // EXCEL9FILE
  Record16(out, 0x013D, 1);                                                           // TABID
  Record16(out, 0x009C, 14);                                                          // FNGROUPCOUNT
  for (uint16_t id : {0x0019, 0x0012, 0x0013, 0x01AF, 0x01BC}) Record16(out, id, 0);  // protection
  // WINDOW1: position and size in twentieths of a point, flags, active and first visible sheet 0,
  // one selected sheet, and the tab bar's share in thousandths.
  Record(out, 0x003D, TBuilder().U16(360).U16(240).U16(14940).U16(9150).U16(0x0038).U16(0).U16(0).U16(1).U16(600).b);
  Record16(out, 0x0040, 0);  // BACKUP
  Record16(out, 0x008D, 0);  // HIDEOBJ
  Record16(out, 0x0022, 0);  // DATEMODE: 1900 dates
  Record16(out, 0x000E, 1);  // PRECISION
  Record16(out, 0x01B7, 0);  // REFRESHALL
  Record16(out, 0x00DA, 0);  // BOOKBOOL
  for (int i = 0; i < 4; ++i) {
    TBuilder font;
    // Height 200 is 10 points, weight 400 is normal. The last two bytes are the name's length of 5
    // and the option byte 1, so the loop below writes 16-bit characters.
    font.U16(200).U16(0).U16(0x7FFF).U16(400).U16(0).U8(0).U8(0).U8(0).U8(0).U8(5).U8(1);
    for (char c : std::string_view("Arial")) font.U16(static_cast<uint8_t>(c));
    Record(out, 0x0031, font.b);
  }
  const std::array<std::pair<uint16_t, std::string_view>, 8> formats = {{
      {5, R"("$U"\ #,##0;"$U"\ \-#,##0)"},
      {6, R"("$U"\ #,##0;[Red]"$U"\ \-#,##0)"},
      {7, R"("$U"\ #,##0.00;"$U"\ \-#,##0.00)"},
      {8, R"("$U"\ #,##0.00;[Red]"$U"\ \-#,##0.00)"},
      {42, R"(_ "$U"\ * #,##0_ ;_ "$U"\ * \-#,##0_ ;_ "$U"\ * "-"_ ;_ @_ )"},
      {41, R"(_ * #,##0_ ;_ * \-#,##0_ ;_ * "-"_ ;_ @_ )"},
      {44, R"(_ "$U"\ * #,##0.00_ ;_ "$U"\ * \-#,##0.00_ ;_ "$U"\ * "-"??_ ;_ @_ )"},
      {43, R"(_ * #,##0.00_ ;_ * \-#,##0.00_ ;_ * "-"??_ ;_ @_ )"},
  }};
  for (const auto& [index, text] : formats) Record(out, 0x041E, TBuilder().U16(index).Str16(text).b);
  // XF: font, format, protection, alignment, indent/used, borders (8), fill.
  auto xf = [&](uint16_t font, uint16_t format, bool style, uint8_t used) {
    TBuilder x;
    x.U16(font).U16(format).U16(style ? 0xFFF5 : 0x0001).U8(0x20).U8(0).U8(0).U8(used);
    x.Zeros(8).U16(0x20C0);
    Record(out, 0x00E0, x.b);
  };
  // XFs are addressed by position, so the order counts: 0 is the Normal style, 1 to 14 are further
  // styles, 15 is the default cell format, and 16 to 20 carry the number formats 43, 41, 44, 42
  // and 9.
  xf(0, 0, true, 0x00);
  for (int i = 1; i <= 14; ++i) xf(i <= 2 ? 1 : i <= 4 ? 2 : 0, 0, true, 0xF4);
  xf(0, 0, false, 0x00);
  for (uint16_t format : {43, 41, 44, 42, 9}) xf(1, format, true, 0xF8);
  // STYLE: built-in styles (XF | 0x8000, style id, level 0xFF).
  const std::array<std::pair<uint16_t, uint8_t>, 6> styles = {{{16, 3}, {17, 6}, {18, 4}, {19, 7}, {0, 0}, {20, 5}}};
  for (const auto& [xfIndex, styleId] : styles)
    Record(out, 0x0293, TBuilder().U16(static_cast<uint16_t>(0x8000 | xfIndex)).U8(styleId).U8(0xFF).b);
  Record16(out, 0x0160, 0);  // USESELFS
  // Remembered because the record starts with the stream position of its sheet, which is unknown
  // until the globals are finished.
  const size_t boundSheetAt = out.b.size();
  Record(out, 0x0085, TBuilder().U32(0).U16(0).U8(6).U8(0).Bytes(TBytes{'S', 'h', 'e', 'e', 't', '1'}).b);
  Record(out, 0x008C, TBuilder().U16(1).U16(0x0256).b);                                // COUNTRY
  Record(out, 0x01C1, TBuilder().U16(0x01C1).U16(0).U32(0x0001A5E2).b);                // RECALCID
  Record(out, 0x00FC, TBuilder().U32(0).U32(0).b);                                     // SST
  // Matches what TSST writes for an empty table: bucket size 8 and no items.
  Record16(out, 0x00FF, 8);                                                            // EXTSST
  Record(out, 0x0863, TBuilder().U16(0x0863).U16(0).Zeros(8).U32(21).U32(0).U8(0).b);  // BOOKEXT
  Record(out, 0x000A, {});
  // The 4 skips the record's id and length. The present size is the sheet's position only because
  // Worksheet is called right after.
  platform::WriteU32(&out.b[boundSheetAt + 4], static_cast<uint32_t>(out.b.size()));
  Worksheet(out, true, 0x06B6);
  // Fills 8 sectors exactly and meets the mini-stream cutoff, so the stream lives in ordinary
  // sectors.
  out.Pad(4096);
  return out.b;
}

TBytes EmptyWorksheet() {
  TBuilder out;
  Worksheet(out, false, 0x00B6);
  return out.b;
}

// Property-set streams (code page 1252).
struct TProperty {
  uint32_t id;
  TBytes value;  // type and value, padded to 4 bytes
};

// Padding keeps the next value on a 4-byte offset: code page 1252 takes 4 + 2 bytes and is padded
// to 8.
TBytes Typed(uint32_t type, TBuilder value) {
  TBuilder t;
  t.U32(type).Bytes(value.b);
  while (t.b.size() % 4) t.U8(0);
  return t.b;
}
// The length counts the terminating zero but not the padding: a one-letter string stores 2 and
// takes 8 bytes in all. It pads itself because strings inside a vector follow one another without
// passing through Typed.
TBytes LpStr(std::string_view s) {
  TBuilder v;
  v.U32(static_cast<uint32_t>(s.size() + 1));
  v.b.insert(v.b.end(), s.begin(), s.end());
  v.U8(0);
  while (v.b.size() % 4) v.U8(0);
  return v.b;
}

// Offsets count from the start of the section, whose header is 8 bytes plus 8 for each property.
// With seven properties the first value is at 64, and after its 8 bytes the second is at 72.
TBytes PropertySet(const std::array<uint8_t, 16>& fmtid, const std::vector<TProperty>& props) {
  TBuilder section;
  const size_t headerSize = 8 + 8 * props.size();
  size_t offset = headerSize;
  TBuilder table, values;
  for (const auto& p : props) {
    table.U32(p.id).U32(static_cast<uint32_t>(offset));
    values.Bytes(p.value);
    offset += p.value.size();
  }
  // After the loop, offset has become the size of the whole section, without the padding added to
  // the stream.
  section.U32(static_cast<uint32_t>(offset)).U32(static_cast<uint32_t>(props.size())).Bytes(table.b).Bytes(values.b);
  TBuilder out;
  out.U16(0xFFFE).U16(0).U32(0x00020105).Zeros(16).U32(1);
  out.b.insert(out.b.end(), fmtid.begin(), fmtid.end());
  // The section starts at 48 (0x30): 28 bytes of stream header, the 16-byte format id and this
  // offset itself.
  out.U32(0x30).Bytes(section.b);
  out.Pad(4096);
  return out.b;
}

constexpr std::string_view Placeholder = "Z";
// File times count 100-nanosecond steps from 1601; fixed values keep the template the same on
// every run.
constexpr uint64_t Created = 0x01C36CB9E304D480;    // 2003-08-27 16:40:13 UTC
constexpr uint64_t LastSaved = 0x01C36CBA0D569200;  // 2003-08-27 16:41:24 UTC

TBytes SummaryInformation() {
  const std::array<uint8_t, 16> fmtid = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                         0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
  return PropertySet(fmtid, {
                                {1, Typed(2, TBuilder().U16(1252))},
                                {4, Typed(0x1E, TBuilder().Bytes(LpStr(Placeholder)))},
                                {8, Typed(0x1E, TBuilder().Bytes(LpStr(Placeholder)))},
                                {0x12, Typed(0x1E, TBuilder().Bytes(LpStr("Microsoft Excel")))},
                                {0x0C, Typed(0x40, TBuilder().U64(Created))},
                                {0x0D, Typed(0x40, TBuilder().U64(LastSaved))},
                                {0x13, Typed(3, TBuilder().U32(0))},
                            });
}

TBytes DocumentSummaryInformation() {
  const std::array<uint8_t, 16> fmtid = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                         0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};
  TBuilder headings;
  // A vector of two variants, a heading and its number of sheets. The 1 has to agree with the
  // single name in the titles below.
  headings.U32(2).Bytes(Typed(0x1E, TBuilder().Bytes(LpStr("Worksheets")))).Bytes(Typed(3, TBuilder().U32(1)));
  TBuilder parts;
  // A vector of plain strings: the type is given once for the vector, so the items carry none of
  // their own.
  parts.U32(1).Bytes(LpStr("Sheet1"));
  return PropertySet(fmtid, {
                                {1, Typed(2, TBuilder().U16(1252))},
                                {0x0F, Typed(0x1E, TBuilder().Bytes(LpStr(Placeholder)))},
                                {0x17, Typed(3, TBuilder().U32(0xB1338))},
                                {0x0B, Typed(0x0B, TBuilder().U16(0))},
                                {0x10, Typed(0x0B, TBuilder().U16(0))},
                                {0x13, Typed(0x0B, TBuilder().U16(0))},
                                {0x16, Typed(0x0B, TBuilder().U16(0))},
                                {0x0C, Typed(0x100C, headings)},
                                {0x0D, Typed(0x101E, parts)},
                            });
}

// The compound document around the three streams, laid out as the header says.
constexpr uint32_t FreeSect = 0xFFFFFFFF, EndOfChain = 0xFFFFFFFE, FatSect = 0xFFFFFFFD, NoStream = 0xFFFFFFFF;
constexpr size_t SectorSize = 512;

// Appends one 128-byte entry, so the four used here fill a 512-byte sector exactly.
void DirEntry(TBuilder& dir, std::u16string_view name, uint8_t type, uint32_t left, uint32_t right, uint32_t child,
              const std::array<uint8_t, 16>& clsid, uint32_t start, uint32_t size) {
  const size_t at = dir.b.size();
  for (char16_t c : name) dir.U16(c);
  dir.Pad(at + 64);
  // The length is in bytes and includes the terminating zero: "Workbook" gives (8 + 1) * 2 = 18.
  dir.U16(static_cast<uint16_t>((name.size() + 1) * 2)).U8(type).U8(1 /* black */);
  dir.U32(left).U32(right).U32(child);
  dir.b.insert(dir.b.end(), clsid.begin(), clsid.end());
  dir.U32(0).U64(0).U64(0).U32(start).U32(size).U32(0);
}

TBytes CompoundDocument() {
  // The order fixes the start sectors 0, 8 and 16 that the directory entries below name.
  const TBytes streams[3] = {WorkbookStream(), SummaryInformation(), DocumentSummaryInformation()};
  TBuilder doc;
  // Header.
  doc.Bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}).Zeros(16);
  // The shifts 9 and 6 stand for 512-byte sectors and 64-byte mini sectors.
  doc.U16(0x003E).U16(0x0003).U16(0xFFFE).U16(9).U16(6).Zeros(6);
  // One FAT sector, the directory at sector 25, cutoff 4096, and no mini FAT or further FAT index,
  // as no stream is short enough to need a mini stream.
  doc.U32(0).U32(1).U32(25).U32(0).U32(4096).U32(EndOfChain).U32(0).U32(EndOfChain).U32(0);
  // The first slot of the header's FAT sector list; the loop marks the remaining slots free.
  doc.U32(24);
  while (doc.b.size() < SectorSize) doc.U32(FreeSect);
  // Sectors 0-23: the streams.
  for (const TBytes& s : streams) doc.Bytes(s);
  // Sector 24: the FAT.
  TBuilder fat;
  // Three chains of 8 sectors: 0 leads to 1 and so on up to 7, which ends the first stream, as 15
  // and 23 end the others.
  for (uint32_t s = 0; s < 24; ++s) fat.U32(s % 8 == 7 ? EndOfChain : s + 1);
  // Sector 24 is the FAT itself and 25 the directory, a chain of one sector.
  fat.U32(FatSect).U32(EndOfChain);
  while (fat.b.size() < SectorSize) fat.U32(FreeSect);
  doc.Bytes(fat.b);
  // Sector 25: the directory; the three streams as a tree ordered by name length.
  const std::array<uint8_t, 16> excel = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  const std::array<uint8_t, 16> none{};
  TBuilder dir;
  // The root's child is entry 2, the middle name with 19 characters; its left is entry 1 with 8
  // and its right entry 3 with 27. Inserting an entry would renumber these links.
  DirEntry(dir, u"Root Entry", 5, NoStream, NoStream, 2, excel, EndOfChain, 0);
  DirEntry(dir, u"Workbook", 2, NoStream, NoStream, NoStream, none, 0, 4096);
  DirEntry(dir, u"\x05SummaryInformation", 2, 1, 3, NoStream, none, 8, 4096);
  // The literal is split because D is a hexadecimal digit and would otherwise be read as part of
  // the \x escape.
  DirEntry(dir,
           u"\x05"
           u"DocumentSummaryInformation",
           2, NoStream, NoStream, NoStream, none, 16, 4096);
  doc.Bytes(dir.b);
  return doc.b;
}

}  // namespace

// Returns references to static data, valid for the rest of the program. An unknown name gives an
// empty vector, not an error, so callers must check for that.
const std::vector<uint8_t>& TemplateResource(std::string_view name) {
  static const TBytes sheet = CompoundDocument();
  static const TBytes wsheet = EmptyWorksheet();
  static const TBytes none;
  if (name == XlsEmptySheetName) return sheet;
  if (name == XlsEmptyWSheetName) return wsheet;
  return none;
}

}  // namespace exporter
