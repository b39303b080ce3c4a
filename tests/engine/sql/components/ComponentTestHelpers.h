// Helpers of the session and database component tests: the message or native
// number an action fails with, and a database component set up on a file.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "engine/common/Exception.h"
#include "engine/sql/Database.h"
#include "framework/DatabaseError.h"

namespace engine::testing {

// The message of the exception the action raises; empty when it raises none.
inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// The native number of the engine error the action raises; 0 when none, -1 for
// another kind of exception.
inline int NativeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETesException& e) {
    return e.NativeErrorCode();
  } catch (...) {
    return -1;
  }
  return 0;
}

// Whether the action raises a dataset-framework error (not an engine error).
inline bool RaisesDatabaseError(const std::function<void()>& action) {
  try {
    action();
  } catch (const framework::EDatabaseError&) {
    return true;
  } catch (...) {
    return false;
  }
  return false;
}

inline std::unique_ptr<TTesDatabase> MakeDatabase(const std::string& name, const std::string& file,
                                                  const std::string& sessionName = {}) {
  auto database = std::make_unique<TTesDatabase>();
  database->SetDatabaseName(name);
  database->SetDatabaseFileName(file);
  database->SetSessionName(sessionName);
  return database;
}

// Creates the file through a component of its own, with small extents.
inline void CreateFile(const std::string& file, int32_t pageSize = 4096, int32_t extentPageCount = 4,
                       int32_t maxConnections = 8) {
  auto database = MakeDatabase("Creator", file);
  database->SetPageSize(pageSize);
  database->SetExtentPageCount(extentPageCount);
  database->SetMaxConnections(maxConnections);
  database->CreateDatabase();
}

}  // namespace engine::testing
