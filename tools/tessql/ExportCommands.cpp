/*
 * Splits the tail of an .export line into a format, a file, options and a query, runs the query
 * and hands its result, wrapped as a grid, to the writer for that format. The order of steps
 * matters: the options, the target file and the kind of statement are checked before the query is
 * executed, so a refused command has run nothing. The command line is UTF-8 while the engine and
 * the XML name rules work on ANSI bytes, so the query and the given names are converted on the
 * way. The XML name functions serve both the check of --names and the names made up from column
 * titles.
 */
#include "tools/tessql/ExportCommands.h"

#include <stdexcept>

#include "export/ExportCsv.h"
#include "export/ExportHtml.h"
#include "export/ExportXml.h"
#include "export/GridExcel.h"
#include "tools/tessql/ExportTarget.h"
#include "tools/tessql/QueryGridView.h"
#include "tools/tessql/Shell.h"
#include "tools/tessql/TerminalText.h"

namespace tools {

namespace {

const char* kUsage =
    "usage: .export csv|xml|html|xls FILE [--header] [--delimiter auto|comma|semicolon|tab] [--quote-empty] "
    "[--always-quote] [--names A,B,...] [--sheet NAME] [--force] SELECT ...";

// Judges one ISO-8859-1 byte: from 0xC0 up these are letters, except 0xD7 and 0xF7, the
// multiplication and division signs. XML itself would also allow a colon, which is refused here.
// Callers cast to unsigned char first, since a plain char may be negative for such bytes.
bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

// A digit, "-", "." or the middle dot (0xB7) may follow but not lead, so "a-1" is a name and "1-a"
// is not.
bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

// Reads the next word of the tail from pos on: blanks separate words, a word
// may be quoted with " or '.
bool NextWord(const std::string& tail, size_t& pos, std::string& word, size_t& wordStart) {
  while (pos < tail.size() && (tail[pos] == ' ' || tail[pos] == '\t')) ++pos;
  // At the end of the tail, word and wordStart keep their former values.
  if (pos >= tail.size()) return false;
  // For a quoted word this is the position of the quote itself, not of the text inside it.
  wordStart = pos;
  word.clear();
  if (tail[pos] == '"' || tail[pos] == '\'') {
    const char quote = tail[pos++];
    const size_t close = tail.find(quote, pos);
    if (close == std::string::npos) throw std::runtime_error(std::string("unterminated ") + quote + " in .export");
    // Nothing is an escape between the quotes, so a file name holding one kind of quote has to be
    // enclosed in the other kind.
    word = tail.substr(pos, close - pos);
    pos = close + 1;
  } else {
    while (pos < tail.size() && tail[pos] != ' ' && tail[pos] != '\t') word += tail[pos++];
  }
  return true;
}

// The workbook would mend a name it cannot hold (a shorter name, "_" for the
// characters a sheet name cannot hold), so that the sheet would not bear the name
// asked for; the shell refuses such a name instead. Names are UTF-8.
void CheckSheetName(const std::string& name) {
  if (name.empty()) throw std::runtime_error("--sheet needs a name");
  const std::string quoted = "--sheet \"" + name + "\": ";
  if (name.find_first_of(":\\/?*[]") != std::string::npos) {
    throw std::runtime_error(quoted + "a sheet name cannot hold any of : \\ / ? * [ ]");
  }
  // front() and back() need a name that is not empty, which the first check has ensured.
  if (name.front() == '\'' || name.back() == '\'') {
    throw std::runtime_error(quoted + "a sheet name cannot begin or end with an apostrophe");
  }
  // Counts characters, not bytes, by skipping UTF-8 continuation bytes (binary 10xxxxxx): "Käse"
  // takes 5 bytes but counts as 4.
  size_t characters = 0;
  for (char c : name) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters > 31) throw std::runtime_error(quoted + "a sheet name holds at most 31 characters");
}

// Keeps empty parts: "A,,B" gives "A", "" and "B", and an empty list gives one empty name. The XML
// name check in Export then refuses these instead of letting the later names move up a column.
std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    names.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

void Export(TShell& shell, const std::string& tail) {
  size_t pos = 0;
  size_t wordStart = 0;
  std::string format;
  std::string fileName;
  if (!NextWord(tail, pos, format, wordStart) || !NextWord(tail, pos, fileName, wordStart)) {
    throw std::runtime_error(kUsage);
  }
  const bool csv = format == "csv", xml = format == "xml", html = format == "html", xls = format == "xls";
  if (!csv && !xml && !html && !xls) throw std::runtime_error(kUsage);

  exporter::TGridExportSettings settings;
  settings.IncludeFixedCells = false;
  settings.QuoteEmptyCells = false;
  settings.AlwaysQuotes = false;
  // Zero stands for "auto", the same value that --delimiter auto sets.
  settings.Delimiter = 0;
  std::string sheet = "Zindo";
  std::vector<std::string> names;
  bool namesGiven = false;
  bool force = false;
  std::string word;
  size_t queryStart = tail.size();
  while (NextWord(tail, pos, word, wordStart)) {
    // The first word without "--" begins the query, so options have to come before it.
    if (word.rfind("--", 0) != 0) {
      queryStart = wordStart;
      break;
    }
    // Reads into its own string, so that word still holds the option's name for the message. The
    // next word is taken whatever it looks like, even if it starts with "--".
    auto value = [&]() {
      std::string text;
      if (!NextWord(tail, pos, text, wordStart)) throw std::runtime_error(word + " needs a value");
      return text;
    };
    if (word == "--header") {
      settings.IncludeFixedCells = true;
    } else if (word == "--force") {
      force = true;
    } else if (csv && word == "--delimiter") {
      const std::string choice = value();
      if (choice == "auto") {
        settings.Delimiter = 0;
      } else if (choice == "comma") {
        settings.Delimiter = ',';
      } else if (choice == "semicolon") {
        settings.Delimiter = ';';
      } else if (choice == "tab") {
        settings.Delimiter = '\t';
      } else {
        throw std::runtime_error("--delimiter takes auto, comma, semicolon or tab");
      }
    } else if (csv && word == "--quote-empty") {
      settings.QuoteEmptyCells = true;
    } else if (csv && word == "--always-quote") {
      settings.AlwaysQuotes = true;
    } else if (xml && word == "--names") {
      // Converted before the check because IsXmlName judges single bytes: a UTF-8 letter of two
      // bytes would be judged as two characters.
      names = SplitNames(AnsiFromTerminal(value()));
      for (const std::string& name : names) {
        if (!IsXmlName(name)) throw std::runtime_error("\"" + TerminalFromAnsi(name) + "\" is not an XML name");
      }
      namesGiven = true;
    } else if (xls && word == "--sheet") {
      sheet = value();
      CheckSheetName(sheet);
    } else {
      // The tests above include the format, so an option of another format ends here too, such as
      // --sheet with csv.
      throw std::runtime_error("no option " + word + " for .export " + format);
    }
  }
  // Cut from the tail as typed, not joined from words, so that quotes and runs of blanks inside
  // the SQL stay as they were.
  std::string query = tail.substr(queryStart);
  while (!query.empty() && (query.back() == ';' || query.back() == ' ' || query.back() == '\t')) query.pop_back();
  if (query.empty()) throw std::runtime_error(kUsage);

  CheckExportTarget(fileName, shell.DatabaseFileName(), force);
  const std::string text = AnsiFromTerminal(query);
  TSqlRunner& sql = shell.Sql();
  sql.Params().Clear();
  // Anything but a query would have done its work by the time its lack of rows
  // showed: DELETE FROM t would be gone before the refusal.
  if (!sql.IsReadOnlyQuery(text)) {
    throw std::runtime_error(".export needs a statement that returns rows: one SELECT without INTO (nothing was run)");
  }
  sql.Execute(text);
  engine::TTesQueryResult* result = sql.Result();
  if (!result) throw std::runtime_error(".export needs a statement that returns rows");
  TQueryGridView view(*result);

  if (csv) {
    exporter::ExportCsv(view, settings, fileName);
  } else if (xml) {
    if (!namesGiven) {
      for (size_t c = 0; c < view.Titles().size(); ++c) names.push_back(DefaultXmlName(view.Titles()[c], c));
    }
    exporter::ExportXml(view, settings, fileName, "records", "record", names);
  } else if (html) {
    exporter::ExportHtml(view, settings, fileName);
  } else {
    exporter::TGridExcelIO io;
    io.SetStringGrid(&view);
    // Row 0 of the grid is the header row. This writer is not given the settings, so --header is
    // expressed by the row it starts from.
    io.SetGridStartRow(settings.IncludeFixedCells ? 0 : 1);
    io.SetGridStartCol(0);
    io.Options().ExportCellSizes = false;
    io.ExportXls(fileName, sheet, 0, 1, -1);
  }
}

}  // namespace

bool IsXmlName(std::string_view name) {
  if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!IsNameChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Makes a valid name in three steps: spaces go, bad characters become "_", and a name that still
// cannot start as it is gets "_" in front. "1st $" becomes "1st$", then "1st_", then "_1st_".
std::string DefaultXmlName(std::string_view columnName, size_t position) {
  std::string name = exporter::XmlFieldName(columnName);
  for (char& c : name) {
    if (!IsNameChar(static_cast<unsigned char>(c))) c = '_';
  }
  // Nothing was left of the title, so the column's position, counted from 0, gives the name:
  // "FIELD0" for the first. This has to come before name[0] is looked at.
  if (name.empty()) return "FIELD" + std::to_string(position);
  if (!IsNameStart(static_cast<unsigned char>(name[0]))) name.insert(0, "_");
  return name;
}

void RegisterExportCommands(TShell& shell) {
  shell.AddRawCommand(".export", "csv|xml|html|xls FILE [options] SELECT ...: write a query's rows to a file", Export);
}

}  // namespace tools
