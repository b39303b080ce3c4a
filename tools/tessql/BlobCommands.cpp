/*
 * Moves bytes between a file and a BLOB or memo column, and turns BLOB values into printable text.
 * The shell hands Blob the rest of the command line in one piece; Blob cuts it up with NextWord,
 * probes the column's type with a query that returns no rows, and then loads or saves.
 * ValueOfBytes and BytesOfValue are the two directions of one conversion and must stay in step.
 * Parameters and results belong to the runner the shell lends, so each result has to be read
 * before the next Execute.
 */
#include "tools/tessql/BlobCommands.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/common/DataTypes.h"
#include "tools/tessql/ExportTarget.h"
#include "tools/tessql/Shell.h"
#include "tools/tessql/SqlCommands.h"
#include "tools/tessql/TerminalText.h"

namespace tools {

namespace {

constexpr const char* kUsage = "usage: .blob load|save TABLE COLUMN FILE WHERE condition";
constexpr size_t kHeadBytes = 16;

// The next word of tail from pos: a quoted one ('...' or "...", the quote
// doubled inside) or up to the next blank.
std::string NextWord(const std::string& tail, size_t& pos) {
  while (pos < tail.size() && (tail[pos] == ' ' || tail[pos] == '\t')) ++pos;
  // Reached only when nothing but blanks is left. A quoted empty word ('') counts as a word and
  // returns an empty string.
  if (pos >= tail.size()) throw std::runtime_error(kUsage);
  std::string word;
  const char quote = tail[pos];
  if (quote == '\'' || quote == '"') {
    for (++pos;; ++pos) {
      if (pos >= tail.size()) throw std::runtime_error("unterminated quote in .blob");
      // A quote followed by the same quote is one character of the word, so 'it''s' gives it's.
      // The other kind of quote is ordinary text inside.
      if (tail[pos] == quote) {
        if (pos + 1 < tail.size() && tail[pos + 1] == quote) {
          word += quote;
          ++pos;
          continue;
        }
        // Leaves pos just behind the closing quote. No blank is required there, so 'a'b is read as
        // the two words a and b.
        ++pos;
        break;
      }
      word += tail[pos];
    }
    return word;
  }
  while (pos < tail.size() && tail[pos] != ' ' && tail[pos] != '\t') word += tail[pos++];
  return word;
}

std::vector<uint8_t> ReadWholeFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + fileName);
  // The extra parentheses around the first iterator keep the compiler from reading this line as a
  // function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + fileName);
  return bytes;
}

// The bytes go to a second file in the same directory, which then takes the name of the target, so
// the target's old content stays until the new content is complete. The process id keeps two
// running shells from using the same temporary name.
void WriteWholeFile(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  const std::string temporary = fileName + ".tessql-" + std::to_string(getpid());
  {
    // The inner block ends the stream's life, and so closes the file, before the rename below.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + fileName);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing first makes a failed write of buffered bytes, such as on a full disk, show in the
    // test that follows.
    out.flush();
    if (!out) {
      out.close();
      std::remove(temporary.c_str());
      throw std::runtime_error("cannot write " + fileName);
    }
  }
  if (std::rename(temporary.c_str(), fileName.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot write " + fileName);
  }
}

// The value a column of type base takes for the bytes of a file.
void ValueOfBytes(engine::TTesBaseType base, const std::vector<uint8_t>& bytes, engine::TTesVariant& value) {
  // An empty file becomes a NULL of the column's type, the counterpart of BytesOfValue giving no
  // bytes for NULL.
  if (bytes.empty()) {
    value.SetNull(base);
  } else if (base == engine::btMemo) {
    value.SetAsString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), engine::btMemo);
  } else if (base == engine::btWideMemo) {
    std::u16string text(bytes.size() / 2, u'\0');
    // The low byte comes first: the bytes AC 20 become the code unit 0x20AC.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    value.SetAsWideString(text, engine::btWideMemo);
  } else {
    value.SetAsBytes(bytes, engine::btBlob);
  }
}

// The inverse of ValueOfBytes. It goes by the type the value itself carries, not by the column's
// declared type.
std::vector<uint8_t> BytesOfValue(const engine::TTesVariant& value) {
  if (value.IsNull()) return {};
  if (value.DataType() == engine::btWideMemo || engine::IsWideTextBase(value.DataType())) {
    const std::u16string text = value.AsWideString();
    std::vector<uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
      // Splitting by arithmetic instead of copying memory gives low byte first on a machine of
      // either byte order.
      bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    return bytes;
  }
  if (value.DataType() == engine::btBlob || engine::IsByteStringBase(value.DataType())) return value.AsBytes();
  const std::string text = value.AsString();
  return {text.begin(), text.end()};
}

void Blob(TShell& shell, const std::string& tail) {
  size_t pos = 0;
  const std::string verb = NextWord(tail, pos);
  if (verb != "load" && verb != "save") throw std::runtime_error(kUsage);
  const std::string table = NextWord(tail, pos);
  const std::string column = NextWord(tail, pos);
  const std::string fileName = NextWord(tail, pos);
  while (pos < tail.size() && (tail[pos] == ' ' || tail[pos] == '\t')) ++pos;
  // The condition keeps its WHERE, because the statements below append it as it is.
  std::string condition = tail.substr(pos);
  // The length test comes first so that condition[5] exists. The keyword must be all upper or all
  // lower case with a blank after it; "Where" gets the usage message.
  if (condition.size() < 6 || (condition.compare(0, 5, "WHERE") != 0 && condition.compare(0, 5, "where") != 0) ||
      (condition[5] != ' ' && condition[5] != '\t')) {
    throw std::runtime_error(kUsage);
  }
  while (!condition.empty() && (condition.back() == ';' || condition.back() == ' ')) condition.pop_back();
  const std::string from = QuotedName(AnsiFromTerminal(table));
  const std::string field = QuotedName(AnsiFromTerminal(column));
  const std::string where = AnsiFromTerminal(condition);

  TSqlRunner& sql = shell.Sql();
  // Parameters set earlier in the shell must not take part in the statements of this command.
  sql.Params().Clear();
  // WHERE 1=0 selects no row, yet the result still describes its column, so the type is known
  // before a file is read or a row changed.
  sql.Execute("SELECT " + field + " FROM " + from + " WHERE 1=0");
  engine::TTesQueryResult* shape = sql.Result();
  if (!shape || shape->ColumnCount() != 1) throw std::runtime_error("no column " + column + " in " + table);
  const engine::TTesBaseType base = engine::BaseTypeOfAdvancedType(shape->ColumnType(0));
  if (base != engine::btBlob && base != engine::btMemo && base != engine::btWideMemo) {
    throw std::runtime_error(column + " is not a BLOB or memo column");
  }

  if (verb == "load") {
    const std::vector<uint8_t> bytes = ReadWholeFile(fileName);
    sql.Params().Clear();
    // Add returns the new parameter's value by reference, and ValueOfBytes fills it in place.
    ValueOfBytes(base, bytes, sql.Params().Add("tessql_blob"));
    sql.Execute("UPDATE " + from + " SET " + field + " = :tessql_blob " + where);
    // The file's bytes are dropped from the parameters here so that later statements do not find
    // them.
    sql.Params().Clear();
    const int64_t changes = sql.RowsAffected();
    shell.TotalChanges += changes;
    shell.Out() << bytes.size() << " bytes into " << changes << " row(s)\n";
    return;
  }
  // The condition is SQL text typed by the user, so the statement is tested as a whole, condition
  // included, before it runs.
  if (!sql.IsReadOnlyQuery("SELECT " + field + " FROM " + from + " " + where)) {
    throw std::runtime_error(".blob save needs a condition that only selects rows");
  }
  sql.Execute("SELECT " + field + " FROM " + from + " " + where);
  engine::TTesQueryResult* result = sql.Result();
  if (!result || !result->First()) throw std::runtime_error(".blob save: no row matches the condition");
  engine::TTesVariant value;
  // The value is fetched before Next moves on to look for a second row. The target file is written
  // last, so a condition matching no row or several leaves it untouched.
  result->GetValue(0, value);
  if (result->Next()) throw std::runtime_error(".blob save: more than one row matches the condition");
  const std::vector<uint8_t> bytes = BytesOfValue(value);
  // never over the open database, its journal or another database
  CheckExportTarget(fileName, shell.DatabaseFileName(), false);
  WriteWholeFile(fileName, bytes);
  shell.Out() << bytes.size() << " bytes into " << fileName << "\n";
}

}  // namespace

bool IsBlobValue(const engine::TTesVariant& value) { return !value.IsNull() && value.DataType() == engine::btBlob; }

// Two hex digits for each of the first 16 bytes. A value of 16 bytes shows whole, while one of 17
// shows 32 digits and then "...". The size in front is always the full one.
std::string BlobListText(const engine::TTesVariant& value) {
  static const char digits[] = "0123456789abcdef";
  const std::vector<uint8_t>& bytes = value.Data();
  std::string text = std::to_string(bytes.size()) + " bytes: ";
  for (size_t i = 0; i < bytes.size() && i < kHeadBytes; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  if (bytes.size() > kHeadBytes) text += "...";
  return text;
}

std::string Base64Text(const std::vector<uint8_t>& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Four characters for each started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Packs up to three bytes into 24 bits, with zero bits for those past the end. The single byte
    // 0x41 gives 0x410000, whose first two six-bit parts are both 16, so the text is "QQ==".
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    text += alphabet[(n >> 18) & 63];
    text += alphabet[(n >> 12) & 63];
    text += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return text;
}

// Base64 text has no quote, backslash or control character, so it needs no JSON escaping.
std::string BlobJsonText(const engine::TTesVariant& value) { return "\"" + Base64Text(value.Data()) + "\""; }

void RegisterBlobCommands(TShell& shell) {
  // Registered raw because the blanks and quotes inside the condition must reach Blob as they were
  // typed.
  shell.AddRawCommand(".blob", "load|save TABLE COLUMN FILE WHERE condition: a file's bytes into a BLOB column, or out",
                      Blob);
}

}  // namespace tools
