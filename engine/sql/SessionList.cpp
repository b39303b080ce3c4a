/*
 * One process-wide list holds borrowed pointers to sessions, which enter and leave it from their
 * own constructor and destructor, and answers searches by name. It owns only the default session,
 * created along with it.
 */
#include "engine/sql/SessionList.h"

#include <algorithm>

#include "engine/common/Exception.h"
#include "engine/sql/LocalSession.h"
#include "framework/Names.h"

namespace engine {

TTesSessionList& TTesSessionList::Instance() {
  static TTesSessionList list;
  return list;
}

TTesSessionList::TTesSessionList() {
  // The session lock and the registry are made first so that they outlive the
  // default session, whose databases still use both when the process ends.
  TesSessionLock();
  TTesDatabaseDataRegistry::Instance();
  // Passes *this because calling Instance() here would re-enter its unfinished static
  // initialisation. FDefault is declared last, so the mutex and vector already exist when the
  // session adds itself, and still exist when it removes itself.
  FDefault = std::make_unique<TTesSession>(*this, std::string(kTesDefaultSessionName), nullptr);
  FDefault->FSessionName = kTesDefaultSessionName;
}

TTesSession* TTesSessionList::FindSession(const std::string& name) const {
  std::lock_guard lock(FLock);
  if (name.empty()) return FDefault.get();
  for (TTesSession* session : FSessions)
    if (framework::SameName(session->SessionName(), name)) return session;
  return nullptr;
}

TTesSession& TTesSessionList::GetSession(const std::string& name) const {
  TTesSession* session = FindSession(name);
  if (!session) RaiseTesError(native::N20002, name);
  return *session;
}

size_t TTesSessionList::Count() const {
  std::lock_guard lock(FLock);
  return FSessions.size();
}

// Returns a copy, so callers can iterate without the lock; the pointers stay borrowed.
std::vector<TTesSession*> TTesSessionList::Sessions() const {
  std::lock_guard lock(FLock);
  return FSessions;
}

void TTesSessionList::Add(TTesSession& session) {
  std::lock_guard lock(FLock);
  FSessions.push_back(&session);
}

void TTesSessionList::Remove(TTesSession& session) {
  std::lock_guard lock(FLock);
  std::erase(FSessions, &session);
}

// Skipping `except` lets a session be given the name it already has.
bool TTesSessionList::NameTaken(const std::string& name, const TTesSession* except) const {
  std::lock_guard lock(FLock);
  return std::any_of(FSessions.begin(), FSessions.end(),
                     [&](const TTesSession* s) { return s != except && framework::SameName(s->SessionName(), name); });
}

}  // namespace engine
