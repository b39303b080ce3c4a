// TTesDiskTableData's navigation (see DiskTableData.h): a cursor's moves in
// record order and in the order of its current index, record numbers, key
// searches, and the position a cursor keeps in its index (TTesDiskCursorState)
// so that the next move need not search the tree again.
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

// The record that becomes current when the current one is deleted: the next in
// the cursor's order, else the prior one, else none.
TTesRecordID TTesDiskTableData::Neighbour(TTesTableCursor& cursor) {
  // The caller must ask before the record is deleted. DeleteRecord does so while the record's
  // index entry still exists, since the way to the neighbour starts at that entry.
  const TTesRecordID id = cursor.Current;
  if (TTesBTreeRecordIndex* index = CurrentIndex(cursor)) {
    TTesKeyPath path;
    if (Locate(cursor, *index, path) != TPlace::OnCurrent) return TTesRecordID{};
    // Next moves the path it is given, so it works on a copy. When there is no next entry, the
    // untouched path still stands on the current record and Prior can start from it.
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
  // NavigateRecord takes its starting point from RecordID and leaves its result there, so the id
  // is set again to make the second search start from the same record as the first.
  neighbour.RecordID = id;
  if (FRecords->NavigateRecord(cursor.Session, neighbour) == nrFound) return neighbour.RecordID;
  return TTesRecordID{};
}

// Moves the cursor and fills its buffer. The session's view of the table is loaded first, and then
// the move follows the current index if there is one, else the order of the records themselves.
TTesGetRecordResult TTesDiskTableData::GetRecord(TTesTableCursor& cursor, TTesNavigateDirection direction) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  // ReloadState locks FLatch again while it is held here, so the latch has to be one that the same
  // thread can take twice.
  std::lock_guard latch(FLatch);
  RequireOpen();
  ReloadState(cursor.Session);
  // An empty table gets its own answer, so the caller can tell it from a move that ran off either
  // end, which gives grNone.
  if (FRecords->RecordCount() == 0) return grNoRecords;
  if (TTesBTreeRecordIndex* index = CurrentIndex(cursor)) return GetIndexRecord(cursor, *index, direction);
  TTesNavigateRequest request;
  request.Direction = direction;
  request.RecordID = cursor.Current;
  request.Buffer = cursor.Buffer.data();
  if (FRecords->NavigateRecord(cursor.Session, request) != nrFound) return grNone;
  // Current changes only after a successful move. At either end the cursor goes on naming the
  // record it was on.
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

// Ordinals count from 0 in the order the cursor shows: with 5 records and an index, 0 to 4 are
// accepted, while -1 and 5 raise an error.
void TTesDiskTableData::SetRecNo(TTesTableCursor& cursor, int64_t ordinal) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  ReloadState(cursor.Session);
  if (TTesBTreeRecordIndex* index = CurrentIndex(cursor)) {
    if (ordinal < 0 || ordinal >= FRecords->RecordCount()) RaiseTesError(native::N20113);
    TTesKeyPath path;
    index->PathOfPosition(cursor.Session, ordinal, path);
    // Unlike a move, a position does not slide on to the next visible entry. If the session cannot
    // see the record at exactly this place, the call raises an error.
    if (!TakeEntry(cursor, *index, path)) RaiseTesError(native::N20146);
    return;
  }
  const TTesRecordID id = FRecords->RecordByOrdinal(cursor.Session, ordinal);
  FRecords->ReadRecord(cursor.Session, id, cursor.Buffer.data());
  // Set after the read, so that a read that throws leaves the cursor naming its old record.
  cursor.Current = id;
}

// Gives the zero-based place of the current record in the cursor's order, the counterpart of
// SetRecNo, or -1 when the cursor has no current record or its place cannot be told.
int64_t TTesDiskTableData::GetRecNo(TTesTableCursor& cursor) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (cursor.Current.IsNone()) return -1;
  if (TTesBTreeRecordIndex* index = CurrentIndex(cursor)) {
    ReloadState(cursor.Session);
    TTesKeyPath path;
    switch (Locate(cursor, *index, path)) {
      case TPlace::None: return -1;
      case TPlace::OnCurrent: return index->PositionOfRecord(cursor.Session, path);
      // With entries A, B, C, D and B current but gone, the path is on C, whose position is now 1,
      // the one B had. If D is the one gone, the path is past the end and the count of the 3
      // remaining records gives 3.
      case TPlace::AfterCurrent:
        // A record that is gone counts the entries before its place.
        return OnEntry(path) ? index->PositionOfRecord(cursor.Session, path) : FRecords->RecordCount();
    }
  }
  return FRecords->OrdinalOfRecord(cursor.Session, cursor.Current);
}

// Returns false and leaves the cursor as it was when the id is none or the session sees no such
// record. The path in the index is not looked up here; Locate finds it from the record when a move
// needs it.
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

// Index sets change only with the generation, so the tree found for a name is
// kept in the cursor's state until then.
TTesBTreeRecordIndex* TTesDiskTableData::CurrentIndex(TTesTableCursor& cursor) {
  if (cursor.IndexName.empty()) return nullptr;
  TTesDiskCursorState& state = StateOf(cursor);
  // The kept pointer is good only for the same name and generation. Code that replaces or rebuilds
  // an index set must therefore raise FGeneration, or cursors would go on using a tree that is
  // gone.
  if (state.Resolved != nullptr && state.ResolvedGeneration == FGeneration && state.ResolvedName == cursor.IndexName) {
    return state.Resolved;
  }
  TTesBTreeRecordIndex* index = FIndexes->Find(cursor.IndexName);
  // The table's own indexes come first. A temporary index is looked up only after FindTemporary,
  // asked on behalf of this cursor, has confirmed the name.
  if (index == nullptr && FindTemporary(&cursor, cursor.IndexName) != nullptr) {
    index = FTemporaryIndexes->Find(cursor.IndexName);
  }
  if (index == nullptr) RaiseTesError(native::N10325, cursor.IndexName);
  state.Resolved = index;
  state.ResolvedName = cursor.IndexName;
  state.ResolvedGeneration = FGeneration;
  return index;
}

// Keeps what Locate needs to find the record's former place should the record disappear while it
// is current. Call it after both Current and Buffer have been set, because both are copied from
// the cursor.
void TTesDiskTableData::RememberCurrent(TTesTableCursor& cursor) {
  if (cursor.IndexName.empty()) return;
  TTesDiskCursorState& state = StateOf(cursor);
  state.ValuesRecord = cursor.Current;
  // A copy of the record (into a buffer that is kept) costs less than its values,
  // which are needed only if the record goes while it is current.
  state.ValuesBuffer.assign(cursor.Buffer.begin(), cursor.Buffer.end());
  // Tells Locate that Values is older than ValuesBuffer and must be worked out from it before use.
  state.ValuesPending = true;
}

// Notes the path together with everything that could make it stale: record, index, the index's
// change count, the generation and the table's change stamp. Locate compares them all. PathRecord
// comes from the cursor, so Current must already name the record of this path.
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
  // One difference is enough to discard the kept path, since an insert or delete elsewhere in the
  // tree may have moved the entry to another page or slot.
  if (state.PathIndex == &index && state.PathRecord == cursor.Current && state.Generation == FGeneration &&
      state.ChangeCount == index.ChangeCount() && state.Stamp == FRecords->ChangeStamp() && !state.Path.Empty()) {
    path = state.Path;
    return TPlace::OnCurrent;
  }
  // The record is read into a buffer of its own, so that finding the place does not overwrite what
  // the cursor's buffer holds.
  std::vector<uint8_t> buffer = NewBuffer();
  TTesNavigateRequest request;
  request.Direction = TTesNavigateDirection::Current;
  request.RecordID = cursor.Current;
  request.Buffer = buffer.data();
  if (FRecords->NavigateRecord(cursor.Session, request) == nrFound) {
    // The record is still there, so its stored values replace the remembered ones. They also serve
    // later, if the record goes before the next move.
    state.ValuesRecord = cursor.Current;
    state.Values = IndexValues(buffer.data());
    state.ValuesPending = false;
  } else if (state.ValuesRecord != cursor.Current) {
    // The remembered values belong to another record and say nothing about where this one stood.
    return TPlace::None;
  } else if (state.ValuesPending) {
    // A copy of a different size was made under another record layout and cannot be read with the
    // present one.
    if (state.ValuesBuffer.size() != buffer.size()) return TPlace::None;
    state.Values = IndexValues(state.ValuesBuffer.data());
    state.ValuesPending = false;
  } else if (state.Values.empty()) {
    return TPlace::None;
  }
  // The record id is searched along with the values, so among entries with equal keys the search
  // looks for this record's own entry.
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

// The common last step of index moves. It reads the record as the session sees it and, if that
// works, makes it current and keeps both its path and its values.
bool TTesDiskTableData::TakeRecord(TTesTableCursor& cursor, TTesBTreeRecordIndex& index, const TTesKeyPath& path,
                                   const TTesRecordID& id) {
  TTesNavigateRequest request;
  request.Direction = TTesNavigateDirection::Current;
  request.RecordID = id;
  request.Buffer = cursor.Buffer.data();
  if (FRecords->NavigateRecord(cursor.Session, request) != nrFound) return false;
  // Current has to be set before the two calls below, which both take the record id from the
  // cursor.
  cursor.Current = id;
  KeepPath(cursor, index, path);
  RememberCurrent(cursor);
  return true;
}

// Works in two steps: the direction decides on a starting entry, then the loop at the end walks on
// in the same direction until it reaches an entry whose record can be taken.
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
      // Reads the current record again without touching the index. If it is gone the answer is
      // grNone, and the values remembered earlier stay for a later Next or Prior.
      if (FRecords->NavigateRecord(session, request) != nrFound) return grNone;
      RememberCurrent(cursor);
      return grFound;
    }
    case TTesNavigateDirection::First: found = index.First(session, path); break;
    case TTesNavigateDirection::Last:
      found = index.Last(session, path);
      forward = false;
      break;
    case TTesNavigateDirection::Next:
      switch (Locate(cursor, index, path)) {
        case TPlace::None:
          // A cursor without a record is either fresh, and then Next starts at the first entry, or
          // was left past the end by a FindKey that found nothing, and then there is no next.
          if (cursor.Current.IsNone() && StateOf(cursor).PastEnd) return grNone;
          found = index.First(session, path);
          break;
        case TPlace::OnCurrent: found = index.Next(session, path); break;
        // The path is already on the entry that follows the vanished record, so stepping would
        // skip one. With keys 10, 20, 30 and 20 gone, the path is on 30 and 30 is taken as it is.
        case TPlace::AfterCurrent: found = OnEntry(path); break;
      }
      break;
    case TTesNavigateDirection::Prior:
      forward = false;
      // Both other places need the same step back: from the entry itself, or from the one after
      // the vanished record. With 20 gone from 10, 20, 30, Prior goes from 30 to 10.
      if (Locate(cursor, index, path) == TPlace::None) {
        found = index.Last(session, path);
      } else {
        found = index.Prior(session, path);
      }
      break;
  }
  while (found) {
    const TTesRecordID id = index.RecordIDAt(session, path);
    // Passes over entries already marked as refused for this cursor without reading their records,
    // and over entries whose records this session cannot see.
    if (!Judged(cursor, index, id, false) && TakeRecord(cursor, index, path, id)) break;
    found = forward ? index.Next(session, path) : index.Prior(session, path);
  }
  return found ? grFound : grNone;
}

// Looks up the cursor's bitmaps of records already judged. False means only that nothing is known:
// the judgement may be missing or out of date, so callers must not read it as the opposite
// verdict.
bool TTesDiskTableData::Judged(TTesTableCursor& cursor, const TTesBTreeRecordIndex& index, const TTesRecordID& id,
                               bool accepted) {
  const TTesDiskCursorState& state = StateOf(cursor);
  if (state.JudgedIndex != &index || state.JudgedGeneration != FGeneration ||
      state.JudgedStamp != FRecords->ChangeStamp() || id.PageNo < 0) {
    return false;
  }
  // Records are numbered straight through the pages. With 20 records a page, slot 5 of page 3 has
  // number 3 * 20 + 5 = 65. A number past the end of the bitmap counts as not judged.
  const size_t number = static_cast<size_t>(id.PageNo) * static_cast<size_t>(FRecords->RecordsPerPage()) + id.Slot;
  const std::vector<bool>& judged = accepted ? state.Accepted : state.Refused;
  return number < judged.size() && judged[number];
}

bool TTesDiskTableData::IsKnownAccepted(TTesTableCursor& cursor) {
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (cursor.Current.IsNone()) return false;
  // Brings the change stamp up to date first, because Judged compares it with the stamp the
  // bitmaps were made under.
  ReloadState(cursor.Session);
  TTesBTreeRecordIndex* index = CurrentIndex(cursor);
  return index != nullptr && Judged(cursor, *index, cursor.Current, true);
}

void TTesDiskTableData::SetCurrentIndex(TTesTableCursor& cursor, const std::string& indexName) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  // An empty name returns the cursor to record order. The current record stays current.
  if (indexName.empty()) {
    cursor.IndexName.clear();
    return;
  }
  std::string name;
  if (const TTesIndexDef* stored = FMetadata->IndexDefs().Find(indexName)) {
    // Takes the name as the definition spells it, not as the caller wrote it. CurrentIndex
    // compares and looks up this name later. An unknown name raises an error before the cursor is
    // changed.
    name = stored->Name();
  } else if (const TTemporaryIndex* temporary = FindTemporary(&cursor, indexName)) {
    name = temporary->Def.Name();
  } else {
    RaiseTesError(native::N10325, indexName);
  }
  ReloadState(cursor.Session);
  cursor.IndexName = name;
  TTesKeyPath path;
  // Called for its effect on the cursor's state, not for its result: it reads the current record's
  // key values and keeps its path in the new index, so the next move starts there.
  Locate(cursor, *CurrentIndex(cursor), path);
}

// Puts the cursor on the entry the search finds and returns whether that entry matches the key. On
// false the cursor may still be on a record, or it may be past the end with none.
bool TTesDiskTableData::FindKey(TTesTableCursor& cursor, const std::vector<TTesVariant>& values) {
  TTesFileAccess access(FDatabase.Pages(), TTesAccessKind::Read);
  std::lock_guard latch(FLatch);
  RequireOpen();
  if (cursor.IndexName.empty()) RaiseTesError(native::N20258);
  ReloadState(cursor.Session);
  TTesBTreeRecordIndex& index = *CurrentIndex(cursor);
  const auto& columns = index.RecordKeyRef().Columns();
  TTesRecordValues search(static_cast<size_t>(FMetadata->FieldDefs().Count()));
  // -1 marks index columns the caller gave no value for, and 0 marks those that take part. Two
  // values for an index of three columns give 0, 0, -1. Values beyond the number of columns are
  // ignored.
  std::vector<int32_t> partialLengths(columns.size(), -1);
  for (size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    search[static_cast<size_t>(columns[i].FieldNo)] = values[i];
    partialLengths[i] = 0;
  }
  TTesRecordID id;
  TTesKeyPath path;
  bool found = index.FindKey(cursor.Session, search, partialLengths, TTesSearchDirection::First, id, path);
  while (found && !TakeEntry(cursor, index, path)) found = index.Next(cursor.Session, path);
  // Remembered so that a following Next reports the end instead of starting again at the first
  // entry.
  StateOf(cursor).PastEnd = !found;
  if (!found) {
    cursor.Current = TTesRecordID{};
    return false;
  }
  // Checked on the path as it stands after the loop, which may have walked past entries the
  // session cannot see and on to another key.
  return index.EntryMatches(cursor.Session, search, partialLengths, path);
}

}  // namespace engine
