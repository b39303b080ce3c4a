// Positioned file I/O and open-file-description byte-range locks.
//
// TFile is the seam between the engine and the operating system: the database file
// and its rollback journal are read and written only through it, so that tests can
// put a layer underneath that stops writing after a number of writes
// (FileFaultInjection.h). TFileSystem opens files and answers the few questions
// about names that the engine asks (exists, writable, remove).
//
// Contract: every call returns 0 on success and the errno value of the failure
// otherwise; nothing throws. Reads are positioned (pread) and stop early only at
// the end of the file; writes (pwrite) write everything or fail. Locks are
// open-file-description locks (F_OFD_SETLK): a lock held by another open file
// description, in this process or another, makes Lock fail at once with EAGAIN or
// EACCES; locks of the same description never conflict with each other.
// TestLock asks F_OFD_GETLK, so testing a range never drops a lock this
// description already holds. A directory is refused at open (EISDIR).
//
// Locking: a TFile is used by one thread at a time; the callers serialise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class TLockKind { Shared, Exclusive };

enum class TFileAccess { ReadOnly, ReadWrite };

// How Open treats an existing or missing file.
enum class TFileDisposition {
  OpenExisting,  // fails with ENOENT when missing
  CreateNew,     // creates an empty file; fails with EEXIST when present
};

// The text of an errno value, as strerror gives it.
std::string OsErrorMessage(int code);

class TFile {
 public:
  virtual ~TFile() = default;

  // Reads up to count bytes at position; done receives how many were read (fewer
  // than count only at the end of the file).
  virtual int ReadAt(void* buffer, size_t count, int64_t position, size_t& done) = 0;
  virtual int WriteAt(const void* buffer, size_t count, int64_t position) = 0;
  // Writes the file's data to the device (fdatasync).
  virtual int Sync() = 0;
  virtual int Truncate(int64_t size) = 0;
  virtual int GetSize(int64_t& size) = 0;
  virtual int Lock(int64_t position, int64_t length, TLockKind kind) = 0;
  virtual int Unlock(int64_t position, int64_t length) = 0;
  // lockedByOther := another open file description holds a lock that conflicts
  // with a lock of the given kind on the range.
  virtual int TestLock(int64_t position, int64_t length, TLockKind kind, bool& lockedByOther) = 0;
  virtual bool CanWrite() const = 0;
};

class TFileSystem {
 public:
  virtual ~TFileSystem() = default;

  virtual int Open(const std::string& name, TFileAccess access, TFileDisposition disposition,
                   std::unique_ptr<TFile>& file) = 0;
  virtual int Remove(const std::string& name) = 0;
  virtual bool Exists(const std::string& name) = 0;
  virtual bool IsDirectory(const std::string& name) = 0;
  // False when the file's permissions deny this user writing (the read-only
  // attribute of other systems).
  virtual bool IsWritable(const std::string& name) = 0;
  // Gives the owner write permission back, so that a read-only file can be replaced.
  virtual int MakeWritable(const std::string& name) = 0;
  // Makes a created or removed name durable by syncing its folder.
  virtual int SyncFolderOf(const std::string& name) = 0;

  // The operating system's own file system.
  static TFileSystem& Native();
};

}  // namespace platform
