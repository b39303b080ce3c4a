#include "engine/storage/DiskTableData.h"

#include <algorithm>
#include <set>

#include "engine/sql/ErrorCatalogue.h"
#include "engine/sql/Exception.h"
#include "engine/storage/BTreeRecordIndex.h"
#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/RecordPage.h"
#include "engine/storage/TableDataCheck.h"
#include "engine/storage/TableDataIndexes.h"
#include "engine/storage/TableState.h"
#include "platform/core/Collation.h"
#include "platform/core/Format.h"

namespace engine {

namespace {

constexpr int kMetadataLevel = MetadataCompressionMode;
constexpr int kOpenLockMode = 0;
constexpr int kExclusiveLockMode = 6;

TTesRecordLayout LayoutOf(const TTesFieldDefs& fields) {
  std::vector<TTesFieldShape> shapes;
  for (int i = 0; i < fields.Count(); ++i) shapes.push_back({fields[i].BaseType(), fields[i].DeclaredSize()});
  return TTesRecordLayout(shapes);
}

TTesRowRef RowOf(const TTesRecordID& id) { return TTesRowRef{id.PageNo, id.Slot}; }

// A cursor's position in its current index. The key path stands on Current's
// entry in PathIndex while that tree's change count, the table's generation and
// the change stamp are those it was made under; otherwise the entry is found
// again. Values are Current's field values as last read, which tell where its
// entry stood once the record is gone.
struct TTesDiskCursorState final : TTesCursorState {
  TTesKeyPath Path;
  TTesRecordID PathRecord;
  const TTesBTreeRecordIndex* PathIndex = nullptr;
  int64_t ChangeCount = -1;
  uint64_t Generation = 0;
  uint32_t Stamp = 0;
  // The index values of ValuesRecord as last read, or (ValuesPending) the
  // memory record they are taken from when first needed.
  TTesRecordID ValuesRecord;
  TTesRecordValues Values;
  std::vector<uint8_t> ValuesBuffer;
  bool ValuesPending = false;
  // After a key search found nothing: no current record, and the place is past
  // the last one (Next finds none, Prior the last record).
  bool PastEnd = false;
  // The tree IndexName named when the generation was ResolvedGeneration.
  TTesBTreeRecordIndex* Resolved = nullptr;
  std::string ResolvedName;
  uint64_t ResolvedGeneration = 0;
  // The records the cursor's predicate refused and accepted while JudgedIndex
  // was built, by record number (page x records per page + slot); they hold
  // while the table's generation and change stamp are those of then.
  std::vector<bool> Refused;
  std::vector<bool> Accepted;
  const TTesBTreeRecordIndex* JudgedIndex = nullptr;
  uint64_t JudgedGeneration = 0;
  uint32_t JudgedStamp = 0;
};

TTesDiskCursorState& StateOf(TTesTableCursor& cursor) {
  auto* state = dynamic_cast<TTesDiskCursorState*>(cursor.State.get());
  if (state == nullptr) {
    auto fresh = std::make_unique<TTesDiskCursorState>();
    state = fresh.get();
    cursor.State = std::move(fresh);
  }
  return *state;
}

bool OnEntry(const TTesKeyPath& path) {
  return !path.Empty() && path.Leaf().Position >= 0 && path.Leaf().Position < path.Leaf().Count;
}

// Holds the tables lock of the file for a scope.
class TTablesLockScope {
 public:
  explicit TTablesLockScope(TTesDiskDatabaseData& database, bool take = true) : FDatabase(database), FTaken(take) {
    if (FTaken) FDatabase.LockTables();
  }
  ~TTablesLockScope() {
    if (FTaken) FDatabase.UnlockTables();
  }
  TTablesLockScope(const TTablesLockScope&) = delete;
  TTablesLockScope& operator=(const TTablesLockScope&) = delete;

 private:
  TTesDiskDatabaseData& FDatabase;
  bool FTaken;
};

}  // namespace

TTesDiskTableData::TTesDiskTableData(TTesDiskDatabaseData& database, std::string name,
                                     std::function<bool(int32_t)> inTransaction)
    : FDatabase(database), FPages(database.Pages()), FName(std::move(name)), FInTransaction(std::move(inTransaction)) {}

TTesDiskTableData::~TTesDiskTableData() { FreeManagers(); }

void TTesDiskTableData::RequireOpen() const {
  if (!FRecords) RaiseTesError(native::N20129);
}

const TTesTableMetadata& TTesDiskTableData::Metadata() const {
  RequireOpen();
  return *FMetadata;
}

const TTesRecordLayout& TTesDiskTableData::Layout() const {
  RequireOpen();
  return FRecords->Layout();
}

TTesDiskRecordManager& TTesDiskTableData::Records() {
  RequireOpen();
  return *FRecords;
}

std::vector<TTesVariant> TTesDiskTableData::Values(const uint8_t* buffer) const {
  const TTesRecordLayout& layout = Layout();
  std::vector<TTesVariant> values(static_cast<size_t>(layout.FieldCount()));
  for (int32_t i = 0; i < layout.FieldCount(); ++i) {
    if (!layout.Field(i).IsBlob()) values[static_cast<size_t>(i)] = layout.FieldValue(buffer, i);
  }
  return values;
}

std::vector<uint8_t> TTesDiskTableData::NewBuffer() const {
  const TTesRecordLayout& layout = Layout();
  std::vector<uint8_t> buffer(static_cast<size_t>(layout.MemoryRecordSize()));
  layout.InitMemoryRecord(buffer.data());
  return buffer;
}

// Builds the managers over the metadata in FMetadata (roots as it says).
void TTesDiskTableData::CreateManagers(int32_t session) {
  (void)session;
  TTesRecordLayout layout = LayoutOf(FMetadata->FieldDefs());
  const int32_t dataSize = static_cast<int32_t>(FPages.PageSize()) - TTesPageHeader::kSize;
  const int32_t perPage = TTesRecordPage::RecordsPerPage(dataSize, layout.DiskRecordSize());
  if (perPage == 0) RaiseTesError(native::N20174);
  FPageTree = std::make_unique<TTesBTreeRecordPageIndex>(FPages, perPage, FMetadata->RecordPageIndexRoot());
  FPageIndex = std::make_unique<TTesRecordPageTree>(*FPageTree);
  FRecords = std::make_unique<TTesDiskRecordManager>(FPages, *FPageIndex, FLatch, FTableId);
  FRecords->SetLayout(layout);
  FIndexes = std::make_unique<TTesTableIndexes>(FPages, *FMetadata, RowReader());
  NoteIndexedFields(nullptr);
}

void TTesDiskTableData::FreeManagers() noexcept {
  ForgetState();
  FKept.reset();
  FOpenedStream.clear();
  FTemporaryOwners.clear();
  FTemporaryIndexes.reset();
  FIndexes.reset();
  FRecords.reset();
  FPageIndex.reset();
  FPageTree.reset();
  FStateFile.reset();
  FMetadataFile.reset();
  FMetadata.reset();
}

void TTesDiskTableData::KeepManagers() noexcept {
  if (FOpenedStream.empty() || !FRecords) {
    FreeManagers();
    return;
  }
  auto kept = std::make_unique<TKeptManagers>();
  kept->Entry = TTesTableEntry{FName, FTableId, FMetadataFile->StartPageNo(), FStateFile->StartPageNo(), FLocksPage};
  kept->Stream = std::move(FOpenedStream);
  kept->StreamSession = FStreamSession;
  kept->StreamGeneration = FStreamGeneration;
  kept->IndexedFields = std::move(FOpenedIndexedFields);
  kept->StateMemo = std::move(FStateMemo);
  kept->Metadata = std::move(FMetadata);
  kept->MetadataFile = std::move(FMetadataFile);
  kept->StateFile = std::move(FStateFile);
  kept->PageTree = std::move(FPageTree);
  kept->PageIndex = std::move(FPageIndex);
  kept->Records = std::move(FRecords);
  kept->Indexes = std::move(FIndexes);
  FreeManagers();
  FKept = std::move(kept);
}

bool TTesDiskTableData::ReuseKeptManagers(const TTesTableEntry& entry, int32_t session) {
  if (!FKept) return false;
  std::unique_ptr<TKeptManagers> kept = std::move(FKept);
  const TTesTableEntry& was = kept->Entry;
  if (entry.TableId != was.TableId || entry.MetadataPage != was.MetadataPage || entry.StatePage != was.StatePage ||
      entry.LocksPage != was.LocksPage) {
    return false;
  }
  // The definitions as the session sees them now, another process's changes
  // included: the kept managers serve only the very same stream. The file is
  // read again unless the same session saw that stream with nothing committed,
  // rolled back or purged since, in a store no other process changes.
  const uint64_t generation = FPages.ChangeGeneration();
  const bool unchanged = AloneOnTheStore() && kept->StreamSession == session && kept->StreamGeneration == generation;
  if (!unchanged && kept->MetadataFile->ReadAll(session, FDatabase.MultiUser()) != kept->Stream) return false;
  FStreamSession = session;
  FStreamGeneration = generation;
  FOpenedStream = std::move(kept->Stream);
  FMetadata = std::move(kept->Metadata);
  FMetadataFile = std::move(kept->MetadataFile);
  FStateFile = std::move(kept->StateFile);
  // ReloadState tells whether the memo still holds for the session and generation.
  FStateMemo = std::move(kept->StateMemo);
  FPageTree = std::move(kept->PageTree);
  FPageIndex = std::move(kept->PageIndex);
  FRecords = std::move(kept->Records);
  FIndexes = std::move(kept->Indexes);
  // Commits and rollbacks while the managers were aside were not told to them.
  ++FGeneration;
  FIndexes->NoteChanged();
  // No temporary index outlives the last cursor, and the definitions are the
  // ones the fields were noted from.
  FIndexedFields = kept->IndexedFields;
  FOpenedIndexedFields = std::move(kept->IndexedFields);
  return true;
}

TTesContentCompressor TTesDiskTableData::MemoisingCompressor() {
  TTesContentCompressor compressor = MetadataFileCompressor();
  auto inflate = compressor.Decompress;
  compressor.Decompress = [inflate, memo = FInflated](uint8_t algorithm, const uint8_t* data, size_t count,
                                                      size_t uncompressed, std::vector<uint8_t>& out) {
    if (memo->Packed.size() == count && memo->Plain.size() == uncompressed &&
        std::equal(data, data + count, memo->Packed.begin())) {
      out = memo->Plain;
      return true;
    }
    if (!inflate || !inflate(algorithm, data, count, uncompressed, out)) return false;
    memo->Packed.assign(data, data + count);
    memo->Plain = out;
    return true;
  };
  return compressor;
}

// The values the indexes need of a stored row.
void TTesDiskTableData::ReadRow(int32_t session, const TTesRecordID& id, std::vector<TTesVariant>& values) {
  FScratch.resize(static_cast<size_t>(FRecords->Layout().MemoryRecordSize()));
  FRecords->ReadRecord(session, id, FScratch.data());
  values = IndexValues(FScratch.data());
}

std::vector<TTesVariant> TTesDiskTableData::IndexValues(const uint8_t* buffer) const {
  const TTesRecordLayout& layout = FRecords->Layout();
  std::vector<TTesVariant> values(static_cast<size_t>(layout.FieldCount()));
  for (int32_t fieldNo : FIndexedFields) values[static_cast<size_t>(fieldNo)] = layout.FieldValue(buffer, fieldNo);
  return values;
}

void TTesDiskTableData::NoteIndexedFields(const TTesIndexDef* coming) {
  // Every table open comes here: a sorted vector, not a set of nodes.
  std::vector<int32_t> fields;
  auto add = [&](const TTesIndexDef& def) {
    for (const TTesIndexColumn& column : def.Columns()) {
      const int32_t fieldNo = FMetadata->FieldDefs().IndexOf(column.FieldName);
      if (fieldNo >= 0 && !FRecords->Layout().Field(fieldNo).IsBlob()) fields.push_back(fieldNo);
    }
  };
  for (int i = 0; i < FMetadata->IndexDefs().Count(); ++i) add(FMetadata->IndexDefs()[i]);
  for (const TTemporaryIndex& index : FTemporaryOwners) add(index.Def);
  if (coming != nullptr) add(*coming);
  std::sort(fields.begin(), fields.end());
  fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
  FIndexedFields = std::move(fields);
}

void TTesDiskTableData::WriteState(int32_t session) { WriteStateOf(session, *FMetadata, *FRecords); }

void TTesDiskTableData::WriteStateOf(int32_t session, const TTesTableMetadata& metadata,
                                     const TTesDiskRecordManager& records) {
  TTesTableState state;
  state.AutoIncValues = metadata.AutoIncCounters();
  state.AutoIncValues.resize(static_cast<size_t>(metadata.FieldDefs().Count()), 0);
  for (int i = 0; i < metadata.FieldDefs().Count(); ++i) {
    if (!metadata.FieldDefs()[i].IsAutoInc()) state.AutoIncValues[static_cast<size_t>(i)] = 0;
  }
  state.ChangeStamp = records.ChangeStamp();
  state.RecordCount = static_cast<uint32_t>(records.RecordCount());
  const std::vector<uint8_t> bytes = state.Encode();
  ForgetState();
  FStateFile->WriteFile(session, bytes.data(), 0, 0, static_cast<int32_t>(bytes.size()));
  FSeenStamp = state.ChangeStamp;
  FSeenStampValid = true;
}

void TTesDiskTableData::WriteMetadata(int32_t session) {
  // Whether the write sticks is up to the session: the managers are rebuilt at
  // the next open after the last close.
  FOpenedStream.clear();
  const std::vector<uint8_t> stream = FMetadata->WriteMetadata();
  FMetadataFile->WriteFile(session, stream.data(), kMetadataLevel, MetadataCompressionAlgorithm,
                           static_cast<int32_t>(stream.size()));
}

void TTesDiskTableData::ReloadState(int32_t session) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  const int32_t fieldCount = FMetadata->FieldDefs().Count();
  // The file's content as this session sees it changes only through WriteState,
  // a commit or rollback of some session (the page generation) or another
  // process; while none of these happened the state read last still holds.
  const bool keep = AloneOnTheStore();
  TStateMemo& memo = FStateMemo;
  if (!keep || !memo.Valid || memo.Session != session || memo.Generation != FPages.ChangeGeneration() ||
      memo.FieldCount != fieldCount) {
    memo.Valid = false;
    const uint64_t generation = FPages.ChangeGeneration();
    const std::vector<uint8_t> bytes = FStateFile->ReadAll(session, FDatabase.MultiUser());
    memo.State = TTesTableState::Decode(bytes.data(), bytes.size(), fieldCount);
    memo.Session = session;
    memo.Generation = generation;
    memo.FieldCount = fieldCount;
    memo.Valid = keep;
  }
  const TTesTableState& state = memo.State;
  for (int32_t i = 0; i < fieldCount; ++i) {
    if (FMetadata->FieldDefs()[i].IsAutoInc()) {
      FMetadata->SetAutoIncCounter(i, state.AutoIncValues[static_cast<size_t>(i)]);
    }
  }
  FRecords->SetState(state.RecordCount, state.ChangeStamp);
  // Another process changed the table since this one last saw it: the temporary
  // indexes, which only this process's changes keep up to date, are built again
  // from the rows as they are now, and kept key paths are found again.
  const bool changedElsewhere = !keep && FSeenStampValid && state.ChangeStamp != FSeenStamp;
  FSeenStamp = state.ChangeStamp;
  FSeenStampValid = true;
  if (changedElsewhere) {
    ++FGeneration;
    FIndexes->NoteChanged();
    RebuildTemporaryIndexes(session);
  }
}

void TTesDiskTableData::CommitUnlessInTransaction(int32_t session) {
  if (FInTransaction && FInTransaction(session)) return;
  FPages.CommitSession(session);
}

void TTesDiskTableData::RollbackUnlessInTransaction(int32_t session) {
  if (FInTransaction && FInTransaction(session)) return;
  FPages.RollbackSession(session);
}

// Runs a record operation in the cursor's session: the state as the session sees
// it first; outside a transaction a failure takes back everything the operation
// wrote and the counters return to the committed state.
void TTesDiskTableData::CheckDefinitionsCurrent(int32_t session) {
  if (AloneOnTheStore() || FOpenedStream.empty() || FDefinitionsGeneration == FPages.ChangeGeneration()) return;
  const uint64_t generation = FPages.ChangeGeneration();
  if (FMetadataFile->ReadAll(session, FDatabase.MultiUser()) != FOpenedStream) RaiseTesError(native::N20924, FName);
  FDefinitionsGeneration = generation;
}

template <typename F>
auto TTesDiskTableData::InSession(int32_t session, F&& work) -> decltype(work()) {
  ReloadState(session);
  CheckDefinitionsCurrent(session);
  try {
    return work();
  } catch (...) {
    if (!(FInTransaction && FInTransaction(session))) {
      FPages.RollbackSession(session);
      ++FGeneration;
      FIndexes->NoteChanged();
      try {
        ReloadState(session);
        RebuildTemporaryIndexes(session);
      } catch (...) {
        // The original failure is the one to report.
      }
    }
    throw;
  }
}

void TTesDiskTableData::CreateTable(TTesTableCursor& cursor, TTesFieldDefs fields, TTesConstraintDefs constraints,
                                    TTesIndexDefs indexes) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Change);
  (void)cursor;
  std::lock_guard latch(FLatch);
  if (fields.Count() == 0) RaiseTesError(native::N20128);
  FTableId = FDatabase.GetNextObjectID();
  TTablesLockScope tablesLock(FDatabase);
  constexpr int32_t session = kTesSystemSession;
  try {
    // Every page of the new table, its locks file included, goes in with the one
    // commit of its entry: a table is there whole or not at all.
    FLocksPage = FDatabase.CreateTableLocksFile();
    FMetadata = std::make_unique<TTesTableMetadata>(FName, FTableId);
    FMetadata->SetFieldDefs(std::move(fields));
    FMetadata->SetIndexDefs(std::move(indexes));
    FMetadata->SetConstraintDefs(std::move(constraints));
    FMetadataFile = std::make_unique<TTesInternalDBTransactedAccessFile>(FPages, ptTableMetaData, MetadataFileCompressor());
    ForgetState();
    FStateFile = std::make_unique<TTesInternalDBTransactedAccessFile>(FPages, ptTableMostUpdated);
    FMetadataFile->CreateInternalFile(session);
    FStateFile->CreateInternalFile(session);
    CreateManagers(session);
    WriteState(session);
    FMetadata->SetRecordPageIndexRoot(FPageTree->CreateTree(session));
    FIndexes->CreateRoots(session, *FMetadata);
    WriteMetadata(session);
    FDatabase.AddTableEntry(FTableId, FName, FMetadataFile->StartPageNo(), FStateFile->StartPageNo(), FLocksPage);
  } catch (...) {
    FPages.RollbackSession(session);
    FLocksPage = -1;
    FreeManagers();
    throw;
  }
  // The table is attached by OpenTable; until then its managers are not kept.
  FreeManagers();
}

void TTesDiskTableData::OpenTable(TTesTableCursor& cursor) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  // Opening guards against another process's definition changes; under the
  // single-user hold there is none (readers without the hold still lock).
  TTablesLockScope tablesLock(FDatabase, !FLatch.Busy() && !FDatabase.HoldsSingleUser());
  if (!FCursors.empty() && cursor.Exclusive && !FOpenExclusive) RaiseTesError(native::N20242, FName);
  if (FCursors.empty()) {
    const TTesTableEntry entry = FDatabase.GetTableEntry(FName);
    FTableId = entry.TableId;
    FLocksPage = entry.LocksPage;
    try {
      if (ReuseKeptManagers(entry, cursor.Session)) {
        ReloadState(cursor.Session);
      } else {
        FreeManagers();
        FMetadata = std::make_unique<TTesTableMetadata>(FName, FTableId);
        FMetadataFile = std::make_unique<TTesInternalDBTransactedAccessFile>(FPages, ptTableMetaData, MemoisingCompressor());
        ForgetState();
        FStateFile = std::make_unique<TTesInternalDBTransactedAccessFile>(FPages, ptTableMostUpdated);
        FMetadataFile->OpenInternalFile(entry.MetadataPage);
        FStateFile->OpenInternalFile(entry.StatePage);
        const uint64_t generation = FPages.ChangeGeneration();
        std::vector<uint8_t> stream = FMetadataFile->ReadAll(cursor.Session, FDatabase.MultiUser());
        FMetadata->ReadMetadata(stream.data(), stream.size());
        CreateManagers(cursor.Session);
        ReloadState(cursor.Session);
        FOpenedStream = std::move(stream);
        FStreamSession = cursor.Session;
        FStreamGeneration = generation;
        FOpenedIndexedFields = FIndexedFields;
      }
    } catch (...) {
      FreeManagers();
      throw;
    }
    FOpenExclusive = cursor.Exclusive;
  }
  const int mode = cursor.Exclusive ? kExclusiveLockMode : kOpenLockMode;
  if (!FDatabase.LockTable(FName, std::max(cursor.Session, 0), mode, kTesOpenLockRetry)) {
    if (FCursors.empty()) FreeManagers();
    if (cursor.Exclusive) RaiseTesError(native::N20208, FName);
    RaiseTesError(native::N20209, FName);
  }
  FCursors.push_back(&cursor);
  cursor.Buffer = NewBuffer();
  cursor.Current = TTesRecordID{};
  cursor.State = std::make_unique<TTesDiskCursorState>();
}

void TTesDiskTableData::CloseTable(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  auto found = std::find(FCursors.begin(), FCursors.end(), &cursor);
  if (found == FCursors.end()) return;
  FDatabase.UnlockTable(FName, std::max(cursor.Session, 0), cursor.Exclusive ? kExclusiveLockMode : kOpenLockMode);
  DropCursorTemporaryIndexes(cursor);
  FCursors.erase(found);
  cursor.State.reset();
  if (FCursors.empty()) {
    KeepManagers();
    FOpenExclusive = false;
  }
}

void TTesDiskTableData::DropTable(TTesTableCursor& cursor) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Change);
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (FCursors.size() > 1) RaiseTesError(native::N20017, FName);
  TTablesLockScope tablesLock(FDatabase);
  TTesTableBusyScope busy(FLatch);
  constexpr int32_t session = kTesSystemSession;
  try {
    FIndexes->DeleteAll(session);
    FRecords->DeleteAllRecords(session);
    // Page by page, for the reason TTesTableIndexes::DeleteAll gives.
    std::vector<int32_t> treePages;
    FPageTree->CheckIntegrity(session, &treePages);
    for (int32_t pageNo : treePages) FPages.DeletePage(session, pageNo);
    FMetadataFile->DeleteInternalFile(session);
    ForgetState();
    FStateFile->DeleteInternalFile(session);
    TTesInternalDBDirectAccessFile locks(FDatabase.Pages(), ptTableLocks);
    locks.OpenInternalFile(FLocksPage);
    CloseTable(cursor);
    FreeManagers();
    locks.DeleteInternalFile();
    // Commits the system session: the pages above go with the entry.
    FDatabase.DeleteTableEntry(FName);
  } catch (...) {
    FPages.RollbackSession(session);
    if (FCursors.empty()) FreeManagers();
    throw;
  }
}

void TTesDiskTableData::EmptyTable(TTesTableCursor& cursor) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Change);
  std::lock_guard latch(FLatch);
  RequireOpen();
  InSession(cursor.Session, [&] {
    const int32_t fieldCount = FMetadata->FieldDefs().Count();
    for (int32_t i = 0; i < fieldCount; ++i) {
      if (FMetadata->FieldDefs()[i].IsAutoInc()) FMetadata->SetAutoIncCounter(i, FMetadata->FieldDefs()[i].InitialValue());
    }
    // Key by key, so that the index roots (kept in the metadata) stay where they
    // are and a rollback needs nothing but the session's pages.
    TTesNavigateRequest request;
    request.Direction = TTesNavigateDirection::First;
    std::vector<uint8_t> buffer = NewBuffer();
    request.Buffer = buffer.data();
    while (FRecords->NavigateRecord(cursor.Session, request) == nrFound) {
      FIndexes->Delete(cursor.Session, IndexValues(buffer.data()), RowOf(request.RecordID));
      request.Direction = TTesNavigateDirection::Next;
    }
    FRecords->DeleteAllRecords(cursor.Session);
    if (FTemporaryIndexes) FTemporaryIndexes->Clear(cursor.Session);
    WriteState(cursor.Session);
    CommitUnlessInTransaction(cursor.Session);
  });
  cursor.Current = TTesRecordID{};
}

void TTesDiskTableData::RenameTable(TTesTableCursor& cursor, const std::string& newName) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Change);
  (void)cursor;
  std::lock_guard latch(FLatch);
  if (FCursors.size() > 1) RaiseTesError(native::N10150, FName);
  TTablesLockScope tablesLock(FDatabase);
  TTesTableBusyScope busy(FLatch);
  // Kept definitions carry the old name.
  if (FCursors.empty()) FreeManagers();
  FDatabase.RenameTableEntry(FName, newName);
  FName = newName;
}

void TTesDiskTableData::RestructureTable(TTesTableCursor& cursor, TTesFieldDefs fields, TTesConstraintDefs constraints,
                                         TTesIndexDefs indexes, const TRecordConvert& convert) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (FCursors.size() > 1) RaiseTesError(native::N20017, FName);
  if (fields.Count() == 0) RaiseTesError(native::N20128);
  RequireNoPendingChanges(cursor, "RestructureTable");
  TTablesLockScope tablesLock(FDatabase);
  TTesTableBusyScope busy(FLatch);
  constexpr int32_t session = kTesSystemSession;
  auto metadata = std::make_unique<TTesTableMetadata>(FName, FTableId);
  metadata->SetFieldDefs(std::move(fields));
  metadata->SetIndexDefs(std::move(indexes));
  metadata->SetConstraintDefs(std::move(constraints));
  const TTesRecordLayout layout = LayoutOf(metadata->FieldDefs());
  const int32_t dataSize = static_cast<int32_t>(FPages.PageSize()) - TTesPageHeader::kSize;
  const int32_t perPage = TTesRecordPage::RecordsPerPage(dataSize, layout.DiskRecordSize());
  if (perPage == 0) RaiseTesError(native::N20174);
  // The new table's managers, beside the old ones until the commit.
  auto pageTree = std::make_unique<TTesBTreeRecordPageIndex>(FPages, perPage, -1);
  std::unique_ptr<TTesRecordPageTree> pageIndex;
  std::unique_ptr<TTesDiskRecordManager> records;
  std::unique_ptr<TTesTableIndexes> tableIndexes;
  std::vector<uint8_t> scratch(static_cast<size_t>(layout.MemoryRecordSize()));
  auto valuesOf = [&layout](const uint8_t* buffer) {
    std::vector<TTesVariant> values(static_cast<size_t>(layout.FieldCount()));
    for (int32_t f = 0; f < layout.FieldCount(); ++f) {
      if (!layout.Field(f).IsBlob()) values[static_cast<size_t>(f)] = layout.FieldValue(buffer, f);
    }
    return values;
  };
  try {
    metadata->SetRecordPageIndexRoot(pageTree->CreateTree(session));
    pageIndex = std::make_unique<TTesRecordPageTree>(*pageTree);
    records = std::make_unique<TTesDiskRecordManager>(FPages, *pageIndex, FLatch, FTableId);
    records->SetLayout(layout);
    // Cursors and kept paths of the old table see a change.
    records->SetState(0, FRecords->ChangeStamp() + 1);
    tableIndexes = std::make_unique<TTesTableIndexes>(
        FPages, *metadata, [&](int32_t s, TTesRowRef row, std::vector<TTesVariant>& values) {
          records->ReadRecord(s, TTesRecordID{row.PageNo, row.Slot}, scratch.data());
          values = valuesOf(scratch.data());
        });
    tableIndexes->CreateRoots(session, *metadata);
    TTesSequenceValues sequences;
    std::vector<uint8_t> converted(static_cast<size_t>(layout.MemoryRecordSize()));
    ForEachRecord(session, [&](const TTesRecordID&, const uint8_t* buffer) {
      layout.InitMemoryRecord(converted.data());
      convert(buffer, layout, converted.data());
      metadata->FillAutoIncValues(sequences, converted.data());
      const std::vector<TTesVariant> values = valuesOf(converted.data());
      metadata->CheckConstraints(converted.data(), [&](const TTesIndexDef& index, const uint8_t*) {
        return tableIndexes->KeyExists(session, index.Name(), values, TTesRowRef{});
      });
      TTesRecordID id;
      if (!records->InsertRecord(session, converted.data(), id)) CheckRecordResult(trrAddError);
      tableIndexes->Insert(session, values, RowOf(id));
    });
    // The old table's pages go with the same commit.
    FIndexes->DeleteAll(session);
    FRecords->DeleteAllRecords(session);
    std::vector<int32_t> treePages;
    FPageTree->CheckIntegrity(session, &treePages);
    for (int32_t pageNo : treePages) FPages.DeletePage(session, pageNo);
    WriteStateOf(session, *metadata, *records);
    WriteMetadataOf(session, *metadata);
    FPages.CommitSession(session);
  } catch (...) {
    FPages.RollbackSession(session);
    // The old managers forgot the pages they freed above; the definitions in
    // memory are still the file's, and the managers are built from them again.
    try {
      CreateManagers(cursor.Session);
      ForgetState();
      ReloadState(cursor.Session);
    } catch (...) {
      // The failure that stopped the restructure is the one to report.
    }
    ++FGeneration;
    throw;
  }
  ForgetState();
  FOpenedStream.clear();
  DropCursorTemporaryIndexes(cursor);
  FMetadata = std::move(metadata);
  FPageTree = std::move(pageTree);
  FPageIndex = std::move(pageIndex);
  FRecords = std::move(records);
  FIndexes = std::make_unique<TTesTableIndexes>(FPages, *FMetadata, RowReader());
  NoteIndexedFields(nullptr);
  ++FGeneration;
  cursor.Buffer = NewBuffer();
  cursor.Current = TTesRecordID{};
  cursor.State = std::make_unique<TTesDiskCursorState>();
  if (!cursor.IndexName.empty() && FMetadata->IndexDefs().Find(cursor.IndexName) == nullptr) cursor.IndexName.clear();
  ReloadState(cursor.Session);
}

void TTesDiskTableData::CheckConstraints(int32_t session, const uint8_t* buffer, const TTesRecordID& except,
                                         const std::vector<TTesVariant>& values) {
  FMetadata->CheckConstraints(buffer, [&](const TTesIndexDef& index, const uint8_t*) {
    return FIndexes->KeyExists(session, index.Name(), values, RowOf(except));
  });
}

bool TTesDiskTableData::InsertRecord(TTesTableCursor& cursor) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Change);
  std::lock_guard latch(FLatch);
  RequireOpen();
  return InSession(cursor.Session, [&] {
    uint8_t* buffer = cursor.Buffer.data();
    FMetadata->FillAutoIncValues(cursor.Sequences, buffer);
    const std::vector<TTesVariant> values = IndexValues(buffer);
    CheckConstraints(cursor.Session, buffer, TTesRecordID{}, values);
    TTesRecordID id;
    if (!FRecords->InsertRecord(cursor.Session, buffer, id)) {
      RollbackUnlessInTransaction(cursor.Session);
      ReloadState(cursor.Session);
      return false;
    }
    FIndexes->Insert(cursor.Session, values, RowOf(id));
    if (FTemporaryIndexes) FTemporaryIndexes->Insert(cursor.Session, values, RowOf(id));
    WriteState(cursor.Session);
    CommitUnlessInTransaction(cursor.Session);
    cursor.Current = id;
    RememberCurrent(cursor);
    return true;
  });
}

bool TTesDiskTableData::UpdateRecord(TTesTableCursor& cursor) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Change);
  std::lock_guard latch(FLatch);
  RequireOpen();
  return InSession(cursor.Session, [&] {
    const TTesRecordID id = cursor.Current;
    if (id.IsNone() || !FRecords->RecordExists(cursor.Session, id)) return false;
    const uint8_t* buffer = cursor.Buffer.data();
    const std::vector<TTesVariant> newValues = IndexValues(buffer);
    CheckConstraints(cursor.Session, buffer, id, newValues);
    std::vector<TTesVariant> oldValues;
    ReadRow(cursor.Session, id, oldValues);
    FIndexes->Update(cursor.Session, oldValues, newValues, RowOf(id), true);
    if (FTemporaryIndexes) FTemporaryIndexes->Update(cursor.Session, oldValues, newValues, RowOf(id), true);
    if (!FRecords->UpdateRecord(cursor.Session, buffer, id)) RaiseTesError(native::N20144);
    FIndexes->Update(cursor.Session, oldValues, newValues, RowOf(id), false);
    if (FTemporaryIndexes) FTemporaryIndexes->Update(cursor.Session, oldValues, newValues, RowOf(id), false);
    WriteState(cursor.Session);
    CommitUnlessInTransaction(cursor.Session);
    return true;
  });
}

bool TTesDiskTableData::DeleteRecord(TTesTableCursor& cursor) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Change);
  std::lock_guard latch(FLatch);
  RequireOpen();
  return InSession(cursor.Session, [&] {
    const TTesRecordID id = cursor.Current;
    if (id.IsNone() || !FRecords->RecordExists(cursor.Session, id)) return false;
    const TTesRecordID neighbour = Neighbour(cursor);
    std::vector<TTesVariant> oldValues;
    ReadRow(cursor.Session, id, oldValues);
    FIndexes->Delete(cursor.Session, oldValues, RowOf(id));
    if (FTemporaryIndexes) FTemporaryIndexes->Delete(cursor.Session, oldValues, RowOf(id));
    if (!FRecords->DeleteRecord(cursor.Session, id)) RaiseTesError(native::N20145);
    WriteState(cursor.Session);
    CommitUnlessInTransaction(cursor.Session);
    cursor.Current = neighbour;
    if (!cursor.Current.IsNone()) {
      FRecords->ReadRecord(cursor.Session, cursor.Current, cursor.Buffer.data());
      RememberCurrent(cursor);
    }
    return true;
  });
}

// The record that becomes current when the current one is deleted: the next in
// the cursor's order, else the prior one, else none.
TTesRecordID TTesDiskTableData::Neighbour(TTesTableCursor& cursor) {
  const TTesRecordID id = cursor.Current;
  if (TTesBTreeRecordIndex* index = CurrentIndex(cursor)) {
    TTesKeyPath path;
    if (Locate(cursor, *index, path) != TPlace::OnCurrent) return TTesRecordID{};
    TTesKeyPath next = path;
    if (index->Next(cursor.Session, next)) return index->RecordIDAt(cursor.Session, next);
    if (index->Prior(cursor.Session, path)) return index->RecordIDAt(cursor.Session, path);
    return TTesRecordID{};
  }
  TTesNavigateRequest neighbour;
  neighbour.Direction = TTesNavigateDirection::Next;
  neighbour.RecordID = id;
  if (FRecords->NavigateRecord(cursor.Session, neighbour) == nrFound) return neighbour.RecordID;
  neighbour.Direction = TTesNavigateDirection::Prior;
  neighbour.RecordID = id;
  if (FRecords->NavigateRecord(cursor.Session, neighbour) == nrFound) return neighbour.RecordID;
  return TTesRecordID{};
}

TTesGetRecordResult TTesDiskTableData::GetRecord(TTesTableCursor& cursor, TTesNavigateDirection direction) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  ReloadState(cursor.Session);
  if (FRecords->RecordCount() == 0) return grNoRecords;
  if (TTesBTreeRecordIndex* index = CurrentIndex(cursor)) return GetIndexRecord(cursor, *index, direction);
  TTesNavigateRequest request;
  request.Direction = direction;
  request.RecordID = cursor.Current;
  request.Buffer = cursor.Buffer.data();
  if (FRecords->NavigateRecord(cursor.Session, request) != nrFound) return grNone;
  cursor.Current = request.RecordID;
  return grFound;
}

int64_t TTesDiskTableData::GetRecordCount(TTesTableCursor& cursor) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  ReloadState(cursor.Session);
  return FRecords->RecordCount();
}

void TTesDiskTableData::SetRecNo(TTesTableCursor& cursor, int64_t ordinal) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  ReloadState(cursor.Session);
  if (TTesBTreeRecordIndex* index = CurrentIndex(cursor)) {
    if (ordinal < 0 || ordinal >= FRecords->RecordCount()) RaiseTesError(native::N20113);
    TTesKeyPath path;
    index->PathOfPosition(cursor.Session, ordinal, path);
    if (!TakeEntry(cursor, *index, path)) RaiseTesError(native::N20146);
    return;
  }
  const TTesRecordID id = FRecords->RecordByOrdinal(cursor.Session, ordinal);
  FRecords->ReadRecord(cursor.Session, id, cursor.Buffer.data());
  cursor.Current = id;
}

int64_t TTesDiskTableData::GetRecNo(TTesTableCursor& cursor) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (cursor.Current.IsNone()) return -1;
  if (TTesBTreeRecordIndex* index = CurrentIndex(cursor)) {
    ReloadState(cursor.Session);
    TTesKeyPath path;
    switch (Locate(cursor, *index, path)) {
      case TPlace::None:
        return -1;
      case TPlace::OnCurrent:
        return index->PositionOfRecord(cursor.Session, path);
      case TPlace::AfterCurrent:
        // A record that is gone counts the entries before its place.
        return OnEntry(path) ? index->PositionOfRecord(cursor.Session, path) : FRecords->RecordCount();
    }
  }
  return FRecords->OrdinalOfRecord(cursor.Session, cursor.Current);
}

void TTesDiskTableData::VerifyRecordCount(int32_t session) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  ReloadState(session);
  FRecords->VerifyRecordCount(session);
}

void TTesDiskTableData::RebuildPageIndex() {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Change);
  std::lock_guard latch(FLatch);
  RequireOpen();
  constexpr int32_t session = kTesSystemSession;
  try {
    TTesDatabaseFreeSpaceManager& freeSpace = FDatabase.Pages().FreeSpace();
    FRecords->RebuildPageIndex(
        session, [&](int32_t pageNo) { return freeSpace.IsPageUsed(pageNo); }, FName);
    WriteMetadata(session);
    WriteState(session);
    FPages.CommitSession(session);
  } catch (...) {
    FPages.RollbackSession(session);
    throw;
  }
}

std::vector<std::string> TTesDiskTableData::CheckTable(int32_t session) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  ReloadState(session);
  return CheckTableParts(session, FName, *FRecords, *FPageIndex, *FIndexes);
}

bool TTesDiskTableData::GotoRecord(TTesTableCursor& cursor, const TTesRecordID& id) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  ReloadState(cursor.Session);
  if (id.IsNone() || !FRecords->RecordExists(cursor.Session, id)) return false;
  FRecords->ReadRecord(cursor.Session, id, cursor.Buffer.data());
  cursor.Current = id;
  RememberCurrent(cursor);
  return true;
}

// ---- index order ----

TTesRowReader TTesDiskTableData::RowReader() {
  return [this](int32_t s, TTesRowRef row, std::vector<TTesVariant>& values) {
    ReadRow(s, TTesRecordID{row.PageNo, row.Slot}, values);
  };
}

template <typename F>
void TTesDiskTableData::ForEachRecord(int32_t session, F&& visit) {
  std::vector<uint8_t> buffer = NewBuffer();
  FRecords->ForEachRecord(session, buffer.data(),
                          [&](const TTesRecordID& id) { visit(id, static_cast<const uint8_t*>(buffer.data())); });
}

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

// Index sets change only with the generation, so the tree found for a name is
// kept in the cursor's state until then.
TTesBTreeRecordIndex* TTesDiskTableData::CurrentIndex(TTesTableCursor& cursor) {
  if (cursor.IndexName.empty()) return nullptr;
  TTesDiskCursorState& state = StateOf(cursor);
  if (state.Resolved != nullptr && state.ResolvedGeneration == FGeneration && state.ResolvedName == cursor.IndexName) {
    return state.Resolved;
  }
  TTesBTreeRecordIndex* index = FIndexes->Find(cursor.IndexName);
  if (index == nullptr && FindTemporary(&cursor, cursor.IndexName) != nullptr) {
    index = FTemporaryIndexes->Find(cursor.IndexName);
  }
  if (index == nullptr) RaiseTesError(native::N10325, cursor.IndexName);
  state.Resolved = index;
  state.ResolvedName = cursor.IndexName;
  state.ResolvedGeneration = FGeneration;
  return index;
}

void TTesDiskTableData::RememberCurrent(TTesTableCursor& cursor) {
  if (cursor.IndexName.empty()) return;
  TTesDiskCursorState& state = StateOf(cursor);
  state.ValuesRecord = cursor.Current;
  // A copy of the record (into a buffer that is kept) costs less than its values,
  // which are needed only if the record goes while it is current.
  state.ValuesBuffer.assign(cursor.Buffer.begin(), cursor.Buffer.end());
  state.ValuesPending = true;
}

void TTesDiskTableData::KeepPath(TTesTableCursor& cursor, TTesBTreeRecordIndex& index, const TTesKeyPath& path) {
  TTesDiskCursorState& state = StateOf(cursor);
  state.Path = path;
  state.PathRecord = cursor.Current;
  state.PathIndex = &index;
  state.ChangeCount = index.ChangeCount();
  state.Generation = FGeneration;
  state.Stamp = FRecords->ChangeStamp();
}

// Where the cursor's current record stands in the index: on its entry (the kept
// path while nothing changed, else found again from the record's values), or,
// when the record is gone, where its entry was: the path is then on the entry
// after it (or past the last one).
TTesDiskTableData::TPlace TTesDiskTableData::Locate(TTesTableCursor& cursor, TTesBTreeRecordIndex& index,
                                                     TTesKeyPath& path) {
  if (cursor.Current.IsNone()) return TPlace::None;
  TTesDiskCursorState& state = StateOf(cursor);
  if (state.PathIndex == &index && state.PathRecord == cursor.Current && state.Generation == FGeneration &&
      state.ChangeCount == index.ChangeCount() && state.Stamp == FRecords->ChangeStamp() && !state.Path.Empty()) {
    path = state.Path;
    return TPlace::OnCurrent;
  }
  std::vector<uint8_t> buffer = NewBuffer();
  TTesNavigateRequest request;
  request.Direction = TTesNavigateDirection::Current;
  request.RecordID = cursor.Current;
  request.Buffer = buffer.data();
  if (FRecords->NavigateRecord(cursor.Session, request) == nrFound) {
    state.ValuesRecord = cursor.Current;
    state.Values = IndexValues(buffer.data());
    state.ValuesPending = false;
  } else if (state.ValuesRecord != cursor.Current) {
    return TPlace::None;
  } else if (state.ValuesPending) {
    if (state.ValuesBuffer.size() != buffer.size()) return TPlace::None;
    state.Values = IndexValues(state.ValuesBuffer.data());
    state.ValuesPending = false;
  } else if (state.Values.empty()) {
    return TPlace::None;
  }
  if (index.FindEntry(cursor.Session, state.Values, cursor.Current, path) == TTesSearchResult::Found) {
    KeepPath(cursor, index, path);
    return TPlace::OnCurrent;
  }
  return TPlace::AfterCurrent;
}

// Makes the record of the entry at the path current; false when this session
// cannot see it (an entry of another session's uncommitted insert).
bool TTesDiskTableData::TakeEntry(TTesTableCursor& cursor, TTesBTreeRecordIndex& index, const TTesKeyPath& path) {
  return TakeRecord(cursor, index, path, index.RecordIDAt(cursor.Session, path));
}

bool TTesDiskTableData::TakeRecord(TTesTableCursor& cursor, TTesBTreeRecordIndex& index, const TTesKeyPath& path,
                                   const TTesRecordID& id) {
  TTesNavigateRequest request;
  request.Direction = TTesNavigateDirection::Current;
  request.RecordID = id;
  request.Buffer = cursor.Buffer.data();
  if (FRecords->NavigateRecord(cursor.Session, request) != nrFound) return false;
  cursor.Current = id;
  KeepPath(cursor, index, path);
  RememberCurrent(cursor);
  return true;
}

TTesGetRecordResult TTesDiskTableData::GetIndexRecord(TTesTableCursor& cursor, TTesBTreeRecordIndex& index,
                                                      TTesNavigateDirection direction) {
  const int32_t session = cursor.Session;
  TTesKeyPath path;
  bool found = false;
  bool forward = true;
  switch (direction) {
    case TTesNavigateDirection::Current: {
      if (cursor.Current.IsNone()) return grNone;
      TTesNavigateRequest request;
      request.Direction = TTesNavigateDirection::Current;
      request.RecordID = cursor.Current;
      request.Buffer = cursor.Buffer.data();
      if (FRecords->NavigateRecord(session, request) != nrFound) return grNone;
      RememberCurrent(cursor);
      return grFound;
    }
    case TTesNavigateDirection::First:
      found = index.First(session, path);
      break;
    case TTesNavigateDirection::Last:
      found = index.Last(session, path);
      forward = false;
      break;
    case TTesNavigateDirection::Next:
      switch (Locate(cursor, index, path)) {
        case TPlace::None:
          if (cursor.Current.IsNone() && StateOf(cursor).PastEnd) return grNone;
          found = index.First(session, path);
          break;
        case TPlace::OnCurrent:
          found = index.Next(session, path);
          break;
        case TPlace::AfterCurrent:
          found = OnEntry(path);
          break;
      }
      break;
    case TTesNavigateDirection::Prior:
      forward = false;
      if (Locate(cursor, index, path) == TPlace::None) {
        found = index.Last(session, path);
      } else {
        found = index.Prior(session, path);
      }
      break;
  }
  while (found) {
    const TTesRecordID id = index.RecordIDAt(session, path);
    if (!Judged(cursor, index, id, false) && TakeRecord(cursor, index, path, id)) break;
    found = forward ? index.Next(session, path) : index.Prior(session, path);
  }
  return found ? grFound : grNone;
}

bool TTesDiskTableData::Judged(TTesTableCursor& cursor, const TTesBTreeRecordIndex& index, const TTesRecordID& id,
                               bool accepted) {
  const TTesDiskCursorState& state = StateOf(cursor);
  if (state.JudgedIndex != &index || state.JudgedGeneration != FGeneration ||
      state.JudgedStamp != FRecords->ChangeStamp() || id.PageNo < 0) {
    return false;
  }
  const size_t number = static_cast<size_t>(id.PageNo) * static_cast<size_t>(FRecords->RecordsPerPage()) + id.Slot;
  const std::vector<bool>& judged = accepted ? state.Accepted : state.Refused;
  return number < judged.size() && judged[number];
}

bool TTesDiskTableData::IsKnownAccepted(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (cursor.Current.IsNone()) return false;
  ReloadState(cursor.Session);
  TTesBTreeRecordIndex* index = CurrentIndex(cursor);
  return index != nullptr && Judged(cursor, *index, cursor.Current, true);
}

void TTesDiskTableData::SetCurrentIndex(TTesTableCursor& cursor, const std::string& indexName) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (indexName.empty()) {
    cursor.IndexName.clear();
    return;
  }
  std::string name;
  if (const TTesIndexDef* stored = FMetadata->IndexDefs().Find(indexName)) {
    name = stored->Name();
  } else if (const TTemporaryIndex* temporary = FindTemporary(&cursor, indexName)) {
    name = temporary->Def.Name();
  } else {
    RaiseTesError(native::N10325, indexName);
  }
  ReloadState(cursor.Session);
  cursor.IndexName = name;
  TTesKeyPath path;
  Locate(cursor, *CurrentIndex(cursor), path);
}

bool TTesDiskTableData::FindKey(TTesTableCursor& cursor, const std::vector<TTesVariant>& values) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (cursor.IndexName.empty()) RaiseTesError(native::N20258);
  ReloadState(cursor.Session);
  TTesBTreeRecordIndex& index = *CurrentIndex(cursor);
  const auto& columns = index.RecordKeyRef().Columns();
  TTesRecordValues search(static_cast<size_t>(FMetadata->FieldDefs().Count()));
  std::vector<int32_t> partialLengths(columns.size(), -1);
  for (size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    search[static_cast<size_t>(columns[i].FieldNo)] = values[i];
    partialLengths[i] = 0;
  }
  TTesRecordID id;
  TTesKeyPath path;
  bool found = index.FindKey(cursor.Session, search, partialLengths, TTesSearchDirection::First, id, path);
  while (found && !TakeEntry(cursor, index, path)) found = index.Next(cursor.Session, path);
  StateOf(cursor).PastEnd = !found;
  if (!found) {
    cursor.Current = TTesRecordID{};
    return false;
  }
  return index.EntryMatches(cursor.Session, search, partialLengths, path);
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
                                        const std::function<bool(const uint8_t*)>* accepts,
                                        std::vector<bool>* refused, std::vector<bool>* acceptedRecords) {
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

void TTesDiskTableData::SessionEnded(int32_t session, bool rolledBack) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  if (!IsOpen()) return;
  ++FGeneration;
  FIndexes->NoteChanged();
  if (!rolledBack) return;
  ReloadState(session);
  RebuildTemporaryIndexes(session);
}

}  // namespace engine
