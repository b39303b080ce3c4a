// TTesSessionList: the process's list of sessions, searched by name.
//
// Created on first use together with the session named "Default", which is
// the default session and lives as long as the process. Sessions add and
// remove themselves; the list borrows them (the default one it owns).
//
// Locking: the list has its own mutex around every search, insert and removal.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sql/Session.h"

namespace engine {

inline constexpr const char* kTesDefaultSessionName = "Default";

class TTesSessionList {
 public:
  static TTesSessionList& Instance();

  TTesSession& DefaultSession() const { return *FDefault; }
  // An empty name gives the default session; nullptr when none matches.
  TTesSession* FindSession(const std::string& name) const;
  // As FindSession, failing with 20002 when no session has the name.
  TTesSession& GetSession(const std::string& name) const;
  size_t Count() const;
  std::vector<TTesSession*> Sessions() const;

  // Called by TTesSession.
  void Add(TTesSession& session);
  void Remove(TTesSession& session);
  // Whether another session than `except` carries the name.
  bool NameTaken(const std::string& name, const TTesSession* except) const;

 private:
  TTesSessionList();
  mutable std::recursive_mutex FLock;
  std::vector<TTesSession*> FSessions;
  std::unique_ptr<TTesSession> FDefault;
};

}  // namespace engine
