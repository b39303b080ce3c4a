/*
 * Runs file operations through one owned handle, whose presence is what "opened" means. CreateFile
 * and OpenFile record name and modes, and those fields let OpenHandle open the same file again
 * later. Reads, writes, resizes and range locks run against the handle; on an error code they go
 * through Reconnect, which replaces a lost handle, and then try once more. Failure surfaces as a
 * raised error or as false, depending on the call. FPosition moves only after a transfer has
 * completed in full.
 */
#include "engine/storage/DatabaseFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/common/Exception.h"
#include "engine/storage/FileHeader.h"
#include "platform/core/ByteOrder.h"

namespace engine {

using platform::OsErrorMessage;
using platform::TFileAccess;
using platform::TFileDisposition;
using platform::TLockKind;

void TTesLockWait::Pause(int ms) const {
  if (Sleep) {
    Sleep(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// There is no pause after the last attempt: with Attempts 3 and DelayMs 20 a failing call is tried
// three times with two pauses, 40 ms in all. With the defaults the pauses add up to about 90
// seconds. Attempts of 0 or less returns false without calling attempt.
bool TTesLockWait::Retry(const std::function<bool()>& attempt) const {
  for (int i = 0; i < Attempts; ++i) {
    if (attempt()) return true;
    if (i + 1 < Attempts) Pause(DelayMs);
  }
  return false;
}

TTesDatabaseFile::TTesDatabaseFile(platform::TFileSystem& fileSystem, TTesLockWait lockWait)
    : FFileSystem(fileSystem), FLockWait(std::move(lockWait)) {}

// A destructor must not raise, and the file may never have been opened, so CloseFile would not do
// here.
TTesDatabaseFile::~TTesDatabaseFile() { CloseQuietly(); }

void TTesDatabaseFile::RequireOpened(const char* operation) const {
  if (!FFile) RaiseTesError(native::N30376, operation);
}

void TTesDatabaseFile::RequireClosed(const char* operation) const {
  if (FFile) RaiseTesError(native::N30377, operation);
}

void TTesDatabaseFile::CreateFile(const std::string& name) {
  RequireClosed("CreateFile");
  if (name.empty()) RaiseTesError(native::N30374);
  // An existing file is removed first because CreateNew below expects the name to be unused. A
  // directory of that name is left alone and the open reports the error.
  if (FFileSystem.Exists(name) && !FFileSystem.IsDirectory(name)) {
    FFileSystem.MakeWritable(name);
    if (int code = FFileSystem.Remove(name); code != 0) {
      RaiseTesError(native::N30361, name, code, OsErrorMessage(code));
    }
  }
  std::unique_ptr<platform::TFile> file;
  int code = FFileSystem.Open(name, TFileAccess::ReadWrite, TFileDisposition::CreateNew, file);
  if (code != 0) RaiseTesError(native::N30361, name, code, OsErrorMessage(code));
  FFile = std::move(file);
  FFileName = name;
  FAccessMode = amReadWrite;
  FShareMode = smExclusive;
  FPosition = 0;
  FLocksUnsupported = false;
  // A new file is not shared while it is being built.
  if (int lockCode = FFile->Lock(kShareLockOffset, 1, TLockKind::Exclusive); lockCode != 0 && !LockRefused(lockCode)) {
    FFile.reset();
    RaiseTesError(native::N30361, name, lockCode, OsErrorMessage(lockCode));
  }
}

// Opens from the stored name and modes, so OpenFile must set them first and Reconnect can repeat
// the call. FFile is assigned only once the share lock is held or refused as unsupported; on any
// other lock error the local handle is closed on return and FFile stays as it was.
int TTesDatabaseFile::OpenHandle() {
  std::unique_ptr<platform::TFile> file;
  TFileAccess access = FAccessMode == amReadWrite ? TFileAccess::ReadWrite : TFileAccess::ReadOnly;
  int code = FFileSystem.Open(FFileName, access, TFileDisposition::OpenExisting, file);
  if (code != 0) return code;
  TLockKind kind = FShareMode == smExclusive ? TLockKind::Exclusive : TLockKind::Shared;
  int lockCode = file->Lock(kShareLockOffset, 1, kind);
  if (lockCode != 0) {
    if (!LockRefused(lockCode)) return lockCode;
    FLocksUnsupported = true;
  }
  FFile = std::move(file);
  return 0;
}

void TTesDatabaseFile::OpenFile(const std::string& name, int accessMode, int shareMode) {
  RequireClosed("OpenFile");
  if (accessMode != amReadOnly && accessMode != amReadWrite) RaiseTesError(native::N30366, accessMode);
  if (shareMode < smExclusive || shareMode > smDenyWrite) RaiseTesError(native::N30367, shareMode);
  FFileName = name;
  FAccessMode = accessMode;
  FShareMode = shareMode;
  FPosition = 0;
  FLocksUnsupported = false;
  if (int code = OpenHandle(); code != 0) RaiseTesError(native::N30364, name, code, OsErrorMessage(code));
}

void TTesDatabaseFile::CloseFile() {
  RequireOpened("CloseFile");
  // Closing a descriptor reports only earlier write-back errors, which the
  // flushes have reported already; the handle is gone either way.
  FFile.reset();
}

void TTesDatabaseFile::CloseQuietly() noexcept { FFile.reset(); }

void TTesDatabaseFile::SetPosition(int64_t position) {
  RequireOpened("SetPosition");
  // Reached through Seek as well: at position 100, Seek(-150) asks for -50, which raises and
  // leaves the position at 100. The size is fetched only for the message.
  if (position < 0) {
    int64_t size = 0;
    FFile->GetSize(size);
    RaiseTesError(native::N30372, position, FFileName, FPosition, size);
  }
  FPosition = position;
}

int64_t TTesDatabaseFile::GetPosition() const {
  RequireOpened("GetPosition");
  return FPosition;
}

int64_t TTesDatabaseFile::GetSize() {
  RequireOpened("GetSize");
  int64_t size = 0;
  if (int code = FFile->GetSize(size); code != 0) {
    RaiseTesError(native::N30371, FFileName, code, OsErrorMessage(code));
  }
  return size;
}

void TTesDatabaseFile::SetSize(int64_t size) {
  RequireOpened("SetSize");
  int code = FFile->Truncate(size);
  if (code != 0 && Reconnect()) code = FFile->Truncate(size);
  if (code != 0) RaiseTesError(native::N30370, FFileName, size, code, OsErrorMessage(code));
}

// The size query tells a lost handle from an ordinary error. The old handle is dropped before the
// first attempt, so when all three fail the object is left closed: later Require checks raise and
// the Boolean calls return false.
bool TTesDatabaseFile::Reconnect() {
  int64_t size = 0;
  if (!FFile || FFile->GetSize(size) == 0) return false;  // the handle is fine: a real I/O error
  FFile.reset();
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) FLockWait.Pause(1000);
    if (OpenHandle() == 0) {
      FLocksUnsupported = false;
      return true;
    }
  }
  return false;
}

bool TTesDatabaseFile::ReadBuffer(void* buffer, int64_t position, size_t count) {
  if (!FFile || position < 0) return false;
  size_t done = 0;
  int code = FFile->ReadAt(buffer, count, position, done);
  // The order of the test matters: after a failed Reconnect FFile may be null, and the short
  // circuit keeps it from being used.
  if (code != 0 && Reconnect()) code = FFile->ReadAt(buffer, count, position, done);
  // A short read counts as failure although no error code came back. Asking for 4096 bytes with
  // 1000 left gives done = 1000 and false, with FPosition unchanged; the buffer may already be
  // partly overwritten.
  if (code != 0 || done != count) return false;
  FPosition = position + static_cast<int64_t>(count);
  return true;
}

void TTesDatabaseFile::RaiseIOError(const TTesNativeError& code, int64_t position, size_t count, int osError) {
  int64_t size = -1;
  // The handle can be gone here after a failed Reconnect; the message then shows size -1.
  if (FFile) FFile->GetSize(size);
  RaiseTesError(code, FFileName, position, static_cast<int64_t>(count), FPosition, size, osError,
                osError == 0 ? std::string("end of file") : OsErrorMessage(osError));
}

void TTesDatabaseFile::ReadBufferChecked(void* buffer, const TTesNativeError& code, int64_t position, size_t count) {
  RequireOpened("ReadBuffer");
  if (position < 0) RaiseIOError(code, position, count, EINVAL);
  size_t done = 0;
  int osError = FFile->ReadAt(buffer, count, position, done);
  if (osError != 0 && Reconnect()) osError = FFile->ReadAt(buffer, count, position, done);
  // A short read arrives with osError 0, which RaiseIOError words as end of file.
  if (osError != 0 || done != count) RaiseIOError(code, position, count, osError);
  FPosition = position + static_cast<int64_t>(count);
}

void TTesDatabaseFile::WriteBuffer(const void* buffer, const TTesNativeError& code, int64_t position, size_t count) {
  RequireOpened("WriteBuffer");
  if (position < 0) RaiseIOError(code, position, count, EINVAL);
  int osError = FFile->WriteAt(buffer, count, position);
  // Repeating the write is harmless, since the same bytes go to the same absolute offset.
  if (osError != 0 && Reconnect()) osError = FFile->WriteAt(buffer, count, position);
  if (osError != 0) RaiseIOError(code, position, count, osError);
  FPosition = position + static_cast<int64_t>(count);
}

void TTesDatabaseFile::FlushFileBuffers() {
  RequireOpened("FlushFileBuffers");
  if (int code = FFile->Sync(); code != 0) RaiseTesError(native::N30379, FFileName, code, OsErrorMessage(code));
}

// These codes mean that locking itself is unavailable, as opposed to a range being held by someone
// else.
bool TTesDatabaseFile::LockRefused(int osError) const {
  return osError == ENOLCK || osError == EOPNOTSUPP || osError == ENOSYS;
}

bool TTesDatabaseFile::LockByte(int64_t position, int64_t length) {
  if (!FFile) return false;
  return LockRange(position, length, FFile->CanWrite() ? TLockKind::Exclusive : TLockKind::Shared);
}

bool TTesDatabaseFile::LockRange(int64_t position, int64_t length, TLockKind kind) {
  if (!FFile) return false;
  if (FLocksUnsupported) return true;
  int code = FFile->Lock(position, length, kind);
  if (code == 0) return true;
  if (LockRefused(code)) {
    FLocksUnsupported = true;
    return true;
  }
  // A range held by another opener also ends up here; the handle still answers the size query, so
  // Reconnect declines and the result is false.
  if (Reconnect()) return FFile->Lock(position, length, kind) == 0;
  return false;
}

bool TTesDatabaseFile::UnlockByte(int64_t position, int64_t length) {
  if (!FFile) return false;
  if (FLocksUnsupported) return true;
  int code = FFile->Unlock(position, length);
  if (code == 0) return true;
  if (LockRefused(code)) {
    FLocksUnsupported = true;
    return true;
  }
  return false;
}

// False also covers "cannot tell": no open file, locking unsupported, or a failed test.
bool TTesDatabaseFile::IsRegionLocked(int64_t position, int64_t length) {
  if (!FFile || FLocksUnsupported) return false;
  bool locked = false;
  int code = FFile->TestLock(position, length, TLockKind::Exclusive, locked);
  return code == 0 ? locked : false;
}

// Tries offset 0 first, then scans the whole file. Zero is also the answer when nothing matches,
// so the caller cannot tell the two apart from the result.
int64_t TTesDatabaseFile::FindSignature() {
  RequireOpened("FindSignature");
  constexpr int kSig = kTesSignatureSize;
  constexpr int kSizeField = TTesFileHeader::kHeaderSize;  // the size field follows the signature
  auto matches = [&](const uint8_t* at) {
    return std::memcmp(at, kTesSignature, kSig) == 0 && platform::ReadU16(at + kSizeField) == TTesFileHeader::kSize;
  };
  uint8_t head[kSig + TTesFileHeader::kSize];
  if (ReadBuffer(head, 0, sizeof head) && matches(head)) return 0;

  constexpr int64_t kWindow = 10000;
  // Windows overlap by the signature's length, so a signature cut by one window's end lies whole
  // in the next.
  constexpr int64_t kStride = kWindow - kSig;
  int64_t size = GetSize();
  // Two bytes beyond each window, so that a signature ending at the window's
  // edge still has its size field to look at.
  std::vector<uint8_t> window(kWindow + 2);
  for (int64_t start = 0; start < size; start += kStride) {
    size_t length = static_cast<size_t>(std::min<int64_t>(kWindow + 2, size - start));
    size_t done = 0;
    if (FFile->ReadAt(window.data(), length, start, done) != 0) break;
    int64_t inWindow = std::min<int64_t>(kWindow, static_cast<int64_t>(done));
    for (int64_t at = 0; at + kSig <= inWindow; ++at) {
      // Near the end of the file the size field may lie beyond the bytes read; matches must not
      // look there.
      if (at + kSizeField + 2 > static_cast<int64_t>(done)) break;
      if (matches(window.data() + at)) return start + at;
    }
    if (start + kWindow >= size) break;
  }
  return 0;
}

}  // namespace engine
