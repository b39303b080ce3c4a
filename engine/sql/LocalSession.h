// TTesLocalSession: what a connected database component holds, and the
// process-wide registry of open database data it attaches through.
//
// A local session carries the connection settings the storage engine reads
// (names, open mode, creation settings, the encryption record) and, once
// attached, its session number and the shared entry of its file.
//
// Registry. One entry per open database file (per file and session name in
// multi-user mode); "MEMORY" and "TEMP" have an entry each from the start that
// is never removed. An entry counts the local sessions attached to it; the last
// one to detach removes it, which closes the file. A local session of the name
// "MEMORY" or "TEMP" (any case) attaches to that built-in entry whatever its
// file name.
//
// Invariants: an attached local session is counted exactly once in its entry;
// a disk entry with a count of 0 is not in the list.
//
// Locking: the registry's mutex is held around every search, insert and removal
// and around the storage engine's connect and disconnect of a session, so that
// two threads opening one file get one data object. Callers hold the session
// lock (Session.h) first; the registry lock is always taken second.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/CipherProvider.h"
#include "engine/storage/DatabaseData.h"
#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/FileHeader.h"

namespace engine {

inline constexpr const char* kTesMemoryDatabaseName = "MEMORY";
inline constexpr const char* kTesTempDatabaseName = "TEMP";
inline constexpr int32_t kTesDefaultMaxConnections = 500;

enum class TTesDatabaseDataKind { Disk, Memory, Temp };

// One shared entry of the registry.
class TTesDatabaseDataEntry {
 public:
  TTesDatabaseDataKind Kind = TTesDatabaseDataKind::Disk;
  std::string Name;                            // "MEMORY" / "TEMP" for the built-in entries
  std::string FileName;                        // disk entries
  std::string SessionName;                     // disk entries in multi-user mode
  TTesPassword Password;                       // the password the file was opened with
  std::unique_ptr<TTesDiskDatabaseData> Disk;  // disk entries only
  // The built-in entries: the in-memory or the temporary database.
  std::unique_ptr<TTesDatabaseData> Process;
  int32_t SessionCount = 0;
};

class TTesBaseSession {
 public:
  virtual ~TTesBaseSession() = default;
};

class TTesLocalSession : public TTesBaseSession {
 public:
  TTesLocalSession() = default;
  ~TTesLocalSession() override;
  TTesLocalSession(const TTesLocalSession&) = delete;
  TTesLocalSession& operator=(const TTesLocalSession&) = delete;

  // Attaches to the shared data of the file (opening it when this is the first
  // session of the process) and takes back the stored settings. 20298 when the
  // file is already open with another password.
  void Open();
  // Detaches; the last session out closes the file. Safe to call twice.
  void Close();
  bool IsOpen() const { return FEntry != nullptr; }

  // The disk data object, or nullptr for "MEMORY" and "TEMP" or when closed.
  TTesDiskDatabaseData* DiskData() const { return FEntry ? FEntry->Disk.get() : nullptr; }
  TTesDatabaseDataKind Kind() const { return FEntry ? FEntry->Kind : TTesDatabaseDataKind::Disk; }
  // The database data of the entry (the file's, "MEMORY" or "TEMP"); nullptr
  // when closed.
  TTesDatabaseData* Data() const;

  // Fields in the order the storage engine reads them.
  std::string DatabaseName;
  std::string FileName;
  int32_t SessionNo = kTesInvalidSession;
  bool InTransaction = false;
  bool ReadOnly = false;
  bool Exclusive = false;
  int32_t MaxConnections = kTesDefaultMaxConnections;
  bool NeedsRepair = false;
  bool MultiUser = false;
  std::string SessionName;
  TTesPassword Encryption;
  int32_t PageSize = kTesDefaultPageSize;
  int32_t ExtentPageCount = kTesDefaultExtentPageCount;
  // How the storage engine reaches files, ciphers and waits.
  TTesDiskPageManagerSettings Storage;

  // Settings for a data object of this session's file.
  TTesDatabaseSettings DataSettings() const;

 private:
  TTesDatabaseDataEntry* FEntry = nullptr;
  TTesSessionConnection FConnection;
};

class TTesDatabaseDataRegistry {
 public:
  static TTesDatabaseDataRegistry& Instance();

  // Attaches the session to the entry it matches, creating a disk entry when
  // none matches; an entry whose first connect fails is removed again.
  TTesDatabaseDataEntry& Attach(TTesLocalSession& session, TTesSessionConnection& connection);
  void Detach(TTesDatabaseDataEntry& entry, const TTesSessionConnection& connection);

  // Whether a disk entry for the file exists (any session name).
  bool HoldsFile(const std::string& fileName) const;
  // Entries in the list, the built-in ones included.
  size_t Count() const;
  // Sessions attached to the entry of a built-in name or of a file; 0 without an entry.
  int32_t SessionCount(const std::string& nameOrFile) const;

  std::recursive_mutex& Lock() const { return FLock; }

  // The process's "MEMORY" and "TEMP" databases; they live as long as the
  // registry.
  TTesDatabaseData& MemoryData();
  TTesDatabaseData& TempData();

 private:
  TTesDatabaseDataRegistry();
  TTesDatabaseDataEntry* Find(const TTesLocalSession& session) const;

  mutable std::recursive_mutex FLock;
  std::vector<std::unique_ptr<TTesDatabaseDataEntry>> FEntries;
};

// Whether a database name means the built-in in-memory or temporary database.
bool IsMemoryDatabaseName(const std::string& name);
bool IsTempDatabaseName(const std::string& name);

}  // namespace engine
