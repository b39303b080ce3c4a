// The instance block on POSIX shared memory (see InstanceBlock.h for its bytes).
//
// Invariants: while open, FFd is the object's descriptor and FView a shared
// mapping of its first 8 bytes; the object is at least 8 bytes long (whoever
// opens it first grows it, under the lock, so that a process that opens it
// between another's shm_open and ftruncate never maps a hole and faults).
// Every access to the fields holds the object's flock, exclusive for a change,
// shared for a read; the lock goes with the process if it dies.
#include "platform/desktop/InstanceBlock.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/core/ByteOrder.h"
#include "platform/core/Crc32.h"

namespace platform {

namespace {

constexpr size_t kBlockSize = 8;
constexpr size_t kWindowHandleOffset = 0;
constexpr size_t kInstanceCountOffset = 4;

constexpr size_t kMaxStemLength = 64;
constexpr size_t kKeptStemLength = 55;  // + "~" + 8 hex digits = 64

[[noreturn]] void RaiseSystemError(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Holds the object's flock for one scope.
class TBlockLock {
 public:
  TBlockLock(int fd, int operation, const std::string& name) : FFd(fd) {
    while (flock(FFd, operation) != 0) {
      if (errno != EINTR) RaiseSystemError(errno, "Cannot lock instance block " + name);
    }
  }
  ~TBlockLock() { flock(FFd, LOCK_UN); }
  TBlockLock(const TBlockLock&) = delete;
  TBlockLock& operator=(const TBlockLock&) = delete;

 private:
  int FFd;
};

TInstanceFields DecodeFields(const void* view) {
  const auto* bytes = static_cast<const uint8_t*>(view);
  TInstanceFields fields;
  fields.WindowHandle = ReadU32(bytes + kWindowHandleOffset);
  fields.InstanceCount = ReadI32(bytes + kInstanceCountOffset);
  return fields;
}

void EncodeFields(void* view, const TInstanceFields& fields) {
  auto* bytes = static_cast<uint8_t*>(view);
  WriteU32(bytes + kWindowHandleOffset, fields.WindowHandle);
  WriteI32(bytes + kInstanceCountOffset, fields.InstanceCount);
}

bool IsValidName(const std::string& name) {
  return name.size() >= 2 && name.size() <= NAME_MAX && name[0] == '/' && name.find('/', 1) == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

std::string TInstanceBlock::BlockName(const std::string& programPath) {
  return BlockName(programPath, static_cast<unsigned>(geteuid()));
}

std::string TInstanceBlock::BlockName(const std::string& programPath, unsigned userId) {
  std::string stem;
  stem.reserve(programPath.size());
  for (char c : programPath) {
    if (c != '/') stem += c;
  }
  if (stem.size() > kMaxStemLength) {
    size_t kept = kKeptStemLength;
    // Cut at a character boundary, so that the name stays valid UTF-8.
    while (kept > 0 && (static_cast<unsigned char>(stem[kept]) & 0xC0) == 0x80) --kept;
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", Crc32(programPath.data(), programPath.size()));
    stem = stem.substr(0, kept) + "~" + crc;
  }
  return "/" + stem + "." + std::to_string(userId);
}

TInstanceBlock::~TInstanceBlock() { Close(); }

bool TInstanceBlock::Create(const std::string& name) {
  Close();
  if (!IsValidName(name)) RaiseSystemError(EINVAL, "Invalid instance block name " + name);

  bool existed = false;
  int fd = -1;
  // An object removed by someone else between the two calls is simply made anew.
  for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
    fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    existed = fd < 0 && errno == EEXIST;
    if (existed) fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0 && errno != ENOENT) break;
  }
  if (fd < 0) RaiseSystemError(errno, "Cannot open instance block " + name);

  try {
    struct stat status {};
    {
      TBlockLock lock(fd, LOCK_EX, name);
      if (fstat(fd, &status) != 0) RaiseSystemError(errno, "Cannot open instance block " + name);
      if (status.st_uid != geteuid()) RaiseSystemError(EPERM, "Instance block " + name + " belongs to another user");
      if (static_cast<size_t>(status.st_size) < kBlockSize && ftruncate(fd, kBlockSize) != 0) {
        RaiseSystemError(errno, "Cannot size instance block " + name);
      }
    }
    void* view = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) RaiseSystemError(errno, "Cannot map instance block " + name);
    FFd = fd;
    FView = view;
    FName = name;
  } catch (...) {
    close(fd);
    throw;
  }
  return existed;
}

TInstanceFields TInstanceBlock::Update(const std::function<void(TInstanceFields&)>& change) {
  if (!IsOpen()) RaiseSystemError(EBADF, "Instance block is not open");
  TBlockLock lock(FFd, LOCK_EX, FName);
  TInstanceFields fields = DecodeFields(FView);
  change(fields);
  EncodeFields(FView, fields);
  return fields;
}

TInstanceFields TInstanceBlock::Read() {
  if (!IsOpen()) RaiseSystemError(EBADF, "Instance block is not open");
  TBlockLock lock(FFd, LOCK_SH, FName);
  return DecodeFields(FView);
}

void TInstanceBlock::Close() {
  if (FView != nullptr) munmap(FView, kBlockSize);
  if (FFd >= 0) close(FFd);
  FView = nullptr;
  FFd = -1;
  FName.clear();
}

}  // namespace platform
