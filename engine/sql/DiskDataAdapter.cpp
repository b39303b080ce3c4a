// The disk engine through the engine-neutral interfaces (see DiskDataAdapter.h).
#include "engine/sql/DiskDataAdapter.h"

#include "engine/sql/ErrorCatalogue.h"
#include "engine/sql/Exception.h"

namespace engine {

// ---- table ----

void TTesDiskTableAdapter::CreateTable(TTesTableCursor& cursor, TTesFieldDefs fields, TTesConstraintDefs constraints,
                                       TTesIndexDefs indexes) {
  FTable.CreateTable(cursor, std::move(fields), std::move(constraints), std::move(indexes));
}

// Reads a record by its ID by placing the ID in the cursor and asking the table for the current
// record. If the read does not find it, the former ID is put back, so a failed jump leaves
// cursor.Current where it was. An empty ID fails before the cursor is touched.
bool TTesDiskTableAdapter::GotoRecord(TTesTableCursor& cursor, const TTesRecordID& id) {
  if (id.IsNone()) return false;
  const TTesRecordID before = cursor.Current;
  cursor.Current = id;
  if (FTable.GetRecord(cursor, TTesNavigateDirection::Current) == grFound) return true;
  cursor.Current = before;
  return false;
}

// An empty name selects no index and is accepted unchecked. An unknown name raises the error
// before the cursor changes.
void TTesDiskTableAdapter::SetCurrentIndex(TTesTableCursor& cursor, const std::string& indexName) {
  if (!indexName.empty() && FTable.Metadata().IndexDefs().Find(indexName) == nullptr)
    RaiseTesError(native::N10325, indexName);
  cursor.IndexName = indexName;
}

void TTesDiskTableAdapter::CreateIndex(TTesTableCursor&, const TTesIndexDef&) { RaiseTesError(native::N30035); }
void TTesDiskTableAdapter::DropIndex(TTesTableCursor&, const std::string&) { RaiseTesError(native::N30035); }
void TTesDiskTableAdapter::AddTemporaryIndex(TTesTableCursor&, const TTesIndexDef&) { RaiseTesError(native::N30035); }
void TTesDiskTableAdapter::DropTemporaryIndex(TTesTableCursor&, const std::string&) {
  RaiseTesError(native::N30035);
}
bool TTesDiskTableAdapter::FindKey(TTesTableCursor&, const std::vector<TTesVariant>&) { RaiseTesError(native::N30035); }

// Returns copies of the table's stored definitions, the same for every cursor.
std::vector<TTesIndexDef> TTesDiskTableAdapter::CursorIndexDefs(TTesTableCursor&) {
  std::vector<TTesIndexDef> defs;
  const TTesIndexDefs& indexes = FTable.Metadata().IndexDefs();
  for (int i = 0; i < indexes.Count(); ++i) defs.push_back(indexes[i]);
  return defs;
}

// ---- database ----

TTesTableData& TTesDiskDatabaseAdapter::Wrap(TTesDiskTableData& table) {
  // Callers already hold FLock when they come here, which is why the mutex is recursive.
  std::lock_guard lock(FLock);
  // Keyed by the table object's address, so one object keeps getting the same adapter. References
  // handed out survive changes to the map, because the adapter itself lives on the heap.
  auto& slot = FAdapters[&table];
  if (!slot) slot = std::make_unique<TTesDiskTableAdapter>(table);
  return *slot;
}

TTesTableData& TTesDiskDatabaseAdapter::CreateTableData(const std::string& name) {
  std::lock_guard lock(FLock);
  return Wrap(FTables.CreateTableData(name));
}

TTesTableData* TTesDiskDatabaseAdapter::FindTableData(const std::string& name) {
  std::lock_guard lock(FLock);
  TTesDiskTableData* table = FTables.FindTableData(name);
  return table ? &Wrap(*table) : nullptr;
}

TTesTableData& TTesDiskDatabaseAdapter::GetTableData(const std::string& name) {
  std::lock_guard lock(FLock);
  return Wrap(FTables.GetTableData(name));
}

void TTesDiskDatabaseAdapter::RemoveTableData(const std::string& name) {
  std::lock_guard lock(FLock);
  // Looked up before the removal, since the name no longer leads to the object afterwards. From
  // then on the pointer serves as a map key and is not dereferenced.
  TTesDiskTableData* table = FTables.FindTableData(name);
  if (!table) return;
  FTables.RemoveTableData(name);
  // The adapter goes only when the name is really gone; while the manager still finds the table,
  // its adapter must stay.
  if (FTables.FindTableData(name) == nullptr) FAdapters.erase(table);
}

// ---- process-wide adapters ----

namespace {

struct TAdapterEntry {
  std::unique_ptr<TTesDiskDatabaseAdapter> Adapter;
  int Users = 0;
};

// Guards both the map and the user counts. As a function-local static it is built on first use,
// whatever the order in which other statics are initialised.
std::mutex& AdaptersLock() {
  static std::mutex lock;
  return lock;
}

std::map<const TTesDiskDatabaseData*, TAdapterEntry>& Adapters() {
  static std::map<const TTesDiskDatabaseData*, TAdapterEntry> adapters;
  return adapters;
}

}  // namespace

// The returned reference is valid until the release that matches the last outstanding acquire.
TTesDiskDatabaseAdapter& TesAcquireDiskAdapter(TTesDiskDatabaseData& disk) {
  std::lock_guard lock(AdaptersLock());
  TAdapterEntry& entry = Adapters()[&disk];
  if (!entry.Adapter) entry.Adapter = std::make_unique<TTesDiskDatabaseAdapter>(disk);
  ++entry.Users;
  return *entry.Adapter;
}

void TesReleaseDiskAdapter(TTesDiskDatabaseData& disk) {
  std::lock_guard lock(AdaptersLock());
  auto found = Adapters().find(&disk);
  if (found == Adapters().end()) return;
  // After two acquires the first release leaves Users at 1; the second brings it to 0 and destroys
  // the adapter, still under the lock. A later acquire builds a new one.
  if (--found->second.Users <= 0) Adapters().erase(found);
}

}  // namespace engine
