// TTesSession: a named scope owning the database connections of one thread of
// work. The session list (SessionList.h) holds every session of the process;
// the first one created, "Default", is the default session.
//
// A session keeps the databases bound to it (borrowed: each database unbinds
// itself when destroyed) and the temporary databases it created for datasets
// naming an unknown DatabaseName (owned). Deactivating destroys the temporary
// ones and disconnects the rest.
//
// Auto names: with AutoSessionName the session calls itself "<component>_<n>"
// where n - 1 is the lowest free number of a process-wide set, and pushes the
// name into the databases of its owner. An owner (form or data module) with an
// auto-named session takes no second session.
//
// Locking: the process-wide session lock (TesSessionLock, recursive) is held
// while sessions are activated or deactivated and while databases are created,
// connected or found by name; it is taken before the registry lock of the
// database data. A session and its databases are used by one thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class TTesDatabase;
class TTesSession;

// Messages of the session and database components (raised as EDatabaseError).
namespace messages {
inline constexpr std::string_view SDatabaseNameMissing = "Database name missing";
inline constexpr std::string_view SDatabaseFileMissing = "Database file '%s' does not exist";
inline constexpr std::string_view SDatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr std::string_view SDatabaseClosed = "Cannot perform this operation on a closed database";
inline constexpr std::string_view SInTransaction = "Database is already within a transaction";
inline constexpr std::string_view SDuplicateDatabaseName = "Duplicate database name '%s'";
inline constexpr std::string_view SSessionNameMissing = "Session name missing";
inline constexpr std::string_view SDuplicateSessionName = "Duplicate session name '%s'";
inline constexpr std::string_view SAutoSessionActive = "Cannot modify SessionName while AutoSessionName is enabled";
inline constexpr std::string_view SSessionActive = "Cannot perform this operation on an active session";
inline constexpr std::string_view SAutoSessionExclusive =
    "Cannot enable AutoSessionName property with more than one session on a form or data-module";
inline constexpr std::string_view SAutoSessionExists =
    "Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled";
}  // namespace messages

std::recursive_mutex& TesSessionLock();

// The sessions and databases one form or data module owns, as far as names
// are concerned.
class TTesComponentOwner {
 public:
  std::vector<TTesSession*> Sessions;
  std::vector<TTesDatabase*> Databases;
};

class TTesSession {
 public:
  // Joins the process's session list; the first session ever created becomes
  // the default one.
  explicit TTesSession(std::string componentName = {}, TTesComponentOwner* owner = nullptr);
  // Joins the given list; the list makes its default session this way.
  TTesSession(class TTesSessionList& list, std::string componentName, TTesComponentOwner* owner);
  ~TTesSession();
  TTesSession(const TTesSession&) = delete;
  TTesSession& operator=(const TTesSession&) = delete;

  bool Active() const { return FActive; }
  void SetActive(bool value);
  bool AutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool value);
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool value) { FKeepConnections = value; }
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& value);
  const std::string& ComponentName() const { return FComponentName; }
  bool IsDefault() const { return FDefault; }
  std::function<void(TTesSession&)> OnStartup;

  // Databases bound to this session, temporary ones included.
  const std::vector<TTesDatabase*>& Databases() const { return FDatabases; }
  // Case-insensitive search by DatabaseName; nullptr when none.
  TTesDatabase* FindDatabase(const std::string& databaseName) const;
  // For datasets: finds (or creates a temporary) database, connects it and
  // counts the use.
  TTesDatabase& OpenDatabase(const std::string& databaseName);
  // The reverse of OpenDatabase: at no uses and without KeepConnection a
  // temporary database is destroyed, any other disconnected.
  void CloseDatabase(TTesDatabase& database);

  // Called by TTesDatabase.
  void AddDatabase(TTesDatabase& database);
  void RemoveDatabase(TTesDatabase& database);
  // Duplicate-name check of a database that just bound to this session;
  // destroys an unused temporary database of the same name.
  void CheckDuplicateName(TTesDatabase& database);

 private:
  void Activate();
  void Deactivate();
  void DestroyTemporary(TTesDatabase& database);
  void ReleaseAutoNumber();

  friend class TTesSessionList;
  TTesSessionList& FList;
  std::string FComponentName;
  TTesComponentOwner* FOwner;
  std::string FSessionName;
  std::vector<TTesDatabase*> FDatabases;
  std::vector<std::unique_ptr<TTesDatabase>> FTemporary;
  int FAutoNumber = -1;
  bool FActive = false;
  bool FAutoSessionName = false;
  bool FKeepConnections = true;
  bool FDefault = false;
};

}  // namespace engine
