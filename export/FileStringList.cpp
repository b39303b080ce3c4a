/*
 * Collects text lines in one growing string and replaces a file's contents with it in a single
 * operation. Append builds a pending line, CompleteLine moves it with its line end into the text,
 * and saving hands that text to ReplaceFileContents. There the bytes normally go to a temporary
 * neighbour that is written, flushed, closed and renamed over the target, in that order; other
 * targets go through WriteInPlace. Failures to create or rename surface as EFCreateError, failed
 * writes as EInOutError.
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
    // Cleared even if close failed, so the destructor does not close the number again after the
    // system may have given it to another file.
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
    size_t chunk = left < (size_t{1} << 30) ? left : (size_t{1} << 30);
    ssize_t written = ::write(fd, data, chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A zero result would otherwise repeat the loop without end.
    if (written == 0) return EIO;
    data += written;
    left -= static_cast<size_t>(written);
  }
  return 0;
}

// Truncates and writes the file itself: where no file can be made beside it.
void WriteInPlace(const std::string& target, const std::string& expandedName, std::string_view bytes) {
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) RaiseCreateError(expandedName, errno);
  TFileHandle file(fd);
  if (int error = WriteAll(file.Get(), bytes)) throw EInOutError(error);
  if (int error = file.Close()) throw EInOutError(error);
}

// The name stays in the target's folder because a rename cannot cross file systems. Clock, process
// id and counter make a clash unlikely; O_EXCL in the caller settles it.
std::string TemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  unsigned long long mix = static_cast<unsigned long long>(now) ^ (static_cast<unsigned long long>(::getpid()) << 32) ^
                           (static_cast<unsigned long long>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull);
  std::filesystem::path path(target);
  std::string name = "." + path.filename().string() + "." + platform::Format("%x", {static_cast<int64_t>(mix & 0xFFFFFFFFFFFFull)});
  return (path.parent_path() / name).string();
}

void SyncFolder(const std::string& target) {
  std::string folder = std::filesystem::path(target).parent_path().string();
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename is done; only its durability is at stake
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

EInOutError::EInOutError(int errorCode)
    : std::runtime_error(platform::Format("I/O error %d", {errorCode})), FErrorCode(errorCode) {}

void TFileStringList::CompleteLine(std::string_view lastPiece) {
  FLineStarts.push_back(FText.size());
  FText.append(FPending);
  FText.append(lastPiece);
  FText.append(kLineEnd);
  FPending.clear();
}

void TFileStringList::Add(std::string_view line) {
  if (!FPending.empty()) CompleteLine();
  CompleteLine(line);
}

std::string_view TFileStringList::Line(int index) const {
  size_t i = static_cast<size_t>(index);
  size_t start = FLineStarts.at(i);
  size_t end = i + 1 < FLineStarts.size() ? FLineStarts[i + 1] : FText.size();
  return std::string_view(FText).substr(start, end - start - kLineEnd.size());
}

// Text still pending is not written; it has to be completed first.
void TFileStringList::SaveToFile(const std::string& fileName) const { ReplaceFileContents(fileName, FText); }

std::string ExpandFileName(const std::string& fileName) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(fileName, error);
  if (error) return fileName;
  return absolute.lexically_normal().string();
}

void ReplaceFileContents(const std::string& fileName, std::string_view bytes) {
  std::string expandedName = ExpandFileName(fileName);
  if (fileName.empty()) RaiseCreateError(expandedName, ENOENT);
  std::string target = expandedName;

  struct stat info {};
  if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(target.c_str(), nullptr), &std::free);
    // A dangling link is written through by the plain create.
    if (!resolved) return WriteInPlace(target, expandedName, bytes);
    target = resolved.get();
  }
  // Asked again because target may now be the resolved path; info must describe the file that will
  // be replaced.
  bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) RaiseCreateError(expandedName, EISDIR);
  // Devices and pipes are written to, never replaced; so is a file of several names,
  // which must show the new text under each of them.
  if (exists && (!S_ISREG(info.st_mode) || info.st_nlink > 1)) return WriteInPlace(target, expandedName, bytes);

  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = TemporaryName(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already taken is worth another try; a different error ends the loop and leads to
    // WriteInPlace.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return WriteInPlace(target, expandedName, bytes);

  TFileHandle file(fd);
  // The error number comes in by value, so close and unlink cannot overwrite it.
  auto fail = [&](int error) {
    file.Close();
    ::unlink(temporary.c_str());
    throw EInOutError(error);
  };
  // The mode given to open is cut by the process's umask, so the old file's bits are set
  // explicitly.
  if (exists) ::fchmod(file.Get(), info.st_mode & 07777);
  if (int error = WriteAll(file.Get(), bytes)) fail(error);
  // Flushed before the rename; otherwise a crash could leave the name pointing at a file whose
  // data had not reached the disk.
  if (::fdatasync(file.Get()) != 0) fail(errno);
  // The fail helper is not used here since the descriptor is already closed.
  if (int error = file.Close()) {
    ::unlink(temporary.c_str());
    throw EInOutError(error);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    RaiseCreateError(expandedName, error);
  }
  SyncFolder(target);
}

}  // namespace exporter
