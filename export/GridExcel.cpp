#include "export/GridExcel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <system_error>

#include "export/GridExcelCells.h"
#include "export/GridExcelSource.h"
#include "export/SavedText.h"
#include "export/xls/FormulaParser.h"
#include "export/xls/XLSFile.h"
#include "export/xls/XlsError.h"
#include "export/xls/XlsText.h"
#include "platform/core/CodePage.h"
#include "platform/core/Format.h"
#include "platform/core/Locale.h"

namespace exporter {

namespace {

namespace fs = std::filesystem;

// SETUP flags and WSBOOL / WINDOW2 bits the export sets.
constexpr uint16_t SetupPortrait = 0x0002, SetupNoPrinterSettings = 0x0004;
constexpr uint16_t WsBoolRowSumsBelow = 0x0040, WsBoolColSumsRight = 0x0080;
constexpr uint16_t Window2GridLines = 0x0002;

constexpr uint16_t Flag(uint16_t flags, uint16_t bit, bool on) {
  return static_cast<uint16_t>(on ? flags | bit : flags & ~bit);
}

std::string ToUtf8(std::string_view ansi) { return platform::AnsiCodePage().ToUtf8(ansi); }

// Line breaks as the workbook shows them: CR LF and a lone CR become LF.
std::string WorkbookText(std::string text) {
  // Only a text that begins with the RTF mark is converted, and before the loop, so that line
  // breaks from the conversion are unified too.
  if (text.rfind("{\\rtf", 0) == 0) text = RichTextToPlain(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

uint8_t BorderStyle(int width) { return width <= 0 ? 0 : width == 1 ? 1 : width == 2 ? 2 : 5; }

void CheckAddress(int row, int column) {
  if (row < 0 || row > TCells::MaxRow) RaiseXls(msg::InvalidRow, {row});
  if (column < 0 || column > TCells::MaxColumn) RaiseXls(msg::InvalidColumn, {column});
}

// The format a cell starts from: its own, else its row's, else its column's, else
// the default cell format.
uint16_t StartingFormat(const TCells& cells, int row, int column) {
  const int own = cells.CellFormat(row, column);
  if (own >= 0) return static_cast<uint16_t>(own);
  const int rowFormat = cells.RowFormat(row);
  if (rowFormat > 0) return static_cast<uint16_t>(rowFormat);
  const int columnFormat = cells.ColumnFormat(column);
  if (columnFormat >= 0) return static_cast<uint16_t>(columnFormat);
  return TXlsFormats::DefaultXF;
}

class TSheetWriter {
 public:
  // reader: the typing of cell texts; nullptr when the export types nothing.
  TSheetWriter(TXLSFile& file, TGridExcelSource& source, const TGridExcelIO& io, const TTypedTextReader* reader)
      : FGlobals(file.Workbook().Globals()),
        FSheet(file.ActiveWorkSheet()),
        FSource(source),
        FIO(io),
        FOptions(io.Options()),
        FReader(reader),
        FFormatCache(FGlobals.Formats()) {}

  void Write();

 private:
  void SetUpSheet();
  void WriteCell(int realCol, int gridRow, int row, int column);
  void ApplyLook(TCellFormat& format, const TGridCellLook& look) const;
  // XF records do not change while a sheet is written; each is decoded once.
  const TCellFormat& StartFormat(uint16_t xf) {
    auto found = FStartFormats.find(xf);
    if (found == FStartFormats.end()) found = FStartFormats.emplace(xf, FGlobals.Formats().GetFormat(xf)).first;
    return found->second;
  }

  TWorkbookGlobals& FGlobals;
  TWorkSheet& FSheet;
  TGridExcelSource& FSource;
  const TGridExcelIO& FIO;
  const TGridIOOptions& FOptions;
  const TTypedTextReader* FReader;
  TFormatCache FFormatCache;
  std::map<uint16_t, TCellFormat> FStartFormats;
  struct TLastFormat {
    uint16_t StartXF;
    std::optional<TGridCellLook> Look;
    bool Wrap;
    TCellFormat Format;
    std::optional<uint16_t> XF;  // once added to the workbook
  };
  std::optional<TLastFormat> FLast;
};

void TSheetWriter::SetUpSheet() {
  if (FOptions.ExportPrintOptions) {
    if (TSetupRecord* setup = FSheet.Setup()) {
      setup->SetScale(100);
      // While this bit is set, Excel takes the record's scale and orientation as undefined.
      uint16_t flags = Flag(setup->Flags(), SetupNoPrinterSettings, false);
      setup->SetFlags(Flag(flags, SetupPortrait, FSource.PrintsPortrait()));
    }
  }
  if (TWsBoolRecord* wsBool = FSheet.WsBool()) {
    const bool below = FOptions.ExportSummaryRowsBelowDetail;
    wsBool->SetFlags(Flag(Flag(wsBool->Flags(), WsBoolRowSumsBelow, below), WsBoolColSumsRight, below));
  }
  if (TWindow2Record* window = FSheet.Window2Record())
    window->SetOptions(Flag(window->Options(), Window2GridLines, FOptions.ExportShowGridLines));
}

void TSheetWriter::Write() {
  SetUpSheet();
  const bool allColumns = FOptions.ExportHiddenColumns;
  // With hidden columns, p is itself the real column; without them it is a position that
  // RealColumn translates. A ColCount of 5 and 2 hidden columns give 7 or 5 positions.
  const int positions = FSource.ColCount() + (allColumns ? FSource.HiddenColCount() : 0);
  FSource.Begin();
  for (int r = FIO.GridStartRow(); r < FSource.RowCount(); ++r) {
    FSource.Row(r);
    // The final -1 makes the row zero-based: grid row 1 with XlsStartRow 3 and GridStartRow 1
    // gives 1 + 3 - 1 - 1 = 2, the sheet's third row.
    const int row = r + FIO.XlsStartRow() - FIO.GridStartRow() - 1;
    for (int p = FIO.GridStartCol(); p < positions; ++p) {
      const int column = p + FIO.XlsStartCol() - FIO.GridStartCol() - 1;
      WriteCell(allColumns ? p : FSource.RealColumn(p), r, row, column);
    }
  }
  FSource.End();
}

// Font name, size, styles and the alignments are overwritten in any case. An unset colour or
// background, an angle without a rotation value and a border of width 0 leave what the starting
// format had.
void TSheetWriter::ApplyLook(TCellFormat& format, const TGridCellLook& look) const {
  format.Font.Name = Utf8ToUtf16(ToUtf8(look.FontName));
  format.Font.Height = FontTwips(look.FontHeight, look.PixelsPerInch);
  if (look.FontColor) format.Font.Color = NearestPaletteColor(FGlobals, *look.FontColor);
  format.Font.Bold = look.Bold;
  format.Font.Italic = look.Italic;
  format.Font.StrikeOut = look.StrikeOut;
  format.Font.Underline = look.Underline ? 1 : 0;
  if (look.Background) {
    if (*look.Background == 0xFFFFFF) {
      format.FillPattern = 1;
    } else {
      format.FillPattern = 2;
      format.PatternColor = NearestPaletteColor(FGlobals, *look.Background);
    }
  }
  format.HAlign = look.HorzAlign == TGridCellLook::Left ? 1 : look.HorzAlign == TGridCellLook::Right ? 3 : 2;
  format.VAlign = look.VertAlign == TGridCellLook::Top ? 0 : look.VertAlign == TGridCellLook::Middle ? 1 : 2;
  if (const auto rotation = RotationOf(look.Angle)) format.Rotation = *rotation;
  // The order must match that of look.Borders, since one index serves both.
  TCellBorder* sides[4] = {&format.Left, &format.Top, &format.Right, &format.Bottom};
  for (size_t i = 0; i < 4; ++i) {
    if (look.Borders[i].Width <= 0) continue;
    sides[i]->Style = BorderStyle(look.Borders[i].Width);
    sides[i]->Color = NearestPaletteColor(FGlobals, look.Borders[i].Color);
  }
  if (FOptions.ExportReadonlyCellsAsLocked) format.Locked = look.ReadOnly;
}

void TSheetWriter::WriteCell(int realCol, int gridRow, int row, int column) {
  CheckAddress(row, column);
  const TGridCellSpan span = FSource.Span(realCol, gridRow);
  if (span.Kind == TGridCellSpan::Hidden) return;
  TCells& cells = FSheet.Cells();
  const uint16_t startXF = StartingFormat(cells, row, column);
  const std::string text = WorkbookText(FSource.SavedText(realCol, gridRow));
  const bool wrap = text.find('\n') != std::string::npos;
  // The cells of a grid share a handful of looks: the format of the last one
  // is made again only when its starting format, look or wrap flag differ.
  std::optional<TGridCellLook> look;
  if (FOptions.ExportCellProperties || FOptions.ExportWordWrapped) look = FSource.Look(realCol, gridRow);
  if (!FLast || FLast->StartXF != startXF || FLast->Look != look || FLast->Wrap != wrap) {
    TCellFormat made = StartFormat(startXF);
    if (look) {
      if (FOptions.ExportCellProperties) ApplyLook(made, *look);
      if (FOptions.ExportWordWrapped && look->WordWrap) made.WrapText = true;
    }
    if (wrap) made.WrapText = true;
    FLast = TLastFormat{startXF, std::move(look), wrap, std::move(made), std::nullopt};
  }
  const TCellFormat& format = FLast->Format;

  if (!FOptions.ExportCellFormats) {
    cells.SetValue(row, column, TCellValue::Str(ToUtf8(text)), startXF);
  } else if (FOptions.ExportFormulas && !text.empty() && text[0] == '=') {
    const std::vector<uint8_t> expression = TParseString::Parse(ToUtf8(text), FGlobals);
    cells.SetFormula(row, column, expression, FFormatCache.Add(format));
  } else if (FReader) {
    AssignTypedText(FGlobals, cells, row, column, text, format, *FReader, &FFormatCache);
  } else {
    if (!FLast->XF) FLast->XF = FFormatCache.Add(format);
    cells.SetValue(row, column, TCellValue::Str(ToUtf8(text)), *FLast->XF);
  }

  if (span.Kind != TGridCellSpan::Base) return;
  const int lastRow = row + span.ExtraRows, lastColumn = column + span.ExtraCols;
  CheckAddress(lastRow, lastColumn);
  FSheet.AddMergedCells(static_cast<uint16_t>(row), static_cast<uint16_t>(lastRow), static_cast<uint16_t>(column),
                        static_cast<uint16_t>(lastColumn));
  const int baseXF = cells.CellFormat(row, column);
  const uint16_t xf = baseXF >= 0 ? static_cast<uint16_t>(baseXF) : FFormatCache.Add(format);
  for (int r = row; r <= lastRow; ++r)
    for (int c = column; c <= lastColumn; ++c)
      if (r != row || c != column) cells.SetFormat(r, c, xf);
}

// The sheet that will be renamed to name is looked for under the name it gets,
// so that a second export of a name that had to be mended finds its sheet again
// instead of making another one, whose renaming would then fail.
int FindSheet(TWorkbook& workbook, const std::string& name) {
  const std::u16string wanted = UpperCase(TWorkbook::StoredSheetName(name));
  for (size_t i = 0; i < workbook.SheetCount(); ++i)
    if (UpperCase(Utf8ToUtf16(workbook.SheetName(i))) == wanted) return static_cast<int>(i);
  return -1;
}

// A name beside the target that nothing else uses.
fs::path TemporaryName(const fs::path& target) {
  std::random_device random;
  std::error_code ec;
  for (;;) {
    fs::path candidate = target;
    candidate += ".zindo-" + std::to_string(random() % 1000000000u) + ".tmp";
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

std::string SystemText(int error) { return std::error_code(error, std::system_category()).message(); }

// Puts a file's bytes on the disk; 0, or the system's error number.
int SyncToDisk(const fs::path& path, bool folder) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// The folder must take a new file: where it cannot, the failure names the file
// asked for, not a temporary name made in that folder on the way.
void CheckFolder(const fs::path& target, const std::string& fileName) {
  const fs::path folder = target.parent_path();
  const char* name = folder.empty() ? "." : folder.c_str();
  struct stat info {};
  int error = 0;
  if (::stat(name, &info) != 0) {
    error = errno;
  } else if (!S_ISDIR(info.st_mode)) {
    error = ENOTDIR;
  } else if (::access(name, W_OK | X_OK) != 0) {
    error = errno;
  }
  if (error != 0) RaiseXls(msg::CannotCreateFile, {fileName, SystemText(error)});
}

// The workbook saved under a temporary name; a failure names the file asked for.
void SaveUnder(TXLSFile& file, const fs::path& temporary, const std::string& fileName) {
  try {
    file.SaveAs(temporary.string());
  } catch (const EXlsWriteError& error) {
    throw EXlsWriteError(platform::Format(msg::ErrorWritingFile, {fileName, error.Cause()}), error.Cause());
  } catch (const EOleError& error) {
    // The service's text ends with the system's reason after the name it tried.
    const std::string text = error.what();
    const size_t colon = text.rfind(": ");
    RaiseXls(msg::CannotCreateFile, {fileName, colon == std::string::npos ? text : text.substr(colon + 2)});
  }
}

// Writes the workbook under a temporary name and moves it over the file, so the old
// file stays whole until the new one is. The new bytes are on the disk before the
// name moves, so that a crash never leaves the name on a workbook not yet written.
void SaveReplacing(TXLSFile& file, const std::string& fileName) {
  std::error_code ec;
  fs::path target(fileName);
  // Through a link the file it points at is replaced, not the link.
  if (fs::is_symlink(target, ec)) target = fs::weakly_canonical(target, ec);
  const fs::file_status old = fs::status(target, ec);
  CheckFolder(target, fileName);
  const fs::path temporary = TemporaryName(target);
  SaveUnder(file, temporary, fileName);
  if (const int error = SyncToDisk(temporary, false)) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw EXlsWriteError(platform::Format(msg::ErrorWritingFile, {fileName, SystemText(error)}), SystemText(error));
  }
  if (fs::exists(old)) fs::permissions(temporary, old.permissions(), ec);
  // A file of several names is written in place, so that every name shows the new
  // workbook; the complete workbook is on disk before the old bytes are touched.
  if (fs::is_regular_file(old) && fs::hard_link_count(target, ec) > 1 && !ec) {
    fs::copy_file(temporary, target, fs::copy_options::overwrite_existing, ec);
    std::error_code ignored;
    fs::remove(temporary, ignored);
    if (ec) RaiseXls(msg::CantWriteFile, {fileName});
    return;
  }
  ec.clear();
  fs::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    RaiseXls(msg::CantWriteFile, {fileName});
  }
  // The rename is done; only its durability is at stake here.
  SyncToDisk(target.parent_path(), true);
}

}  // namespace

// Sets the locale at once so that FDateParser, which ExportXls dereferences, is filled from the
// start.
TGridExcelIO::TGridExcelIO() { SetLocale(platform::UserLocaleId()); }

TGridExcelIO::~TGridExcelIO() = default;

void TGridExcelIO::SetLocale(const std::string& localeId) {
  FLocale = platform::LocaleFormats(localeId);
  FLocaleId = localeId;
  FDateParser.reset();
}

void TGridExcelIO::ExportXls(const std::string& fileName, const std::string& sheetName, int insertMode, int selectSheet,
                             int position) {
  if (!FStringGrid) RaiseGridError(NoGridMessage);
  std::error_code ec;
  bool merge = fs::exists(fileName, ec);
  if (merge && FOptions.ExportOverwrite == omWarn) {
    const std::string question = platform::Format(FOptions.ExportOverwriteMessage, {fileName});
    if (!FConfirm || !FConfirm(question)) return;
  }
  // Overwriting starts a new workbook; the old file is replaced only by a saved one.
  if (FOptions.ExportOverwrite != omNever) merge = false;

  TXLSFile file;
  if (merge) {
    file.OpenFile(fileName);
    TWorkbook& workbook = file.Workbook();
    const int found = FindSheet(workbook, sheetName);
    if (found >= 0) {
      file.SetActiveSheet(found + 1);
      if (insertMode == 0) workbook.ClearSheet(found);
    } else {
      const int count = static_cast<int>(workbook.SheetCount());
      const int place = position >= 1 && position <= count ? position : count + 1;
      workbook.InsertSheets(place - 1, 1);
      file.SetActiveSheet(place);
    }
  } else {
    file.NewFile(1);
  }

  TGridExcelSource source(*FStringGrid);
  // The date parser tries every date and time form of the locale; it is made
  // only for an export that types its cells, and then once per component.
  std::optional<TTypedTextReader> reader;
  if (FOptions.ExportCellFormats && FOptions.ExportTypedValues) {
    if (!FDateParser) FDateParser = std::make_unique<platform::TLocaleDateParser>(FLocaleId);
    reader.emplace(FLocale, *FDateParser, FDateFormat, FTimeFormat);
  }
  TSheetWriter(file, source, *this, reader ? &*reader : nullptr).Write();

  if (!sheetName.empty()) file.SetActiveSheetName(sheetName);
  const int count = static_cast<int>(file.SheetCount());
  file.Workbook().SelectSheet(selectSheet >= 1 && selectSheet <= count ? selectSheet - 1 : 0);
  SaveReplacing(file, fileName);
}

}  // namespace exporter
