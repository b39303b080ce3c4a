// TDataSource: the junction between one dataset and the data-aware controls
// (their data links) that show it.
//
// The dataset tells its data sources of every change (TDataSet::DataEvent); a
// source passes each one to all of its links and then fires its own
// OnDataChange / OnUpdateData. A state change reaches every link, which then
// re-reads whether it is active and editing, and fires OnStateChange.
// A disabled source (Enabled false) shows its links an inactive dataset.
//
// Ownership: a source borrows its dataset and its links; each side detaches
// itself from the other when destroyed, so either may go first.
// Invariant: no chain of masters leads from a source back to its own dataset
// ("Circular datalinks are not allowed").
#pragma once

#include <functional>
#include <vector>

#include "framework/DataSet.h"

namespace framework {

class TDataLink;

class TDataSource {
 public:
  TDataSource() = default;
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return FDataSet; }
  // Raises "Circular datalinks are not allowed" when dataSet's masters lead
  // back to this source.
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  // Whether a control's first keystroke may put the dataset into edit.
  bool AutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool autoEdit) { FAutoEdit = autoEdit; }
  // The dataset's state as the links see it (inactive while disabled).
  TDataSetState State() const { return FState; }
  // Puts a browsing dataset into edit when AutoEdit is on.
  void Edit();
  // Whether dataSet, through its masters, leads to this source.
  bool IsLinkedTo(const TDataSet* dataSet) const;
  int LinkCount() const { return static_cast<int>(FLinks.size()); }

  std::function<void(TDataSource&)> OnStateChange;
  // field is the changed field, or nullptr for a change of the record or data;
  // also fired when the dataset opens (or the source is enabled on an open one).
  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, TField* field, int info);
  void UpdateState();
  void NotifyLinks(TDataEvent event, TField* field, int info);
  void AddLink(TDataLink* link) { FLinks.push_back(link); }
  void RemoveLink(TDataLink* link);

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = dsInactive;
  std::vector<TDataLink*> FLinks;
};

}  // namespace framework
