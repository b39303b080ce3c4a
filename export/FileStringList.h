// A text file composed in memory and written at once.
//
// The writers build their whole file here while they read the grid, and only then
// touch the disk. The list holds completed lines and one pending line: appending
// extends the pending line, completing it appends a last piece and moves it to the
// list. The file's bytes are every completed line followed by CR LF, the last one
// too; no byte-order mark; the text is 8-bit as given.
//
// SaveToFile replaces the named file so that a failure never leaves it half
// written: the bytes go to a new file beside it, are flushed to the disk and then
// renamed over the old one (which keeps its permission bits). A name that is a
// symbolic link replaces the file it points to. Only where no new file can be made
// in that folder, and for devices, pipes and files with several hard links, is the
// file itself truncated and written, as a plain create would.
//
// Not thread-safe.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace exporter {

// The file could not be created. Carries the fully expanded name and the
// system's error number.
class EFCreateError : public std::runtime_error {
 public:
  EFCreateError(const std::string& message, std::string fileName, int errorCode)
      : std::runtime_error(message), FFileName(std::move(fileName)), FErrorCode(errorCode) {}
  const std::string& FileName() const { return FFileName; }
  int ErrorCode() const { return FErrorCode; }

 private:
  std::string FFileName;
  int FErrorCode;
};

// Writing the created file failed ("I/O error" and the system's error number).
class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(int errorCode);
  int ErrorCode() const { return FErrorCode; }

 private:
  int FErrorCode;
};

class TFileStringList {
 public:
  // Extends the pending line.
  void Append(std::string_view text) { FPending.append(text); }
  // Appends lastPiece to the pending line and moves it to the list.
  void CompleteLine(std::string_view lastPiece = {});
  // Adds a whole line (the pending line is completed first if it holds text).
  void Add(std::string_view line);

  int Count() const { return static_cast<int>(FLineStarts.size()); }
  // Completed line i without its line end.
  std::string_view Line(int index) const;
  const std::string& Pending() const { return FPending; }
  // The bytes of the file: every completed line followed by CR LF.
  const std::string& Text() const { return FText; }

  // Writes Text() to fileName, replacing a file of that name. Throws EFCreateError
  // with the message `Cannot create file "<expanded name>". <system text>` when the
  // file cannot be created, EInOutError when writing fails.
  void SaveToFile(const std::string& fileName) const;

 private:
  std::string FText;
  std::vector<size_t> FLineStarts;
  std::string FPending;
};

// The fully expanded form of a file name: absolute, with "." and ".." resolved.
std::string ExpandFileName(const std::string& fileName);

// Replaces the file's contents with bytes as SaveToFile does.
void ReplaceFileContents(const std::string& fileName, std::string_view bytes);

}  // namespace exporter
