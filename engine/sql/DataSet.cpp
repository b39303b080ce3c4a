// The engine's dataset over a local cursor (see DataSet.h).
#include "engine/sql/DataSet.h"

#include <algorithm>
#include <cstring>

#include "engine/common/DataTypes.h"
#include "engine/common/ErrorCatalogue.h"
#include "engine/common/Exception.h"
#include "engine/sql/BlobValues.h"
#include "engine/sql/Filter.h"
#include "engine/sql/LocalSession.h"
#include "engine/sql/Session.h"
#include "framework/DatabaseError.h"
#include "framework/Field.h"
#include "framework/Names.h"
#include "platform/core/ByteOrder.h"

namespace engine {

using namespace framework;

// Puts the value's native bytes into data and returns true. NULL and a type without a native form
// return false and leave data as it was, so a caller must test the result before using data.
bool TesVariantToFieldData(TFieldType fieldType, const TTesVariant& value, std::string& data) {
  if (value.IsNull()) return false;
  // Sizes data to the exact length, zero-filled, and returns its first byte. The pointer holds
  // only until data is changed again, so each case calls it once for its full size.
  auto fixed = [&data](size_t size) {
    data.assign(size, '\0');
    return data.data();
  };
  switch (fieldType) {
    case framework::ftString:
    case framework::ftFixedChar:
    case framework::ftGuid: data = value.AsString(); return true;
    case framework::ftWideString: {
      const std::u16string text = value.AsWideString();
      // Two bytes per code unit, with no terminator: a text of 3 units gives 6 bytes.
      char* out = fixed(text.size() * 2);
      for (size_t i = 0; i < text.size(); ++i) platform::WriteU16(out + 2 * i, static_cast<uint16_t>(text[i]));
      return true;
    }
    case framework::ftSmallint: platform::WriteI16(fixed(2), value.AsSmallInt()); return true;
    case framework::ftWord: platform::WriteU16(fixed(2), value.AsWord()); return true;
    case framework::ftInteger:
    case framework::ftAutoInc: platform::WriteI32(fixed(4), value.AsInteger()); return true;
    case framework::ftLargeint: platform::WriteI64(fixed(8), value.AsLargeInt()); return true;
    // A logical takes two bytes holding 1 or 0, not one.
    case framework::ftBoolean: platform::WriteI16(fixed(2), value.AsLogical() ? 1 : 0); return true;
    // All three kinds travel as an 8-byte floating-point number, BCD and currency included.
    case framework::ftFloat:
    case framework::ftBCD:
    case framework::ftCurrency: platform::WriteF64(fixed(8), value.AsDouble()); return true;
    case framework::ftDate: platform::WriteI32(fixed(4), value.AsDate()); return true;
    case framework::ftTime: platform::WriteI32(fixed(4), value.AsTime()); return true;
    case framework::ftDateTime:
    case framework::ftTimeStamp: {
      const TTesDateTime stamp = value.AsDateTime();
      // The day word goes in bytes 0 to 3 and the millisecond word in bytes 4 to 7;
      // TesFieldDataToVariant has to read them back in the same order.
      char* out = fixed(8);
      platform::WriteI32(out, stamp.Date);
      platform::WriteI32(out + 4, stamp.Time);
      return true;
    }
    case framework::ftBytes:
    case framework::ftVarBytes: {
      const std::vector<uint8_t> bytes = value.AsBytes();
      data.assign(bytes.begin(), bytes.end());
      return true;
    }
    default: {
      // Any other type that is not a BLOB kind has no native form and counts as no data. For BLOB
      // kinds the value's own type, not fieldType, picks the conversion: memo and 8-bit text go as
      // a memo, a wide memo as a wide memo, the rest as a BLOB.
      if (!framework::IsBlobFieldType(fieldType)) return false;
      // BLOB kinds: the bytes a BLOB field keeps (text for memos, UTF-16LE for wide memos)
      const std::vector<uint8_t> bytes =
          BlobFieldBytes(value.DataType() == btMemo || IsAnsiTextBase(value.DataType()) ? btMemo
                         : value.DataType() == btWideMemo                               ? btWideMemo
                                                                                        : btBlob,
                         value);
      data.assign(bytes.begin(), bytes.end());
      return true;
    }
  }
}

// The usage gets a callback that closes this dataset. Both callbacks capture this, so they must
// not be called once the dataset is gone.
TTesDataSet::TTesDataSet() : FUsage(false, [this] { Close(); }) {
  // The cursor exists only between open and close, hence the test before the call is passed on.
  FUsage.OnTransactionEnded = [this] {
    if (FCursor) FCursor->TransactionEnded();
  };
}

// Streams belong to their callers and may outlive the dataset, so they are cut loose first,
// unflushed. Virtual calls made from here reach this class's own versions, so ReleaseCursorSource
// does nothing: a derived dataset with a source to let go of must do that in its own destructor.
TTesDataSet::~TTesDataSet() {
  ReleaseBlobStreams(false);
  CloseCursor();
}

// Keeps plain pointers to the dataset, the field and the record buffer, usable only until the
// dataset releases the stream. The const is cast away from the field because Flush hands it to
// DataEvent.
TTesBlobStream::TTesBlobStream(TTesDataSet& owner, int32_t fieldNo, const framework::TField& field,
                               TTesRecordBuffer& buffer, TTesBlobStreamMode mode, const TTesBlobFieldSettings& settings,
                               TTesStoredBlob stored)
    : FOwner(&owner),
      FFieldNo(fieldNo),
      FField(const_cast<framework::TField*>(&field)),
      FBuffer(&buffer),
      FMode(mode),
      FStream(settings.Algorithm, settings.Mode, settings.BlockSize, std::move(stored)) {
  // Write mode counts as modified from the start: opened and destroyed without a single Write, the
  // stream still replaces the old value with the empty one.
  if (mode == TTesBlobStreamMode::Write) {
    FStream.SetSize(0);
    FModified = true;
  }
}

TTesBlobStream::~TTesBlobStream() {
  // A released stream has already left the dataset's list, and the dataset may be gone, so nothing
  // of it may be touched.
  if (!FOwner) return;
  try {
    // An exception leaving a destructor would end the program, so a failure stops here. Callers
    // that need to know about it must call Flush themselves first.
    Flush();
  } catch (...) {
    // A destructor cannot report; what was not flushed is dropped with the
    // stream, and the record keeps the value it had.
  }
  auto& streams = FOwner->FBlobStreams;
  // The dataset's list holds bare pointers; an entry left behind would be used by the next release
  // after this stream is freed.
  streams.erase(std::remove(streams.begin(), streams.end(), this), streams.end());
}

// The mode is tested before the owner, so a Read stream reports 10115 even after it was released;
// only streams opened for writing report 10007.
void TTesBlobStream::RequireWritable() const {
  if (FMode == TTesBlobStreamMode::Read) RaiseTesError(native::N10115b);
  if (!FOwner) RaiseTesError(native::N10007);
}

void TTesBlobStream::Write(const void* buffer, size_t count) {
  RequireWritable();
  FStream.Write(buffer, count);
  // Set only after the write went through, so a write that throws does not by itself mark the
  // stream as changed.
  FModified = true;
}

void TTesBlobStream::SetSize(uint64_t size) {
  RequireWritable();
  FStream.SetSize(size);
  FModified = true;
}

// Hands the whole compressed value to the table for the record buffer; nothing is posted here.
// Does nothing on a released or unchanged stream, and raises 10029 when the cursor is closed,
// leaving the stream marked as changed.
void TTesBlobStream::Flush() {
  if (!FOwner || !FModified) return;
  TTesLocalCursor* cursor = FOwner->Cursor();
  if (!cursor || !cursor->IsOpen()) RaiseTesError(native::N10029);
  cursor->Table().SetStoredBlob(cursor->TableCursor(), FBuffer->Record(), FFieldNo, FStream.Stored());
  // Cleared before the event, so that a handler which flushes this stream again returns at once
  // instead of storing and notifying a second time.
  FModified = false;
  FOwner->DataEvent(framework::deFieldChange, FField);
}

// Opens the stream on the active record buffer and enters it in FBlobStreams, so that post, cancel
// and close can reach it. All checks come before anything is read or created.
std::unique_ptr<TTesBlobStream> TTesDataSet::CreateBlobStream(const TField& field, TTesBlobStreamMode mode) {
  CheckActive();
  const int32_t fieldNo = RecordFieldNo(field);
  const TTesRecordLayout& layout = FCursor->Layout();
  if (fieldNo < 0 || fieldNo >= layout.FieldCount()) RaiseTesError(native::N10000, fieldNo, layout.FieldCount());
  if (!layout.Field(fieldNo).IsBlob()) RaiseTesError(native::N30047, BaseTypeName(layout.Field(fieldNo).BaseType));
  TRecordBuffer* active = ActiveRecordBuffer();
  if (!active) DatabaseError(framework::messages::SDataSetEmpty);
  TTesRecordBuffer& buffer = Buf(*active);
  // Reading needs neither a writable dataset nor an edit state; both other modes need both.
  if (mode != TTesBlobStreamMode::Read) {
    if (FCursor->Options().ReadOnly || !CanModify()) RaiseTesError(native::N10106);
    if (State() != dsEdit && State() != dsInsert) RaiseTesError(native::N10007);
    // Each writer stores a complete value at Flush, so two on one field would overwrite each
    // other. Read streams neither block nor are blocked, but they start from what the buffer holds
    // and miss a writer's unflushed bytes.
    for (const TTesBlobStream* open : FBlobStreams) {
      if (open->FFieldNo == fieldNo && open->FBuffer == &buffer && open->FMode != TTesBlobStreamMode::Read) {
        RaiseTesError(native::N10115, fieldNo, field.FieldName());
      }
    }
  }
  TTesTableData& table = FCursor->Table();
  const TTesBlobFieldSettings settings = table.BlobSettings(fieldNo);
  TTesStoredBlob stored;
  // In Write mode the old value is not read, since the constructor would empty it at once.
  if (mode != TTesBlobStreamMode::Write) {
    stored = table.ReadStoredBlob(FCursor->TableCursor().Session, buffer.Record(), fieldNo);
  }
  // The constructor is private and open to this class as a friend, which make_unique is not; hence
  // the plain new.
  std::unique_ptr<TTesBlobStream> stream(
      new TTesBlobStream(*this, fieldNo, field, buffer, mode, settings, std::move(stored)));
  // The list does not own the stream: the caller does, and the stream's destructor takes it off
  // again.
  FBlobStreams.push_back(stream.get());
  return stream;
}

// Detaches every open stream by clearing its owner, after which it can no longer flush or write.
// With flush, pending writes go into the record buffer first.
void TTesDataSet::ReleaseBlobStreams(bool flush) {
  std::vector<TTesBlobStream*> streams;
  // The list is emptied before any stream is flushed, since Flush raises an event whose handler
  // could change the list during the loop.
  streams.swap(FBlobStreams);
  for (TTesBlobStream* stream : streams) {
    if (flush) {
      try {
        // With three streams and a failure in the second, the first one's value is in the buffer,
        // the third is released unflushed, and the exception reaches the caller.
        stream->Flush();
      } catch (...) {
        // the others are released all the same; the first failure is the one reported
        for (TTesBlobStream* other : streams) other->FOwner = nullptr;
        throw;
      }
    }
    stream->FOwner = nullptr;
  }
}

void TTesDataSet::SetDatabaseName(const std::string& name) {
  // Setting the same name again is allowed even while the database is in use; a different name is
  // refused as long as any usage bit is set.
  if (name == FDatabaseName) return;
  if (FUsage.Bits() != 0) DatabaseError(engine::messages::SDatabaseOpen);
  FDatabaseName = name;
  FInMemory = IsMemoryDatabaseName(name);
}

void TTesDataSet::SetSessionName(const std::string& name) {
  // There is no test for an equal name here, so while the database is in use even the present
  // session name is refused.
  if (FUsage.Bits() != 0) DatabaseError(engine::messages::SDatabaseOpen);
  FSessionName = name;
}

void TTesDataSet::SetInMemory(bool value) {
  if (value == FInMemory) return;
  // The name changes first: if the database is in use this raises, and the flag keeps its old
  // value.
  if (value) SetDatabaseName(kTesMemoryDatabaseName);
  FInMemory = value;
}

void TTesDataSet::CheckDatabaseName() const {
  if (FDatabaseName.empty()) DatabaseError(framework::messages::SDatabaseNameBlank);
}

// Also cleans up after an open that failed halfway, so each step must cope with things that were
// never set up. The order matters: the cursor goes first, then the source it borrowed from, and
// last the hold on the database.
void TTesDataSet::CloseCursor() noexcept {
  if (FCursor) FCursor->Close();
  FCursor.reset();
  FEditStart.reset();
  // Each step has its own try: an exception leaving a noexcept function ends the program, and a
  // failing source must not keep the usage bit from being cleared.
  try {
    ReleaseCursorSource();
  } catch (...) {
  }
  try {
    FUsage.Clear(dubCursorOpen);
  } catch (...) {
  }
}

// ---- open and close ----

std::unique_ptr<TRecordBuffer> TTesDataSet::AllocRecordBuffer() {
  // Without a cursor the record part is empty and only the bookmark bytes remain. The count of
  // calculated slots may still change later; ClearCalcFields and SetFieldData resize them.
  return std::make_unique<TTesRecordBuffer>(FCursor ? FCursor->RecordSize() : 0, FCalcCount);
}

void TTesDataSet::InternalOpen() {
  CheckDatabaseName();
  // Saved because the end of this method overwrites ReadOnly with what the cursor really allows;
  // InternalClose puts the saved setting back.
  FReadOnlyRequested = ReadOnly();
  TTesDatabase& database = FUsage.Set(dubCursorOpen, FSessionName, FDatabaseName);
  try {
    FCursor = CreateCursor(database);
    if (!FCursor) RaiseTesError(native::N20001);
    FCursor->Open();
    ReadFieldDefs();
    CursorOpened();
  } catch (...) {
    // Undoes whatever was reached, including the usage bit, which would otherwise block a change
    // of DatabaseName after a failed open.
    CloseCursor();
    throw;
  }
  // One more than the highest field index, so that Calc can be indexed by Index() directly:
  // indexes 0, 1 and 4 give 5 slots, some of them never used.
  FCalcCount = 0;
  for (int i = 0; i < FieldCount(); ++i) FCalcCount = std::max(FCalcCount, Fields(i).Index() + 1);
  SetReadOnly(FCursor->Options().ReadOnly);
}

void TTesDataSet::InternalClose() {
  // Pending stream writes are dropped, not stored. This must come before the cursor goes, as the
  // streams point into its record buffers.
  ReleaseBlobStreams(false);
  CloseCursor();
  SetReadOnly(FReadOnlyRequested);
}

// Swaps the cursor while the hold on the database stays. Field definitions, field map and
// calculated count are not read again, which is why the new cursor must have the same layout. The
// edit-start copy belongs to the old cursor and is dropped.
void TTesDataSet::ReopenCursor() {
  TTesDatabase* database = FUsage.Database();
  if (!database) framework::DatabaseError(engine::messages::SDatabaseClosed);
  if (FCursor) FCursor->Close();
  FCursor.reset();
  FEditStart.reset();
  ReleaseCursorSource();
  FCursor = CreateCursor(*database);
  if (!FCursor) RaiseTesError(native::N20001);
  FCursor->Open();
}

// Turns the framework's field number, counted from 1, into the record's, counted from 0. With the
// map {0, 2}, FieldNo 2 is index 1 and gives record field 2. A number outside the map gives -1;
// without a map the index is not checked, so callers must test the range themselves.
int32_t TTesDataSet::RecordFieldNo(const framework::TField& field) const {
  const int32_t index = field.FieldNo() - 1;
  if (FFieldMap.empty()) return index;
  if (index < 0 || index >= static_cast<int32_t>(FFieldMap.size())) return -1;
  return FFieldMap[static_cast<size_t>(index)];
}

void TTesDataSet::ReadFieldDefs() {
  // An empty map means one-to-one, which holds for the definitions built here. An override that
  // calls this method must set its own map afterwards.
  FFieldMap.clear();
  const TTesFieldDefs& fields = FCursor->Metadata().FieldDefs();
  const TTesConstraintDefs& constraints = FCursor->Metadata().ConstraintDefs();
  TFieldDefs& defs = FieldDefs();
  defs.Clear();
  for (int i = 0; i < fields.Count(); ++i) {
    const TTesFieldDef& field = fields[i];
    const TFieldType type = static_cast<TFieldType>(FieldTypeOfAdvancedType(field.AdvancedType()));
    bool required = false;
    for (int c = 0; c < constraints.Count(); ++c) {
      // A field is required when at least one NOT NULL constraint names it.
      required = required || (constraints[c].ConstraintType() == ctNotNull &&
                              SameName(constraints[c].Subject().Name, field.Name()));
    }
    // Only text and byte fields carry a declared size; for the other types it is 0.
    const int size = IsStringFieldType(type) || type == framework::ftBytes || type == framework::ftVarBytes
                         ? field.DeclaredSize()
                         : 0;
    defs.Add(field.Name(), type, size, required);
  }
}

// ---- navigation ----

void TTesDataSet::InternalFirst() { FCursor->First(); }
void TTesDataSet::InternalLast() { FCursor->Last(); }

// Moves the cursor and reads one record into the buffer, without filtering. The identifier and
// flag are written only on success; otherwise result says why there is no record.
bool TTesDataSet::Fetch(TTesRecordBuffer& buffer, TTesFetchMode mode, TGetResult& result) {
  TTesRecordID id;
  switch (FCursor->GetRecord(buffer.Record(), id, mode)) {
    case TTesFetchResult::OK:
      buffer.SetID(id);
      buffer.SetFlag(bfCurrent);
      result = grOK;
      return true;
    case TTesFetchResult::BOF: result = grBOF; return false;
    case TTesFetchResult::EOF_: result = grEOF; return false;
    case TTesFetchResult::Error: break;
  }
  result = grError;
  return false;
}

TGetResult TTesDataSet::GetRecord(TRecordBuffer& record, TGetMode mode, bool doCheck) {
  TTesRecordBuffer& buffer = Buf(record);
  const TTesFetchMode fetchMode = mode == gmCurrent ? TTesFetchMode::Current
                                  : mode == gmNext  ? TTesFetchMode::Next
                                                    : TTesFetchMode::Prior;
  TGetResult result = grError;
  // Records the filter rejects are skipped in the direction of travel until one passes or the end
  // is reached.
  while (Fetch(buffer, fetchMode, result)) {
    // The buffer is reused from record to record, so calculated values of the previous one must go
    // before the filter looks at it.
    ClearCalcFields(buffer);
    if (RecordPasses(buffer)) return grOK;
    // Fetching Current again would return the same record for ever, so a rejected one ends as
    // grError, which raises 10026 when doCheck is set.
    if (mode == gmCurrent) {
      result = grError;
      break;
    }
  }
  if (result == grError && doCheck) RaiseTesError(native::N10026);
  return result;
}

void TTesDataSet::InternalInitRecord(TRecordBuffer& record) {
  TTesRecordBuffer& buffer = Buf(record);
  FCursor->Layout().InitMemoryRecord(buffer.Record());
  // A new record has no place in the table yet; DoPost fills in the identifier once the insert
  // succeeds.
  buffer.SetID(TTesRecordID{});
  buffer.SetFlag(bfInserted);
  ClearCalcFields(buffer);
}

void TTesDataSet::InternalSetToRecord(TRecordBuffer& record) { FCursor->GotoRecord(Buf(record).ID()); }

TBookmark TTesDataSet::GetBookmarkData(const TRecordBuffer& record) const {
  const TTesRecordBuffer& buffer = Buf(record);
  // The bookmark is the tail of the buffer: with a record of 100 bytes, the identifier is at 100
  // to 105 and the flag at 106.
  return TBookmark(reinterpret_cast<const char*>(buffer.Bytes.data() + buffer.RecordSize), kTesBookmarkSize);
}

TBookmarkFlag TTesDataSet::GetBookmarkFlag(const TRecordBuffer& record) const { return Buf(record).Flag(); }

void TTesDataSet::SetBookmarkFlag(TRecordBuffer& record, TBookmarkFlag flag) { Buf(record).SetFlag(flag); }

namespace {

TTesRecordID BookmarkID(const TBookmark& bookmark) {
  // A bookmark of another length, such as an empty one, gives a default identifier instead of
  // being read past its end.
  if (bookmark.size() != static_cast<size_t>(kTesBookmarkSize)) return TTesRecordID{};
  return TTesRecordID::ReadFrom(reinterpret_cast<const uint8_t*>(bookmark.data()));
}

}  // namespace

void TTesDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  if (!FCursor->GotoRecord(BookmarkID(bookmark))) DatabaseError(framework::messages::SBookmarkInvalid);
}

bool TTesDataSet::InternalBookmarkValid(const TBookmark& bookmark) {
  const TTesRecordID id = BookmarkID(bookmark);
  // A well-formed bookmark is not enough: its record must still be readable through the cursor.
  return !id.IsNone() && FCursor->RecordReadable(id);
}

int TTesDataSet::InternalCompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // Record order; an index order would need the key, which the bookmark lacks.
  const TTesRecordID ia = BookmarkID(a);
  const TTesRecordID ib = BookmarkID(b);
  return ia < ib ? -1 : ia > ib ? 1 : 0;
}

int TTesDataSet::GetRecordCount() {
  // Unfiltered, the cursor supplies the count; filtered, every record has to be read and tested,
  // so the cost grows with the table.
  if (!Filtered()) return static_cast<int>(FCursor->RecordCount());
  // A buffer of its own keeps the scan away from the framework's record buffers.
  TTesRecordBuffer probe(FCursor->RecordSize(), FCalcCount);
  const TTesRecordID keep = FCursor->CurrentRecord();
  int count = 0;
  FCursor->First();
  TGetResult result = grError;
  while (Fetch(probe, TTesFetchMode::Next, result)) count += RecordPasses(probe) ? 1 : 0;
  // The scan has moved the cursor to the end, so it goes back to where it was, or to the start if
  // there was no current record or it can no longer be reached.
  if (keep.IsNone() || !FCursor->GotoRecord(keep)) FCursor->First();
  return count;
}

int TTesDataSet::GetRecNo() {
  TRecordBuffer* active = ActiveRecordBuffer();
  if (!active || State() == dsInsert) return -1;
  const TTesRecordID id = Buf(*active).ID();
  if (!Filtered()) {
    // The cursor need not stand on the active record, so it is moved there before its position is
    // asked for. The cursor counts from 0 and the dataset from 1: ordinal 0 is record 1.
    if (!FCursor->GotoRecord(id)) return -1;
    const int64_t ordinal = FCursor->RecNo();
    return ordinal < 0 ? -1 : static_cast<int>(ordinal + 1);
  }
  TTesRecordBuffer probe(FCursor->RecordSize(), FCalcCount);
  int recNo = 0;
  int found = -1;
  FCursor->First();
  TGetResult result = grError;
  while (Fetch(probe, TTesFetchMode::Next, result)) {
    // Only records that pass are counted: if the first of three is rejected, the third is number
    // 2.
    if (!RecordPasses(probe)) continue;
    ++recNo;
    if (probe.ID() == id) {
      found = recNo;
      break;
    }
  }
  // Puts the cursor back on the active record, also when the scan ran to the end without finding
  // it.
  FCursor->GotoRecord(id);
  return found;
}

void TTesDataSet::InternalSetRecNo(int recNo) {
  if (!Filtered()) {
    // Record 1 is ordinal 0 at the cursor.
    if (!FCursor->SetRecNo(recNo - 1)) RaiseTesError(native::N20075);
    return;
  }
  TTesRecordBuffer probe(FCursor->RecordSize(), FCalcCount);
  int seen = 0;
  FCursor->First();
  TGetResult result = grError;
  while (Fetch(probe, TTesFetchMode::Next, result)) {
    // Returns with the cursor on the record found, which is the result of the call. A number below
    // 1 never equals seen, so it scans to the end and raises 20075.
    if (RecordPasses(probe) && ++seen == recNo) return;
  }
  RaiseTesError(native::N20075);
}

// ---- field data ----

bool TTesDataSet::GetFieldData(const TField& field, const TRecordBuffer& record, std::string& data) {
  const TTesRecordBuffer& buffer = Buf(record);
  if (field.IsCalculated()) {
    const size_t slot = static_cast<size_t>(field.Index());
    // A slot not there yet and a slot without a value both read as NULL.
    if (slot >= buffer.Calc.size() || !buffer.Calc[slot]) return false;
    data = *buffer.Calc[slot];
    return true;
  }
  const int32_t fieldNo = RecordFieldNo(field);
  const TTesRecordLayout& layout = FCursor->Layout();
  if (fieldNo < 0 || fieldNo >= layout.FieldCount()) RaiseTesError(native::N10000, fieldNo, layout.FieldCount());
  if (TTesRecordLayout::IsNull(buffer.Record(), fieldNo)) return false;
  if (layout.Field(fieldNo).IsBlob()) {
    TTesVariant value;
    ReadTableBlob(FCursor->Table(), FCursor->TableCursor().Session, buffer.Record(), fieldNo, value);
    // The record's null mark may be clear while the BLOB itself reads back as NULL, so the value
    // is tested again.
    return !value.IsNull() && TesVariantToFieldData(field.DataType(), value, data);
  }
  return TesVariantToFieldData(field.DataType(), layout.FieldValue(buffer.Record(), fieldNo), data);
}

void TTesDataSet::SetFieldData(const TField& field, TRecordBuffer& record, const std::string* data) {
  TTesRecordBuffer& buffer = Buf(record);
  if (field.IsCalculated()) {
    const size_t slot = static_cast<size_t>(field.Index());
    // The buffer may have been made before the calculated count was known; growing it here keeps
    // the write in range.
    if (slot >= buffer.Calc.size()) buffer.Calc.resize(slot + 1);
    buffer.Calc[slot] = data ? std::optional<std::string>(*data) : std::nullopt;
    return;
  }
  // While a search key is being filled in, only fields of the current index are accepted.
  if (State() == dsSetKey) {
    const std::string indexFields = GetIndexFieldNames();
    bool inIndex = false;
    for (const std::string& name : SplitFieldNames(indexFields)) inIndex = inIndex || SameName(name, field.FieldName());
    if (!inIndex) RaiseTesError(native::N20019, field.FieldName());
  }
  const int32_t fieldNo = RecordFieldNo(field);
  const TTesRecordLayout& layout = FCursor->Layout();
  if (fieldNo < 0 || fieldNo >= layout.FieldCount()) RaiseTesError(native::N10000, fieldNo, layout.FieldCount());
  TTesVariant value;
  TesFieldDataToVariant(field.DataType(), data, value);
  if (layout.Field(fieldNo).IsBlob()) {
    // the value waits in the table's BLOB cache until the record is posted
    SetTableBlob(FCursor->Table(), FCursor->TableCursor(), buffer.Record(), fieldNo, value);
    return;
  }
  layout.SetFieldValue(buffer.Record(), fieldNo, value);
}

void TTesDataSet::ClearCalcFields(TRecordBuffer& record) {
  TTesRecordBuffer& buffer = Buf(record);
  // Assigning, rather than clearing, also brings the slots to the present count.
  buffer.Calc.assign(static_cast<size_t>(FCalcCount), std::nullopt);
}

// ---- record operations ----

void TTesDataSet::InternalEdit() {
  TRecordBuffer* active = ActiveRecordBuffer();
  if (!active) DatabaseError(framework::messages::SDataSetEmpty);
  TTesRecordBuffer& buffer = Buf(*active);
  // On a read-only cursor nothing is locked or copied; DoPost then refuses the post with 10032.
  if (FCursor->Options().ReadOnly) return;
  CheckRecordResult(FCursor->Edit(buffer.Record(), buffer.ID()), FCursor->ResultText());
  // Copied only once the cursor has accepted the edit, and without the identifier and flag behind
  // the record. DoPost passes it on as the starting point of the update.
  FEditStart.emplace(buffer.Record(), buffer.Record() + buffer.RecordSize);
}

void TTesDataSet::DoPost(TTesRecordBuffer& buffer, bool inserting) {
  if (!FCursor || !FCursor->IsOpen()) RaiseTesError(native::N10029);
  if (FCursor->Options().ReadOnly) RaiseTesError(native::N10032);
  if (State() != dsEdit && State() != dsInsert) RaiseTesError(native::N10030);
  TTesRecordID id = buffer.ID();
  // Null when no edit was started, as for an insert.
  const uint8_t* editStart = FEditStart ? FEditStart->data() : nullptr;
  const int32_t code = FCursor->Post(buffer.Record(), editStart, id, inserting);
  if (code == trrOk) {
    if (inserting) {
      // The buffer takes the identifier the cursor gave the new record, so its bookmark leads to
      // the stored record.
      buffer.SetID(id);
      buffer.SetFlag(bfInserted);
    }
    // Only a successful update lets go of the copy: a retry compares with it.
    FEditStart.reset();
  }
  // Raised last, after the buffer and the edit-start copy are in their final state for this
  // outcome.
  CheckRecordResult(code, FCursor->ResultText());
}

void TTesDataSet::InternalPost() {
  TRecordBuffer* active = ActiveRecordBuffer();
  if (!active) RaiseTesError(native::N10030);
  // Stream writes must be in the record buffer before the cursor stores it. If a flush fails, the
  // exception leaves here and nothing is posted.
  ReleaseBlobStreams(true);
  DoPost(Buf(*active), State() == dsInsert);
}

void TTesDataSet::InternalAddRecord(TRecordBuffer& record, bool) {
  TTesRecordBuffer& buffer = Buf(record);
  if (!FCursor || !FCursor->IsOpen()) RaiseTesError(native::N10029);
  if (FCursor->Options().ReadOnly) RaiseTesError(native::N10032);
  TTesRecordID id;
  // Always an insert, whatever the dataset's state, so there is no edit-start copy to compare
  // with.
  const int32_t code = FCursor->Post(buffer.Record(), nullptr, id, true);
  if (code == trrOk) {
    buffer.SetID(id);
    buffer.SetFlag(bfInserted);
  } else if (code == trrAddError) {
    DatabaseError(framework::messages::SErrorAddingRecord);
  } else {
    // A record the table refused (a constraint, a lock) is not stored: saying
    // nothing would report the failure as success.
    CheckRecordResult(code, FCursor->ResultText());
  }
}

void TTesDataSet::InternalCancel() {
  // Done first and without flushing, so that no stream can later write its bytes into the buffer
  // being given up.
  ReleaseBlobStreams(false);
  // the values given to the record's BLOB fields are not kept for a record never posted
  if (FCursor && FCursor->IsOpen()) {
    if (TRecordBuffer* active = ActiveRecordBuffer()) {
      // SetFieldData and Flush left these values with the table, so dropping the buffer alone
      // would not free them.
      FCursor->Table().FreeBlobs(FCursor->TableCursor(), Buf(*active).Record());
    }
  }
  if (FCursor && FCursor->IsOpen()) FCursor->Cancel(State() == dsInsert);
  FEditStart.reset();
}

void TTesDataSet::InternalDelete() {
  if (!FCursor || !FCursor->IsOpen()) RaiseTesError(native::N10068);
  if (FCursor->Options().ReadOnly) RaiseTesError(native::N10069);
  TRecordBuffer* active = ActiveRecordBuffer();
  if (!active) DatabaseError(framework::messages::SDataSetEmpty);
  TTesRecordBuffer& buffer = Buf(*active);
  // The cursor gets both the record's bytes and its identifier; a refused delete raises its code
  // through CheckRecordResult.
  CheckRecordResult(FCursor->Delete(buffer.Record(), buffer.ID()), FCursor->ResultText());
}

void TTesDataSet::InternalRefresh() {
  // The framework re-reads the active record from the cursor; nothing is cached here.
}

}  // namespace engine
