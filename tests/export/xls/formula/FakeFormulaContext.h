// A workbook stand-in for the formula tests: a fixed list of sheets and an
// external-sheet table that grows as the parser asks for entries.
#pragma once

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "export/xls/FormulaContext.h"

namespace exporter::testing {

// Answers the parser from plain public vectors: a test picks the sheets, parses a formula and then
// reads which entries it asked for. SheetIndex turns a name into a position, and ExternSheetIndex
// turns two positions into an entry.
class TFakeFormulaContext : public TFormulaContext {
 public:
  explicit TFakeFormulaContext(std::vector<std::string> sheets = {"Sheet1", "Other Sheet", "Data"})
      : Sheets(std::move(sheets)) {}

  int SheetIndex(const std::string& name) const override {
    for (size_t i = 0; i < Sheets.size(); ++i)
      if (SameText(Sheets[i], name)) return static_cast<int>(i);
    return -1;
  }

  uint16_t ExternSheetIndex(int firstSheet, int lastSheet) override {
    // Set on each call, even when the entry exists already.
    SupBookAdded = true;
    for (size_t i = 0; i < Entries.size(); ++i)
      if (Entries[i] == std::make_pair(firstSheet, lastSheet)) return static_cast<uint16_t>(i);
    // Entries are only appended, so numbers handed out earlier stay valid.
    Entries.emplace_back(firstSheet, lastSheet);
    return static_cast<uint16_t>(Entries.size() - 1);
  }

  std::vector<std::string> Sheets;
  std::vector<std::pair<int, int>> Entries;
  bool SupBookAdded = false;

 private:
  // Folds byte by byte; the casts keep negative char values out of tolower.
  static bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  }
};

}  // namespace exporter::testing
