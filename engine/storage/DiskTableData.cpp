#include "engine/storage/DiskTableData.h"

#include <algorithm>

#include "engine/sql/ErrorCatalogue.h"
#include "engine/sql/Exception.h"
#include "engine/storage/DatabaseFreeSpaceManager.h"
#include "engine/storage/PageHeader.h"
#include "engine/storage/RecordPage.h"
#include "engine/storage/TableDataCheck.h"
#include "engine/storage/TableDataIndexes.h"
#include "engine/storage/TableState.h"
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
  FIndexes = std::make_unique<TTesTableIndexes>(
      FPages, *FMetadata,
      [this](int32_t s, TTesRowRef row, std::vector<TTesVariant>& values) {
        ReadRow(s, TTesRecordID{row.PageNo, row.Slot}, values);
      });
}

void TTesDiskTableData::FreeManagers() noexcept {
  FIndexes.reset();
  FRecords.reset();
  FPageIndex.reset();
  FPageTree.reset();
  FStateFile.reset();
  FMetadataFile.reset();
  FMetadata.reset();
}

void TTesDiskTableData::ReadRow(int32_t session, const TTesRecordID& id, std::vector<TTesVariant>& values) {
  std::vector<uint8_t> buffer(static_cast<size_t>(FRecords->Layout().MemoryRecordSize()));
  FRecords->ReadRecord(session, id, buffer.data());
  values = Values(buffer.data());
}

void TTesDiskTableData::WriteState(int32_t session) {
  TTesTableState state;
  state.AutoIncValues = FMetadata->AutoIncCounters();
  state.AutoIncValues.resize(static_cast<size_t>(FMetadata->FieldDefs().Count()), 0);
  for (int i = 0; i < FMetadata->FieldDefs().Count(); ++i) {
    if (!FMetadata->FieldDefs()[i].IsAutoInc()) state.AutoIncValues[static_cast<size_t>(i)] = 0;
  }
  state.ChangeStamp = FRecords->ChangeStamp();
  state.RecordCount = static_cast<uint32_t>(FRecords->RecordCount());
  const std::vector<uint8_t> bytes = state.Encode();
  FStateFile->WriteFile(session, bytes.data(), 0, 0, static_cast<int32_t>(bytes.size()));
}

void TTesDiskTableData::WriteMetadata(int32_t session) {
  const std::vector<uint8_t> stream = FMetadata->WriteMetadata();
  FMetadataFile->WriteFile(session, stream.data(), kMetadataLevel, MetadataCompressionAlgorithm,
                           static_cast<int32_t>(stream.size()));
}

void TTesDiskTableData::ReloadState(int32_t session) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  const std::vector<uint8_t> bytes = FStateFile->ReadAll(session, false);
  const int32_t fieldCount = FMetadata->FieldDefs().Count();
  const TTesTableState state = TTesTableState::Decode(bytes.data(), bytes.size(), fieldCount);
  for (int32_t i = 0; i < fieldCount; ++i) {
    if (FMetadata->FieldDefs()[i].IsAutoInc()) {
      FMetadata->SetAutoIncCounter(i, state.AutoIncValues[static_cast<size_t>(i)]);
    }
  }
  FRecords->SetState(state.RecordCount, state.ChangeStamp);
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
template <typename F>
auto TTesDiskTableData::InSession(int32_t session, F&& work) -> decltype(work()) {
  ReloadState(session);
  try {
    return work();
  } catch (...) {
    if (!(FInTransaction && FInTransaction(session))) {
      FPages.RollbackSession(session);
      try {
        ReloadState(session);
      } catch (...) {
        // The original failure is the one to report.
      }
    }
    throw;
  }
}

void TTesDiskTableData::CreateTable(TTesTableCursor& cursor, TTesFieldDefs fields, TTesConstraintDefs constraints,
                                    TTesIndexDefs indexes) {
  (void)cursor;
  std::lock_guard latch(FLatch);
  if (fields.Count() == 0) RaiseTesError(native::N20128);
  FTableId = FDatabase.GetNextObjectID();
  TTablesLockScope tablesLock(FDatabase);
  constexpr int32_t session = kTesSystemSession;
  try {
    // The locks file is committed on its own by the database data object; it is
    // taken back by hand should anything after it fail.
    FLocksPage = FDatabase.CreateTableLocksFile();
    FMetadata = std::make_unique<TTesTableMetadata>(FName, FTableId);
    FMetadata->SetFieldDefs(std::move(fields));
    FMetadata->SetIndexDefs(std::move(indexes));
    FMetadata->SetConstraintDefs(std::move(constraints));
    FMetadataFile = std::make_unique<TTesInternalDBTransactedAccessFile>(FPages, ptTableMetaData, MetadataFileCompressor());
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
    if (FLocksPage != -1) {
      try {
        TTesInternalDBDirectAccessFile locks(FDatabase.Pages(), ptTableLocks);
        locks.OpenInternalFile(FLocksPage);
        locks.DeleteInternalFile();
        FPages.CommitSession(session);
      } catch (...) {
        FPages.RollbackSession(session);
      }
    }
    FLocksPage = -1;
    FreeManagers();
    throw;
  }
  // The table is attached by OpenTable; until then its managers are not kept.
  FreeManagers();
}

void TTesDiskTableData::OpenTable(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  TTablesLockScope tablesLock(FDatabase, !FLatch.Busy());
  if (!FCursors.empty() && cursor.Exclusive && !FOpenExclusive) RaiseTesError(native::N20242, FName);
  if (FCursors.empty()) {
    const TTesTableEntry entry = FDatabase.GetTableEntry(FName);
    FTableId = entry.TableId;
    FLocksPage = entry.LocksPage;
    try {
      FMetadata = std::make_unique<TTesTableMetadata>(FName, FTableId);
      FMetadataFile = std::make_unique<TTesInternalDBTransactedAccessFile>(FPages, ptTableMetaData, MetadataFileCompressor());
      FStateFile = std::make_unique<TTesInternalDBTransactedAccessFile>(FPages, ptTableMostUpdated);
      FMetadataFile->OpenInternalFile(entry.MetadataPage);
      FStateFile->OpenInternalFile(entry.StatePage);
      const std::vector<uint8_t> stream = FMetadataFile->ReadAll(cursor.Session, false);
      FMetadata->ReadMetadata(stream.data(), stream.size());
      CreateManagers(cursor.Session);
      ReloadState(cursor.Session);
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
}

void TTesDiskTableData::CloseTable(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  auto found = std::find(FCursors.begin(), FCursors.end(), &cursor);
  if (found == FCursors.end()) return;
  FDatabase.UnlockTable(FName, std::max(cursor.Session, 0), cursor.Exclusive ? kExclusiveLockMode : kOpenLockMode);
  FCursors.erase(found);
  if (FCursors.empty()) {
    FreeManagers();
    FOpenExclusive = false;
  }
}

void TTesDiskTableData::DropTable(TTesTableCursor& cursor) {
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
    FStateFile->DeleteInternalFile(session);
    TTesInternalDBDirectAccessFile locks(FDatabase.Pages(), ptTableLocks);
    locks.OpenInternalFile(FLocksPage);
    CloseTable(cursor);
    locks.DeleteInternalFile();
    // Commits the system session: the pages above go with the entry.
    FDatabase.DeleteTableEntry(FName);
  } catch (...) {
    FPages.RollbackSession(session);
    throw;
  }
}

void TTesDiskTableData::EmptyTable(TTesTableCursor& cursor) {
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
      FIndexes->Delete(cursor.Session, Values(buffer.data()), RowOf(request.RecordID));
      request.Direction = TTesNavigateDirection::Next;
    }
    FRecords->DeleteAllRecords(cursor.Session);
    WriteState(cursor.Session);
    CommitUnlessInTransaction(cursor.Session);
  });
  cursor.Current = TTesRecordID{};
}

void TTesDiskTableData::RenameTable(TTesTableCursor& cursor, const std::string& newName) {
  (void)cursor;
  std::lock_guard latch(FLatch);
  if (FCursors.size() > 1) RaiseTesError(native::N10150, FName);
  TTablesLockScope tablesLock(FDatabase);
  TTesTableBusyScope busy(FLatch);
  FDatabase.RenameTableEntry(FName, newName);
  FName = newName;
}

void TTesDiskTableData::CheckConstraints(int32_t session, const uint8_t* buffer, const TTesRecordID& except) {
  FMetadata->CheckConstraints(buffer, [&](const TTesIndexDef& index, const uint8_t* record) {
    return FIndexes->KeyExists(session, index.Name(), Values(record), RowOf(except));
  });
}

bool TTesDiskTableData::InsertRecord(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  return InSession(cursor.Session, [&] {
    uint8_t* buffer = cursor.Buffer.data();
    FMetadata->FillAutoIncValues(cursor.Sequences, buffer);
    CheckConstraints(cursor.Session, buffer, TTesRecordID{});
    TTesRecordID id;
    if (!FRecords->InsertRecord(cursor.Session, buffer, id)) {
      RollbackUnlessInTransaction(cursor.Session);
      ReloadState(cursor.Session);
      return false;
    }
    FIndexes->Insert(cursor.Session, Values(buffer), RowOf(id));
    WriteState(cursor.Session);
    CommitUnlessInTransaction(cursor.Session);
    cursor.Current = id;
    return true;
  });
}

bool TTesDiskTableData::UpdateRecord(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  return InSession(cursor.Session, [&] {
    const TTesRecordID id = cursor.Current;
    if (id.IsNone() || !FRecords->RecordExists(cursor.Session, id)) return false;
    const uint8_t* buffer = cursor.Buffer.data();
    CheckConstraints(cursor.Session, buffer, id);
    std::vector<TTesVariant> oldValues;
    ReadRow(cursor.Session, id, oldValues);
    const std::vector<TTesVariant> newValues = Values(buffer);
    FIndexes->Update(cursor.Session, oldValues, newValues, RowOf(id), true);
    if (!FRecords->UpdateRecord(cursor.Session, buffer, id)) RaiseTesError(native::N20144);
    FIndexes->Update(cursor.Session, oldValues, newValues, RowOf(id), false);
    WriteState(cursor.Session);
    CommitUnlessInTransaction(cursor.Session);
    return true;
  });
}

bool TTesDiskTableData::DeleteRecord(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  return InSession(cursor.Session, [&] {
    const TTesRecordID id = cursor.Current;
    if (id.IsNone() || !FRecords->RecordExists(cursor.Session, id)) return false;
    TTesNavigateRequest neighbour;
    neighbour.Direction = TTesNavigateDirection::Next;
    neighbour.RecordID = id;
    if (FRecords->NavigateRecord(cursor.Session, neighbour) != nrFound) {
      neighbour.Direction = TTesNavigateDirection::Prior;
      neighbour.RecordID = id;
      if (FRecords->NavigateRecord(cursor.Session, neighbour) != nrFound) neighbour.RecordID = TTesRecordID{};
    }
    std::vector<TTesVariant> oldValues;
    ReadRow(cursor.Session, id, oldValues);
    FIndexes->Delete(cursor.Session, oldValues, RowOf(id));
    if (!FRecords->DeleteRecord(cursor.Session, id)) RaiseTesError(native::N20145);
    WriteState(cursor.Session);
    CommitUnlessInTransaction(cursor.Session);
    cursor.Current = neighbour.RecordID;
    if (!cursor.Current.IsNone()) FRecords->ReadRecord(cursor.Session, cursor.Current, cursor.Buffer.data());
    return true;
  });
}

TTesGetRecordResult TTesDiskTableData::GetRecord(TTesTableCursor& cursor, TTesNavigateDirection direction) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  ReloadState(cursor.Session);
  if (FRecords->RecordCount() == 0) return grNoRecords;
  TTesNavigateRequest request;
  request.Direction = direction;
  request.RecordID = cursor.Current;
  request.Buffer = cursor.Buffer.data();
  if (FRecords->NavigateRecord(cursor.Session, request) != nrFound) return grNone;
  cursor.Current = request.RecordID;
  return grFound;
}

int64_t TTesDiskTableData::GetRecordCount(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  ReloadState(cursor.Session);
  return FRecords->RecordCount();
}

void TTesDiskTableData::SetRecNo(TTesTableCursor& cursor, int64_t ordinal) {
  std::lock_guard latch(FLatch);
  ReloadState(cursor.Session);
  const TTesRecordID id = FRecords->RecordByOrdinal(cursor.Session, ordinal);
  FRecords->ReadRecord(cursor.Session, id, cursor.Buffer.data());
  cursor.Current = id;
}

int64_t TTesDiskTableData::GetRecNo(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (cursor.Current.IsNone()) return -1;
  return FRecords->OrdinalOfRecord(cursor.Session, cursor.Current);
}

void TTesDiskTableData::VerifyRecordCount(int32_t session) {
  std::lock_guard latch(FLatch);
  ReloadState(session);
  FRecords->VerifyRecordCount(session);
}

void TTesDiskTableData::RebuildPageIndex() {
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
  std::lock_guard latch(FLatch);
  RequireOpen();
  ReloadState(session);
  return CheckTableParts(session, FName, *FRecords, *FPageIndex, *FIndexes);
}

bool TTesDiskTableData::GotoRecord(TTesTableCursor& cursor, const TTesRecordID& id) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  ReloadState(cursor.Session);
  if (id.IsNone() || !FRecords->RecordExists(cursor.Session, id)) return false;
  FRecords->ReadRecord(cursor.Session, id, cursor.Buffer.data());
  cursor.Current = id;
  return true;
}

// Index order arrives with the next change; until then only record order.
void TTesDiskTableData::SetCurrentIndex(TTesTableCursor& cursor, const std::string& indexName) {
  if (!indexName.empty()) RaiseTesError(native::N10325, indexName);
  cursor.IndexName.clear();
}

void TTesDiskTableData::CreateIndex(TTesTableCursor& cursor, const TTesIndexDef& index) {
  (void)cursor;
  RaiseTesError(native::N10325, index.Name());
}

void TTesDiskTableData::DropIndex(TTesTableCursor& cursor, const std::string& indexName) {
  (void)cursor;
  RaiseTesError(native::N20021, indexName);
}

void TTesDiskTableData::AddTemporaryIndex(TTesTableCursor& cursor, const TTesIndexDef& index) {
  (void)cursor;
  RaiseTesError(native::N10325, index.Name());
}

void TTesDiskTableData::DropTemporaryIndex(TTesTableCursor& cursor, const std::string& indexName) {
  (void)cursor;
  RaiseTesError(native::N10325, indexName);
}

std::vector<TTesIndexDef> TTesDiskTableData::CursorIndexDefs(TTesTableCursor& cursor) {
  (void)cursor;
  std::lock_guard latch(FLatch);
  RequireOpen();
  std::vector<TTesIndexDef> defs;
  for (int i = 0; i < FMetadata->IndexDefs().Count(); ++i) defs.push_back(FMetadata->IndexDefs()[i]);
  return defs;
}

bool TTesDiskTableData::FindKey(TTesTableCursor& cursor, const std::vector<TTesVariant>& values) {
  (void)values;
  if (cursor.IndexName.empty()) RaiseTesError(native::N20258);
  RaiseTesError(native::N10325, cursor.IndexName);
}

}  // namespace engine
