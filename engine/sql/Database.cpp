/*
 * Ties a component to a database file through a local session, and runs creation, deletion, file
 * copies and transactions on it. Connect binds the session the component names, then borrows the
 * local session of a connected namesake or opens its own; Disconnect closes the attached clients
 * before letting go. Being connected means that FLocalSession is set. Datasets come in through
 * TTesDatabaseUsage, whose first usage bit opens the database by way of the session and whose last
 * one hands it back.
 */
#include "engine/sql/Database.h"

#include <algorithm>
#include <filesystem>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/sql/Maintenance.h"
#include "engine/sql/Session.h"
#include "engine/sql/SessionList.h"
#include "framework/DatabaseError.h"
#include "framework/Names.h"

namespace engine {

TTesDatabase::TTesDatabase(TTesComponentOwner* owner) : FOwner(owner) {
  if (FOwner) {
    FOwner->Databases.push_back(this);
    for (TTesSession* session : FOwner->Sessions)
      if (session->AutoSessionName()) FSessionName = session->SessionName();
  }
  JoinNamedSession();
}

// FindSession can yield null for a name that no session has. The database then leaves its old
// session and stays unlisted until a later bind or a new name.
void TTesDatabase::JoinNamedSession() {
  std::lock_guard lock(TesSessionLock());
  TTesSession* session = TTesSessionList::Instance().FindSession(FSessionName);
  if (session == FSession) return;
  if (FSession) FSession->RemoveDatabase(*this);
  FSession = session;
  if (FSession) FSession->AddDatabase(*this);
}

TTesDatabase::~TTesDatabase() {
  try {
    Disconnect();
  } catch (...) {
    // The local session is gone all the same; a destructor cannot report.
  }
  // The loop runs over a copy because a client may answer by calling RemoveClient, which would
  // invalidate iterators into FClients.
  for (TTesDatabaseClient* client : std::vector<TTesDatabaseClient*>(FClients)) client->DatabaseGone(*this);
  FClients.clear();
  if (FSession) FSession->RemoveDatabase(*this);
  if (FOwner) std::erase(FOwner->Databases, this);
  TesWipePassword(FPassword);
}

void TTesDatabase::SetPassword(const std::string& value) {
  // Password() hands out a reference to FPassword, so passing it back in would wipe the value
  // before it is copied.
  if (&value == &FPassword) return;
  TesWipePassword(FPassword);
  FPassword = value;
}

void TTesDatabase::SetConnected(bool value) {
  if (FLoading) {
    FStreamedConnected = value;
    return;
  }
  if (value)
    Connect();
  else
    Disconnect();
}

void TTesDatabase::Loaded() {
  // Has to be cleared first, or SetConnected would just store the value again instead of
  // connecting.
  FLoading = false;
  if (FStreamedConnected) SetConnected(true);
}

void TTesDatabase::SetDatabaseFileName(const std::string& value) {
  if (value == FDatabaseFileName) return;
  Disconnect();
  FDatabaseFileName = value;
}

void TTesDatabase::SetDatabaseName(const std::string& value) {
  if (Connected()) framework::DatabaseError(messages::SDatabaseOpen);
  FDatabaseName = value;
}

void TTesDatabase::SetSessionName(const std::string& value) {
  if (Connected()) framework::DatabaseError(messages::SDatabaseOpen);
  FSessionName = value;
  JoinNamedSession();
}

void TTesDatabase::SetKeepConnection(bool value) {
  FKeepConnection = value;
  if (!value && FClients.empty() && FUseCount == 0) Disconnect();
}

TTesSession& TTesDatabase::BindSession() {
  std::lock_guard lock(TesSessionLock());
  TTesSession& session = TTesSessionList::Instance().GetSession(FSessionName);
  if (&session != FSession) {
    if (FSession) FSession->RemoveDatabase(*this);
    FSession = &session;
    session.AddDatabase(*this);
  }
  // Checked even when the session is unchanged, since the database name may have been set after
  // the last bind.
  session.CheckDuplicateName(*this);
  return session;
}

void TTesDatabase::CheckBeforeOpen() {
  if (!FTemporary && FDatabaseName.empty()) framework::DatabaseError(messages::SDatabaseNameMissing);
  TTesSession& session = BindSession();
  session.SetActive(true);
}

std::unique_ptr<TTesLocalSession> TTesDatabase::MakeLocalSession() const {
  auto local = std::make_unique<TTesLocalSession>();
  local->DatabaseName = FDatabaseName;
  local->FileName = FDatabaseFileName;
  local->Encryption = TTesPassword{FPassword, FCipherNo};
  local->PageSize = FPageSize;
  local->ExtentPageCount = FExtentPageCount;
  local->MaxConnections = FMaxConnections;
  local->ReadOnly = FReadOnly;
  local->Exclusive = FExclusive;
  local->MultiUser = FMultiUser;
  local->Storage = FStorage;
  if (FMultiUser) local->SessionName = FSessionName;
  return local;
}

void TTesDatabase::TakeBackSettings(const TTesLocalSession& local) {
  FReadOnly = local.ReadOnly;
  FPageSize = local.PageSize;
  FExtentPageCount = local.ExtentPageCount;
  FCipherNo = local.Encryption.CipherNo;
  FMaxConnections = local.MaxConnections;
}

// FLocalSession is assigned after the steps that can fail, so an exception on the way leaves the
// component disconnected.
void TTesDatabase::Connect() {
  if (Connected()) return;
  // BindSession takes the same lock again further down, so it has to be a recursive one.
  std::lock_guard lock(TesSessionLock());
  CheckBeforeOpen();
  if (FHandleShared) {
    // Sharing needs HandleShared on both components, the same session and names that SameName
    // accepts. The file name plays no part: the borrower works on whatever file the other one
    // opened.
    for (TTesDatabase* other : FSession->Databases()) {
      if (other == this || !other->Connected() || !other->HandleShared() ||
          !framework::SameName(other->DatabaseName(), FDatabaseName))
        continue;
      FLocalSession = other->FLocalSession;
      FBorrowed = true;
      TakeBackSettings(*FLocalSession);
      return;
    }
  }
  bool builtIn = IsMemoryDatabaseName(FDatabaseName) || IsTempDatabaseName(FDatabaseName);
  if (!FTemporary && !builtIn) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(FDatabaseFileName, error))
      framework::DatabaseErrorFmt(messages::SDatabaseFileMissing, {FDatabaseFileName});
  }
  std::unique_ptr<TTesLocalSession> local = OpenLocalSession();
  FRepairMessage.clear();
  // In silent mode the file is used as it is and OnNeedRepair is not asked. Otherwise repair is
  // the default, which the handler may turn down.
  if (local->NeedsRepair && !FSilentMode) {
    bool repair = true;
    if (OnNeedRepair) OnNeedRepair(*this, repair);
    if (repair) {
      local->Close();
      // A failure reported in the result does not stop the connect: its message is kept and the
      // file is opened again. NeedsRepair is not tested a second time, so a connect repairs at
      // most once.
      FRepairMessage = CopyDatabase(*local, BeforeRepair, OnRepairProgress, AfterRepair);
      local = OpenLocalSession();
    }
  }
  TakeBackSettings(*local);
  FLocalSession = std::move(local);
  FBorrowed = false;
}

// Each round builds a new local session from the current members, which is how a password set by
// the OnPassword handler reaches the next attempt. Any other error, a missing handler or an answer
// of false passes the exception on to the caller.
std::unique_ptr<TTesLocalSession> TTesDatabase::OpenLocalSession() {
  for (;;) {
    std::unique_ptr<TTesLocalSession> local = MakeLocalSession();
    try {
      local->Open();
      return local;
    } catch (const ETesException& error) {
      if (error.NativeErrorCode() != native::N30445.Number || !OnPassword) throw;
      bool again = false;
      OnPassword(*this, again);
      if (!again) throw;
    }
  }
}

// Source and target are the same settings, so the database is rewritten onto its own file. The
// after event also fires when the result reports failure, but not when the copy throws.
std::string TTesDatabase::CopyDatabase(const TTesLocalSession& local, const TNotifyEvent& before,
                                       const TProgressEvent& progress, const TNotifyEvent& after) {
  if (before) before(*this);
  const TTesDatabaseSettings settings = local.DataSettings();
  TTesMaintenanceResult result = TesCopyDatabase(settings, settings, [&](int percent, bool& abort) {
    if (progress) progress(*this, percent, abort);
  });
  if (after) after(*this);
  return result.Done ? std::string() : result.Message;
}

std::string TTesDatabase::RepairDatabase() {
  if (Connected()) framework::DatabaseError(messages::SDatabaseOpen);
  std::lock_guard lock(TesSessionLock());
  // This one is not opened; it merely carries the settings from which CopyDatabase takes source
  // and target.
  const std::unique_ptr<TTesLocalSession> local = MakeLocalSession();
  return CopyDatabase(*local, BeforeRepair, OnRepairProgress, AfterRepair);
}

std::string TTesDatabase::CompactDatabase() {
  if (Connected()) framework::DatabaseError(messages::SDatabaseOpen);
  std::lock_guard lock(TesSessionLock());
  const std::unique_ptr<TTesLocalSession> local = MakeLocalSession();
  return CopyDatabase(*local, BeforeCompact, OnCompactProgress, AfterCompact);
}

std::string TTesDatabase::ChangePassword(const std::string& password, uint8_t cipherNo) {
  if (Connected()) framework::DatabaseError(messages::SDatabaseOpen);
  std::lock_guard lock(TesSessionLock());
  // The copy replaces the file: another connection of this process would go on
  // writing into the one it replaced.
  if (TTesDatabaseDataRegistry::Instance().HoldsFile(FDatabaseFileName))
    framework::DatabaseError(messages::SDatabaseOpen);
  if (BeforeChangePassword) BeforeChangePassword(*this);
  TTesMaintenanceResult result;
  // Here a refused password arrives as a result code, not as an exception. The source is rebuilt
  // in each round to pick up what the handler set, while the target keeps the requested password
  // and cipher.
  for (;;) {
    const std::unique_ptr<TTesLocalSession> local = MakeLocalSession();
    const TTesDatabaseSettings source = local->DataSettings();
    TTesDatabaseSettings target = source;
    target.Password = TTesPassword{password, cipherNo};
    result = TesCopyDatabase(source, target, [&](int percent, bool& abort) {
      if (OnChangePasswordProgress) OnChangePasswordProgress(*this, percent, abort);
    });
    if (result.Done || result.NativeError != native::N30445.Number || !OnPassword) break;
    bool again = false;
    OnPassword(*this, again);
    if (!again) break;
  }
  if (result.Done) {
    // The members follow the file, so after a failed copy they do not name a password the file
    // never got.
    SetPassword(password);
    FCipherNo = password.empty() ? 0 : cipherNo;
  }
  if (AfterChangePassword) AfterChangePassword(*this);
  return result.Done ? std::string() : result.Message;
}

void TTesDatabase::Disconnect() {
  if (!Connected() || FDisconnecting) return;
  std::lock_guard lock(TesSessionLock());
  // Closing a dataset can clear its last usage bit, which asks the session to close this very
  // database. The flag makes a nested call return at once, and TReset lowers it even when a client
  // throws.
  FDisconnecting = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FDisconnecting};
  std::vector<TTesDatabaseClient*> clients(FClients);
  // Queries go first and each group keeps its order: table A, query B, table C become B, A, C.
  std::stable_partition(clients.begin(), clients.end(), [](TTesDatabaseClient* c) { return c->IsQuery(); });
  for (TTesDatabaseClient* client : clients) client->CloseForDisconnect();
  // From here on Connected() is false, even if Close throws. With one other component sharing the
  // local session the count below is 2 and the file stays open; with none it is 1 and Close runs.
  std::shared_ptr<TTesLocalSession> local = std::move(FLocalSession);
  FLocalSession.reset();
  FBorrowed = false;
  // A local session shared through HandleShared stays open for the others;
  // the last holder detaches it from the file.
  if (local.use_count() == 1) local->Close();
}

TTesDatabaseData* TTesDatabase::Data() { return FLocalSession ? FLocalSession->Data() : nullptr; }

TTesLocalSession& TTesDatabase::Local() const {
  if (!FLocalSession) framework::DatabaseError(messages::SDatabaseClosed);
  return *FLocalSession;
}

bool TTesDatabase::Exists() const {
  std::error_code error;
  return !FDatabaseFileName.empty() && std::filesystem::is_regular_file(FDatabaseFileName, error);
}

void TTesDatabase::CreateDatabase() {
  CheckBeforeOpen();
  if (Connected()) framework::DatabaseError(messages::SDatabaseOpen);
  std::lock_guard lock(TesSessionLock());
  std::unique_ptr<TTesLocalSession> local = MakeLocalSession();
  // The registry lock nests inside the session lock; code taking the two in reverse order could
  // deadlock with this.
  TTesDatabaseDataRegistry& registry = TTesDatabaseDataRegistry::Instance();
  // Held across the create so that nobody opens the file half-written.
  std::lock_guard registryLock(registry.Lock());
  if (registry.HoldsFile(local->FileName)) RaiseTesError(native::N20092);
  TTesDiskDatabaseData data(local->DataSettings());
  data.CreateDatabase();
}

void TTesDatabase::DeleteDatabase() {
  if (Connected()) framework::DatabaseError(messages::SDatabaseOpen);
  // Another component of this process may still have the file open; removing
  // it from under that one would lose everything it writes afterwards.
  if (TTesDatabaseDataRegistry::Instance().HoldsFile(FDatabaseFileName))
    framework::DatabaseError(messages::SDatabaseOpen);
  // A file that does not exist is no error, as remove then simply returns false.
  std::filesystem::remove(FDatabaseFileName);
}

// The InTransaction flag lives in the local session, so components sharing one through
// HandleShared are in the same transaction.
void TTesDatabase::StartTransaction() {
  TTesLocalSession& local = Local();
  if (local.InTransaction) framework::DatabaseError(messages::SInTransaction);
  if (TTesDatabaseData* data = Data()) data->StartTransaction(local.SessionNo);
  local.InTransaction = true;
}

void TTesDatabase::Commit(bool flush) {
  TTesLocalSession& local = Local();
  if (!local.InTransaction) RaiseTesError(native::N20229);
  if (TTesDiskDatabaseData* disk = local.DiskData(); disk && disk->ReadOnly()) {
    // Nothing can have been written; only the flag goes.
    if (TTesDatabaseData* data = Data(); data && data->InTransaction(local.SessionNo)) data->Rollback(local.SessionNo);
  } else if (TTesDatabaseData* data = Data()) {
    data->Commit(local.SessionNo, flush);
  }
  // Not reached when the commit throws: the flag then stays set and Rollback is still accepted.
  local.InTransaction = false;
  for (TTesDatabaseClient* client : std::vector<TTesDatabaseClient*>(FClients)) client->TransactionEnded();
}

void TTesDatabase::Rollback() {
  TTesLocalSession& local = Local();
  if (!local.InTransaction) RaiseTesError(native::N20229);
  if (TTesDatabaseData* data = Data()) data->Rollback(local.SessionNo);
  local.InTransaction = false;
  for (TTesDatabaseClient* client : std::vector<TTesDatabaseClient*>(FClients)) client->TransactionEnded();
}

bool TTesDatabase::InTransaction() const { return FLocalSession && FLocalSession->InTransaction; }

void TTesDatabase::GetTablesList(std::vector<std::string>& list) {
  list.clear();
  bool wasConnected = Connected();
  try {
    SetConnected(true);
    if (TTesDiskDatabaseData* data = FLocalSession->DiskData()) list = data->GetTablesList();
  } catch (...) {
    list.clear();
  }
  // A try of its own, so that a failing disconnect does not cost the list already read.
  try {
    if (!wasConnected) SetConnected(false);
  } catch (...) {
  }
}

bool TTesDatabase::TableExists(const std::string& name) {
  SetConnected(true);
  TTesDiskDatabaseData* data = FLocalSession->DiskData();
  return data && data->TableExists(name);
}

void TTesDatabase::AddClient(TTesDatabaseClient& client) {
  std::lock_guard lock(TesSessionLock());
  if (std::find(FClients.begin(), FClients.end(), &client) == FClients.end()) FClients.push_back(&client);
}

void TTesDatabase::RemoveClient(TTesDatabaseClient& client) {
  std::lock_guard lock(TesSessionLock());
  std::erase(FClients, &client);
}

// ---- dataset usage ----

TTesDatabaseUsage::TTesDatabaseUsage(bool isQuery, std::function<void()> closeForDisconnect)
    : FIsQuery(isQuery), FCloseForDisconnect(std::move(closeForDisconnect)) {}

TTesDatabaseUsage::~TTesDatabaseUsage() {
  try {
    // FBits is 16 bits wide, so the loop covers every bit it can hold.
    for (int bit = 0; bit < 16; ++bit)
      if (Has(bit)) Clear(bit);
  } catch (...) {
  }
  if (FDatabase) FDatabase->RemoveClient(*this);
}

// The names matter for the first bit alone; after that the database already held is returned,
// whatever names are passed. The bit is stored last, so a failed open leaves FBits at 0. With bit
// 0 set, adding bit 3 turns 1 into 9.
TTesDatabase& TTesDatabaseUsage::Set(int bit, const std::string& sessionName, const std::string& databaseName) {
  std::lock_guard lock(TesSessionLock());
  if (FBits == 0) {
    TTesSession& session = TTesSessionList::Instance().GetSession(sessionName);
    TTesDatabase& database = session.OpenDatabase(databaseName);
    FDatabase = &database;
    database.AddClient(*this);
  }
  FBits = static_cast<uint16_t>(FBits | (1u << bit));
  return *FDatabase;
}

// From 9, clearing bit 0 leaves 8 and the database stays held; clearing bit 3 then gives 0 and
// releases it. A bit that is not set is ignored.
void TTesDatabaseUsage::Clear(int bit) {
  std::lock_guard lock(TesSessionLock());
  if (!Has(bit)) return;
  FBits = static_cast<uint16_t>(FBits & ~(1u << bit));
  if (FBits != 0 || !FDatabase) return;
  // The link is cut on both sides before CloseDatabase, so that a disconnect it brings about no
  // longer finds this dataset among the clients.
  TTesDatabase* database = FDatabase;
  FDatabase = nullptr;
  database->RemoveClient(*this);
  // The session pointer is null when the session was destroyed before its databases.
  if (TTesSession* session = database->Session()) session->CloseDatabase(*database);
}

void TTesDatabaseUsage::CloseForDisconnect() {
  if (FCloseForDisconnect) FCloseForDisconnect();
}

void TTesDatabaseUsage::DatabaseGone(TTesDatabase& database) {
  if (&database != FDatabase) return;
  // With the bits at 0 as well, a later Clear returns early and does not touch the destroyed
  // database.
  FDatabase = nullptr;
  FBits = 0;
}

}  // namespace engine
