/*
 * Turns the grid into one HTML table while collecting the distinct cell looks as numbered style
 * classes. THtmlWriter walks rows and positions, gets a class number from TStyleList and appends
 * the markup to the line list it was given. The style sheet stands before the table but is
 * complete only after it, so StyleSheet must be called after WriteTable. HtmlDocument keeps the
 * table in memory, ExportHtml passes it through a spool file; both then join style sheet, table
 * and a closing line end.
 */
#include "export/ExportHtml.h"

#include <system_error>
#include <unordered_map>
#include <vector>

#include "export/FileStringList.h"
#include "platform/core/Format.h"

namespace exporter {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBlankCell = "<br>";

std::string HexColor(TRgb color) { return platform::Format("%.2X%.2X%.2X", {color.Red, color.Green, color.Blue}); }

// Folds windows-1252 letters to lower case, for comparing style texts.
char FoldCase(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 'A' && byte <= 'Z') return static_cast<char>(byte + 32);
  // Capitals 0xC0 to 0xDE lie 32 below their small letters, so 0xC4 becomes 0xE4; 0xD7 is the
  // multiplication sign and has no case.
  if ((byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)) return static_cast<char>(byte + 32);
  if (byte == 0x8A || byte == 0x8C || byte == 0x8E) return static_cast<char>(byte + 16);
  if (byte == 0x9F) return static_cast<char>(0xFF);
  return c;
}

bool IsBlank(std::string_view text) {
  for (char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and pass for
    // blanks.
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

// The style list: texts in order of first use, found again without regard to case.
class TStyleList {
 public:
  // The list size before the push is the index the new text will get, which keeps map and list in
  // step. A text differing just in case gets the number of the first spelling: after "font-family:
  // Arial" as 0, "font-family: ARIAL" is 0 too.
  int IndexOf(const std::string& style) {
    std::string key;
    key.reserve(style.size());
    for (char c : style) key.push_back(FoldCase(c));
    auto [found, added] = FIndex.try_emplace(std::move(key), static_cast<int>(FStyles.size()));
    if (added) FStyles.push_back(style);
    return found->second;
  }
  const std::vector<std::string>& Styles() const { return FStyles; }

 private:
  std::vector<std::string> FStyles;
  std::unordered_map<std::string, int> FIndex;
};

// Holds references to view, settings and list, which must outlive it. The class numbers it writes
// point into its own FStyles, so table and style sheet must come from the same writer.
class THtmlWriter {
 public:
  THtmlWriter(TGridExportView& view, const TGridExportSettings& settings, TFileStringList& table)
      : FView(view), FSettings(settings), FTable(table) {}

  // The table's lines, in the list given.
  void WriteTable() {
    const THTMLSettings& html = FSettings.HTMLSettings;
    FTable.Add(platform::Format("<table border=\"%d\" cellspacing=\"%d\" cellpadding=\"%d\" %s width=\"%d%%\">",
                                {html.BorderSize, html.CellSpacing, html.CellPadding, html.TableStyle, html.Width}));
    bool include = FSettings.IncludeFixedCells;
    int startRow = include ? 0 : FView.FixedRows();
    if (include && FView.FixedRows() > 0) {
      // With two fixed rows just row 0 gets the header look; row 1 goes through the data loop.
      WriteRow(0, 0, true);
      startRow = 1;
    }
    int firstPos = include ? 0 : FView.FixedCols();
    TExportNotifier notifier(FView);
    for (int row = startRow; row < FView.RowCount(); ++row) {
      notifier.Row(row);
      WriteRow(row, firstPos, false);
    }
    notifier.End();
    FTable.Add("</table>");
  }

  // The style sheet of the classes the table used, which comes before the table.
  std::string StyleSheet() const {
    std::string document = "<style>";
    document.append(kLineEnd);
    const auto& styles = FStyles.Styles();
    // The position in the list is the number WriteCell put into the class attribute.
    for (size_t i = 0; i < styles.size(); ++i) {
      document.append(".c" + std::to_string(i) + " {" + styles[i] + "}");
      document.append(kLineEnd);
    }
    document.append("</style>");
    document.append(kLineEnd);
    return document;
  }

 private:
  // A row of nothing but hidden cells still gets its tr pair, since a rowspan from above counts
  // table rows.
  void WriteRow(int row, int firstPos, bool header) {
    FTable.Add("<tr>");
    for (int pos = firstPos; pos < FView.ColCount(); ++pos) WriteCell(FView.RealColumn(pos), row, header);
    FTable.Add("</tr>");
  }

  void WriteCell(int col, int row, bool header) {
    TCellMerge merge = FView.MergeAt(col, row);
    // The base cell's spans cover this place; a cell written here would push the rest of the row
    // to the right.
    if (merge.Kind == TCellMerge::Hidden) return;
    std::string_view text = FView.SavedTextView(col, row, FScratch);
    bool blank = header ? text.empty() : IsBlank(text);
    TCellAttributes attributes = FView.CellAttributes(col, row);
    // A header cell's colour comes from the grid, not from its attributes, so the test below
    // compares the background separately.
    std::optional<TRgb> background = header ? std::optional<TRgb>(FView.FixedColor()) : attributes.Background;
    // Neighbouring cells mostly look alike: their class is found without composing
    // the style again.
    if (!FLastStyle || !(FLastStyle->Background == background && FLastStyle->Attributes == attributes)) {
      int number = FStyles.IndexOf(HtmlStyle(attributes, background, FSettings.HTMLSettings.SaveColor));
      FLastStyle = TLastStyle{attributes, background, number};
    }
    const int classNumber = FLastStyle->ClassNumber;

    FTable.Append("<td class=\"c");
    FTable.Append(std::to_string(classNumber));
    FTable.Append("\"");
    // The extras are counted besides the base cell: ExtraCols 2 gives colspan 3, and 0 needs no
    // attribute.
    if (merge.Kind == TCellMerge::Base && merge.ExtraCols > 0) {
      FTable.Append(" colspan=\"" + std::to_string(merge.ExtraCols + 1) + "\"");
    }
    if (merge.Kind == TCellMerge::Base && merge.ExtraRows > 0) {
      FTable.Append(" rowspan=\"" + std::to_string(merge.ExtraRows + 1) + "\"");
    }
    if (!attributes.WordWrap) FTable.Append(" nowrap");
    FTable.Append(">");
    if (blank) {
      FTable.Append(kBlankCell);
    } else {
      FCellText.clear();
      AppendHtmlText(FCellText, text);
      FTable.Append(FCellText);
    }
    FTable.CompleteLine("</td>");
  }

  TGridExportView& FView;
  const TGridExportSettings& FSettings;
  TFileStringList& FTable;
  TStyleList FStyles;
  std::string FScratch;   // a cell's text where the grid does not hold it
  std::string FCellText;  // the cell's text as written, its buffer reused
  struct TLastStyle {
    TCellAttributes Attributes;
    std::optional<TRgb> Background;
    int ClassNumber = 0;
  };
  std::optional<TLastStyle> FLastStyle;  // of the cell written last
};

}  // namespace

std::string HtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  AppendHtmlText(out, text);
  return out;
}

void AppendHtmlText(std::string& out, std::string_view text) {
  // Input bytes are looked at once, so the ampersands of entities written here are not escaped
  // again.
  for (char c : text) {
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '"': out.append("&quot;"); break;
      case '\r': out.append(kBlankCell); break;
      default: out.push_back(c);
    }
  }
}

// The text is also the key by which TStyleList tells looks apart, so the parts must keep a fixed
// order. With saveColor off, cells differing just in colour share a class.
std::string HtmlStyle(const TCellAttributes& attributes, const std::optional<TRgb>& background, bool saveColor) {
  std::vector<std::string> parts;
  if (background && saveColor) parts.push_back("background-color: #" + HexColor(*background));
  if (attributes.Font.Color && saveColor) parts.push_back("color: #" + HexColor(*attributes.Font.Color));
  parts.push_back("font-size:" + std::to_string(attributes.Font.Size()) + "pt");
  if (attributes.Font.Italic) parts.push_back("font-style: italic");
  if (attributes.Font.Bold) parts.push_back("font-weight: bold");
  parts.push_back("font-family: " + attributes.Font.Name);
  if (attributes.HorzAlign == THorzAlign::Right) parts.push_back("text-align: right");
  if (attributes.HorzAlign == THorzAlign::Center) parts.push_back("text-align: center");
  switch (attributes.VertAlign) {
    case TVertAlign::Top: parts.push_back("vertical-align: top"); break;
    case TVertAlign::Middle: parts.push_back("vertical-align: middle"); break;
    case TVertAlign::Bottom: parts.push_back("vertical-align: bottom"); break;
  }
  std::string style;
  for (const auto& part : parts) {
    if (!style.empty()) style.push_back(';');
    style.append(part);
  }
  return style;
}

std::string HtmlDocument(TGridExportView& view, const TGridExportSettings& settings) {
  // Made without a file, the list keeps its lines, so Text() below still holds the whole table.
  TFileStringList table;
  THtmlWriter writer(view, settings, table);
  writer.WriteTable();
  std::string document = writer.StyleSheet();
  document.append(table.Text());
  document.append(kLineEnd);
  return document;
}

void ExportHtml(TGridExportView& view, const TGridExportSettings& settings, const std::string& fileName) {
  // The style sheet is known only once every cell was seen, so the table waits in
  // a spool file until it is.
  TSpoolFile spool(fileName);
  TFileStringList table(spool);
  THtmlWriter writer(view, settings, table);
  writer.WriteTable();
  // Hands the last part of the table, less than a megabyte, to the spool; without it ReadBack
  // would miss those lines.
  table.Flush();
  try {
    // TFileReplacement holds a create error back until Commit, so Commit has to stand inside this
    // try.
    TFileReplacement file(fileName);
    file.Write(writer.StyleSheet());
    spool.ReadBack([&](std::string_view piece) { file.Write(piece); });
    file.Write(kLineEnd);
    file.Commit();
  } catch (const EFCreateError& error) {
    throw EGridError("Cannot Create file " + fileName + ". " +
                     std::error_code(error.ErrorCode(), std::system_category()).message());
  }
}

}  // namespace exporter
