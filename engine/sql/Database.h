// TTesDatabase: one connection to one database file.
//
// It carries the file name, the open mode (exclusive, multi-user, read-only),
// the settings written into a new file and the transaction operations. While
// connected it holds a TTesLocalSession (LocalSession.h); with HandleShared two
// components of one name in one session share one local session, which lives
// until both have let go of it.
//
// A failed connect leaves the component disconnected with no local session.
// Settings read back from the file on connect (page size, extent page count,
// max connections, cipher) replace the ones set before.
//
// Datasets attach through TTesDatabaseClient; disconnecting closes query
// datasets first and then the rest.
//
// Locking: connect, disconnect and create run under the session lock
// (Session.h). A database is used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/LocalSession.h"
#include "engine/storage/DatabaseData.h"

namespace engine {

class TTesSession;
class TTesComponentOwner;
class TTesDatabase;

inline constexpr const char* kTesCurrentVersion = "5.18 ";

// A dataset as its database sees it.
class TTesDatabaseClient {
 public:
  virtual ~TTesDatabaseClient() = default;
  virtual bool IsQuery() const = 0;
  // Closes the dataset because its database disconnects.
  virtual void CloseForDisconnect() = 0;
  // The database is being destroyed; the client must forget it.
  virtual void DatabaseGone(TTesDatabase&) {}
  // The database's transaction was committed or rolled back: locks kept for it
  // can go.
  virtual void TransactionEnded() {}
};

class TTesDatabase {
 public:
  explicit TTesDatabase(TTesComponentOwner* owner = nullptr);
  ~TTesDatabase();
  TTesDatabase(const TTesDatabase&) = delete;
  TTesDatabase& operator=(const TTesDatabase&) = delete;

  // ---- published settings ----
  bool Connected() const { return FLocalSession != nullptr; }
  void SetConnected(bool value);
  std::string CurrentVersion() const { return kTesCurrentVersion; }
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(const std::string& value);
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& value);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { FExclusive = value; }
  const std::string& Password() const { return FPassword; }
  // The one held before is wiped.
  void SetPassword(const std::string& value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool HandleShared() const { return FHandleShared; }
  void SetHandleShared(bool value) { FHandleShared = value; }
  bool KeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool value);
  int32_t MaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int32_t value) { FMaxConnections = value; }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool value) { FMultiUser = value; }
  bool SilentMode() const { return FSilentMode; }
  void SetSilentMode(bool value) { FSilentMode = value; }
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool value) { FDisableTempFiles = value; }

  // ---- public settings, read back from the file on connect ----
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t value) { FPageSize = value; }
  int32_t ExtentPageCount() const { return FExtentPageCount; }
  void SetExtentPageCount(int32_t value) { FExtentPageCount = value; }
  uint8_t CipherNo() const { return FCipherNo; }
  void SetCipherNo(uint8_t value) { FCipherNo = value; }
  // The file system, cipher provider and lock waits the storage engine uses
  // for this component's file (defaults: the native ones).
  const TTesDiskPageManagerSettings& StorageSettings() const { return FStorage; }
  void SetStorageSettings(const TTesDiskPageManagerSettings& value) { FStorage = value; }

  // ---- events ----
  using TNotifyEvent = std::function<void(TTesDatabase&)>;
  using TProgressEvent = std::function<void(TTesDatabase&, int percent, bool& abort)>;
  using TDecisionEvent = std::function<void(TTesDatabase&, bool& answer)>;
  // Asked for a password when the file refuses the current one; set Password
  // and answer true to try again.
  TDecisionEvent OnPassword;
  // Asked whether to repair a file that was not closed correctly; without a
  // handler (and outside SilentMode) the file is repaired.
  TDecisionEvent OnNeedRepair;
  TNotifyEvent BeforeRepair, AfterRepair, BeforeCompact, AfterCompact, BeforeChangePassword, AfterChangePassword;
  TProgressEvent OnRepairProgress, OnCompactProgress, OnChangePasswordProgress;

  // ---- operations ----
  bool Exists() const;
  void CreateDatabase();
  void DeleteDatabase();
  void StartTransaction();
  void Commit(bool flush);
  void Rollback();
  bool InTransaction() const;
  // Connects if needed and restores the previous state; errors are swallowed
  // and leave the list empty.
  void GetTablesList(std::vector<std::string>& list);
  bool TableExists(const std::string& name);
  // Copy the disconnected database into "<file>.tmp" and put the copy in its
  // place; the message of a failed copy is returned ("" on success) and the
  // original stays as it was.
  std::string RepairDatabase();
  std::string CompactDatabase();
  // The same copy under password and cipherNo (an empty password: the copy is
  // not encrypted); the file is opened with Password, and when it refuses that
  // one OnPassword is asked as on connect. On success Password and CipherNo
  // name the new ones; a failed or cut-short change leaves the original as it
  // was, opened by its old password.
  std::string ChangePassword(const std::string& password, uint8_t cipherNo);
  // The message of the repair a connect ran, "" when it ran none or it succeeded.
  const std::string& RepairMessage() const { return FRepairMessage; }

  // Streaming: between BeginLoading and Loaded a Connected value is only kept.
  void BeginLoading() { FLoading = true; }
  void Loaded();

  // ---- for the session and the datasets ----
  TTesSession* Session() const { return FSession; }
  // The session named by SessionName, binding to it (and leaving the old one)
  // and checking duplicate names; 20002 for an unknown name.
  TTesSession& BindSession();
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool value) { FTemporary = value; }
  int32_t UseCount() const { return FUseCount; }
  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  bool Borrowed() const { return FBorrowed; }
  TTesLocalSession* LocalSession() const { return FLocalSession.get(); }
  // The tables and transactions of the connected file (or of the process's
  // "MEMORY" or "TEMP" database); nullptr while disconnected.
  TTesDatabaseData* Data();
  void AddClient(TTesDatabaseClient& client);
  void RemoveClient(TTesDatabaseClient& client);
  const std::vector<TTesDatabaseClient*>& Clients() const { return FClients; }
  // Called by a session that is destroyed before its databases.
  void SessionGone() { FSession = nullptr; }

 private:
  // Lists the database with the session its name finds, so that datasets find
  // it by name before it ever connects; no checks, no errors.
  void JoinNamedSession();
  void CheckBeforeOpen();
  void Connect();
  void Disconnect();
  std::unique_ptr<TTesLocalSession> MakeLocalSession() const;
  void TakeBackSettings(const TTesLocalSession& local);
  // Opens a local session, asking for a password while the file refuses it.
  std::unique_ptr<TTesLocalSession> OpenLocalSession();
  std::string CopyDatabase(const TTesLocalSession& local, const TNotifyEvent& before, const TProgressEvent& progress,
                           const TNotifyEvent& after);
  TTesLocalSession& Local() const;  // connected or "Cannot perform this operation on a closed database"

  TTesComponentOwner* FOwner;
  TTesSession* FSession = nullptr;
  std::shared_ptr<TTesLocalSession> FLocalSession;
  std::vector<TTesDatabaseClient*> FClients;
  std::string FDatabaseFileName;
  std::string FDatabaseName;
  std::string FSessionName;
  std::string FPassword;
  std::string FRepairMessage;
  TTesDiskPageManagerSettings FStorage;
  int32_t FMaxConnections = kTesDefaultMaxConnections;
  int32_t FPageSize = kTesDefaultPageSize;
  int32_t FExtentPageCount = kTesDefaultExtentPageCount;
  int32_t FUseCount = 0;
  uint8_t FCipherNo = 0;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FHandleShared = false;
  bool FKeepConnection = true;
  bool FMultiUser = false;
  bool FSilentMode = false;
  bool FDisableTempFiles = false;
  bool FTemporary = false;
  bool FBorrowed = false;
  bool FDisconnecting = false;
  bool FLoading = false;
  bool FStreamedConnected = false;
};

}  // namespace engine

namespace engine {

// Why a dataset uses its database: bits of TTesDatabaseUsage.
enum TTesDatabaseUsageBit : int {
  dubCursorOpen = 0,    // while its cursor is open
  dubTableChange = 3,   // during create, delete or rename of a table
  dubTransaction = 10,  // during a dataset-driven transaction or statement
};

// A dataset's hold on the database it names. Setting the first bit opens the
// database by name through the session (a temporary one when no component has
// the name) and lists the dataset with it; clearing the last bit takes it off
// the list and closes the database by name. The dataset supplies what its
// database asks of it: whether it is a query, and closing on disconnect.
class TTesDatabaseUsage : public TTesDatabaseClient {
 public:
  TTesDatabaseUsage(bool isQuery, std::function<void()> closeForDisconnect);
  ~TTesDatabaseUsage() override;
  TTesDatabaseUsage(const TTesDatabaseUsage&) = delete;
  TTesDatabaseUsage& operator=(const TTesDatabaseUsage&) = delete;

  TTesDatabase& Set(int bit, const std::string& sessionName, const std::string& databaseName);
  void Clear(int bit);
  bool Has(int bit) const { return (FBits >> bit) & 1u; }
  uint16_t Bits() const { return FBits; }
  TTesDatabase* Database() const { return FDatabase; }

  bool IsQuery() const override { return FIsQuery; }
  void SetIsQuery(bool value) { FIsQuery = value; }
  void CloseForDisconnect() override;
  void TransactionEnded() override {
    if (OnTransactionEnded) OnTransactionEnded();
  }
  std::function<void()> OnTransactionEnded;
  void DatabaseGone(TTesDatabase& database) override;

 private:
  bool FIsQuery;
  std::function<void()> FCloseForDisconnect;
  TTesDatabase* FDatabase = nullptr;
  uint16_t FBits = 0;
};

// Releases a usage bit however the operation that set it ends.
class TTesDatabaseUsageScope {
 public:
  TTesDatabaseUsageScope(TTesDatabaseUsage& usage, int bit) : FUsage(usage), FBit(bit) {}
  ~TTesDatabaseUsageScope() {
    try {
      FUsage.Clear(FBit);
    } catch (...) {
      // a destructor must not throw; the bit goes with the dataset
    }
  }
  TTesDatabaseUsageScope(const TTesDatabaseUsageScope&) = delete;
  TTesDatabaseUsageScope& operator=(const TTesDatabaseUsageScope&) = delete;

 private:
  TTesDatabaseUsage& FUsage;
  int FBit;
};

}  // namespace engine
