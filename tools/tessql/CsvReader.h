// CSV (RFC 4180) records for .import, read from a stream one record at a time.
//
// A record is fields separated by commas and ends at a line end (CR LF or LF)
// outside quotes, or at the end of the input; a field that starts with a double
// quote runs to the closing quote, with "" for one quote inside, and may hold
// line ends. A field is null when it was empty and unquoted.
//
// The reader never holds more of the file than the record it is reading and
// one piece after it, so a file of any length imports in bounded memory, and it
// stops before reading on where the input cannot be CSV text: at a NUL byte
// (which no text of the engine can hold: it would cut the value short) and at
// a record longer than MaxRecordBytes (/dev/zero, a file without line ends).
// Every failure is a std::runtime_error whose message starts with the line
// number and ": ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

struct TCsvField {
  std::string Text;
  bool Null = false;
};

class TCsvReader {
 public:
  static constexpr size_t MaxRecordBytes = size_t{16} << 20;
  // Turns a record's bytes as read into the text its fields are taken from (the
  // terminal's UTF-8 into the code page, say); offset is where they start in the
  // input. Null takes the bytes as they are.
  using TConvert = std::function<std::string(std::string_view bytes, int64_t offset)>;

  explicit TCsvReader(std::istream& in, TConvert convert = nullptr);

  // The next record; false at the end of the input.
  bool Next(std::vector<TCsvField>& record);
  // The line the record given last starts on, counted from 1.
  int64_t Line() const { return FRecordLine; }

 private:
  // Reads another piece onto the buffer; false at the end of the input.
  bool Fill();

  std::istream& FIn;
  TConvert FConvert;
  std::string FBuffer;
  size_t FStart = 0;    // FBuffer before this is given out
  int64_t FLine = 1;    // the line of the byte at FStart
  int64_t FOffset = 0;  // the input offset of the byte at FStart
  int64_t FRecordLine = 0;
  bool FEnd = false;
};

// Every record of CSV text; lineOf[i] is the line where record i starts.
std::vector<std::vector<TCsvField>> ParseCsvRecords(const std::string& text, std::vector<int64_t>& lineOf);

}  // namespace tools
