/*
 * Reads, edits and writes the records of an XLS workbook stream, each a 16-bit id, a 16-bit size
 * and a payload. TRecordReader cuts the stream into records, CreateRecord picks the class for an
 * id, and Read attaches the records that belong to the one before them. The numeric accessors work
 * directly on the payload bytes after a length check, so an edit shows up in the next Write
 * without further steps. Output goes through TByteSink, and the TotalSize methods have to agree
 * with what Write emits.
 */
#include "export/xls/BaseRecords.h"

#include <algorithm>

#include "export/xls/CellRecords.h"
#include "export/xls/XlsError.h"
#include "export/xls/XlsText.h"
#include "platform/core/ByteOrder.h"

namespace exporter {

using platform::ReadU16;
using platform::ReadU32;
using platform::WriteU16;
using platform::WriteU32;

// ---- TByteSink

void TByteSink::Append(const void* data, size_t size) {
  // Counting stores nothing, yet the position moves as in a real run, so both give the same
  // offsets.
  if (!FCountOnly) {
    const auto* p = static_cast<const uint8_t*>(data);
    FBytes.insert(FBytes.end(), p, p + size);
    // With a spill function the buffer is handed on once it holds 1 MiB (1048576 bytes); a smaller
    // rest waits for a call of Flush.
    if (FSpill && FBytes.size() >= (size_t{1} << 20)) Flush();
  }
  FPosition += size;
}

void TByteSink::Flush() {
  // Without a spill function the bytes stay in FBytes. FPosition is not reset here, so it counts
  // from the start of the output and not of the buffer.
  if (!FSpill || FBytes.empty()) return;
  FSpill(FBytes.data(), FBytes.size());
  FBytes.clear();
}

void TByteSink::AppendU16(uint16_t v) {
  uint8_t b[2];
  WriteU16(b, v);
  Append(b, 2);
}

void TByteSink::AppendU32(uint32_t v) {
  uint8_t b[4];
  WriteU32(b, v);
  Append(b, 4);
}

// Emits a four-byte header and the payload, so the position advances by 4 + size, the sum the
// TotalSize methods use.
void TByteSink::WriteRecord(uint16_t id, const uint8_t* data, size_t size) {
  // A record's size has 16 bits; anything longer would be cut and shift every record after it.
  if (size > 0xFFFF) RaiseXls(msg::ErrorWriting);
  AppendU16(id);
  AppendU16(static_cast<uint16_t>(size));
  Append(data, size);
}

// ---- TBaseRecord

TBaseRecord::TBaseRecord(uint16_t id, std::vector<uint8_t> data) : FId(id), FData(std::move(data)) {}

// The Continue records are owned by pointer, so each is cloned and the copy can change or die
// apart from the original.
TBaseRecord::TBaseRecord(const TBaseRecord& other) : FId(other.FId), FData(other.FData) {
  FContinues.reserve(other.FContinues.size());
  for (const auto& c : other.FContinues) FContinues.push_back(std::make_unique<TContinueRecord>(*c));
}

TBaseRecord::~TBaseRecord() = default;

void TBaseRecord::AddContinue(std::unique_ptr<TContinueRecord> record) { FContinues.push_back(std::move(record)); }

void TBaseRecord::ClearContinues() { FContinues.clear(); }

// Strings the payloads together without headers, so a value that runs into a Continue can be read
// with one offset. The result is a copy; changing it does not touch the record.
std::vector<uint8_t> TBaseRecord::JoinedData() const {
  std::vector<uint8_t> all = FData;
  for (const auto& c : FContinues) all.insert(all.end(), c->Data().begin(), c->Data().end());
  return all;
}

// The Continue records have to follow their owner directly, because TRecordReader::Read attaches
// them by position.
void TBaseRecord::Write(TByteSink& sink) const {
  sink.WriteRecord(FId, FData.data(), FData.size());
  WriteContinues(sink);
}

void TBaseRecord::WriteContinues(TByteSink& sink) const {
  for (const auto& c : FContinues) sink.WriteRecord(c->Id(), c->Data().data(), c->Data().size());
}

uint64_t TBaseRecord::ContinuesSize() const {
  uint64_t total = 0;
  for (const auto& c : FContinues) total += 4 + c->Data().size();
  return total;
}

// A payload of 10 bytes with one Continue of 6 gives 4 + 10 + (4 + 6) = 24, and TotalSizeNoHeaders
// gives 16. A change to what Write emits needs the same change here.
uint64_t TBaseRecord::TotalSize() const { return 4 + FData.size() + ContinuesSize(); }

uint64_t TBaseRecord::TotalSizeNoHeaders() const {
  uint64_t total = FData.size();
  for (const auto& c : FContinues) total += c->Data().size();
  return total;
}

// The accessors index FData without a check of their own, so they call this first. It measures the
// record's own payload and leaves Continue data out.
void TBaseRecord::NeedData(size_t size) const {
  if (FData.size() < size) RaiseXls(msg::ErrorReading);
}

// ---- typed records

uint16_t TBOFRecord::Version() const {
  NeedData(4);
  return ReadU16(&FData[0]);
}

uint16_t TBOFRecord::SectionType() const {
  NeedData(4);
  return ReadU16(&FData[2]);
}

namespace bsh {
// Byte offsets: a 32-bit position, 16 bits of options, then the name, which comes last as its
// length varies.
constexpr size_t Position = 0, Options = 4, Name = 6;
}

std::unique_ptr<TBoundSheetRecord> TBoundSheetRecord::Create(const std::u16string& name, uint16_t options) {
  // The position starts as 0 for SetPosition to fill in. The field has a fixed width, so patching
  // it changes neither the record's size nor the offsets behind it.
  std::vector<uint8_t> data(bsh::Name, 0);
  WriteU16(&data[bsh::Options], options);
  AppendShortString(data, name);
  return std::make_unique<TBoundSheetRecord>(rid::BoundSheet, std::move(data));
}

uint32_t TBoundSheetRecord::Position() const {
  NeedData(bsh::Name);
  return ReadU32(&FData[bsh::Position]);
}

void TBoundSheetRecord::SetPosition(uint32_t position) {
  NeedData(bsh::Name);
  WriteU32(&FData[bsh::Position], position);
}

uint16_t TBoundSheetRecord::Options() const {
  NeedData(bsh::Name);
  return ReadU16(&FData[bsh::Options]);
}

std::u16string TBoundSheetRecord::SheetName() const {
  size_t pos = bsh::Name;
  // The 1 goes with AppendShortString in Create, just as the 2 in the code name and format records
  // goes with AppendLongString; reader and writer must keep to the same form.
  return ReadBiffString(FData, pos, 1);
}

namespace w1 {
// Size is the length the accessors demand, even for a field that ends earlier: ActiveTab takes
// bytes 10 and 11 but still needs 16.
constexpr size_t ActiveTab = 10, FirstTab = 12, SelectedTabs = 14, Size = 16;
}

void TWindow1Record::SetActiveTab(uint16_t tab) {
  NeedData(w1::Size);
  WriteU16(&FData[w1::ActiveTab], tab);
}
void TWindow1Record::SetFirstTab(uint16_t tab) {
  NeedData(w1::Size);
  WriteU16(&FData[w1::FirstTab], tab);
}
void TWindow1Record::SetSelectedTabs(uint16_t count) {
  NeedData(w1::Size);
  WriteU16(&FData[w1::SelectedTabs], count);
}
uint16_t TWindow1Record::ActiveTab() const {
  NeedData(w1::Size);
  return ReadU16(&FData[w1::ActiveTab]);
}

// A copy starts neither selected nor active, so it does not join the original's selection; the
// other option bits are kept. A payload too short for the options is copied as it is, where
// Options would raise an error.
TWindow2Record::TWindow2Record(const TWindow2Record& other) : TRecordOf(other) {
  if (FData.size() >= 2) SetOptions(Options() & ~(Selected | Active));
}
uint16_t TWindow2Record::Options() const {
  NeedData(2);
  return ReadU16(&FData[0]);
}
void TWindow2Record::SetOptions(uint16_t options) {
  NeedData(2);
  WriteU16(&FData[0], options);
}

namespace setup {
// Size reaches to the end of the flags, 10 + 2 = 12. A longer payload passes, and its further
// bytes are left alone.
constexpr size_t Scale = 2, Flags = 10, Size = 12;
}
uint16_t TSetupRecord::Scale() const {
  NeedData(setup::Size);
  return ReadU16(&FData[setup::Scale]);
}
void TSetupRecord::SetScale(uint16_t scale) {
  NeedData(setup::Size);
  WriteU16(&FData[setup::Scale], scale);
}
uint16_t TSetupRecord::Flags() const {
  NeedData(setup::Size);
  return ReadU16(&FData[setup::Flags]);
}
void TSetupRecord::SetFlags(uint16_t flags) {
  NeedData(setup::Size);
  WriteU16(&FData[setup::Flags], flags);
}

uint16_t TWsBoolRecord::Flags() const {
  NeedData(2);
  return ReadU16(&FData[0]);
}
void TWsBoolRecord::SetFlags(uint16_t flags) {
  NeedData(2);
  WriteU16(&FData[0], flags);
}

// Writes bytes 4 to 7; the first four bytes of the payload keep their values.
void TGutsRecord::SetLevels(uint16_t rowLevels, uint16_t colLevels) {
  NeedData(8);
  WriteU16(&FData[4], rowLevels);
  WriteU16(&FData[6], colLevels);
}

std::unique_ptr<TCodeNameRecord> TCodeNameRecord::Create(const std::u16string& name) {
  std::vector<uint8_t> data;
  AppendLongString(data, name);
  return std::make_unique<TCodeNameRecord>(rid::CodeName, std::move(data));
}

std::u16string TCodeNameRecord::CodeName() const {
  // The payload begins with the string, with no fixed fields in front.
  size_t pos = 0;
  return ReadBiffString(FData, pos, 2);
}

namespace name {
constexpr size_t Sheet = 8;
}
// A payload under 8 + 2 = 10 bytes reads as sheet index 0, whereas SetSheetIndex raises an error
// for it.
uint16_t TNameRecord::SheetIndex() const { return FData.size() >= name::Sheet + 2 ? ReadU16(&FData[name::Sheet]) : 0; }
void TNameRecord::SetSheetIndex(uint16_t sheet) {
  NeedData(name::Sheet + 2);
  WriteU16(&FData[name::Sheet], sheet);
}

std::unique_ptr<TSupBookRecord> TSupBookRecord::CreateInternal(uint16_t sheetCount) {
  std::vector<uint8_t> data(4);
  WriteU16(&data[0], sheetCount);
  WriteU16(&data[2], InternalMark);
  return std::make_unique<TSupBookRecord>(rid::SupBook, std::move(data));
}
// Both tests matter: a longer payload could carry the same two bytes at offset 2 by chance.
bool TSupBookRecord::IsInternal() const { return FData.size() == 4 && ReadU16(&FData[2]) == InternalMark; }
void TSupBookRecord::SetSheetCount(uint16_t count) {
  // Changes the count alone; the mark behind it stays, so IsInternal gives the same answer
  // afterwards.
  NeedData(2);
  WriteU16(&FData[0], count);
}

namespace colinfo {
// First and Last bound the column range, both included. All fields are 16 bits wide.
constexpr size_t First = 0, Last = 2, Format = 6, Options = 8, Size = 10;
}
uint16_t TColInfoRecord::FirstColumn() const {
  NeedData(colinfo::Size);
  return ReadU16(&FData[colinfo::First]);
}
uint16_t TColInfoRecord::LastColumn() const {
  NeedData(colinfo::Size);
  return ReadU16(&FData[colinfo::Last]);
}
uint16_t TColInfoRecord::FormatIndex() const {
  NeedData(colinfo::Size);
  return ReadU16(&FData[colinfo::Format]);
}
uint16_t TColInfoRecord::Options() const {
  NeedData(colinfo::Size);
  return ReadU16(&FData[colinfo::Options]);
}

std::unique_ptr<TFormatRecord> TFormatRecord::Create(uint16_t index, const std::u16string& text) {
  std::vector<uint8_t> data(2);
  WriteU16(&data[0], index);
  AppendLongString(data, text);
  // No Continue records are made here, so the index and the text must fit into one record
  // together.
  if (data.size() > MaxRecordData) RaiseXls(msg::InvalidStringRecord);
  return std::make_unique<TFormatRecord>(rid::Format, std::move(data));
}
uint16_t TFormatRecord::FormatIndex() const {
  NeedData(2);
  return ReadU16(&FData[0]);
}
std::u16string TFormatRecord::Text() const {
  // Joined because the text may run on into Continue records; offset 2 then skips the index.
  std::vector<uint8_t> all = JoinedData();
  size_t pos = 2;
  return ReadBiffString(all, pos, 2);
}

// The link owns its quick tip, so the tip is cloned; a link without one gives a copy without one.
THLinkRecord::THLinkRecord(const THLinkRecord& other)
    : TRecordOf(other), FQuickTip(other.FQuickTip ? other.FQuickTip->CopyTo() : nullptr) {}

// The tip goes out behind the link and its Continue records, which is where TRecordReader::Read
// looks for it.
void THLinkRecord::Write(TByteSink& sink) const {
  TBaseRecord::Write(sink);
  if (FQuickTip) FQuickTip->Write(sink);
}

uint64_t THLinkRecord::TotalSize() const { return TBaseRecord::TotalSize() + (FQuickTip ? FQuickTip->TotalSize() : 0); }

// ---- TBaseRecordList

TBaseRecord& TBaseRecordList::Add(std::unique_ptr<TBaseRecord> record) {
  // The list holds pointers, so the returned reference survives later additions that move the
  // array.
  FItems.push_back(std::move(record));
  return *FItems.back();
}

TBaseRecord& TBaseRecordList::Insert(size_t index, std::unique_ptr<TBaseRecord> record) {
  // An index past the end appends: 10 in a list of 3 becomes 3.
  index = std::min(index, FItems.size());
  return **FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(index), std::move(record));
}

// The index must name an existing item, here and in Extract. The record is destroyed unless
// Extract has moved it out before.
void TBaseRecordList::Delete(size_t index) { FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index)); }

std::unique_ptr<TBaseRecord> TBaseRecordList::Extract(size_t index) {
  // Moving the pointer out first leaves an empty slot for Delete to erase, so the record survives
  // and passes to the caller.
  auto record = std::move(FItems[index]);
  Delete(index);
  return record;
}

// Gives the first match, or -1 when there is none; test for that before using the result as an
// index.
int TBaseRecordList::IndexOfId(uint16_t id) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->Id() == id) return static_cast<int>(i);
  return -1;
}

void TBaseRecordList::CopyFrom(const TBaseRecordList& other) {
  // The target is emptied before the copying starts, so other must be a different list.
  FItems.clear();
  for (const auto& r : other.FItems) FItems.push_back(r->CopyTo());
}

void TBaseRecordList::SortBy(bool (*less)(const TBaseRecord&, const TBaseRecord&)) {
  // Stable, so records that less ranks as equal keep their previous order.
  std::stable_sort(FItems.begin(), FItems.end(), [less](const auto& a, const auto& b) { return less(*a, *b); });
}

uint64_t TBaseRecordList::TotalSize() const {
  uint64_t total = 0;
  for (const auto& r : FItems) total += r->TotalSize();
  return total;
}

void TBaseRecordList::Write(TByteSink& sink) const {
  for (const auto& r : FItems) r->Write(sink);
}

// ---- the class table

std::unique_ptr<TBaseRecord> CreateRecord(uint16_t id, std::vector<uint8_t> data) {
  // The class cannot be deduced from the arguments, hence the explicit operator() calls. Just one
  // case runs, so data is moved once.
  auto make = [&]<class T>() -> std::unique_ptr<TBaseRecord> { return std::make_unique<T>(id, std::move(data)); };
  // TRecordReader casts by id without testing the type, so the classes given for BOF, Continue,
  // Formula and HLink must stay in step with its casts.
  switch (id) {
    case rid::Formula: return make.operator()<TFormulaRecord>();
    case rid::Eof: return make.operator()<TEOFRecord>();
    case rid::Precision: return make.operator()<TPrecisionRecord>();
    case rid::RefMode: return make.operator()<TRefModeRecord>();
    case rid::Header:
    case rid::Footer: return make.operator()<TPageHeaderFooterRecord>();
    case rid::ExternSheet: return make.operator()<TExternSheetRecord>();
    case rid::Name: return make.operator()<TNameRecord>();
    case rid::VPageBreak: return make.operator()<TVPageBreakRecord>();
    case rid::HPageBreak: return make.operator()<THPageBreakRecord>();
    case rid::Note: return make.operator()<TNoteRecord>();
    case rid::DateMode: return make.operator()<T1904Record>();
    case rid::ExternName:
    case rid::ExternName2: return make.operator()<TExternNameRecord>();
    case 0x0026:
    case 0x0027:
    case 0x0028:
    case 0x0029: return make.operator()<TMarginRecord>();
    case rid::PrintGridLines: return make.operator()<TPrintGridLinesRecord>();
    case rid::Font: return make.operator()<TFontRecord>();
    case rid::Continue: return make.operator()<TContinueRecord>();
    case rid::Window1: return make.operator()<TWindow1Record>();
    case rid::Pane: return make.operator()<TPaneRecord>();
    case rid::Pls: return make.operator()<TPlsRecord>();
    case rid::DefColWidth: return make.operator()<TDefColWidthRecord>();
    case rid::Obj: return make.operator()<TObjRecord>();
    case rid::ColInfo: return make.operator()<TColInfoRecord>();
    case rid::Guts: return make.operator()<TGutsRecord>();
    case rid::WsBool: return make.operator()<TWsBoolRecord>();
    case rid::BoundSheet: return make.operator()<TBoundSheetRecord>();
    case rid::Palette: return make.operator()<TPaletteRecord>();
    case rid::StandardWidth: return make.operator()<TStandardWidthRecord>();
    case rid::Scl: return make.operator()<TSCLRecord>();
    case rid::Setup: return make.operator()<TSetupRecord>();
    case rid::MulRk:
    case rid::MulBlank: return make.operator()<TMultipleValueRecord>();
    case rid::ObProj: return make.operator()<TObProjRecord>();
    case rid::BookBool: return make.operator()<TBookBoolRecord>();
    case rid::XF: return make.operator()<TXFRecord>();
    case rid::MergedCells:
    case rid::CondFmt:
    case rid::DVal: return make.operator()<TRangeRecord>();
    case rid::DrawingGroup:
    case rid::Drawing: return make.operator()<TXlsEscherRecord>();
    case rid::SST: return make.operator()<TSSTRecord>();
    case rid::LabelSST: return make.operator()<TLabelSSTRecord>();
    case rid::SupBook: return make.operator()<TSupBookRecord>();
    case rid::CF: return make.operator()<TCFRecord>();
    case rid::TXO: return make.operator()<TTXORecord>();
    case rid::HLink: return make.operator()<THLinkRecord>();
    case rid::CodeName: return make.operator()<TCodeNameRecord>();
    case rid::Dimensions: return make.operator()<TDimensionsRecord>();
    case rid::Blank: return make.operator()<TBlankRecord>();
    case rid::Number: return make.operator()<TNumberRecord>();
    case rid::Label: return make.operator()<TLabelRecord>();
    case rid::BoolErr: return make.operator()<TBoolErrRecord>();
    case rid::String: return make.operator()<TStringRecord>();
    case rid::Row: return make.operator()<TRowRecord>();
    case rid::Array: return make.operator()<TArrayRecord>();
    case rid::DefRowHeight: return make.operator()<TDefRowHeightRecord>();
    case rid::Table: return make.operator()<TTableRecord>();
    case rid::Window2: return make.operator()<TWindow2Record>();
    case rid::RK: return make.operator()<TRKRecord>();
    case rid::Style: return make.operator()<TStyleRecord>();
    case rid::Format: return make.operator()<TFormatRecord>();
    case rid::ShrFmla: return make.operator()<TShrFmlaRecord>();
    case rid::QuickTip: return make.operator()<TScreenTipRecord>();
    case rid::BOF: return make.operator()<TBOFRecord>();
    case rid::ChartBegin:
    case rid::ChartEnd:
    case rid::ChartAI: return make.operator()<TChartRecord>();
    case 0x0059:
    case 0x005A:
    case rid::Index:
    case 0x00D7:
    case rid::DrawingSelection:
    case rid::ExtSST:
    case rid::RecalcId:
    case 0x1060: return make.operator()<TIgnoreRecord>();
    // An id without a class of its own keeps its payload as plain bytes and can be written back
    // unchanged.
    default: return make.operator()<TBaseRecord>();
  }
}

// ---- TRecordReader

bool TRecordReader::PeekHeader(uint16_t& id) const {
  // ReadOne checks the length before it advances, so FPos does not pass FSize and the unsigned
  // difference cannot wrap. On false, id is left as it was, which is how PeekId comes to return 0.
  if (FSize - FPos < 4) return false;
  id = ReadU16(FData + FPos);
  return true;
}

bool TRecordReader::HasRecord() const {
  uint16_t id = 0;
  // An id of 0 counts as the end, so zero padding behind the last record is not taken for more
  // records.
  return PeekHeader(id) && id != 0;
}

uint16_t TRecordReader::PeekId() const {
  uint16_t id = 0;
  PeekHeader(id);
  return id;
}

std::unique_ptr<TBaseRecord> TRecordReader::ReadOne() {
  if (FSize - FPos < 4) RaiseXls(msg::ErrorReading);
  const uint16_t id = ReadU16(FData + FPos);
  const uint16_t size = ReadU16(FData + FPos + 2);
  // Four bytes are known to be there, so the subtraction cannot wrap. With 20 bytes left, a size
  // of 16 passes and 17 raises an error before anything is copied.
  if (FSize - FPos - 4 < size) RaiseXls(msg::ErrorReading);
  std::vector<uint8_t> data(FData + FPos + 4, FData + FPos + 4 + size);
  FPos += 4 + size;
  // FilePass marks an encrypted workbook, whose following payloads could not be interpreted.
  if (id == rid::FilePass) RaiseXls(msg::PasswordProtected);
  auto record = CreateRecord(id, std::move(data));
  // A BOF payload under four bytes raises the reading error inside Version() instead.
  if (id == rid::BOF && static_cast<TBOFRecord&>(*record).Version() != TBOFRecord::Biff8) RaiseXls(msg::InvalidVersion);
  return record;
}

// Returns one record with what hangs on it and leaves FPos at the next independent record.
std::unique_ptr<TBaseRecord> TRecordReader::Read() {
  auto record = ReadOne();
  const uint16_t id = record->Id();
  uint16_t next = 0;
  // Continuations chain behind the record they continue, however many there are.
  while (PeekHeader(next) && next == rid::Continue) {
    // ReadOne and not Read, or the first Continue would collect the ones behind it as its own.
    auto c = ReadOne();
    record->AddContinue(std::unique_ptr<TContinueRecord>(static_cast<TContinueRecord*>(c.release())));
  }
  if (!PeekHeader(next)) return record;
  const bool mayPrecedeString = id == rid::Formula || id == rid::ShrFmla || id == rid::Array || id == rid::Table;
  // A String record carries the text result of a formula, so it is refused behind other kinds.
  // Where allowed it is not attached; the next Read returns it.
  if (next == rid::String && !mayPrecedeString) RaiseXls(msg::ErrorReading);
  if (id == rid::Formula && (next == rid::Array || next == rid::Table)) {
    auto& formula = static_cast<TFormulaRecord&>(*record);
    // The recursive call lets the trailer bring its own Continue records. For Formula, Array,
    // String, the inner call finds the String behind an Array, accepts it and leaves it unread.
    formula.AddTrailer(Read());
  } else if (id == rid::HLink && next == rid::QuickTip) {
    static_cast<THLinkRecord&>(*record).SetQuickTip(Read());
  }
  return record;
}

}  // namespace exporter
