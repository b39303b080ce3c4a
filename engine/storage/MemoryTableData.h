// Tables kept in the process: the common table data of the in-memory engine
// ("MEMORY") and the temporary engine ("TEMP"), and the in-memory table itself.
//
// TTesProcessTableData implements the whole table-data interface over a slot
// record manager (MemoryRecordManager.h) and a page store of its own, in which
// the table's index trees live (TTesBaseIndexManager over a
// TTesMemoryPageManager, or a TTesTemporaryPageManager for the temporary
// engine). Nothing is persistent: definitions stay in this object for its life,
// there is no state file, no metadata file and no table lock.
//
// Pages. Every change to the index trees is made in one internal session of the
// table's own page store and committed when the operation ends; a failing
// operation rolls those pages back and puts the record back as it was, so an
// operation either happens whole or not at all. Because the records change in
// place, every session sees every other session's changes at once.
//
// Transactions. A session in a transaction hands its changes to an undo log
// (TTesUndoLog, owned by the database data object): each insert, update and
// delete leaves a step holding what it replaced, and the first step on a table
// remembers its auto-increment counters. Rolling back applies the steps in
// reverse: the rows and counters the session changed return to what they were
// when it changed them. Commit forgets the log.
//
// Cursors and order. A cursor reads in record order (slot order) or in the
// order of an index; in index order it keeps its key path in the tree and the
// tree's change count; when another change has moved the tree since, it finds
// its record's entry again by the record's key values.
//
// Invariants: every index (stored or temporary) holds one entry per record;
// slots are handed out in rising order and never reused.
//
// Locking: every operation takes the table latch.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/BaseIndexManager.h"
#include "engine/storage/MemoryPageManager.h"
#include "engine/storage/MemoryRecordManager.h"
#include "engine/storage/TableData.h"
#include "engine/storage/TableLatch.h"

namespace engine {

class TTesProcessTableData;

// One change a session made inside a transaction, as a rollback undoes it.
struct TTesUndoStep {
  enum class TKind { Insert, Update, Delete, Counters };
  TTesProcessTableData* Table = nullptr;
  // Which life of the table the step belongs to: a table dropped and made
  // again under the same object ignores the steps of its earlier life.
  uint64_t Generation = 0;
  TKind Kind = TKind::Insert;
  TTesRecordID Id;
  // Update, Delete: the record as it was.
  std::vector<uint8_t> Before;
  // Counters: the table's auto-increment counters before the session's first change.
  std::vector<int64_t> Counters;
};

// The steps of one session's transaction, oldest first; one list may span tables.
struct TTesUndoLog {
  std::vector<TTesUndoStep> Steps;
  // The tables (and their generation) whose counters the log holds already.
  std::vector<std::pair<const TTesProcessTableData*, uint64_t>> CountersKept;
};

// The undo log of a session in a transaction, else null.
using TTesUndoLogSource = std::function<TTesUndoLog*(int32_t session)>;

// What a table takes from its database data object.
struct TTesProcessTableHooks {
  TTesUndoLogSource UndoLog;
  // The next object id of the database; a private counter when not given.
  std::function<int32_t()> NextObjectID;
  // Whether another table object of the database has the name.
  std::function<bool(const std::string& name, const TTesProcessTableData& except)> NameTaken;
};

class TTesProcessTableData : public TTesTableData {
 public:
  // The internal session of the table's own page store.
  static constexpr int32_t kPageSession = 0;

  TTesProcessTableData(std::string name, TTesProcessTableHooks hooks);
  ~TTesProcessTableData() override;
  TTesProcessTableData(const TTesProcessTableData&) = delete;
  TTesProcessTableData& operator=(const TTesProcessTableData&) = delete;

  const std::string& Name() const override { return FName; }

  void CreateTable(TTesTableCursor& cursor, TTesFieldDefs fields, TTesConstraintDefs constraints,
                   TTesIndexDefs indexes) override;
  void OpenTable(TTesTableCursor& cursor) override;
  void CloseTable(TTesTableCursor& cursor) override;
  void DropTable(TTesTableCursor& cursor) override;
  void EmptyTable(TTesTableCursor& cursor) override;
  void RenameTable(TTesTableCursor& cursor, const std::string& newName) override;

  bool InsertRecord(TTesTableCursor& cursor) override;
  // Into an empty table that checks no constraints, outside a transaction, the
  // records go in first and each index is sorted and loaded bottom-up once at
  // the end; a failure then takes every record out again. Otherwise one by one.
  bool InsertRecords(TTesTableCursor& cursor, const TRecordFill& fill) override;
  bool UpdateRecord(TTesTableCursor& cursor) override;
  bool DeleteRecord(TTesTableCursor& cursor) override;
  TTesGetRecordResult GetRecord(TTesTableCursor& cursor, TTesNavigateDirection direction) override;
  bool GotoRecord(TTesTableCursor& cursor, const TTesRecordID& id) override;
  int64_t GetRecordCount(TTesTableCursor& cursor) override;
  void SetRecNo(TTesTableCursor& cursor, int64_t ordinal) override;
  int64_t GetRecNo(TTesTableCursor& cursor) override;

  void SetCurrentIndex(TTesTableCursor& cursor, const std::string& indexName) override;
  void CreateIndex(TTesTableCursor& cursor, const TTesIndexDef& index) override;
  void DropIndex(TTesTableCursor& cursor, const std::string& indexName) override;
  void AddTemporaryIndex(TTesTableCursor& cursor, const TTesIndexDef& index) override;
  void DropTemporaryIndex(TTesTableCursor& cursor, const std::string& indexName) override;
  std::vector<TTesIndexDef> CursorIndexDefs(TTesTableCursor& cursor) override;
  bool FindKey(TTesTableCursor& cursor, const std::vector<TTesVariant>& values) override;

  const TTesTableMetadata& Metadata() const override;
  const TTesRecordLayout& Layout() const override;
  std::vector<TTesVariant> Values(const uint8_t* buffer) const override;
  std::vector<uint8_t> NewBuffer() const override;
  size_t CursorCount() const override;
  // BLOB values live in this object, uncompressed, one per reference {n, 0}
  // (n from 1 up, never given twice); SetBlobValue stores the value at once. A
  // value a record no longer names is freed, except inside a transaction, whose
  // rollback may bring the record back.
  std::vector<uint8_t> ReadBlobValue(int32_t session, const uint8_t* buffer, int32_t fieldNo) override;
  void SetBlobValue(TTesTableCursor& cursor, uint8_t* buffer, int32_t fieldNo,
                    const std::vector<uint8_t>& bytes) override;
  void FreeBlobs(TTesTableCursor&, uint8_t*) override {}

  // Whether CreateTable has made the table (and no drop has ended it).
  bool IsCreated() const;
  TTesTableLatch& Latch() { return FLatch; }
  // Puts back what a step of a rolled-back transaction changed.
  void Undo(const TTesUndoStep& step);
  // Problems of the indexes against the records (one entry per record, in
  // order, trees sound); empty when the table is sound.
  std::vector<std::string> CheckTable();
  int64_t RecordCount() const;

 protected:
  virtual std::unique_ptr<TTesPageManager> MakePages() = 0;
  virtual std::unique_ptr<TTesSlotRecordManager> MakeRecords(int32_t recordSize) = 0;
  // The temporary engine leaves auto-increment values and constraints to the
  // layer above.
  virtual bool KeepsConstraints() const = 0;
  TTesSlotRecordManager& Records() const;
  TTesPageManager& Pages() const { return *FPages; }

 private:
  struct TCursorState;

  void RequireOpen() const;
  void RequireAttached(const TTesTableCursor& cursor) const;
  TCursorState& State(TTesTableCursor& cursor) const;
  void BuildIndexes();
  void FreeStructures() noexcept;
  TTesBTreeRecordIndex* CurrentTree(TTesTableCursor& cursor) const;
  TTesBTreeRecordIndex* FindTree(const std::string& name) const;
  bool IndexNameTaken(const std::string& name) const;
  void BuildTree(TTesBTreeRecordIndex& tree);
  bool LoadRecords(TTesTableCursor& cursor, const TRecordFill& fill);
  // Loads the empty tree with the keys of the records, in one sorted pass.
  void FillTree(TTesBTreeRecordIndex& tree, const std::vector<TTesRecordID>& ids);
  void FreeTree(TTesBTreeRecordIndex& tree);
  void RemoveIndexFromManager(const std::string& name);
  std::vector<TTesVariant> StoredValues(const TTesRecordID& id) const;
  void ReadStoredRow(const TTesRecordID& id, std::vector<TTesVariant>& values) const;
  // values: the buffer's field values when the caller has them already.
  void CheckConstraints(const uint8_t* buffer, const TTesRecordID& except,
                        const std::vector<TTesVariant>* values = nullptr);
  // Makes id the cursor's current record and reads it into the buffer (unless
  // it holds the record already); the path, when given, stands on its entry in
  // the cursor's current index.
  void Position(TTesTableCursor& cursor, const TTesRecordID& id, const TTesKeyPath* path,
                bool bufferHoldsRecord = false);
  void Unposition(TTesTableCursor& cursor);
  // The path of the cursor's current record in tree: true when it stands on
  // the record's own entry, false when on the entry after where it was (or past
  // the end: then path is empty).
  bool SyncPath(TTesTableCursor& cursor, TTesBTreeRecordIndex& tree, TTesKeyPath& path);
  void CommitPages();
  void RollbackPages() noexcept;
  TTesUndoLog* UndoLogOf(int32_t session) const;
  void NoteUndo(int32_t session, TTesUndoStep step);
  void PushUndo(TTesUndoLog& log, TTesUndoStep step);
  // The counters as they were before the session's first change to this table.
  void KeepCounters(TTesUndoLog& log, const std::vector<int64_t>& counters);
  void ForgetIndexInCursors(const std::string& name);
  int32_t BlobKey(const uint8_t* buffer, int32_t fieldNo) const;
  // Frees the values old names and now does not (now null: every one).
  void ReleaseBlobs(int32_t session, const uint8_t* old, const uint8_t* now);

  std::string FName;
  TTesProcessTableHooks FHooks;
  int32_t FPrivateObjectIDs = 0;
  mutable TTesTableLatch FLatch;
  bool FCreated = false;
  uint64_t FGeneration = 0;
  std::unique_ptr<TTesTableMetadata> FMetadata;
  std::unique_ptr<TTesRecordLayout> FLayout;
  std::unique_ptr<TTesPageManager> FPages;
  std::unique_ptr<TTesSlotRecordManager> FRecords;
  std::unique_ptr<TTesBaseIndexManager> FIndexes;
  std::vector<TTesTableCursor*> FCursors;
  std::map<int32_t, std::vector<uint8_t>> FBlobValues;
  int32_t FNextBlob = 1;
};

// A table of the "MEMORY" database: records in memory blocks of 1000 slots,
// identifiers {slot, 0}, indexes in its own memory page store; auto-increment
// values are filled and constraints checked as on disk.
class TTesMemoryTableData final : public TTesProcessTableData {
 public:
  TTesMemoryTableData(std::string name, TTesProcessTableHooks hooks = {});

  TTesTableEngine Engine() const override { return TTesTableEngine::Memory; }
  const TTesMemoryPageManager& IndexPages() const;

 protected:
  std::unique_ptr<TTesPageManager> MakePages() override;
  std::unique_ptr<TTesSlotRecordManager> MakeRecords(int32_t recordSize) override;
  bool KeepsConstraints() const override { return true; }
};

}  // namespace engine
