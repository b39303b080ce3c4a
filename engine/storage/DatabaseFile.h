// The operating-system file that holds a database.
//
// TTesDatabaseFile wraps one platform::TFile with the engine's error reporting:
// operations that must not fail raise ETesException with the caller's native
// number and the OS error; ReadBuffer and the lock calls answer with a Boolean
// instead. Positions are absolute file offsets; the base offset of the database
// inside the file is found by FindSignature.
//
// Access modes: 0 read only, 1 read and write. Share modes: 0 no sharing, 1 others
// may read and write, 2 others may read. Sharing is kept with a lock on a byte far
// beyond any data (kShareLockOffset): exclusive for mode 0, shared otherwise, so an
// exclusive opener and any other opener exclude each other.
//
// Lock waits (TTesLockWait) are bounded retries: 4500 attempts 20 ms apart unless
// set otherwise; the pause is injectable so that tests never sleep.
//
// A file whose file system refuses locking is marked, and every later lock and
// unlock of it succeeds without asking the OS. A read or write that fails because
// the handle was lost (its size can no longer be read) is retried once after
// re-opening the file, up to three attempts one second apart.
//
// Locking: used under the page manager's critical section.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/common/ErrorCatalogue.h"
#include "platform/core/File.h"

namespace engine {

struct TTesLockWait {
  int Attempts = 4500;
  int DelayMs = 20;
  // Pauses for the given milliseconds; empty: the thread sleeps.
  std::function<void(int)> Sleep;

  void Pause(int ms) const;
  // Calls attempt until it succeeds, at most Attempts times with DelayMs between.
  bool Retry(const std::function<bool()>& attempt) const;
};

enum TTesAccessMode : int { amReadOnly = 0, amReadWrite = 1 };
enum TTesShareMode : int { smExclusive = 0, smDenyNone = 1, smDenyWrite = 2 };

class TTesDatabaseFile {
 public:
  static constexpr int64_t kShareLockOffset = int64_t{1} << 62;

  explicit TTesDatabaseFile(platform::TFileSystem& fileSystem = platform::TFileSystem::Native(),
                            TTesLockWait lockWait = {});
  ~TTesDatabaseFile();
  TTesDatabaseFile(const TTesDatabaseFile&) = delete;
  TTesDatabaseFile& operator=(const TTesDatabaseFile&) = delete;

  void CreateFile(const std::string& name);
  void OpenFile(const std::string& name, int accessMode, int shareMode);
  void CloseFile();
  // Closes without raising; for clean-up paths.
  void CloseQuietly() noexcept;

  bool Opened() const { return FFile != nullptr; }
  const std::string& FileName() const { return FFileName; }
  int AccessMode() const { return FAccessMode; }
  int ShareMode() const { return FShareMode; }
  bool CanWrite() const { return FFile && FFile->CanWrite(); }
  bool LocksUnsupported() const { return FLocksUnsupported; }
  platform::TFileSystem& FileSystem() const { return FFileSystem; }
  const TTesLockWait& LockWait() const { return FLockWait; }

  // The position used by the unpositioned callers; positioned I/O ignores it.
  void SetPosition(int64_t position);
  int64_t GetPosition() const;
  void Seek(int64_t delta) { SetPosition(GetPosition() + delta); }

  int64_t GetSize();
  void SetSize(int64_t size);

  bool ReadBuffer(void* buffer, int64_t position, size_t count);
  void ReadBufferChecked(void* buffer, const TTesNativeError& code, int64_t position, size_t count);
  void WriteBuffer(const void* buffer, const TTesNativeError& code, int64_t position, size_t count);
  void FlushFileBuffers();

  // Exclusive when the file is open for writing, else shared.
  bool LockByte(int64_t position, int64_t length = 1);
  // A lock of the kind asked for (a read-only handle can take only shared ones);
  // taking another kind over a range this handle holds converts it in one step.
  bool LockRange(int64_t position, int64_t length, platform::TLockKind kind);
  bool UnlockByte(int64_t position, int64_t length = 1);
  bool IsByteLocked(int64_t position) { return IsRegionLocked(position, 1); }
  bool IsRegionLocked(int64_t position, int64_t length);

  // The offset at which the database starts (see the file layout).
  int64_t FindSignature();

 private:
  void RequireOpened(const char* operation) const;
  void RequireClosed(const char* operation) const;
  int OpenHandle();
  // True when the handle was lost and the file could be opened again.
  bool Reconnect();
  [[noreturn]] void RaiseIOError(const TTesNativeError& code, int64_t position, size_t count, int osError);
  bool LockRefused(int osError) const;

  platform::TFileSystem& FFileSystem;
  TTesLockWait FLockWait;
  std::unique_ptr<platform::TFile> FFile;
  std::string FFileName;
  int FAccessMode = amReadOnly;
  int FShareMode = smDenyNone;
  int64_t FPosition = 0;
  bool FLocksUnsupported = false;
};

}  // namespace engine
