// Data links and field data links (see DataLink.h).
#include "framework/DataLink.h"

#include "framework/DataSource.h"

namespace framework {

TDataLink::~TDataLink() {
  // The derived part is already destroyed here, so the link leaves without UpdateState, whose
  // virtual calls could no longer reach a subclass.
  if (FDataSource) FDataSource->RemoveLink(this);
  FDataSource = nullptr;
}

TDataSet* TDataLink::DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == FDataSource) return;
  if (FDataSource) FDataSource->RemoveLink(this);
  FDataSource = source;
  if (FDataSource) FDataSource->AddLink(this);
  UpdateState();
}

void TDataLink::SetReadOnly(bool readOnly) {
  if (readOnly == FReadOnly) return;
  FReadOnly = readOnly;
  UpdateState();
}

bool TDataLink::Edit() {
  // FEditing is not set here: the dataset's state change comes back through DataEvent as
  // deUpdateState, and UpdateState sets it. A read-only link asks for nothing and returns false.
  if (FDataSource && !FReadOnly) FDataSource->Edit();
  return FEditing;
}

void TDataLink::UpdateRecord() {
  FUpdating = true;
  // Clears the flag on every path; left set after a throwing UpdateData, it would mute all later
  // record changes.
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FUpdating};
  UpdateData();
}

void TDataLink::UpdateState() {
  const TDataSetState state = FDataSource ? FDataSource->State() : dsInactive;
  const bool active = state != dsInactive;
  // The flag is stored before the virtual call, so handlers see the new value. Activity goes
  // before editing: a field link has looked up its field by the time EditingChanged runs.
  if (active != FActive) {
    FActive = active;
    ActiveChanged();
  }
  const bool editing = (state == dsEdit || state == dsInsert || state == dsSetKey) && !FReadOnly;
  if (editing != FEditing) {
    FEditing = editing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int info) {
  // Handled before the FActive test, because this is the event that makes an inactive link active.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!FUpdating) RecordChanged(field);
      break;
    case deDataSetChange: DataSetChanged(); break;
    case deDataSetScroll: DataSetScrolled(info); break;
    case deLayoutChange: LayoutChanged(); break;
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(field); break;
    default: break;
  }
}

// ---- TFieldDataLink ----

void TFieldDataLink::SetFieldName(std::string fieldName) {
  FFieldName = std::move(fieldName);
  UpdateField();
}

bool TFieldDataLink::CanModify() const {
  return !ReadOnly() && FField && !FField->ReadOnly() && DataSet() && DataSet()->CanModify();
}

void TFieldDataLink::UpdateField() {
  TDataSet* dataSet = DataSet();
  FField = Active() && dataSet && !FFieldName.empty() ? dataSet->FindField(FFieldName) : nullptr;
  RecordChanged(nullptr);
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange(*this);
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange(*this);
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
  // A null field means the whole record and passes; a change of another field leaves the pending
  // edit alone.
  if (field && field != FField) return;
  FModified = false;
  if (OnDataChange) OnDataChange(*this);
}

void TFieldDataLink::UpdateData() {
  if (!FModified) return;
  if (FField && OnUpdateData) OnUpdateData(*this);
  // Reached only when OnUpdateData did not throw, so a refused text stays pending.
  FModified = false;
}

void TFieldDataLink::FocusControl(TField* field) {
  if (field && field == FField && OnFocusControl) OnFocusControl(*this);
}

}  // namespace framework
