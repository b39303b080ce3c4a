#include "engine/storage/MemoryDatabaseData.h"

#include <algorithm>
#include <exception>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "platform/core/Collation.h"

namespace engine {

TTesProcessDatabaseData::~TTesProcessDatabaseData() = default;

TTesProcessTableData* TTesProcessDatabaseData::Find(const std::string& name) const {
  for (const auto& table : FTables) {
    if (platform::SameName(table->Name(), name)) return table.get();
  }
  return nullptr;
}

TTesProcessTableHooks TTesProcessDatabaseData::Hooks() {
  TTesProcessTableHooks hooks;
  hooks.UndoLog = [this](int32_t session) { return UndoLogOf(session); };
  hooks.NextObjectID = [this] { return GetNextObjectID(); };
  hooks.NameTaken = [this](const std::string& name, const TTesProcessTableData& except) {
    std::lock_guard lock(FLock);
    // A dropped table's object still answers to its name until it is removed.
    return std::any_of(FTables.begin(), FTables.end(), [&](const auto& table) {
      return table.get() != &except && platform::SameName(table->Name(), name);
    });
  };
  return hooks;
}

int32_t TTesProcessDatabaseData::GetNextObjectID() { return ++FLastObjectID; }

size_t TTesProcessDatabaseData::TableDataCount() const {
  std::lock_guard lock(FLock);
  return FTables.size();
}

bool TTesProcessDatabaseData::TableExists(const std::string& name) {
  std::lock_guard lock(FLock);
  const TTesProcessTableData* table = Find(name);
  return table && table->IsCreated();
}

std::vector<std::string> TTesProcessDatabaseData::GetTablesList() {
  std::lock_guard lock(FLock);
  std::vector<std::string> names;
  for (const auto& table : FTables) {
    if (table->IsCreated()) names.push_back(table->Name());
  }
  return names;
}

TTesTableData& TTesProcessDatabaseData::CreateTableData(const std::string& name) {
  std::lock_guard lock(FLock);
  // As on disk, an existing object is handed out again; its CreateTable
  // refuses a table that exists (30247).
  if (TTesProcessTableData* table = Find(name)) return *table;
  FTables.push_back(MakeTableData(name, Hooks()));
  return *FTables.back();
}

TTesTableData* TTesProcessDatabaseData::FindTableData(const std::string& name) {
  std::lock_guard lock(FLock);
  return Find(name);
}

TTesTableData& TTesProcessDatabaseData::GetTableData(const std::string& name) {
  std::lock_guard lock(FLock);
  TTesProcessTableData* table = Find(name);
  if (!table || !table->IsCreated()) RaiseTesError(native::N20132, name);
  return *table;
}

void TTesProcessDatabaseData::RemoveTableData(const std::string& name) {
  std::lock_guard lock(FLock);
  auto found = std::find_if(FTables.begin(), FTables.end(),
                            [&](const auto& table) { return platform::SameName(table->Name(), name); });
  // The object of a table that still exists is the table itself: forgetting
  // it would lose the rows, so only a dropped table's object goes, and not
  // while cursors have it.
  if (found == FTables.end() || (*found)->IsCreated() || (*found)->CursorCount() > 0) return;
  const TTesProcessTableData* gone = found->get();
  {
    std::lock_guard logs(FLogLock);
    for (auto& [session, log] : FTransactions) {
      std::erase_if(log.Steps, [gone](const TTesUndoStep& step) { return step.Table == gone; });
      std::erase_if(log.CountersKept, [gone](const auto& kept) { return kept.first == gone; });
    }
  }
  FTables.erase(found);
}

void TTesProcessDatabaseData::DropAllTables() noexcept {
  std::lock_guard lock(FLock);
  {
    std::lock_guard logs(FLogLock);
    FTransactions.clear();
  }
  // Destroying a table data object frees its records, its pages and its files.
  FTables.clear();
}

// ---- transactions ----

TTesUndoLog* TTesProcessDatabaseData::UndoLogOf(int32_t session) {
  std::lock_guard logs(FLogLock);
  auto found = FTransactions.find(session);
  return found == FTransactions.end() ? nullptr : &found->second;
}

void TTesProcessDatabaseData::StartTransaction(int32_t session) {
  std::lock_guard logs(FLogLock);
  FTransactions.try_emplace(session);
}

bool TTesProcessDatabaseData::InTransaction(int32_t session) const {
  std::lock_guard logs(FLogLock);
  return FTransactions.count(session) != 0;
}

void TTesProcessDatabaseData::Commit(int32_t session, bool flush) {
  (void)flush;
  std::lock_guard logs(FLogLock);
  auto found = FTransactions.find(session);
  if (found == FTransactions.end()) RaiseTesError(native::N20229);
  FTransactions.erase(found);
}

void TTesProcessDatabaseData::Rollback(int32_t session) {
  std::lock_guard lock(FLock);
  TTesUndoLog log;
  {
    std::lock_guard logs(FLogLock);
    auto found = FTransactions.find(session);
    if (found == FTransactions.end()) RaiseTesError(native::N20229);
    log = std::move(found->second);
    FTransactions.erase(found);
  }
  // Every step is tried; the first failure is reported once the others ran, so
  // that one bad step does not leave the rest of the session's changes in place.
  std::exception_ptr failure;
  for (auto step = log.Steps.rbegin(); step != log.Steps.rend(); ++step) {
    try {
      step->Table->Undo(*step);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- the in-memory database ----

TTesMemoryDatabaseData::~TTesMemoryDatabaseData() { DropAllTables(); }

std::unique_ptr<TTesProcessTableData> TTesMemoryDatabaseData::MakeTableData(const std::string& name,
                                                                            TTesProcessTableHooks hooks) {
  return std::make_unique<TTesMemoryTableData>(name, std::move(hooks));
}

}  // namespace engine
