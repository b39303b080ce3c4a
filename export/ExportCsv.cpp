#include "export/ExportCsv.h"

namespace exporter {

namespace {

constexpr char kQuote = '"';
constexpr char kCellLineBreak = '\x0B';

// Every CR LF pair becomes `replacement`; a lone CR stays.
std::string ReplaceLineBreaks(const std::string& text, char replacement) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      result.push_back(replacement);
      ++i;
    } else {
      result.push_back(text[i]);
    }
  }
  return result;
}

std::string DoubleQuotes(std::string text) {
  size_t quotes = 0;
  for (char c : text) quotes += c == kQuote;
  if (quotes == 0) return text;
  std::string result;
  result.reserve(text.size() + quotes);
  for (char c : text) {
    result.push_back(c);
    if (c == kQuote) result.push_back(kQuote);
  }
  return result;
}

std::string Wrapped(const std::string& text) {
  std::string result;
  result.reserve(text.size() + 2);
  result.push_back(kQuote);
  result.append(text);
  result.push_back(kQuote);
  return result;
}

}  // namespace

std::string CsvCell(std::string text, char delimiter, bool alwaysQuotes, bool quoteEmptyCells, bool multilinecells) {
  text = DoubleQuotes(std::move(text));
  bool holdsDelimiter = text.find(delimiter) != std::string::npos;
  bool quoted = false;
  if (alwaysQuotes || (!holdsDelimiter && text.find(kQuote) != std::string::npos)) {
    text = Wrapped(text);
    quoted = true;
  }
  if (text.empty() && quoteEmptyCells) text = "\"\"";
  if (holdsDelimiter || (multilinecells && text.find('\r') != std::string::npos)) {
    // A cell quoted for its own sake keeps its line breaks as LF; one quoted only
    // here carries them as 0x0B, so that its line stays one line for simple readers.
    if (quoted) {
      text = ReplaceLineBreaks(text, '\n');
    } else {
      text = Wrapped(ReplaceLineBreaks(text, kCellLineBreak));
    }
  }
  return text;
}

void WriteCsvLines(TGridExportView& view, const TGridExportSettings& settings, TFileStringList& lines) {
  char delimiter = settings.Delimiter != 0 ? settings.Delimiter : ',';
  TExportRange range = ExportRange(view, settings.IncludeFixedCells);
  bool multilinecells = view.Multilinecells();
  TExportNotifier notifier(view);
  if (!range.Empty()) {
    for (int row = range.FirstRow; row <= range.LastRow; ++row) {
      notifier.Row(row);
      for (int pos = range.FirstPos; pos <= range.LastPos; ++pos) {
        if (pos != range.FirstPos) lines.Append(std::string_view(&delimiter, 1));
        lines.Append(CsvCell(view.SavedText(view.RealColumn(pos), row), delimiter, settings.AlwaysQuotes,
                             settings.QuoteEmptyCells, multilinecells));
      }
      lines.CompleteLine();
    }
  }
  notifier.End();
}

void ExportCsv(TGridExportView& view, const TGridExportSettings& settings, const std::string& fileName) {
  TFileStringList lines;
  WriteCsvLines(view, settings, lines);
  lines.SaveToFile(fileName);
}

}  // namespace exporter
