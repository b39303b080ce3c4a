// The cursor over one table's data (see LocalCursor.h).
#include "engine/sql/LocalCursor.h"

#include <algorithm>
#include <cstring>

#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/sql/LocalSession.h"

namespace engine {

namespace {

// The native numbers of the constraint checks a store runs: these failures are
// the record's fault (-8), every other one is the engine's and passes on.
bool IsConstraintError(int32_t native) {
  // A number left out of this list makes Post rethrow the failure instead of answering
  // trrConstraintFailed with the error's text.
  switch (native) {
    case 30026:
    case 30029:
    case 30030:
    case 30319:
    case 30320:
    case 30330: return true;
    default: return false;
  }
}

// Index into FHeldTable: 0 for the edit mode, 1 for anything else. Close names the two slots by
// number, so the order must match there.
int LockSlot(int mode) { return mode == TTesLocalCursor::kEditLockMode ? 0 : 1; }

}  // namespace

// The session number and the multi-user flag are copied now, but the transaction state is read
// from local at each call, so local must outlive every cursor that holds this session.
TTesCursorSession CursorSessionOf(TTesLocalSession& local) {
  TTesCursorSession session;
  session.SessionNo = local.SessionNo;
  session.MultiUser = local.MultiUser;
  session.InTransaction = [&local] { return local.InTransaction; };
  session.Locks = local.DiskData();
  return session;
}

// This form owns its table cursor and starts closed: Open must run before any record is read.
TTesLocalCursor::TTesLocalCursor(TTesTableData& table, TTesCursorSession session, TTesCursorOptions options)
    : FTable(table),
      FOwnedCursor(std::make_unique<TTesTableCursor>()),
      FCursor(FOwnedCursor.get()),
      FSession(std::move(session)),
      FOptions(std::move(options)) {
  FCursor->Session = FSession.SessionNo;
  FCursor->Exclusive = FOptions.Exclusive;
}

// This form borrows a table cursor that is already open. FOpen starts true, so Open does nothing,
// and Close releases the locks but leaves the table open for the cursor's owner.
TTesLocalCursor::TTesLocalCursor(TTesTableData& table, TTesTableCursor& opened, TTesCursorSession session,
                                 TTesCursorOptions options, TTesRowPredicate filter)
    : FTable(table),
      FCursor(&opened),
      FSession(std::move(session)),
      FOptions(std::move(options)),
      FFilter(std::move(filter)),
      FOpen(true) {}

TTesLocalCursor::~TTesLocalCursor() { Close(); }

void TTesLocalCursor::Open() {
  if (FOpen) return;
  // FOpen is set only after this succeeds, so a failed open leaves nothing for Close to undo.
  FTable.OpenTable(*FCursor);
  FOpen = true;
  FPosition = TPosition::BOF;
  FRecord = TTesRecordID{};
}

void TTesLocalCursor::Close() noexcept {
  if (!FOpen) return;
  try {
    UnlockRecord();
    if (FHeldTable[0]) UnlockTable(kEditLockMode);
    if (FHeldTable[1]) UnlockTable(kWriteLockMode);
  } catch (...) {
    // Closing goes on: the table must be let go of whatever the lock file says.
  }
  // Cleared here too, so that a reopened cursor starts with no lock noted even when an unlock
  // above threw.
  FHeldTable[0] = FHeldTable[1] = FHeldRecord = false;
  if (FOwnedCursor) {
    try {
      FTable.CloseTable(*FCursor);
    } catch (...) {
    }
  }
  FOpen = false;
}

bool TTesLocalCursor::IsTemporaryTable() const {
  return FOptions.Temporary || FTable.Engine() == TTesTableEngine::Temporary;
}

// ---- navigation ----

void TTesLocalCursor::First() {
  // Only the position is set, without touching the table; the next fetch with Next does the actual
  // move to the first record.
  FPosition = TPosition::BOF;
  FRecord = TTesRecordID{};
}

void TTesLocalCursor::Last() {
  FPosition = TPosition::EOF_;
  FRecord = TTesRecordID{};
}

// The predicate reads the table cursor's buffer, so the answer counts only right after a
// successful move there.
bool TTesLocalCursor::Accepts() const { return !FFilter || FFilter(FCursor->Buffer.data()); }

// One move of the table cursor, then on past the records the predicate refuses;
// false when the end was reached.
bool TTesLocalCursor::Step(TTesNavigateDirection direction) {
  // First and Last are used for one move only, otherwise the loop would return to the same refused
  // record. If the first two records are refused, the moves are First, Next, Next, ending on the
  // third.
  TTesGetRecordResult result = FTable.GetRecord(*FCursor, direction);
  const TTesNavigateDirection onward = direction == TTesNavigateDirection::First  ? TTesNavigateDirection::Next
                                       : direction == TTesNavigateDirection::Last ? TTesNavigateDirection::Prior
                                                                                  : direction;
  while (result == grFound && !Accepts()) result = FTable.GetRecord(*FCursor, onward);
  return result == grFound;
}

// FPosition and FRecord are this cursor's own place, while FCursor->Current is where the table
// cursor happens to stand after counts, searches or stored-record reads. Each relative move
// therefore starts from FRecord. The record and id arguments are written only when the result is
// OK.
TTesFetchResult TTesLocalCursor::GetRecord(uint8_t* record, TTesRecordID& id, TTesFetchMode mode) {
  bool found = false;
  switch (mode) {
    case TTesFetchMode::Current:
      if (FPosition != TPosition::On) return TTesFetchResult::Error;
      // A record that is gone or no longer passes the predicate gives Error, and the position
      // stays as it was.
      if (!FTable.GotoRecord(*FCursor, FRecord) || !Accepts()) return TTesFetchResult::Error;
      found = true;
      break;
    case TTesFetchMode::Next:
      switch (FPosition) {
        case TPosition::BOF: found = Step(TTesNavigateDirection::First); break;
        case TPosition::EOF_: return TTesFetchResult::EOF_;
        case TPosition::On:
          // The table cursor is still where this cursor left it unless a count
          // or a record-number search moved it.
          if (FCursor->Current != FRecord && !FTable.GotoRecord(*FCursor, FRecord)) FCursor->Current = FRecord;
          // When the record could not be reached, its id alone was put into Current, so the move
          // still starts from its old place.
          found = Step(TTesNavigateDirection::Next);
          break;
        case TPosition::Before:
          // Before means FRecord is the record after a deleted one, so Next must return that
          // record itself, not step over it. Delete picks it without asking the predicate, hence
          // the check here; a refused or vanished one is stepped past.
          if (FTable.GotoRecord(*FCursor, FRecord) && Accepts()) {
            found = true;
          } else {
            FCursor->Current = FRecord;
            found = Step(TTesNavigateDirection::Next);
          }
          break;
      }
      if (!found) {
        // The end is remembered: another Next answers EOF_ without reading, while Prior starts
        // again from the last record.
        FPosition = TPosition::EOF_;
        FRecord = TTesRecordID{};
        return TTesFetchResult::EOF_;
      }
      break;
    case TTesFetchMode::Prior:
      switch (FPosition) {
        case TPosition::BOF: return TTesFetchResult::BOF;
        case TPosition::EOF_: found = Step(TTesNavigateDirection::Last); break;
        case TPosition::On:
          if (FCursor->Current != FRecord && !FTable.GotoRecord(*FCursor, FRecord)) FCursor->Current = FRecord;
          found = Step(TTesNavigateDirection::Prior);
          break;
        case TPosition::Before:
          // FRecord lies behind the gap, so one step back from it reaches the record that preceded
          // the deleted one.
          if (!FTable.GotoRecord(*FCursor, FRecord)) FCursor->Current = FRecord;
          found = Step(TTesNavigateDirection::Prior);
          break;
      }
      if (!found) {
        FPosition = TPosition::BOF;
        FRecord = TTesRecordID{};
        return TTesFetchResult::BOF;
      }
      break;
  }
  FPosition = TPosition::On;
  FRecord = FCursor->Current;
  std::memcpy(record, FCursor->Buffer.data(), static_cast<size_t>(RecordSize()));
  id = FRecord;
  return TTesFetchResult::OK;
}

bool TTesLocalCursor::GotoRecord(const TTesRecordID& id) {
  // On failure FPosition and FRecord stay, even if the table cursor itself has moved to a refused
  // record.
  if (!FTable.GotoRecord(*FCursor, id) || !Accepts()) return false;
  FPosition = TPosition::On;
  FRecord = id;
  return true;
}

bool TTesLocalCursor::RecordReadable(const TTesRecordID& id) {
  // The predicate is not asked. A successful read leaves the table cursor on id, which the next
  // relative fetch notices by comparing Current with FRecord.
  std::vector<uint8_t> stored;
  return ReadStored(id, stored);
}

int64_t TTesLocalCursor::RecordCount() {
  if (!Scans()) return FTable.GetRecordCount(*FCursor);
  int64_t count = 0;
  // The scan moves the table cursor and overwrites its buffer, so the place is kept and gone back
  // to afterwards; FPosition and FRecord are not involved.
  const TTesRecordID keep = FCursor->Current;
  for (bool found = Step(TTesNavigateDirection::First); found; found = Step(TTesNavigateDirection::Next)) ++count;
  FCursor->Current = keep;
  if (!keep.IsNone()) FTable.GotoRecord(*FCursor, keep);
  return count;
}

// Ordinals count from 0: the third accepted record gives 2. The answer is -1 when the cursor is
// not on a record or the scan does not meet it.
int64_t TTesLocalCursor::RecNo() {
  if (FPosition != TPosition::On) return -1;
  if (!Scans()) {
    if (!FTable.GotoRecord(*FCursor, FRecord)) return -1;
    return FTable.GetRecNo(*FCursor);
  }
  int64_t ordinal = 0;
  for (bool found = Step(TTesNavigateDirection::First); found; found = Step(TTesNavigateDirection::Next)) {
    if (FCursor->Current == FRecord) return ordinal;
    ++ordinal;
  }
  return -1;
}

bool TTesLocalCursor::SetRecNo(int64_t ordinal) {
  if (ordinal < 0) return false;
  if (!Scans()) {
    if (ordinal >= FTable.GetRecordCount(*FCursor)) return false;
    FTable.SetRecNo(*FCursor, ordinal);
  } else {
    // For ordinal 2 the moves are First (seen 0), Next (seen 1), Next (seen 2). Running out of
    // records earlier returns false with FPosition and FRecord unchanged.
    int64_t seen = 0;
    bool found = Step(TTesNavigateDirection::First);
    while (found && seen < ordinal) {
      found = Step(TTesNavigateDirection::Next);
      ++seen;
    }
    if (!found) return false;
  }
  FPosition = TPosition::On;
  FRecord = FCursor->Current;
  return true;
}

void TTesLocalCursor::SetIndexName(const std::string& name) {
  // A change of index changes the order, not the current record, so the table cursor is put back
  // on it under the new index.
  const TTesRecordID keep = FPosition == TPosition::On ? FRecord : TTesRecordID{};
  FTable.SetCurrentIndex(*FCursor, name);
  if (!keep.IsNone()) FTable.GotoRecord(*FCursor, keep);
}

// ---- locks ----

TTesDiskPageManager* TTesLocalCursor::ChangeAccessPages() const {
  return MultiUserDisk() ? &FSession.Locks->Pages() : nullptr;
}

// The gate for all locking. When it is false the lock calls answer true without noting anything as
// held, and so the matching unlocks do nothing.
bool TTesLocalCursor::MultiUserDisk() const {
  return FSession.MultiUser && FSession.Locks != nullptr && FTable.Engine() == TTesTableEngine::Disk;
}

// A session without a callback counts as being outside a transaction.
bool TTesLocalCursor::InTransaction() const { return FSession.InTransaction && FSession.InTransaction(); }

bool TTesLocalCursor::LockTable(int mode, TTesTableLockRetry retry) {
  if (!MultiUserDisk()) return true;
  // Held is a flag, not a count: repeated locks in one mode are undone by a single UnlockTable.
  // Edit therefore remembers whether the lock was there before it.
  bool& held = FHeldTable[LockSlot(mode)];
  if (held) return true;
  if (!FSession.Locks->LockTable(FTable.Name(), std::max(FSession.SessionNo, 0), mode, retry)) return false;
  held = true;
  return true;
}

void TTesLocalCursor::UnlockTable(int mode) {
  bool& held = FHeldTable[LockSlot(mode)];
  if (!held) return;
  // Cleared before the call, so that an unlock that throws is not tried again by Close.
  held = false;
  FSession.Locks->UnlockTable(FTable.Name(), std::max(FSession.SessionNo, 0), mode);
}

bool TTesLocalCursor::LockRecord(const TTesRecordID& id) {
  if (!MultiUserDisk()) return true;
  // The flag does not record which id is locked: while one lock is held, any id gets true without
  // asking the lock file. Callers must release before they turn to another record.
  if (FHeldRecord) return true;
  if (!FSession.Locks->LockRecord(FTable.Name(), std::max(FSession.SessionNo, 0), id.PageNo, id.Slot, FRetries.Record))
    return false;
  FHeldRecord = true;
  return true;
}

void TTesLocalCursor::UnlockRecord() {
  if (!FHeldRecord) return;
  FHeldRecord = false;
  FSession.Locks->UnlockRecord(FTable.Name(), std::max(FSession.SessionNo, 0));
}

void TTesLocalCursor::ReleaseEditLocks() {
  UnlockRecord();
  UnlockTable(kEditLockMode);
  // Inside a transaction the write lock stays, and TransactionEnded lets it go.
  if (!InTransaction()) UnlockTable(kWriteLockMode);
}

// ---- record operations ----

int32_t TTesLocalCursor::SetResult(int32_t code, std::string text) {
  FResult = code;
  FResultText = std::move(text);
  return code;
}

// On success the table cursor stays on id with the stored bytes in its buffer; only a failed read
// puts the old buffer and place back. Callers that need their own bytes afterwards must copy them
// first.
bool TTesLocalCursor::ReadStored(const TTesRecordID& id, std::vector<uint8_t>& stored) {
  if (id.IsNone()) return false;
  const std::vector<uint8_t> keep = FCursor->Buffer;
  const TTesRecordID keepCurrent = FCursor->Current;
  const bool found = FTable.GotoRecord(*FCursor, id);
  if (found) stored.assign(FCursor->Buffer.begin(), FCursor->Buffer.begin() + RecordSize());
  if (!found) {
    FCursor->Buffer = keep;
    FCursor->Current = keepCurrent;
  }
  return found;
}

// Locks the record and then checks that its stored bytes still equal what the caller shows. On
// trrOk the locks stay held until Post, Cancel or Close; on any other result the locks taken here
// are released.
int32_t TTesLocalCursor::Edit(uint8_t* record, const TTesRecordID& id) {
  SetResult(trrOk);
  // The file first, then the table and record locks, in the order statements take them.
  TTesFileAccess access(ChangeAccessPages(), TTesAccessKind::Change);
  // Decided before any lock is taken, so there is nothing to release.
  if (IsTemporaryTable()) return SetResult(trrTempUpdate);
  if (!MultiUserDisk()) return FResult;
  // In a transaction the edit holds what a write would: the changes kind.
  const int mode = InTransaction() ? kWriteLockMode : kEditLockMode;
  // A lock the transaction took before stays the transaction's, whatever the edit meets.
  const bool heldBefore = FHeldTable[LockSlot(mode)];
  if (!LockTable(mode, FRetries.EditTable)) return SetResult(trrTableLocked);
  if (!LockRecord(id)) {
    if (!heldBefore) UnlockTable(mode);
    return SetResult(trrRecordLocked);
  }
  // ReadStored overwrites the cursor buffer. If record points into it, comparing without this copy
  // would set the stored bytes against themselves.
  const std::vector<uint8_t> saved(record, record + RecordSize());
  std::vector<uint8_t> stored;
  if (!ReadStored(id, stored)) {
    SetResult(trrUpdateDeleted);
  } else if (stored != saved) {
    SetResult(trrUpdateModified);
  }
  std::memcpy(record, saved.data(), saved.size());
  if (FResult != trrOk) {
    UnlockRecord();
    if (!heldBefore) UnlockTable(mode);
  }
  return FResult;
}

void TTesLocalCursor::FillDefaults(uint8_t* record) const {
  const TTesFieldDefs& fields = FTable.Metadata().FieldDefs();
  for (int i = 0; i < fields.Count(); ++i) {
    const TTesFieldDef& field = fields[i];
    // Only fields the user left empty take their default.
    if (field.IsBlob() || field.DefaultValue().IsNull() || !TTesRecordLayout::IsNull(record, i)) continue;
    // Written into the caller's record before the insert copies it to the table cursor, so the
    // defaults are stored and checked like entered values.
    FTable.Layout().SetFieldValue(record, i, field.DefaultValue());
  }
}

// Stores a new record, or replaces the one at id provided its stored bytes still equal editStart,
// the record as it was when editing began. Constraint failures come back as a result with their
// text; other engine errors release the locks and are rethrown.
int32_t TTesLocalCursor::Post(uint8_t* record, const uint8_t* editStart, TTesRecordID& id, bool inserting) {
  SetResult(trrOk);
  // The file first, then the table and record locks, in the order statements take them.
  TTesFileAccess access(ChangeAccessPages(), TTesAccessKind::Change);
  // A refusal here leaves the locks of a running edit in place, so the same record can be posted
  // again.
  if (!LockTable(kWriteLockMode, FRetries.PostTable)) return SetResult(trrTableLocked);
  const size_t size = static_cast<size_t>(RecordSize());
  if (inserting) {
    FillDefaults(record);
    FCursor->Buffer.assign(record, record + size);
    bool stored = false;
    try {
      stored = FTable.InsertRecord(*FCursor);
    } catch (const ETesException& error) {
      if (!IsConstraintError(error.NativeErrorCode())) {
        if (!InTransaction()) UnlockTable(kWriteLockMode);
        throw;
      }
      SetResult(trrConstraintFailed, error.what());
    }
    if (FResult == trrOk) {
      if (!stored) {
        SetResult(trrAddError);
      } else {
        // The stored record with its counters filled in is what the caller shows.
        std::memcpy(record, FCursor->Buffer.data(), size);
        id = FCursor->Current;
        FPosition = TPosition::On;
        FRecord = id;
      }
    }
  } else {
    const std::vector<uint8_t> saved(record, record + size);
    std::vector<uint8_t> stored;
    if (!ReadStored(id, stored)) {
      SetResult(trrUpdateDeleted);
    } else if (editStart == nullptr || std::memcmp(stored.data(), editStart, size) != 0) {
      // A missing editStart also ends here, since without it nothing shows that the record is
      // unchanged.
      SetResult(trrUpdateModified);
    } else {
      // The check above left the stored bytes in the buffer, so the new ones must be loaded after
      // it and before the update.
      FCursor->Buffer.assign(saved.begin(), saved.end());
      FCursor->Current = id;
      try {
        if (!FTable.UpdateRecord(*FCursor)) SetResult(trrUpdateError);
      } catch (const ETesException& error) {
        if (!IsConstraintError(error.NativeErrorCode())) {
          ReleaseEditLocks();
          throw;
        }
        SetResult(trrConstraintFailed, error.what());
      }
    }
    std::memcpy(record, saved.data(), size);
    // A record that broke a constraint stays locked for the user to mend and post again.
    if (FResult != trrConstraintFailed) {
      UnlockRecord();
      UnlockTable(kEditLockMode);
    }
    if (FResult == trrOk) {
      FPosition = TPosition::On;
      FRecord = id;
    }
  }
  // After a constraint failure in an edit that holds its record lock, the table's write lock stays
  // as well; the next successful Post or Cancel releases both. Inside a transaction it stays in
  // any case.
  if (!InTransaction() && !FHeldRecord) UnlockTable(kWriteLockMode);
  return FResult;
}

// Deletes only if the stored bytes still equal the caller's record. Results other than an early
// lock refusal run through the common release at the end.
int32_t TTesLocalCursor::Delete(uint8_t* record, const TTesRecordID& id) {
  SetResult(trrOk);
  // The file first, then the table and record locks, in the order statements take them.
  TTesFileAccess access(ChangeAccessPages(), TTesAccessKind::Change);
  const int mode = kWriteLockMode;
  if (!LockTable(mode, FRetries.DeleteTable)) return SetResult(trrTableLocked);
  if (!LockRecord(id)) {
    if (!InTransaction()) UnlockTable(mode);
    return SetResult(trrRecordLocked);
  }
  const size_t size = static_cast<size_t>(RecordSize());
  const std::vector<uint8_t> saved(record, record + size);
  std::vector<uint8_t> stored;
  if (IsTemporaryTable()) {
    SetResult(trrTempDelete);
  } else if (!ReadStored(id, stored)) {
    SetResult(trrDeleteDeleted);
  } else if (stored != saved) {
    SetResult(trrDeleteModified);
  } else {
    // The crack the deleted record leaves: before the record that followed it,
    // or after the last one.
    FCursor->Current = id;
    // The neighbour must be found while the record still exists. Deleting B from A, B, C keeps C
    // with Before, so Next gives C and Prior gives A. Deleting C finds none and leaves EOF_, from
    // where Prior gives B.
    TTesRecordID following;
    if (FTable.GetRecord(*FCursor, TTesNavigateDirection::Next) == grFound) following = FCursor->Current;
    // The search moved the table cursor on; without going back, the delete would act on the
    // following record.
    FTable.GotoRecord(*FCursor, id);
    try {
      if (!FTable.DeleteRecord(*FCursor)) SetResult(trrDeleteError);
    } catch (...) {
      // Unlike Post, Delete has no constraint case: every exception restores the caller's bytes,
      // releases the locks and passes on.
      std::memcpy(record, saved.data(), size);
      UnlockRecord();
      if (!InTransaction()) UnlockTable(mode);
      throw;
    }
    if (FResult == trrOk) {
      FRecord = following;
      FPosition = following.IsNone() ? TPosition::EOF_ : TPosition::Before;
    }
  }
  std::memcpy(record, saved.data(), size);
  UnlockRecord();
  UnlockTable(kEditLockMode);
  if (!InTransaction()) UnlockTable(mode);
  return FResult;
}

void TTesLocalCursor::TransactionEnded() {
  // A held record lock means an edit is still open and needs the table lock too; its Post or
  // Cancel then releases both, as the transaction is over.
  if (!FOpen || FHeldRecord) return;
  try {
    UnlockTable(kWriteLockMode);
  } catch (...) {
    // The lock file refused; the lock goes with the cursor at the latest.
  }
}

void TTesLocalCursor::Cancel(bool inserting) {
  // Inserts prepare nothing at the table, so only an edit's locks need undoing.
  if (inserting) return;
  ReleaseEditLocks();
}

}  // namespace engine
