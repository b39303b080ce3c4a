#include "export/ExportCsv.h"

namespace exporter {

namespace {

constexpr char kQuote = '"';
constexpr char kCellLineBreak = '\x0B';

}  // namespace

void AppendCsvCell(std::string& line, std::string_view text, char delimiter, bool alwaysQuotes, bool quoteEmptyCells,
                   bool multilinecells) {
  const bool hasDelimiter = text.find(delimiter) != std::string_view::npos;
  const bool hasQuote = text.find(kQuote) != std::string_view::npos;
  const bool hasReturn = text.find('\r') != std::string_view::npos;
  bool quoted = alwaysQuotes || (!hasDelimiter && hasQuote);
  // Most cells hold none of the bytes that change: they go in as they are.
  if (!quoted && !hasDelimiter && !hasQuote && !(multilinecells && hasReturn)) {
    if (text.empty()) {
      if (quoteEmptyCells) line.append("\"\"");
    } else {
      line.append(text);
    }
    return;
  }
  if (text.empty() && !quoted) {
    if (quoteEmptyCells) line.append("\"\"");
    return;
  }
  bool breaksChecked = hasDelimiter || (multilinecells && hasReturn);
  // A cell quoted for its own sake keeps its line breaks as LF; one quoted only for
  // the delimiter or a line break carries them as 0x0B, so that its line stays one
  // line for simple readers.
  bool wrapped = quoted || breaksChecked;
  char lineBreak = quoted ? '\n' : kCellLineBreak;
  if (wrapped) line.push_back(kQuote);
  // Copies the runs between the bytes that change, not byte by byte.
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == kQuote) {
      line.append(text, runStart, i + 1 - runStart);
      line.push_back(kQuote);
      runStart = i + 1;
    } else if (c == '\r' && breaksChecked && i + 1 < text.size() && text[i + 1] == '\n') {
      line.append(text, runStart, i - runStart);
      line.push_back(lineBreak);
      runStart = i + 2;
      ++i;
    }
  }
  line.append(text, runStart, text.size() - runStart);
  if (wrapped) line.push_back(kQuote);
}

std::string CsvCell(std::string_view text, char delimiter, bool alwaysQuotes, bool quoteEmptyCells,
                    bool multilinecells) {
  std::string cell;
  AppendCsvCell(cell, text, delimiter, alwaysQuotes, quoteEmptyCells, multilinecells);
  return cell;
}

void WriteCsvLines(TGridExportView& view, const TGridExportSettings& settings, TFileStringList& lines) {
  char delimiter = settings.Delimiter != 0 ? settings.Delimiter : ',';
  TExportRange range = ExportRange(view, settings.IncludeFixedCells);
  bool multilinecells = view.Multilinecells();
  TExportNotifier notifier(view);
  if (!range.Empty()) {
    std::string line;
    std::string scratch;
    for (int row = range.FirstRow; row <= range.LastRow; ++row) {
      notifier.Row(row);
      for (int pos = range.FirstPos; pos <= range.LastPos; ++pos) {
        if (pos != range.FirstPos) line.push_back(delimiter);
        AppendCsvCell(line, view.SavedTextView(view.RealColumn(pos), row, scratch), delimiter, settings.AlwaysQuotes,
                      settings.QuoteEmptyCells, multilinecells);
      }
      lines.CompleteLine(line);
      line.clear();
    }
  }
  notifier.End();
}

void ExportCsv(TGridExportView& view, const TGridExportSettings& settings, const std::string& fileName) {
  TFileReplacement file(fileName);
  TFileStringList lines(file);
  WriteCsvLines(view, settings, lines);
  lines.Flush();
  file.Commit();
}

}  // namespace exporter
