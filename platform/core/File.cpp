/*
 * Implements file access on Linux with positioned reads and writes, byte-range locks and a few
 * operations on names. The file system object opens a descriptor and passes it to a file object,
 * which closes it on destruction. Calls with an int result return 0 or an errno value and do not
 * throw for system errors; OsErrorMessage turns such a code into text. Reads and writes carry
 * their own position, so calls on one file share no file pointer.
 */
#include "platform/core/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

class TNativeFile final : public TFile {
 public:
  TNativeFile(int fd, bool canWrite) : FHandle(fd), FCanWrite(canWrite) {}
  ~TNativeFile() override { ::close(FHandle); }

  // Repeats short reads until count bytes have arrived. Reaching the end of the file is not an
  // error: the result is 0 and done is less than count, so callers must check done. After an error
  // done still tells how much was read.
  int ReadAt(void* buffer, size_t count, int64_t position, size_t& done) override {
    done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
      ssize_t n = ::pread(FHandle, out + done, count - done, static_cast<off_t>(position + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  int WriteAt(const void* buffer, size_t count, int64_t position) override {
    const auto* in = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
      ssize_t n = ::pwrite(FHandle, in + done, count - done, static_cast<off_t>(position + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      // A write that makes no progress is reported as an error, since retrying it could loop
      // forever.
      if (n == 0) return EIO;
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  // fdatasync also writes the metadata needed to read the data back, such as a changed size, but
  // may leave out timestamps.
  int Sync() override { return ::fdatasync(FHandle) == 0 ? 0 : errno; }

  int Truncate(int64_t size) override {
    if (size < 0) return EINVAL;
    return ::ftruncate(FHandle, static_cast<off_t>(size)) == 0 ? 0 : errno;
  }

  int GetSize(int64_t& size) override {
    struct stat st {};
    if (::fstat(FHandle, &st) != 0) return errno;
    size = static_cast<int64_t>(st.st_size);
    return 0;
  }

  // Does not wait: a conflicting lock gives an error code at once. The lock belongs to this open
  // of the file, so two TNativeFile objects on the same file conflict even within one process. A
  // length of 0 reaches to the end of the file, however far it grows.
  int Lock(int64_t position, int64_t length, TLockKind kind) override {
    struct flock fl = Range(kind == TLockKind::Exclusive ? F_WRLCK : F_RDLCK, position, length);
    return ::fcntl(FHandle, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
  }

  int Unlock(int64_t position, int64_t length) override {
    struct flock fl = Range(F_UNLCK, position, length);
    return ::fcntl(FHandle, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
  }

  int TestLock(int64_t position, int64_t length, TLockKind kind, bool& lockedByOther) override {
    struct flock fl = Range(kind == TLockKind::Exclusive ? F_WRLCK : F_RDLCK, position, length);
    if (::fcntl(FHandle, F_OFD_GETLK, &fl) != 0) return errno;
    // The kernel overwrites fl with a conflicting lock, or sets only its type to F_UNLCK when the
    // range could be locked. Locks held through this same open do not count.
    lockedByOther = fl.l_type != F_UNLCK;
    return 0;
  }

  bool CanWrite() const override { return FCanWrite; }

 private:
  static struct flock Range(short type, int64_t position, int64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(position);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;  // required by OFD locks
    return fl;
  }

  int FHandle;
  bool FCanWrite;
};

class TNativeFileSystem final : public TFileSystem {
 public:
  int Open(const std::string& name, TFileAccess access, TFileDisposition disposition,
           std::unique_ptr<TFile>& file) override {
    int flags = O_CLOEXEC | (access == TFileAccess::ReadWrite ? O_RDWR : O_RDONLY);
    if (disposition == TFileDisposition::CreateNew) flags |= O_CREAT | O_EXCL;
    int fd = ::open(name.c_str(), flags, 0644);
    if (fd < 0) return errno;
    struct stat st {};
    // Opening a directory for reading succeeds on Linux, so directories have to be turned away
    // here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      // The code is saved before close, which may change errno. If fstat failed, st is still
      // zeroed, S_ISDIR is false and errno is taken.
      int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
      ::close(fd);
      return code;
    }
    file = std::make_unique<TNativeFile>(fd, access == TFileAccess::ReadWrite);
    return 0;
  }

  int Remove(const std::string& name) override { return ::unlink(name.c_str()) == 0 ? 0 : errno; }

  bool Exists(const std::string& name) override {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0;
  }

  bool IsDirectory(const std::string& name) override {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool IsWritable(const std::string& name) override { return ::access(name.c_str(), W_OK) == 0; }

  int MakeWritable(const std::string& name) override {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return errno;
    return ::chmod(name.c_str(), st.st_mode | S_IWUSR) == 0 ? 0 : errno;
  }

  // Creating or removing a file changes its folder, and syncing the file alone need not make that
  // entry durable. The folder of "data/x" is "data", of "/x" it is "/", and of "x" it is ".".
  int SyncFolderOf(const std::string& name) override {
    auto slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int code = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return code;
  }
};

}  // namespace

std::string OsErrorMessage(int code) {
  char buffer[256];
  // GNU strerror_r returns the text, which need not be in buffer.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return text ? text : "Unknown error";
}

TFileSystem& TFileSystem::Native() {
  static TNativeFileSystem fileSystem;
  return fileSystem;
}

}  // namespace platform
