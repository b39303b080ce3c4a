/*
 * Binds the boxes of a form to one data source over a borrowed data set and takes the starting
 * mode from that data set's state. From then on the data set's read-only flag is the shared
 * switch: while it is set the window only shows the record, and CheckOnEnter clears it to begin an
 * edit. The key slots keep the buttons in step with the text. The window closes through
 * GlowButton1Click, which writes, posts and accepts, or through reject, which cancels. Both set
 * FClosing before closing, so that a late focus change starts no new edit.
 */
#include "app/Contact.h"

#include <QLabel>
#include <QTimer>
#include <algorithm>

#include "app/Functions.h"
#include "app/Texts.h"
#include "app/Variables.h"
#include "app/widgets/Icons.h"
#include "app/widgets/WindowFrame.h"
#include "framework/DataSet.h"
#include "framework/DatabaseError.h"
#include "platform/desktop/ShellOpen.h"
#include "ui_Contact.h"

namespace app {

TfrmContact::TfrmContact(framework::TDataSet& dataSet, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmContact>()), FDataSet(dataSet) {
  ui->setupUi(this);
  ApplyTexts();
  ApplyWindowFrame(*this);
  ui->ToolBarPager1->SetCaptionColor(Variables().CaptionTextColor);
  setWindowTitle(ui->ToolBarPager1->Caption());
  // The page is chosen before currentChanged is connected, so OfficePager1Change does not run
  // while the window is still being built.
  ui->OfficePager1->setCurrentIndex(0);
  AlignLabels();
  ui->GlowButton6->setIcon(RibbonIcon("web"));
  ui->GlowButton7->setIcon(RibbonIcon("mail"));

  DataSource1.SetDataSet(&FDataSet);
  const struct {
    TDBEdit* Edit;
    const char* Field;
  } edits[] = {{ui->DBEdit1, "companyorname"}, {ui->DBEdit2, "street"},    {ui->DBEdit3, "zipcode"},
               {ui->DBEdit4, "place"},         {ui->DBEdit6, "telephone"}, {ui->DBEdit7, "fax"},
               {ui->DBEdit8, "mobile"},        {ui->DBEdit9, "internet"},  {ui->DBEdit10, "e-mail"},
               {ui->DBEdit5, "salutation"}};
  for (const auto& edit : edits) {
    edit.Edit->Bind(&DataSource1, edit.Field);
    // Every bound box, the two memos included, reports to the same slot, so whichever the user
    // enters first can start the edit.
    connect(edit.Edit, &TDBEdit::Entered, this, &TfrmContact::CheckOnEnter);
  }
  ui->DBMemo1->Bind(&DataSource1, "address");
  ui->DBMemo2->Bind(&DataSource1, "remarks");
  connect(ui->DBMemo1, &TDBMemo::Entered, this, &TfrmContact::CheckOnEnter);
  connect(ui->DBMemo2, &TDBMemo::Entered, this, &TfrmContact::CheckOnEnter);

  connect(ui->DBEdit1, &TDBEdit::KeyReleased, this, &TfrmContact::DBEdit1KeyUp);
  connect(ui->DBEdit9, &TDBEdit::KeyReleased, this, &TfrmContact::DBEdit9KeyUp);
  connect(ui->DBEdit10, &TDBEdit::KeyReleased, this, &TfrmContact::DBEdit10KeyUp);
  // Pasting with the mouse changes a box without a key: the rules follow the text.
  connect(ui->DBEdit1, &QLineEdit::textEdited, this, &TfrmContact::DBEdit1KeyUp);
  connect(ui->DBEdit9, &QLineEdit::textEdited, this, &TfrmContact::DBEdit9KeyUp);
  connect(ui->DBEdit10, &QLineEdit::textEdited, this, &TfrmContact::DBEdit10KeyUp);
  connect(ui->GlowButton1, &QToolButton::clicked, this, &TfrmContact::GlowButton1Click);
  // Each page has its own pair of buttons; both pairs lead to the same two slots.
  connect(ui->GlowButton3, &QToolButton::clicked, this, &TfrmContact::GlowButton1Click);
  connect(ui->GlowButton2, &QToolButton::clicked, this, &TfrmContact::reject);
  connect(ui->GlowButton4, &QToolButton::clicked, this, &TfrmContact::reject);
  connect(ui->GlowButton5, &QToolButton::clicked, this, &TfrmContact::GlowButton5Click);
  connect(ui->GlowButton6, &QToolButton::clicked, this, &TfrmContact::GlowButton6Click);
  connect(ui->GlowButton7, &QToolButton::clicked, this, &TfrmContact::GlowButton7Click);
  connect(ui->OfficePager1, &QTabWidget::currentChanged, this, &TfrmContact::OfficePager1Change);

  // Any state other than insert or edit counts as viewing, a closed data set included.
  if (FDataSet.State() == framework::dsInsert) {
    FMode = cmInsert;
  } else if (FDataSet.State() == framework::dsEdit) {
    FMode = cmEdit;
  } else {
    FMode = cmView;
  }
  ui->GlowButton1->SetDefault(true);
  ui->GlowButton3->SetDefault(true);
  switch (FMode) {
    case cmInsert:
      // A new record has nothing to save yet; DBEdit1KeyUp enables saving once the first box holds
      // more than spaces.
      SetSaveEnabled(false);
      ui->GlowButton5->setEnabled(false);
      ui->GlowButton6->setEnabled(false);
      ui->GlowButton7->setEnabled(false);
      ui->DBEdit1->setFocus();
      break;
    case cmEdit:
      // Called directly, not by a key, to set the two buttons from the text the record already
      // holds.
      DBEdit9KeyUp();
      DBEdit10KeyUp();
      ui->DBEdit1->setFocus();
      break;
    case cmView:
      SetSaveEnabled(false);
      DBEdit9KeyUp();
      DBEdit10KeyUp();
      ui->GlowButton2->setFocus();
      break;
  }
}

TfrmContact::~TfrmContact() {
  // The window never leaves the query read-only, however it ends.
  if (FDataSet.ReadOnly()) FDataSet.SetReadOnly(false);
}

void TfrmContact::AlignLabels() {
  // The labels of both pages share one column width, so the boxes line up.
  QLabel* labels[] = {ui->Label1, ui->Label2,  ui->Label3,  ui->Label4, ui->Label7, ui->Label8,
                      ui->Label9, ui->Label10, ui->Label11, ui->Label5, ui->Label6, ui->Label12};
  // The widest size hint wins: with hints of 60, 85 and 72 pixels, all labels become 85 wide.
  int width = 0;
  for (QLabel* label : labels) width = std::max(width, label->sizeHint().width());
  for (QLabel* label : labels) label->setFixedWidth(width);
  for (QLabel* label : {ui->Label5, ui->Label12}) label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TfrmContact::ApplyTexts() { app::ApplyTexts(*this, ContactTexts(), Variables().Language); }

bool TfrmContact::Editing() const {
  return FDataSet.State() == framework::dsInsert || FDataSet.State() == framework::dsEdit;
}

void TfrmContact::SetSaveEnabled(bool enabled) {
  ui->GlowButton1->setEnabled(enabled);
  ui->GlowButton3->setEnabled(enabled);
}

// The close button of the page in front. The focus must go to a visible widget, and each page has
// its own button.
QWidget* TfrmContact::ShownCloseButton() const {
  return ui->OfficePager1->currentIndex() == 0 ? ui->GlowButton2 : ui->GlowButton4;
}

QStringList TfrmContact::SearchFields() const {
  return {ui->DBEdit1->text(), ui->DBEdit2->text(), ui->DBEdit3->text(), ui->DBEdit4->text()};
}

// Tries to turn viewing into editing. The flag comes off before Edit is called; if the data set
// does not reach dsEdit, by exception or otherwise, the flag is set again and the focus leaves the
// box. Outside view mode, or once the window is closing, the call does nothing, so it may run on
// every focus change.
void TfrmContact::CheckOnEnter() {
  if (!FDataSet.ReadOnly() || FClosing) return;
  FDataSet.SetReadOnly(false);
  bool edited = false;
  try {
    FDataSet.Edit();
    edited = FDataSet.State() == framework::dsEdit;
  } catch (const std::exception&) {
    // The data module's handler has told the user why.
  }
  if (!edited) {
    FDataSet.SetReadOnly(true);
    // Moving the focus from inside its own focus-in would re-enter the rule.
    QWidget* close = ShownCloseButton();
    // The button is also the timer's context object, so the call is dropped if the window is
    // destroyed before the event loop gets to it.
    QTimer::singleShot(0, close, [close] { close->setFocus(); });
  } else {
    FMode = cmEdit;
  }
  // The flag now tells the outcome: cleared after a successful Edit, which enables saving, and set
  // again after a refusal.
  SetSaveEnabled(!FDataSet.ReadOnly());
}

// Saving needs a first box that is not blank: "  " trims to nothing and disables it. In view mode
// the buttons stay as they are, since there is no edit to save.
void TfrmContact::DBEdit1KeyUp() {
  if (FDataSet.ReadOnly()) return;
  SetSaveEnabled(!ui->DBEdit1->text().trimmed().isEmpty());
}

void TfrmContact::DBEdit9KeyUp() { ui->GlowButton6->setEnabled(!ui->DBEdit9->text().trimmed().isEmpty()); }

void TfrmContact::DBEdit10KeyUp() { ui->GlowButton7->setEnabled(!ui->DBEdit10->text().trimmed().isEmpty()); }

// Chooses the focus for the page just shown. In view mode it goes to the close button, because
// focusing a box would fire CheckOnEnter and start an edit the user did not ask for.
void TfrmContact::OfficePager1Change(int index) {
  const bool view = FDataSet.ReadOnly();
  if (index == 0) {
    if (view) {
      ui->GlowButton2->setFocus();
    } else {
      ui->DBEdit1->setFocus();
    }
    return;
  }
  if (view) {
    ui->GlowButton4->setFocus();
    return;
  }
  // Worked out anew on each visit, since the four texts it depends on are typed on the other page.
  ui->GlowButton5->setEnabled(CanComposeAddress(SearchFields()));
  ui->DBMemo1->setFocus();
}

void TfrmContact::GlowButton5Click() {
  // Pressing the button enters no box, so the switch to editing is requested here; a flag still
  // set afterwards means it was refused.
  CheckOnEnter();
  if (FDataSet.ReadOnly()) return;
  const int language = Variables().Language;
  if (!ui->DBMemo1->toPlainText().isEmpty()) {
    const int reply =
        ShowMessageDialog(QString(kDialogTitle), AddressPresentInstruction(language), AddressPresentContent(language),
                          YesText(language), NoText(language), diInformation, this);
    // Only the first button replaces the existing text; any other result leaves it untouched.
    if (reply != kDialogButton1) return;
  }
  const QString address = ComposeAddress(SearchFields());
  try {
    ui->DBMemo1->WriteField(address);
  } catch (const EAnsiTextError& error) {
    ShowMessageDialog(QString(kDialogTitle), QString::fromStdString(error.what()), QString(), "OK", QString(),
                      diInformation, this);
  }
}

void TfrmContact::GlowButton6Click() { platform::ShellOpen(ui->DBEdit9->text().toStdString()); }

void TfrmContact::GlowButton7Click() { platform::ShellOpen("mailto:" + ui->DBEdit10->text().toStdString()); }

// Writes the boxes one after another and stops at the first text that is refused. The inner
// handlers bring up the page of the failing box and focus it, then rethrow, so that the outer
// handler shows a single message. Fields written before the failure keep their trimmed values,
// which is harmless because nothing has been posted.
bool TfrmContact::WriteTrimmedFields() {
  TDBEdit* edits[] = {ui->DBEdit1, ui->DBEdit2, ui->DBEdit3, ui->DBEdit4,  ui->DBEdit6,
                      ui->DBEdit7, ui->DBEdit8, ui->DBEdit9, ui->DBEdit10, ui->DBEdit5};
  try {
    for (TDBEdit* edit : edits) {
      try {
        edit->WriteField(edit->text().trimmed());
      } catch (const EAnsiTextError&) {
        // Of these ten boxes only DBEdit5 sits on the second page.
        ui->OfficePager1->setCurrentIndex(edit == ui->DBEdit5 ? 1 : 0);
        edit->setFocus();
        throw;
      }
    }
    for (TDBMemo* memo : {ui->DBMemo1, ui->DBMemo2}) {
      try {
        memo->WriteField(memo->StoredText().trimmed());
      } catch (const EAnsiTextError&) {
        ui->OfficePager1->setCurrentIndex(1);
        memo->setFocus();
        throw;
      }
    }
  } catch (const EAnsiTextError& error) {
    ShowMessageDialog(QString(kDialogTitle), QString::fromStdString(error.what()), QString(), "OK", QString(),
                      diInformation, this);
    return false;
  }
  return true;
}

void TfrmContact::GlowButton1Click() {
  // SetSaveEnabled switches both save buttons together, so testing one covers a click on either.
  if (!ui->GlowButton1->isEnabled()) return;
  if (Editing()) {
    // Returning here keeps the window open with the refused box focused, so the text can be
    // corrected.
    if (!WriteTrimmedFields()) return;
    try {
      FDataSet.Post();
    } catch (const framework::EAbort&) {
      return;  // the data module has shown why; the record stays in edit
    } catch (const std::exception& error) {
      ShowMessageDialog(QString(kDialogTitle), MessageText(error.what()), QString(), "OK", QString(), diInformation,
                        this);
      return;
    }
  }
  if (FDataSet.ReadOnly()) {
    FDataSet.SetReadOnly(false);
    FDataSet.Cancel();
  }
  // From here CheckOnEnter does nothing, even if hiding the window passes the focus to another
  // box.
  FClosing = true;
  QDialog::accept();
}

// Overrides the slot QDialog calls for Escape, so that key and the close buttons share this one
// path. Cancel runs in every mode, and an exception from it does not keep the window open.
void TfrmContact::reject() {
  FClosing = true;
  if (FDataSet.ReadOnly()) FDataSet.SetReadOnly(false);
  try {
    FDataSet.Cancel();
  } catch (const std::exception&) {
    // a cancel that fails leaves nothing to undo
  }
  QDialog::reject();
}

}  // namespace app
