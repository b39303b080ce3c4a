/*
 * Writes grid rows as XML records, escaping the cell bytes so that they can stand between tags.
 * WriteXmlLines settles the element names first, then escapes cell after cell through
 * AppendXmlText into a reused buffer that goes to the line list. A character XML cannot hold
 * raises an exception there, which is raised again with record and element added. ExportXml puts a
 * TFileReplacement under the list and commits it last, so an exception on the way leaves the
 * target as it was.
 */
#include "export/ExportXml.h"

#include <system_error>

#include "export/SavedText.h"
#include "platform/core/Format.h"

namespace exporter {

namespace {

void AppendReference(std::string& out, char32_t codePoint) {
  out.append("&#");
  out.append(std::to_string(static_cast<unsigned long>(codePoint)));
  out.push_back(';');
}

}  // namespace

std::string XmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  AppendXmlText(out, text);
  return out;
}

void AppendXmlText(std::string& out, std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // The continue statements go on with the next byte, so the tests below see just the bytes that
    // need no entity.
    switch (c) {
      case '&': out.append("&amp;"); continue;
      case '>': out.append("&gt;"); continue;
      case '<': out.append("&lt;"); continue;
      case '"': out.append("&quot;"); continue;
      default: break;
    }
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      throw EXmlCharacterError(platform::Format("the control character 0x%.2X cannot stand in an XML document",
                                                {static_cast<int64_t>(byte)}),
                               byte);
    } else if (byte >= 0x80 && byte <= 0x9F && AnsiToUnicode(byte) != byte) {
      // Bytes that AnsiToUnicode maps to themselves fail the test above and go out raw.
      AppendReference(out, AnsiToUnicode(byte));
    } else {
      out.push_back(c);
    }
  }
}

std::string XmlFieldName(std::string_view title) {
  std::string name;
  // Drops the space character and nothing else: a tab or a leading digit stays, and an empty title
  // gives an empty name.
  for (char c : title) {
    if (c != ' ') name.push_back(c);
  }
  return name;
}

void WriteXmlLines(TGridExportView& view, const TGridExportSettings& settings, const std::string& listName,
                   const std::string& recordName, const std::vector<std::string>& fieldNames, TFileStringList& lines) {
  lines.Add("<?xml version=\"1.0\" encoding=\"" + settings.XmlEncoding + "\" ?>");
  lines.Add("<" + listName + ">");
  TExportRange range = ExportRange(view, settings.IncludeFixedCells);
  TExportNotifier notifier(view);
  if (!range.Empty()) {
    std::vector<std::string> names;
    for (int pos = range.FirstPos; pos <= range.LastPos; ++pos) {
      // k counts written positions from 0, not grid columns: with FirstPos 1 and two names given,
      // position 3 has k 2 and becomes FIELD2.
      size_t k = static_cast<size_t>(pos - range.FirstPos);
      names.push_back(k < fieldNames.size() ? fieldNames[k] : "FIELD" + std::to_string(k));
    }
    std::string scratch;
    std::string cellText;  // a cell's text as written, its buffer reused
    const std::string recordOpen = "<" + recordName + ">";
    const std::string recordClose = "</" + recordName + ">";
    for (int row = range.FirstRow; row <= range.LastRow; ++row) {
      notifier.Row(row);
      lines.Add(recordOpen);
      for (int pos = range.FirstPos; pos <= range.LastPos; ++pos) {
        int col = view.RealColumn(pos);
        if (view.MergeAt(col, row).Kind == TCellMerge::Hidden) continue;
        std::string_view text = view.SavedTextView(col, row, scratch);
        if (text.empty()) continue;
        const std::string& name = names[static_cast<size_t>(pos - range.FirstPos)];
        lines.Append("<");
        lines.Append(name);
        lines.Append(">");
        cellText.clear();
        // AppendXmlText knows just the byte, so the place is added here. Records count from 1 over
        // the written rows: with FirstRow 1, row 3 is record 3.
        try {
          AppendXmlText(cellText, text);
        } catch (const EXmlCharacterError& error) {
          throw EXmlCharacterError(
              platform::Format("Record %d, element <%s>: %s; nothing was written",
                               {static_cast<int64_t>(row - range.FirstRow + 1), name, std::string(error.what())}),
              error.Character());
        }
        lines.Append(cellText);
        lines.Append("</");
        lines.Append(name);
        lines.CompleteLine(">");
      }
      lines.Add(recordClose);
    }
  }
  // Written for an empty range too, so that the root element is closed.
  lines.Add("</" + listName + ">");
  notifier.End();
}

void ExportXml(TGridExportView& view, const TGridExportSettings& settings, const std::string& fileName,
               const std::string& listName, const std::string& recordName, const std::vector<std::string>& fieldNames) {
  TFileReplacement file(fileName);
  TFileStringList lines(file);
  WriteXmlLines(view, settings, listName, recordName, fieldNames, lines);
  // The list may still hold lines, which must reach the file before Commit; a Write after it
  // throws.
  lines.Flush();
  try {
    file.Commit();
  } catch (const EFCreateError& error) {
    throw EGridError("Cannot Create file " + fileName + ". " +
                     std::error_code(error.ErrorCode(), std::system_category()).message());
  }
}

}  // namespace exporter
