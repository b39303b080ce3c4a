// TDataSet: the dataset base every record source of the program derives from
// (the engine's table and query datasets, the test datasets).
//
// The base owns the state machine (inactive, browse, edit, insert, set-key and
// the temporary calculating and filtering states), the navigation flags BOF and
// EOF, the field objects, the before and after events, the error events with
// their fail / abort / retry actions, and the notification of data sources. A
// derived dataset implements the cursor hooks below and owns whatever the
// cursor needs; the base never looks inside a record buffer.
//
// Record buffers. The base holds the active buffer (the record the fields show),
// a scratch buffer that fetches land in (swapped with the active one on
// success, so a failed fetch leaves the active record untouched), the buffer of
// the record that was current when an insert began (restored by Cancel), and a
// key buffer for the set-key state. AllocRecordBuffer makes them; the derived
// dataset keeps in them the field values and the record's bookmark and flag.
//
// Cursor contract, relied on by the navigation and editing operations:
//   InternalFirst / InternalLast put the cursor on the crack before the first /
//     after the last record, so that GetRecord(gmNext / gmPrior) returns that
//     first / last record.
//   GetRecord(buffer, mode) moves (gmNext, gmPrior) or stays (gmCurrent), reads
//     the record there into buffer and returns grOK, or grBOF / grEOF at either
//     end (the cursor then stands on that crack), or grError; with doCheck a
//     failure other than BOF/EOF raises. A filtering dataset skips the records
//     that FilterRecord refuses.
//   InternalSetToRecord(buffer) puts the cursor on the record in buffer (also on
//     a just-posted one, whose bookmark InternalPost wrote into the buffer).
//   After InternalPost the framework re-reads the posted record; after
//     InternalDelete the cursor stands where the deleted record was: gmCurrent
//     fails there and gmNext gives the record that followed it.
//   InternalEdit, InternalPost and InternalDelete raise EDatabaseError (or a
//     class derived from it) on failure; the error event of the operation then
//     decides: fail passes the error on, abort ends the operation silently
//     (EAbort), retry runs the operation again. The state and the active
//     buffer stay as they were, so the user's values survive a failed post.
//     Only EDatabaseError reaches the error events; any other exception
//     passes straight on. A handler that closes or refreshes the dataset ends
//     the operation as an abort even when it answers retry. A handler that
//     always answers retry retries for ever; the program's handlers ask the
//     user each time.
//
// Fields: when no field objects were added before Open, the base creates one per
// field definition (and destroys them at Close); added ("persistent") fields are
// bound by name to the definitions at Open.
//
// Threads: a dataset and everything linked to it belong to one thread.
// A derived dataset must close itself in its own destructor (DestroyClose): the
// base destructor cannot reach the hooks any more.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/DatabaseError.h"
#include "framework/Field.h"
#include "framework/FieldDefs.h"
#include "framework/IndexDefs.h"

namespace framework {

class TDataSource;

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter };

// What a data source passes to its links.
enum TDataEvent {
  deFieldChange,      // one field of the active record changed (field given)
  deRecordChange,     // the active record changed as a whole (edit began)
  deDataSetChange,    // the records shown changed (open, refresh, post, cancel...)
  deDataSetScroll,    // the active record moved (info = distance)
  deLayoutChange,     // fields or data set replaced
  deUpdateRecord,     // the controls are to write their pending edits
  deUpdateState,      // the state changed
  deCheckBrowseMode,  // about to leave the record
  deFocusControl,     // focus the control of the given field
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
// Kept in a record buffer beside its bookmark; inserted = 3 is stored by engines.
enum TBookmarkFlag { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };
enum TDataAction { daFail, daAbort, daRetry };

// How a derived dataset applies its filter text.
enum TFilterOption : unsigned { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = unsigned;

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

// A bookmark is the dataset's own bytes naming one record; empty names none.
using TBookmark = std::string;

// The derived dataset's record buffer.
class TRecordBuffer {
 public:
  virtual ~TRecordBuffer() = default;
};

class TDataSet {
 public:
  using TNotifyEvent = std::function<void(TDataSet&)>;
  using TErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
  using TFilterRecordEvent = std::function<void(TDataSet&, bool&)>;

  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // ---- state ----
  TDataSetState State() const { return FState; }
  bool Active() const { return FState != dsInactive; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  // ---- navigation ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to distance records (negative: backwards); returns how many.
  int MoveBy(int distance);
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool IsEmpty() const { return !FHasRecord; }
  // The number of records the cursor sees (filters included); -1 when unknown.
  int RecordCount();
  // 1-based position of the active record; -1 when unknown or inserting.
  int RecNo();
  void SetRecNo(int recNo);

  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  bool BookmarkValid(const TBookmark& bookmark);
  // <0, 0, >0 in the cursor's order; an empty bookmark is below every other.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // Moves to the first record whose key fields (';'-separated) hold the key
  // values as text (nullopt matches NULL); false leaves the position as it
  // was. The base reads every record through the cursor; a dataset with
  // indexes may search them instead.
  virtual bool Locate(std::string_view keyFields, const std::vector<std::optional<std::string>>& keyValues,
                      TLocateOptions options = 0);

  // ---- editing ----
  virtual void Append();
  virtual void Insert();
  virtual void Edit();
  virtual void Post();
  virtual void Cancel();
  virtual void Delete();
  void Refresh();
  // Adds a whole record at once: the values are texts for the fields in
  // order (nullopt leaves a field as the new record has it), posted through
  // InternalAddRecord without the post error event; a failure leaves no record.
  void InsertRecord(const std::vector<std::optional<std::string>>& values);
  void AppendRecord(const std::vector<std::optional<std::string>>& values);
  void SetKey();
  // Posts a modified record, cancels an unmodified one.
  void CheckBrowseMode();
  // Lets the controls write their pending edits into the record.
  void UpdateRecord();
  bool Modified() const { return FModified; }
  virtual bool CanModify() const { return !FReadOnly; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }

  // ---- definitions and fields ----
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  TIndexDefs& IndexDefs() { return FIndexDefs; }
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  // Raises "Field index out of range".
  TField& Fields(int index);
  TField* FindField(std::string_view fieldName);
  // Raises "Field '%s' not found".
  TField& FieldByName(std::string_view fieldName);
  // Adds a persistent field (before Open); the dataset owns it.
  TField& AddField(std::unique_ptr<TField> field);
  // The fields of the current index.
  int IndexFieldCount();
  // Raises "Field index out of range" or "Cannot access index field '%s'".
  TField& IndexFields(int index);

  // ---- filter and calculated fields ----
  bool Filtered() const { return FFiltered; }
  void SetFiltered(bool filtered);
  // A filter expression for datasets that understand one; the base only keeps
  // it and, on a filtered open dataset, shows the records anew from the first.
  const std::string& Filter() const { return FFilterText; }
  void SetFilter(std::string filterText);
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  void SetFilterOptions(TFilterOptions options);
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool value) { FAutoCalcFields = value; }

  // ---- controls ----
  // While disabled (calls nest), no data source hears of anything; the last
  // EnableControls tells them what changed: the state, and the data as a whole.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }
  // The master data source this dataset reads from (master fields, parameters).
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // Whether source, through the masters it leads to, reaches this dataset.
  bool IsLinkedTo(const TDataSource* source) const;

  // ---- field access (used by the field objects) ----
  bool GetFieldValue(const TField& field, std::string& data);
  void SetFieldValue(TField& field, const std::string* data);
  void DataEvent(TDataEvent event, TField* field = nullptr, int info = 0);

  // ---- events ----
  TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TNotifyEvent BeforeRefresh, AfterRefresh;
  TNotifyEvent OnNewRecord, OnCalcFields;
  TFilterRecordEvent OnFilterRecord;
  TErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // ---- cursor hooks ----
  virtual std::unique_ptr<TRecordBuffer> AllocRecordBuffer() = 0;
  // Opens the cursor and fills FieldDefs.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) = 0;
  // Empties buffer for a new record (every field NULL).
  virtual void InternalInitRecord(TRecordBuffer& buffer) = 0;
  virtual void InternalSetToRecord(TRecordBuffer& buffer) = 0;
  virtual TBookmark GetBookmarkData(const TRecordBuffer& buffer) const = 0;
  virtual TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer) const = 0;
  virtual void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual bool InternalBookmarkValid(const TBookmark& bookmark) = 0;
  virtual int InternalCompareBookmarks(const TBookmark& a, const TBookmark& b);
  // One field of buffer in its native form; false for NULL (data untouched).
  // Data fields are named by FieldNo (1-based in FieldDefs); calculated fields
  // have FieldNo 0 and are kept in the buffer by their Index.
  virtual bool GetFieldData(const TField& field, const TRecordBuffer& buffer, std::string& data) = 0;
  // data == nullptr sets NULL. The base has checked state, read-only and size.
  virtual void SetFieldData(const TField& field, TRecordBuffer& buffer, const std::string* data) = 0;
  // Sets calculated fields of buffer to NULL before OnCalcFields fills them.
  virtual void ClearCalcFields(TRecordBuffer& buffer) { (void)buffer; }
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  // Stores the active buffer: a new record (bookmark flag bfInserted or bfEOF)
  // or the edited one.
  virtual void InternalPost() = 0;
  // Stores buffer as a new record in one step (the add-whole-record path);
  // by default the same as InternalPost.
  virtual void InternalAddRecord(TRecordBuffer& buffer, bool append) {
    (void)buffer;
    (void)append;
    InternalPost();
  }
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  virtual int GetRecordCount() { return -1; }
  // Position of ActiveRecordBuffer(), 1-based; -1 when unknown.
  virtual int GetRecNo() { return -1; }
  // Puts the cursor on record recNo (1-based); raises when there is none.
  virtual void InternalSetRecNo(int recNo) { (void)recNo; }
  // Takes a new filter text or options (after the base stored them); the base
  // then re-reads from the first record when the dataset is open and filtered.
  virtual void FilterChanged() {}
  // The current index's fields, separated by ';'.
  virtual std::string GetIndexFieldNames() { return {}; }

  // ---- helpers for derived datasets ----
  // The active record's buffer; nullptr when the dataset is empty or closed.
  TRecordBuffer* ActiveRecordBuffer() { return FHasRecord ? FActive.get() : nullptr; }
  // The key buffer of the set-key state (nullptr before the first SetKey).
  TRecordBuffer* KeyBuffer() { return FKeyBuffer.get(); }
  // Asks OnFilterRecord about buffer (when Filtered); true to accept.
  bool FilterRecord(TRecordBuffer& buffer);
  // Fills the calculated fields of buffer through OnCalcFields.
  void GetCalcFields(TRecordBuffer& buffer);
  // Raises "Circular datalinks are not allowed" when source leads back here.
  void CheckMasterSource(const TDataSource* source) const;
  void SetState(TDataSetState state);
  void CheckActive() const;
  void CheckInactive() const;
  void CheckCanModify() const;
  // Re-reads the active record after the cursor changed under it.
  void Resync(bool positionOnActive);
  // For the derived destructor: closes without events and without raising.
  void DestroyClose() noexcept;

 private:
  friend class TDataSource;
  class TTempState;

  void CheckOperation(void (TDataSet::*operation)(), const TErrorEvent& errorEvent);
  void UpdateCursorPos();
  bool FetchInto(TGetMode mode, bool doCheck);
  void FetchFirst();
  void BeginInsertAppend(bool append);
  void RestoreSavedRecord();
  void AddRecord(const std::vector<std::optional<std::string>>& values, bool append);
  void Notify(const TNotifyEvent& event);
  void CheckRequiredFields();
  void CheckNativeSize(const TField& field, const std::string& data) const;
  void BindFields();
  void UnbindFields();
  TRecordBuffer* CurrentBuffer();
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);

  TDataSetState FState = dsInactive;
  TFieldDefs FFieldDefs;
  TIndexDefs FIndexDefs;
  std::vector<std::unique_ptr<TField>> FFields;
  bool FDefaultFields = false;
  std::unique_ptr<TRecordBuffer> FActive;
  std::unique_ptr<TRecordBuffer> FScratch;
  std::unique_ptr<TRecordBuffer> FSaved;
  std::unique_ptr<TRecordBuffer> FKeyBuffer;
  TRecordBuffer* FFilterBuffer = nullptr;
  TRecordBuffer* FCalcBuffer = nullptr;
  bool FHasRecord = false;
  bool FCursorOnActive = false;
  bool FSavedHasRecord = false;
  bool FSavedBOF = false;
  bool FSavedEOF = false;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FReadOnly = false;
  bool FFiltered = false;
  std::string FFilterText;
  TFilterOptions FFilterOptions = 0;
  bool FAutoCalcFields = true;
  bool FDestroying = false;
  int FDisableCount = 0;
  TDataSetState FDisableState = dsInactive;
  TDataEvent FEnableEvent = deDataSetChange;
  std::vector<TDataSource*> FDataSources;
};

}  // namespace framework
