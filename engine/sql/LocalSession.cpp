#include "engine/sql/LocalSession.h"

#include <algorithm>

#include "engine/common/Exception.h"
#include "engine/storage/MemoryDatabaseData.h"
#include "engine/storage/TemporaryDatabaseData.h"
#include "framework/Names.h"

namespace engine {

bool IsMemoryDatabaseName(const std::string& name) { return framework::SameName(name, kTesMemoryDatabaseName); }

bool IsTempDatabaseName(const std::string& name) { return framework::SameName(name, kTesTempDatabaseName); }

// ---- local session ----

TTesLocalSession::~TTesLocalSession() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; the entry has been let go of all the same.
  }
}

// Attach calls this only when it creates a disk entry, so a later session of the same file shares
// the data object built from the first one's settings. The lock wait's Sleep is also passed as the
// general Sleep, so both kinds of wait go through one function.
TTesDatabaseSettings TTesLocalSession::DataSettings() const {
  TTesDatabaseSettings settings;
  settings.FileName = FileName;
  settings.Password = Encryption;
  settings.MaxConnections = MaxConnections;
  settings.PageSize = static_cast<uint16_t>(PageSize);
  settings.ExtentPageCount = static_cast<uint16_t>(ExtentPageCount);
  settings.ReadOnly = ReadOnly;
  settings.PageManager = Storage;
  settings.Sleep = Storage.LockWait.Sleep;
  return settings;
}

TTesDatabaseData* TTesLocalSession::Data() const {
  if (!FEntry) return nullptr;
  // The registry fills either Disk or Process in an entry, so a null Disk means a built-in
  // database.
  if (FEntry->Disk) return FEntry->Disk.get();
  return FEntry->Process.get();
}

void TTesLocalSession::Open() {
  if (FEntry) return;
  FConnection = TTesSessionConnection{};
  FConnection.MultiUser = MultiUser;
  FConnection.Exclusive = Exclusive;
  TTesDatabaseDataRegistry& registry = TTesDatabaseDataRegistry::Instance();
  std::lock_guard lock(registry.Lock());
  TTesDatabaseDataEntry& entry = registry.Attach(*this, FConnection);
  FEntry = &entry;
  SessionNo = FConnection.SessionNo;
  NeedsRepair = FConnection.NeedsRepair;
  if (TTesDiskDatabaseData* data = entry.Disk.get()) {
    ReadOnly = data->ReadOnly();
    if (data->IsEncrypted() && !entry.Password.Password.empty() && entry.Password.Password != Encryption.Password) {
      Close();
      RaiseTesError(native::N20298);
    }
    // The cipher the file names, whatever the caller asked for.
    Encryption.CipherNo = data->IsEncrypted() ? data->Pages().CryptoHeader().CipherNo : 0;
    PageSize = data->PageSize();
    ExtentPageCount = data->ExtentPageCount();
    MaxConnections = data->MaxConnections();
  }
}

void TTesLocalSession::Close() {
  if (!FEntry) return;
  TTesDatabaseDataEntry* entry = FEntry;
  // FEntry is cleared before Detach, which may rethrow a failed disconnect. A second Close, or the
  // destructor, then returns at once instead of lowering the entry's count twice.
  FEntry = nullptr;
  InTransaction = false;
  TTesDatabaseDataRegistry& registry = TTesDatabaseDataRegistry::Instance();
  std::lock_guard lock(registry.Lock());
  registry.Detach(*entry, FConnection);
  SessionNo = kTesInvalidSession;
}

// ---- registry ----

TTesDatabaseDataRegistry& TTesDatabaseDataRegistry::Instance() {
  // The language guarantees that a local static is initialised once, even when several threads
  // arrive here first together.
  static TTesDatabaseDataRegistry registry;
  return registry;
}

// Both built-in entries start with a session count of 0 and stay in the list at that count, since
// Detach erases only entries of kind Disk.
TTesDatabaseDataRegistry::TTesDatabaseDataRegistry() {
  auto memory = std::make_unique<TTesDatabaseDataEntry>();
  memory->Kind = TTesDatabaseDataKind::Memory;
  memory->Name = kTesMemoryDatabaseName;
  memory->Process = std::make_unique<TTesMemoryDatabaseData>();
  FEntries.push_back(std::move(memory));
  auto temp = std::make_unique<TTesDatabaseDataEntry>();
  temp->Kind = TTesDatabaseDataKind::Temp;
  temp->Name = kTesTempDatabaseName;
  temp->Process = std::make_unique<TTesTemporaryDatabaseData>();
  FEntries.push_back(std::move(temp));
}

TTesDatabaseData& TTesDatabaseDataRegistry::MemoryData() {
  std::lock_guard lock(FLock);
  for (const auto& entry : FEntries) {
    if (entry->Kind == TTesDatabaseDataKind::Memory) return *entry->Process;
  }
  RaiseTesError(native::N20129);
}

TTesDatabaseData& TTesDatabaseDataRegistry::TempData() {
  std::lock_guard lock(FLock);
  for (const auto& entry : FEntries) {
    if (entry->Kind == TTesDatabaseDataKind::Temp) return *entry->Process;
  }
  RaiseTesError(native::N20129);
}

// The caller must hold the registry lock, as the pointer returned is into the shared list. Null
// means that Attach has to create a disk entry, since the built-in ones are present from the
// constructor on.
TTesDatabaseDataEntry* TTesDatabaseDataRegistry::Find(const TTesLocalSession& session) const {
  bool memory = IsMemoryDatabaseName(session.DatabaseName);
  bool temp = IsTempDatabaseName(session.DatabaseName);
  for (const auto& entry : FEntries) {
    switch (entry->Kind) {
      case TTesDatabaseDataKind::Memory:
        if (memory) return entry.get();
        break;
      case TTesDatabaseDataKind::Temp:
        if (temp) return entry.get();
        break;
      case TTesDatabaseDataKind::Disk:
        // Both names must match, so sessions with different session names get separate entries,
        // and separate data objects, for one file. A built-in database name rules out a disk match
        // even when a file name is set.
        if (!memory && !temp && framework::SameName(entry->FileName, session.FileName) &&
            framework::SameName(entry->SessionName, session.SessionName))
          return entry.get();
        break;
    }
  }
  return nullptr;
}

TTesDatabaseDataEntry& TTesDatabaseDataRegistry::Attach(TTesLocalSession& session, TTesSessionConnection& connection) {
  std::lock_guard lock(FLock);
  TTesDatabaseDataEntry* entry = Find(session);
  bool created = false;
  if (!entry) {
    auto fresh = std::make_unique<TTesDatabaseDataEntry>();
    fresh->Kind = TTesDatabaseDataKind::Disk;
    fresh->FileName = session.FileName;
    fresh->SessionName = session.SessionName;
    fresh->Password = session.Encryption;
    fresh->Disk = std::make_unique<TTesDiskDatabaseData>(session.DataSettings());
    entry = fresh.get();
    FEntries.push_back(std::move(fresh));
    created = true;
  }
  if (entry->Disk) {
    try {
      entry->Disk->ConnectSession(connection);
    } catch (...) {
      if (created || entry->SessionCount == 0) {
        FEntries.erase(
            std::find_if(FEntries.begin(), FEntries.end(), [entry](const auto& e) { return e.get() == entry; }));
      }
      throw;
    }
  } else {
    connection.SessionNo = 0;
  }
  ++entry->SessionCount;
  return *entry;
}

void TTesDatabaseDataRegistry::Detach(TTesDatabaseDataEntry& entry, const TTesSessionConnection& connection) {
  std::lock_guard lock(FLock);
  --entry.SessionCount;
  std::exception_ptr failure;
  if (entry.Disk) {
    try {
      entry.Disk->DisconnectSession(connection);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (entry.Kind == TTesDatabaseDataKind::Disk && entry.SessionCount <= 0) {
    // Destroying the entry closes the file even when the disconnect failed:
    // an entry nobody is attached to could never be closed otherwise.
    FEntries.erase(
        std::find_if(FEntries.begin(), FEntries.end(), [&entry](const auto& e) { return e.get() == &entry; }));
  }
  if (failure) std::rethrow_exception(failure);
}

bool TTesDatabaseDataRegistry::HoldsFile(const std::string& fileName) const {
  std::lock_guard lock(FLock);
  return std::any_of(FEntries.begin(), FEntries.end(), [&](const auto& e) {
    return e->Kind == TTesDatabaseDataKind::Disk && framework::SameName(e->FileName, fileName);
  });
}

size_t TTesDatabaseDataRegistry::Count() const {
  std::lock_guard lock(FLock);
  return FEntries.size();
}

int32_t TTesDatabaseDataRegistry::SessionCount(const std::string& nameOrFile) const {
  std::lock_guard lock(FLock);
  // Answers for the first matching entry in the list. Built-in entries are compared by name and
  // disk entries by file name, and the session name plays no part.
  for (const auto& e : FEntries) {
    bool match = e->Kind == TTesDatabaseDataKind::Disk ? framework::SameName(e->FileName, nameOrFile)
                                                       : framework::SameName(e->Name, nameOrFile);
    if (match) return e->SessionCount;
  }
  return 0;
}

}  // namespace engine
