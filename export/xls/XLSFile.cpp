/*
 * Moves a workbook between a compound document and memory. The open and new paths all end in Load,
 * which takes the document's other elements first and then parses the workbook stream. The kept
 * elements stay in FElements until SaveAs writes them back ahead of that stream. Sheet calls turn
 * the 1-based active sheet into the workbook's 0-based index.
 */
#include "export/xls/XLSFile.h"

#include <filesystem>

#include "export/xls/Templates.h"
#include "export/xls/XlsError.h"

namespace exporter {

TXLSFile::TXLSFile() : FWorkbook(std::make_unique<TWorkbook>()) {}

void TXLSFile::Load(TOle2Storage& storage, const std::string& sourceName) {
  FElements = storage.ReadElements(sourceName);
  auto stream = storage.OpenStream(WorkbookStreamName);
  if (!stream) RaiseXls(msg::ErrorReading);
  FWorkbook->LoadFromStream(stream->ReadAll());
  FActiveSheet = 1;
}

void TXLSFile::OpenFile(const std::string& fileName) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string path = fileName;
  if (!fs::is_regular_file(path, ec)) {
    const fs::path p(fileName);
    // The condition also assigns path, so "report" goes on as "report.xls", while a missing
    // "report.v2" has an extension and is not retried. Raising here leaves the current workbook
    // untouched.
    if (p.has_extension() || !fs::is_regular_file(path = fileName + ".xls", ec))
      RaiseXls(msg::CantFindFile, {fileName});
  }
  FElements.clear();
  try {
    auto storage = TOle2Storage::OpenFile(path);
    Load(*storage, path);
  } catch (...) {
    // A half-loaded workbook must not stay reachable, so a failed load leaves an empty one with no
    // elements.
    FElements.clear();
    FWorkbook = std::make_unique<TWorkbook>();
    throw;
  }
}

void TXLSFile::OpenMemory(const std::vector<uint8_t>& bytes, const std::string& sourceName) {
  FElements.clear();
  try {
    auto storage = TOle2Storage::OpenMemory(bytes);
    Load(*storage, sourceName);
  } catch (...) {
    FElements.clear();
    FWorkbook = std::make_unique<TWorkbook>();
    throw;
  }
}

void TXLSFile::NewFile(int sheets) {
  auto storage = TOle2Storage::OpenMemory(TemplateResource(XlsEmptySheetName));
  Load(*storage, std::string(XlsEmptySheetName));
  // The template supplies the first sheet: asking for 3 inserts 2 at position 1, right after it.
  if (sheets > 1) FWorkbook->InsertSheets(1, sheets - 1);
}

void TXLSFile::SaveAs(const std::string& fileName) {
  std::error_code ec;
  if (std::filesystem::exists(fileName, ec)) RaiseXls(msg::CantWriteFile, {fileName});
  auto storage = TOle2Storage::CreateFile(fileName, false);
  try {
    storage->WriteElements(FElements);
    auto stream = storage->CreateStream(WorkbookStreamName);
    // The workbook stream goes on in pieces as it is made, not kept whole.
    FWorkbook->SaveToStream([&](const uint8_t* data, size_t size) { stream->Write(data, size); });
    stream->Close();
    storage->Close();
  } catch (...) {
    // The storage is released before its file is removed; ec keeps a failed removal from replacing
    // the error being rethrown.
    storage.reset();
    std::filesystem::remove(fileName, ec);
    throw;
  }
}

void TXLSFile::SetActiveSheet(int sheet) {
  // The test for less than 1 comes first, so the cast never sees a negative number.
  if (sheet < 1 || static_cast<size_t>(sheet) > SheetCount())
    RaiseXls(msg::InvalidSheetNumber, {sheet, 1, static_cast<int64_t>(SheetCount())});
  FActiveSheet = sheet;
}

std::string TXLSFile::ActiveSheetName() const { return FWorkbook->SheetName(static_cast<size_t>(FActiveSheet - 1)); }

void TXLSFile::SetActiveSheetName(const std::string& name) { FWorkbook->RenameSheet(FActiveSheet - 1, name); }

TWorkSheet& TXLSFile::ActiveWorkSheet() {
  TWorkSheet* ws = FWorkbook->WorkSheet(static_cast<size_t>(FActiveSheet - 1));
  if (!ws) RaiseXls(msg::InvalidSheetNumber, {FActiveSheet, 1, static_cast<int64_t>(SheetCount())});
  return *ws;
}

}  // namespace exporter
