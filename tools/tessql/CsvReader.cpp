/*
 * Reads CSV from a stream one record at a time, so a large file need not fit in memory. Next scans
 * the buffered bytes for the end of a record, passes them through the converter if there is one,
 * and lets ParseRecords split the fields. The scan and the parser apply the same quoting rules and
 * must be changed together. FStart, FOffset and FLine move on only once a record has parsed.
 */
#include "tools/tessql/CsvReader.h"

#include <sstream>
#include <stdexcept>

namespace tools {

namespace {

constexpr size_t kPiece = size_t{1} << 16;

std::runtime_error Failure(int64_t line, const std::string& what) {
  return std::runtime_error(std::to_string(line) + ": " + what);
}

// The records of text whose first line is firstLine.
std::vector<std::vector<TCsvField>> ParseRecords(std::string_view text, int64_t firstLine,
                                                 std::vector<int64_t>& lineOf) {
  std::vector<std::vector<TCsvField>> records;
  lineOf.clear();
  int64_t line = firstLine;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    std::vector<TCsvField> record;
    lineOf.push_back(line);
    while (true) {
      TCsvField field;
      if (i < n && text[i] == '"') {
        // Kept so that the error names the line where the quote was opened, not the end of the
        // text.
        const int64_t opened = line;
        ++i;
        while (true) {
          if (i >= n) throw Failure(opened, "a quoted field is not closed");
          if (text[i] == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              field.Text += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (text[i] == '\n') ++line;
          field.Text += text[i++];
        }
        // After a closing quote only a comma, LF, CR LF or a CR that ends the text may follow.
        if (i < n && text[i] != ',' && text[i] != '\n' && !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') &&
            !(text[i] == '\r' && i + 1 == n)) {
          throw Failure(line, "text after the closing quote of a field");
        }
      } else {
        // A CR elsewhere in an unquoted field is kept as data.
        while (i < n && text[i] != ',' && text[i] != '\n' &&
               !(text[i] == '\r' && (i + 1 == n || text[i + 1] == '\n'))) {
          field.Text += text[i++];
        }
        // Tells a missing value from an empty one: in a,,"" the second field is marked null here,
        // while the quoted third never passes this line.
        field.Null = field.Text.empty();
      }
      record.push_back(std::move(field));
      if (i < n && text[i] == ',') {
        // Another field always follows a comma, even at the end of the text, so "a," has two
        // fields.
        ++i;
        continue;
      }
      // End of the record: CR LF, LF or the end of the text.
      if (i < n && text[i] == '\r') ++i;
      if (i < n && text[i] == '\n') {
        ++i;
        ++line;
      }
      break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

TCsvReader::TCsvReader(std::istream& in, TConvert convert) : FIn(in), FConvert(std::move(convert)) {}

// Drops the bytes of finished records, then appends up to one piece. The buffer may move, so Next
// keeps its place as a length from FStart, not as a pointer.
bool TCsvReader::Fill() {
  if (FEnd) return false;
  if (FStart > 0) {
    FBuffer.erase(0, FStart);
    FStart = 0;
  }
  const size_t had = FBuffer.size();
  FBuffer.resize(had + kPiece);
  FIn.read(FBuffer.data() + had, static_cast<std::streamsize>(kPiece));
  const auto got = static_cast<size_t>(FIn.gcount());
  FBuffer.resize(had + got);
  if (FIn.bad()) throw Failure(FLine, "the file cannot be read");
  // A short read does not count as the end; only a read that brings nothing does.
  if (got == 0) FEnd = true;
  return got > 0;
}

bool TCsvReader::Next(std::vector<TCsvField>& record) {
  // Finds where the record ends, as the field parser will read it: a quote opens
  // a quoted field only at the start of a field.
  size_t length = 0;  // of the record, from FStart
  int64_t lines = 0;  // line ends inside it
  bool quoted = false;
  bool fieldStart = true;
  while (true) {
    if (FStart + length >= FBuffer.size()) {
      // The end of input also ends a record, so the last one needs no line end.
      if (!Fill()) break;  // Fill may move the record to the front; its length stays
      continue;
    }
    if (length >= MaxRecordBytes) {
      throw Failure(FLine, "a record longer than " + std::to_string(MaxRecordBytes) +
                               " bytes, which no CSV text of a table holds; nothing more is read");
    }
    const char c = FBuffer[FStart + length];
    if (c == '\0') throw Failure(FLine + lines, "a NUL byte, which no text value can hold (is this a CSV file?)");
    if (quoted) {
      if (c == '"') {
        // A doubled quote stands for one: the byte after decides.
        if (FStart + length + 1 >= FBuffer.size() && Fill()) continue;
        if (FStart + length + 1 < FBuffer.size() && FBuffer[FStart + length + 1] == '"') {
          length += 2;
          continue;
        }
        quoted = false;
      } else if (c == '\n') {
        ++lines;
      }
      ++length;
      continue;
    }
    ++length;
    if (c == '\n') {
      ++lines;
      break;
    }
    // A quote further inside an unquoted field, as in ab"c, is plain data.
    if (c == '"' && fieldStart) {
      quoted = true;
      fieldStart = false;
    } else {
      fieldStart = c == ',';
    }
  }
  // No bytes at all means the input is used up. A blank line has length 1 and is still a record.
  if (length == 0) return false;
  const std::string_view bytes(FBuffer.data() + FStart, length);
  const std::string converted = FConvert ? FConvert(bytes, FOffset) : std::string();
  std::vector<int64_t> lineOf;
  // The parser gets a view of either converted or FBuffer, and both stay unchanged until it
  // returns.
  std::vector<std::vector<TCsvField>> records = ParseRecords(FConvert ? converted : bytes, FLine, lineOf);
  // Guards the agreement between scan and parser: the bytes cut out must make exactly one record.
  if (records.size() != 1) throw std::logic_error("a CSV record was cut where its fields do not end");
  record = std::move(records.front());
  FRecordLine = FLine;
  FStart += length;
  FOffset += static_cast<int64_t>(length);
  FLine += lines;
  return true;
}

// Entry i of lineOf is the starting line of record i. Without a converter the text is parsed as
// given.
std::vector<std::vector<TCsvField>> ParseCsvRecords(const std::string& text, std::vector<int64_t>& lineOf) {
  std::istringstream in(text);
  TCsvReader reader(in);
  std::vector<std::vector<TCsvField>> records;
  lineOf.clear();
  for (std::vector<TCsvField> record; reader.Next(record);) {
    records.push_back(std::move(record));
    lineOf.push_back(reader.Line());
  }
  return records;
}

}  // namespace tools
