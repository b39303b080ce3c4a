// Fuzz target for the formula parser: any text compiles to tokens or fails with the
// parser's own error, never with a crash, a hang or another exception; and a text
// that compiles renders to a text that compiles to the same tokens again.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/xls/FormulaContext.h"
#include "export/xls/FormulaParser.h"
#include "export/xls/FormulaRenderer.h"

namespace {

class TFuzzContext : public exporter::TFormulaContext {
 public:
  int SheetIndex(const std::string& name) const override {
    static const char* const kSheets[] = {"Sheet1", "Other Sheet", "A", "It's"};
    for (int i = 0; i < 4; ++i) {
      const std::string sheet = kSheets[i];
      if (sheet.size() != name.size()) continue;
      bool same = true;
      for (size_t k = 0; k < name.size() && same; ++k)
        same = std::tolower(static_cast<unsigned char>(sheet[k])) == std::tolower(static_cast<unsigned char>(name[k]));
      if (same) return i;
    }
    return -1;
  }
  uint16_t ExternSheetIndex(int firstSheet, int lastSheet) override {
    for (size_t i = 0; i < FEntries.size(); ++i)
      if (FEntries[i] == std::make_pair(firstSheet, lastSheet)) return static_cast<uint16_t>(i);
    FEntries.emplace_back(firstSheet, lastSheet);
    return static_cast<uint16_t>(FEntries.size() - 1);
  }

 private:
  std::vector<std::pair<int, int>> FEntries;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TFuzzContext context;
  exporter::TParseString parser(exporter::FormulaTextFromUtf8(text), context);
  std::vector<uint8_t> expression;
  try {
    expression = parser.Parse();
  } catch (const exporter::EFormulaError&) {
    return 0;
  }
  const exporter::TFormulaRenderer renderer([&](uint16_t index) -> std::optional<exporter::TExternSheetNames> {
    const auto it = parser.ExternSheets().find(index);
    if (it == parser.ExternSheets().end()) return std::nullopt;
    return it->second;
  });
  // The parser has rendered these tokens itself, so rendering cannot fail here.
  const std::u16string rendered = renderer.RenderExpression(expression);
  // Rendering may lengthen a formula (a quoted name, a number written out), and
  // past the length limit the text is rightly refused.
  if (rendered.size() > exporter::TParseString::kMaxFormulaLength) return 0;
  exporter::TParseString again(rendered, context);
  if (again.Parse() != expression) std::abort();
  return 0;
}
