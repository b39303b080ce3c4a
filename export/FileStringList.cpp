/*
 * Collects output lines and carries them to a file in pieces of about a megabyte, so that a large
 * export need not stay in memory. TFileStringList joins text into lines and flushes them to a
 * TSpoolFile or a TFileReplacement. The spool keeps bytes until ReadBack hands them out in order.
 * The replacement writes a temporary file beside the target and renames it at Commit, or goes
 * through a spool where that cannot be done. Create errors wait until Commit; write errors are
 * thrown when they happen.
 */
#include "export/FileStringList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/core/Format.h"

namespace exporter {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string SystemText(int errorCode) { return std::error_code(errorCode, std::system_category()).message(); }

[[noreturn]] void RaiseCreateError(const std::string& expandedName, int errorCode) {
  throw EFCreateError(platform::Format("Cannot create file \"%s\". %s", {expandedName, SystemText(errorCode)}),
                      expandedName, errorCode);
}

// Closes the descriptor unless it was handed on.
class TFileHandle {
 public:
  explicit TFileHandle(int fd) : FFd(fd) {}
  ~TFileHandle() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int Get() const { return FFd; }
  // Closes now and reports the close's own failure (delayed write errors show here).
  int Close() {
    int result = ::close(FFd);
    // Given up even when close fails, so that the destructor does not close the number again,
    // which might by then belong to another file.
    FFd = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int FFd;
};

// Writes all bytes; returns 0 or the error number.
int WriteAll(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // write may take less than asked, so the loop goes on from where it stopped. With the cap of 1
    // GiB, 2.5 GiB take at least three calls.
    size_t chunk = left < (size_t{1} << 30) ? left : (size_t{1} << 30);
    ssize_t written = ::write(fd, data, chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data += written;
    left -= static_cast<size_t>(written);
  }
  return 0;
}

constexpr size_t kBufferSize = size_t{1} << 20;

// Reads up to size bytes; returns the count, or -1 with errno set.
ssize_t ReadSome(int fd, char* data, size_t size) {
  while (true) {
    ssize_t got = ::read(fd, data, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// An unnamed file in folder, or -1.
int OpenUnnamed(const std::string& folder) {
  // O_TMPFILE makes a file without a name, which the system frees at the last close. Where that
  // fails, a named file is made and its name removed at once, to the same effect.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = (std::filesystem::path(folder.empty() ? "." : folder) / ".zindo-spool-XXXXXX").string();
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

// The name lies in the target's own folder, since rename cannot cross file systems. Time, process
// id and counter make clashes unlikely, not impossible, hence the O_EXCL loop in the
// TFileReplacement constructor.
std::string TemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  unsigned long long mix = static_cast<unsigned long long>(now) ^ (static_cast<unsigned long long>(::getpid()) << 32) ^
                           (static_cast<unsigned long long>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull);
  std::filesystem::path path(target);
  std::string name =
      "." + path.filename().string() + "." + platform::Format("%x", {static_cast<int64_t>(mix & 0xFFFFFFFFFFFFull)});
  return (path.parent_path() / name).string();
}

// A rename changes the folder, so the folder needs its own fsync for the new name to outlast a
// crash.
void SyncFolder(const std::string& target) {
  std::string folder = std::filesystem::path(target).parent_path().string();
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename is done; only its durability is at stake
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

EInOutError::EInOutError(int errorCode, const std::string& fileName)
    : std::runtime_error(platform::Format("Cannot write file \"%s\". %s", {fileName, SystemText(errorCode)})),
      FFileName(fileName),
      FErrorCode(errorCode) {}

void TFileStringList::CompleteLine(std::string_view lastPiece) {
  // Taken before the text is appended, so it is the offset of the line's first byte: lines "ab"
  // and "c" start at 0 and 4, the line end taking two bytes.
  FLineStarts.push_back(FText.size());
  FText.append(FPending);
  FText.append(lastPiece);
  FText.append(kLineEnd);
  FPending.clear();
  if (FFile && FText.size() >= kBufferSize) Flush();
}

void TFileStringList::Add(std::string_view line) {
  // A line already begun is ended first, so that the new one does not run into it.
  if (!FPending.empty()) CompleteLine();
  CompleteLine(line);
}

void TFileStringList::Flush() {
  if (!FFile) return;
  // If Write throws, the lines stay here uncounted. A begun line in FPending is not part of FText
  // and waits for its CompleteLine.
  FFile->Write(FText);
  FHandedOnLines += static_cast<int>(FLineStarts.size());
  FLineStarts.clear();
  FText.clear();
}

std::string_view TFileStringList::Line(int index) const {
  if (index < FHandedOnLines) throw std::out_of_range("line " + std::to_string(index) + " was handed on");
  size_t i = static_cast<size_t>(index - FHandedOnLines);
  size_t start = FLineStarts.at(i);
  size_t end = i + 1 < FLineStarts.size() ? FLineStarts[i + 1] : FText.size();
  return std::string_view(FText).substr(start, end - start - kLineEnd.size());
}

void TFileStringList::SaveToFile(const std::string& fileName) const { ReplaceFileContents(fileName, FText); }

std::string ExpandFileName(const std::string& fileName) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(fileName, error);
  if (error) return fileName;
  return absolute.lexically_normal().string();
}

// Errors are reported under a name the user knows, as the spool has none of its own. The folder of
// besideFileName is tried first, then the temporary folder; without a file in either, the bytes
// stay in memory.
TSpoolFile::TSpoolFile(const std::string& besideFileName, const std::string& reportName)
    : FReportName(reportName.empty() && besideFileName.empty()
                      ? std::string("(a temporary file)")
                      : ExpandFileName(reportName.empty() ? besideFileName : reportName)) {
  if (!besideFileName.empty()) FFd = OpenUnnamed(std::filesystem::path(besideFileName).parent_path().string());
  if (FFd >= 0) return;
  std::error_code error;
  const std::filesystem::path temporaryFolder = std::filesystem::temp_directory_path(error);
  if (!error) FFd = OpenUnnamed(temporaryFolder.string());
}

TSpoolFile::~TSpoolFile() {
  if (FFd >= 0) ::close(FFd);
}

void TSpoolFile::Write(std::string_view bytes) {
  FBuffer.append(bytes);
  if (FFd >= 0 && FBuffer.size() >= kBufferSize) FlushBuffer();
}

void TSpoolFile::FlushBuffer() {
  if (FFd < 0) return;  // no file could be made: the bytes stay in memory
  if (int error = WriteAll(FFd, FBuffer)) throw EInOutError(error, FReportName);
  FBuffer.clear();
}

void TSpoolFile::ReadBack(const std::function<void(std::string_view)>& sink) {
  if (FFd >= 0) {
    FlushBuffer();
    if (::lseek(FFd, 0, SEEK_SET) != 0) throw EInOutError(errno, FReportName);
    std::string piece(kBufferSize, '\0');
    while (true) {
      ssize_t got = ReadSome(FFd, piece.data(), piece.size());
      if (got < 0) throw EInOutError(errno, FReportName);
      if (got == 0) break;
      sink(std::string_view(piece.data(), static_cast<size_t>(got)));
    }
  }
  // Holds bytes just when there is no file; with one, FlushBuffer has emptied it above.
  if (!FBuffer.empty()) sink(FBuffer);
}

// Settles how the target will be written without changing it. A create error is noted in
// FCreateError, not thrown.
TFileReplacement::TFileReplacement(const std::string& fileName) : FExpandedName(ExpandFileName(fileName)) {
  FTarget = FExpandedName;
  if (fileName.empty()) {
    FCreateError = ENOENT;
    return;
  }
  struct stat info {};
  // A link is followed to its file, so that the rename replaces that file and the link stays a
  // link.
  if (::lstat(FTarget.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(FTarget.c_str(), nullptr), &std::free);
    // A dangling link is written through by the plain create.
    if (!resolved) {
      FSpool = std::make_unique<TSpoolFile>(FTarget, FExpandedName);
      return;
    }
    FTarget = resolved.get();
  }
  bool exists = ::stat(FTarget.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    FCreateError = EISDIR;
    return;
  }
  // Devices and pipes are written to, never replaced; so is a file of several names,
  // which must show the new text under each of them.
  if (exists && (!S_ISREG(info.st_mode) || info.st_nlink > 1)) {
    // The bytes of a device or pipe wait in the temporary folder, not among devices.
    FSpool = std::make_unique<TSpoolFile>(S_ISREG(info.st_mode) ? FTarget : std::string(), FExpandedName);
    return;
  }
  // A name already in use brings another try; other errors, such as a folder without write
  // permission, would repeat, so the loop ends and the spool takes over.
  for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
    FTemporary = TemporaryName(FTarget);
    FFd = ::open(FTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (FFd < 0 && errno != EEXIST) break;
  }
  if (FFd < 0) {
    FTemporary.clear();
    FSpool = std::make_unique<TSpoolFile>(FTarget, FExpandedName);
    return;
  }
  // The new file takes the permission bits of the old one instead of those the umask left.
  if (exists) ::fchmod(FFd, info.st_mode & 07777);
}

TFileReplacement::~TFileReplacement() { Discard(); }

// Drops what was not committed. After a successful rename FTemporary is empty and nothing is
// unlinked; after a failed one it is still set and the temporary file goes.
void TFileReplacement::Discard() {
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
  if (!FTemporary.empty()) {
    ::unlink(FTemporary.c_str());
    FTemporary.clear();
  }
  FSpool.reset();
  FBuffer.clear();
  FBuffer.shrink_to_fit();
}

void TFileReplacement::Write(std::string_view bytes) {
  if (FDone) throw std::logic_error("write to a committed file replacement");
  if (FCreateError) return;  // raised at the commit; the bytes have nowhere to go
  // The shortcut needs an empty buffer, as bytes waiting there must go out first.
  if (FBuffer.empty() && bytes.size() >= kBufferSize) {
    // A large piece goes on as it is, not through the buffer.
    if (FSpool) {
      FSpool->Write(bytes);
    } else if (int error = WriteAll(FFd, bytes)) {
      throw EInOutError(error, FExpandedName);
    }
    return;
  }
  FBuffer.append(bytes);
  if (FBuffer.size() >= kBufferSize) FlushBuffer();
}

void TFileReplacement::FlushBuffer() {
  if (FBuffer.empty()) return;
  if (FSpool) {
    FSpool->Write(FBuffer);
  } else if (int error = WriteAll(FFd, FBuffer)) {
    throw EInOutError(error, FExpandedName);
  }
  FBuffer.clear();
}

void TFileReplacement::Commit() {
  if (FDone) throw std::logic_error("file replacement committed twice");
  // Set before anything can fail, so a failed Commit cannot be tried again.
  FDone = true;
  if (FCreateError) RaiseCreateError(FExpandedName, FCreateError);
  FlushBuffer();
  if (FSpool) {
    // Truncates and writes the file itself: where no file can be made beside it.
    int fd = ::open(FTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) RaiseCreateError(FExpandedName, errno);
    TFileHandle file(fd);
    FSpool->ReadBack([&](std::string_view piece) {
      if (int error = WriteAll(file.Get(), piece)) throw EInOutError(error, FExpandedName);
    });
    if (int error = file.Close()) throw EInOutError(error, FExpandedName);
    FSpool.reset();
    return;
  }
  // The handle owns the descriptor from here; FFd is cleared so that Discard does not close it as
  // well.
  TFileHandle file(FFd);
  FFd = -1;
  // The bytes must be on disk before the name changes, or a crash could leave an incomplete file
  // in the old one's place.
  if (::fdatasync(file.Get()) != 0) throw EInOutError(errno, FExpandedName);
  if (int error = file.Close()) throw EInOutError(error, FExpandedName);
  if (::rename(FTemporary.c_str(), FTarget.c_str()) != 0) RaiseCreateError(FExpandedName, errno);
  FTemporary.clear();
  SyncFolder(FTarget);
}

void ReplaceFileContents(const std::string& fileName, std::string_view bytes) {
  TFileReplacement file(fileName);
  file.Write(bytes);
  file.Commit();
}

}  // namespace exporter
