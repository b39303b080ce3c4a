/*
 * Turns engine values into text and prints query results as list, csv or json. PrintResult walks
 * the rows once: list and csv values are appended to a shared buffer written out in blocks, while
 * json goes to the stream piece by piece through JsonValue. The Terminal functions give UTF-8 and
 * the Ansi functions give the code page; both take wide text by a path of its own, so that it does
 * not pass through the code page on its way to UTF-8.
 */
#include "tools/tessql/OutputModes.h"

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/common/DataTypes.h"
#include "tools/tessql/BlobCommands.h"
#include "tools/tessql/TerminalText.h"

namespace tools {

namespace {

// The engine's text of a float may be "INF", "NAN" or carry a locale's decimal
// comma; only text of JSON's own number grammar is written bare.
bool IsJsonNumber(std::string_view text) {
  // Walks the grammar from left to right with i as the position: sign, whole part, fraction,
  // exponent. "-0.5e+3" passes; ".5", "+5" and "1," do not.
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // Tells whether at least one digit was there, which is what refuses "1." and "2e".
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  // A leading zero stands alone as the whole part: in "01" the scan stops at the 1, and the final
  // comparison fails.
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

bool IsNumberBase(int base) {
  return engine::IsIntegerBase(base) || engine::IsFloatBase(base) || base == engine::btCurrency;
}

}  // namespace

bool ParseOutputMode(std::string_view name, TOutputMode& mode) {
  if (name == "list") {
    mode = TOutputMode::List;
  } else if (name == "csv") {
    mode = TOutputMode::Csv;
  } else if (name == "json") {
    mode = TOutputMode::Json;
  } else {
    return false;
  }
  return true;
}

std::string AnsiValueText(const engine::TTesVariant& value) {
  std::string text;
  AssignAnsiValueText(value, text);
  return text;
}

void AssignAnsiValueText(const engine::TTesVariant& value, std::string& text) {
  if (value.IsNull()) {
    text.clear();
  } else if (engine::IsWideTextBase(value.DataType()) || value.DataType() == engine::btWideMemo) {
    text = AnsiFromWide(value.AsWideString());
  } else if (engine::IsAnsiTextBase(value.DataType())) {
    // the text up to its zero, as AsString gives it, without converting a copy
    const char* bytes = reinterpret_cast<const char*>(value.Data().data());
    // The length is bounded by the data's size because a value may fill its bytes without a
    // closing zero.
    text.assign(bytes, strnlen(bytes, value.Data().size()));
  } else {
    text = value.AsString();
  }
}

std::string TerminalValueText(const engine::TTesVariant& value) {
  if (value.IsNull()) return {};
  // Comes before the text branches, so a value counted as a blob is shown by its list text, not by
  // its contents.
  if (IsBlobValue(value)) return BlobListText(value);
  if (engine::IsWideTextBase(value.DataType()) || value.DataType() == engine::btWideMemo) {
    return TerminalFromWide(value.AsWideString());
  }
  return TerminalFromAnsi(value.AsString());
}

// Has to give the same text as TerminalValueText for each type; a change to one belongs in the
// other. It never clears out, so a caller can build a whole line in one string.
void AppendTerminalValueText(const engine::TTesVariant& value, std::string& out) {
  if (value.IsNull()) return;
  if (IsBlobValue(value)) {
    out += BlobListText(value);
    return;
  }
  if (engine::IsWideTextBase(value.DataType()) || value.DataType() == engine::btWideMemo) {
    out += TerminalFromWide(value.AsWideString());
  } else if (engine::IsAnsiTextBase(value.DataType())) {
    // the text up to its zero, as AsString gives it, without a copy
    const char* bytes = reinterpret_cast<const char*>(value.Data().data());
    AppendTerminalFromAnsi(out, std::string_view(bytes, strnlen(bytes, value.Data().size())));
  } else {
    AppendTerminalFromAnsi(out, value.AsString());
  }
}

// Text without a comma, quote or line end comes back unchanged. Otherwise it is enclosed and inner
// quotes are doubled: a"b becomes "a""b".
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // JSON forbids raw control characters in strings. The cast keeps UTF-8 bytes from 0x80 up
        // out of this branch, where a signed char would count as below 0x20; they are copied as
        // they are.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string JsonValue(const engine::TTesVariant& value) {
  if (value.IsNull()) return "null";
  if (value.DataType() == engine::btLogical) return value.AsLogical() ? "true" : "false";
  if (IsBlobValue(value)) return BlobJsonText(value);
  const std::string text = TerminalValueText(value);
  // A numeric column does not guarantee a bare number: a float whose text is "INF" or "1,5" falls
  // through and is written as a string, which keeps the output valid JSON.
  if (IsNumberBase(value.DataType()) && IsJsonNumber(text)) return text;
  return JsonString(text);
}

void PrintResult(engine::TTesQueryResult& result, const TOutputSettings& settings, std::ostream& out) {
  const int columns = result.ColumnCount();
  std::vector<std::string> names;
  for (int c = 0; c < columns; ++c) names.push_back(TerminalFromAnsi(result.ColumnName(c)));
  const char* lineEnd = settings.Mode == TOutputMode::Csv ? "\r\n" : "\n";

  // Json takes its keys from the names in each object, so the header setting has no effect there.
  if (settings.Headers && settings.Mode != TOutputMode::Json) {
    for (int c = 0; c < columns; ++c) {
      if (c > 0) out << (settings.Mode == TOutputMode::Csv ? "," : "|");
      out << (settings.Mode == TOutputMode::Csv ? CsvField(names[c]) : names[c]);
    }
    out << lineEnd;
  }
  engine::TTesVariant value;
  // Set after the first row. It chooses between opening the array and separating objects, and at
  // the end between closing the array and printing an empty one.
  bool any = false;
  // list and csv rows go out through one buffer, a block at a time
  constexpr size_t kPrintBuffer = 64 * 1024;
  std::string lines;
  std::string field;
  // The size is checked after a whole row, so the buffer may run past the block size; the extra
  // 4096 bytes let usual rows do so without a new allocation.
  lines.reserve(kPrintBuffer + 4096);
  for (bool more = result.First(); more; more = result.Next()) {
    if (settings.Mode == TOutputMode::Json) {
      // Two rows come out as [{...}, then a line break, then {...}], with the comma before the
      // second object because the loop cannot know at the first whether another follows.
      out << (any ? ",\n{" : "[{");
      for (int c = 0; c < columns; ++c) {
        result.GetValue(c, value);
        out << (c > 0 ? "," : "") << JsonString(names[c]) << ":" << JsonValue(value);
      }
      out << "}";
    } else {
      for (int c = 0; c < columns; ++c) {
        result.GetValue(c, value);
        if (c > 0) lines += settings.Mode == TOutputMode::Csv ? ',' : '|';
        if (settings.Mode != TOutputMode::Csv) {
          AppendTerminalValueText(value, lines);
          continue;
        }
        // CSV needs the whole field before it can decide on quotes, so the value goes through this
        // reused string, while list values are appended straight to the line.
        field.clear();
        AppendTerminalValueText(value, field);
        if (field.find_first_of(",\"\r\n") == std::string::npos) {
          lines += field;
        } else {
          lines += CsvField(field);
        }
      }
      lines += lineEnd;
      if (lines.size() >= kPrintBuffer) {
        out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
        lines.clear();
      }
    }
    any = true;
  }
  // Writes the rows left since the last full block. In json mode the buffer is empty and this adds
  // nothing before the closing bracket.
  out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
  if (settings.Mode == TOutputMode::Json) out << (any ? "]\n" : "[]\n");
}

}  // namespace tools
