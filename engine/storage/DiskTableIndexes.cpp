// TTesDiskTableData's index DDL (see DiskTableData.h): creating and dropping a
// stored index, which rewrites the table's metadata and builds or frees its tree
// in the caller's session, and the temporary indexes a cursor adds for itself,
// kept in memory, rebuilt after a rollback and dropped with their cursor.
#include "engine/storage/DiskTableData.h"

#include <algorithm>
#include <set>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/storage/BTreeRecordIndex.h"
#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/DiskTableDataInternals.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/RecordPage.h"
#include "engine/storage/TableDataCheck.h"
#include "engine/storage/TableDataIndexes.h"
#include "engine/storage/TableState.h"
#include "platform/core/Collation.h"
#include "platform/core/Format.h"

namespace engine {

using namespace internal;

const TTesDiskTableData::TTemporaryIndex* TTesDiskTableData::FindTemporary(const TTesTableCursor* owner,
                                                                           const std::string& name) const {
  for (const TTemporaryIndex& index : FTemporaryOwners) {
    if ((owner == nullptr || index.Owner == owner) && platform::SameName(index.Def.Name(), name)) return &index;
  }
  return nullptr;
}

bool TTesDiskTableData::IndexNameTaken(const std::string& name) const {
  return FMetadata->IndexDefs().Find(name) != nullptr || FindTemporary(nullptr, name) != nullptr;
}

// ---- stored indexes ----

void TTesDiskTableData::RequireNoPendingChanges(const TTesTableCursor& cursor, const char* operation) {
  // The tree is built from the rows as committed; rows a transaction still holds
  // would be missing from it.
  auto pending = [this](int32_t session) {
    return FInTransaction && FInTransaction(session) && FPages.SessionHasChanges(session);
  };
  bool blocked = FInTransaction && FInTransaction(cursor.Session);
  for (const TTesTableCursor* other : FCursors) blocked = blocked || pending(other->Session);
  if (blocked) RaiseTesError(native::N20177, std::string(operation));
}

std::unique_ptr<TTesTableMetadata> TTesDiskTableData::CopyMetadata() const {
  auto copy = std::make_unique<TTesTableMetadata>(FName, FTableId);
  const std::vector<uint8_t> stream = FMetadata->WriteMetadata();
  copy->ReadMetadata(stream.data(), stream.size());
  for (int32_t i = 0; i < FMetadata->FieldDefs().Count(); ++i) {
    if (FMetadata->FieldDefs()[i].IsAutoInc()) copy->SetAutoIncCounter(i, FMetadata->AutoIncCounter(i));
  }
  return copy;
}

void TTesDiskTableData::WriteMetadataOf(int32_t session, const TTesTableMetadata& metadata) {
  FOpenedStream.clear();
  const std::vector<uint8_t> stream = metadata.WriteMetadata();
  FMetadataFile->WriteFile(session, stream.data(), kMetadataLevel, MetadataCompressionAlgorithm,
                           static_cast<int32_t>(stream.size()));
}

void TTesDiskTableData::CreateIndex(TTesTableCursor& cursor, const TTesIndexDef& index) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Change);
  std::lock_guard latch(FLatch);
  RequireOpen();
  RequireNoPendingChanges(cursor, "CreateIndex");
  if (IndexNameTaken(index.Name())) RaiseTesError(native::N20022, index.Name());
  TTablesLockScope tablesLock(FDatabase);
  std::unique_ptr<TTesTableMetadata> metadata = CopyMetadata();
  auto def = std::make_unique<TTesIndexDef>(index);
  def->SetTemporary(false);
  def->SetRootPage(-1);
  if (def->ObjectID() == -1) def->SetObjectID(FDatabase.GetNextObjectID());
  const std::string name = def->Name();
  metadata->IndexDefs().Add(std::move(def));
  // Installing the list again adds the constraint a primary or unique index brings.
  metadata->SetIndexDefs(std::move(metadata->IndexDefs()));
  // Ties of the new tree's keys read its fields of stored rows.
  NoteIndexedFields(metadata->IndexDefs().Find(name));
  constexpr int32_t session = kTesSystemSession;
  std::unique_ptr<TTesTableIndexes> indexes;
  try {
    indexes = std::make_unique<TTesTableIndexes>(FPages, *metadata, RowReader());
    indexes->CreateRoots(session, *metadata);
    TTesBTreeRecordIndex& tree = *indexes->Find(name);
    ForEachRecord(session, [&](const TTesRecordID& id, const uint8_t* buffer) {
      // Only the new index's own constraint can fail on rows already stored.
      metadata->CheckConstraints(buffer, [&](const TTesIndexDef& checked, const uint8_t* record) {
        return platform::SameName(checked.Name(), name) && tree.KeyExists(session, Values(record), id);
      });
      tree.InsertKey(session, Values(buffer), id);
    });
    WriteMetadataOf(session, *metadata);
    FPages.CommitSession(session);
  } catch (...) {
    FPages.RollbackSession(session);
    NoteIndexedFields(nullptr);
    throw;
  }
  FMetadata = std::move(metadata);
  FIndexes = std::move(indexes);
  NoteIndexedFields(nullptr);
  ++FGeneration;
}

void TTesDiskTableData::DropIndex(TTesTableCursor& cursor, const std::string& indexName) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Change);
  std::lock_guard latch(FLatch);
  RequireOpen();
  const TTesIndexDef* existing = FMetadata->IndexDefs().Find(indexName);
  if (existing == nullptr) RaiseTesError(native::N20021, indexName);
  RequireNoPendingChanges(cursor, "DropIndex");
  const std::string name = existing->Name();
  TTablesLockScope tablesLock(FDatabase);
  std::unique_ptr<TTesTableMetadata> metadata = CopyMetadata();
  metadata->IndexDefs().Delete(metadata->IndexDefs().IndexOf(name));
  // The primary-key or unique constraint the index carried goes with it.
  TTesMetaStreamWriter writer;
  metadata->ConstraintDefs().WriteToStream(writer);
  TTesConstraintDefs constraints;
  TTesMetaStreamReader reader(writer.Bytes().data(), writer.Bytes().size());
  constraints.ReadFromStream(reader);
  for (int i = constraints.Count() - 1; i >= 0; --i) {
    const TTesConstraintType type = constraints[i].ConstraintType();
    if ((type == ctPrimary || type == ctUnique) && platform::SameName(constraints[i].Subject().Name, name)) {
      constraints.Delete(i);
    }
  }
  metadata->SetConstraintDefs(std::move(constraints));
  constexpr int32_t session = kTesSystemSession;
  std::unique_ptr<TTesTableIndexes> indexes;
  try {
    FIndexes->DeleteIndexPages(session, name);
    indexes = std::make_unique<TTesTableIndexes>(FPages, *metadata, RowReader());
    WriteMetadataOf(session, *metadata);
    FPages.CommitSession(session);
  } catch (...) {
    FPages.RollbackSession(session);
    // Freeing the pages forgot the tree's root; the definitions still have it.
    FIndexes = std::make_unique<TTesTableIndexes>(FPages, *FMetadata, RowReader());
    ++FGeneration;
    throw;
  }
  FMetadata = std::move(metadata);
  FIndexes = std::move(indexes);
  NoteIndexedFields(nullptr);
  ++FGeneration;
  // Cursors that read in the dropped index's order return to record order.
  for (TTesTableCursor* open : FCursors) {
    if (platform::SameName(open->IndexName, name)) open->IndexName.clear();
  }
}

// ---- temporary indexes ----

void TTesDiskTableData::AddTemporaryIndex(TTesTableCursor& cursor, const TTesIndexDef& index) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (IndexNameTaken(index.Name())) RaiseTesError(native::N20022, index.Name());
  ReloadState(cursor.Session);
  const int32_t session = cursor.Session;
  if (!FTemporaryIndexes) FTemporaryIndexes = std::make_unique<TTesTemporaryIndexes>(*FMetadata, RowReader());
  TTesIndexDef def = index;
  def.SetTemporary(true);
  def.SetOwnerSession(session);
  def.SetChangeCounter(FRecords->ChangeStamp());
  def.SetRootPage(-1);
  NoteIndexedFields(&def);
  TTesBTreeRecordIndex& tree = FTemporaryIndexes->Add(session, def);
  std::vector<bool> refused;
  std::vector<bool> accepted;
  try {
    FillFromRecords(session, tree, cursor.Accepts ? &cursor.Accepts : nullptr, &refused, &accepted);
    FTemporaryIndexes->Commit(session);
  } catch (...) {
    FTemporaryIndexes->Remove(session, def.Name());
    NoteIndexedFields(nullptr);
    throw;
  }
  FTemporaryOwners.push_back({&cursor, def});
  ++FGeneration;
  TTesDiskCursorState& state = StateOf(cursor);
  state.Refused = std::move(refused);
  state.Accepted = std::move(accepted);
  state.JudgedIndex = cursor.Accepts ? &tree : nullptr;
  state.JudgedGeneration = FGeneration;
  state.JudgedStamp = FRecords->ChangeStamp();
}

void TTesDiskTableData::DropTemporaryIndex(TTesTableCursor& cursor, const std::string& indexName) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  const TTemporaryIndex* temporary = FindTemporary(&cursor, indexName);
  if (temporary == nullptr) RaiseTesError(native::N10325, indexName);
  const std::string name = temporary->Def.Name();
  if (platform::SameName(cursor.IndexName, name)) cursor.IndexName.clear();
  FTemporaryIndexes->Remove(cursor.Session, name);
  std::erase_if(FTemporaryOwners, [&](const TTemporaryIndex& index) { return &index == temporary; });
  NoteIndexedFields(nullptr);
  ++FGeneration;
}

void TTesDiskTableData::DropCursorTemporaryIndexes(TTesTableCursor& cursor) noexcept {
  if (!FTemporaryIndexes) return;
  for (const TTemporaryIndex& index : FTemporaryOwners) {
    if (index.Owner == &cursor) FTemporaryIndexes->Remove(cursor.Session, index.Def.Name());
  }
  std::erase_if(FTemporaryOwners, [&](const TTemporaryIndex& index) { return index.Owner == &cursor; });
  if (FTemporaryOwners.empty()) FTemporaryIndexes.reset();
  if (FRecords) NoteIndexedFields(nullptr);
  ++FGeneration;
}

// Every row's values of the tree's fields (only those), sorted and loaded at
// once: far fewer comparisons and page visits than one insertion per row. The
// sort holds a bounded batch of rows at a time (more go through sorted runs in a
// temporary file), and the new pages are written out to the temporary store as
// the load goes, so a large table's index costs little memory.
void TTesDiskTableData::FillFromRecords(int32_t session, TTesBTreeRecordIndex& tree,
                                        const std::function<bool(const uint8_t*)>* accepts, std::vector<bool>* refused,
                                        std::vector<bool>* acceptedRecords) {
  const auto& columns = tree.RecordKeyRef().Columns();
  size_t width = 0;
  for (const auto& column : columns) width = std::max(width, static_cast<size_t>(column.FieldNo) + 1);
  const TTesRecordLayout& layout = FRecords->Layout();
  const size_t perPage = static_cast<size_t>(FRecords->RecordsPerPage());
  auto scan = [&](const TTesBTreeRecordIndex::TRecordSink& sink) {
    ForEachRecord(session, [&](const TTesRecordID& id, const uint8_t* buffer) {
      TTesRecordValues values(width);
      for (const auto& column : columns) {
        values[static_cast<size_t>(column.FieldNo)] = layout.FieldValue(buffer, column.FieldNo);
      }
      sink(id, std::move(values));
      if (accepts == nullptr) return;
      bool accepted = false;
      try {
        accepted = (*accepts)(buffer);
      } catch (...) {
        return;  // not noted: the read that reaches the record asks again and reports it
      }
      std::vector<bool>& judged = accepted ? *acceptedRecords : *refused;
      const size_t number = static_cast<size_t>(id.PageNo) * perPage + id.Slot;
      if (number >= judged.size()) judged.resize(number + 1, false);
      judged[number] = true;
    });
  };
  tree.BuildFromScan(session, scan, TTesBTreeRecordIndex::kSortMemoryBudget,
                     [&] { FTemporaryIndexes->Commit(session); });
}

void TTesDiskTableData::RebuildTemporaryIndexes(int32_t session) {
  if (!FTemporaryIndexes || FTemporaryIndexes->Count() == 0) return;
  ++FGeneration;
  FTemporaryIndexes->Clear(session);
  for (size_t i = 0; i < FTemporaryIndexes->Count(); ++i) FillFromRecords(session, FTemporaryIndexes->Index(i));
  FTemporaryIndexes->Commit(session);
}

std::vector<TTesIndexDef> TTesDiskTableData::CursorIndexDefs(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  std::vector<TTesIndexDef> defs;
  for (int i = 0; i < FMetadata->IndexDefs().Count(); ++i) defs.push_back(FMetadata->IndexDefs()[i]);
  for (const TTemporaryIndex& index : FTemporaryOwners) {
    if (index.Owner == &cursor) defs.push_back(index.Def);
  }
  return defs;
}

}  // namespace engine
