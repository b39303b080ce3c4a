/*
 * Reads the record stream of an Excel workbook into memory, lets sheets be added, cleared, renamed
 * and selected, and writes the stream back. Loading takes the globals section first and then one
 * section per BOUNDSHEET record, because cells refer to the globals' shared string table. Sheet i
 * is the same sheet in the name list, the bound sheet list and FSheets, so an edit has to keep the
 * three in step. Records with a typed home go to their own lists, and others stay in reading order
 * around them. Saving runs in two passes: prepare and measure to fix the sheet offsets, then write
 * and compare positions with that plan.
 */
#include "export/xls/Workbook.h"

#include <algorithm>
#include <set>

#include "export/xls/Ole2Storage.h"
#include "export/xls/SharedFormula.h"
#include "export/xls/Templates.h"
#include "export/xls/XlsError.h"
#include "export/xls/XlsText.h"
#include "platform/core/ByteOrder.h"

namespace exporter {

using platform::ReadU16;
using platform::ReadU32;
using platform::WriteU16;
using platform::WriteU32;

namespace {

// Hands ownership over to a pointer of the derived type. The cast is unchecked, so the caller must
// have tested the record id first.
template <class T>
std::unique_ptr<T> As(std::unique_ptr<TBaseRecord> record) {
  return std::unique_ptr<T>(static_cast<T*>(record.release()));
}

// Records that hold exactly one cell. MULRK and MULBLANK are left out because LoadSection splits
// them into single cells itself.
bool IsCell(uint16_t id) {
  switch (id) {
    case rid::LabelSST:
    case rid::Label:
    case rid::Number:
    case rid::RK:
    case rid::Blank:
    case rid::BoolErr:
    case rid::Formula: return true;
    default: return false;
  }
}

// Reads records until the EOF that closes the section begun by bof, nested
// sections included, into list.
void ReadRawSection(TRecordReader& reader, std::unique_ptr<TBaseRecord> bof, TBaseRecordList& list) {
  // The opening BOF and its closing EOF both go into the list, so writing the list gives back a
  // complete section. With BOF, BOF, EOF, EOF the depth runs 1, 2, 1, 0 and the loop stops at the
  // second EOF.
  list.Add(std::move(bof));
  int depth = 1;
  while (depth > 0) {
    // Input that ends before the matching EOF is an error, not a shorter section.
    if (!reader.HasRecord()) RaiseXls(msg::ErrorReading);
    auto r = reader.Read();
    if (r->Id() == rid::BOF)
      ++depth;
    else if (r->Id() == rid::Eof)
      --depth;
    list.Add(std::move(r));
  }
}

// Offset of the sheet type byte in BOUNDSHEET data, after the 4-byte stream position and the
// visibility byte.
constexpr size_t SheetTypeOffset = 5;
}  // namespace

// ---- TSheetNameList

int TSheetNameList::IndexOf(const std::u16string& name) const {
  // Compares exactly, case included. TWorkbookGlobals::SheetIndex is the lookup that ignores case.
  auto it = std::find(FNames.begin(), FNames.end(), name);
  return it == FNames.end() ? -1 : static_cast<int>(it - FNames.begin());
}

void TSheetNameList::Add(const std::u16string& name) { Insert(FNames.size(), name); }

void TSheetNameList::Insert(size_t index, const std::u16string& name) {
  // The duplicate test comes before the change, so a refused name leaves the list as it was. An
  // index past the end appends.
  if (IndexOf(name) >= 0) RaiseXls(msg::SheetNameExists, {Utf16ToUtf8(name)});
  FNames.insert(FNames.begin() + static_cast<std::ptrdiff_t>(std::min(index, FNames.size())), name);
}

void TSheetNameList::Rename(size_t index, const std::u16string& name) {
  // Keeping the same name must return here, since the duplicate test below would find the entry
  // itself and raise.
  if (FNames[index] == name) return;
  if (IndexOf(name) >= 0) RaiseXls(msg::SheetNameExists, {Utf16ToUtf8(name)});
  FNames[index] = name;
}

void TSheetNameList::Clear() {
  FNames.clear();
  FLastMade.clear();
}

// Returns a free name but does not add it to the list; the caller must insert it before asking
// again. With only "Sheet1" listed, base "Sheet" first gives "Sheet" itself. Once that is
// inserted, the next call tries "Sheet1", finds it taken and gives "Sheet2".
std::u16string TSheetNameList::MakeName(const std::u16string& base) {
  auto made = FLastMade.find(base);
  if (made == FLastMade.end() && IndexOf(base) < 0) {
    FLastMade[base] = 0;
    return base;
  }
  // Counting goes on from the last number made for this base, so a long run of inserts does not
  // test the low numbers again each time.
  int n = made == FLastMade.end() ? 0 : made->second;
  std::u16string name;
  do {
    ++n;
    name = base + Utf8ToUtf16(std::to_string(n));
  } while (IndexOf(name) >= 0);
  FLastMade[base] = n;
  return name;
}

// ---- TWorkbookGlobals

void TWorkbookGlobals::Clear() {
  FBOF.reset();
  FEOF.reset();
  FMisc.Clear();
  FFormats.Clear();
  // These flags say that FMisc holds the placeholders for the font, format and XF lists. FMisc has
  // just been emptied, so they must fall with it or the next load would not place the lists.
  FFontsPlaced = FFormatsPlaced = FXFsPlaced = false;
  FBoundSheets.Clear();
  FSheetNames.Clear();
  FSST.Clear();
  FReferences.Clear();
  FExternSheets.clear();
  FNames.Clear();
  FDrawingGroup.Clear();
  // This and the pointers below refer to records owned by FMisc, which are already destroyed here.
  FWindow1 = nullptr;
  FDateMode = FBookBool = FPrecision = FPalette = nullptr;
  FPalettePos = 0;
  FHasMacros = false;
  FCodeName.clear();
}

void TWorkbookGlobals::AddMisc(std::unique_ptr<TBaseRecord> record) { FMisc.Add(std::move(record)); }

// Runs until LoadRecord has stored the EOF. FEOF must be empty on entry, or nothing would be read;
// LoadFromStream sees to that by calling Clear first.
void TWorkbookGlobals::Load(TRecordReader& reader, std::unique_ptr<TBaseRecord> bof) {
  FBOF = std::move(bof);
  while (!FEOF) {
    if (!reader.HasRecord()) RaiseXls(msg::ErrorReading);
    LoadRecord(reader.Read());
  }
}

void TWorkbookGlobals::LoadRecord(std::unique_ptr<TBaseRecord> r) {
  const uint16_t id = r->Id();
  switch (id) {
    // The globals hold no nested section, so a second BOF before the EOF means a damaged stream.
    case rid::BOF: RaiseXls(msg::ErrorReading);
    case rid::Eof: FEOF = std::move(r); return;
    case rid::BoundSheet: {
      auto& sheet = static_cast<TBoundSheetRecord&>(*r);
      // Name and record are added together so that both lists share one index. A duplicate name
      // raises before the record is added.
      FSheetNames.Add(sheet.SheetName());
      FBoundSheets.Add(std::move(r));
      return;
    }
    case rid::Name: FNames.Add(std::move(r)); return;
    case rid::Font:
      // The first FONT leaves a placeholder in FMisc that stands for the whole font list.
      // TotalSize and Save do not name FFormats, so its lists take part only through such
      // placeholders, at the place where their first record stood. FORMAT and XF work the same
      // way.
      if (!FFontsPlaced) AddMisc(std::make_unique<TSubListRecord>(FFormats.Fonts())), FFontsPlaced = true;
      FFormats.Fonts().Add(std::move(r));
      return;
    case rid::Format:
      if (!FFormatsPlaced) AddMisc(std::make_unique<TSubListRecord>(FFormats.Formats())), FFormatsPlaced = true;
      FFormats.Formats().Add(std::move(r));
      return;
    case rid::XF:
      if (!FXFsPlaced) AddMisc(std::make_unique<TSubListRecord>(FFormats.XFs())), FXFsPlaced = true;
      FFormats.XFs().Add(std::move(r));
      // Remembers the place just after the XF list; a later STYLE moves it on. SetPaletteColor
      // inserts a new PALETTE there.
      FPalettePos = FMisc.Count();
      return;
    case rid::SST: FSST.Load(*r); return;
    case rid::SupBook:
    case rid::ExternName:
    case rid::ExternName2: FReferences.Add(std::move(r)); return;
    case rid::ExternSheet: {
      // The table may run on in CONTINUE records, so it is joined before parsing. It is a 16-bit
      // count followed by 6-byte entries: two entries need 2 + 6 * 2 = 14 bytes, and less raises.
      const auto data = r->JoinedData();
      if (data.size() < 2) RaiseXls(msg::ErrorReading);
      const size_t n = ReadU16(&data[0]);
      if (data.size() < 2 + 6 * n) RaiseXls(msg::ErrorReading);
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = &data[2 + 6 * i];
        FExternSheets.push_back({ReadU16(e), ReadU16(e + 2), ReadU16(e + 4)});
      }
      return;
    }
    case rid::DrawingGroup: FDrawingGroup.Add(std::move(r)); return;
    default: break;
  }
  if (dynamic_cast<TIgnoreRecord*>(r.get())) return;
  // Records without a list of their own stay in reading order. The pointers set below refer to the
  // record inside FMisc and do not own it.
  TBaseRecord& kept = FMisc.Add(std::move(r));
  switch (id) {
    case rid::Window1:
      // The first WINDOW1 is the one kept at hand, while for the records below the last one read
      // wins.
      if (!FWindow1) FWindow1 = static_cast<TWindow1Record*>(&kept);
      break;
    case rid::DateMode: FDateMode = &kept; break;
    case rid::BookBool: FBookBool = &kept; break;
    case rid::Precision: FPrecision = &kept; break;
    case rid::Palette: FPalette = &kept; break;
    case rid::Style: FPalettePos = FMisc.Count(); break;
    // A macro project makes TWorkbook::PrepareSave give code names to worksheets that lack one.
    case rid::ObProj: FHasMacros = true; break;
    case rid::CodeName: FCodeName = static_cast<TCodeNameRecord&>(kept).CodeName(); break;
    default: break;
  }
}

// A missing or short DATEMODE record counts as the 1900 date system.
bool TWorkbookGlobals::Is1904() const {
  return FDateMode && FDateMode->Data().size() >= 2 && ReadU16(&FDateMode->Data()[0]) == 1;
}

void TWorkbookGlobals::InsertBoundSheet(size_t index, std::unique_ptr<TBoundSheetRecord> record) {
  // The name goes first because it can raise on a duplicate; the record list is then still
  // untouched and the two stay parallel.
  FSheetNames.Insert(index, record->SheetName());
  FBoundSheets.Insert(index, std::move(record));
}

// Leaves the name list alone, so a caller that changes the name must also call Rename on it, as
// RenameSheet does.
void TWorkbookGlobals::ReplaceBoundSheet(size_t index, std::unique_ptr<TBoundSheetRecord> record) {
  FBoundSheets.Delete(index);
  FBoundSheets.Insert(index, std::move(record));
}

size_t TWorkbookGlobals::SupBookCount() const {
  size_t n = 0;
  for (size_t i = 0; i < FReferences.Count(); ++i) n += FReferences[i].Id() == rid::SupBook;
  return n;
}

// Renumbers references after count sheets were inserted at the 0-based position. With two sheets
// inserted at 1, an entry for sheets 1 to 3 becomes 3 to 5, and one for 0 to 1 becomes 0 to 3, so
// the new sheets fall inside that range.
void TWorkbookGlobals::ShiftSheetReferences(int position, int count) {
  int internal = -1, k = 0;
  for (size_t i = 0; i < FReferences.Count(); ++i) {
    // EXTERNSHEET entries number the SUPBOOK records alone, so k must skip the EXTERNNAME records
    // kept in the same list.
    if (FReferences[i].Id() != rid::SupBook) continue;
    if (static_cast<TSupBookRecord&>(FReferences[i]).IsInternal()) internal = k;
    ++k;
  }
  for (auto& e : FExternSheets) {
    // Entries for other workbooks count those workbooks' sheets and must not move. Without an
    // internal SUPBOOK, internal stays -1, which no 16-bit index equals, so no entry changes.
    if (static_cast<int>(e.SupBook) != internal) continue;
    // 0xFFFE and 0xFFFF stand for the workbook itself and deleted sheets.
    if (e.First < 0xFFFE && e.First >= position) e.First = static_cast<uint16_t>(e.First + count);
    if (e.Last < 0xFFFE && e.Last >= position) e.Last = static_cast<uint16_t>(e.Last + count);
  }
  for (size_t i = 0; i < FNames.Count(); ++i) {
    auto& n = static_cast<TNameRecord&>(FNames[i]);
    const uint16_t sheet = n.SheetIndex();  // 1-based
    // Index 0 marks a name that belongs to the whole workbook and stays as it is. For an insert of
    // two sheets at position 1, a name of the second sheet goes from 2 to 4.
    if (sheet > 0 && sheet - 1 >= position) n.SetSheetIndex(static_cast<uint16_t>(sheet + count));
  }
}

std::vector<uint8_t> TWorkbookGlobals::ExternSheetData() const {
  std::vector<uint8_t> data(2 + 6 * FExternSheets.size());
  WriteU16(&data[0], static_cast<uint16_t>(FExternSheets.size()));
  for (size_t i = 0; i < FExternSheets.size(); ++i) {
    uint8_t* e = &data[2 + 6 * i];
    WriteU16(e, FExternSheets[i].SupBook);
    WriteU16(e + 2, FExternSheets[i].First);
    WriteU16(e + 4, FExternSheets[i].Last);
  }
  return data;
}

void TWorkbookGlobals::WriteReferences(TByteSink& sink) const {
  for (size_t i = 0; i < FReferences.Count(); ++i) {
    const TBaseRecord& r = FReferences[i];
    if (r.Id() == rid::SupBook && static_cast<const TSupBookRecord&>(r).IsInternal()) {
      // The sheet count of the workbook's own SUPBOOK follows inserted sheets.
      TSupBookRecord own(static_cast<const TSupBookRecord&>(r));
      // Only the copy gets the current count; the stored record is left unchanged because this
      // method is const.
      own.SetSheetCount(static_cast<uint16_t>(FBoundSheets.Count()));
      own.Write(sink);
    } else {
      r.Write(sink);
    }
  }
  // With no entries no EXTERNSHEET record is written at all, not one with a zero count.
  if (FExternSheets.empty()) return;
  const auto data = ExternSheetData();
  // Long tables go on in CONTINUE records, split between entries.
  constexpr size_t perRecord = (MaxRecordData - 2) / 6 * 6;
  // The first record carries the 2-byte count as well as its entries. perRecord is the largest
  // multiple of six that fits beside that count: a limit of 8224 bytes, for example, would give
  // 1370 entries or 8220 bytes.
  size_t first = std::min(data.size(), 2 + perRecord);
  sink.WriteRecord(rid::ExternSheet, data.data(), first);
  for (size_t pos = first; pos < data.size(); pos += perRecord)
    sink.WriteRecord(rid::Continue, data.data() + pos, std::min(perRecord, data.size() - pos));
}

uint64_t TWorkbookGlobals::ReferencesSize() const {
  // Measures by running the real writer on a counting sink, so size and output follow the same
  // splitting into records.
  TByteSink counter(true);
  WriteReferences(counter);
  return counter.Position();
}

// Must add up exactly the parts that Save writes. PlaceSheets derives the first sheet's offset
// from this sum, and SaveSections raises when the two differ.
uint64_t TWorkbookGlobals::TotalSize() const {
  if (!FBOF || !FEOF) RaiseXls(msg::SectionNotLoaded);
  return FBOF->TotalSize() + FMisc.TotalSize() + FBoundSheets.TotalSize() + ReferencesSize() + FNames.TotalSize() +
         FDrawingGroup.TotalSize() + FSST.TotalSize() + FEOF->TotalSize();
}

// The order of these calls is the record order in the stream. A part added here must be added to
// TotalSize too.
void TWorkbookGlobals::Save(TByteSink& sink) const {
  if (!FBOF || !FEOF) RaiseXls(msg::SectionNotLoaded);
  FBOF->Write(sink);
  FMisc.Write(sink);
  FBoundSheets.Write(sink);
  WriteReferences(sink);
  FNames.Write(sink);
  FDrawingGroup.Write(sink);
  const_cast<TSST&>(FSST).Save(sink);
  FEOF->Write(sink);
}

// Takes a 1-based index and returns 0xRRGGBB. Entries are four bytes, red, green, blue and one
// unused, after a 2-byte count, so colour 1 starts at offset 2 and colour 56 at 222. A missing or
// short record falls back to the default colours.
uint32_t TWorkbookGlobals::PaletteColor(int index) const {
  if (index < 1 || index > 56) RaiseXls(msg::TooManyEntries, {index, 56});
  if (FPalette && FPalette->Data().size() >= 2 + 4 * 56) {
    const uint8_t* c = &FPalette->Data()[2 + 4 * (index - 1)];
    return (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
  }
  return DefaultPalette[static_cast<size_t>(index - 1)];
}

void TWorkbookGlobals::SetPaletteColor(int index, uint32_t rgb) {
  if (index < 1 || index > 56) RaiseXls(msg::TooManyEntries, {index, 56});
  // The first change needs a full table. PaletteColor still answers with the defaults at this
  // point, so the 55 colours not being set keep the look they had.
  if (!FPalette || FPalette->Data().size() < 2 + 4 * 56) {
    std::vector<uint8_t> data(2 + 4 * 56, 0);
    WriteU16(&data[0], 56);
    for (int i = 1; i <= 56; ++i) {
      const uint32_t c = PaletteColor(i);
      uint8_t* p = &data[2 + 4 * (i - 1)];
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
    }
    if (FPalette) {
      FPalette->Data() = std::move(data);
    } else {
      // The new record goes after the last XF list or STYLE seen on loading. From here on
      // PaletteColor reads this record.
      FPalette = &FMisc.Insert(std::min(FPalettePos, FMisc.Count()),
                               std::make_unique<TPaletteRecord>(rid::Palette, std::move(data)));
    }
  }
  uint8_t* p = &FPalette->Data()[2 + 4 * (index - 1)];
  p[0] = static_cast<uint8_t>(rgb >> 16);
  p[1] = static_cast<uint8_t>(rgb >> 8);
  p[2] = static_cast<uint8_t>(rgb);
}

// Compares upper-cased names, so case does not matter, and gives -1 when no sheet matches.
int TWorkbookGlobals::SheetIndex(const std::string& name) const {
  const std::u16string wanted = UpperCase(Utf8ToUtf16(name));
  for (size_t i = 0; i < FSheetNames.Count(); ++i)
    if (UpperCase(FSheetNames[i]) == wanted) return static_cast<int>(i);
  return -1;
}

// Finds or creates the EXTERNSHEET entry for a range of this workbook's own sheets and returns its
// index. Sheet numbers are 0-based, as ShiftSheetReferences expects. Asking twice for the same
// range gives the same index.
uint16_t TWorkbookGlobals::ExternSheetIndex(int firstSheet, int lastSheet) {
  int internal = -1, k = 0;
  for (size_t i = 0; i < FReferences.Count(); ++i) {
    if (FReferences[i].Id() != rid::SupBook) continue;
    if (static_cast<TSupBookRecord&>(FReferences[i]).IsInternal()) {
      internal = k;
      break;
    }
    ++k;
  }
  if (internal < 0) {
    // The new record comes last, so its index is the number of SUPBOOKs before the add; counting
    // afterwards would be one too high.
    internal = static_cast<int>(SupBookCount());
    FReferences.Add(TSupBookRecord::CreateInternal(static_cast<uint16_t>(FBoundSheets.Count())));
  }
  const auto sb = static_cast<uint16_t>(internal), f = static_cast<uint16_t>(firstSheet),
             l = static_cast<uint16_t>(lastSheet);
  for (size_t i = 0; i < FExternSheets.size(); ++i) {
    const auto& e = FExternSheets[i];
    if (e.SupBook == sb && e.First == f && e.Last == l) return static_cast<uint16_t>(i);
  }
  // The entry count is stored in 16 bits, so a table of 0xFFFF entries is full.
  if (FExternSheets.size() >= 0xFFFF)
    RaiseXls(msg::TooManyEntries, {static_cast<int64_t>(FExternSheets.size() + 1), 0xFFFF});
  FExternSheets.push_back({sb, f, l});
  return static_cast<uint16_t>(FExternSheets.size() - 1);
}

// ---- TRawSheet

void TRawSheet::Load(TRecordReader& reader, std::unique_ptr<TBaseRecord> bof, TWorkbookGlobals&) {
  FRecords.Clear();
  ReadRawSection(reader, std::move(bof), FRecords);
}

TWindow2Record* TRawSheet::Window2() const {
  // Only the sheet's own WINDOW2, not one of a section nested in it.
  int depth = 0;
  // The section's own BOF is the first record and lifts the depth to 1, so records of the sheet
  // itself are seen at depth 1 and those of a nested section at 2 or more. The size test ensures
  // that the options word exists.
  for (size_t i = 0; i < FRecords.Count(); ++i) {
    const uint16_t id = FRecords[i].Id();
    if (id == rid::BOF)
      ++depth;
    else if (id == rid::Eof)
      --depth;
    else if (id == rid::Window2 && depth == 1 && FRecords[i].Data().size() >= 2)
      return static_cast<TWindow2Record*>(&FRecords[i]);
  }
  return nullptr;
}

// ---- TWorkSheet

TWorkSheet::TWorkSheet(TWorkbookGlobals& globals) : FGlobals(globals), FCells(globals.SST(), FColInfos) {}

void TWorkSheet::Clear() {
  FBOF.reset();
  FEOF.reset();
  FBefore.Clear();
  FAfter.Clear();
  FHPageBreaks.Clear();
  FVPageBreaks.Clear();
  FCells.Clear();
  FColInfos.Clear();
  FDrawing.Clear();
  FNotes.Clear();
  FRanges.Clear();
  FHyperlinks.Clear();
  FCodeName.reset();
  // The raw pointers below refer to records in FBefore and FAfter, which were emptied above.
  FWindow2 = nullptr;
  FSetup = nullptr;
  FWsBool = nullptr;
  FScl = FPane = FPrintGridLines = nullptr;
  FGuts = nullptr;
  // Defaults for a sheet without its own records: eight characters in units of 1/256 character
  // (2048), and a row height of 255 twips, which is 12.75 points.
  FDefColWidth = 8 * 256;
  FHasStandardWidth = false;
  FDefRowHeight = 255;
  FOutlineChanged = false;
  FLoadedRange = {};
}

void TWorkSheet::Load(TRecordReader& reader, std::unique_ptr<TBaseRecord> bof, TWorkbookGlobals&) {
  Clear();
  FBOF = std::move(bof);
  LoadSection(reader);
}

// Replaces whatever the sheet held with the built-in empty worksheet. The BOF is read here because
// LoadSection starts after it.
void TWorkSheet::LoadEmpty() {
  Clear();
  const auto& bytes = TemplateResource(XlsEmptyWSheetName);
  TRecordReader reader(bytes.data(), bytes.size());
  FBOF = reader.Read();
  LoadSection(reader);
}

// Keeps a direct pointer or value from a record just stored in FBefore or FAfter. Records shorter
// than the fields used later are still written back but not remembered.
void TWorkSheet::Remember(TBaseRecord& r) {
  switch (r.Id()) {
    case rid::Setup:
      if (r.Data().size() >= 12) FSetup = static_cast<TSetupRecord*>(&r);
      break;
    case rid::WsBool:
      if (r.Data().size() >= 2) FWsBool = static_cast<TWsBoolRecord*>(&r);
      break;
    case rid::Scl: FScl = &r; break;
    case rid::Pane: FPane = &r; break;
    case rid::Guts:
      if (r.Data().size() >= 8) FGuts = static_cast<TGutsRecord*>(&r);
      break;
    case rid::PrintGridLines: FPrintGridLines = &r; break;
    case rid::DefColWidth:
      // STANDARDWIDTH, when the sheet has one, is the finer measure and wins.
      if (r.Data().size() >= 2 && !FHasStandardWidth) FDefColWidth = ReadU16(&r.Data()[0]) * 256u;
      break;
    // Already in 1/256 character, so it is not multiplied as DEFCOLWIDTH is. The flag keeps a
    // later DEFCOLWIDTH from replacing it, so the order of the two records does not matter.
    case rid::StandardWidth:
      if (r.Data().size() >= 2) {
        FDefColWidth = ReadU16(&r.Data()[0]);
        FHasStandardWidth = true;
      }
      break;
    case rid::DefRowHeight:
      // The height follows a 2-byte options field.
      if (r.Data().size() >= 4) FDefRowHeight = ReadU16(&r.Data()[2]);
      break;
    default: break;
  }
}

void TWorkSheet::ReadNested(TRecordReader& reader, std::unique_ptr<TBaseRecord> bof) {
  // An embedded chart: a whole section inside the sheet's drawing, kept as read.
  ReadRawSection(reader, std::move(bof), FDrawing);
}

// Sorts the records of one sheet until its own EOF. Records without a list go to current, which is
// FBefore up to WINDOW2 and FAfter from there on, so Save can put the cells and drawings back
// between the two groups.
void TWorkSheet::LoadSection(TRecordReader& reader) {
  TBaseRecordList* current = &FBefore;
  TFormulaRecord* lastFormula = nullptr;
  while (!FEOF) {
    if (!reader.HasRecord()) RaiseXls(msg::ErrorReading);
    auto r = reader.Read();
    const uint16_t id = r->Id();
    // String results, shared formulas, arrays and tables belong to the formula directly before
    // them. Any other record ends that link, so a later one cannot attach to the wrong cell.
    if (id != rid::String && id != rid::ShrFmla && id != rid::Array && id != rid::Table) lastFormula = nullptr;
    if (IsCell(id)) {
      // Row, column and XF index take two bytes each, and a cell record has at least these.
      if (r->Data().size() < 6) RaiseXls(msg::ErrorReading);
      if (id == rid::LabelSST) {
        auto& label = static_cast<TLabelSSTRecord&>(*r);
        // Ties the label to the string entry instead of the stored number, which is valid only for
        // the table as loaded. This is why the globals must be read before the sheets.
        label.Bind(FGlobals.SST(), FGlobals.SST().LoadedEntry(label.StoredIndex()));
      } else if (id == rid::Formula) {
        if (r->Data().size() < TFormulaRecord::FixedSize) RaiseXls(msg::ErrorReading);
        lastFormula = static_cast<TFormulaRecord*>(r.get());
      } else if (id == rid::RK || id == rid::Number) {
        // Six bytes of cell header plus a 4-byte RK value or an 8-byte double.
        if (r->Data().size() < (id == rid::RK ? 10u : 14u)) RaiseXls(msg::ErrorReading);
      }
      FCells.AddLoadedCell(As<TCellRecord>(std::move(r)));
      continue;
    }
    switch (id) {
      // The nested section is consumed up to its own EOF; otherwise that EOF would end the sheet
      // too early.
      case rid::BOF: ReadNested(reader, std::move(r)); continue;
      case rid::Eof: FEOF = std::move(r); continue;
      case rid::MulRk:
      case rid::MulBlank: {
        const auto& d = r->Data();
        const size_t item = id == rid::MulRk ? 6 : 2;
        if (d.size() < 6 + item) RaiseXls(msg::ErrorReading);
        const uint16_t row = ReadU16(&d[0]), first = ReadU16(&d[2]);
        // The data is row, first column, the items and a last column, so six bytes are not items.
        // The count comes from the size: an 18-byte MULRK gives (18 - 6) / 6 = 2 cells, and a
        // 12-byte MULBLANK gives 3.
        const size_t n = (d.size() - 6) / item;
        for (size_t i = 0; i < n; ++i) {
          const uint8_t* p = &d[4 + i * item];
          const auto column = static_cast<uint16_t>(first + i);
          if (id == rid::MulRk)
            FCells.AddLoadedCell(TRKRecord::Create(row, column, ReadU16(p), ReadU32(p + 2)));
          else
            FCells.AddLoadedCell(TBlankRecord::Create(row, column, ReadU16(p)));
        }
        continue;
      }
      case rid::Row: FCells.AddLoadedRow(As<TRowRecord>(std::move(r))); continue;
      case rid::Dimensions: {
        const auto& d = r->Data();
        if (d.size() >= 12) FLoadedRange = {ReadU32(&d[0]), ReadU32(&d[4]), ReadU16(&d[8]), ReadU16(&d[10])};
        continue;
      }
      case rid::Note: FNotes.Add(std::move(r)); continue;
      case rid::ColInfo:
        if (r->Data().size() < 10) RaiseXls(msg::ErrorReading);
        FColInfos.Add(std::move(r));
        continue;
      case rid::HPageBreak: FHPageBreaks.Add(std::move(r)); continue;
      case rid::VPageBreak: FVPageBreaks.Add(std::move(r)); continue;
      case rid::MergedCells:
      case rid::CondFmt:
      case rid::CF: FRanges.Add(std::move(r)); continue;
      case rid::HLink: FHyperlinks.Add(std::move(r)); continue;
      case rid::ShrFmla:
      case rid::String:
      case rid::Array:
      case rid::Table:
        // One formula may have several trailers, such as a shared formula and then a string
        // result, so lastFormula stays set. Without a formula before it, the record is kept in the
        // current list like any other.
        if (lastFormula) {
          TFormulaRecord* f = lastFormula;
          f->AddTrailer(std::move(r));
          lastFormula = f;
          continue;
        }
        break;
      case rid::Drawing:
      case rid::Obj:
      case rid::TXO: FDrawing.Add(std::move(r)); continue;
      case rid::CodeName: FCodeName = As<TCodeNameRecord>(std::move(r)); continue;
      case rid::Window2:
        // WINDOW2 itself opens the second group. Only the first one long enough to hold its
        // options is remembered.
        current = &FAfter;
        if (!FWindow2 && r->Data().size() >= 2)
          FWindow2 = static_cast<TWindow2Record*>(&current->Add(std::move(r)));
        else
          current->Add(std::move(r));
        continue;
      default: break;
    }
    if (dynamic_cast<TIgnoreRecord*>(r.get())) continue;
    Remember(current->Add(std::move(r)));
  }
  // Done only when the whole sheet is read, since a shared formula is stored with one cell but
  // used by others.
  ExpandSharedFormulas(FCells);
}

void TWorkSheet::AddMergedCells(uint16_t firstRow, uint16_t lastRow, uint16_t firstColumn, uint16_t lastColumn) {
  // Writes a record with a single range: the count 1, then first row, last row, first column and
  // last column, ten bytes in all.
  std::vector<uint8_t> data(2 + 8);
  WriteU16(&data[0], 1);
  WriteU16(&data[2], firstRow);
  WriteU16(&data[4], lastRow);
  WriteU16(&data[6], firstColumn);
  WriteU16(&data[8], lastColumn);
  FRanges.Add(std::make_unique<TRangeRecord>(rid::MergedCells, std::move(data)));
}

std::u16string TWorkSheet::CodeName() const { return FCodeName ? FCodeName->CodeName() : std::u16string(); }

void TWorkSheet::SetCodeName(const std::u16string& name) { FCodeName = TCodeNameRecord::Create(name); }

// Must run before TotalSize, as preparing the cells may change what is written.
void TWorkSheet::PrepareSave() {
  FCells.PrepareSave();
  // Outline levels read from a file stay as they were unless the outline was changed. The column
  // level is in bits 8 to 10 of the COLINFO options: 0x0200 is level 2 and is stored as 3, while 0
  // means no outline.
  if (FOutlineChanged && FGuts) {
    uint16_t colLevel = 0;
    for (size_t i = 0; i < FColInfos.Count(); ++i)
      colLevel = std::max<uint16_t>(colLevel, (static_cast<TColInfoRecord&>(FColInfos[i]).Options() >> 8) & 0x07);
    const uint16_t rowLevel = FCells.MaxOutlineLevel();
    FGuts->SetLevels(static_cast<uint16_t>(rowLevel ? rowLevel + 1 : 0),
                     static_cast<uint16_t>(colLevel ? colLevel + 1 : 0));
  }
}

// Must cover the same parts as Save, since the offsets of the sheets after this one are built on
// this sum.
uint64_t TWorkSheet::TotalSize() const {
  if (!FBOF || !FEOF) RaiseXls(msg::SectionNotLoaded);
  return FBOF->TotalSize() + FBefore.TotalSize() + FHPageBreaks.TotalSize() + FVPageBreaks.TotalSize() +
         FColInfos.TotalSize() + FCells.TotalSize() + FDrawing.TotalSize() + FNotes.TotalSize() + FAfter.TotalSize() +
         FRanges.TotalSize() + FHyperlinks.TotalSize() + (FCodeName ? FCodeName->TotalSize() : 0) + FEOF->TotalSize();
}

// Writes the parts in a fixed order, whatever order they were read in: FBefore comes ahead of the
// cells, and FAfter, which starts with WINDOW2, after the drawings and notes.
void TWorkSheet::Save(TByteSink& sink) const {
  if (!FBOF || !FEOF) RaiseXls(msg::SectionNotLoaded);
  FBOF->Write(sink);
  FBefore.Write(sink);
  FHPageBreaks.Write(sink);
  FVPageBreaks.Write(sink);
  FColInfos.Write(sink);
  FCells.Save(sink);
  FDrawing.Write(sink);
  FNotes.Write(sink);
  FAfter.Write(sink);
  FRanges.Write(sink);
  FHyperlinks.Write(sink);
  if (FCodeName) FCodeName->Write(sink);
  FEOF->Write(sink);
}

// ---- TWorkbook

void TWorkbook::Clear() {
  FSheets.clear();  // first: their strings are released into the globals' table
  FGlobals.Clear();
}

// Gives null both for an index out of range and for a sheet of another kind, so callers can test
// the result instead of the type. The workbook keeps ownership.
TWorkSheet* TWorkbook::WorkSheet(size_t index) {
  if (index >= FSheets.size() || !FSheets[index]->IsWorksheet()) return nullptr;
  return static_cast<TWorkSheet*>(FSheets[index].get());
}

std::string TWorkbook::SheetName(size_t index) const {
  CheckIndex(static_cast<int>(index));
  return Utf16ToUtf8(const_cast<TWorkbookGlobals&>(FGlobals).SheetNames()[index]);
}

void TWorkbook::CheckIndex(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= FSheets.size())
    RaiseXls(msg::InvalidSheetNumber, {index, 0, static_cast<int64_t>(FSheets.size()) - 1});
}

void TWorkbook::LoadFromStream(const std::vector<uint8_t>& bytes) {
  Clear();
  try {
    TRecordReader reader(bytes.data(), bytes.size());
    bool globals = false;
    // Stops once the globals are read and as many sheets as they announce. Bytes after the last
    // sheet are never parsed, such as the zero padding in the template's stream.
    while (reader.HasRecord() && !(globals && FSheets.size() >= FGlobals.BoundSheetCount())) {
      auto r = reader.Read();
      // A stray EOF between sections is passed over; any other record there except a BOF raises.
      if (r->Id() == rid::Eof) continue;
      if (r->Id() != rid::BOF) RaiseXls(msg::ErrorReading);
      const uint16_t type = static_cast<TBOFRecord&>(*r).SectionType();
      if (type == TBOFRecord::Globals) {
        if (globals) RaiseXls(msg::ErrorReading);
        FGlobals.Load(reader, std::move(r));
        globals = true;
        continue;
      }
      // A sheet needs the string table and the sheet count from the globals, so a sheet section
      // that comes first is refused.
      if (!globals) RaiseXls(msg::ErrorReading);
      std::unique_ptr<TSheet> sheet;
      if (type == TBOFRecord::Worksheet)
        sheet = std::make_unique<TWorkSheet>(FGlobals);
      else if (type == TBOFRecord::Chart)
        sheet = std::make_unique<TXlsChartSheet>();
      else
        sheet = std::make_unique<TXlsUnsupportedSheet>();
      sheet->Load(reader, std::move(r), FGlobals);
      FSheets.push_back(std::move(sheet));
    }
    if (!globals || FSheets.size() != FGlobals.BoundSheetCount()) RaiseXls(msg::ErrorReading);
    // Called after the last sheet, because labels look up strings by their loaded index until
    // then.
    FGlobals.SST().EndLoad();
  } catch (...) {
    // A failed load leaves an empty workbook rather than a partly filled one, and the error goes
    // on to the caller.
    Clear();
    throw;
  }
}

void TWorkbook::PrepareSave() {
  // With a macro project every sheet needs a code name of its own.
  if (FGlobals.HasMacros()) {
    std::set<std::u16string> used;
    // Names already in use are collected from sheets of any kind before new ones are made, and
    // compared in upper case.
    for (const auto& s : FSheets)
      if (!s->CodeName().empty()) used.insert(UpperCase(s->CodeName()));
    for (size_t i = 0; i < FSheets.size(); ++i) {
      if (!FSheets[i]->IsWorksheet() || !FSheets[i]->CodeName().empty()) continue;
      std::u16string stem = FGlobals.SheetNames()[i];
      size_t digits = stem.size();
      while (digits > 0 && stem[digits - 1] >= u'0' && stem[digits - 1] <= u'9') --digits;
      uint64_t number = 0;
      // Splits the sheet name into stem and trailing number, reading at most nine digits so that
      // the value stays small. If the code name "Sheet1" is taken, a sheet called "Sheet1" gets
      // stem "Sheet" and number 1, and the next try is "Sheet2".
      for (size_t k = digits; k < stem.size() && k < digits + 9; ++k) number = number * 10 + (stem[k] - u'0');
      std::u16string name = stem;
      stem.resize(digits);
      while (used.count(UpperCase(name))) name = stem + Utf8ToUtf16(std::to_string(++number));
      used.insert(UpperCase(name));
      FSheets[i]->SetCodeName(name);
    }
  }
  // Strings no longer used are dropped before PlaceSheets measures the globals; doing it later
  // would make the offsets wrong.
  FGlobals.SST().RemoveUnused();
  FGlobals.Formats().SortFormats();
  int firstVisible = -1;
  for (size_t i = 0; i < FSheets.size(); ++i) {
    const bool visible = FGlobals.BoundSheet(i).Visible();
    const TWindow2Record* w2 = FSheets[i]->Window2();
    // A hidden sheet must not be selected, so the save stops here and the caller has to select a
    // visible one.
    if (!visible && w2 && (w2->Options() & TWindow2Record::Selected)) RaiseXls(msg::SelectVisibleSheet);
    if (visible && firstVisible < 0) firstVisible = static_cast<int>(i);
  }
  if (firstVisible < 0) RaiseXls(msg::NoVisibleSheets);
  // The tab bar starts at the first visible sheet, which replaces the 0 set by SelectSheet.
  if (auto* w1 = FGlobals.Window1()) w1->SetFirstTab(static_cast<uint16_t>(firstVisible));
  for (auto& s : FSheets) s->PrepareSave();
}

// Fixes where each sheet's BOF will stand and stores it in the sheet's BOUNDSHEET record. With
// globals of 1000 bytes and sheets of 300 and 200, starts becomes 1000 and 1300, and 1500 is
// returned. Offsets are appended, so starts must come in empty.
uint64_t TWorkbook::PlaceSheets(std::vector<uint64_t>& starts) {
  if (FGlobals.BoundSheetCount() != FSheets.size()) RaiseXls(msg::SectionNotLoaded);
  PrepareSave();
  uint64_t position = FGlobals.TotalSize();
  for (size_t i = 0; i < FSheets.size(); ++i) {
    // BOUNDSHEET stores the offset in 32 bits, so a sheet cannot start beyond that.
    if (position > 0xFFFFFFFFu) RaiseXls(msg::ErrorWriting);
    starts.push_back(position);
    FGlobals.BoundSheet(i).SetPosition(static_cast<uint32_t>(position));
    position += FSheets[i]->TotalSize();
  }
  return position;
}

void TWorkbook::SaveSections(TByteSink& sink, const std::vector<uint64_t>& starts, uint64_t end) {
  FGlobals.Save(sink);
  for (size_t i = 0; i < FSheets.size(); ++i) {
    // The offsets are already written with the globals, so a size that was measured wrongly must
    // raise here; otherwise BOUNDSHEET would point into the middle of another record.
    if (sink.Position() != starts[i]) RaiseXls(msg::InternalSize);
    FSheets[i]->Save(sink);
  }
  if (sink.Position() != end) RaiseXls(msg::InternalSize);
}

std::vector<uint8_t> TWorkbook::SaveToStream() {
  std::vector<uint64_t> starts;
  const uint64_t end = PlaceSheets(starts);
  TByteSink sink;
  // The exact size is known from the measuring pass, so the buffer need not grow while writing.
  sink.Bytes().reserve(static_cast<size_t>(end));
  SaveSections(sink, starts, end);
  return std::move(sink.Bytes());
}

void TWorkbook::SaveToStream(const TByteSink::TSpill& spill) {
  std::vector<uint64_t> starts;
  const uint64_t end = PlaceSheets(starts);
  TByteSink sink(spill);
  SaveSections(sink, starts, end);
  // Passes on what the sink still holds after the last sheet; without it the end of the stream
  // would be lost.
  sink.Flush();
}

// The template brings one worksheet and the others are added behind it, so a count of 1 or less
// gives a workbook with one sheet.
void TWorkbook::NewWorkbook(int sheets) {
  auto storage = TOle2Storage::OpenMemory(TemplateResource(XlsEmptySheetName));
  auto stream = storage->OpenStream(WorkbookStreamName);
  if (!stream) RaiseXls(msg::ErrorReading);
  LoadFromStream(stream->ReadAll());
  if (sheets > 1) InsertSheets(1, sheets - 1);
}

// A position equal to the sheet count appends. Bound sheets and names come first, then references
// are moved, and the sheets follow, so the lists have equal length again only at the end.
void TWorkbook::InsertSheets(int position, int count) {
  if (position < 0 || static_cast<size_t>(position) > FSheets.size())
    RaiseXls(msg::InvalidSheetNumber, {position, 0, static_cast<int64_t>(FSheets.size())});
  if (count <= 0) return;
  for (int k = 0; k < count; ++k) {
    const std::u16string name = FGlobals.SheetNames().MakeName(u"Sheet");
    // Enters the name in the name list, which the next call of MakeName needs in order to give a
    // different one.
    FGlobals.InsertBoundSheet(static_cast<size_t>(position + k), TBoundSheetRecord::Create(name, 0));
  }
  FGlobals.ShiftSheetReferences(position, count);
  for (int k = 0; k < count; ++k) {
    auto sheet = std::make_unique<TWorkSheet>(FGlobals);
    sheet->LoadEmpty();
    FSheets.insert(FSheets.begin() + position + k, std::move(sheet));
  }
}

void TWorkbook::ClearSheet(int index) {
  CheckIndex(index);
  if (TWorkSheet* ws = WorkSheet(static_cast<size_t>(index))) {
    // Name, position and BOUNDSHEET record stay, so references to the sheet by index still hold.
    ws->LoadEmpty();
    return;
  }
  // Another kind of sheet becomes an empty worksheet in its place.
  auto sheet = std::make_unique<TWorkSheet>(FGlobals);
  sheet->LoadEmpty();
  FSheets[static_cast<size_t>(index)] = std::move(sheet);
  auto& bound = FGlobals.BoundSheet(static_cast<size_t>(index));
  // Type 0 is a worksheet. The byte has to agree with the section now stored in place of the old
  // one.
  if (bound.Data().size() > SheetTypeOffset) bound.Data()[SheetTypeOffset] = 0;
}

// Turns a name into the form stored in the file. It is cut to 31 UTF-16 units, Excel's limit, and
// characters not allowed in sheet names are replaced: "a/b:c" becomes "a_b.c". A text of 256 units
// or more raises instead of being cut.
std::u16string TWorkbook::StoredSheetName(const std::string& name) {
  std::u16string text = Utf8ToUtf16(name);
  if (text.size() >= 256) RaiseXls(msg::InvalidStringRecord);
  if (text.size() > 31) text.resize(31);
  for (char16_t& c : text) {
    if (c == u'/' || c == u'\\' || c == u'?' || c == u'[' || c == u']' || c == u'*')
      c = u'_';
    else if (c == u':')
      c = u'.';
  }
  return text;
}

void TWorkbook::RenameSheet(int index, const std::string& name) {
  CheckIndex(index);
  const std::u16string text = StoredSheetName(name);
  const auto i = static_cast<size_t>(index);
  if (FGlobals.SheetNames()[i] == text) return;
  // Raises on a duplicate before the record is touched, so a refused rename changes nothing.
  FGlobals.SheetNames().Rename(i, text);
  const auto& old = FGlobals.BoundSheet(i);
  // The name is part of the record and may change its length, so a new record is built. Options
  // and position must be copied first, because old refers to the record that ReplaceBoundSheet
  // deletes.
  auto record = TBoundSheetRecord::Create(text, old.Options());
  record->SetPosition(old.Position());
  FGlobals.ReplaceBoundSheet(i, std::move(record));
}

void TWorkbook::SelectSheet(int index) {
  CheckIndex(index);
  // Both flags are cleared on all sheets before one is set; sheets left selected would form a
  // group in Excel, and edits would go to the whole group.
  for (auto& s : FSheets)
    if (auto* w2 = s->Window2()) w2->SetOptions(w2->Options() & ~(TWindow2Record::Selected | TWindow2Record::Active));
  if (auto* w1 = FGlobals.Window1()) {
    w1->SetActiveTab(static_cast<uint16_t>(index));
    // Only a starting value, since PrepareSave sets the first visible tab. Selecting a hidden
    // sheet is accepted here, but PrepareSave then raises.
    w1->SetFirstTab(0);
    w1->SetSelectedTabs(1);
  }
  if (auto* w2 = FSheets[static_cast<size_t>(index)]->Window2())
    w2->SetOptions(w2->Options() | TWindow2Record::Selected | TWindow2Record::Active);
}

}  // namespace exporter
