/*
 * Runs the main window around one contacts query that the data module owns. Changes in the query
 * arrive through dsContacts and end in dsContactsDataChange, which works out FEnabling; handlers
 * such as those for editing, sorting and exporting test it again before they act. Sorting,
 * searching and clearing a search build a statement and pass it to RunStatement, while
 * SelectCurrentRow and the grid's model keep the selected row and the query's record in step.
 * Language, style, hot key and search live in the shared Variables(). Closing the window only puts
 * it away until Exit1Click sets ReallyExit.
 */
#include "app/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QWheelEvent>
#include <algorithm>

#include "app/About.h"
#include "app/AppSettings.h"
#include "app/Contact.h"
#include "app/ContactGridModel.h"
#include "app/DataModule.h"
#include "app/Export.h"
#include "app/ExportRunner.h"
#include "app/Functions.h"
#include "app/Help.h"
#include "app/HotKeys.h"
#include "app/Search.h"
#include "app/SearchRules.h"
#include "app/Startup.h"
#include "app/Texts.h"
#include "app/Variables.h"
#include "app/WordLetter.h"
#include "app/widgets/CaptionStrip.h"
#include "app/widgets/Icons.h"
#include "app/widgets/Styles.h"
#include "app/widgets/WindowFrame.h"
#include "framework/DatabaseError.h"
#include "platform/desktop/BusyCursor.h"
#include "platform/desktop/HotKey.h"
#include "ui_MainForm.h"

namespace app {
namespace {

// Disables the query's controls and shows the busy cursor for one change of
// the list, and undoes both however the change ends.
class TListChange {
 public:
  explicit TListChange(framework::TDataSet& dataSet) : FDataSet(dataSet) {
    FDataSet.DisableControls();
    platform::BeginBusyCursor();
  }
  ~TListChange() {
    // The controls come back before the cursor does, because enabling them makes the grid's model
    // read the new list, and that reading belongs to the busy time.
    FDataSet.EnableControls();
    platform::EndBusyCursor();
  }
  // A copy would enable the controls and end the busy cursor a second time for a single start.
  TListChange(const TListChange&) = delete;
  TListChange& operator=(const TListChange&) = delete;

 private:
  framework::TDataSet& FDataSet;
};

}  // namespace

// The order of the steps matters. The menus and icons come before SetUpTray, which uses PopupMenu1
// and the window icon; the application menu exists before ApplyTexts runs over the window; and
// dsContacts has its data set before SetUpGrid builds the model on it.
TfrmMainForm::TfrmMainForm(TDM& dataModule, QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::TfrmMainForm>()),
      FDM(dataModule),
      FHotKey(std::make_unique<platform::THotKey>()) {
  ui->setupUi(this);
  ui->ToolBarPager1->Attach();
  ui->ToolBarPager1->SetPageVisible(1, false);
  ui->ShapeButton2->raise();

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  PopupMenu1->addAction(ui->Restore1);
  PopupMenu1->addAction(ui->Exit1);
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName("PopupMenu2");
  PopupMenu2->addAction(ui->Add1);
  PopupMenu2->addAction(ui->Edit1);
  PopupMenu2->addAction(ui->Delete1);
  PopupMenu2->addSeparator();
  PopupMenu2->addAction(ui->MSWord1);
  PopupMenu3 = new QMenu(this);
  PopupMenu3->setObjectName("PopupMenu3");
  int tag = 0;
  for (QAction* action : {ui->CSV1, ui->XLS1, ui->XML1, ui->HTML1}) {
    // The tags run from 1 to 4 in the order CSV, XLS, XML, HTML. btnExportClick hands the tag to
    // the export runner as the format, so reordering this list changes what each entry writes.
    action->setData(++tag);
    PopupMenu3->addAction(action);
  }
  // "Export as": the button opens the menu of the four formats.
  ui->btnExportContact->setMenu(PopupMenu3);
  ui->btnExportContact->setPopupMode(QToolButton::InstantPopup);
  SetUpApplicationMenu();
  SetUpIcons();
  ShowSearchText(QString());

  dsContacts.SetDataSet(&FDM.qryContacts());
  // Both events lead to the same full recalculation, so moving to another record and opening or
  // closing the query need no separate handling.
  dsContacts.OnDataChange = [this](framework::TDataSource&, framework::TField*) { dsContactsDataChange(); };
  dsContacts.OnStateChange = [this](framework::TDataSource&) { dsContactsDataChange(); };

  ApplyTexts();
  resize(763, 546);
  ApplyWindowFrame(*this);
  auto* status = new QLabel("Powered By Marvane", ui->OfficeStatusBar1);
  status->setObjectName("OfficeStatusPanel1");
  status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ui->OfficeStatusBar1->addPermanentWidget(status, 1);
  SetUpGrid();
  SetUpTray();
  SetCaptionTextColor();
  ui->ToolBarPager1->Strip()->SetCaptionIndent(57);

  connect(ui->btnAddContact, &QToolButton::clicked, this, &TfrmMainForm::btnAddContactClick);
  connect(ui->Add1, &QAction::triggered, this, &TfrmMainForm::btnAddContactClick);
  connect(ui->btnEditContact, &QToolButton::clicked, this, &TfrmMainForm::btnEditContactClick);
  connect(ui->Edit1, &QAction::triggered, this, &TfrmMainForm::btnEditContactClick);
  connect(ui->btnDeleteContact, &QToolButton::clicked, this, &TfrmMainForm::btnDeleteContactClick);
  connect(ui->Delete1, &QAction::triggered, this, &TfrmMainForm::btnDeleteContactClick);
  connect(ui->btnSearchContact, &QToolButton::clicked, this, &TfrmMainForm::btnSearchContactClick);
  connect(ui->MSWord1, &QAction::triggered, this, &TfrmMainForm::btnSearchContactClick);
  connect(ui->btnClearSearchText, &QToolButton::clicked, this, &TfrmMainForm::btnClearSearchTextClick);
  for (QAction* item : {ui->CSV1, ui->XLS1, ui->XML1, ui->HTML1})
    connect(item, &QAction::triggered, this, [this, item] { btnExportClick(item); });
  connect(ui->btnExportSettings, &QToolButton::clicked, this, &TfrmMainForm::btnExportSettingsClick);
  connect(ui->GlowButton3, &QToolButton::clicked, this, &TfrmMainForm::GlowButton3Click);
  connect(ui->GlowButton4, &QToolButton::clicked, this, &TfrmMainForm::GlowButton4Click);
  const struct {
    QToolButton* Button;
    int Tag;
  } letterButtons[] = {
      {ui->btnMSWordAddress, ltAddress}, {ui->btnMSWordSalutation, ltSalutation}, {ui->btnMSWordBoth, ltBoth}};
  for (const auto& letter : letterButtons) {
    connect(letter.Button, &QToolButton::clicked, this, [this, tag = letter.Tag] { btnContactToMSWordClick(tag); });
  }
  connect(ui->Restore1, &QAction::triggered, this, &TfrmMainForm::RestoreFromTray);
  connect(ui->Exit1, &QAction::triggered, this, &TfrmMainForm::Exit1Click);
  connect(ui->ToolBarPager1, &TRibbon::PageChanged, this, [this](int index) {
    if (index == 0) ui->Panel1->raise();
  });
  connect(FHotKey.get(), &platform::THotKey::Pressed, this, &TfrmMainForm::HotKeyPressed);

  RegisterHotKeyWithFallback();
  // Works out FEnabling and the buttons once by hand, since the handlers were attached to
  // dsContacts only after its data set and may not have been called yet.
  dsContactsDataChange();
  ui->DBGrid1->setFocus();
  for (const QString& argument : QCoreApplication::arguments()) {
    if (argument.compare("-minimize", Qt::CaseInsensitive) == 0) {
      Variables().MinimizedStart = true;
      // Queued, so that the window closes once the event loop runs and not in the middle of its
      // own constructor. closeEvent then puts it in the notification area, or minimises it, and
      // resets MinimizedStart.
      QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
      break;
    }
  }
}

// The query belongs to the data module and not to this window. Detaching from it first keeps the
// callbacks, which capture this, from being reached while the members are being destroyed.
TfrmMainForm::~TfrmMainForm() { dsContacts.SetDataSet(nullptr); }

void TfrmMainForm::ApplyTexts() {
  const int language = Variables().Language;
  app::ApplyTexts(*this, MainFormTexts(), language);
  setWindowTitle(ui->ToolBarPager1->Caption());
  // The first call comes from the constructor before SetUpGrid has made the model; SetUpGrid then
  // sets the titles itself.
  if (FModel) FModel->SetTitles(GridTitles(language));
  // Before the window is shown the width is left alone here, because showEvent fits it as soon as
  // the window appears.
  if (isVisible()) FitRibbon();
}

void TfrmMainForm::FitRibbon() {
  // 763 pixels unless the ribbon's captions need more in this language and
  // font (known once the style sheet has polished them): a cut caption is
  // worse than a wider window.
  const int wanted = ui->ToolBarPager1->sizeHint().width();
  if (width() < wanted) resize(wanted, height());
}

// Runs again at each return from the notification area. That is harmless to a width the user has
// chosen, as FitRibbon only widens.
void TfrmMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FitRibbon();
}

void TfrmMainForm::SetUpIcons() {
  const struct {
    QToolButton* Button;
    const char* Icon;
  } buttons[] = {{ui->btnAddContact, "add-contact"},
                 {ui->btnEditContact, "edit-contact"},
                 {ui->btnDeleteContact, "delete-contact"},
                 {ui->btnSearchContact, "search"},
                 {ui->btnClearSearchText, "clear-search"},
                 {ui->btnMSWordAddress, "address"},
                 {ui->btnMSWordSalutation, "salutation"},
                 {ui->btnMSWordBoth, "both"},
                 {ui->btnExportContact, "export"},
                 {ui->btnExportSettings, "settings"},
                 {ui->GlowButton3, "help"},
                 {ui->GlowButton4, "about"}};
  for (const auto& button : buttons) {
    button.Button->setIcon(RibbonIcon(button.Icon));
    // A ribbon button keeps room for its whole caption.
    button.Button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  }
  // SetUpTray takes its icon from windowIcon(), so this has to be set before the tray icon is
  // made.
  setWindowIcon(ProgramIcon());
}

void TfrmMainForm::SetUpGrid() {
  QTableView& grid = *ui->DBGrid1;
  FModel = new TContactGridModel(dsContacts, this);
  FModel->SetTitles(GridTitles(Variables().Language));
  // setModel also creates the grid's selection model, so the connection to selectionModel()
  // further down must come after it.
  grid.setModel(FModel);
  grid.setSelectionBehavior(QAbstractItemView::SelectRows);
  grid.setSelectionMode(QAbstractItemView::SingleSelection);
  grid.setShowGrid(true);
  grid.setWordWrap(true);
  // The order of the rows comes from the query's statement. With sorting left to the view, a click
  // on the header would ask the model to sort as well.
  grid.setSortingEnabled(false);
  grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid.setContextMenuPolicy(Qt::CustomContextMenu);
  grid.setMouseTracking(true);
  grid.verticalHeader()->hide();
  grid.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid.verticalHeader()->setDefaultSectionSize(grid.fontMetrics().height() + 8);
  QHeaderView& header = *grid.horizontalHeader();
  header.setHighlightSections(false);
  header.setSectionsClickable(true);
  header.setStretchLastSection(true);
  header.setSectionResizeMode(QHeaderView::Interactive);
  header.setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Of columns 0 to 13 only 2 to 5 stay visible. The first three of these start at 235, 235 and
  // 100 pixels, and the stretched last section takes what is left of the width.
  for (int column : {0, 1, 6, 7, 8, 9, 10, 11, 12, 13}) grid.setColumnHidden(column, true);
  grid.setColumnWidth(2, 235);
  grid.setColumnWidth(3, 235);
  grid.setColumnWidth(4, 100);
  header.setSortIndicator(2, Qt::AscendingOrder);
  header.setSortIndicatorShown(true);

  connect(&header, &QHeaderView::sectionClicked, this, &TfrmMainForm::DBGrid1CanSort);
  connect(&grid, &QTableView::doubleClicked, this, &TfrmMainForm::DBGrid1DblClickCell);
  connect(&grid, &QWidget::customContextMenuRequested, this, &TfrmMainForm::GridContextMenu);
  // Carries a selection made in the grid over to the query. FSelecting holds it back while
  // SelectCurrentRow is moving the selection, otherwise the two would answer each other.
  connect(grid.selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
    if (FSelecting || !current.isValid()) return;
    FModel->MoveToRow(current.row());
  });
  connect(FModel, &TContactGridModel::CurrentRowChanged, this, &TfrmMainForm::SelectCurrentRow);
  // A reset empties the view's selection, so the query's current row has to be selected anew. This
  // is connected after setModel, so the view has dealt with the reset first.
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] { SelectCurrentRow(FModel->CurrentRow()); });
  // Two filters are needed because keys reach the grid itself while mouse and wheel events reach
  // its viewport.
  grid.installEventFilter(this);
  grid.viewport()->installEventFilter(this);
  SelectCurrentRow(FModel->CurrentRow());
}

void TfrmMainForm::SetUpTray() {
  FTrayIcon = new QSystemTrayIcon(windowIcon(), this);
  FTrayIcon->setObjectName("TrayIcon1");
  FTrayIcon->setToolTip("Zindo");
  FTrayIcon->setContextMenu(PopupMenu1);
  connect(FTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // A single click arrives as Trigger, so it brings the window back just as a double click does.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) RestoreFromTray();
  });
  // closeEvent asks again, so a notification area that turns up later is still used.
  if (QSystemTrayIcon::isSystemTrayAvailable()) FTrayIcon->show();
}

// Carries the query's current row over to the grid, the opposite direction to the
// currentRowChanged handler in SetUpGrid. A negative row means there is no current record and
// clears the selection.
void TfrmMainForm::SelectCurrentRow(int row) {
  QTableView& grid = *ui->DBGrid1;
  FSelecting = true;
  if (row >= 0) {
    // Column 2 is the first visible one; an index in a hidden column could not be scrolled to.
    const QModelIndex index = FModel->index(row, 2);
    grid.selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid.scrollTo(index);
  } else {
    grid.selectionModel()->clearSelection();
  }
  FSelecting = false;
}

void TfrmMainForm::dsContactsDataChange() {
  engine::TTesQuery& query = FDM.qryContacts();
  TMainFormState state;
  state.Open = query.Active();
  state.Live = query.Active() && query.Live();
  // View mode, or a file another process holds, which opened read-only.
  state.ReadOnly = query.ReadOnly() || FDM.dbZindo().ReadOnly();
  // Active is tested first, so IsEmpty is not asked of a closed query. The address and salutation
  // are read only when this holds, and otherwise count as missing.
  state.HasRecords = query.Active() && !query.IsEmpty();
  // Kept apart from HasRecords, since a search without a hit gives an empty list over a table that
  // still has contacts.
  state.TableHasRecords = FDM.ContactsCount() > 0;
  state.SearchActive = !Variables().SearchExpression.empty();
  if (state.HasRecords) {
    if (framework::TField* address = query.FindField("address")) state.HasAddress = !address->AsString().empty();
    if (framework::TField* salutation = query.FindField("salutation"))
      state.HasSalutation = !salutation->AsString().empty();
  }
  // MainFormEnabling makes the decisions and the lines after it only apply them. Each menu action
  // gets the same value as its button, so a new rule belongs there and not here.
  FEnabling = MainFormEnabling(state);
  ui->btnAddContact->setEnabled(FEnabling.Add);
  ui->Add1->setEnabled(FEnabling.Add);
  for (QWidget* button : {static_cast<QWidget*>(ui->btnEditContact), static_cast<QWidget*>(ui->btnDeleteContact)})
    button->setEnabled(FEnabling.EditDelete);
  ui->Edit1->setEnabled(FEnabling.EditDelete);
  ui->Delete1->setEnabled(FEnabling.EditDelete);
  ui->btnSearchContact->setEnabled(FEnabling.Search);
  ui->MSWord1->setEnabled(FEnabling.Search);
  ui->btnClearSearchText->setEnabled(FEnabling.ClearSearch);
  ui->btnSearchText->setEnabled(false);
  ui->btnMSWordAddress->setEnabled(FEnabling.WordAddress);
  ui->btnMSWordSalutation->setEnabled(FEnabling.WordSalutation);
  ui->btnMSWordBoth->setEnabled(FEnabling.WordBoth);
  ui->btnExportContact->setEnabled(FEnabling.Export);
  ui->btnExportSettings->setEnabled(FEnabling.ExportSettings);
  ui->DBGrid1->horizontalHeader()->setSortIndicatorShown(FEnabling.SortIndicator);
}

void TfrmMainForm::OpenContact() {
  TfrmContact window(FDM.qryContacts(), this);
  window.exec();
}

void TfrmMainForm::btnAddContactClick() {
  if (!FEnabling.Add) return;
  engine::TTesQuery& query = FDM.qryContacts();
  // The controls stay disabled from the insert until the contact window has closed, so the grid is
  // not led through the unfinished record. They are enabled again on both ways out, including an
  // exception, which is passed on.
  query.DisableControls();
  try {
    query.Insert();
    OpenContact();
  } catch (...) {
    query.EnableControls();
    throw;
  }
  query.EnableControls();
}

void TfrmMainForm::btnEditContactClick() {
  if (!FEnabling.EditDelete) return;
  engine::TTesQuery& query = FDM.qryContacts();
  try {
    query.Edit();
  } catch (const framework::EAbort&) {
    return;  // the data module has answered the failure
  }
  // The window opens only over a record that is really being edited; if Edit returned without
  // reaching that state, nothing happens.
  if (query.State() != framework::dsEdit) return;
  OpenContact();
}

void TfrmMainForm::btnDeleteContactClick() {
  if (!FEnabling.EditDelete) return;
  const TDeleteQuestion question = DeleteQuestion(Variables().Language);
  const int reply = ShowMessageDialog(QString(kDialogTitle), question.Instruction, question.Content, question.Delete,
                                      question.Keep, diQuestion, this);
  // Only button 1, number 100, deletes. The other button, 101, and a dialog closed in some other
  // way both keep the contact.
  if (reply != kDialogButton1) return;
  try {
    FDM.qryContacts().Delete();
  } catch (const framework::EAbort&) {
    // answered by the data module
  }
}

// Opens the contact for viewing: the query is read-only while the window is up. Enter in the grid
// comes here too, through eventFilter, with an index that is invalid when no row is current.
void TfrmMainForm::DBGrid1DblClickCell(const QModelIndex& index) {
  engine::TTesQuery& query = FDM.qryContacts();
  if (!index.isValid() || !FEnabling.Add || !query.Active() || query.IsEmpty()) return;
  // The window shows the query's current record, so the query must stand on the clicked row before
  // it opens.
  if (!FModel->MoveToRow(index.row())) return;
  query.SetReadOnly(true);
  OpenContact();
  query.SetReadOnly(false);
  // Works out the buttons once more now that the query can be written again, as ReadOnly is part
  // of the state they depend on.
  dsContactsDataChange();
}

void TfrmMainForm::btnContactToMSWordClick(int tag) {
  // Each tag is checked against its own flag, so a contact with an address but no salutation can
  // still send the address. An unknown tag counts as disabled.
  const bool enabled = tag == ltAddress      ? FEnabling.WordAddress
                       : tag == ltSalutation ? FEnabling.WordSalutation
                       : tag == ltBoth       ? FEnabling.WordBoth
                                             : false;
  if (!enabled) return;
  engine::TTesQuery& query = FDM.qryContacts();
  TLetterContact contact;
  if (framework::TField* address = query.FindField("address")) contact.Address = address->AsString();
  if (framework::TField* salutation = query.FindField("salutation")) contact.Salutation = salutation->AsString();
  // In the notification area after a success, so that the user is back in the letter.
  if (ContactToLetter(tag, contact, this)) close();
}

void TfrmMainForm::RunStatement(const std::string& statement) {
  engine::TTesQuery& query = FDM.qryContacts();
  // Enabling the controls again tells the grid's model that the data changed
  // as a whole: it reads the new list from there.
  TListChange change(query);
  query.SetSQLText(statement);
  query.Open();
}

void TfrmMainForm::DBGrid1CanSort(int column) {
  if (!FEnabling.SortIndicator) return;
  const bool skip = Variables().SkipSortToggle;
  // The flag holds for one call. It is reset before the statement runs, so a failure cannot carry
  // it over to the next click on a header.
  Variables().SkipSortToggle = false;
  // The new order stays in a local variable until the statement has opened. If that throws, FSort
  // still names the previous order, and a later search is built with it.
  const TSortOrder order = SortAfterClick(FSort, column, skip);
  const std::string field = FModel->FieldName(column).toStdString();
  if (field.empty()) return;
  try {
    RunStatement(ContactsStatement(Variables().SearchExpression, ReadSearchItems(), field, order.Descending));
  } catch (...) {
    dsContactsDataChange();
    throw;
  }
  FSort = order;
  // The header may change its arrow by itself on a click, so it is set here to the order the
  // statement really used.
  ui->DBGrid1->horizontalHeader()->setSortIndicator(column,
                                                    order.Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  dsContactsDataChange();
}

void TfrmMainForm::btnSearchContactClick() {
  if (!FEnabling.Search) return;
  // An enabled clear button marks an active search. That search ends before the new text is asked
  // for, so cancelling the question leaves the full list and not the old search.
  if (ui->btnClearSearchText->isEnabled()) btnClearSearchTextClick();
  const QString text = AskSearchText(this);
  if (text.isEmpty()) {
    ui->DBGrid1->setFocus();
    return;
  }
  std::string ansi;
  try {
    // Converted before any search state is stored. A character outside windows-1252 therefore ends
    // in a message, with no search active.
    ansi = ToAnsi(text);
  } catch (const EAnsiTextError& error) {
    ShowMessageDialog(QString(kDialogTitle), QString::fromStdString(error.what()), QString(), "OK", QString(),
                      diInformation, this);
    return;
  }
  // Taken from FSort, so the hits come in the order the list already had.
  const std::string field = FModel->FieldName(FSort.Column).toStdString();
  ui->btnClearSearchText->setEnabled(true);
  ShowSearchText(text);
  Variables().SearchText = ansi;
  // Stored before the query opens because dsContactsDataChange, which also runs while the list
  // changes or after a failure, tells from this expression whether a search is active.
  Variables().SearchExpression = MakeSearchExpression(ansi);
  try {
    RunStatement(ContactsStatement(Variables().SearchExpression, ReadSearchItems(), field, FSort.Descending));
  } catch (...) {
    dsContactsDataChange();
    throw;
  }
  dsContactsDataChange();
  ui->DBGrid1->setFocus();
}

// The list is rebuilt by acting as if the sorted column had been clicked. The expression must be
// empty by then, because DBGrid1CanSort puts the current one into its statement.
void TfrmMainForm::btnClearSearchTextClick() {
  Variables().SearchExpression.clear();
  Variables().SearchText.clear();
  ui->btnClearSearchText->setEnabled(false);
  ShowSearchText(QString());
  // Without this the simulated click would count as a second click on the same column and reverse
  // the order.
  Variables().SkipSortToggle = true;
  DBGrid1CanSort(FSort.Column);
}

void TfrmMainForm::ShowSearchText(const QString& text) {
  // The button only shows the active search's text: without one it takes no room.
  ui->btnSearchText->setText(text);
  ui->btnSearchText->setVisible(!text.isEmpty());
}

void TfrmMainForm::GridContextMenu(const QPoint& position) {
  QTableView& grid = *ui->DBGrid1;
  const QModelIndex index = grid.indexAt(position);
  if (index.isValid()) {
    // Selecting the row under the pointer also moves the query there, so Edit and Delete in the
    // menu apply to the contact that was clicked. Below the last row the selection stays as it is.
    grid.selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // The position is in the viewport's coordinates, so the viewport has to translate it; the grid
  // itself would be off by the height of its header.
  PopupMenu2->popup(grid.viewport()->mapToGlobal(position));
}

bool TfrmMainForm::eventFilter(QObject* watched, QEvent* event) {
  QTableView& grid = *ui->DBGrid1;
  if (watched == grid.viewport() || watched == &grid) {
    switch (event->type()) {
      case QEvent::MouseMove:
        if (!grid.hasFocus()) grid.setFocus();
        break;
      case QEvent::Wheel: {
        if (!grid.hasFocus()) break;
        // A notch of the wheel moves the selection by one row, as the arrow keys do.
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        if (delta == 0) break;
        // A delta of 360 gives three rows and 120 gives one. A smaller step such as 40 would
        // divide to 0, so the minimum of 1 still moves the selection.
        const int notches = std::max(1, std::abs(delta) / 120);
        const Qt::Key key = delta > 0 ? Qt::Key_Up : Qt::Key_Down;
        for (int i = 0; i < notches; ++i) {
          QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
          // The key goes to the grid and so passes through this filter again. Up and Down are not
          // handled in the KeyPress case and travel on to the grid.
          QApplication::sendEvent(&grid, &press);
        }
        // Ends the wheel event here, otherwise the grid would scroll in addition to moving the
        // selection.
        return true;
      }
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (watched == &grid && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
          DBGrid1DblClickCell(grid.currentIndex());
          return true;
        }
        break;
      }
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmMainForm::closeEvent(QCloseEvent* event) {
  // ReallyExit is set by Exit1Click just before it calls close. Only on this way is the database
  // closed; putting the window away leaves it open.
  if (Variables().ReallyExit) {
    event->accept();
    CloseContactDatabase(FDM);
    return;
  }
  event->ignore();
  if (FTrayIcon && QSystemTrayIcon::isSystemTrayAvailable()) {
    FTrayIcon->show();
    hide();
  } else {
    // Without a notification area the window is only minimised, so that it can
    // always be reached again.
    showMinimized();
  }
  Variables().MinimizedStart = false;
}

void TfrmMainForm::RestoreFromTray() {
  // showNormal undoes both ways in which closeEvent puts the window away, hidden or minimised. For
  // a window that is merely covered by others the calls below are enough.
  if (isMinimized() || !isVisible()) showNormal();
  show();
  raise();
  activateWindow();
  if (ui->ToolBarPager1->ActivePageIndex() == 0) ui->DBGrid1->setFocus();
}

void TfrmMainForm::HotKeyPressed(uint32_t identifier) {
  if (identifier != FHotKey->Identifier(kHotKeyAtom)) return;
  RestoreFromTray();
}

// Tries the saved choice, then choice 1. With 4 saved and refused, HotKey becomes 1 if that one
// can be had and -1 if not; with 1 saved there is no second attempt. The value -1 means that no
// key is registered, and Exit1Click and ShapeButton2Click both test for it.
void TfrmMainForm::RegisterHotKeyWithFallback() {
  TVariables& variables = Variables();
  if (RegisterAppHotKey(*FHotKey, variables.HotKey)) return;
  if (variables.HotKey != 1 && RegisterAppHotKey(*FHotKey, 1)) {
    variables.HotKey = 1;
    return;
  }
  variables.HotKey = -1;
}

void TfrmMainForm::Exit1Click() {
  TVariables& variables = Variables();
  SaveSettings({variables.Language, variables.Style, variables.HotKey});
  if (variables.HotKey != -1) FHotKey->Unregister();
  // Must be set before close, otherwise closeEvent would refuse and hide the window.
  variables.ReallyExit = true;
  close();
  QCoreApplication::quit();
}

void TfrmMainForm::SetCaptionTextColor() {
  Variables().CaptionTextColor = StyleCaptionTextColor(Variables().Style);
  ui->ToolBarPager1->Strip()->SetCaptionColor(Variables().CaptionTextColor);
}

void TfrmMainForm::SetUpApplicationMenu() {
  PreviewMenu1 = new QMenu(this);
  PreviewMenu1->setObjectName("PreviewMenu1");
  ui->ShapeButton2->setMenu(PreviewMenu1);
  ui->ShapeButton2->setPopupMode(QToolButton::InstantPopup);
  ui->ShapeButton2->setToolTip(
      QStringLiteral("<b>Open the file menu from here</b><br>This menu replaces the file menu in Office 2007."));
  // The entries open lists of choices, each carrying its tag; the
  // language entry stays hidden, so the language changes only in the settings.
  const struct {
    const char* Name;
    // The position in this list is the entry number that PreviewMenu1SubMenuItemClick switches on:
    // 0 style, 1 language, 2 hot key. The names also form the object names that ShapeButton2Click
    // looks up, so a change here has to be made in both.
    int Choices;
  } entries[] = {{"Style", 6}, {"Language", 5}, {"Hotkey", 6}};
  for (int entry = 0; entry < 3; ++entry) {
    auto* list = new QMenu(PreviewMenu1);
    list->setObjectName(QString::fromLatin1(entries[entry].Name) + "Menu");
    list->setFixedWidth(175);
    for (int choice = 1; choice <= entries[entry].Choices; ++choice) {
      QAction* action = list->addAction(QString());
      action->setObjectName(QString::fromLatin1(entries[entry].Name) + "Choice" + QString::number(choice));
      action->setParent(list);
      action->setData(choice);
      connect(action, &QAction::triggered, this,
              [this, entry, choice] { PreviewMenu1SubMenuItemClick(entry, choice); });
    }
    PreviewMenu1->addMenu(list);
    if (entry == 1) list->menuAction()->setVisible(false);
  }
  // Five more entries, empty and disabled, fill the menu's column.
  for (int i = 1; i <= 5; ++i) {
    QAction* filler = PreviewMenu1->addAction(QString());
    filler->setObjectName("PreviewMenuItem" + QString::number(i));
    filler->setEnabled(false);
  }
  PreviewMenu1->addSeparator();
  QAction* close = PreviewMenu1->addAction(QString());
  close->setObjectName("CloseMenuButton");
  close->setParent(PreviewMenu1);
  connect(close, &QAction::triggered, PreviewMenu1, &QMenu::close);
  // The lists are brought up to date each time the menu is about to open, so the code that changes
  // a setting need not touch them.
  connect(PreviewMenu1, &QMenu::aboutToShow, this, &TfrmMainForm::ShapeButton2Click);
}

void TfrmMainForm::ShapeButton2Click() {
  const TVariables& variables = Variables();
  const struct {
    const char* Name;
    int Current;
  } lists[] = {{"Style", variables.Style}, {"Language", variables.Language}, {"Hotkey", variables.HotKey}};
  for (const auto& list : lists) {
    auto* menu = PreviewMenu1->findChild<QMenu*>(QString::fromLatin1(list.Name) + "Menu");
    if (!menu) continue;
    // The choice in force is disabled and the others enabled. With style 3, for example, the third
    // entry cannot be picked again.
    for (QAction* choice : menu->actions()) choice->setEnabled(choice->data().toInt() != list.Current);
  }
  // After a start without any key no choice equals -1, so the loop above would leave all six
  // enabled; the whole list is disabled instead.
  if (auto* hotkeys = PreviewMenu1->findChild<QMenu*>("HotkeyMenu"))
    hotkeys->menuAction()->setEnabled(variables.HotKey != -1);
}

void TfrmMainForm::PreviewMenu1SubMenuItemClick(int entry, int tag) {
  TVariables& variables = Variables();
  switch (entry) {
    case 0:
      variables.Style = tag;
      ApplyStyle(tag);
      break;
    case 1:
      variables.Language = tag;
      ApplyTexts();
      break;
    case 2: {
      // The old key must be released before the new one is asked for, and a failed release skips
      // the registration. dlgCount is no dialog here but the mark for success.
      const TDialog failed = !UnregisterAppHotKey(*FHotKey)     ? dlgHotKeyUnregister
                             : RegisterAppHotKey(*FHotKey, tag) ? dlgCount
                                                                : dlgHotKeyRegister;
      if (failed == dlgCount) {
        variables.HotKey = tag;
      } else {
        const TDialogTextsIn texts = DialogTextsIn(DialogTexts(failed), variables.Language);
        ShowMessageDialog(QString(kDialogTitle), texts.Instruction, texts.Content, texts.Button1, texts.Button2,
                          diInformation, this);
        // The new key was refused after the old one had been released, so the old one, still in
        // variables.HotKey, is taken back. After a failed release it is still registered and needs
        // nothing.
        if (failed == dlgHotKeyRegister) RegisterAppHotKey(*FHotKey, variables.HotKey);
      }
      break;
    }
    default: break;
  }
  // The caption colour depends on the style, so it is worked out again after a choice; for the
  // language and the hot key this changes nothing.
  SetCaptionTextColor();
}

void TfrmMainForm::btnExportClick(QAction* item) {
  if (!item || !FEnabling.Export) return;
  // The runner gets the grid and the open query, so the file follows the list as shown, with its
  // search and order.
  TExportRunner(*this, *ui->DBGrid1, FDM.qryContacts()).Run(item->data().toInt());
  dsContactsDataChange();
}

void TfrmMainForm::btnExportSettingsClick() {
  if (!FEnabling.ExportSettings) return;
  ShowExportSettings(this);
}

void TfrmMainForm::GlowButton3Click() { ShowHelp(this); }

void TfrmMainForm::GlowButton4Click() { ShowAbout(FDM.dbZindo().MultiUser(), this); }

}  // namespace app
