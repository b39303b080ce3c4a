// TTesLocalCursor: one cursor over one table's data, the object behind every
// engine dataset. It holds the position, reads records into the dataset's
// buffers and carries out the record operations with their conflict checks and,
// in multi-user mode, their table and record locks.
//
// Buffers. The cursor works on memory record buffers of the table's layout
// (RecordLayout.h), RecordSize() bytes long; the dataset keeps the record
// identifier and the bookmark flag beside them. Conflicts are found by comparing
// record bytes: edit compares the stored record with the buffer, post with the
// copy taken when editing began, delete with the buffer. A record operation
// leaves its result in Result() (0 or a record-operation code of Exception.h)
// and ResultText() (the constraint's message for -8); on a conflict the buffer
// holds again what the caller handed in.
//
// Position. Before the first record (BOF), after the last (EOF), on a record, or
// on the crack before a record (where a deleted record was: the next fetch gives
// the record that followed it). A row predicate, when set, hides the records it
// refuses from every fetch, count and record number.
//
// Locks (multi-user disk tables only; single-user requests succeed at once):
//   edit     table mode 1 (read state) or, in a transaction, mode 3; 900 tries
//            100 ms apart, then the record lock, 15 tries 100 ms apart
//   post     table mode 3; 2250 tries 40 ms apart
//   delete   table mode 3; 900 tries 100 ms apart, then the record lock
// Waits go through the database data object's Sleep, so tests never sleep. The
// cursor remembers what it holds and releases each lock once: the edit's locks
// at post, cancel or failure; a post's or delete's table lock at the end of the
// operation outside a transaction, when the transaction ends inside one.
//
// Threads: a cursor belongs to one thread; the table data takes its latch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/DiskDatabaseData.h"
#include "engine/storage/TableData.h"

namespace engine {

class TTesLocalSession;

// The session a cursor acts for.
struct TTesCursorSession {
  int32_t SessionNo = 0;
  bool MultiUser = false;
  std::function<bool()> InTransaction;
  // The disk database whose table and record locks the cursor takes; null for
  // the in-memory and temporary engines.
  TTesDiskDatabaseData* Locks = nullptr;
};

// The session of a connected local session (its flags read live).
TTesCursorSession CursorSessionOf(TTesLocalSession& local);

struct TTesCursorOptions {
  std::string TableName;
  bool ReadOnly = false;
  bool Exclusive = false;
  bool InMemory = false;
  bool Temporary = false;
};

enum class TTesFetchMode { Current, Next, Prior };
enum class TTesFetchResult { OK, BOF, EOF_, Error };

// Whether a record (memory buffer of the table's layout) is seen by the cursor.
using TTesRowPredicate = std::function<bool(const uint8_t* record)>;

// Retry settings of the locks the record operations take.
struct TTesCursorLockRetries {
  TTesTableLockRetry EditTable{100, 900};
  TTesTableLockRetry Record{100, 15};
  TTesTableLockRetry PostTable{40, 2250};
  TTesTableLockRetry DeleteTable{100, 900};
};

class TTesLocalCursor {
 public:
  static constexpr int kEditLockMode = 1;
  static constexpr int kWriteLockMode = 3;

  TTesLocalCursor(TTesTableData& table, TTesCursorSession session, TTesCursorOptions options);
  // Works on a table cursor that is already open on table, with its current
  // index, and shows only the records filter accepts (a live query result, or
  // the result table of a query). The cursor stays its owner's: it is not
  // closed here, and must outlive this object.
  TTesLocalCursor(TTesTableData& table, TTesTableCursor& opened, TTesCursorSession session, TTesCursorOptions options,
                  TTesRowPredicate filter);
  ~TTesLocalCursor();
  TTesLocalCursor(const TTesLocalCursor&) = delete;
  TTesLocalCursor& operator=(const TTesLocalCursor&) = delete;

  void Open();
  // Releases every lock the cursor holds and detaches from the table.
  void Close() noexcept;
  bool IsOpen() const { return FOpen; }

  TTesTableData& Table() { return FTable; }
  const TTesCursorOptions& Options() const { return FOptions; }
  const TTesCursorSession& Session() const { return FSession; }
  const TTesTableMetadata& Metadata() const { return FTable.Metadata(); }
  const TTesRecordLayout& Layout() const { return FTable.Layout(); }
  int32_t RecordSize() const { return FTable.Layout().MemoryRecordSize(); }
  bool IsTemporaryTable() const;
  void SetLockRetries(const TTesCursorLockRetries& retries) { FRetries = retries; }

  // ---- navigation ----
  void First();
  void Last();
  // Reads into record (RecordSize() bytes) and reports the record's identifier.
  TTesFetchResult GetRecord(uint8_t* record, TTesRecordID& id, TTesFetchMode mode);
  // Puts the cursor on the record; false (position unchanged) when it is gone
  // or the predicate refuses it.
  bool GotoRecord(const TTesRecordID& id);
  bool RecordReadable(const TTesRecordID& id);
  TTesRecordID CurrentRecord() const { return FPosition == TPosition::On ? FRecord : TTesRecordID{}; }
  // The records the cursor sees.
  int64_t RecordCount();
  // 0-based position of the current record in the cursor's order; -1 when off a record.
  int64_t RecNo();
  // Puts the cursor on the record at a 0-based position; false past the end.
  bool SetRecNo(int64_t ordinal);

  void SetFilter(TTesRowPredicate filter) { FFilter = std::move(filter); }
  bool HasFilter() const { return static_cast<bool>(FFilter); }

  // ---- indexes ----
  const std::string& IndexName() const { return FCursor->IndexName; }
  // 10325 for an unknown name; the current record stays current.
  void SetIndexName(const std::string& name);
  std::vector<TTesIndexDef> IndexDefs() { return FTable.CursorIndexDefs(*FCursor); }

  // ---- record operations ----
  int32_t Edit(uint8_t* record, const TTesRecordID& id);
  // inserting: the record is new; id receives its identifier. Otherwise id names
  // the edited record and editStart is the copy taken when editing began.
  int32_t Post(uint8_t* record, const uint8_t* editStart, TTesRecordID& id, bool inserting);
  int32_t Delete(uint8_t* record, const TTesRecordID& id);
  void Cancel(bool inserting);
  // The session's transaction ended: the write lock kept for it goes, unless an
  // edit still holds its record.
  void TransactionEnded();
  int32_t Result() const { return FResult; }
  const std::string& ResultText() const { return FResultText; }

  // Whether RecordCount, RecNo and SetRecNo walk the records (a row predicate
  // hides some) rather than asking the table's index.
  bool CountsNeedWalk() const { return Scans(); }

  // The engine's table cursor (for the query layer and tests).
  TTesTableCursor& TableCursor() { return *FCursor; }
  bool Borrowed() const { return !FOwnedCursor; }

 private:
  enum class TPosition { BOF, EOF_, On, Before };

  bool Accepts() const;
  bool Step(TTesNavigateDirection direction);
  // Whether counts and record numbers need a walk (some records are hidden).
  bool Scans() const { return static_cast<bool>(FFilter); }
  bool ReadStored(const TTesRecordID& id, std::vector<uint8_t>& stored);
  bool MultiUserDisk() const;
  // Where other processes write the file, an edit, post or delete runs in a
  // change access of it, taken before any table or record lock: an SQL statement
  // takes its access first too, so neither waits for a lock the other holds
  // while holding what the other waits for. Null otherwise.
  TTesDiskPageManager* ChangeAccessPages() const;
  bool InTransaction() const;
  bool LockTable(int mode, TTesTableLockRetry retry);
  void UnlockTable(int mode);
  bool LockRecord(const TTesRecordID& id);
  void UnlockRecord();
  void ReleaseEditLocks();
  void FillDefaults(uint8_t* record) const;
  int32_t SetResult(int32_t code, std::string text = {});

  TTesTableData& FTable;
  std::unique_ptr<TTesTableCursor> FOwnedCursor;
  TTesTableCursor* FCursor;
  TTesCursorSession FSession;
  TTesCursorOptions FOptions;
  TTesCursorLockRetries FRetries;
  TTesRowPredicate FFilter;
  bool FOpen = false;
  TPosition FPosition = TPosition::BOF;
  TTesRecordID FRecord;
  int32_t FResult = 0;
  std::string FResultText;
  // Locks held: by table lock mode, whether it is held; the record lock.
  bool FHeldTable[2] = {false, false};  // edit mode, write mode
  bool FHeldRecord = false;
};

}  // namespace engine
