// Resolver the formula parser asks about sheets.
//
// A formula that names a sheet ("Sheet2!A1", "'My sheet'!B2:C3") is compiled into
// tokens that refer to the sheet through the workbook's EXTERNSHEET table. The parser
// knows nothing of the workbook; it asks this interface, which the workbook globals
// implement. ExternSheetIndex adds the internal SUPBOOK and the EXTERNSHEET entry when
// the workbook does not have them yet, so asking is enough to make a reference valid.
// Not thread-safe: the workbook is used from one thread at a time.
#pragma once

#include <cstdint>
#include <string>

namespace exporter {

class TFormulaContext {
 public:
  virtual ~TFormulaContext() = default;
  // Index (0-based, in BOUNDSHEET order) of the sheet with this name, compared
  // case-insensitively as the workbook does; -1 when there is no such sheet.
  virtual int SheetIndex(const std::string& name) const = 0;
  // Index of the EXTERNSHEET entry referring to sheets firstSheet..lastSheet of this
  // workbook; the entry (and the internal SUPBOOK it points at) is added when missing.
  virtual uint16_t ExternSheetIndex(int firstSheet, int lastSheet) = 0;
};

}  // namespace exporter
