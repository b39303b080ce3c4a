// TTesDiskTableData: one table of a disk database, shared by every cursor of the
// process that has it open.
//
// It owns the table's definitions (TableMetadata.h), its indexes
// (TableDataIndexes.h), its record page index (the page-number tree whose root the
// metadata keeps) and its record manager (DiskRecordManager.h), and the three
// per-table internal files:
//   metadata file  type 8, transacted, the metadata stream compressed with zlib
//                  at level 1
//   state file     type 9, transacted, never compressed (TableState.h)
//   locks file     type 7, direct access, 12 x MaxConnections bytes
// The managers and files exist while at least one cursor has the table open.
// When the last cursor closes they are kept, without any lock, together with the
// table entry and the metadata stream they were built from; the next open reads
// the entry and the stream again (the compressed bytes are compared first, so an
// unchanged stream costs no inflate) and takes the kept managers back only when
// both are what they were. Any change of the definitions, by this object, by
// another session or by another process, rewrites the metadata file or the
// entry, so a kept set never outlives the definitions it was made from. A
// metadata write by this object, a rename and a drop discard the kept set.
//
// Sessions. Definition changes (create, drop, rename, restructure) run in the
// system session and commit at once, each in one commit. Record operations run in the cursor's session: each one
// first re-reads the state file in that session, so that the counters are those
// the session sees (its own uncommitted changes, or the last commit), and ends by
// rewriting it (the bytes read last are kept until a state write, a commit or
// rollback of any session, and never for files other processes share); outside a transaction the session is then
// committed, and a failure rolls it back. Inside a transaction the pages wait in the session until the transaction
// manager (Transaction.h) commits or rolls back.
//
// Order. A cursor reads in record order or in the order of its current index, a
// stored one or one of its own temporary indexes. In index order the cursor's
// state (TTesCursorState) keeps its key path on the current record's entry; the
// path is trusted while the tree's change count, the table's generation (moved
// by index definition changes, temporary index changes, commits and rollbacks)
// and the change stamp are those it was made under, else the entry is found
// again from the record's values. A current record that is gone keeps its place:
// Next goes to the entry after where it stood, Prior to the one before.
//
// Stored indexes are created and dropped in the system session like the other
// definition changes: a new copy of the metadata, the tree built from the
// committed rows (the constraint of a primary or unique index checked row by
// row), the metadata file rewritten, committed; on failure the session is rolled
// back and nothing of the change is left. Both are refused (20177) while a
// transaction of a session with this table open holds changes, whose rows the
// new tree would miss. Cursors reading in a dropped index's order return to
// record order.
//
// Temporary indexes (TableDataIndexes.h) belong to one cursor, live in the
// table's own temporary page store, are kept up to date by every insert, update
// and delete of any cursor, rebuilt after a rollback, dropped when their cursor
// closes the table, and never touch the database file nor the table checks.
//
// Invariants: every index holds one entry per record; the record count in the
// state file is the sum of the record page index's counts.
//
// Other processes. Every operation runs in a read or change access of the file
// (DiskPageManager.h), so that on a file others change it sees one committed
// state and every commit before it. A change stamp moved by another process
// rebuilds the temporary indexes; definitions changed by another process refuse
// this object's changes (20924) until the table is opened again.
//
// Locking: every operation takes the table latch; the busy flag is set while the
// table is being dropped or renamed. A file access is taken before the latch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/BTreePageIndex.h"
#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/DiskRecordManager.h"
#include "engine/storage/InternalFile.h"
#include "engine/storage/RecordPageIndex.h"
#include "engine/storage/TableData.h"
#include "engine/storage/TableDataIndexes.h"
#include "engine/storage/TableLatch.h"
#include "engine/storage/TableMetadata.h"
#include "engine/storage/TableState.h"
#include "engine/storage/blobs/BlobManager.h"

namespace engine {

class TTesTableIndexes;
class TTesTemporaryIndexes;
class TTesBTreeRecordIndex;
struct TTesKeyPath;

class TTesDiskTableData final : public TTesTableData {
 public:
  // inTransaction answers whether a session has a transaction open.
  TTesDiskTableData(TTesDiskDatabaseData& database, std::string name, std::function<bool(int32_t)> inTransaction);
  ~TTesDiskTableData() override;
  TTesDiskTableData(const TTesDiskTableData&) = delete;
  TTesDiskTableData& operator=(const TTesDiskTableData&) = delete;

  // Creates the table in the system session and commits; on failure nothing of it
  // is left. The cursor is not attached.
  void CreateTable(TTesTableCursor& cursor, TTesFieldDefs fields, TTesConstraintDefs constraints,
                   TTesIndexDefs indexes) override;
  void OpenTable(TTesTableCursor& cursor) override;
  void CloseTable(TTesTableCursor& cursor) override;
  // The dropping cursor must be the only one; it is detached.
  void DropTable(TTesTableCursor& cursor) override;
  void EmptyTable(TTesTableCursor& cursor) override;
  void RenameTable(TTesTableCursor& cursor, const std::string& newName) override;
  // ALTER TABLE's work, in place: the table gets the new definitions, every
  // record is converted (convert fills a memory record of the new layout, all
  // NULL to begin with, from one of the old) and stored again under them, its
  // auto-increment values filled and its constraints checked, and the old
  // records and trees are freed; all in the system session with a single commit,
  // so that the file holds the whole old table or the whole new one. On failure
  // the table in memory is the old one again. The cursor must be the only one
  // (20017) and stands on no record afterwards.
  // The conversion may read the plain value of a BLOB field of the old record
  // and store a plain value for a BLOB field of the new one (under that field's
  // settings, in the restructure's commit; empty stores nothing).
  struct TRestructureBlobs {
    std::function<std::vector<uint8_t>(int32_t oldFieldNo)> ReadOld;
    std::function<void(int32_t newFieldNo, const std::vector<uint8_t>& bytes)> StoreNew;
  };
  using TRecordConvert = std::function<void(const uint8_t* oldRecord, const TTesRecordLayout& newLayout,
                                            uint8_t* newRecord, const TRestructureBlobs& blobs)>;
  void RestructureTable(TTesTableCursor& cursor, TTesFieldDefs fields, TTesConstraintDefs constraints,
                        TTesIndexDefs indexes, const TRecordConvert& convert);

  // The cursor's buffer becomes a new record (auto-increment fields filled, then
  // the constraints checked); false when the record manager could not store it.
  bool InsertRecord(TTesTableCursor& cursor) override;
  // The cursor's current record takes the buffer's values; false when it is gone.
  bool UpdateRecord(TTesTableCursor& cursor) override;
  // Deletes the current record; the cursor moves to the next record, else the
  // prior one, else to none. False when it was gone.
  bool DeleteRecord(TTesTableCursor& cursor) override;
  // Current, first, last, next or prior record in the cursor's order into the
  // buffer.
  TTesGetRecordResult GetRecord(TTesTableCursor& cursor, TTesNavigateDirection direction) override;
  bool GotoRecord(TTesTableCursor& cursor, const TTesRecordID& id) override;
  int64_t GetRecordCount(TTesTableCursor& cursor) override;
  // Ordinal positions from 0 in the cursor's order; 20113 at or past the count.
  void SetRecNo(TTesTableCursor& cursor, int64_t ordinal) override;
  int64_t GetRecNo(TTesTableCursor& cursor) override;

  void SetCurrentIndex(TTesTableCursor& cursor, const std::string& indexName) override;
  void CreateIndex(TTesTableCursor& cursor, const TTesIndexDef& index) override;
  void DropIndex(TTesTableCursor& cursor, const std::string& indexName) override;
  void AddTemporaryIndex(TTesTableCursor& cursor, const TTesIndexDef& index) override;
  void DropTemporaryIndex(TTesTableCursor& cursor, const std::string& indexName) override;
  std::vector<TTesIndexDef> CursorIndexDefs(TTesTableCursor& cursor) override;
  bool FindKey(TTesTableCursor& cursor, const std::vector<TTesVariant>& values) override;
  bool IsKnownAccepted(TTesTableCursor& cursor) override;

  // Re-reads the state file in the session: record count, change stamp and
  // auto-increment counters become what the session sees.
  void ReloadState(int32_t session);
  void VerifyRecordCount(int32_t session);
  // Refills the record page index from the pages and rewrites the state; commits
  // the system session.
  void RebuildPageIndex();
  // Problems found by walking the table: the record page index against the slot
  // bitmaps, the state file's count, each index tree and its entries against the
  // records. Empty when the table is sound.
  std::vector<std::string> CheckTable(int32_t session);

  // After the transaction manager committed or rolled back the session: cached
  // key paths are dropped; a rollback also re-reads the state and rebuilds the
  // temporary indexes from the rows as they are again.
  void SessionEnded(int32_t session, bool rolledBack);

  void CommitUnlessInTransaction(int32_t session);
  void RollbackUnlessInTransaction(int32_t session);

  TTesTableEngine Engine() const override { return TTesTableEngine::Disk; }
  const std::string& Name() const override { return FName; }
  int32_t TableId() const { return FTableId; }
  bool IsOpen() const { return FRecords != nullptr; }
  // Whether the managers of the last open are kept for the next one.
  bool HasKeptManagers() const { return FKept != nullptr; }
  size_t CursorCount() const override { return FCursors.size(); }
  TTesTableLatch& Latch() { return FLatch; }
  // Valid while open.
  const TTesTableMetadata& Metadata() const override;
  const TTesRecordLayout& Layout() const override;
  TTesDiskRecordManager& Records();
  // The field values of a memory buffer (BLOB fields as NULL).
  std::vector<TTesVariant> Values(const uint8_t* buffer) const override;
  // A memory buffer with every field NULL, sized for this table.
  std::vector<uint8_t> NewBuffer() const override;

  std::vector<uint8_t> ReadBlobValue(int32_t session, const uint8_t* buffer, int32_t fieldNo) override;
  void SetBlobValue(TTesTableCursor& cursor, uint8_t* buffer, int32_t fieldNo,
                    const std::vector<uint8_t>& bytes) override;
  void FreeBlobs(TTesTableCursor& cursor, uint8_t* buffer) override;
  TTesBlobFieldSettings BlobSettings(int32_t fieldNo) override;
  TTesStoredBlob ReadStoredBlob(int32_t session, const uint8_t* buffer, int32_t fieldNo) override;
  void SetStoredBlob(TTesTableCursor& cursor, uint8_t* buffer, int32_t fieldNo, TTesStoredBlob stored) override;
  // Null for a table without BLOB fields; valid while open.
  TTesDiskBlobManager* Blobs() { return FBlobs.get(); }

 private:
  void CreateBlobManager();
  // Deletes the stored BLOB values of every record and the BLOB page index's
  // pages but its root, which stays empty (keep) or goes too.
  void DeleteAllBlobs(int32_t session, bool keepRoot);
  // RestructureTable: the BLOB values a converted record carries, under its
  // field definitions.
  void ReencodeCarriedBlobs(int32_t session, const uint8_t* oldRecord, const TTesFieldDefs& fields,
                            const TTesRecordLayout& layout, uint8_t* newRecord);
  void RequireOpen() const;
  void CreateManagers(int32_t session);
  void FreeManagers() noexcept;
  // Moves the managers aside when the last cursor closed (or frees them when the
  // stream they were built from is not known any more).
  void KeepManagers() noexcept;
  // Takes the kept managers back when entry and stream are unchanged.
  bool ReuseKeptManagers(const TTesTableEntry& entry, int32_t session);
  TTesContentCompressor MemoisingCompressor();
  void WriteState(int32_t session);
  void WriteStateOf(int32_t session, const TTesTableMetadata& metadata, const TTesDiskRecordManager& records);
  void ForgetState() noexcept { FStateMemo.Valid = false; }
  // True when no other process changes the store: what this process read of it
  // holds until one of its own sessions writes, commits or rolls back.
  bool AloneOnTheStore() const { return !FDatabase.MultiUser() && !FPages.SharedWithOtherProcesses(); }
  void WriteMetadata(int32_t session);
  void ReadRow(int32_t session, const TTesRecordID& id, std::vector<TTesVariant>& values);
  // values: the record's index values (IndexValues).
  void CheckConstraints(int32_t session, const uint8_t* buffer, const TTesRecordID& except,
                        const std::vector<TTesVariant>& values);
  // The field values the indexes look at (every other field NULL): what index
  // maintenance and key comparison need, without copying the other fields.
  std::vector<TTesVariant> IndexValues(const uint8_t* buffer) const;
  // The fields of the stored and temporary indexes and of one about to come.
  void NoteIndexedFields(const TTesIndexDef* coming);
  // 20924 when another process changed the table's definitions (an index made or
  // dropped, the table restructured) since this object read them: a change
  // through the open managers would miss what is new. Reads go on.
  void CheckDefinitionsCurrent(int32_t session);
  template <typename F>
  auto InSession(int32_t session, F&& work) -> decltype(work());
  template <typename F>
  void ForEachRecord(int32_t session, F&& visit);
  TTesRowReader RowReader();

  struct TTemporaryIndex {
    TTesTableCursor* Owner = nullptr;
    TTesIndexDef Def;
  };
  enum class TPlace { None, OnCurrent, AfterCurrent };
  // owner null: any cursor's.
  const TTemporaryIndex* FindTemporary(const TTesTableCursor* owner, const std::string& name) const;
  bool IndexNameTaken(const std::string& name) const;
  // The tree of the cursor's current index, null in record order; 10325 when it
  // is gone.
  TTesBTreeRecordIndex* CurrentIndex(TTesTableCursor& cursor);
  TPlace Locate(TTesTableCursor& cursor, TTesBTreeRecordIndex& index, TTesKeyPath& path);
  bool TakeEntry(TTesTableCursor& cursor, TTesBTreeRecordIndex& index, const TTesKeyPath& path);
  // TakeEntry for the record the entry at the path names.
  bool TakeRecord(TTesTableCursor& cursor, TTesBTreeRecordIndex& index, const TTesKeyPath& path,
                  const TTesRecordID& id);
  // Whether the cursor's predicate refused (accepted) the record when the index
  // was built, and the table is still as it was then.
  bool Judged(TTesTableCursor& cursor, const TTesBTreeRecordIndex& index, const TTesRecordID& id, bool accepted);
  void KeepPath(TTesTableCursor& cursor, TTesBTreeRecordIndex& index, const TTesKeyPath& path);
  void RememberCurrent(TTesTableCursor& cursor);
  TTesGetRecordResult GetIndexRecord(TTesTableCursor& cursor, TTesBTreeRecordIndex& index,
                                     TTesNavigateDirection direction);
  TTesRecordID Neighbour(TTesTableCursor& cursor);
  void RequireNoPendingChanges(const TTesTableCursor& cursor, const char* operation);
  std::unique_ptr<TTesTableMetadata> CopyMetadata() const;
  void WriteMetadataOf(int32_t session, const TTesTableMetadata& metadata);
  void DropCursorTemporaryIndexes(TTesTableCursor& cursor) noexcept;
  void RebuildTemporaryIndexes(int32_t session);
  // With accepts, the numbers of the records it refuses are set in refused, of
  // those it accepts in accepted.
  void FillFromRecords(int32_t session, TTesBTreeRecordIndex& tree,
                       const std::function<bool(const uint8_t*)>* accepts = nullptr,
                       std::vector<bool>* refused = nullptr, std::vector<bool>* accepted = nullptr);

  TTesDiskDatabaseData& FDatabase;
  TTesPageManager& FPages;
  std::string FName;
  std::function<bool(int32_t)> FInTransaction;
  int32_t FTableId = -1;
  TTesTableLatch FLatch;
  int32_t FLocksPage = -1;
  std::unique_ptr<TTesTableMetadata> FMetadata;
  std::unique_ptr<TTesInternalDBTransactedAccessFile> FMetadataFile;
  std::unique_ptr<TTesInternalDBTransactedAccessFile> FStateFile;
  std::unique_ptr<TTesBTreeRecordPageIndex> FPageTree;
  std::unique_ptr<TTesRecordPageTree> FPageIndex;
  std::unique_ptr<TTesDiskRecordManager> FRecords;
  std::unique_ptr<TTesTableIndexes> FIndexes;
  std::unique_ptr<TTesDiskBlobManager> FBlobs;
  std::unique_ptr<TTesTemporaryIndexes> FTemporaryIndexes;
  std::vector<TTemporaryIndex> FTemporaryOwners;
  uint64_t FGeneration = 0;
  std::vector<int32_t> FIndexedFields;
  std::vector<uint8_t> FScratch;
  std::vector<TTesTableCursor*> FCursors;
  bool FOpenExclusive = false;
  // The state file's content as ReloadState read it last, for Session at the
  // page manager's Generation; kept only when no other process shares the file.
  struct TStateMemo {
    TTesTableState State;
    int32_t Session = kTesInvalidSession;
    uint64_t Generation = 0;
    int32_t FieldCount = -1;
    bool Valid = false;
  };
  TStateMemo FStateMemo;
  // The change stamp of the table as this process last read or wrote it: another
  // process's changes move it behind the temporary indexes' back.
  uint32_t FSeenStamp = 0;
  bool FSeenStampValid = false;
  // The page generation at which the metadata file last read as FOpenedStream.
  uint64_t FDefinitionsGeneration = 0;

  // The plain metadata stream the open managers were read from; empty once this
  // object rewrote the metadata (the managers are then not kept at close).
  std::vector<uint8_t> FOpenedStream;
  // Who saw FOpenedStream as the metadata file's content, and the page
  // generation before that read: while it stays put and no other process
  // shares the pages, the file reads the same for that session, since every
  // write of this session's own goes through WriteMetadata and clears the stream.
  int32_t FStreamSession = 0;
  uint64_t FStreamGeneration = 0;
  // FIndexedFields as the definitions of FOpenedStream give them, without
  // temporary indexes: what a reuse of the kept managers starts from.
  std::vector<int32_t> FOpenedIndexedFields;
  struct TKeptManagers {
    TTesTableEntry Entry;
    std::vector<uint8_t> Stream;
    // The session that last saw Stream as the file's content, and the page
    // generation before it read it (FStreamSession, FStreamGeneration).
    int32_t StreamSession = 0;
    uint64_t StreamGeneration = 0;
    // FIndexedFields of the definitions alone (FOpenedIndexedFields).
    std::vector<int32_t> IndexedFields;
    // The state read last, still keyed on its session and generation: only
    // WriteState of this object writes the state file, and it forgets the memo.
    TStateMemo StateMemo;
    std::unique_ptr<TTesTableMetadata> Metadata;
    std::unique_ptr<TTesInternalDBTransactedAccessFile> MetadataFile;
    std::unique_ptr<TTesInternalDBTransactedAccessFile> StateFile;
    std::unique_ptr<TTesBTreeRecordPageIndex> PageTree;
    std::unique_ptr<TTesRecordPageTree> PageIndex;
    std::unique_ptr<TTesDiskRecordManager> Records;
    std::unique_ptr<TTesTableIndexes> Indexes;
  };
  std::unique_ptr<TKeptManagers> FKept;
  // The last compressed metadata stream inflated and its plain bytes.
  struct TInflated {
    std::vector<uint8_t> Packed;
    std::vector<uint8_t> Plain;
  };
  std::shared_ptr<TInflated> FInflated = std::make_shared<TInflated>();
};

}  // namespace engine
