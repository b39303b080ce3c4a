// TTesTableData: the table-data interface every engine implements (the disk
// engine, the in-memory engine of "MEMORY" and the temporary engine of "TEMP"),
// and the per-cursor state a table data object works on.
//
// One table data object exists per table and process; every cursor that has the
// table open shares it. A cursor is known to the table data by its
// TTesTableCursor: the session it acts for, its current record and its memory
// record buffer (the layout of RecordLayout.h), its current index and the
// engine's own position state in that index.
//
// Order. A cursor reads in the order of its current index: record order when
// IndexName is empty, else the named index (a stored one or one of the cursor's
// temporary indexes). Record numbers (GetRecNo / SetRecNo) count from 0 in that
// order.
//
// Temporary indexes belong to one cursor: they are built from the table's rows
// when added, kept up to date by the table data while the cursor lives, never
// written to the database file, and dropped when the cursor closes the table.
//
// Errors are ETesException with their native numbers; an unknown index name is
// 10325.
//
// Locking: every operation takes the table's latch; callers hold no latch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/blobs/BlobManager.h"

#include "engine/common/Variant.h"
#include "engine/storage/ConstraintDef.h"
#include "engine/storage/FieldDef.h"
#include "engine/storage/IndexDef.h"
#include "engine/storage/RecordID.h"
#include "engine/storage/RecordLayout.h"
#include "engine/storage/RecordManager.h"
#include "engine/storage/TableMetadata.h"

namespace engine {

// An engine's own state of a cursor (its position in the current index, its
// temporary indexes); each engine derives its own.
struct TTesCursorState {
  virtual ~TTesCursorState() = default;
};

// What the table data knows of a cursor: its session, how it opened the table,
// its current record, its memory record buffer and its current index.
struct TTesTableCursor {
  int32_t Session = 0;
  bool Exclusive = false;
  TTesRecordID Current;
  std::vector<uint8_t> Buffer;
  TTesSequenceValues Sequences;
  // Empty: record order.
  std::string IndexName;
  std::unique_ptr<TTesCursorState> State;
  // The owner's row predicate, set when the owner refuses every record it
  // returns false for wherever the record stands, and for nothing else than the
  // record's own bytes (a live result's conditions that read only the row). A
  // temporary index built for the cursor may then note the records it refuses, and
  // reads in that index's order pass over them without reading them again while
  // the table stays as it was. Empty: none.
  std::function<bool(const uint8_t* buffer)> Accepts;
};

// Results of GetRecord.
enum TTesGetRecordResult : int32_t {
  grFound = 0,
  grNoRecords = 2,
  grNone = 3,
};

// Which engine a table data object belongs to.
enum class TTesTableEngine { Disk, Memory, Temporary };

class TTesTableData {
 public:
  virtual ~TTesTableData() = default;

  virtual TTesTableEngine Engine() const = 0;
  virtual const std::string& Name() const = 0;

  // Creates the table; on failure nothing of it is left. The cursor is not
  // attached.
  virtual void CreateTable(TTesTableCursor& cursor, TTesFieldDefs fields, TTesConstraintDefs constraints,
                           TTesIndexDefs indexes) = 0;
  virtual void OpenTable(TTesTableCursor& cursor) = 0;
  // Drops the cursor's temporary indexes and detaches it.
  virtual void CloseTable(TTesTableCursor& cursor) = 0;
  // The dropping cursor must be the only one; it is detached.
  virtual void DropTable(TTesTableCursor& cursor) = 0;
  virtual void EmptyTable(TTesTableCursor& cursor) = 0;
  virtual void RenameTable(TTesTableCursor& cursor, const std::string& newName) = 0;

  // The cursor's buffer becomes a new record (auto-increment fields filled, then
  // the constraints checked; the temporary engine checks none); the cursor's
  // Current is the new record. False when the record could not be stored.
  virtual bool InsertRecord(TTesTableCursor& cursor) = 0;
  // Inserts records as InsertRecord does, one each time fill puts a new record
  // into the buffer it is given (the cursor's) and answers true, until it
  // answers false. False when a record could not be stored; those before it
  // stay. An engine may fill its indexes once at the end instead of key by key.
  using TRecordFill = std::function<bool(std::vector<uint8_t>& buffer)>;
  virtual bool InsertRecords(TTesTableCursor& cursor, const TRecordFill& fill) {
    while (fill(cursor.Buffer)) {
      if (!InsertRecord(cursor)) return false;
    }
    return true;
  }
  // The cursor's current record takes the buffer's values; false when it is gone.
  virtual bool UpdateRecord(TTesTableCursor& cursor) = 0;
  // Deletes the current record; the cursor moves to the next record in its
  // order, else the prior one, else to none. False when it was gone.
  virtual bool DeleteRecord(TTesTableCursor& cursor) = 0;
  // Current, first, last, next or prior record in the cursor's order, read into
  // the buffer.
  virtual TTesGetRecordResult GetRecord(TTesTableCursor& cursor, TTesNavigateDirection direction) = 0;
  // Makes id the cursor's current record and reads it; false when it is gone.
  virtual bool GotoRecord(TTesTableCursor& cursor, const TTesRecordID& id) = 0;
  virtual int64_t GetRecordCount(TTesTableCursor& cursor) = 0;
  // Ordinal positions from 0 in the cursor's order; 20113 at or past the count.
  virtual void SetRecNo(TTesTableCursor& cursor, int64_t ordinal) = 0;
  virtual int64_t GetRecNo(TTesTableCursor& cursor) = 0;

  // Indexes. SetCurrentIndex("") returns to record order; the current record
  // stays current.
  virtual void SetCurrentIndex(TTesTableCursor& cursor, const std::string& indexName) = 0;
  // A stored index of the table, filled from its rows; 20022 when the name is
  // taken. Not inside a transaction of the cursor's session.
  virtual void CreateIndex(TTesTableCursor& cursor, const TTesIndexDef& index) = 0;
  // 20021 when there is no such stored index.
  virtual void DropIndex(TTesTableCursor& cursor, const std::string& indexName) = 0;
  // A cursor-private index (see above); its name must be new to the table.
  virtual void AddTemporaryIndex(TTesTableCursor& cursor, const TTesIndexDef& index) = 0;
  virtual void DropTemporaryIndex(TTesTableCursor& cursor, const std::string& indexName) = 0;
  // The stored indexes, then the cursor's temporary ones.
  virtual std::vector<TTesIndexDef> CursorIndexDefs(TTesTableCursor& cursor) = 0;
  // Key search in the cursor's current index (20258 in record order): makes the
  // first record whose leading index fields are >= values current (key
  // comparison: NULL lowest, case rules of the index) and reads it. Returns
  // whether its leading fields equal values; grNone-like failure (no such
  // record) leaves the cursor past the last record and returns false.
  virtual bool FindKey(TTesTableCursor& cursor, const std::vector<TTesVariant>& values) = 0;
  // True when the cursor's predicate (TTesTableCursor::Accepts) accepted its
  // current record while the temporary index it reads in was built and the table
  // is still as it was then, so that asking again would give the same answer.
  virtual bool IsKnownAccepted(TTesTableCursor&) { return false; }

  // Valid while open.
  virtual const TTesTableMetadata& Metadata() const = 0;
  virtual const TTesRecordLayout& Layout() const = 0;
  // The field values of a memory buffer (BLOB fields as NULL).
  virtual std::vector<TTesVariant> Values(const uint8_t* buffer) const = 0;
  // A memory buffer with every field NULL, sized for this table.
  virtual std::vector<uint8_t> NewBuffer() const = 0;

  // BLOB, memo and wide memo fields. ReadBlobValue gives the plain bytes of the
  // field of a buffer of this table as the session sees it (empty for NULL); SetBlobValue gives the
  // field of the cursor's buffer a new value (empty: NULL), stored by the next
  // InsertRecord or UpdateRecord of that buffer; FreeBlobs drops what a buffer
  // holds of values not stored. 30047 for a field of another kind.
  virtual std::vector<uint8_t> ReadBlobValue(int32_t session, const uint8_t* buffer, int32_t fieldNo) = 0;
  virtual void SetBlobValue(TTesTableCursor& cursor, uint8_t* buffer, int32_t fieldNo,
                            const std::vector<uint8_t>& bytes) = 0;
  virtual void FreeBlobs(TTesTableCursor& cursor, uint8_t* buffer) = 0;
  // The stored form of the same value under the field's settings, for a stream
  // over it (CompressedBlobStream.h); the field of the cursor's buffer takes a
  // stored form as SetBlobValue takes the plain bytes. A table that keeps its
  // values plain gives them as algorithm 0.
  virtual TTesBlobFieldSettings BlobSettings(int32_t fieldNo) {
    (void)fieldNo;
    return TTesBlobFieldSettings{};
  }
  virtual TTesStoredBlob ReadStoredBlob(int32_t session, const uint8_t* buffer, int32_t fieldNo) {
    TTesStoredBlob stored;
    stored.Bytes = ReadBlobValue(session, buffer, fieldNo);
    stored.UncompressedSize = stored.Bytes.size();
    return stored;
  }
  virtual void SetStoredBlob(TTesTableCursor& cursor, uint8_t* buffer, int32_t fieldNo, TTesStoredBlob stored) {
    SetBlobValue(cursor, buffer, fieldNo, stored.Bytes);
  }
  virtual size_t CursorCount() const = 0;
};

}  // namespace engine
