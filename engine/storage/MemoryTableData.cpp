/*
 * Runs a table whose records and index trees live in the process, for any number of cursors.
 * CreateTable builds metadata, layout, page manager, record store and indexes, and the record
 * operations then keep records, trees, blob values and undo log in step. A change is made to the
 * trees and the record store together, the pages are committed at the end of the operation, and a
 * failure rolls the pages back and repairs the records by hand. Operations lock FLatch on entry;
 * helpers such as Position, SyncPath and BuildTree take no lock and rely on their caller. Derived
 * classes choose the stores through MakePages and MakeRecords.
 */
#include "engine/storage/MemoryTableData.h"

#include <algorithm>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Collation.h"

namespace engine {

namespace {

// Shapes are added in definition order, so a field has the same number in the layout as in the
// field definitions.
TTesRecordLayout LayoutOf(const TTesFieldDefs& fields) {
  std::vector<TTesFieldShape> shapes;
  for (int i = 0; i < fields.Count(); ++i) shapes.push_back({fields[i].BaseType(), fields[i].DeclaredSize()});
  return TTesRecordLayout(shapes);
}

std::vector<TTesIndexField> IndexFields(const TTesFieldDefs& fields) {
  std::vector<TTesIndexField> result;
  for (int i = 0; i < fields.Count(); ++i) {
    result.push_back({fields[i].Name(), fields[i].BaseType(), fields[i].MemorySize()});
  }
  return result;
}

// The root page is not carried over: BuildIndexes and BuildTree create the root later and the
// number is then written back to the definition.
TTesIndexDefinition DefinitionOf(const TTesIndexDef& def) {
  TTesIndexDefinition definition;
  definition.Name = def.Name();
  definition.IndexID = def.ObjectID();
  definition.Unique = def.Unique();
  definition.Primary = def.Primary();
  definition.Temporary = def.Temporary();
  definition.OwnerSession = def.OwnerSession();
  for (const TTesIndexColumn& column : def.Columns()) {
    definition.Columns.push_back({column.FieldName, column.Descending, column.CaseInsensitive, column.LengthLimit});
  }
  return definition;
}

TTesIndexDefs CopyIndexDefs(const TTesIndexDefs& defs) {
  TTesIndexDefs copy;
  for (int i = 0; i < defs.Count(); ++i) copy.AddNew(defs[i]);
  return copy;
}

// With a subject name, the constraints on that subject are left out, which is how DropIndex
// removes the key constraint of its index. An empty name copies them all.
TTesConstraintDefs CopyConstraintDefs(const TTesConstraintDefs& defs, const std::string& withoutSubject = {}) {
  TTesConstraintDefs copy;
  for (int i = 0; i < defs.Count(); ++i) {
    if (!withoutSubject.empty() && platform::SameName(defs[i].Subject().Name, withoutSubject)) continue;
    copy.Add(defs[i].Clone());
  }
  return copy;
}

// True only when the path stands on an actual entry. A search can stop just past a page's last
// one: with Count 3, positions 0 to 2 pass and 3 does not.
bool InRange(const TTesKeyPath& path) {
  return !path.Empty() && path.Leaf().Position >= 0 && path.Leaf().Position < path.Leaf().Count;
}

}  // namespace

// What a cursor remembers between calls. The saved path is a shortcut that SyncPath checks before
// use; CurrentRecord is the fallback when the path has gone stale.
struct TTesProcessTableData::TCursorState final : TTesCursorState {
  std::vector<TTesIndexDef> TemporaryIndexes;
  // The key path of the current record in the index it was taken in, while the
  // tree's change count is still PathChange.
  TTesKeyPath Path;
  // Compared with the cursor's index name, so a path taken in one index is not used in another.
  std::string PathIndex;
  int64_t PathChange = -1;
  bool PathValid = false;
  // The current record as it was read: what finds its place again once
  // another cursor has deleted it.
  std::vector<uint8_t> CurrentRecord;
  // A key search ran past the last record.
  bool PastEnd = false;
};

TTesProcessTableData::TTesProcessTableData(std::string name, TTesProcessTableHooks hooks)
    : FName(std::move(name)), FHooks(std::move(hooks)) {}

TTesProcessTableData::~TTesProcessTableData() { FreeStructures(); }

void TTesProcessTableData::RequireOpen() const {
  if (!FCreated) RaiseTesError(native::N20129);
}

// Operations on a cursor need both an existing table and a cursor that went through OpenTable;
// either one missing raises the same error.
void TTesProcessTableData::RequireAttached(const TTesTableCursor& cursor) const {
  RequireOpen();
  if (std::find(FCursors.begin(), FCursors.end(), &cursor) == FCursors.end()) RaiseTesError(native::N20129);
}

// Makes a fresh state when the cursor has none or has one of another kind, so callers get a usable
// reference even before OpenTable.
TTesProcessTableData::TCursorState& TTesProcessTableData::State(TTesTableCursor& cursor) const {
  auto* state = dynamic_cast<TCursorState*>(cursor.State.get());
  if (!state) {
    cursor.State = std::make_unique<TCursorState>();
    state = static_cast<TCursorState*>(cursor.State.get());
  }
  return *state;
}

bool TTesProcessTableData::IsCreated() const {
  std::lock_guard latch(FLatch);
  return FCreated;
}

int64_t TTesProcessTableData::RecordCount() const {
  std::lock_guard latch(FLatch);
  RequireOpen();
  return FRecords->RecordCount();
}

// Handed out without the latch, and valid only until FreeStructures destroys the record store.
TTesSlotRecordManager& TTesProcessTableData::Records() const {
  RequireOpen();
  return *FRecords;
}

const TTesTableMetadata& TTesProcessTableData::Metadata() const {
  RequireOpen();
  return *FMetadata;
}

const TTesRecordLayout& TTesProcessTableData::Layout() const {
  RequireOpen();
  return *FLayout;
}

// Blob fields are left as default variants, so the result has one entry per field and can be
// indexed by field number.
std::vector<TTesVariant> TTesProcessTableData::Values(const uint8_t* buffer) const {
  const TTesRecordLayout& layout = Layout();
  std::vector<TTesVariant> values(static_cast<size_t>(layout.FieldCount()));
  for (int32_t i = 0; i < layout.FieldCount(); ++i) {
    if (!layout.Field(i).IsBlob()) values[static_cast<size_t>(i)] = layout.FieldValue(buffer, i);
  }
  return values;
}

// The key is the first four bytes of the blob reference in the record. 0 stands for NULL here, and
// callers take it as no value.
int32_t TTesProcessTableData::BlobKey(const uint8_t* buffer, int32_t fieldNo) const {
  if (TTesRecordLayout::IsNull(buffer, fieldNo)) return 0;
  uint8_t reference[TTesRecordLayout::kBlobReferenceSize];
  FLayout->BlobReference(buffer, fieldNo, reference);
  return platform::ReadI32(reference);
}

// Drops the blob values that the old record used and the new one does not; a null now means the
// record was deleted. If the old key is 5 and the new one 9, value 5 goes; if both are 5 it stays.
void TTesProcessTableData::ReleaseBlobs(int32_t session, const uint8_t* old, const uint8_t* now) {
  // While the session has an undo log nothing is dropped, since a rollback puts back the old
  // record and its reference must still find the value.
  if (FBlobValues.empty() || UndoLogOf(session) != nullptr) return;
  for (int32_t f = 0; f < FLayout->FieldCount(); ++f) {
    if (!FLayout->Field(f).IsBlob()) continue;
    const int32_t key = BlobKey(old, f);
    if (key != 0 && (now == nullptr || BlobKey(now, f) != key)) FBlobValues.erase(key);
  }
}

std::vector<uint8_t> TTesProcessTableData::ReadBlobValue(int32_t, const uint8_t* buffer, int32_t fieldNo) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (!FLayout->Field(fieldNo).IsBlob()) RaiseTesError(native::N30047, BaseTypeName(FLayout->Field(fieldNo).BaseType));
  const int32_t key = BlobKey(buffer, fieldNo);
  // NULL reads as an empty value. A key with no entry in the map is an error instead, so a lost
  // value is not mistaken for an empty one.
  if (key == 0) return {};
  auto found = FBlobValues.find(key);
  if (found == FBlobValues.end()) RaiseTesError(native::N20162);
  return found->second;
}

void TTesProcessTableData::SetBlobValue(TTesTableCursor&, uint8_t* buffer, int32_t fieldNo,
                                        const std::vector<uint8_t>& bytes) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (!FLayout->Field(fieldNo).IsBlob()) RaiseTesError(native::N30047, BaseTypeName(FLayout->Field(fieldNo).BaseType));
  uint8_t reference[TTesRecordLayout::kBlobReferenceSize] = {};
  int32_t key = -1;
  if (!bytes.empty()) {
    // A new value gets a new key rather than overwriting the old one, so the stored record keeps
    // its blob until UpdateRecord replaces it and calls ReleaseBlobs.
    key = FNextBlob++;
    FBlobValues[key] = bytes;
  }
  platform::WriteI32(reference, key);
  platform::WriteLE<int16_t>(reference + 4, 0);
  FLayout->SetBlobReference(buffer, fieldNo, reference);
  // Empty bytes are stored as NULL, so an empty blob and a NULL one cannot be told apart
  // afterwards.
  TTesRecordLayout::SetNull(buffer, fieldNo, bytes.empty());
}

std::vector<uint8_t> TTesProcessTableData::NewBuffer() const {
  const TTesRecordLayout& layout = Layout();
  std::vector<uint8_t> buffer(static_cast<size_t>(layout.MemoryRecordSize()));
  layout.InitMemoryRecord(buffer.data());
  return buffer;
}

size_t TTesProcessTableData::CursorCount() const {
  std::lock_guard latch(FLatch);
  return FCursors.size();
}

// ---- structures ----

void TTesProcessTableData::ReadStoredRow(const TTesRecordID& id, std::vector<TTesVariant>& values) const {
  std::vector<uint8_t> buffer(static_cast<size_t>(FLayout->MemoryRecordSize()));
  if (FRecords->ReadRecord(id, buffer.data())) {
    values = Values(buffer.data());
  } else {
    // A missing record still yields one default value per field, so that a caller indexing by
    // field number stays within the vector.
    values.assign(static_cast<size_t>(FLayout->FieldCount()), TTesVariant());
  }
}

std::vector<TTesVariant> TTesProcessTableData::StoredValues(const TTesRecordID& id) const {
  std::vector<TTesVariant> values;
  ReadStoredRow(id, values);
  return values;
}

// Index pages are changed under the one kPageSession, whichever session the cursor belongs to.
// Committing at the end of each operation limits RollbackPages to the work of the current one;
// undoing earlier operations is the undo log's job.
void TTesProcessTableData::CommitPages() { FPages->CommitSession(kPageSession); }

// Called from catch blocks, so it must not throw: a second exception would hide the first.
void TTesProcessTableData::RollbackPages() noexcept {
  try {
    FPages->RollbackSession(kPageSession);
  } catch (...) {
    // Dropping uncommitted memory pages cannot fail in a way worth reporting
    // over the failure that brought us here.
  }
}

void TTesProcessTableData::BuildIndexes() {
  // The index manager fetches rows through this callback, so FRecords and FLayout must exist
  // before the trees are used. CreateTable builds them first.
  FIndexes = std::make_unique<TTesBaseIndexManager>(
      *FPages, IndexFields(FMetadata->FieldDefs()),
      [this](int32_t, const TTesRecordID& id, TTesRecordValues& values) { ReadStoredRow(id, values); });
  TTesIndexDefs& defs = FMetadata->IndexDefs();
  for (int i = 0; i < defs.Count(); ++i) FIndexes->AddIndex(DefinitionOf(defs[i]));
  FIndexes->CreateIndexRoots(kPageSession);
  CommitPages();
  // The root numbers are known only once CreateIndexRoots has run, so the stored definitions are
  // filled in last.
  for (int i = 0; i < defs.Count(); ++i) defs[i].SetRootPage(FIndexes->IndexByName(defs[i].Name()).RootPageNo());
}

// Copes with a half-built table, since resetting an empty pointer does nothing; CreateTable relies
// on that when it fails midway. The indexes go before the page manager they were built on.
void TTesProcessTableData::FreeStructures() noexcept {
  FIndexes.reset();
  FRecords.reset();
  FPages.reset();
  FLayout.reset();
  FMetadata.reset();
  FCreated = false;
}

// Stored and temporary indexes of all cursors share the one manager, so a name found here may
// belong to another cursor's temporary index.
TTesBTreeRecordIndex* TTesProcessTableData::FindTree(const std::string& name) const {
  for (size_t i = 0; i < FIndexes->Count(); ++i) {
    TTesBTreeRecordIndex& tree = FIndexes->Index(i);
    if (platform::SameName(tree.Definition().Name, name)) return &tree;
  }
  return nullptr;
}

// Null means the cursor follows record order. A name with no tree raises an error rather than
// falling back to that order unnoticed.
TTesBTreeRecordIndex* TTesProcessTableData::CurrentTree(TTesTableCursor& cursor) const {
  if (cursor.IndexName.empty()) return nullptr;
  TTesBTreeRecordIndex* tree = FindTree(cursor.IndexName);
  if (!tree) RaiseTesError(native::N10325, cursor.IndexName);
  return tree;
}

bool TTesProcessTableData::IndexNameTaken(const std::string& name) const { return FindTree(name) != nullptr; }

// Fills an index from the existing records, one key per record in slot order. It does not commit;
// the caller does, or rolls back if a key is refused.
void TTesProcessTableData::BuildTree(TTesBTreeRecordIndex& tree) {
  tree.CreateRoot(kPageSession);
  TTesNavigateRequest request;
  std::vector<uint8_t> buffer(static_cast<size_t>(FLayout->MemoryRecordSize()));
  request.Buffer = buffer.data();
  request.Direction = TTesNavigateDirection::First;
  while (FRecords->NavigateRecord(kPageSession, request) == nrFound) {
    tree.InsertKey(kPageSession, Values(buffer.data()), request.RecordID);
    request.Direction = TTesNavigateDirection::Next;
  }
}

// The tree's pages one by one, as the walk finds them (the tree's own
// DeleteTree is not used: see TTesTableIndexes::DeleteAll).
void TTesProcessTableData::FreeTree(TTesBTreeRecordIndex& tree) {
  if (tree.RootPageNo() == -1) return;
  std::vector<int32_t> pages;
  // The walk runs for its page list, and its findings are ignored. The list is complete before the
  // first page is deleted, so the walk does not meet pages already gone.
  tree.CheckIntegrity(kPageSession, &pages);
  for (int32_t pageNo : pages) FPages->DeletePage(kPageSession, pageNo);
  // The tree and its definition both carry the root number, so both are set back to -1.
  tree.SetRootPageNo(-1);
  tree.Definition().RootPageNo = -1;
}

// An unknown name does nothing, which lets the failure paths of CreateIndex and AddTemporaryIndex
// call this even when the tree was never added.
void TTesProcessTableData::RemoveIndexFromManager(const std::string& name) {
  if (TTesBTreeRecordIndex* tree = FindTree(name)) {
    try {
      FreeTree(*tree);
      CommitPages();
    } catch (...) {
      // Pages that cannot be given back stay allocated in the table's own
      // store; the index itself goes all the same.
      RollbackPages();
    }
    FIndexes->RemoveIndex(name);
  }
}

void TTesProcessTableData::ForgetIndexInCursors(const std::string& name) {
  for (TTesTableCursor* other : FCursors) {
    if (platform::SameName(other->IndexName, name)) {
      // The cursor falls back to record order and keeps its current record; only its place in the
      // dropped tree is forgotten.
      other->IndexName.clear();
      State(*other).PathValid = false;
    }
  }
}

// ---- undo log ----

TTesUndoLog* TTesProcessTableData::UndoLogOf(int32_t session) const {
  // Null when there is no hook or the hook has no log for the session; callers then record
  // nothing.
  return FHooks.UndoLog ? FHooks.UndoLog(session) : nullptr;
}

void TTesProcessTableData::NoteUndo(int32_t session, TTesUndoStep step) {
  if (TTesUndoLog* log = UndoLogOf(session)) PushUndo(*log, std::move(step));
}

// Stamps each step with this table and its generation, so the 0 that callers put in the generation
// field is overwritten here.
void TTesProcessTableData::PushUndo(TTesUndoLog& log, TTesUndoStep step) {
  step.Table = this;
  step.Generation = FGeneration;
  log.Steps.push_back(std::move(step));
}

void TTesProcessTableData::KeepCounters(TTesUndoLog& log, const std::vector<int64_t>& counters) {
  // Counters are kept once per log and table generation, so the first call wins and a rollback
  // returns to the values from before the session's first change. A table dropped and created
  // again has a new generation and gets its own entry.
  const std::pair<const TTesProcessTableData*, uint64_t> key{this, FGeneration};
  if (std::find(log.CountersKept.begin(), log.CountersKept.end(), key) != log.CountersKept.end()) return;
  TTesUndoStep step;
  step.Kind = TTesUndoStep::TKind::Counters;
  step.Counters = counters;
  PushUndo(log, std::move(step));
  log.CountersKept.push_back(key);
}

// ---- definitions ----

void TTesProcessTableData::CreateTable(TTesTableCursor& cursor, TTesFieldDefs fields, TTesConstraintDefs constraints,
                                       TTesIndexDefs indexes) {
  (void)cursor;
  std::lock_guard latch(FLatch);
  if (FCreated) RaiseTesError(native::N30247, FName);
  if (fields.Count() == 0) RaiseTesError(native::N20128);
  // Without a hook, identifiers come from the table's own counter, which begins with its value
  // plus one.
  auto nextID = [this] { return FHooks.NextObjectID ? FHooks.NextObjectID() : ++FPrivateObjectIDs; };
  const int32_t tableID = nextID();
  // Sessions remember auto-increment values by field id, so every field needs one.
  for (int i = 0; i < fields.Count(); ++i) {
    if (fields[i].ObjectID() < 0) fields[i].SetObjectID(nextID());
  }
  for (int i = 0; i < indexes.Count(); ++i) {
    if (indexes[i].ObjectID() < 0) indexes[i].SetObjectID(nextID());
    // Root numbers in the definitions passed in mean nothing in this table's new page store, so
    // they are cleared before the trees are built.
    indexes[i].SetRootPage(-1);
  }
  try {
    FMetadata = std::make_unique<TTesTableMetadata>(FName, tableID);
    FMetadata->SetFieldDefs(std::move(fields));
    FMetadata->SetIndexDefs(std::move(indexes));
    FMetadata->SetConstraintDefs(std::move(constraints));
    // Reads the definitions back from the metadata because the fields argument has been moved from
    // by now. The layout comes first of the rest, as its record size decides how the record store
    // is made.
    FLayout = std::make_unique<TTesRecordLayout>(LayoutOf(FMetadata->FieldDefs()));
    FPages = MakePages();
    FRecords = MakeRecords(FLayout->MemoryRecordSize());
    BuildIndexes();
  } catch (...) {
    FreeStructures();
    throw;
  }
  FCreated = true;
  // Undo steps logged against an earlier table of this object carry the old number, and Undo skips
  // them.
  ++FGeneration;
}

void TTesProcessTableData::OpenTable(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  if (!FCreated) RaiseTesError(native::N20132, FName);
  // Opening an attached cursor again changes nothing, so its buffer and position survive.
  if (std::find(FCursors.begin(), FCursors.end(), &cursor) != FCursors.end()) return;
  const bool exclusiveTaken = std::any_of(FCursors.begin(), FCursors.end(), [](auto* c) { return c->Exclusive; });
  // An exclusive cursor must be alone: it is refused while others are open, and others are refused
  // while it is open.
  if (!FCursors.empty() && (cursor.Exclusive || exclusiveTaken)) RaiseTesError(native::N20242, FName);
  FCursors.push_back(&cursor);
  cursor.Buffer = NewBuffer();
  cursor.Current = TTesRecordID{};
  cursor.IndexName.clear();
  cursor.State = std::make_unique<TCursorState>();
}

// The cursor's temporary indexes end with it. A cursor that is not attached is ignored, so closing
// twice does no harm.
void TTesProcessTableData::CloseTable(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  auto found = std::find(FCursors.begin(), FCursors.end(), &cursor);
  if (found == FCursors.end()) return;
  // Removing an index goes through FIndexes, which is null once the structures have been freed.
  if (FCreated) {
    for (const TTesIndexDef& index : State(cursor).TemporaryIndexes) RemoveIndexFromManager(index.Name());
  }
  State(cursor).TemporaryIndexes.clear();
  cursor.IndexName.clear();
  FCursors.erase(std::find(FCursors.begin(), FCursors.end(), &cursor));
}

void TTesProcessTableData::DropTable(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  const bool attached = std::find(FCursors.begin(), FCursors.end(), &cursor) != FCursors.end();
  // The dropping cursor itself may be attached, so one cursor is allowed in that case and none
  // otherwise.
  if (FCursors.size() > (attached ? 1u : 0u)) RaiseTesError(native::N20017, FName);
  if (attached) FCursors.clear();
  State(cursor).TemporaryIndexes.clear();
  cursor.IndexName.clear();
  cursor.Current = TTesRecordID{};
  // The records, the index pages and (temporary engine) the temporary files go
  // with the structures.
  FreeStructures();
  FBlobValues.clear();
}

void TTesProcessTableData::EmptyTable(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  // Copied before the counters are reset further down, so that the undo log gets the old values.
  const std::vector<int64_t> counters = FMetadata->AutoIncCounters();
  if (TTesUndoLog* log = UndoLogOf(cursor.Session)) {
    // Each record goes into the log as a delete, so a rollback brings it back
    // into its own slot.
    std::vector<TTesUndoStep> steps;
    // Steps are gathered in a list of their own and reach the log only when the whole scan has
    // succeeded.
    TTesNavigateRequest request;
    std::vector<uint8_t> buffer(static_cast<size_t>(FLayout->MemoryRecordSize()));
    request.Buffer = buffer.data();
    request.Direction = TTesNavigateDirection::First;
    while (FRecords->NavigateRecord(cursor.Session, request) == nrFound) {
      TTesUndoStep step;
      step.Kind = TTesUndoStep::TKind::Delete;
      step.Id = request.RecordID;
      step.Before = buffer;
      steps.push_back(std::move(step));
      request.Direction = TTesNavigateDirection::Next;
    }
    KeepCounters(*log, counters);
    // Should the emptying fail after this, these delete steps do no harm at rollback:
    // RestoreRecord refuses a slot that still holds its record.
    for (TTesUndoStep& step : steps) PushUndo(*log, std::move(step));
  }
  try {
    for (size_t i = 0; i < FIndexes->Count(); ++i) {
      TTesBTreeRecordIndex& tree = FIndexes->Index(i);
      FreeTree(tree);
      tree.CreateRoot(kPageSession);
    }
    CommitPages();
  } catch (...) {
    RollbackPages();
    throw;
  }
  // With an undo log the blob values stay, because the records a rollback restores still refer to
  // them.
  if (UndoLogOf(cursor.Session) == nullptr) FBlobValues.clear();
  // Runs only after the empty trees are committed. Slot numbering starts again at 0, and a later
  // restore of an old slot makes the store grow as needed.
  FRecords->DeleteAllRecords(cursor.Session);
  const TTesFieldDefs& fields = FMetadata->FieldDefs();
  for (int32_t i = 0; i < fields.Count(); ++i) {
    if (fields[i].IsAutoInc()) FMetadata->SetAutoIncCounter(i, fields[i].InitialValue());
  }
  TTesIndexDefs& defs = FMetadata->IndexDefs();
  // The trees were given new roots above, so the numbers in the stored definitions have to follow.
  for (int i = 0; i < defs.Count(); ++i) defs[i].SetRootPage(FIndexes->IndexByName(defs[i].Name()).RootPageNo());
  // Every attached cursor loses its position, not just the caller's, since no record or path it
  // held exists any more.
  for (TTesTableCursor* other : FCursors) {
    other->Current = TTesRecordID{};
    State(*other).PathValid = false;
  }
}

void TTesProcessTableData::RenameTable(TTesTableCursor& cursor, const std::string& newName) {
  (void)cursor;
  // Asked before the latch is taken: the database takes its own lock first.
  if (FHooks.NameTaken && FHooks.NameTaken(newName, *this)) RaiseTesError(native::N30395, newName);
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (FCursors.size() > 1) RaiseTesError(native::N10150, FName);
  FName = newName;
}

// ---- records ----

void TTesProcessTableData::CheckConstraints(const uint8_t* buffer, const TTesRecordID& except,
                                            const std::vector<TTesVariant>* values) {
  // The metadata decides which constraints apply and calls back to look up a key in the index's
  // tree. The except identifier leaves out the record being changed, so an update that keeps its
  // key does not clash with itself.
  FMetadata->CheckConstraints(buffer, [&](const TTesIndexDef& index, const uint8_t* record) {
    TTesBTreeRecordIndex& tree = FIndexes->IndexByName(index.Name());
    // Reuses the caller's decoded values when the record asked about is the same buffer, which
    // saves decoding it again.
    if (values && record == buffer) return tree.KeyExists(kPageSession, *values, except);
    return tree.KeyExists(kPageSession, Values(record), except);
  });
}

void TTesProcessTableData::Position(TTesTableCursor& cursor, const TTesRecordID& id, const TTesKeyPath* path,
                                    bool bufferHoldsRecord) {
  TCursorState& state = State(cursor);
  // Skipped after an insert or update, where the buffer already holds the record just stored.
  if (!bufferHoldsRecord) FRecords->ReadRecord(id, cursor.Buffer.data());
  cursor.Current = id;
  state.CurrentRecord = cursor.Buffer;
  state.PastEnd = false;
  // A null path, or a cursor in record order, leaves the saved path invalid. SyncPath then
  // searches for the place when it is next needed.
  TTesBTreeRecordIndex* tree = path ? CurrentTree(cursor) : nullptr;
  state.PathValid = tree != nullptr;
  if (tree) {
    state.Path = *path;
    state.PathIndex = cursor.IndexName;
    state.PathChange = tree->ChangeCount();
  }
}

// Leaves the cursor's buffer alone. Clearing the copy as well makes SyncPath give up instead of
// searching for the old record.
void TTesProcessTableData::Unposition(TTesTableCursor& cursor) {
  cursor.Current = TTesRecordID{};
  TCursorState& state = State(cursor);
  state.PathValid = false;
  state.CurrentRecord.clear();
}

// Finds the current record's place in the tree. True means the path is on its entry. False with a
// path in range means the record is gone and the path is where it would stand; false with an empty
// path means there is no such place.
bool TTesProcessTableData::SyncPath(TTesTableCursor& cursor, TTesBTreeRecordIndex& tree, TTesKeyPath& path) {
  TCursorState& state = State(cursor);
  // The saved path counts only while the tree has not changed since and the cursor is still in the
  // same index.
  if (state.PathValid && state.PathChange == tree.ChangeCount() &&
      platform::SameName(state.PathIndex, cursor.IndexName)) {
    path = state.Path;
    return true;
  }
  path = TTesKeyPath{};
  if (!FRecords->RecordExists(cursor.Current) && state.CurrentRecord.empty()) return false;
  // The stored record is preferred, because another cursor may have updated it since this one read
  // its copy; the copy serves once the record is deleted.
  std::vector<TTesVariant> values =
      FRecords->RecordExists(cursor.Current) ? StoredValues(cursor.Current) : Values(state.CurrentRecord.data());
  std::vector<uint8_t> key = tree.RecordKeyRef().BuildKey(values);
  uint8_t data[TTesRecordID::kSize];
  // The record identifier goes into the search, so that among entries with equal keys the one of
  // this very record is found.
  cursor.Current.Encode(data);
  TTesSearchEntry entry{key.data(), data, &values, nullptr};
  const TTesSearchResult result = tree.Find(kPageSession, entry, TTesSearchDirection::First, path);
  if (result == TTesSearchResult::EmptyPage || !InRange(path)) {
    path = TTesKeyPath{};
    return false;
  }
  if (result != TTesSearchResult::Found) return false;
  state.Path = path;
  state.PathIndex = cursor.IndexName;
  state.PathChange = tree.ChangeCount();
  state.PathValid = true;
  return true;
}

bool TTesProcessTableData::InsertRecord(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  uint8_t* buffer = cursor.Buffer.data();
  // Filling auto-increment fields advances the counters, so they are saved here and put back if
  // the record is refused or anything below throws.
  const std::vector<int64_t> counters = FMetadata->AutoIncCounters();
  TTesRecordID id;
  try {
    if (KeepsConstraints()) FMetadata->FillAutoIncValues(cursor.Sequences, buffer);
    // Decoded after the auto-increment fill, so that the constraint checks and the index keys see
    // the final values.
    const std::vector<TTesVariant> values = Values(buffer);
    if (KeepsConstraints()) CheckConstraints(buffer, TTesRecordID{}, &values);
    if (!FRecords->InsertRecord(cursor.Session, buffer, id)) {
      for (size_t i = 0; i < counters.size(); ++i) FMetadata->SetAutoIncCounter(static_cast<int32_t>(i), counters[i]);
      return false;
    }
    try {
      FIndexes->InsertRecordKeys(kPageSession, values, id);
      CommitPages();
    } catch (...) {
      // The page rollback takes the keys out, but the record store is not paged and must be undone
      // separately. The slot freed this way is not used again.
      RollbackPages();
      FRecords->DeleteRecord(cursor.Session, id);
      throw;
    }
  } catch (...) {
    for (size_t i = 0; i < counters.size(); ++i) FMetadata->SetAutoIncCounter(static_cast<int32_t>(i), counters[i]);
    throw;
  }
  // Logged only once record and keys are both in place, with the counters ahead of the insert
  // step.
  if (TTesUndoLog* log = UndoLogOf(cursor.Session)) {
    KeepCounters(*log, counters);
    PushUndo(*log, {this, 0, TTesUndoStep::TKind::Insert, id, {}, {}});
  }
  // No path is passed, as the insert does not report where the key went; the first move in an
  // index looks it up.
  Position(cursor, id, nullptr, true);
  return true;
}

bool TTesProcessTableData::InsertRecords(TTesTableCursor& cursor, const TRecordFill& fill) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  // Bulk loading skips constraint checks and undo steps and builds the trees from the new records
  // alone. It is therefore taken only when there are no constraints to keep, no undo log and no
  // record in the table yet, and when there is an index to gain from it.
  if (!KeepsConstraints() && FIndexes->Count() > 0 && FRecords->RecordCount() == 0 &&
      UndoLogOf(cursor.Session) == nullptr) {
    return LoadRecords(cursor, fill);
  }
  return TTesTableData::InsertRecords(cursor, fill);
}

// No key is inserted on its own: a record refused or a failure comes before any
// key, or while the trees fill, and the table was empty, so taking every record
// out and starting the trees afresh leaves it as it was.
bool TTesProcessTableData::LoadRecords(TTesTableCursor& cursor, const TRecordFill& fill) {
  std::vector<TTesRecordID> ids;
  bool stored = true;
  try {
    while (fill(cursor.Buffer)) {
      TTesRecordID id;
      if (!FRecords->InsertRecord(cursor.Session, cursor.Buffer.data(), id)) {
        // A refused record ends the load, but those stored before it remain: they are indexed
        // below and the result is false.
        stored = false;
        break;
      }
      ids.push_back(id);
    }
    for (size_t i = 0; i < FIndexes->Count(); ++i) FillTree(FIndexes->Index(i), ids);
    CommitPages();
  } catch (...) {
    RollbackPages();
    try {
      // The page rollback alone is not enough here, because FillTree commits pages while it loads.
      // The table began empty, so clearing records and trees restores it.
      FRecords->DeleteAllRecords(cursor.Session);
      // a tree that a spill committed loaded becomes an empty root again (no
      // new page needed); pages of a load cut short are lost to the store
      for (size_t i = 0; i < FIndexes->Count(); ++i) FIndexes->Index(i).ClearTree(kPageSession);
      CommitPages();
    } catch (...) {
      RollbackPages();
      // the first failure is the one worth reporting
    }
    Unposition(cursor);
    throw;
  }
  if (ids.empty()) {
    Unposition(cursor);
  } else {
    // Reads the last record again, since the fill callback had the buffer last and may have left
    // something else in it.
    Position(cursor, ids.back(), nullptr, false);
  }
  return stored;
}

// As a new index of a disk table is filled: only the index's fields are read,
// the sort holds a bounded batch of keys at a time, and the new pages go to
// the store as the load goes.
void TTesProcessTableData::FillTree(TTesBTreeRecordIndex& tree, const std::vector<TTesRecordID>& ids) {
  const auto& columns = tree.RecordKeyRef().Columns();
  size_t width = 0;
  // Makes the value list just long enough for the highest field in the index: columns on fields 1
  // and 4 give a width of 5, and fields 0, 2 and 3 stay default values.
  for (const auto& column : columns) width = std::max(width, static_cast<size_t>(column.FieldNo) + 1);
  std::vector<uint8_t> buffer(static_cast<size_t>(FLayout->MemoryRecordSize()));
  auto scan = [&](const TTesBTreeRecordIndex::TRecordSink& sink) {
    for (const TTesRecordID& id : ids) {
      if (!FRecords->ReadRecord(id, buffer.data())) RaiseTesError(native::N20144);
      TTesRecordValues values(width);
      for (const auto& column : columns) {
        // Blob fields stay default values, just as Values leaves them, so both ways of filling a
        // tree produce the same keys.
        if (FLayout->Field(column.FieldNo).IsBlob()) continue;
        values[static_cast<size_t>(column.FieldNo)] = FLayout->FieldValue(buffer.data(), column.FieldNo);
      }
      sink(id, std::move(values));
    }
  };
  tree.BuildFromScan(kPageSession, scan, TTesBTreeRecordIndex::kSortMemoryBudget, [&] { CommitPages(); });
}

bool TTesProcessTableData::UpdateRecord(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  const TTesRecordID id = cursor.Current;
  // A record deleted by another cursor gives false, with the buffer and position unchanged.
  if (id.IsNone() || !FRecords->RecordExists(id)) return false;
  const uint8_t* buffer = cursor.Buffer.data();
  const std::vector<TTesVariant> newValues = Values(buffer);
  if (KeepsConstraints()) CheckConstraints(buffer, id, &newValues);
  std::vector<uint8_t> before(static_cast<size_t>(FLayout->MemoryRecordSize()));
  // The old version is read from the store, not from the cursor's copy, because the keys to be
  // replaced are those of the record as it is stored now.
  FRecords->ReadRecord(id, before.data());
  const std::vector<TTesVariant> oldValues = Values(before.data());
  try {
    // Called once before and once after the record is rewritten. The index manager reads rows back
    // through ReadStoredRow, so each call sees a different version of the record, and the order of
    // these three lines matters.
    FIndexes->UpdateRecordKeys(kPageSession, oldValues, newValues, id, true);
    FRecords->UpdateRecord(cursor.Session, buffer, id);
    FIndexes->UpdateRecordKeys(kPageSession, oldValues, newValues, id, false);
    CommitPages();
  } catch (...) {
    RollbackPages();
    // Harmless if the record had not been rewritten yet: it then receives the bytes it already
    // has.
    FRecords->UpdateRecord(cursor.Session, before.data(), id);
    throw;
  }
  ReleaseBlobs(cursor.Session, before.data(), buffer);
  // Comes after ReleaseBlobs because the old record is moved into the undo step here and cannot be
  // read afterwards.
  NoteUndo(cursor.Session, {this, 0, TTesUndoStep::TKind::Update, id, std::move(before), {}});
  Position(cursor, id, nullptr, true);
  return true;
}

bool TTesProcessTableData::DeleteRecord(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  const TTesRecordID id = cursor.Current;
  if (id.IsNone() || !FRecords->RecordExists(id)) return false;
  // The record the cursor moves to: the next one in its order, else the prior.
  TTesRecordID neighbour;
  if (TTesBTreeRecordIndex* tree = CurrentTree(cursor)) {
    TTesKeyPath path;
    if (SyncPath(cursor, *tree, path)) {
      // Stepping alters the path, so each direction starts from a fresh copy.
      TTesKeyPath probe = path;
      if (tree->Next(kPageSession, probe)) {
        neighbour = tree->RecordIDAt(kPageSession, probe);
      } else if (probe = path; tree->Prior(kPageSession, probe)) {
        neighbour = tree->RecordIDAt(kPageSession, probe);
      }
    }
  } else {
    TTesNavigateRequest request;
    request.Direction = TTesNavigateDirection::Next;
    request.RecordID = id;
    if (FRecords->NavigateRecord(cursor.Session, request) == nrFound) {
      neighbour = request.RecordID;
    } else {
      request.Direction = TTesNavigateDirection::Prior;
      request.RecordID = id;
      if (FRecords->NavigateRecord(cursor.Session, request) == nrFound) neighbour = request.RecordID;
    }
  }
  std::vector<uint8_t> before(static_cast<size_t>(FLayout->MemoryRecordSize()));
  FRecords->ReadRecord(id, before.data());
  try {
    // Keys go first, while the record can still be read by the index manager; the record follows.
    FIndexes->DeleteRecordKeys(kPageSession, Values(before.data()), id);
    FRecords->DeleteRecord(cursor.Session, id);
    CommitPages();
  } catch (...) {
    RollbackPages();
    // Needed only when the record was already removed as the failure came, and it returns to its
    // own slot, so identifiers held elsewhere stay good.
    if (!FRecords->RecordExists(id)) FRecords->RestoreRecord(id, before.data());
    throw;
  }
  ReleaseBlobs(cursor.Session, before.data(), nullptr);
  NoteUndo(cursor.Session, {this, 0, TTesUndoStep::TKind::Delete, id, std::move(before), {}});
  if (neighbour.IsNone()) {
    Unposition(cursor);
  } else {
    // The path found earlier belongs to the tree before the delete, so none is passed and the next
    // move searches afresh.
    Position(cursor, neighbour, nullptr);
  }
  return true;
}

TTesGetRecordResult TTesProcessTableData::GetRecord(TTesTableCursor& cursor, TTesNavigateDirection direction) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  if (FRecords->RecordCount() == 0) return grNoRecords;
  TCursorState& state = State(cursor);
  TTesBTreeRecordIndex* tree = CurrentTree(cursor);
  if (direction == TTesNavigateDirection::Current) {
    // Reads the record again, so changes made by other cursors show up. A deleted record gives
    // grNone and leaves the position as it was.
    if (cursor.Current.IsNone() || !FRecords->ReadRecord(cursor.Current, cursor.Buffer.data())) return grNone;
    state.CurrentRecord = cursor.Buffer;
    return grFound;
  }
  // After a key search ran off the end the cursor stands behind the last record: Next finds
  // nothing and Prior gives the last one. First and Last work as usual, and the next Position
  // clears the flag.
  if (state.PastEnd) {
    if (direction == TTesNavigateDirection::Next) return grNone;
    if (direction == TTesNavigateDirection::Prior) direction = TTesNavigateDirection::Last;
  }
  if (!tree) {
    TTesNavigateRequest request;
    request.Direction = direction;
    request.RecordID = cursor.Current;
    // Running off either end is reported as grNone and the cursor stays on its record.
    if (FRecords->NavigateRecord(cursor.Session, request) != nrFound) return grNone;
    Position(cursor, request.RecordID, nullptr);
    return grFound;
  }
  // A cursor without a position starts from the matching end. Record order gets the same treatment
  // inside NavigateRecord.
  if (cursor.Current.IsNone()) {
    if (direction == TTesNavigateDirection::Next) direction = TTesNavigateDirection::First;
    if (direction == TTesNavigateDirection::Prior) direction = TTesNavigateDirection::Last;
  }
  TTesKeyPath path;
  bool found = false;
  switch (direction) {
    case TTesNavigateDirection::First: found = tree->First(kPageSession, path); break;
    case TTesNavigateDirection::Last: found = tree->Last(kPageSession, path); break;
    case TTesNavigateDirection::Next:
      // With keys 10, 20 and 30 and the cursor on a deleted 20, the search lands on 30. That entry
      // is itself the answer to Next, so no further step is taken.
      if (SyncPath(cursor, *tree, path)) {
        found = tree->Next(kPageSession, path);
      } else {
        // The record is gone: the entry after its place is the next one.
        found = InRange(path);
      }
      break;
    case TTesNavigateDirection::Prior:
      // In the same case Prior steps back from 30 and gives 10. With no entry at or after the old
      // place, the last entry is the one before it.
      if (SyncPath(cursor, *tree, path) || InRange(path)) {
        found = tree->Prior(kPageSession, path);
      } else {
        found = tree->Last(kPageSession, path);
      }
      break;
    case TTesNavigateDirection::Current: break;
  }
  if (!found) return grNone;
  // The path is saved with the position, so a scan in one direction need not search the tree at
  // each step.
  Position(cursor, tree->RecordIDAt(kPageSession, path), &path);
  return grFound;
}

bool TTesProcessTableData::GotoRecord(TTesTableCursor& cursor, const TTesRecordID& id) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  // An unknown record leaves the cursor where it was.
  if (id.IsNone() || !FRecords->RecordExists(id)) return false;
  Position(cursor, id, nullptr);
  return true;
}

int64_t TTesProcessTableData::GetRecordCount(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  return FRecords->RecordCount();
}

void TTesProcessTableData::SetRecNo(TTesTableCursor& cursor, int64_t ordinal) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  // Ordinals start at 0 and count in the cursor's current order, so the same number can name
  // different records under different indexes.
  if (ordinal < 0 || ordinal >= FRecords->RecordCount()) RaiseTesError(native::N20113);
  if (TTesBTreeRecordIndex* tree = CurrentTree(cursor)) {
    TTesKeyPath path;
    tree->PathAtPosition(kPageSession, ordinal, path);
    Position(cursor, tree->RecordIDAt(kPageSession, path), &path);
    return;
  }
  Position(cursor, FRecords->RecordByOrdinal(ordinal), nullptr);
}

// The reverse of SetRecNo; -1 when the cursor has no position or its record has been deleted.
int64_t TTesProcessTableData::GetRecNo(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  if (cursor.Current.IsNone() || !FRecords->RecordExists(cursor.Current)) return -1;
  if (TTesBTreeRecordIndex* tree = CurrentTree(cursor)) {
    TTesKeyPath path;
    if (!SyncPath(cursor, *tree, path)) return -1;
    return tree->PositionOfRecord(kPageSession, path);
  }
  return FRecords->OrdinalOfRecord(cursor.Current);
}

// ---- indexes ----

void TTesProcessTableData::SetCurrentIndex(TTesTableCursor& cursor, const std::string& indexName) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  TCursorState& state = State(cursor);
  // Only the place in the old index is dropped. The current record stays, so the next move goes on
  // from it in the new order.
  state.PathValid = false;
  if (indexName.empty()) {
    cursor.IndexName.clear();
    return;
  }
  if (const TTesIndexDef* stored = FMetadata->IndexDefs().Find(indexName)) {
    // Takes the spelling from the definition rather than the caller's, since the lookup may match
    // a name written differently.
    cursor.IndexName = stored->Name();
    return;
  }
  // Only this cursor's temporary indexes are searched, so one that belongs to another cursor is
  // reported as unknown.
  for (const TTesIndexDef& temporary : state.TemporaryIndexes) {
    if (platform::SameName(temporary.Name(), indexName)) {
      cursor.IndexName = temporary.Name();
      return;
    }
  }
  RaiseTesError(native::N10325, indexName);
}

void TTesProcessTableData::CreateIndex(TTesTableCursor& cursor, const TTesIndexDef& index) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  // Refused while the session has an undo log, which has step kinds for record changes and
  // counters but none for definitions.
  if (UndoLogOf(cursor.Session)) RaiseTesError(native::N20177, std::string("CreateIndex"));
  if (IndexNameTaken(index.Name())) RaiseTesError(native::N20022, index.Name());
  TTesIndexDef def = index;
  def.SetTemporary(false);
  def.SetRootPage(-1);
  if (def.ObjectID() < 0) def.SetObjectID(FHooks.NextObjectID ? FHooks.NextObjectID() : ++FPrivateObjectIDs);
  // Both lists are copied before the change, because the setters replace them whole and the
  // failure path needs the old ones.
  TTesIndexDefs oldIndexes = CopyIndexDefs(FMetadata->IndexDefs());
  TTesConstraintDefs oldConstraints = CopyConstraintDefs(FMetadata->ConstraintDefs());
  TTesIndexDefs newIndexes = CopyIndexDefs(FMetadata->IndexDefs());
  newIndexes.AddNew(def);
  FMetadata->SetIndexDefs(std::move(newIndexes));
  try {
    TTesBTreeRecordIndex& tree = FIndexes->AddIndex(DefinitionOf(def));
    BuildTree(tree);
    CommitPages();
    FMetadata->IndexDefs().Find(def.Name())->SetRootPage(tree.RootPageNo());
    if (KeepsConstraints() && (def.Primary() || def.Unique())) {
      // Rows that break the new key constraint refuse the index.
      TTesNavigateRequest request;
      std::vector<uint8_t> buffer(static_cast<size_t>(FLayout->MemoryRecordSize()));
      request.Buffer = buffer.data();
      request.Direction = TTesNavigateDirection::First;
      while (FRecords->NavigateRecord(kPageSession, request) == nrFound) {
        // Each row is checked with itself left out, so two rows with the same key are caught
        // through each other's entry.
        CheckConstraints(buffer.data(), request.RecordID);
        request.Direction = TTesNavigateDirection::Next;
      }
    }
  } catch (...) {
    RollbackPages();
    // The page rollback does not take the tree out of the index manager, so that is done by name
    // before the old definitions return.
    RemoveIndexFromManager(def.Name());
    FMetadata->SetIndexDefs(std::move(oldIndexes));
    FMetadata->SetConstraintDefs(std::move(oldConstraints));
    throw;
  }
}

void TTesProcessTableData::DropIndex(TTesTableCursor& cursor, const std::string& indexName) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  const int position = FMetadata->IndexDefs().IndexOf(indexName);
  if (position < 0) RaiseTesError(native::N20021, indexName);
  // A copy, since the definition it comes from is deleted two lines down while the name is still
  // needed.
  const std::string name = FMetadata->IndexDefs()[position].Name();
  RemoveIndexFromManager(name);
  FMetadata->IndexDefs().Delete(position);
  // The key constraint the index carried goes with it.
  FMetadata->SetConstraintDefs(CopyConstraintDefs(FMetadata->ConstraintDefs(), name));
  // Other cursors may be using the index as well; they all go back to record order.
  ForgetIndexInCursors(name);
}

void TTesProcessTableData::AddTemporaryIndex(TTesTableCursor& cursor, const TTesIndexDef& index) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  // Temporary names must be unique across all cursors, since every tree of the table sits in one
  // manager and is found by name.
  if (IndexNameTaken(index.Name())) RaiseTesError(native::N20022, index.Name());
  TTesIndexDef def = index;
  def.SetTemporary(true);
  def.SetOwnerSession(cursor.Session);
  def.SetRootPage(-1);
  try {
    TTesBTreeRecordIndex& tree = FIndexes->AddIndex(DefinitionOf(def));
    BuildTree(tree);
    CommitPages();
    def.SetRootPage(tree.RootPageNo());
  } catch (...) {
    RollbackPages();
    RemoveIndexFromManager(def.Name());
    throw;
  }
  // Recorded only in the cursor's state, not in the metadata, and only after the tree is built.
  // CloseTable finds it there to remove it.
  State(cursor).TemporaryIndexes.push_back(def);
}

void TTesProcessTableData::DropTemporaryIndex(TTesTableCursor& cursor, const std::string& indexName) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  std::vector<TTesIndexDef>& temporary = State(cursor).TemporaryIndexes;
  auto found = std::find_if(temporary.begin(), temporary.end(),
                            [&](const TTesIndexDef& def) { return platform::SameName(def.Name(), indexName); });
  if (found == temporary.end()) RaiseTesError(native::N10325, indexName);
  // Copied because erasing the entry ends the life of the definition it belongs to.
  const std::string name = found->Name();
  temporary.erase(found);
  RemoveIndexFromManager(name);
  if (platform::SameName(cursor.IndexName, name)) {
    cursor.IndexName.clear();
    State(cursor).PathValid = false;
  }
}

std::vector<TTesIndexDef> TTesProcessTableData::CursorIndexDefs(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  std::vector<TTesIndexDef> defs;
  const TTesIndexDefs& stored = FMetadata->IndexDefs();
  for (int i = 0; i < stored.Count(); ++i) defs.push_back(stored[i]);
  // The temporary indexes of this cursor follow the stored ones; those of other cursors are not
  // listed.
  for (const TTesIndexDef& def : State(cursor).TemporaryIndexes) defs.push_back(def);
  return defs;
}

// Moves the cursor to the first entry whose leading columns match the values and returns true.
// Without a match it stops on the entry where the search came out and returns false; past the last
// entry it loses its position.
bool TTesProcessTableData::FindKey(TTesTableCursor& cursor, const std::vector<TTesVariant>& values) {
  std::lock_guard latch(FLatch);
  RequireAttached(cursor);
  TTesBTreeRecordIndex* tree = CurrentTree(cursor);
  if (!tree) RaiseTesError(native::N20258);
  const std::vector<TTesIndexColumnDef>& columns = tree->Definition().Columns;
  // Fewer values than columns search by prefix, and surplus values are ignored: two values on a
  // three-column index give leading = 2.
  const size_t leading = std::min(values.size(), columns.size());
  const std::vector<TTesRecordKeyRef::TColumn>& keyColumns = tree->RecordKeyRef().Columns();
  // The search record: the leading index fields hold the values, every other
  // field NULL, which orders first in an ascending column.
  std::vector<TTesVariant> search(static_cast<size_t>(FLayout->FieldCount()));
  for (size_t i = 0; i < leading; ++i) search[static_cast<size_t>(keyColumns[i].FieldNo)] = values[i];
  const std::vector<TTesIndexColumnDef> leadingColumns(columns.begin(), columns.begin() + static_cast<long>(leading));
  // A key over the leading columns alone, so the comparison ignores the columns for which no value
  // was given.
  const TTesRecordKeyRef leadingKey(leadingColumns, IndexFields(FMetadata->FieldDefs()));
  auto compareLeading = [&](const TTesKeyPath& at) {
    return leadingKey.CompareRecords(StoredValues(tree->RecordIDAt(kPageSession, at)), search);
  };
  std::vector<uint8_t> key = tree->RecordKeyRef().BuildKey(search);
  // No record identifier is given, unlike in SyncPath, because the search is for the first entry
  // with the key and not for one known record.
  TTesSearchEntry entry{key.data(), nullptr, &search, nullptr};
  TTesKeyPath path;
  const TTesSearchResult result = tree->Find(kPageSession, entry, TTesSearchDirection::First, path);
  bool have = result != TTesSearchResult::EmptyPage && InRange(path);
  // The search can end past the last entry although that entry matches: in an index on A
  // ascending, B descending, the record (5, NULL) sorts after (5, 2). The last entry is therefore
  // compared before giving up.
  if (!have && result != TTesSearchResult::EmptyPage) {
    TTesKeyPath last;
    if (tree->Last(kPageSession, last) && compareLeading(last) == 0) {
      path = last;
      have = true;
    }
  }
  // With entries (5, 9), (5, 2) and (5, NULL) in that index, a search for A = 5 lands on the last
  // of them, and walking back brings it to (5, 9).
  if (have) {
    // Descending columns after the leading ones put NULL last, so entries equal
    // on the leading fields may stand before the place found.
    for (TTesKeyPath prior = path; tree->Prior(kPageSession, prior) && compareLeading(prior) == 0; path = prior) {
    }
  }
  if (!have) {
    Unposition(cursor);
    // Remembered so that a following Prior gives the last record, where a cursor with no position
    // and no such mark is treated as not yet started.
    State(cursor).PastEnd = true;
    return false;
  }
  const bool equal = compareLeading(path) == 0;
  Position(cursor, tree->RecordIDAt(kPageSession, path), &path);
  return equal;
}

// ---- rollback and checks ----

void TTesProcessTableData::Undo(const TTesUndoStep& step) {
  // Reverses one logged step, working on the store and trees directly so that no new undo step is
  // logged. Each step commits its own pages.
  std::lock_guard latch(FLatch);
  // Steps for a table since dropped, or dropped and created again, no longer apply.
  if (!FCreated || step.Generation != FGeneration) return;
  try {
    switch (step.Kind) {
      case TTesUndoStep::TKind::Insert:
        if (FRecords->RecordExists(step.Id)) {
          // The values come from the stored record, so the keys must be removed before the record
          // is.
          FIndexes->DeleteRecordKeys(kPageSession, StoredValues(step.Id), step.Id);
          FRecords->DeleteRecord(kPageSession, step.Id);
        }
        break;
      case TTesUndoStep::TKind::Delete:
        // Keys are added only if the record really went back; when its slot is in use, its entries
        // are still there too.
        if (FRecords->RestoreRecord(step.Id, step.Before.data())) {
          FIndexes->InsertRecordKeys(kPageSession, Values(step.Before.data()), step.Id);
        }
        break;
      case TTesUndoStep::TKind::Update:
        if (FRecords->RecordExists(step.Id)) {
          const std::vector<TTesVariant> current = StoredValues(step.Id);
          const std::vector<TTesVariant> before = Values(step.Before.data());
          // The same two-call order around the record write as in UpdateRecord, with the old
          // version now the target.
          FIndexes->UpdateRecordKeys(kPageSession, current, before, step.Id, true);
          FRecords->UpdateRecord(kPageSession, step.Before.data(), step.Id);
          FIndexes->UpdateRecordKeys(kPageSession, current, before, step.Id, false);
        }
        break;
      case TTesUndoStep::TKind::Counters:
        for (size_t i = 0; i < step.Counters.size(); ++i) {
          FMetadata->SetAutoIncCounter(static_cast<int32_t>(i), step.Counters[i]);
        }
        break;
    }
    CommitPages();
  } catch (...) {
    RollbackPages();
    throw;
  }
}

// Gathers the problems as text, without changing the table. Each index is checked for its own
// structure and then against the records.
std::vector<std::string> TTesProcessTableData::CheckTable() {
  std::lock_guard latch(FLatch);
  RequireOpen();
  std::vector<std::string> problems;
  const int64_t count = FRecords->RecordCount();
  for (size_t i = 0; i < FIndexes->Count(); ++i) {
    TTesBTreeRecordIndex& tree = FIndexes->Index(i);
    const std::string& name = tree.Definition().Name;
    for (const std::string& problem : tree.CheckIntegrity(kPageSession)) problems.push_back(name + ": " + problem);
    int64_t entries = 0;
    TTesKeyPath path;
    for (bool more = tree.First(kPageSession, path); more; more = tree.Next(kPageSession, path)) {
      const TTesRecordID id = tree.RecordIDAt(kPageSession, path);
      if (!FRecords->RecordExists(id)) {
        problems.push_back(name + ": entry for a missing record " + std::to_string(id.PageNo) + "/" +
                           std::to_string(id.Slot));
      }
      ++entries;
    }
    // The walk finds entries without a record; a record without an entry shows up only in this
    // comparison of counts.
    if (entries != count) {
      problems.push_back(name + ": " + std::to_string(entries) + " entries for " + std::to_string(count) + " records");
    }
  }
  return problems;
}

// ---- the in-memory table ----

TTesMemoryTableData::TTesMemoryTableData(std::string name, TTesProcessTableHooks hooks)
    : TTesProcessTableData(std::move(name), std::move(hooks)) {}

const TTesMemoryPageManager& TTesMemoryTableData::IndexPages() const {
  // The cast holds because MakePages below creates this very type.
  return static_cast<const TTesMemoryPageManager&>(Pages());
}

// CreateTable calls this and MakeRecords to get the stores, and this class keeps both in memory.
std::unique_ptr<TTesPageManager> TTesMemoryTableData::MakePages() { return std::make_unique<TTesMemoryPageManager>(); }

std::unique_ptr<TTesSlotRecordManager> TTesMemoryTableData::MakeRecords(int32_t recordSize) {
  return std::make_unique<TTesMemoryRecordManager>(recordSize);
}

}  // namespace engine
