// TTesDiskTableData's lifecycle and records (see DiskTableData.h): creating,
// opening, closing, dropping, emptying and renaming a table, the managers kept
// between opens, the table's state and metadata files, and inserting, updating
// and deleting records with their index entries. Navigation is in
// DiskTableCursor.cpp, index DDL in DiskTableIndexes.cpp.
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
#include "engine/storage/blobs/CompressedBlobStream.h"
#include "platform/core/Collation.h"
#include "platform/core/Format.h"

namespace engine {

using namespace internal;

// Only stores what it is given. The managers come into being in CreateTable or OpenTable, and
// until then the table counts as not open.
TTesDiskTableData::TTesDiskTableData(TTesDiskDatabaseData& database, std::string name,
                                     std::function<bool(int32_t)> inTransaction)
    : FDatabase(database), FPages(database.Pages()), FName(std::move(name)), FInTransaction(std::move(inTransaction)) {}

// Frees everything, the managers kept aside after the last close included.
TTesDiskTableData::~TTesDiskTableData() { FreeManagers(); }

// The record manager doubles as the sign of an open table: FreeManagers resets it and
// CreateManagers or ReuseKeptManagers sets it.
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

// Gives one value for each field, by field number. BLOB fields keep an empty variant in their
// slot, so the numbering stays intact.
std::vector<TTesVariant> TTesDiskTableData::Values(const uint8_t* buffer) const {
  const TTesRecordLayout& layout = Layout();
  std::vector<TTesVariant> values(static_cast<size_t>(layout.FieldCount()));
  for (int32_t i = 0; i < layout.FieldCount(); ++i) {
    if (!layout.Field(i).IsBlob()) values[static_cast<size_t>(i)] = layout.FieldValue(buffer, i);
  }
  return values;
}

// The buffer has the size of a record in memory, not on disk, and is initialised by the layout, so
// it can be handed to the record functions at once.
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
  // Not even one record fits on a page, so the table cannot be stored with this layout.
  if (perPage == 0) RaiseTesError(native::N20174);
  // Built from the bottom up: the page index refers to the page tree, and the record manager to
  // the page index. FreeManagers takes them down in the opposite order.
  FPageTree = std::make_unique<TTesBTreeRecordPageIndex>(FPages, perPage, FMetadata->RecordPageIndexRoot());
  FPageIndex = std::make_unique<TTesRecordPageTree>(*FPageTree);
  FRecords = std::make_unique<TTesDiskRecordManager>(FPages, *FPageIndex, FLatch, FTableId);
  FRecords->SetLayout(layout);
  FIndexes = std::make_unique<TTesTableIndexes>(FPages, *FMetadata, RowReader());
  // Needs the definitions in FMetadata and the layout just set in FRecords. Until it has run,
  // IndexValues would fill in the wrong fields.
  NoteIndexedFields(nullptr);
  CreateBlobManager();
}

// A table without BLOB fields has no BLOB manager, and a null FBlobs is what the other methods
// test for. Run it again whenever the layout or the BLOB root changes.
void TTesDiskTableData::CreateBlobManager() {
  FBlobs.reset();
  if (!FRecords->Layout().HasBlobs()) return;
  FBlobs = std::make_unique<TTesDiskBlobManager>(FPages, FRecords->Layout(), FMetadata->FieldDefs(),
                                                 FMetadata->BlobPageIndexRoot());
}

// Has to run while the records still exist, because the references to the values are read from
// them. With keepRoot the tree is emptied but its root page stays, so the metadata need not
// change; otherwise the tree's pages are deleted too.
void TTesDiskTableData::DeleteAllBlobs(int32_t session, bool keepRoot) {
  if (!FBlobs) return;
  ForEachRecord(session,
                [&](const TTesRecordID&, const uint8_t* buffer) { FBlobs->DeleteRecordBlobs(session, buffer); });
  // No tree was created, so there are no pages of it to clear or delete.
  if (FBlobs->RootPage() == -1) return;
  TTesBTreeBlobPageIndex tree(FPages, FBlobs->RootPage());
  if (keepRoot) {
    tree.ClearTree(session);
    return;
  }
  std::vector<int32_t> treePages;
  // The integrity check is used here for the list of pages it gathers. The pages are deleted only
  // after the walk is over, since the walk has to read them.
  tree.CheckIntegrity(session, &treePages);
  for (int32_t pageNo : treePages) FPages.DeletePage(session, pageNo);
}

std::vector<uint8_t> TTesDiskTableData::ReadBlobValue(int32_t session, const uint8_t* buffer, int32_t fieldNo) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (!FBlobs || !FRecords->Layout().Field(fieldNo).IsBlob()) {
    RaiseTesError(native::N30047, BaseTypeName(FRecords->Layout().Field(fieldNo).BaseType));
  }
  return FBlobs->ReadValue(session, buffer, fieldNo);
}

// The value is attached to the record buffer with the cursor as its owner. InsertRecord or
// UpdateRecord stores it with the record, and CloseTable releases whatever was never stored.
void TTesDiskTableData::SetBlobValue(TTesTableCursor& cursor, uint8_t* buffer, int32_t fieldNo,
                                     const std::vector<uint8_t>& bytes) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (!FBlobs || !FRecords->Layout().Field(fieldNo).IsBlob()) {
    RaiseTesError(native::N30047, BaseTypeName(FRecords->Layout().Field(fieldNo).BaseType));
  }
  FBlobs->SetBlobFromBytes(buffer, fieldNo, bytes, &cursor);
}

TTesBlobFieldSettings TTesDiskTableData::BlobSettings(int32_t fieldNo) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (!FBlobs || !FRecords->Layout().Field(fieldNo).IsBlob()) {
    RaiseTesError(native::N30047, BaseTypeName(FRecords->Layout().Field(fieldNo).BaseType));
  }
  return FBlobs->Settings(fieldNo);
}

// Returns the value as it is stored, without decoding it. A null field gives an empty stored value
// and is not looked up.
TTesStoredBlob TTesDiskTableData::ReadStoredBlob(int32_t session, const uint8_t* buffer, int32_t fieldNo) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (!FBlobs || !FRecords->Layout().Field(fieldNo).IsBlob()) {
    RaiseTesError(native::N30047, BaseTypeName(FRecords->Layout().Field(fieldNo).BaseType));
  }
  if (TTesRecordLayout::IsNull(buffer, fieldNo)) return {};
  return FBlobs->ReadBlob(session, buffer, fieldNo);
}

// The counterpart of ReadStoredBlob: takes a value that is already encoded and, like SetBlobValue,
// leaves it with the cursor until the record is written.
void TTesDiskTableData::SetStoredBlob(TTesTableCursor& cursor, uint8_t* buffer, int32_t fieldNo,
                                      TTesStoredBlob stored) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (!FBlobs || !FRecords->Layout().Field(fieldNo).IsBlob()) {
    RaiseTesError(native::N30047, BaseTypeName(FRecords->Layout().Field(fieldNo).BaseType));
  }
  FBlobs->SetBlobFromStored(buffer, fieldNo, std::move(stored), &cursor);
}

// Does not require an open table, so a buffer can still be handed in after the managers are gone;
// the call then does nothing.
void TTesDiskTableData::FreeBlobs(TTesTableCursor&, uint8_t* buffer) {
  std::lock_guard latch(FLatch);
  if (FBlobs) FBlobs->FreeBuffer(buffer);
}

// Resets users before what they use: indexes and BLOBs before the records, records before the page
// index and its tree, and the metadata last. Keep this order when adding a manager. It may be
// called on a table that is already closed.
void TTesDiskTableData::FreeManagers() noexcept {
  ForgetState();
  FKept.reset();
  FOpenedStream.clear();
  FTemporaryOwners.clear();
  FTemporaryIndexes.reset();
  FIndexes.reset();
  FBlobs.reset();
  FRecords.reset();
  FPageIndex.reset();
  FPageTree.reset();
  FStateFile.reset();
  FMetadataFile.reset();
  FMetadata.reset();
}

// Called when the last cursor closes. It sets the managers aside so that the next open can skip
// reading and building them, provided the definitions prove to be the same then.
void TTesDiskTableData::KeepManagers() noexcept {
  // An empty stream means that the metadata was written since the open, or that no open was
  // completed. There is then nothing to compare the definitions with later, so the managers are
  // not worth keeping.
  if (FOpenedStream.empty() || !FRecords) {
    FreeManagers();
    return;
  }
  auto kept = std::make_unique<TKeptManagers>();
  // Taken before the moves below, because it asks both files for their start pages.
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
  // Clears what was not moved, such as the BLOB manager and the temporary indexes. It also resets
  // FKept, which is why the new set is stored only afterwards.
  FreeManagers();
  FKept = std::move(kept);
}

// Puts the kept managers back in place if they still fit the table's entry and definitions. On
// false OpenTable builds new ones.
bool TTesDiskTableData::ReuseKeptManagers(const TTesTableEntry& entry, int32_t session) {
  if (!FKept) return false;
  // Moved into a local first, so that each return of false below also destroys the kept set. It
  // gets one chance only.
  std::unique_ptr<TKeptManagers> kept = std::move(FKept);
  const TTesTableEntry& was = kept->Entry;
  // The name may by now belong to a table that was dropped and created again, which shows in
  // another id or other start pages.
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
  // Compares the whole metadata stream byte for byte, so a change of any definition, however
  // small, leads to new managers.
  if (!unchanged && kept->MetadataFile->ReadAll(session, FDatabase.MultiUser()) != kept->Stream) return false;
  // From here on nothing is compared any more. The generation noted is the one read before the
  // stream, so a change made during the read shows up as a difference at the next open.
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
  // The BLOB manager is not among the kept ones. It is built again from the layout and metadata
  // just restored.
  CreateBlobManager();
  // Commits and rollbacks while the managers were aside were not told to them.
  ++FGeneration;
  // The trees must not rely on anything they remember either, since SessionEnded returns early
  // while the table is closed and never reaches them.
  FIndexes->NoteChanged();
  // No temporary index outlives the last cursor, and the definitions are the
  // ones the fields were noted from.
  FIndexedFields = kept->IndexedFields;
  FOpenedIndexedFields = std::move(kept->IndexedFields);
  return true;
}

// Wraps the decompressor so that opening the same table again need not unpack the same metadata
// again. It remembers one pair, the last packed bytes and their plain form, in FInflated, which
// the compressors made here share.
TTesContentCompressor TTesDiskTableData::MemoisingCompressor() {
  TTesContentCompressor compressor = MetadataFileCompressor();
  auto inflate = compressor.Decompress;
  compressor.Decompress = [inflate, memo = FInflated](uint8_t algorithm, const uint8_t* data, size_t count,
                                                      size_t uncompressed, std::vector<uint8_t>& out) {
    // The sizes are compared first, which is cheap and also keeps std::equal from reading past the
    // end of the remembered bytes.
    if (memo->Packed.size() == count && memo->Plain.size() == uncompressed &&
        std::equal(data, data + count, memo->Packed.begin())) {
      out = memo->Plain;
      return true;
    }
    // A failed decompression returns before the memo is touched, so the memo holds only results
    // that were produced successfully.
    if (!inflate || !inflate(algorithm, data, count, uncompressed, out)) return false;
    memo->Packed.assign(data, data + count);
    memo->Plain = out;
    return true;
  };
  return compressor;
}

// The values the indexes need of a stored row.
void TTesDiskTableData::ReadRow(int32_t session, const TTesRecordID& id, std::vector<TTesVariant>& values) {
  // FScratch is shared by all row reads of this table. Its content lasts only until the next
  // ReadRow, so the values are taken out of it before returning.
  FScratch.resize(static_cast<size_t>(FRecords->Layout().MemoryRecordSize()));
  FRecords->ReadRecord(session, id, FScratch.data());
  values = IndexValues(FScratch.data());
}

// The vector has a slot for each field but only indexed fields are filled. With 6 fields and
// indexes on fields 1 and 4, slots 1 and 4 hold values and the others stay empty. This spares
// decoding fields no index asks for.
std::vector<TTesVariant> TTesDiskTableData::IndexValues(const uint8_t* buffer) const {
  const TTesRecordLayout& layout = FRecords->Layout();
  std::vector<TTesVariant> values(static_cast<size_t>(layout.FieldCount()));
  for (int32_t fieldNo : FIndexedFields) values[static_cast<size_t>(fieldNo)] = layout.FieldValue(buffer, fieldNo);
  return values;
}

// Gathers the fields used by stored indexes, by temporary ones and by one that is about to be
// added. Pass that last one as coming before its tree is filled, or its columns would be missing
// from IndexValues.
void TTesDiskTableData::NoteIndexedFields(const TTesIndexDef* coming) {
  // Every table open comes here: a sorted vector, not a set of nodes.
  std::vector<int32_t> fields;
  auto add = [&](const TTesIndexDef& def) {
    for (const TTesIndexColumn& column : def.Columns()) {
      const int32_t fieldNo = FMetadata->FieldDefs().IndexOf(column.FieldName);
      // A column whose field is not found, or is a BLOB, is left out. IndexValues can therefore
      // decode every field in the list.
      if (fieldNo >= 0 && !FRecords->Layout().Field(fieldNo).IsBlob()) fields.push_back(fieldNo);
    }
  };
  for (int i = 0; i < FMetadata->IndexDefs().Count(); ++i) add(FMetadata->IndexDefs()[i]);
  for (const TTemporaryIndex& index : FTemporaryOwners) add(index.Def);
  if (coming != nullptr) add(*coming);
  std::sort(fields.begin(), fields.end());
  // unique removes only neighbouring equals, hence the sort before it. Indexes on fields (3, 1)
  // and (1, 5) give 3, 1, 1, 5, then 1, 1, 3, 5, and finally 1, 3, 5.
  fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
  FIndexedFields = std::move(fields);
}

// Run after a change to the rows and before the commit, so that count, stamp and counters reach
// the file together with the rows they describe.
void TTesDiskTableData::WriteState(int32_t session) { WriteStateOf(session, *FMetadata, *FRecords); }

// Takes the metadata and records as arguments because RestructureTable writes the new table's
// state while the old managers are still the table's own.
void TTesDiskTableData::WriteStateOf(int32_t session, const TTesTableMetadata& metadata,
                                     const TTesDiskRecordManager& records) {
  TTesTableState state;
  state.AutoIncValues = metadata.AutoIncCounters();
  // The file holds one counter for each field, so that a counter's index is its field number.
  // Fields that do not count get 0.
  state.AutoIncValues.resize(static_cast<size_t>(metadata.FieldDefs().Count()), 0);
  for (int i = 0; i < metadata.FieldDefs().Count(); ++i) {
    if (!metadata.FieldDefs()[i].IsAutoInc()) state.AutoIncValues[static_cast<size_t>(i)] = 0;
  }
  state.ChangeStamp = records.ChangeStamp();
  state.RecordCount = static_cast<uint32_t>(records.RecordCount());
  const std::vector<uint8_t> bytes = state.Encode();
  // The remembered state is dropped before the write, so that it is not trusted afterwards even if
  // the write fails halfway.
  ForgetState();
  FStateFile->WriteFile(session, bytes.data(), 0, 0, static_cast<int32_t>(bytes.size()));
  // Notes our own stamp as seen. Otherwise ReloadState would take this change for one made by
  // another process and rebuild the temporary indexes.
  FSeenStamp = state.ChangeStamp;
  FSeenStampValid = true;
}

void TTesDiskTableData::WriteMetadata(int32_t session) {
  // Whether the write sticks is up to the session: the managers are rebuilt at
  // the next open after the last close.
  FOpenedStream.clear();
  // The roots of the trees are part of this stream, so they must be set in FMetadata before the
  // call.
  const std::vector<uint8_t> stream = FMetadata->WriteMetadata();
  FMetadataFile->WriteFile(session, stream.data(), kMetadataLevel, MetadataCompressionAlgorithm,
                           static_cast<int32_t>(stream.size()));
}

// Brings the counters, record count and change stamp in memory to what this session sees in the
// state file. Operations call it before they rely on any of these, and it may be called with the
// latch already held.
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
    // Marked invalid before the read, so that an error in reading or decoding cannot leave a
    // half-filled memo that looks good.
    memo.Valid = false;
    // Read before the file: if something is committed in between, the memo carries the older
    // generation and is read again next time.
    const uint64_t generation = FPages.ChangeGeneration();
    const std::vector<uint8_t> bytes = FStateFile->ReadAll(session, FDatabase.MultiUser());
    memo.State = TTesTableState::Decode(bytes.data(), bytes.size(), fieldCount);
    memo.Session = session;
    memo.Generation = generation;
    memo.FieldCount = fieldCount;
    // Where other processes may write, the memo serves this one call only, because the page
    // generation does not report their changes.
    memo.Valid = keep;
  }
  const TTesTableState& state = memo.State;
  // The counters are set on each call, also when the memo was used, because an operation that
  // failed may have advanced the ones in memory.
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
  // Updated after the comparison above and before the rebuild below, so the same change is not
  // noticed a second time. On the first load no stamp has been seen yet and nothing counts as
  // changed elsewhere.
  FSeenStamp = state.ChangeStamp;
  FSeenStampValid = true;
  if (changedElsewhere) {
    ++FGeneration;
    FIndexes->NoteChanged();
    RebuildTemporaryIndexes(session);
  }
}

// Inside a transaction the work stays pending, and the commit is left to the end of that
// transaction. Without an FInTransaction callback the session always commits here.
void TTesDiskTableData::CommitUnlessInTransaction(int32_t session) {
  if (FInTransaction && FInTransaction(session)) return;
  FPages.CommitSession(session);
}

// The same rule for taking back: within a transaction nothing is rolled back here, because that
// would also undo the session's earlier operations.
void TTesDiskTableData::RollbackUnlessInTransaction(int32_t session) {
  if (FInTransaction && FInTransaction(session)) return;
  FPages.RollbackSession(session);
}

// Runs a record operation in the cursor's session: the state as the session sees
// it first; outside a transaction a failure takes back everything the operation
// wrote and the counters return to the committed state.
void TTesDiskTableData::CheckDefinitionsCurrent(int32_t session) {
  // Reading the definitions is costly, so it is left out when no other process shares the store,
  // when there is no opened stream to compare with, or when this generation has been checked
  // already.
  if (AloneOnTheStore() || FOpenedStream.empty() || FDefinitionsGeneration == FPages.ChangeGeneration()) return;
  const uint64_t generation = FPages.ChangeGeneration();
  // The managers in memory were built from FOpenedStream. If the file now says otherwise, they no
  // longer describe the table, and the operation stops with an error.
  if (FMetadataFile->ReadAll(session, FDatabase.MultiUser()) != FOpenedStream) RaiseTesError(native::N20924, FName);
  FDefinitionsGeneration = generation;
}

// Builds the new table completely in the system session and makes it known by its entry at the
// end. The cursor is not opened; that takes a separate OpenTable.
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
    FMetadataFile =
        std::make_unique<TTesInternalDBTransactedAccessFile>(FPages, ptTableMetaData, MetadataFileCompressor());
    ForgetState();
    FStateFile = std::make_unique<TTesInternalDBTransactedAccessFile>(FPages, ptTableMostUpdated);
    FMetadataFile->CreateInternalFile(session);
    FStateFile->CreateInternalFile(session);
    // The managers exist before their trees do: the roots are created through them below and then
    // noted in the metadata.
    CreateManagers(session);
    WriteState(session);
    FMetadata->SetRecordPageIndexRoot(FPageTree->CreateTree(session));
    if (FBlobs) FMetadata->SetBlobPageIndexRoot(FBlobs->CreateRoot(session));
    FIndexes->CreateRoots(session, *FMetadata);
    // Comes after the three kinds of roots have been set, since the stream written here is where
    // later opens find them.
    WriteMetadata(session);
    FDatabase.AddTableEntry(FTableId, FName, FMetadataFile->StartPageNo(), FStateFile->StartPageNo(), FLocksPage);
  } catch (...) {
    FPages.RollbackSession(session);
    // The page it named went with the rollback, so the number must not be used again.
    FLocksPage = -1;
    FreeManagers();
    throw;
  }
  // The table is attached by OpenTable; until then its managers are not kept.
  FreeManagers();
}

// The first cursor loads the managers, reusing kept ones if possible, and later cursors share
// them. Each cursor then takes its own table lock and gets its own buffer and index state.
void TTesDiskTableData::OpenTable(TTesTableCursor& cursor) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  // Opening guards against another process's definition changes; under the
  // single-user hold there is none (readers without the hold still lock).
  TTablesLockScope tablesLock(FDatabase, !FLatch.Busy() && !FDatabase.HoldsSingleUser());
  // Others already have the table open in shared mode, so an exclusive open is refused before
  // anything is loaded or locked.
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
        FMetadataFile =
            std::make_unique<TTesInternalDBTransactedAccessFile>(FPages, ptTableMetaData, MemoisingCompressor());
        ForgetState();
        FStateFile = std::make_unique<TTesInternalDBTransactedAccessFile>(FPages, ptTableMostUpdated);
        FMetadataFile->OpenInternalFile(entry.MetadataPage);
        FStateFile->OpenInternalFile(entry.StatePage);
        // Noted before the read for the sake of ReuseKeptManagers: a change that comes in during
        // the read then makes the stream count as possibly outdated.
        const uint64_t generation = FPages.ChangeGeneration();
        std::vector<uint8_t> stream = FMetadataFile->ReadAll(cursor.Session, FDatabase.MultiUser());
        FMetadata->ReadMetadata(stream.data(), stream.size());
        CreateManagers(cursor.Session);
        ReloadState(cursor.Session);
        // Kept only once everything has been built and loaded. A non-empty stream thus tells
        // KeepManagers that the open was complete.
        FOpenedStream = std::move(stream);
        FStreamSession = cursor.Session;
        FStreamGeneration = generation;
        // Taken before any temporary index exists, so the list fits the stored definitions alone
        // and can be reused at the next open.
        FOpenedIndexedFields = FIndexedFields;
      }
    } catch (...) {
      FreeManagers();
      throw;
    }
    FOpenExclusive = cursor.Exclusive;
  }
  const int mode = cursor.Exclusive ? kExclusiveLockMode : kOpenLockMode;
  // Session numbers below 0 lock as session 0. CloseTable uses the same rule, and the two must
  // agree or the lock would not be released.
  if (!FDatabase.LockTable(FName, std::max(cursor.Session, 0), mode, kTesOpenLockRetry)) {
    // With no other cursor open nobody would free the managers just loaded.
    if (FCursors.empty()) FreeManagers();
    if (cursor.Exclusive) RaiseTesError(native::N20208, FName);
    RaiseTesError(native::N20209, FName);
  }
  // The cursor is listed only after its lock has been granted, so an open that fails leaves no
  // trace of it in FCursors.
  FCursors.push_back(&cursor);
  cursor.Buffer = NewBuffer();
  cursor.Current = TTesRecordID{};
  cursor.State = std::make_unique<TTesDiskCursorState>();
}

// A cursor that is not in the list is ignored, so closing it a second time does nothing.
void TTesDiskTableData::CloseTable(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  auto found = std::find(FCursors.begin(), FCursors.end(), &cursor);
  if (found == FCursors.end()) return;
  FDatabase.UnlockTable(FName, std::max(cursor.Session, 0), cursor.Exclusive ? kExclusiveLockMode : kOpenLockMode);
  // Done while the index managers are still there and the cursor is still known as the owner.
  DropCursorTemporaryIndexes(cursor);
  // values the cursor's buffers were given and never stored go with it
  if (FBlobs) FBlobs->ReleaseOwner(&cursor);
  FCursors.erase(found);
  // The state holds pointers into the index sets, so it has to go before the managers are put
  // aside or freed.
  cursor.State.reset();
  if (FCursors.empty()) {
    KeepManagers();
    FOpenExclusive = false;
  }
}

// Deletes the table's pages and its entry in one commit of the system session. Only the calling
// cursor may have the table open, and it is closed on the way.
void TTesDiskTableData::DropTable(TTesTableCursor& cursor) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Change);
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (FCursors.size() > 1) RaiseTesError(native::N20017, FName);
  TTablesLockScope tablesLock(FDatabase);
  TTesTableBusyScope busy(FLatch);
  constexpr int32_t session = kTesSystemSession;
  try {
    // The order follows what each step needs: BLOB references are read from the records, and the
    // records are found through the page tree, whose own pages therefore go last.
    DeleteAllBlobs(session, false);
    FIndexes->DeleteAll(session);
    FRecords->DeleteAllRecords(session);
    // Page by page, for the reason TTesTableIndexes::DeleteAll gives.
    std::vector<int32_t> treePages;
    FPageTree->CheckIntegrity(session, &treePages);
    for (int32_t pageNo : treePages) FPages.DeletePage(session, pageNo);
    FMetadataFile->DeleteInternalFile(session);
    ForgetState();
    FStateFile->DeleteInternalFile(session);
    // A separate file object, because closing the cursor and freeing the managers must not take
    // away the means to delete the locks file.
    TTesInternalDBDirectAccessFile locks(FDatabase.Pages(), ptTableLocks);
    locks.OpenInternalFile(FLocksPage);
    // Gives back the table lock while the locks file still exists.
    CloseTable(cursor);
    // CloseTable may just have set the managers aside for another open. This throws them away,
    // since the table will not be there.
    FreeManagers();
    locks.DeleteInternalFile();
    // Commits the system session: the pages above go with the entry.
    FDatabase.DeleteTableEntry(FName);
  } catch (...) {
    FPages.RollbackSession(session);
    // If the failure came before the cursor was closed, the managers stay for it; after that
    // nobody uses them.
    if (FCursors.empty()) FreeManagers();
    throw;
  }
}

// Removes all rows but keeps the table's structure, its index roots and its open cursors. It runs
// in the cursor's session, so within a transaction it can be rolled back.
void TTesDiskTableData::EmptyTable(TTesTableCursor& cursor) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Change);
  std::lock_guard latch(FLatch);
  RequireOpen();
  InSession(cursor.Session, [&] {
    const int32_t fieldCount = FMetadata->FieldDefs().Count();
    // Counting starts again at each field's initial value. The new counters reach the file with
    // WriteState below.
    for (int32_t i = 0; i < fieldCount; ++i) {
      if (FMetadata->FieldDefs()[i].IsAutoInc())
        FMetadata->SetAutoIncCounter(i, FMetadata->FieldDefs()[i].InitialValue());
    }
    // Key by key, so that the index roots (kept in the metadata) stay where they
    // are and a rollback needs nothing but the session's pages.
    TTesNavigateRequest request;
    request.Direction = TTesNavigateDirection::First;
    std::vector<uint8_t> buffer = NewBuffer();
    request.Buffer = buffer.data();
    while (FRecords->NavigateRecord(cursor.Session, request) == nrFound) {
      FIndexes->Delete(cursor.Session, IndexValues(buffer.data()), RowOf(request.RecordID));
      // RecordID still holds the row just handled, and Next goes on from there. The rows
      // themselves are deleted only after the loop, so that this walk is not disturbed.
      request.Direction = TTesNavigateDirection::Next;
    }
    // Must come before the records are deleted, because they hold the references. The root is
    // kept, as the index roots are.
    DeleteAllBlobs(cursor.Session, true);
    FRecords->DeleteAllRecords(cursor.Session);
    if (FTemporaryIndexes) FTemporaryIndexes->Clear(cursor.Session);
    WriteState(cursor.Session);
    CommitUnlessInTransaction(cursor.Session);
  });
  // Reached only when the whole operation succeeded; after an error the cursor keeps its record.
  cursor.Current = TTesRecordID{};
}

// Works on an open or a closed table. With one cursor open that cursor is taken to be the
// caller's, and more than one is refused.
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
  // Follows the entry, so that a rename that throws leaves the object under its old name.
  FName = newName;
}

// Changes a table's definitions by building a second set of trees and records in the same files,
// converting row by row, deleting the old pages and committing once. Only then do the new managers
// replace the old ones.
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
  // The id stays the same. The state and metadata files are rewritten in place too, so the table's
  // entry does not change.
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
  // The new table's rows have another size and layout, so reading them must not go through
  // FScratch, which belongs to the old one.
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
    // This row reader refers to local variables and is good only until the method returns. That is
    // why a new index manager with the table's own reader is made after the commit.
    tableIndexes = std::make_unique<TTesTableIndexes>(
        FPages, *metadata, [&](int32_t s, TTesRowRef row, std::vector<TTesVariant>& values) {
          records->ReadRecord(s, TTesRecordID{row.PageNo, row.Slot}, scratch.data());
          values = valuesOf(scratch.data());
        });
    tableIndexes->CreateRoots(session, *metadata);
    // BLOB values stay in their pages: the new records take over the references
    // the conversion carries, the values of dropped columns are deleted
    const bool oldBlobs = FBlobs != nullptr;
    // a table that gains its first BLOB field gains a store of its own
    std::unique_ptr<TTesBTreeBlobPageIndex> newBlobTree;
    std::unique_ptr<TTesBlobPages> newBlobStore;
    if (layout.HasBlobs()) {
      if (oldBlobs) {
        // The new table takes over the existing BLOB tree, root included, so values that do not
        // change stay on their pages.
        metadata->SetBlobPageIndexRoot(FBlobs->RootPage());
      } else {
        newBlobTree = std::make_unique<TTesBTreeBlobPageIndex>(FPages);
        metadata->SetBlobPageIndexRoot(newBlobTree->CreateTree(session));
        newBlobStore = std::make_unique<TTesBlobPages>(FPages, *newBlobTree);
      }
    }
    TTesBlobPages* blobStore = oldBlobs ? &FBlobs->Pages() : newBlobStore.get();
    // The two callbacks below read and write through these pointers, which the loop sets to the
    // old and the new row before each conversion.
    const uint8_t* oldRecord = nullptr;
    uint8_t* newRecord = nullptr;
    TRestructureBlobs blobs;
    blobs.ReadOld = [&](int32_t oldFieldNo) {
      // A null field and a table without BLOBs both read as no bytes.
      if (!oldBlobs || TTesRecordLayout::IsNull(oldRecord, oldFieldNo)) return std::vector<uint8_t>{};
      return FBlobs->ReadValue(session, oldRecord, oldFieldNo);
    };
    blobs.StoreNew = [&](int32_t newFieldNo, const std::vector<uint8_t>& bytes) {
      // The field starts as null and becomes a value only after the bytes have been stored. Empty
      // bytes therefore end up as null.
      TTesRecordLayout::SetNull(newRecord, newFieldNo, true);
      if (bytes.empty() || blobStore == nullptr) return;
      const TTesFieldDef& field = metadata->FieldDefs()[newFieldNo];
      const uint32_t blockSize =
          field.BlobBlockSize() > 0 ? static_cast<uint32_t>(field.BlobBlockSize()) : DefaultBlobBlockSize;
      const TTesStoredBlob stored = TTesCompressedBLOBStream::Encode(field.BlobCompressionAlgorithm(),
                                                                     field.BlobCompressionMode(), blockSize, bytes);
      uint8_t reference[TTesBlobReference::Size];
      blobStore->Store(session, stored).Encode(reference);
      layout.SetBlobReference(newRecord, newFieldNo, reference);
      TTesRecordLayout::SetNull(newRecord, newFieldNo, false);
    };
    TTesSequenceValues sequences;
    std::vector<uint8_t> converted(static_cast<size_t>(layout.MemoryRecordSize()));
    // Each row passes through the same steps: convert, store BLOBs again where settings changed,
    // fill counters, check constraints, insert the record, add its index entries, and delete the
    // old values it no longer uses.
    ForEachRecord(session, [&](const TTesRecordID&, const uint8_t* buffer) {
      layout.InitMemoryRecord(converted.data());
      oldRecord = buffer;
      newRecord = converted.data();
      convert(buffer, layout, converted.data(), blobs);
      if (oldBlobs) ReencodeCarriedBlobs(session, buffer, metadata->FieldDefs(), layout, converted.data());
      // Comes after the conversion, so that it works on the converted values, and before the index
      // values are taken, so that keys contain the numbers it assigns.
      metadata->FillAutoIncValues(sequences, converted.data());
      const std::vector<TTesVariant> values = valuesOf(converted.data());
      // The new indexes hold just the rows converted so far. Of two rows with the same unique key
      // the first goes in and the second fails here, which undoes the whole restructure.
      metadata->CheckConstraints(converted.data(), [&](const TTesIndexDef& index, const uint8_t*) {
        return tableIndexes->KeyExists(session, index.Name(), values, TTesRowRef{});
      });
      TTesRecordID id;
      if (!records->InsertRecord(session, converted.data(), id)) CheckRecordResult(trrAddError);
      tableIndexes->Insert(session, values, RowOf(id));
      if (oldBlobs) {
        std::vector<TTesBlobReference> carried;
        for (int32_t f = 0; f < layout.FieldCount(); ++f) {
          if (!layout.Field(f).IsBlob() || TTesRecordLayout::IsNull(converted.data(), f)) continue;
          uint8_t bytes[TTesBlobReference::Size];
          layout.BlobReference(converted.data(), f, bytes);
          carried.push_back(TTesBlobReference::Decode(bytes));
        }
        // With old references A and B and a new record that carries only A, B is deleted. A value
        // stored again under new settings has a new reference, so its old one is deleted here as
        // well.
        for (const TTesBlobReference& reference : FBlobs->References(buffer)) {
          const bool kept = std::any_of(carried.begin(), carried.end(), [&](const TTesBlobReference& r) {
            return r.PageNo == reference.PageNo && r.Id == reference.Id;
          });
          if (!kept) FBlobs->Pages().Delete(session, reference);
        }
      }
    });
    // The last BLOB field was dropped. The loop has deleted the values, and what is left is the
    // tree that located them.
    if (oldBlobs && !layout.HasBlobs()) {
      TTesBTreeBlobPageIndex blobTree(FPages, FBlobs->RootPage());
      std::vector<int32_t> blobTreePages;
      blobTree.CheckIntegrity(session, &blobTreePages);
      for (int32_t pageNo : blobTreePages) FPages.DeletePage(session, pageNo);
    }
    // The old table's pages go with the same commit.
    FIndexes->DeleteAll(session);
    FRecords->DeleteAllRecords(session);
    std::vector<int32_t> treePages;
    FPageTree->CheckIntegrity(session, &treePages);
    for (int32_t pageNo : treePages) FPages.DeletePage(session, pageNo);
    // The old state and metadata files are written with the new table's content, so the commit
    // switches everything at once.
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
    // Index pointers and paths kept by the cursor refer to the managers that were just replaced,
    // and the new generation makes them invalid.
    ++FGeneration;
    throw;
  }
  ForgetState();
  FOpenedStream.clear();
  // Temporary indexes point at rows of the old table by page and slot, and none of those exist any
  // more. They go before the managers are swapped.
  DropCursorTemporaryIndexes(cursor);
  FMetadata = std::move(metadata);
  // The objects stay where they are in memory and only their owner changes, so the references the
  // record manager holds to the page index and its tree remain good.
  FPageTree = std::move(pageTree);
  FPageIndex = std::move(pageIndex);
  FRecords = std::move(records);
  FIndexes = std::make_unique<TTesTableIndexes>(FPages, *FMetadata, RowReader());
  NoteIndexedFields(nullptr);
  CreateBlobManager();
  ++FGeneration;
  // The old buffer has the old layout's size and the old record ids mean nothing now, so the
  // cursor starts afresh.
  cursor.Buffer = NewBuffer();
  cursor.Current = TTesRecordID{};
  cursor.State = std::make_unique<TTesDiskCursorState>();
  // An index that did not survive the change, a temporary one included, leaves the cursor in
  // record order.
  if (!cursor.IndexName.empty() && FMetadata->IndexDefs().Find(cursor.IndexName) == nullptr) cursor.IndexName.clear();
  ReloadState(cursor.Session);
}

// A carried reference whose new field stores its values under other settings
// (algorithm, and for a compressed field its mode or block size) is stored
// again under the new ones; the old value is deleted with the references the
// new record does not carry.
void TTesDiskTableData::ReencodeCarriedBlobs(int32_t session, const uint8_t* oldRecord, const TTesFieldDefs& fields,
                                             const TTesRecordLayout& layout, uint8_t* newRecord) {
  // Layout() is still the old table's here, because the swap happens only after the commit.
  const TTesRecordLayout& oldLayout = Layout();
  for (int32_t f = 0; f < layout.FieldCount(); ++f) {
    if (!layout.Field(f).IsBlob() || TTesRecordLayout::IsNull(newRecord, f)) continue;
    uint8_t bytes[TTesBlobReference::Size];
    layout.BlobReference(newRecord, f, bytes);
    const TTesBlobReference carried = TTesBlobReference::Decode(bytes);
    if (!carried.HasValue()) continue;
    int32_t from = -1;
    // Finds the old field the value came from by comparing page and id. The field numbers cannot
    // be used, since columns may have moved.
    for (int32_t g = 0; g < oldLayout.FieldCount() && from < 0; ++g) {
      if (!oldLayout.Field(g).IsBlob() || TTesRecordLayout::IsNull(oldRecord, g)) continue;
      uint8_t old[TTesBlobReference::Size];
      oldLayout.BlobReference(oldRecord, g, old);
      const TTesBlobReference reference = TTesBlobReference::Decode(old);
      if (reference.PageNo == carried.PageNo && reference.Id == carried.Id) from = g;
    }
    // No old field holds this reference, so the conversion has just stored the value, already
    // under the new settings.
    if (from < 0) continue;
    const TTesBlobFieldSettings& was = FBlobs->Settings(from);
    const TTesFieldDef& field = fields[f];
    TTesBlobFieldSettings now;
    now.Algorithm = field.BlobCompressionAlgorithm();
    now.Mode = field.BlobCompressionMode();
    now.BlockSize = field.BlobBlockSize() > 0 ? static_cast<uint32_t>(field.BlobBlockSize()) : DefaultBlobBlockSize;
    // For algorithm 0 mode and block size do not matter: two such fields with different block
    // sizes count as the same, and the value stays where it is.
    const bool same = was.Algorithm == now.Algorithm &&
                      (now.Algorithm == 0 || (was.Mode == now.Mode && was.BlockSize == now.BlockSize));
    if (same) continue;
    const std::vector<uint8_t> plain =
        TTesCompressedBLOBStream::Decode(was.Algorithm, FBlobs->Pages().Load(session, carried));
    const TTesStoredBlob stored = TTesCompressedBLOBStream::Encode(now.Algorithm, now.Mode, now.BlockSize, plain);
    FBlobs->Pages().Store(session, stored).Encode(bytes);
    // The new record now refers to the new copy, which is how the caller notices that the old
    // value is no longer carried.
    layout.SetBlobReference(newRecord, f, bytes);
  }
}

// Keys are looked up in the stored indexes, passing over the row named by except. An update names
// its own row there, or it would collide with itself, while an insert names none.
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
    // Comes first, because constraints and index keys must see the numbers that will be stored.
    FMetadata->FillAutoIncValues(cursor.Sequences, buffer);
    const std::vector<TTesVariant> values = IndexValues(buffer);
    // Checked before the first page is written, so the usual refusals cost no undoing.
    CheckConstraints(cursor.Session, buffer, TTesRecordID{}, values);
    // The values go in before the record, because the record is stored with the references this
    // puts into the buffer.
    if (FBlobs) FBlobs->StoreRecordBlobs(cursor.Session, buffer);
    TTesRecordID id;
    // A record that could not be added is reported as false, not as an error, so the BLOBs written
    // above and the advanced counters are taken back here by hand.
    if (!FRecords->InsertRecord(cursor.Session, buffer, id)) {
      RollbackUnlessInTransaction(cursor.Session);
      ReloadState(cursor.Session);
      return false;
    }
    // The entries point at the row's page and slot, which are known only once the record is in.
    FIndexes->Insert(cursor.Session, values, RowOf(id));
    if (FTemporaryIndexes) FTemporaryIndexes->Insert(cursor.Session, values, RowOf(id));
    WriteState(cursor.Session);
    CommitUnlessInTransaction(cursor.Session);
    // The cursor moves to the new record only after the commit step, so a failure leaves it where
    // it was.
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
    // Another session may have deleted the record since the cursor read it. Then there is nothing
    // to update, and the caller gets false.
    if (id.IsNone() || !FRecords->RecordExists(cursor.Session, id)) return false;
    uint8_t* buffer = cursor.Buffer.data();
    const std::vector<TTesVariant> newValues = IndexValues(buffer);
    CheckConstraints(cursor.Session, buffer, id, newValues);
    std::vector<TTesVariant> oldValues;
    // The old keys come from the stored row, because the cursor's buffer already holds the new
    // content. They have to be read before the record is overwritten.
    ReadRow(cursor.Session, id, oldValues);
    // The indexes are updated in two passes around the write of the record, and the last argument
    // tells which: true before it, false after it. Stored and temporary indexes must both get both
    // passes with the same values.
    FIndexes->Update(cursor.Session, oldValues, newValues, RowOf(id), true);
    if (FTemporaryIndexes) FTemporaryIndexes->Update(cursor.Session, oldValues, newValues, RowOf(id), true);
    if (FBlobs) FBlobs->StoreRecordBlobs(cursor.Session, buffer);
    // Raises an error instead of returning false, because the indexes have been worked on by now
    // and the operation has to be undone.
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
    // Determined first: once the index entry or the row is gone, there would be no place to step
    // from.
    const TTesRecordID neighbour = Neighbour(cursor);
    std::vector<TTesVariant> oldValues;
    ReadRow(cursor.Session, id, oldValues);
    FIndexes->Delete(cursor.Session, oldValues, RowOf(id));
    if (FTemporaryIndexes) FTemporaryIndexes->Delete(cursor.Session, oldValues, RowOf(id));
    if (FBlobs) {
      std::vector<uint8_t> stored = NewBuffer();
      // The references come from the stored row, not from the cursor's buffer, which may have been
      // given other values in the meantime.
      FRecords->ReadRecord(cursor.Session, id, stored.data());
      FBlobs->DeleteRecordBlobs(cursor.Session, stored.data());
    }
    if (!FRecords->DeleteRecord(cursor.Session, id)) RaiseTesError(native::N20145);
    WriteState(cursor.Session);
    CommitUnlessInTransaction(cursor.Session);
    cursor.Current = neighbour;
    // Without a neighbour the cursor ends with no current record and the buffer is not refilled.
    if (!cursor.Current.IsNone()) {
      // The neighbour is read after the delete, so the buffer and the remembered values match the
      // record that is now current.
      FRecords->ReadRecord(cursor.Session, cursor.Current, cursor.Buffer.data());
      RememberCurrent(cursor);
    }
    return true;
  });
}

// Loads the session's state first, so that the count being checked is the one this session sees.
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
    // The free space manager tells which pages are in use, so the rebuild does not depend on the
    // damaged or missing tree for that. The rebuilt tree, metadata and state go in with one commit
    // or not at all.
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

// Gathers the problems found and returns them as text; an empty list means none were found. BLOB
// storage is checked only for tables that have it, and its problems follow those of records and
// indexes.
std::vector<std::string> TTesDiskTableData::CheckTable(int32_t session) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  ReloadState(session);
  std::vector<std::string> problems = CheckTableParts(session, FName, *FRecords, *FPageIndex, *FIndexes);
  if (FBlobs) {
    for (std::string& problem : CheckTableBlobs(session, FName, *FRecords, FPages, FBlobs->RootPage())) {
      problems.push_back(std::move(problem));
    }
  }
  return problems;
}

// Lets the indexes read a stored row by its reference. It captures this object, so the index
// managers that hold it must not outlive the table.
TTesRowReader TTesDiskTableData::RowReader() {
  return [this](int32_t s, TTesRowRef row, std::vector<TTesVariant>& values) {
    ReadRow(s, TTesRecordID{row.PageNo, row.Slot}, values);
  };
}

void TTesDiskTableData::SessionEnded(int32_t session, bool rolledBack) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  // Kept managers of a closed table are not told. ReuseKeptManagers makes up for it by raising the
  // generation itself.
  if (!IsOpen()) return;
  // After a commit or rollback of any session, rows and trees may look different, so each cursor
  // has to find its index and path again.
  ++FGeneration;
  FIndexes->NoteChanged();
  // Temporary indexes receive changes as they are made, so a commit leaves them right. A rollback
  // takes back rows they already reflect, and they are built again from the restored state.
  if (!rolledBack) return;
  ReloadState(session);
  RebuildTemporaryIndexes(session);
}

}  // namespace engine
