// The dataset base: state machine, navigation, editing with error events, field
// binding and notification of data sources (see DataSet.h).
#include "framework/DataSet.h"

#include <algorithm>

#include "framework/DataSource.h"
#include "framework/Names.h"

namespace framework {

// Switches to a temporary state (calculating, filtering) without telling the
// data sources, and back on every path.
class TDataSet::TTempState {
 public:
  // Writes FState directly instead of through SetState, so FModified keeps its value as well:
  // working out calculated fields in the middle of an edit must not make the record look
  // unmodified.
  TTempState(TDataSet& dataSet, TDataSetState state) : FDataSet(dataSet), FOld(dataSet.FState) {
    dataSet.FState = state;
  }
  ~TTempState() { FDataSet.FState = FOld; }
  TTempState(const TTempState&) = delete;
  TTempState& operator=(const TTempState&) = delete;

 private:
  TDataSet& FDataSet;
  TDataSetState FOld;
};

namespace {

// Set-key counts as an edit mode because key values are written through the same field path as
// record values, just into another buffer.
bool IsEditMode(TDataSetState state) { return state == dsEdit || state == dsInsert || state == dsSetKey; }

}  // namespace

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // The hooks are gone by now; sources only learn that the dataset left.
  const std::vector<TDataSource*> sources = FDataSources;
  // The loop runs over a copy, since a source that leaves may take itself out of FDataSources
  // meanwhile.
  for (TDataSource* source : sources) source->SetDataSet(nullptr);
}

void TDataSet::Notify(const TNotifyEvent& event) {
  // Handlers of a dataset being destroyed may refer to what is already gone.
  if (event && !FDestroying) event(*this);
}

void TDataSet::DestroyClose() noexcept {
  // Set before the close so that Notify stays silent. The cursor hooks still run, which is why
  // this has to be called while the derived part of the object exists.
  FDestroying = true;
  try {
    SetActive(false);
  } catch (...) {
    // Nobody is left to hear of it.
  }
}

// ---- state ----

void TDataSet::SetState(TDataSetState state) {
  // Setting the current state again is a no-op: it sends no event and leaves FModified alone.
  if (FState == state) return;
  FState = state;
  // A real change of state starts with an unmodified record, so code that decides by FModified has
  // to read it before the state changes.
  FModified = false;
  DataEvent(deUpdateState);
}

void TDataSet::CheckActive() const {
  if (FState == dsInactive) DatabaseError(messages::SDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (FState != dsInactive) DatabaseError(messages::SDataSetOpen);
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(messages::SDataSetReadOnly);
}

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    Notify(BeforeOpen);
    try {
      InternalOpen();
      // The order matters: InternalOpen fills the field definitions, BindFields ties the fields to
      // them, and the first fetch needs the buffers. FState is still dsInactive during all of
      // this, so a failed open has no state change to take back.
      BindFields();
      FActive = AllocRecordBuffer();
      FScratch = AllocRecordBuffer();
      FSaved = AllocRecordBuffer();
      FHasRecord = false;
      FCursorOnActive = false;
      FModified = false;
      FetchFirst();
    } catch (...) {
      // InternalOpen itself may be what failed, so the cursor is closed only if it did open.
      if (IsCursorOpen()) {
        try {
          InternalClose();
        } catch (...) {
          // The open's own error is the one to report.
        }
      }
      UnbindFields();
      FActive.reset();
      FScratch.reset();
      FSaved.reset();
      FHasRecord = false;
      throw;
    }
    // Announced once the first record is in place, so sources that react to the new state already
    // find data.
    SetState(dsBrowse);
    Notify(AfterOpen);
    Notify(AfterScroll);
  } else {
    Notify(BeforeClose);
    // A pending edit or insert is given up at the cursor before it closes.
    if (FState == dsEdit || FState == dsInsert) InternalCancel();
    // The sources hear of the close while the field objects still exist, so a link can let go of
    // its field before UnbindFields destroys the default ones.
    SetState(dsInactive);
    // The buffers and default fields go whether or not the cursor closes cleanly.
    auto release = [this] {
      UnbindFields();
      FActive.reset();
      FScratch.reset();
      FSaved.reset();
      FKeyBuffer.reset();
      FHasRecord = false;
      FBOF = FEOF = true;
    };
    try {
      InternalClose();
    } catch (...) {
      release();
      throw;
    }
    release();
    Notify(AfterClose);
  }
}

// ---- fields ----

TField& TDataSet::Fields(int index) {
  if (index < 0 || index >= FieldCount()) DatabaseError(messages::SFieldIndexError);
  return *FFields[static_cast<std::size_t>(index)];
}

TField* TDataSet::FindField(std::string_view fieldName) {
  for (auto& field : FFields) {
    if (SameName(field->FieldName(), fieldName)) return field.get();
  }
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view fieldName) {
  TField* field = FindField(fieldName);
  if (!field) DatabaseErrorFmt(messages::SFieldNotFound, {fieldName});
  return *field;
}

TField& TDataSet::AddField(std::unique_ptr<TField> field) {
  CheckInactive();
  if (FDefaultFields) {
    FFields.clear();
    FDefaultFields = false;
  }
  if (FindField(field->FieldName())) DatabaseErrorFmt(messages::SDuplicateName, {field->FieldName(), "Fields"});
  field->FDataSet = this;
  // Taken before the push, so the index equals the position in FFields: the third field gets 2.
  field->FIndex = FieldCount();
  FFields.push_back(std::move(field));
  return *FFields.back();
}

void TDataSet::BindFields() {
  // Default fields are made only when there are no field objects at all; a single added field
  // means the program chooses the set, and definitions without a field are then not shown.
  if (FFields.empty()) {
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
      const TFieldDef& def = FFieldDefs[i];
      std::unique_ptr<TField> field = CreateField(def.DataType(), def.Name(), def.Size());
      field->FDataSet = this;
      field->FIndex = FieldCount();
      FFields.push_back(std::move(field));
    }
    FDefaultFields = true;
  }
  for (auto& field : FFields) {
    if (field->IsCalculated()) {
      // Field number 0 marks a field that has no counterpart in the definitions; such a field is
      // kept in the buffer by its index.
      field->FFieldNo = 0;
      continue;
    }
    const TFieldDef* def = FFieldDefs.FindDef(field->FieldName());
    if (!def) DatabaseErrorFmt(messages::SFieldNotFound, {field->FieldName()});
    if (def->DataType() != field->DataType())
      DatabaseErrorFmt(messages::SFieldTypeMismatch,
                       {field->FieldName(), FieldTypeName(field->DataType()), FieldTypeName(def->DataType())});
    field->FFieldNo = def->FieldNo();
    field->FSize = def->Size();
    // The definition can turn the flag on but does not turn it off, so a field the program marked
    // as required stays so. Auto-increment fields are left out because their value comes from the
    // engine, not the user.
    if (def->Required() && def->DataType() != ftAutoInc) field->FRequired = true;
  }
}

void TDataSet::UnbindFields() {
  // Default fields are destroyed here, so pointers to them do not outlive a close. Added fields
  // stay and lose just their field number, ready for the next open.
  if (FDefaultFields) {
    FFields.clear();
    FDefaultFields = false;
    return;
  }
  for (auto& field : FFields) field->FFieldNo = 0;
}

int TDataSet::IndexFieldCount() { return static_cast<int>(SplitFieldNames(GetIndexFieldNames()).size()); }

TField& TDataSet::IndexFields(int index) {
  const std::vector<std::string> names = SplitFieldNames(GetIndexFieldNames());
  if (index < 0 || index >= static_cast<int>(names.size())) DatabaseError(messages::SFieldIndexError);
  TField* field = FindField(names[static_cast<std::size_t>(index)]);
  // Reached when the index uses a field for which no field object exists, for instance because the
  // added fields leave it out.
  if (!field) DatabaseErrorFmt(messages::SIndexFieldMissing, {names[static_cast<std::size_t>(index)]});
  return *field;
}

TRecordBuffer* TDataSet::CurrentBuffer() {
  // Decides which record the field objects read and write. The filter and calculating states point
  // at a buffer being examined, which need not be the active one, and set-key points at the key
  // values. Browsing an empty dataset gives nullptr, so fields then read as NULL.
  switch (FState) {
    case dsFilter: return FFilterBuffer;
    case dsCalcFields: return FCalcBuffer;
    case dsSetKey: return FKeyBuffer.get();
    case dsEdit:
    case dsInsert: return FActive.get();
    case dsBrowse: return ActiveRecordBuffer();
    default: return nullptr;
  }
}

bool TDataSet::GetFieldValue(const TField& field, std::string& data) {
  CheckActive();
  TRecordBuffer* buffer = CurrentBuffer();
  if (!buffer) return false;
  // Read into a local first, so the caller's data stays untouched when the field is NULL.
  std::string value;
  if (!GetFieldData(field, *buffer, value)) return false;
  data = std::move(value);
  return true;
}

void TDataSet::CheckNativeSize(const TField& field, const std::string& data) const {
  const TFieldType type = field.DataType();
  const std::size_t size = data.size();
  const std::size_t declared = static_cast<std::size_t>(std::max(field.Size(), 0));
  bool fits = true;
  if (IsBlobFieldType(type)) {
    fits = true;
  } else if (type == ftWideString) {
    // Declared size counts 16-bit units while data counts bytes: with a size of 10, up to 20 bytes
    // fit, 22 are too long and 19 are refused as half a unit.
    fits = size % 2 == 0 && size / 2 <= declared;
  } else if (IsStringFieldType(type) || type == ftVarBytes) {
    fits = size <= declared;
  } else if (type == ftBytes) {
    // Fixed-length bytes must fill the declared size exactly; shorter data is not padded here.
    fits = size == declared;
  } else {
    fits = size == FieldTypeFixedSize(type);
  }
  if (!fits) DatabaseErrorFmt(messages::SFieldSizeError, {size, field.FieldName(), field.Size()});
}

void TDataSet::SetFieldValue(TField& field, const std::string* data) {
  CheckActive();
  // OnCalcFields may write calculated fields and nothing else, and a filter handler may write no
  // field at all. Both states would otherwise change a record outside an edit.
  if (FState == dsCalcFields || FState == dsFilter) {
    if (FState == dsFilter || !field.IsCalculated()) DatabaseError(messages::SNotEditing);
  } else if (!IsEditMode(FState)) {
    DatabaseError(messages::SNotEditing);
  } else if (field.ReadOnly() && FState != dsSetKey && !field.IsCalculated()) {
    DatabaseErrorFmt(messages::SFieldReadOnly, {field.DisplayLabel()});
  }
  if (data) CheckNativeSize(field, *data);
  TRecordBuffer* buffer = CurrentBuffer();
  if (!buffer) DatabaseError(messages::SNotEditing);
  SetFieldData(field, *buffer, data);
  // Values filled in by OnCalcFields raise neither deFieldChange nor OnChange.
  if (FState == dsCalcFields) return;
  // Goes first, so that dependent calculated fields are up to date, when they are calculated
  // automatically, before the field's own OnChange handler runs.
  DataEvent(deFieldChange, &field);
  if (field.OnChange) field.OnChange(field);
}

// ---- notification ----

void TDataSet::AddDataSource(TDataSource* source) { FDataSources.push_back(source); }

void TDataSet::RemoveDataSource(TDataSource* source) {
  FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), source), FDataSources.end());
}

void TDataSet::DataEvent(TDataEvent event, TField* field, int info) {
  // Done before the test for disabled controls: the modified flag and the calculated fields must
  // be right even when no source is told. Set-key is left out of the recalculation because the
  // change went to the key buffer, not to FActive.
  if (event == deFieldChange && field) {
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) FModified = true;
    if (FState != dsSetKey && FAutoCalcFields && !field->IsCalculated() && FActive && IsEditMode(FState))
      GetCalcFields(*FActive);
  }
  if (FDisableCount > 0) {
    // A close while disabled destroys default fields: the links must look
    // their fields up again, not only re-read them.
    if (event == deLayoutChange || (event == deUpdateState && FState == dsInactive)) FEnableEvent = deLayoutChange;
    return;
  }
  // A handler may detach sources; each is asked only while still attached.
  const std::vector<TDataSource*> sources = FDataSources;
  for (TDataSource* source : sources) {
    if (std::find(FDataSources.begin(), FDataSources.end(), source) != FDataSources.end())
      source->DataEvent(event, field, info);
  }
}

void TDataSet::DisableControls() {
  // Just the outermost call notes the state and resets the event to send; nested calls raise the
  // count and must not overwrite them.
  if (FDisableCount++ == 0) {
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
  }
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount > 0) return;
  // Opening while disabled sends only deUpdateState. Going from browse to edit sends deUpdateState
  // and then deDataSetChange. Closing and reopening ends in the same state, so only deLayoutChange
  // goes out, which makes the links look up their fields again.
  if (FDisableState != FState) DataEvent(deUpdateState);
  if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent);
}

bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  // Links are checked when made, so the chain ends; the bound only guards
  // against a derived dataset that set a master without the check.
  for (int steps = 0; source && steps < 4096; ++steps) {
    const TDataSet* dataSet = source->DataSet();
    if (!dataSet) return false;
    if (dataSet == this) return true;
    source = dataSet->GetDataSource();
  }
  // A null source means the chain ended without reaching this dataset. A source left over after
  // 4096 steps is taken as a circle.
  return source != nullptr;
}

void TDataSet::CheckMasterSource(const TDataSource* source) const {
  if (source && IsLinkedTo(source)) DatabaseError(messages::SCircularDataLink);
}

// ---- fetching ----

bool TDataSet::FetchInto(TGetMode mode, bool doCheck) {
  // A failed fetch leaves FActive and FHasRecord as they were; just the note that the cursor
  // stands on the active record is dropped. Callers that need to show an empty dataset clear
  // FHasRecord themselves.
  if (GetRecord(*FScratch, mode, doCheck) != grOK) {
    FCursorOnActive = false;
    return false;
  }
  // Calculated before the swap, so the record is complete when it becomes the active one.
  GetCalcFields(*FScratch);
  std::swap(FActive, FScratch);
  FHasRecord = true;
  FCursorOnActive = true;
  return true;
}

void TDataSet::FetchFirst() {
  InternalFirst();
  FCursorOnActive = false;
  const bool found = FetchInto(gmNext, true);
  // FetchInto does not clear this flag on failure, so an empty result has to be recorded here.
  // With no record, BOF and EOF both end up true.
  FHasRecord = found;
  FBOF = true;
  FEOF = !found;
}

void TDataSet::UpdateCursorPos() {
  // The cursor is put back lazily, just before an operation needs it on the active record. During
  // an insert the active buffer is not stored yet, so there is no record to go to.
  if (FHasRecord && !FCursorOnActive && FState != dsInsert) {
    InternalSetToRecord(*FActive);
    FCursorOnActive = true;
  }
}

void TDataSet::Resync(bool positionOnActive) {
  bool found = false;
  if (FHasRecord || !positionOnActive) {
    if (positionOnActive) InternalSetToRecord(*FActive);
    // With records 1 to 5, deleting 3 makes gmCurrent fail and gmNext deliver 4. Deleting 5 makes
    // gmNext run onto the end, from where gmPrior delivers 4. Errors do not raise here, as each
    // failure just leads to the next attempt.
    found = FetchInto(gmCurrent, false) || FetchInto(gmNext, false) || FetchInto(gmPrior, false);
    FBOF = FEOF = false;
  }
  if (!found) {
    // No neighbour was found either, so start from the top; on an empty dataset this also sets
    // both end flags.
    FetchFirst();
  }
  DataEvent(deDataSetChange);
}

bool TDataSet::FilterRecord(TRecordBuffer& buffer) {
  if (!FFiltered || !OnFilterRecord) return true;
  TTempState temp(*this, dsFilter);
  FFilterBuffer = &buffer;
  // A handler that does not set its argument keeps the record.
  bool accept = true;
  OnFilterRecord(*this, accept);
  return accept;
}

void TDataSet::GetCalcFields(TRecordBuffer& buffer) {
  if (!OnCalcFields) return;
  // Without a calculated field the event is not raised at all, which spares the call for each
  // record fetched.
  bool anyCalculated = false;
  for (const auto& field : FFields) anyCalculated = anyCalculated || field->IsCalculated();
  if (!anyCalculated) return;
  TTempState temp(*this, dsCalcFields);
  FCalcBuffer = &buffer;
  // The buffer is reused from fetch to fetch; without clearing, a field the handler skips would
  // show the value of an earlier record.
  ClearCalcFields(buffer);
  OnCalcFields(*this);
}

// ---- navigation ----

void TDataSet::First() {
  CheckBrowseMode();
  Notify(BeforeScroll);
  FetchFirst();
  DataEvent(deDataSetChange);
  Notify(AfterScroll);
}

void TDataSet::Last() {
  CheckBrowseMode();
  Notify(BeforeScroll);
  InternalLast();
  // InternalLast moved the cursor behind the last record, so it no longer stands on the active
  // one, even if the fetch below raises.
  FCursorOnActive = false;
  const bool found = FetchInto(gmPrior, true);
  FHasRecord = found;
  FEOF = true;
  FBOF = !found;
  DataEvent(deDataSetChange);
  Notify(AfterScroll);
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  Notify(BeforeScroll);
  int moved = 0;
  if (FHasRecord && ((distance > 0 && !FEOF) || (distance < 0 && !FBOF))) {
    UpdateCursorPos();
    const int step = distance > 0 ? 1 : -1;
    while (moved != distance) {
      // On record 8 of 10, MoveBy(5) reads 9 and 10, then fails: FEOF becomes true, 2 is returned
      // and record 10 stays active, because the failed read went to the scratch buffer. The next
      // move first brings the cursor back from the crack to record 10.
      if (!FetchInto(step > 0 ? gmNext : gmPrior, true)) {
        (step > 0 ? FEOF : FBOF) = true;
        break;
      }
      moved += step;
      (step > 0 ? FBOF : FEOF) = false;
    }
    if (moved != 0) DataEvent(deDataSetScroll, nullptr, moved);
  }
  Notify(AfterScroll);
  return moved;
}

int TDataSet::RecordCount() {
  CheckActive();
  return GetRecordCount();
}

int TDataSet::RecNo() {
  CheckActive();
  if (FState == dsInsert || !FHasRecord) return -1;
  return GetRecNo();
}

void TDataSet::SetRecNo(int recNo) {
  CheckBrowseMode();
  if (FHasRecord && recNo == GetRecNo()) return;
  Notify(BeforeScroll);
  InternalSetRecNo(recNo);
  // The hook has just placed the cursor, so the record is read from there; positioning on the
  // active buffer would undo the move. GotoBookmark does the same.
  Resync(false);
  Notify(AfterScroll);
}

TBookmark TDataSet::GetBookmark() {
  if (!Active() || !FHasRecord || FState == dsInsert) return {};
  return GetBookmarkData(*FActive);
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  CheckBrowseMode();
  // Checked before BeforeScroll, so an invalid bookmark raises without a scroll having been
  // announced.
  if (bookmark.empty() || !InternalBookmarkValid(bookmark)) DatabaseError(messages::SBookmarkInvalid);
  Notify(BeforeScroll);
  InternalGotoBookmark(bookmark);
  Resync(false);
  Notify(AfterScroll);
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  return Active() && !bookmark.empty() && InternalBookmarkValid(bookmark);
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // An empty a against a set b gives 0 - 1 = -1, and two empty ones give 0, so the hook sees only
  // bookmarks that name a record.
  if (a.empty() || b.empty()) return (a.empty() ? 0 : 1) - (b.empty() ? 0 : 1);
  return InternalCompareBookmarks(a, b);
}

int TDataSet::InternalCompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // Plain byte order; a dataset whose bookmark bytes do not sort in cursor order has to override
  // this.
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

namespace {

bool KeyMatches(const std::string& value, const std::string& key, TLocateOptions options) {
  // With loPartialKey the key "Smith" matches the value "Smithson"; without it the lengths must be
  // equal first.
  if ((options & loPartialKey) ? value.size() < key.size() : value.size() != key.size()) return false;
  if (options & loCaseInsensitive) return SameName(std::string_view(value).substr(0, key.size()), key);
  return value.compare(0, key.size(), key) == 0;
}

}  // namespace

bool TDataSet::Locate(std::string_view keyFields, const std::vector<std::optional<std::string>>& keyValues,
                      TLocateOptions options) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  // Names and key count are checked before the cursor moves, so a wrong call leaves the position
  // alone.
  for (const std::string& name : SplitFieldNames(keyFields)) fields.push_back(&FieldByName(name));
  if (fields.size() != keyValues.size()) DatabaseErrorFmt(messages::SLocateKeyCount, {fields.size(), keyValues.size()});
  Notify(BeforeScroll);
  InternalFirst();
  // The search moves the cursor but reads into the scratch buffer. If nothing matches, the active
  // record is still shown, and this flag makes the next operation put the cursor back on it.
  FCursorOnActive = false;
  bool found = false;
  while (!found && GetRecord(*FScratch, gmNext, true) == grOK) {
    // The candidate is read in the filtering state, which shows the fields of
    // a buffer other than the active one.
    TTempState temp(*this, dsFilter);
    FFilterBuffer = FScratch.get();
    found = true;
    for (std::size_t i = 0; i < fields.size() && found; ++i) {
      const std::optional<std::string>& key = keyValues[i];
      // A key without a value matches just NULL, and a NULL field matches no text, not even an
      // empty one.
      found = key ? !fields[i]->IsNull() && KeyMatches(fields[i]->AsString(), *key, options) : fields[i]->IsNull();
    }
  }
  if (!found) return false;
  GetCalcFields(*FScratch);
  std::swap(FActive, FScratch);
  FHasRecord = true;
  FCursorOnActive = true;
  FBOF = FEOF = false;
  DataEvent(deDataSetChange);
  Notify(AfterScroll);
  return true;
}

// ---- editing ----

void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TErrorEvent& errorEvent) {
  // Kept to notice an error handler that changed the state, for instance by closing the dataset.
  const TDataSetState startState = FState;
  for (;;) {
    try {
      // Inside the try, so that a failure to reach the record goes to the error handler too, and
      // so that a retry positions the cursor again.
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (EDatabaseError& error) {
      TDataAction action = daFail;
      if (errorEvent) errorEvent(*this, error, action);
      // Rethrows the original exception with its own type; this is also the way out when there is
      // no handler, as the action starts as daFail.
      if (action == daFail) throw;
      // A handler that closed or refreshed the dataset took the record away
      // from under the operation: repeating it would act on another record.
      if (action == daAbort || FState != startState || !FHasRecord) Abort();
      // Retry: the cursor may have moved while failing.
      FCursorOnActive = false;
    }
  }
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      // Controls may still hold typed text. Writing it now sets FModified, so the test below
      // decides on the complete record. If Post raises, the exception also stops the navigation
      // that called this, and the edit stays open.
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditMode(FState)) DatabaseError(messages::SNotEditing);
  DataEvent(deUpdateRecord);
}

void TDataSet::BeginInsertAppend(bool append) {
  CheckBrowseMode();
  CheckCanModify();
  Notify(BeforeInsert);
  Notify(BeforeScroll);
  if (append) {
    InternalLast();
    FCursorOnActive = false;
  } else {
    UpdateCursorPos();
  }
  FSavedHasRecord = FHasRecord;
  FSavedBOF = FBOF;
  FSavedEOF = FEOF;
  // The current record moves to FSaved, and the buffer that was there becomes the blank new
  // record. RestoreSavedRecord swaps them back.
  std::swap(FActive, FSaved);
  InternalInitRecord(*FActive);
  // The flag in the buffer later tells InternalPost that the record is new, and whether it was
  // appended or inserted.
  SetBookmarkFlag(*FActive, append ? bfEOF : bfInserted);
  // Separates a refused InternalInsert, which has nothing to cancel, from a failure after it
  // succeeded.
  bool begun = false;
  try {
    InternalInsert();
    begun = true;
    FHasRecord = true;
    FBOF = FEOF = false;
    SetState(dsInsert);
    GetCalcFields(*FActive);
    Notify(OnNewRecord);
  } catch (...) {
    // A refused insert, or a failing OnNewRecord, leaves the dataset as it was.
    if (begun) InternalCancel();
    RestoreSavedRecord();
    SetState(dsBrowse);
    throw;
  }
  // Defaults set by OnNewRecord do not count as the user's changes, so CheckBrowseMode cancels an
  // insert left untouched instead of posting it.
  FModified = false;
  DataEvent(deDataSetChange);
  Notify(AfterInsert);
  Notify(AfterScroll);
}

void TDataSet::RestoreSavedRecord() {
  std::swap(FActive, FSaved);
  FHasRecord = FSavedHasRecord;
  FBOF = FSavedBOF;
  FEOF = FSavedEOF;
  // Beginning the insert may have moved the cursor, for an append to the end, so it must be placed
  // again before use.
  FCursorOnActive = false;
}

void TDataSet::Insert() { BeginInsertAppend(false); }

void TDataSet::InsertRecord(const std::vector<std::optional<std::string>>& values) { AddRecord(values, false); }

void TDataSet::AppendRecord(const std::vector<std::optional<std::string>>& values) { AddRecord(values, true); }

void TDataSet::AddRecord(const std::vector<std::optional<std::string>>& values, bool append) {
  // Outside the try because it undoes its own failures; cancelling again below would restore the
  // wrong buffer.
  BeginInsertAppend(append);
  try {
    // Values go to the fields by position; values beyond the last field are ignored, and fields
    // beyond the last value stay as the new record has them.
    for (std::size_t i = 0; i < values.size() && i < FFields.size(); ++i) {
      if (values[i]) FFields[i]->SetAsString(*values[i]);
    }
    CheckRequiredFields();
    Notify(BeforePost);
    InternalAddRecord(*FActive, append);
  } catch (...) {
    InternalCancel();
    RestoreSavedRecord();
    SetState(dsBrowse);
    Resync(true);
    throw;
  }
  SetState(dsBrowse);
  Resync(true);
  Notify(AfterPost);
}

void TDataSet::Append() { BeginInsertAppend(true); }

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  CheckActive();
  // There is nothing to edit in an empty dataset, so a new record is begun instead.
  if (!FHasRecord) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Notify(BeforeEdit);
  // Runs while the state is still dsBrowse; the state changes only after success, so a refused
  // edit leaves the dataset browsing.
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(*FActive);
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Notify(AfterEdit);
}

void TDataSet::CheckRequiredFields() {
  for (auto& field : FFields) {
    if (field->FieldKind() == fkData && field->Required() && !field->ReadOnly() && field->DataType() != ftAutoInc &&
        field->IsNull()) {
      // Sent before raising, so that the control of the missing field can have the focus when the
      // error is shown.
      DataEvent(deFocusControl, field.get());
      DatabaseErrorFmt(messages::SFieldRequired, {field->DisplayLabel()});
    }
  }
}

void TDataSet::Post() {
  UpdateRecord();
  // Leaving set-key stores no record; the key buffer keeps its values for the derived dataset to
  // use.
  if (FState == dsSetKey) {
    SetState(dsBrowse);
    return;
  }
  // Comes before BeforePost, so a handler of that event is too late to supply a required value;
  // OnNewRecord can do so.
  CheckRequiredFields();
  Notify(BeforePost);
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  SetState(dsBrowse);
  Resync(true);
  Notify(AfterPost);
}

void TDataSet::Cancel() {
  if (FState == dsSetKey) {
    SetState(dsBrowse);
    return;
  }
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Notify(BeforeCancel);
  const bool wasInsert = FState == dsInsert;
  // An edited record exists under the cursor and is positioned on before the hook; a new one is
  // not stored yet.
  if (!wasInsert) UpdateCursorPos();
  InternalCancel();
  if (wasInsert) RestoreSavedRecord();
  FCursorOnActive = false;
  SetState(dsBrowse);
  // Resync clears both flags when it finds a record. Putting them back means that cancelling an
  // edit at the end leaves Eof true, as before. An empty dataset keeps what FetchFirst set.
  const bool bof = FBOF, eof = FEOF;
  Resync(true);
  if (FHasRecord) {
    FBOF = bof;
    FEOF = eof;
  }
  Notify(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // A new record or a key entry is not stored, so deleting it means giving it up.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (!FHasRecord) DatabaseError(messages::SDataSetEmpty);
  DataEvent(deCheckBrowseMode);
  Notify(BeforeDelete);
  Notify(BeforeScroll);
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  FCursorOnActive = false;
  SetState(dsBrowse);
  Resync(false);
  Notify(AfterDelete);
  Notify(AfterScroll);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Notify(BeforeRefresh);
  // The hook starts from the active record; afterwards Resync finds that record again through the
  // active buffer.
  UpdateCursorPos();
  InternalRefresh();
  FCursorOnActive = false;
  Resync(true);
  Notify(AfterRefresh);
}

void TDataSet::SetKey() {
  CheckBrowseMode();
  if (!FKeyBuffer) FKeyBuffer = AllocRecordBuffer();
  // Emptied on each call, so values of an earlier key do not linger. FActive is not touched, and
  // leaving set-key returns to the same record.
  InternalInitRecord(*FKeyBuffer);
  SetState(dsSetKey);
  DataEvent(deDataSetChange);
}

void TDataSet::SetFiltered(bool filtered) {
  if (filtered == FFiltered) return;
  // A pending edit is finished while the old filter still holds; the filter text and options below
  // follow the same order.
  if (Active()) CheckBrowseMode();
  FFiltered = filtered;
  if (Active()) First();
}

void TDataSet::SetFilter(std::string filterText) {
  if (filterText == FFilterText) return;
  if (Active()) CheckBrowseMode();
  FFilterText = std::move(filterText);
  // Called even when closed or unfiltered, so the derived dataset has the new text when filtering
  // is switched on later.
  FilterChanged();
  if (Active() && FFiltered) First();
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
  if (options == FFilterOptions) return;
  if (Active()) CheckBrowseMode();
  FFilterOptions = options;
  FilterChanged();
  if (Active() && FFiltered) First();
}

}  // namespace framework
