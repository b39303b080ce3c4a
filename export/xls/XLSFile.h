// Workbook file access: a workbook together with the compound document it lives in.
//
// Opening a file keeps every element of its compound document except the top-level
// "Workbook" stream in memory and loads the workbook from that stream; a new file
// starts from the template XLSEMPTYSHEET, whose two property-set streams are kept
// the same way. Saving creates the document, writes the kept elements back (empty
// streams and storages left out), then the "Workbook" stream. Saving never
// overwrites: a file that exists is refused before anything is written, and the
// workbook's bytes are made before the file is created, so a failing save leaves
// no file behind. Not thread-safe.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "export/xls/Ole2Storage.h"
#include "export/xls/Workbook.h"

namespace exporter {

class TXLSFile {
 public:
  TXLSFile();

  // Fails with "Can't find the file" when neither the name nor the name with ".xls"
  // exists, "The file ... is invalid" when it is no compound document.
  void OpenFile(const std::string& fileName);
  // The same from a document held in memory; sourceName names it in messages.
  void OpenMemory(const std::vector<uint8_t>& bytes, const std::string& sourceName);
  void NewFile(int sheets = 1);
  void SaveAs(const std::string& fileName);

  TWorkbook& Workbook() { return *FWorkbook; }
  size_t SheetCount() const { return FWorkbook->SheetCount(); }
  // 1-based, as the export counts sheets.
  int ActiveSheet() const { return FActiveSheet; }
  void SetActiveSheet(int sheet);
  std::string ActiveSheetName() const;
  void SetActiveSheetName(const std::string& name);
  // The active sheet as a worksheet; fails when it is a chart or another kind.
  TWorkSheet& ActiveWorkSheet();
  const std::vector<std::unique_ptr<TXlsStorage>>& Elements() const { return FElements; }

 private:
  void Load(TOle2Storage& storage, const std::string& sourceName);

  std::unique_ptr<TWorkbook> FWorkbook;
  std::vector<std::unique_ptr<TXlsStorage>> FElements;
  int FActiveSheet = 1;
};

}  // namespace exporter
