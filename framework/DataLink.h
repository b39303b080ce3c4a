// Data links: what a data-aware control (grid, edit box, the program's own
// enabling rules) attaches to a data source through.
//
// TDataLink hears every event of its source and turns it into the virtual
// calls below; a control subclasses it, or uses TFieldDataLink, which follows
// one field by name and reports through std::function events. While the link
// writes its control's pending edit (UpdateRecord), the field changes it causes
// are not echoed back to it.
//
// Ownership: a link borrows its data source and detaches itself when destroyed.
#pragma once

#include <functional>
#include <string>

#include "framework/DataSet.h"

namespace framework {

class TDataSource;

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  // The source shows an open dataset.
  bool Active() const { return FActive; }
  // The dataset is in edit, insert or set-key and the link is not read-only.
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly);
  // Asks the source to put the dataset into edit; returns Editing().
  bool Edit();
  // Writes the control's pending edit (UpdateData) without echo.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void EditingChanged() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) {
    (void)distance;
    DataSetChanged();
  }
  virtual void LayoutChanged() { DataSetChanged(); }
  // field: the changed field, or nullptr for the whole record.
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}
  virtual void FocusControl(TField* field) { (void)field; }

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, TField* field, int info);
  void UpdateState();

  TDataSource* FDataSource = nullptr;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
};

// A link to one field, as an edit box has.
class TFieldDataLink : public TDataLink {
 public:
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(std::string fieldName);
  // nullptr while inactive or when the dataset has no such field.
  TField* Field() const { return FField; }
  // Whether the control holds an edit not yet written to the field.
  bool Modified() const { return FModified; }
  // The control's text changed.
  void Modify() { FModified = true; }
  // Drops the control's edit and shows the field again.
  void Reset() { RecordChanged(nullptr); }
  bool CanModify() const;

  // The field's value changed under the control: show it again.
  std::function<void(TFieldDataLink&)> OnDataChange;
  std::function<void(TFieldDataLink&)> OnEditingChange;
  // Write the control's text into Field().
  std::function<void(TFieldDataLink&)> OnUpdateData;
  std::function<void(TFieldDataLink&)> OnActiveChange;
  std::function<void(TFieldDataLink&)> OnFocusControl;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;
  void FocusControl(TField* field) override;

 private:
  void UpdateField();
  std::string FFieldName;
  TField* FField = nullptr;
  bool FModified = false;
};

}  // namespace framework
