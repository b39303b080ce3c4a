// TfrmContact: the window in which one contact is entered, changed or looked
// at. It edits the current record of the live query directly through its
// data-aware boxes and opens in the mode the query is in: inserting (Add),
// editing (Edit) or, with the query's read-only flag, viewing. In view mode
// the first box the user enters puts the record in edit, unless the record
// cannot be edited. "Save" trims every field and posts; "Close", Escape and
// the caption's close button cancel (a new record leaves nothing behind). The
// query never keeps the read-only flag once the window has closed.
#pragma once

#include <QDialog>
#include <memory>

#include "app/ContactRules.h"
#include "framework/DataSource.h"

namespace Ui {
class TfrmContact;
}

namespace framework {
class TDataSet;
}

namespace app {

class TfrmContact : public QDialog {
  Q_OBJECT
 public:
  TfrmContact(framework::TDataSet& dataSet, QWidget* parent = nullptr);
  ~TfrmContact() override;

  TContactMode Mode() const { return FMode; }

 public slots:
  void reject() override;

 private slots:
  void CheckOnEnter();
  void GlowButton1Click();
  void GlowButton5Click();
  void GlowButton6Click();
  void GlowButton7Click();
  void OfficePager1Change(int index);
  void DBEdit1KeyUp();
  void DBEdit9KeyUp();
  void DBEdit10KeyUp();

 private:
  void ApplyTexts();
  void AlignLabels();
  void SetSaveEnabled(bool enabled);
  QWidget* ShownCloseButton() const;
  QStringList SearchFields() const;
  bool Editing() const;
  // Writes every box's trimmed text into its field; false after showing why a
  // text cannot be kept.
  bool WriteTrimmedFields();

  std::unique_ptr<Ui::TfrmContact> ui;
  framework::TDataSet& FDataSet;
  framework::TDataSource DataSource1;
  TContactMode FMode = cmEdit;
  bool FClosing = false;
};

}  // namespace app
