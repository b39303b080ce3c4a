/*
 * Sessions enter a session list, bind databases and open them for datasets. Opening activates the
 * session, finds the database by name or creates a temporary one, connects it and counts the use;
 * closing takes the use back and, at zero without KeepConnection, destroys or disconnects it.
 * FDatabases borrows what is bound, while FTemporary owns what was created here.
 */
#include "engine/sql/Session.h"

#include <algorithm>
#include <set>

#include "engine/sql/Database.h"
#include "engine/sql/SessionList.h"
#include "framework/DatabaseError.h"
#include "framework/Names.h"

namespace engine {

// Recursive because the session's methods nest: OpenDatabase holds it while calling Activate and
// FindDatabase, which lock it again.
std::recursive_mutex& TesSessionLock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

// Numbers taken by auto-named sessions, process-wide.
std::mutex& AutoNumberLock() {
  static std::mutex lock;
  return lock;
}

std::set<int>& AutoNumbers() {
  static std::set<int> numbers;
  return numbers;
}

// Search and insert share one lock, so two threads cannot take the same number. With 0, 1 and 3
// taken it returns 2.
int TakeAutoNumber() {
  std::lock_guard lock(AutoNumberLock());
  int n = 0;
  while (AutoNumbers().count(n)) ++n;
  AutoNumbers().insert(n);
  return n;
}

void GiveBackAutoNumber(int n) {
  std::lock_guard lock(AutoNumberLock());
  AutoNumbers().erase(n);
}

}  // namespace

TTesSession::TTesSession(std::string componentName, TTesComponentOwner* owner)
    : TTesSession(TTesSessionList::Instance(), std::move(componentName), owner) {}

TTesSession::TTesSession(TTesSessionList& list, std::string componentName, TTesComponentOwner* owner)
    : FList(list), FComponentName(std::move(componentName)), FOwner(owner) {
  // Checked before the session is entered anywhere, since a constructor that throws runs no
  // destructor to take it out again.
  if (FOwner) {
    for (TTesSession* other : FOwner->Sessions)
      if (other->FAutoSessionName) framework::DatabaseErrorFmt(messages::SAutoSessionExists, {other->FSessionName});
    FOwner->Sessions.push_back(this);
  }
  // Must be read before Add: only a session joining an empty list sees 0.
  FDefault = list.Count() == 0;
  list.Add(*this);
}

TTesSession::~TTesSession() {
  try {
    Deactivate();
  } catch (...) {
    // Destruction goes on; every database has been let go of below.
  }
  FTemporary.clear();
  for (TTesDatabase* database : FDatabases) database->SessionGone();
  FDatabases.clear();
  ReleaseAutoNumber();
  // The owner and the list are both used here, so they must outlive the session.
  if (FOwner) std::erase(FOwner->Sessions, this);
  FList.Remove(*this);
}

// Zero is a valid number, so -1 marks that none is held; resetting it makes a second call
// harmless.
void TTesSession::ReleaseAutoNumber() {
  if (FAutoNumber >= 0) GiveBackAutoNumber(FAutoNumber);
  FAutoNumber = -1;
}

void TTesSession::SetSessionName(const std::string& value) {
  if (FAutoSessionName) framework::DatabaseError(messages::SAutoSessionActive);
  if (FActive) framework::DatabaseError(messages::SSessionActive);
  // Several sessions may be unnamed at once, as an empty name skips this check; Activate refuses
  // it later.
  if (!value.empty() && FList.NameTaken(value, this))
    framework::DatabaseErrorFmt(messages::SDuplicateSessionName, {value});
  FSessionName = value;
}

void TTesSession::SetAutoSessionName(bool value) {
  if (value == FAutoSessionName) return;
  if (FActive) framework::DatabaseError(messages::SSessionActive);
  if (!value) {
    FAutoSessionName = false;
    ReleaseAutoNumber();
    return;
  }
  // The session is itself in its owner's list, so more than one entry means there is another.
  if (FOwner && FOwner->Sessions.size() > 1) framework::DatabaseError(messages::SAutoSessionExclusive);
  int n = TakeAutoNumber();
  std::string name = platform::Format("%s_%d", {FComponentName, n + 1});
  try {
    // Has to run while FAutoSessionName is still false, because SetSessionName refuses any change
    // once it is set. If the name is taken, the number goes back and the session keeps its old
    // name.
    SetSessionName(name);
  } catch (...) {
    GiveBackAutoNumber(n);
    throw;
  }
  FAutoNumber = n;
  FAutoSessionName = true;
  if (FOwner)
    for (TTesDatabase* database : FOwner->Databases) database->SetSessionName(FSessionName);
}

void TTesSession::SetActive(bool value) {
  if (value)
    Activate();
  else
    Deactivate();
}

void TTesSession::Activate() {
  std::lock_guard lock(TesSessionLock());
  if (FActive) return;
  if (FSessionName.empty()) framework::DatabaseError(messages::SSessionNameMissing);
  if (!FDefault) FList.DefaultSession().SetActive(true);
  // Runs before FActive is set, so the handler can still change the name, and an exception from it
  // leaves the session inactive.
  if (OnStartup) OnStartup(*this);
  FActive = true;
}

void TTesSession::Deactivate() {
  std::lock_guard lock(TesSessionLock());
  if (!FActive) return;
  FTemporary.clear();  // each destroyed database disconnects and unbinds itself
  std::exception_ptr failure;
  // Loops over a copy, so a database that unbinds meanwhile cannot invalidate the iteration. A
  // failed disconnect does not stop the others; the first failure is rethrown once the session is
  // inactive.
  for (TTesDatabase* database : std::vector<TTesDatabase*>(FDatabases)) {
    try {
      database->SetConnected(false);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  FActive = false;
  if (failure) std::rethrow_exception(failure);
}

TTesDatabase* TTesSession::FindDatabase(const std::string& databaseName) const {
  std::lock_guard lock(TesSessionLock());
  for (TTesDatabase* database : FDatabases)
    if (framework::SameName(database->DatabaseName(), databaseName)) return database;
  return nullptr;
}

TTesDatabase& TTesSession::OpenDatabase(const std::string& databaseName) {
  std::lock_guard lock(TesSessionLock());
  Activate();
  TTesDatabase* database = FindDatabase(databaseName);
  bool created = false;
  if (!database) {
    auto temporary = std::make_unique<TTesDatabase>();
    temporary->SetTemporary(true);
    temporary->SetDatabaseName(databaseName);
    // A dataset that names no component names its file.
    if (!IsMemoryDatabaseName(databaseName) && !IsTempDatabaseName(databaseName))
      temporary->SetDatabaseFileName(databaseName);
    temporary->SetSessionName(FSessionName);
    temporary->SetKeepConnection(FKeepConnections);
    temporary->SetSilentMode(true);
    database = temporary.get();
    // Owned before it is connected, so that DestroyTemporary can find it if connecting fails.
    FTemporary.push_back(std::move(temporary));
    created = true;
  }
  try {
    database->SetConnected(true);
  } catch (...) {
    if (created) DestroyTemporary(*database);
    throw;
  }
  // Counted only after connecting succeeded; a failed open therefore needs no CloseDatabase.
  database->IncUseCount();
  return *database;
}

void TTesSession::CloseDatabase(TTesDatabase& database) {
  std::lock_guard lock(TesSessionLock());
  database.DecUseCount();
  // After two opens the first close leaves a count of 1 and returns here. With KeepConnection set,
  // the database stays connected even at 0.
  if (database.UseCount() > 0 || database.KeepConnection()) return;
  if (database.Temporary())
    DestroyTemporary(database);
  else
    database.SetConnected(false);
}

void TTesSession::AddDatabase(TTesDatabase& database) {
  std::lock_guard lock(TesSessionLock());
  if (std::find(FDatabases.begin(), FDatabases.end(), &database) == FDatabases.end()) FDatabases.push_back(&database);
}

void TTesSession::RemoveDatabase(TTesDatabase& database) {
  std::lock_guard lock(TesSessionLock());
  std::erase(FDatabases, &database);
}

void TTesSession::CheckDuplicateName(TTesDatabase& database) {
  std::lock_guard lock(TesSessionLock());
  // Collected first and destroyed after the loop, because a destroyed database unbinds itself from
  // FDatabases, which is being iterated. A duplicate error also leaves them all in place.
  std::vector<TTesDatabase*> unusedTemporary;
  for (TTesDatabase* other : FDatabases) {
    if (other == &database || !framework::SameName(other->DatabaseName(), database.DatabaseName())) continue;
    if (other->HandleShared() && database.HandleShared()) continue;
    if (other->Temporary() && other->UseCount() == 0) {
      unusedTemporary.push_back(other);
      continue;
    }
    framework::DatabaseErrorFmt(messages::SDuplicateDatabaseName, {database.DatabaseName()});
  }
  for (TTesDatabase* other : unusedTemporary) DestroyTemporary(*other);
}

void TTesSession::DestroyTemporary(TTesDatabase& database) {
  auto it = std::find_if(FTemporary.begin(), FTemporary.end(),
                         [&database](const auto& owned) { return owned.get() == &database; });
  if (it == FTemporary.end()) return;
  // Taken out of FTemporary before it is destroyed, so the vector is already consistent while the
  // destructor calls back into the session. The caller's reference is dead afterwards.
  std::unique_ptr<TTesDatabase> doomed = std::move(*it);
  FTemporary.erase(it);
  doomed.reset();
}

}  // namespace engine
