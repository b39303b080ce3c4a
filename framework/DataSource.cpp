// Data sources: fan-out of dataset events to the links (see DataSource.h).
#include "framework/DataSource.h"

#include <algorithm>

#include "framework/DataLink.h"

namespace framework {

TDataSource::~TDataSource() {
  if (FDataSet) FDataSet->RemoveDataSource(this);
  FDataSet = nullptr;
  const std::vector<TDataLink*> links = FLinks;
  for (TDataLink* link : links) link->SetDataSource(nullptr);
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  for (int steps = 0; dataSet && steps < 4096; ++steps) {
    const TDataSource* master = dataSet->GetDataSource();
    if (!master) return false;
    if (master == this) return true;
    dataSet = master->DataSet();
  }
  return dataSet != nullptr;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  if (dataSet && IsLinkedTo(dataSet)) DatabaseError(messages::SCircularDataLink);
  if (FDataSet) FDataSet->RemoveDataSource(this);
  FDataSet = dataSet;
  if (FDataSet) FDataSet->AddDataSource(this);
  const TDataSetState before = FState;
  UpdateState();
  // Another open dataset in the same state: the links still have to look again.
  if (before == FState && FState != dsInactive) NotifyLinks(deLayoutChange, nullptr, 0);
}

void TDataSource::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  UpdateState();
}

void TDataSource::Edit() {
  if (FAutoEdit && FDataSet && FState == dsBrowse) FDataSet->Edit();
}

void TDataSource::RemoveLink(TDataLink* link) {
  FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), link), FLinks.end());
}

void TDataSource::NotifyLinks(TDataEvent event, TField* field, int info) {
  // A link may detach itself or others while handling; each is asked only
  // while still attached.
  const std::vector<TDataLink*> links = FLinks;
  for (TDataLink* link : links) {
    if (std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end()) link->DataEvent(event, field, info);
  }
}

void TDataSource::UpdateState() {
  const TDataSetState state = FEnabled && FDataSet ? FDataSet->State() : dsInactive;
  if (state == FState) return;
  const TDataSetState prior = FState;
  FState = state;
  NotifyLinks(deUpdateState, nullptr, 0);
  if (OnStateChange) OnStateChange(*this);
  // Opening shows data that was not there: the data-change handlers (enabling
  // rules and the like) must run for it too.
  if (prior == dsInactive && OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (FState == dsInactive) return;
  NotifyLinks(event, field, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, event == deFieldChange ? field : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default: break;
  }
}

}  // namespace framework
