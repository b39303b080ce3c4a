// The in-memory workbook: the globals section and the sheets of a "Workbook" stream.
//
// Loading reads the BIFF8 records of the stream and puts each where it belongs (the
// globals' own lists, a worksheet's cell store, or the list of records kept as they
// are); saving writes the globals and then every sheet, with each BOUNDSHEET
// record's position set to the stream offset of its sheet's BOF. Positions come from
// exact section sizes computed before anything is written, and are checked against
// what was written. Records the model does not interpret are written back byte for
// byte, in their order; drawings (MSODRAWINGGROUP, MSODRAWING, OBJ, TXO and embedded
// chart sections) are kept as read, and shared formulas are expanded into the
// formulas that use them when a worksheet is loaded. Stream layout of a section:
//   globals:   BOF, the other records (with the FONT, FORMAT and XF lists where their
//              first record was), BOUNDSHEET..., SUPBOOK/EXTERNNAME..., EXTERNSHEET,
//              NAME..., MSODRAWINGGROUP..., SST + CONTINUE..., EXTSST, EOF
//   worksheet: BOF, records before WINDOW2, page breaks, COLINFO, DIMENSIONS, ROW blocks
//              and cells, drawing, NOTE, records from WINDOW2 on, merged cells and
//              conditional formats, HLINK, CODENAME, EOF
// Not thread-safe: a workbook belongs to one export at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/xls/BaseRecords.h"
#include "export/xls/CellFormat.h"
#include "export/xls/Cells.h"
#include "export/xls/FormulaContext.h"
#include "export/xls/SST.h"

namespace exporter {

// Sheet names in BOUNDSHEET order, and the names made from a base ("Sheet", "Sheet2" ...).
class TSheetNameList {
 public:
  size_t Count() const { return FNames.size(); }
  const std::u16string& operator[](size_t i) const { return FNames[i]; }
  int IndexOf(const std::u16string& name) const;  // exact comparison
  void Add(const std::u16string& name);
  void Insert(size_t index, const std::u16string& name);
  void Rename(size_t index, const std::u16string& name);
  void Clear();
  // A name not in the list: the base itself when none was made from it yet, else the
  // base and the next number after the last one made.
  std::u16string MakeName(const std::u16string& base);

 private:
  std::vector<std::u16string> FNames;
  std::map<std::u16string, int> FLastMade;  // -1: nothing made yet, 0: the base itself
};

class TWorkbookGlobals : public TFormulaContext {
 public:
  TWorkbookGlobals() = default;
  TWorkbookGlobals(const TWorkbookGlobals&) = delete;
  TWorkbookGlobals& operator=(const TWorkbookGlobals&) = delete;

  void Clear();
  // Reads the section's records up to and including its EOF.
  void Load(TRecordReader& reader, std::unique_ptr<TBaseRecord> bof);
  uint64_t TotalSize() const;
  void Save(TByteSink& sink) const;

  TSST& SST() { return FSST; }
  TXlsFormats& Formats() { return FFormats; }
  const TXlsFormats& Formats() const { return FFormats; }
  TBaseRecordList& Misc() { return FMisc; }
  TBaseRecordList& Names() { return FNames; }
  TBaseRecordList& DrawingGroup() { return FDrawingGroup; }
  TSheetNameList& SheetNames() { return FSheetNames; }
  size_t BoundSheetCount() const { return FBoundSheets.Count(); }
  TBoundSheetRecord& BoundSheet(size_t i) { return static_cast<TBoundSheetRecord&>(FBoundSheets[i]); }
  void InsertBoundSheet(size_t index, std::unique_ptr<TBoundSheetRecord> record);
  void ReplaceBoundSheet(size_t index, std::unique_ptr<TBoundSheetRecord> record);
  TWindow1Record* Window1() const { return FWindow1; }
  bool HasMacros() const { return FHasMacros; }
  bool Is1904() const;

  // External-sheet table (EXTERNSHEET entries) and the SUPBOOK records.
  struct TExternSheet {
    uint16_t SupBook, First, Last;
  };
  const std::vector<TExternSheet>& ExternSheets() const { return FExternSheets; }
  size_t SupBookCount() const;
  // Sheet indexes at or after position shift by count (sheets inserted there).
  void ShiftSheetReferences(int position, int count);

  // Palette entries 1-56 as 0xRRGGBB; setting one adds a PALETTE record when missing.
  uint32_t PaletteColor(int index) const;
  void SetPaletteColor(int index, uint32_t rgb);

  // TFormulaContext
  int SheetIndex(const std::string& name) const override;
  uint16_t ExternSheetIndex(int firstSheet, int lastSheet) override;

 private:
  void LoadRecord(std::unique_ptr<TBaseRecord> record);
  void AddMisc(std::unique_ptr<TBaseRecord> record);
  std::vector<uint8_t> ExternSheetData() const;
  void WriteReferences(TByteSink& sink) const;
  uint64_t ReferencesSize() const;

  std::unique_ptr<TBaseRecord> FBOF, FEOF;
  TBaseRecordList FMisc;
  TXlsFormats FFormats;
  bool FFontsPlaced = false, FFormatsPlaced = false, FXFsPlaced = false;
  TBaseRecordList FBoundSheets;
  TSheetNameList FSheetNames;
  TSST FSST;
  TBaseRecordList FReferences;  // SUPBOOK and EXTERNNAME in file order
  std::vector<TExternSheet> FExternSheets;
  TBaseRecordList FNames;
  TBaseRecordList FDrawingGroup;
  TWindow1Record* FWindow1 = nullptr;
  TBaseRecord* FDateMode = nullptr;
  TBaseRecord* FBookBool = nullptr;
  TBaseRecord* FPrecision = nullptr;
  TBaseRecord* FPalette = nullptr;
  size_t FPalettePos = 0;  // in FMisc: after the last XF or STYLE record
  bool FHasMacros = false;
  std::u16string FCodeName;
};

class TSheet {
 public:
  virtual ~TSheet() = default;
  virtual void Load(TRecordReader& reader, std::unique_ptr<TBaseRecord> bof, TWorkbookGlobals& globals) = 0;
  virtual uint64_t TotalSize() const = 0;
  virtual void Save(TByteSink& sink) const = 0;
  virtual void PrepareSave() {}
  // The sheet's WINDOW2 (nullptr when it has none).
  virtual TWindow2Record* Window2() const = 0;
  virtual bool IsWorksheet() const { return false; }
  virtual std::u16string CodeName() const { return {}; }
  virtual void SetCodeName(const std::u16string&) {}
};

// A chart sheet or a sheet of another kind: its records as read, BOF to EOF.
class TRawSheet : public TSheet {
 public:
  void Load(TRecordReader& reader, std::unique_ptr<TBaseRecord> bof, TWorkbookGlobals& globals) override;
  uint64_t TotalSize() const override { return FRecords.TotalSize(); }
  void Save(TByteSink& sink) const override { FRecords.Write(sink); }
  TWindow2Record* Window2() const override;

 private:
  TBaseRecordList FRecords;
};

class TXlsChartSheet : public TRawSheet {};
class TXlsUnsupportedSheet : public TRawSheet {};

class TWorkSheet : public TSheet {
 public:
  explicit TWorkSheet(TWorkbookGlobals& globals);
  void Load(TRecordReader& reader, std::unique_ptr<TBaseRecord> bof, TWorkbookGlobals& globals) override;
  // An empty worksheet from XLSEMPTYWSHEET.
  void LoadEmpty();
  void Clear();
  uint64_t TotalSize() const override;
  void Save(TByteSink& sink) const override;
  void PrepareSave() override;
  TWindow2Record* Window2() const override { return FWindow2; }
  bool IsWorksheet() const override { return true; }
  std::u16string CodeName() const override;
  void SetCodeName(const std::u16string& name) override;

  TCells& Cells() { return FCells; }
  const TCells& Cells() const { return FCells; }
  TBaseRecordList& ColInfos() { return FColInfos; }
  TBaseRecordList& Ranges() { return FRanges; }
  TBaseRecordList& Drawing() { return FDrawing; }
  TBaseRecordList& Notes() { return FNotes; }
  TSetupRecord* Setup() const { return FSetup; }
  TWsBoolRecord* WsBool() const { return FWsBool; }
  TWindow2Record* Window2Record() const { return FWindow2; }
  // Adds a merged range (first and last row and column, 0-based).
  void AddMergedCells(uint16_t firstRow, uint16_t lastRow, uint16_t firstColumn, uint16_t lastColumn);
  uint32_t DefaultColumnWidth() const { return FDefColWidth; }
  uint16_t DefaultRowHeight() const { return FDefRowHeight; }
  void SetOutlineChanged() { FOutlineChanged = true; }

  struct TUsedRange {
    uint32_t FirstRow = 0, LastRowPlusOne = 0;
    uint16_t FirstColumn = 0, LastColumnPlusOne = 0;
  };
  // As read from DIMENSIONS.
  const TUsedRange& LoadedRange() const { return FLoadedRange; }

 private:
  void Remember(TBaseRecord& record);
  void LoadSection(TRecordReader& reader);
  void ReadNested(TRecordReader& reader, std::unique_ptr<TBaseRecord> bof);

  TWorkbookGlobals& FGlobals;
  std::unique_ptr<TBaseRecord> FBOF, FEOF;
  TBaseRecordList FBefore, FAfter;
  TBaseRecordList FHPageBreaks, FVPageBreaks;
  TBaseRecordList FColInfos;
  TCells FCells;
  TBaseRecordList FDrawing, FNotes, FRanges, FHyperlinks;
  std::unique_ptr<TCodeNameRecord> FCodeName;
  TWindow2Record* FWindow2 = nullptr;
  TSetupRecord* FSetup = nullptr;
  TWsBoolRecord* FWsBool = nullptr;
  TBaseRecord* FScl = nullptr;
  TBaseRecord* FPane = nullptr;
  TGutsRecord* FGuts = nullptr;
  TBaseRecord* FPrintGridLines = nullptr;
  uint32_t FDefColWidth = 8 * 256;  // in 1/256 of a character
  bool FHasStandardWidth = false;
  uint16_t FDefRowHeight = 255;
  bool FOutlineChanged = false;
  TUsedRange FLoadedRange;
};

class TWorkbook {
 public:
  TWorkbook() = default;
  TWorkbook(const TWorkbook&) = delete;
  TWorkbook& operator=(const TWorkbook&) = delete;

  TWorkbookGlobals& Globals() { return FGlobals; }
  size_t SheetCount() const { return FSheets.size(); }
  TSheet& Sheet(size_t index) { return *FSheets[index]; }
  // nullptr when the sheet is not a worksheet or the index is out of range.
  TWorkSheet* WorkSheet(size_t index);
  std::string SheetName(size_t index) const;

  // The records of a "Workbook" stream.
  void LoadFromStream(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> SaveToStream();
  // The same bytes handed to spill in pieces of about a megabyte, in order.
  void SaveToStream(const TByteSink::TSpill& spill);

  // The template XLSEMPTYSHEET with sheets - 1 more empty worksheets after the first.
  void NewWorkbook(int sheets);
  // count empty worksheets at 0-based position (0 to the sheet count).
  void InsertSheets(int position, int count);
  void ClearSheet(int index);
  // Gives the sheet the name as StoredSheetName makes it.
  void RenameSheet(int index, const std::string& name);
  void SelectSheet(int index);
  // The name a sheet asked to be called name (UTF-8) gets: cut to 31 characters,
  // each of / \ ? [ ] * as "_" and ":" as ".". InvalidStringRecord from 256 on.
  static std::u16string StoredSheetName(const std::string& name);

 private:
  void Clear();
  void CheckIndex(int index) const;
  void PrepareSave();
  // Prepares the save and sets each sheet's place in the stream (starts); returns
  // the stream's size.
  uint64_t PlaceSheets(std::vector<uint64_t>& starts);
  void SaveSections(TByteSink& sink, const std::vector<uint64_t>& starts, uint64_t end);

  TWorkbookGlobals FGlobals;
  std::vector<std::unique_ptr<TSheet>> FSheets;
};

}  // namespace exporter
