// BIFF8 records: the record object, its class tree, record lists and the reader.
//
// A record on the stream is a 4-byte header and its data:
//   offset 0  id    (16 bit)
//   offset 2  size  (16 bit, at most 8224 data bytes in what we write)
//   offset 4  data  (size bytes)
// A record whose data goes on in CONTINUE (0x003C) records carries them as its
// continuation chain; the chain is written right after it. The class of a record
// object follows from its id (CreateRecord); every class keeps the data bytes as
// read, so a record the model does not interpret is written back byte for byte.
// Typed accessors of the specialised classes read and write their fields in place,
// at the named offsets below. Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace exporter {

// Record ids the model knows by name.
namespace rid {
inline constexpr uint16_t Formula = 0x0006, Eof = 0x000A, Precision = 0x000E, RefMode = 0x000F, Header = 0x0014,
                          Footer = 0x0015, ExternSheet = 0x0017, Name = 0x0018, VPageBreak = 0x001A,
                          HPageBreak = 0x001B, Note = 0x001C, DateMode = 0x0022, ExternName = 0x0023,
                          ExternName2 = 0x0223, LeftMargin = 0x0026, BottomMargin = 0x0029, PrintGridLines = 0x002B,
                          FilePass = 0x002F, Font = 0x0031, Continue = 0x003C, Window1 = 0x003D, Pane = 0x0041,
                          Pls = 0x004D, DefColWidth = 0x0055, Obj = 0x005D, ColInfo = 0x007D, Guts = 0x0080,
                          WsBool = 0x0081, BoundSheet = 0x0085, Palette = 0x0092, StandardWidth = 0x0099, Scl = 0x00A0,
                          Setup = 0x00A1, MulRk = 0x00BD, MulBlank = 0x00BE, ObProj = 0x00D3, BookBool = 0x00DA,
                          XF = 0x00E0, MergedCells = 0x00E5, DrawingGroup = 0x00EB, Drawing = 0x00EC,
                          DrawingSelection = 0x00ED, SST = 0x00FC, LabelSST = 0x00FD, ExtSST = 0x00FF, SupBook = 0x01AE,
                          CondFmt = 0x01B0, CF = 0x01B1, DVal = 0x01B2, TXO = 0x01B6, HLink = 0x01B8, CodeName = 0x01BA,
                          RecalcId = 0x01C1, Dimensions = 0x0200, Blank = 0x0201, Number = 0x0203, Label = 0x0204,
                          BoolErr = 0x0205, String = 0x0207, Row = 0x0208, Index = 0x020B, Array = 0x0221,
                          DefRowHeight = 0x0225, Table = 0x0236, Window2 = 0x023E, RK = 0x027E, Style = 0x0293,
                          Format = 0x041E, ShrFmla = 0x04BC, QuickTip = 0x0800, BOF = 0x0809, ChartBegin = 0x1033,
                          ChartEnd = 0x1034, ChartAI = 0x1051;
}  // namespace rid

// Largest data part of a record we write; longer data goes on in CONTINUE records.
inline constexpr size_t MaxRecordData = 8224;

// Collects the bytes of a stream being written and knows the stream position.
// A counting sink keeps no bytes: the same writing logic then yields exact sizes.
// A sink given a spill hands its bytes on to it whenever it holds about a
// megabyte (and at Flush), so that a long stream is not kept whole.
class TByteSink {
 public:
  using TSpill = std::function<void(const uint8_t* data, size_t size)>;
  explicit TByteSink(bool countOnly = false) : FCountOnly(countOnly) {}
  explicit TByteSink(TSpill spill) : FCountOnly(false), FSpill(std::move(spill)) {}
  // Hands the bytes kept to the spill (none without one).
  void Flush();
  void Append(const void* data, size_t size);
  void AppendU16(uint16_t v);
  void AppendU32(uint32_t v);
  void WriteRecord(uint16_t id, const uint8_t* data, size_t size);
  uint64_t Position() const { return FPosition; }
  std::vector<uint8_t>& Bytes() { return FBytes; }

 private:
  bool FCountOnly;
  TSpill FSpill;
  uint64_t FPosition = 0;
  std::vector<uint8_t> FBytes;
};

class TContinueRecord;

class TBaseRecord {
 public:
  TBaseRecord(uint16_t id, std::vector<uint8_t> data);
  TBaseRecord(const TBaseRecord& other);  // deep: copies the continuation chain
  TBaseRecord& operator=(const TBaseRecord&) = delete;
  virtual ~TBaseRecord();

  uint16_t Id() const { return FId; }
  const std::vector<uint8_t>& Data() const { return FData; }
  std::vector<uint8_t>& Data() { return FData; }

  // Continuation chain, in stream order.
  size_t ContinueCount() const { return FContinues.size(); }
  const TContinueRecord& ContinueAt(size_t i) const { return *FContinues[i]; }
  void AddContinue(std::unique_ptr<TContinueRecord> record);
  void ClearContinues();
  // The data of this record followed by the data of its whole chain.
  std::vector<uint8_t> JoinedData() const;

  std::unique_ptr<TBaseRecord> CopyTo() const { return Clone(); }
  virtual void Write(TByteSink& sink) const;
  virtual uint64_t TotalSize() const;  // with headers, the chain included
  uint64_t TotalSizeNoHeaders() const;

 protected:
  virtual std::unique_ptr<TBaseRecord> Clone() const { return std::make_unique<TBaseRecord>(*this); }
  void WriteContinues(TByteSink& sink) const;
  uint64_t ContinuesSize() const;
  void NeedData(size_t size) const;  // fails with the reading error when data is shorter

  uint16_t FId;
  std::vector<uint8_t> FData;
  std::vector<std::unique_ptr<TContinueRecord>> FContinues;
};

// Gives a record class its own deep copy.
template <class Self, class Base = TBaseRecord>
class TRecordOf : public Base {
 public:
  using Base::Base;

 protected:
  std::unique_ptr<TBaseRecord> Clone() const override {
    return std::make_unique<Self>(static_cast<const Self&>(*this));
  }
};

class TContinueRecord : public TRecordOf<TContinueRecord> {
 public:
  using TRecordOf::TRecordOf;
};

#define ZINDO_XLS_PLAIN_RECORD(Name)    \
  class Name : public TRecordOf<Name> { \
   public:                              \
    using TRecordOf::TRecordOf;         \
  }

// Records dropped on load; they are recomputed or left out on save.
ZINDO_XLS_PLAIN_RECORD(TIgnoreRecord);
ZINDO_XLS_PLAIN_RECORD(TDimensionsRecord);
ZINDO_XLS_PLAIN_RECORD(TStringRecord);
ZINDO_XLS_PLAIN_RECORD(TSCLRecord);
ZINDO_XLS_PLAIN_RECORD(TDefColWidthRecord);
ZINDO_XLS_PLAIN_RECORD(TStandardWidthRecord);
ZINDO_XLS_PLAIN_RECORD(TDefRowHeightRecord);
ZINDO_XLS_PLAIN_RECORD(TPageHeaderFooterRecord);
ZINDO_XLS_PLAIN_RECORD(TPrintGridLinesRecord);
ZINDO_XLS_PLAIN_RECORD(TMarginRecord);
ZINDO_XLS_PLAIN_RECORD(TPlsRecord);
ZINDO_XLS_PLAIN_RECORD(T1904Record);
ZINDO_XLS_PLAIN_RECORD(TRefModeRecord);
ZINDO_XLS_PLAIN_RECORD(TPrecisionRecord);
ZINDO_XLS_PLAIN_RECORD(TBookBoolRecord);
ZINDO_XLS_PLAIN_RECORD(TEOFRecord);
ZINDO_XLS_PLAIN_RECORD(TObjRecord);
ZINDO_XLS_PLAIN_RECORD(TTXORecord);
ZINDO_XLS_PLAIN_RECORD(TSSTRecord);
ZINDO_XLS_PLAIN_RECORD(TObProjRecord);
ZINDO_XLS_PLAIN_RECORD(TRangeRecord);
ZINDO_XLS_PLAIN_RECORD(TPaneRecord);
ZINDO_XLS_PLAIN_RECORD(TTableRecord);
ZINDO_XLS_PLAIN_RECORD(TArrayRecord);
ZINDO_XLS_PLAIN_RECORD(TShrFmlaRecord);
ZINDO_XLS_PLAIN_RECORD(TStyleRecord);
ZINDO_XLS_PLAIN_RECORD(THPageBreakRecord);
ZINDO_XLS_PLAIN_RECORD(TVPageBreakRecord);
ZINDO_XLS_PLAIN_RECORD(TScreenTipRecord);
ZINDO_XLS_PLAIN_RECORD(TExternNameRecord);
ZINDO_XLS_PLAIN_RECORD(TExternSheetRecord);
ZINDO_XLS_PLAIN_RECORD(TMultipleValueRecord);
ZINDO_XLS_PLAIN_RECORD(TCFRecord);
ZINDO_XLS_PLAIN_RECORD(TChartRecord);
ZINDO_XLS_PLAIN_RECORD(TXlsEscherRecord);
ZINDO_XLS_PLAIN_RECORD(TPaletteRecord);
ZINDO_XLS_PLAIN_RECORD(TXFRecord);
ZINDO_XLS_PLAIN_RECORD(TFontRecord);

#undef ZINDO_XLS_PLAIN_RECORD

// BOF: version and section type.
//   0 version (0x0600 for BIFF8)   2 type   4 build   6 year   8 history   12 lowest version
class TBOFRecord : public TRecordOf<TBOFRecord> {
 public:
  using TRecordOf::TRecordOf;
  static constexpr uint16_t Biff8 = 0x0600;
  static constexpr uint16_t Globals = 0x0005, Worksheet = 0x0010, Chart = 0x0020;
  uint16_t Version() const;
  uint16_t SectionType() const;
};

// BOUNDSHEET: 0 position of the sheet's BOF (32 bit)  4 visibility  5 sheet type  6 name
class TBoundSheetRecord : public TRecordOf<TBoundSheetRecord> {
 public:
  using TRecordOf::TRecordOf;
  static std::unique_ptr<TBoundSheetRecord> Create(const std::u16string& name, uint16_t options);
  uint32_t Position() const;
  void SetPosition(uint32_t position);
  uint16_t Options() const;
  bool Visible() const { return (Options() & 0x03) == 0; }
  std::u16string SheetName() const;
};

// WINDOW1: 0 x  2 y  4 width  6 height  8 flags  10 active tab  12 first visible tab
//          14 selected tabs  16 tab ratio
class TWindow1Record : public TRecordOf<TWindow1Record> {
 public:
  using TRecordOf::TRecordOf;
  void SetActiveTab(uint16_t tab);
  void SetFirstTab(uint16_t tab);
  void SetSelectedTabs(uint16_t count);
  uint16_t ActiveTab() const;
};

// WINDOW2: 0 option flags (0x0200 selected, 0x0400 shown in the active window) ...
class TWindow2Record : public TRecordOf<TWindow2Record> {
 public:
  using TRecordOf::TRecordOf;
  static constexpr uint16_t Selected = 0x0200, Active = 0x0400;
  TWindow2Record(const TWindow2Record& other);  // a copy is neither selected nor active
  uint16_t Options() const;
  void SetOptions(uint16_t options);
};

// SETUP: 0 paper  2 scale  4 start page  6 fit width  8 fit height  10 flags ...
class TSetupRecord : public TRecordOf<TSetupRecord> {
 public:
  using TRecordOf::TRecordOf;
  uint16_t Scale() const;
  void SetScale(uint16_t scale);
  uint16_t Flags() const;
  void SetFlags(uint16_t flags);
};

// WSBOOL: 0 flags (0x0040 summary rows below detail, 0x0080 summary columns right ...)
class TWsBoolRecord : public TRecordOf<TWsBoolRecord> {
 public:
  using TRecordOf::TRecordOf;
  uint16_t Flags() const;
  void SetFlags(uint16_t flags);
};

// GUTS: 0 row gutter  2 column gutter  4 row outline levels  6 column outline levels
class TGutsRecord : public TRecordOf<TGutsRecord> {
 public:
  using TRecordOf::TRecordOf;
  void SetLevels(uint16_t rowLevels, uint16_t colLevels);
};

// CODENAME: the VBA code name as a BIFF8 string with a 16-bit count.
class TCodeNameRecord : public TRecordOf<TCodeNameRecord> {
 public:
  using TRecordOf::TRecordOf;
  static std::unique_ptr<TCodeNameRecord> Create(const std::u16string& name);
  std::u16string CodeName() const;
};

// NAME: 0 options  2 key  3 name length  4 formula size  6 reserved  8 sheet (1-based, 0 global)
class TNameRecord : public TRecordOf<TNameRecord> {
 public:
  using TRecordOf::TRecordOf;
  uint16_t SheetIndex() const;  // 0 when the data is too short to hold one
  void SetSheetIndex(uint16_t sheet);
};

// SUPBOOK: 0 sheet count  2 0x0401 for the workbook's own sheets, else the URL length ...
class TSupBookRecord : public TRecordOf<TSupBookRecord> {
 public:
  using TRecordOf::TRecordOf;
  static constexpr uint16_t InternalMark = 0x0401;
  static std::unique_ptr<TSupBookRecord> CreateInternal(uint16_t sheetCount);
  bool IsInternal() const;
  void SetSheetCount(uint16_t count);
};

// COLINFO: 0 first column  2 last column  4 width  6 format index  8 options  10 reserved
class TColInfoRecord : public TRecordOf<TColInfoRecord> {
 public:
  using TRecordOf::TRecordOf;
  uint16_t FirstColumn() const;
  uint16_t LastColumn() const;
  uint16_t FormatIndex() const;
  uint16_t Options() const;
};

// FORMAT: 0 format index  2 text (16-bit count)
class TFormatRecord : public TRecordOf<TFormatRecord> {
 public:
  using TRecordOf::TRecordOf;
  static std::unique_ptr<TFormatRecord> Create(uint16_t index, const std::u16string& text);
  uint16_t FormatIndex() const;
  std::u16string Text() const;
};

// HLINK, with its QUICKTIP record attached.
class THLinkRecord : public TRecordOf<THLinkRecord> {
 public:
  using TRecordOf::TRecordOf;
  THLinkRecord(const THLinkRecord& other);
  void SetQuickTip(std::unique_ptr<TBaseRecord> tip) { FQuickTip = std::move(tip); }
  void Write(TByteSink& sink) const override;
  uint64_t TotalSize() const override;

 private:
  std::unique_ptr<TBaseRecord> FQuickTip;
};

// An ordered list that owns its records; writing it writes them in order.
class TBaseRecordList {
 public:
  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  TBaseRecord& operator[](size_t i) const { return *FItems[i]; }
  TBaseRecord& Add(std::unique_ptr<TBaseRecord> record);
  TBaseRecord& Insert(size_t index, std::unique_ptr<TBaseRecord> record);
  void Delete(size_t index);
  std::unique_ptr<TBaseRecord> Extract(size_t index);
  void Clear() { FItems.clear(); }
  // Index of the first record with this id, or -1.
  int IndexOfId(uint16_t id) const;
  void CopyFrom(const TBaseRecordList& other);
  void SortBy(bool (*less)(const TBaseRecord&, const TBaseRecord&));
  uint64_t TotalSize() const;
  void Write(TByteSink& sink) const;

 private:
  std::vector<std::unique_ptr<TBaseRecord>> FItems;
};

// Stands in a list for a whole other list (the FONT, FORMAT and XF lists inside the
// miscellaneous records of the globals): writing it writes that list.
class TSubListRecord : public TRecordOf<TSubListRecord> {
 public:
  explicit TSubListRecord(const TBaseRecordList& list) : TRecordOf(0, {}), FList(&list) {}
  const TBaseRecordList& List() const { return *FList; }
  void Write(TByteSink& sink) const override { FList->Write(sink); }
  uint64_t TotalSize() const override { return FList->TotalSize(); }

 private:
  const TBaseRecordList* FList;
};

// The record object for an id and its data (the class table of the loader).
std::unique_ptr<TBaseRecord> CreateRecord(uint16_t id, std::vector<uint8_t> data);

// Reads records from the bytes of a "Workbook" stream (borrowed; they outlive it).
class TRecordReader {
 public:
  TRecordReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  // True when a whole header is left and its id is not 0 (the padding of a stream).
  bool HasRecord() const;
  uint16_t PeekId() const;
  // Reads one record with what belongs to it (CONTINUE chain, the ARRAY or TABLE of a
  // formula, the QUICKTIP of a hyperlink); fails on FILEPASS, a BOF of another
  // version, a STRING in the wrong place and short data.
  std::unique_ptr<TBaseRecord> Read();
  size_t Position() const { return FPos; }

 private:
  std::unique_ptr<TBaseRecord> ReadOne();
  bool PeekHeader(uint16_t& id) const;

  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

}  // namespace exporter
