// A text file composed line by line, and the replacement of a file by new bytes.
//
// The list holds completed lines and one pending line: appending extends the
// pending line, completing it appends a last piece and moves it to the list. The
// file's bytes are every completed line followed by CR LF, the last one too; no
// byte-order mark; the text is 8-bit as given. A list on its own keeps every line
// in memory and is written at once by SaveToFile; a list made over a
// TFileReplacement hands its completed lines on to it in pieces of about a
// megabyte, so that a long export needs no more memory than that, whatever its
// length.
//
// A file is replaced so that a failure never leaves it half written: the bytes go
// to a new file beside it, are flushed to the disk and then renamed over the old
// one (which keeps its permission bits). A name that is a symbolic link replaces
// the file it points to. Only where no new file can be made in that folder, and
// for devices, pipes and files with several hard links, is the file itself
// truncated and written, as a plain create would; the bytes then wait in a
// temporary file (in that folder, else in the temporary folder, else in memory)
// until the replacement is committed, so that there too a failure before the
// commit leaves the file as it was. Creating the file fails, whatever the way, at
// the commit, as writing the whole file at once would.
//
// Not thread-safe.
#pragma once

#include <functional>
#include <memory>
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

// Writing the file failed: `Cannot write file "<expanded name>". <system text>`,
// with the system's error number (a full disk is "No space left on device").
class EInOutError : public std::runtime_error {
 public:
  EInOutError(int errorCode, const std::string& fileName);
  const std::string& FileName() const { return FFileName; }
  int ErrorCode() const { return FErrorCode; }

 private:
  std::string FFileName;
  int FErrorCode;
};

// Where bytes go on to.
class TOutputSink {
 public:
  virtual ~TOutputSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

class TFileStringList {
 public:
  // A list that keeps every line.
  TFileStringList() = default;
  // A list that hands its completed lines on to file (a TFileReplacement or a
  // TSpoolFile, which must outlive it) once they hold about a megabyte; Flush hands
  // on the rest. Lines handed on are no longer kept: Line asks only for those since,
  // Text holds only those.
  explicit TFileStringList(TOutputSink& file) : FFile(&file) {}

  // Extends the pending line.
  void Append(std::string_view text) { FPending.append(text); }
  // Appends lastPiece to the pending line and moves it to the list.
  void CompleteLine(std::string_view lastPiece = {});
  // Adds a whole line (the pending line is completed first if it holds text).
  void Add(std::string_view line);

  // Every completed line, also those handed on.
  int Count() const { return FHandedOnLines + static_cast<int>(FLineStarts.size()); }
  // Completed line i without its line end (std::out_of_range for one handed on).
  std::string_view Line(int index) const;
  const std::string& Pending() const { return FPending; }
  // The bytes of the file: every completed line (not yet handed on) followed by CR LF.
  const std::string& Text() const { return FText; }
  // Hands the completed lines not yet handed on to the file (none without one).
  void Flush();

  // Writes Text() to fileName, replacing a file of that name. Throws EFCreateError
  // with the message `Cannot create file "<expanded name>". <system text>` when the
  // file cannot be created, EInOutError when writing fails.
  void SaveToFile(const std::string& fileName) const;

 private:
  std::string FText;
  std::vector<size_t> FLineStarts;
  std::string FPending;
  TOutputSink* FFile = nullptr;
  int FHandedOnLines = 0;
};

// Bytes kept aside in an unnamed temporary file (in the folder of a given file
// name if possible, else, or when the name is empty, in the temporary folder,
// else in memory) and read back in order. Write raises EInOutError when the bytes
// cannot be kept; it names the file they are kept for (reportName, else the one
// beside which they are kept), since the spool itself has no name.
class TSpoolFile final : public TOutputSink {
 public:
  explicit TSpoolFile(const std::string& besideFileName, const std::string& reportName = {});
  ~TSpoolFile() override;
  TSpoolFile(const TSpoolFile&) = delete;
  TSpoolFile& operator=(const TSpoolFile&) = delete;
  void Write(std::string_view bytes) override;
  // Gives every byte kept so far to sink, in pieces, in order.
  void ReadBack(const std::function<void(std::string_view)>& sink);

 private:
  void FlushBuffer();

  int FFd = -1;
  std::string FBuffer;
  std::string FReportName;
};

// A file being replaced by new bytes, as described above. Bytes written go to the
// new file beside the old one (or wait in a TSpoolFile) through a buffer of about
// a megabyte; Commit puts them in the old file's place. A replacement destroyed
// without a commit leaves the old file untouched and nothing beside it. Write
// raises EInOutError; Commit raises EFCreateError (`Cannot create file
// "<expanded name>". <system text>`) or EInOutError.
class TFileReplacement final : public TOutputSink {
 public:
  explicit TFileReplacement(const std::string& fileName);
  ~TFileReplacement() override;
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;
  void Write(std::string_view bytes) override;
  void Commit();

 private:
  void FlushBuffer();
  void Discard();

  std::string FExpandedName;
  std::string FTarget;
  int FCreateError = 0;  // raised at the commit
  int FFd = -1;          // the new file beside the target
  std::string FTemporary;
  std::unique_ptr<TSpoolFile> FSpool;  // when the target is written in place
  std::string FBuffer;
  bool FDone = false;
};

// The fully expanded form of a file name: absolute, with "." and ".." resolved.
std::string ExpandFileName(const std::string& fileName);

// Replaces the file's contents with bytes as SaveToFile does.
void ReplaceFileContents(const std::string& fileName, std::string_view bytes);

}  // namespace exporter
