// The address book driven as a user drives it, offscreen: the first and the
// second start, adding, editing, viewing and deleting contacts, the search and
// the sort, hiding in the notification area, the texts per language and the
// data module's answers to failed record operations.
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QToolButton>
#include <QWheelEvent>

#include "app/AppSettings.h"
#include "app/Contact.h"
#include "app/ContactGridModel.h"
#include "app/DBControls.h"
#include "app/SearchRules.h"
#include "engine/storage/FileHeader.h"
#include "platform/desktop/BusyCursor.h"
#include "support/QtTestMain.h"
#include "tests/app/AppTestSupport.h"

namespace app::testing {

// Reads through the grid model rather than the query, so the result is what the grid shows, in its
// order. The loop drains the rows the model loads on demand; without it rowCount may cover only
// the part fetched so far. Since this can read the whole result, a test that limits RecordsRead
// must check that before calling it. Columns are the model's: 2 is the company or name, 3 the
// street, 5 the place.
std::vector<std::string> TAppTest::Column(int column) {
  TContactGridModel& model = FMain->GridModel();
  while (model.canFetchMore({})) model.fetchMore({});
  std::vector<std::string> texts;
  for (int row = 0; row < model.rowCount(); ++row)
    texts.push_back(model.data(model.index(row, column)).toString().toStdString());
  return texts;
}

namespace {

// Adds a contact through the ribbon's Add and the editor's Save.
void AddContact(TAppTest& test, TfrmMainForm& main, const QString& company, const QString& street = {}) {
  // The handler is registered before the click, because the click opens a modal editor and comes
  // back only once that is closed. Registered afterwards it would come too late. The texts are
  // captured by value, so the handler has its own copies when it runs.
  TAppTest::WhenModal([=](QWidget& editor) {
    QTest::keyClicks(editor.findChild<QLineEdit*>("DBEdit1"), company);
    if (!street.isEmpty()) QTest::keyClicks(editor.findChild<QLineEdit*>("DBEdit2"), street);
    QTest::mouseClick(editor.findChild<QToolButton*>("GlowButton1"), Qt::LeftButton);
  });
  QTest::mouseClick(main.findChild<QToolButton*>("btnAddContact"), Qt::LeftButton);
  (void)test;
}

// Moves the current index, not just the highlight, because Edit, Delete and Enter act on the
// current row. Row counts from 0 in the order shown, so a changed sort changes which contact it
// means.
void SelectRow(TfrmMainForm& main, int row) {
  auto* grid = main.findChild<QTableView*>("DBGrid1");
  grid->selectionModel()->setCurrentIndex(grid->model()->index(row, 2),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Adds nothing to the fixture; it only gives the tests their group name. The tests share its FDM,
// FMain, Answers and Dialogs: Answers is filled before the step that asks a question, and Dialogs
// is read after it. Tests that need no main window, or build their own, call Open(false).
class App : public TAppTest {};

TEST_F(App, TheFirstStartMakesTheDatabaseWithOneSampleContactAndTheSecondAddsNothing) {
  ASSERT_TRUE(Open(false));
  EXPECT_TRUE(std::filesystem::exists(DatabaseFolder() + "zindo_db.tdb"));
  EXPECT_EQ(ContactsCount(), 1);
  EXPECT_EQ(FDM->dbZindo().PageSize(), 4096);
  EXPECT_EQ(FDM->dbZindo().ExtentPageCount(), 4);
  CloseWindow();
  // Opens the file the first start left behind. The count staying at 1 shows that the sample
  // contact belongs to making the database, not to every start.
  ASSERT_TRUE(Open(false));
  EXPECT_EQ(ContactsCount(), 1);
  EXPECT_TRUE(Dialogs.empty());
}

TEST_F(App, AFileNotClosedCorrectlyIsRepairedAfterTheQuestionAndKeepsItsContacts) {
  ASSERT_TRUE(Open());
  AddContact(*this, *FMain, "Kept");
  CloseWindow();
  // What a writer stopped between the two header writes of a commit leaves.
  const std::string file = DatabaseFolder() + "zindo_db.tdb";
  std::vector<uint8_t> bytes = engine::testing::ReadAll(file);
  // Checks the starting point first: a closed database must be marked consistent, or the byte
  // patched below would not stand for an interrupted commit.
  ASSERT_EQ(bytes[engine::TTesFileHeader::kState], engine::kTesStateConsistent);
  bytes[engine::TTesFileHeader::kState] = engine::kTesStateCommitting;
  engine::testing::WriteAll(file, bytes);

  // The repair question comes up while the database is being opened, so its answer has to be in
  // place before Open.
  Answers = {kDialogButton1};
  ASSERT_TRUE(Open());
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0], "Database file was not correctly closed last time.");
  EXPECT_EQ(DialogContents[0], "Do you want to repair it?");
  // Both the added contact and the sample survive the repair, in the default order of company or
  // name ascending.
  EXPECT_EQ(Column(2), (std::vector<std::string>{"Kept", "Marvane Stationery"}));
  CloseWindow();
  EXPECT_EQ(engine::testing::ReadAll(file)[engine::TTesFileHeader::kState], engine::kTesStateConsistent);
  EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
  // Dialogs is not emptied between the two opens, so a size of 1 afterwards still counts the
  // earlier repair question and means that no second one came.
  ASSERT_TRUE(Open(false));
  EXPECT_EQ(Dialogs.size(), 1u);  // clean now: no question
  EXPECT_EQ(ContactsCount(), 2);
}

TEST_F(App, AddingAndClosingLeavesNothingSavingStoresTrimmedFields) {
  ASSERT_TRUE(Open());
  WhenModal([](QWidget& editor) {
    QTest::keyClicks(editor.findChild<QLineEdit*>("DBEdit1"), "Forgotten");
    QTest::mouseClick(editor.findChild<QToolButton*>("GlowButton2"), Qt::LeftButton);
  });
  Main<QToolButton>("btnAddContact").click();
  // The one contact is the sample: the text typed into the closed editor was never stored.
  EXPECT_EQ(ContactsCount(), 1);

  WhenModal([](QWidget& editor) {
    auto* save = editor.findChild<QToolButton*>("GlowButton1");
    EXPECT_FALSE(save->isEnabled());  // no company or name yet
    QTest::keyClicks(editor.findChild<QLineEdit*>("DBEdit1"), "   Acme   ");
    EXPECT_TRUE(save->isEnabled());
    QTest::keyClicks(editor.findChild<QLineEdit*>("DBEdit4"), " Springfield ");
    QTest::mouseClick(save, Qt::LeftButton);
  });
  Main<QToolButton>("btnAddContact").click();
  EXPECT_EQ(ContactsCount(), 2);
  // The blanks typed around both values are gone. Acme sorts before Marvane Stationery, so the new
  // contact is row 0 here and in the place column below.
  EXPECT_EQ(Column(2), (std::vector<std::string>{"Acme", "Marvane Stationery"}));
  EXPECT_EQ(Column(5)[0], "Springfield");
}

TEST_F(App, TheAddressMemoKeepsWhatTheFieldHoldsLineBreaksCountingTwo) {
  ASSERT_TRUE(Open());
  WhenModal([](QWidget& editor) {
    QTest::keyClicks(editor.findChild<QLineEdit*>("DBEdit1"), "Aardvark");
    auto* memo = editor.findChild<TDBMemo*>("DBMemo1");
    // The field holds 200 characters and a line break is stored as two: 98 a's plus 2 for the
    // break make 100, which leaves room for 100 of the 150 b's. The last 50 are dropped.
    memo->insertPlainText(QString(98, 'a') + "\n" + QString(150, 'b'));
    EXPECT_EQ(memo->StoredText().size(), 200);
    QTest::mouseClick(editor.findChild<QToolButton*>("GlowButton1"), Qt::LeftButton);
  });
  Main<QToolButton>("btnAddContact").click();
  // Aardvark sorts before the sample, so the first record is the one just added.
  FDM->qryContacts().First();
  const std::string address = FDM->qryContacts().FieldByName("address").AsString();
  EXPECT_EQ(address, std::string(98, 'a') + "\r\n" + std::string(100, 'b'));
}

TEST_F(App, TextThatWindows1252CannotHoldIsRefusedBeforeAnythingIsPosted) {
  ASSERT_TRUE(Open());
  WhenModal([](QWidget& editor) {
    // Windows-1252 has ó and é but neither Ł nor ź, so the text is refused, and the message
    // checked below names the first character that does not fit.
    TypeText(editor.findChild<QLineEdit*>("DBEdit1"), QString::fromUtf8("Łódź Café"));
    QTest::mouseClick(editor.findChild<QToolButton*>("GlowButton1"), Qt::LeftButton);
    // Still open after the message: the user can mend the text.
    EXPECT_TRUE(editor.isVisible());
    editor.findChild<QLineEdit*>("DBEdit1")->clear();
    TypeText(editor.findChild<QLineEdit*>("DBEdit1"), QString::fromUtf8("Lodz Café"));
    QTest::mouseClick(editor.findChild<QToolButton*>("GlowButton1"), Qt::LeftButton);
  });
  Main<QToolButton>("btnAddContact").click();
  // One message for two attempts to save: the second text keeps its é, which Windows-1252 can
  // hold, and goes through.
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_NE(Dialogs[0].find("\"Ł\" (U+0141)"), std::string::npos) << Dialogs[0];
  EXPECT_EQ(ContactsCount(), 2);
  EXPECT_EQ(Column(2)[0], "Lodz Café");
}

TEST_F(App, EditViewThenTypeAndDelete) {
  ASSERT_TRUE(Open());
  AddContact(*this, *FMain, "Bravo");
  ASSERT_EQ(Column(2), (std::vector<std::string>{"Bravo", "Marvane Stationery"}));

  // Edit the first row's street.
  SelectRow(*FMain, 0);
  WhenModal([](QWidget& editor) {
    auto* street = editor.findChild<QLineEdit*>("DBEdit2");
    street->setFocus();
    QTest::keyClicks(street, "1 Main Street");
    QTest::mouseClick(editor.findChild<QToolButton*>("GlowButton1"), Qt::LeftButton);
  });
  Main<QToolButton>("btnEditContact").click();
  EXPECT_EQ(Column(3)[0], "1 Main Street");

  // Enter opens the row read-only; entering a field makes it editable.
  SelectRow(*FMain, 0);
  WhenModal([](QWidget& editor) {
    auto* save = editor.findChild<QToolButton*>("GlowButton1");
    auto* street = editor.findChild<TDBEdit*>("DBEdit2");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(street->isReadOnly());
    street->setFocus();
    // Lets anything the focus change has queued run before the switch to editing is checked.
    QApplication::processEvents();
    EXPECT_TRUE(save->isEnabled());
    EXPECT_FALSE(street->isReadOnly());
    // The field still holds 1 Main Street; selecting it all makes the typed text replace it
    // instead of being added to it.
    street->selectAll();
    QTest::keyClicks(street, "2 Side Street");
    QTest::mouseClick(save, Qt::LeftButton);
  });
  QTest::keyClick(&Main<QTableView>("DBGrid1"), Qt::Key_Return);
  EXPECT_EQ(Column(3)[0], "2 Side Street");
  // Viewing must not leave the query read-only, since a read-only list has its commands disabled.
  EXPECT_FALSE(FDM->qryContacts().ReadOnly());

  // A double click views and Close leaves everything usable.
  WhenModal([](QWidget& editor) { editor.close(); });
  auto& grid = Main<QTableView>("DBGrid1");
  // visualRect answers in viewport coordinates, so the double click goes to the viewport and not
  // to the grid itself.
  const QRect cell = grid.visualRect(grid.model()->index(1, 2));
  QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_FALSE(FDM->qryContacts().ReadOnly());
  EXPECT_TRUE(FMain->Enabling().Add);
  EXPECT_EQ(FDM->qryContacts().State(), framework::dsBrowse);

  // Delete: "No" keeps it, button 1 deletes.
  SelectRow(*FMain, 0);
  Answers = {kDialogButton2};
  Main<QToolButton>("btnDeleteContact").click();
  EXPECT_EQ(ContactsCount(), 2);
  EXPECT_EQ(Dialogs.back(), "Delete");
  Answers = {kDialogButton1};
  // No row is selected again here, so this also relies on the refused question having left Bravo
  // as the current row.
  Main<QToolButton>("btnDeleteContact").click();
  EXPECT_EQ(ContactsCount(), 1);
  EXPECT_EQ(Column(2), std::vector<std::string>{"Marvane Stationery"});
}

// Runs a search for text through the search window.
void Search(TfrmMainForm& main, const QString& text) {
  // The handler leaves the check boxes alone, so the search covers the fields the window opens
  // with: all four while the settings hold no choice.
  TAppTest::WhenModal([=](QWidget& window) {
    QTest::keyClicks(window.findChild<QLineEdit*>("TextEdit1"), text);
    QTest::mouseClick(window.findChild<QToolButton*>("GlowButton1"), Qt::LeftButton);
  });
  main.findChild<QToolButton*>("btnSearchContact")->click();
}

TEST_F(App, SearchSortAndClear) {
  ASSERT_TRUE(Open());
  AddContact(*this, *FMain, "O'Brien Ltd", "Zeta Road");
  AddContact(*this, *FMain, "Obrien Bakery", "Alpha Road");
  AddContact(*this, *FMain, "Other", "Brien Street");

  Search(*FMain, "o'brien");
  // The case differs from the stored name, and the typed apostrophe has to survive quoting. Obrien
  // Bakery has no apostrophe and is not found.
  EXPECT_EQ(Column(2), std::vector<std::string>{"O'Brien Ltd"});
  EXPECT_TRUE(Main<QToolButton>("btnClearSearchText").isEnabled());
  EXPECT_EQ(Main<QToolButton>("btnSearchText").text(), "o'brien");

  // A new search clears the old one first; "brien" finds three in company or street.
  Search(*FMain, "brien");
  EXPECT_EQ(Column(2), (std::vector<std::string>{"O'Brien Ltd", "Obrien Bakery", "Other"}));
  // Sorting keeps the filter: company descending, then street ascending.
  FMain->DBGrid1CanSort(2);
  EXPECT_EQ(Column(2), (std::vector<std::string>{"Other", "Obrien Bakery", "O'Brien Ltd"}));
  FMain->DBGrid1CanSort(3);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"Alpha Road", "Brien Street", "Zeta Road"}));

  // Nothing found: the list is empty and Search stays enabled.
  Search(*FMain, "no such contact");
  EXPECT_TRUE(Column(2).empty());
  // Search depends on the table having contacts, Edit on the list having a row, so an empty result
  // disables only the latter.
  EXPECT_TRUE(Main<QToolButton>("btnSearchContact").isEnabled());
  EXPECT_FALSE(Main<QToolButton>("btnEditContact").isEnabled());

  // Clear brings every contact back in the same column and direction.
  Main<QToolButton>("btnClearSearchText").click();
  // The street order set two searches earlier still applies. The sample's street starts with a
  // digit and comes first.
  EXPECT_EQ(Column(3), (std::vector<std::string>{"12 Harbour Lane", "Alpha Road", "Brien Street", "Zeta Road"}));
  EXPECT_FALSE(Main<QToolButton>("btnClearSearchText").isEnabled());
  EXPECT_EQ(Main<QToolButton>("btnSearchText").text(), "");
  EXPECT_TRUE(Variables().SearchExpression.empty());
}

TEST_F(App, TheSearchWindowsRules) {
  ASSERT_TRUE(Open());
  // The choice is a sum of 1 for company or name, 2 for street, 4 for zip code and 8 for place, so
  // 2 opens the window with only the street ticked. It is stored before the window opens, which is
  // when it is read.
  WriteSearchItems(2);
  WhenModal([](QWidget& window) {
    auto* ok = window.findChild<QToolButton*>("GlowButton1");
    auto* street = window.findChild<QCheckBox*>("CheckBox2");
    EXPECT_TRUE(street->isChecked());
    EXPECT_FALSE(street->isEnabled());  // the only field ticked
    QTest::keyClicks(window.findChild<QLineEdit*>("TextEdit1"), "   ");
    EXPECT_FALSE(ok->isEnabled());  // blanks only
    window.findChild<QCheckBox*>("CheckBox4")->click();
    EXPECT_TRUE(street->isEnabled());
    QTest::keyClicks(window.findChild<QLineEdit*>("TextEdit1"), "x");
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  Main<QToolButton>("btnSearchContact").click();
  // Street and place together: 2 + 8 = 10. The box now holds three blanks and an x, and the
  // expression below shows that the blanks were trimmed.
  EXPECT_EQ(ReadSearchItems(), 10);
  EXPECT_EQ(Variables().SearchExpression, "UPPER('%x%')");
}

TEST_F(App, ClosingHidesAndRestoreBringsBackTheSameList) {
  ASSERT_TRUE(Open());
  AddContact(*this, *FMain, "Alpha");
  AddContact(*this, *FMain, "Beta");
  Search(*FMain, "a");
  FMain->DBGrid1CanSort(2);  // descending
  // All three companies contain an a, so the list is Marvane Stationery, Beta, Alpha. It shows
  // that the order is kept; that the search is kept is checked through its expression.
  const std::vector<std::string> before = Column(2);
  FMain->close();
  QApplication::processEvents();
  // Holds when the window is hidden and also when it is only minimized. The database stays
  // connected meanwhile, so restoring has the same list to show.
  EXPECT_FALSE(FMain->isVisible() && !FMain->isMinimized());
  EXPECT_TRUE(FDM->dbZindo().Connected());
  FMain->RestoreFromTray();
  QApplication::processEvents();
  EXPECT_TRUE(FMain->isVisible());
  EXPECT_EQ(Column(2), before);
  EXPECT_FALSE(Variables().SearchExpression.empty());
  EXPECT_TRUE(FMain->SortOrder().Descending);
}

TEST_F(App, TextsInDutchAndInGerman) {
  Variables().Language = 5;
  ASSERT_TRUE(Open(false));
  Variables().Language = 5;  // the settings read at open said English
  // The window takes its texts while being built, so it is built anew once the language is set.
  FMain = std::make_unique<TfrmMainForm>(*FDM);
  EXPECT_EQ(Main<QToolButton>("btnAddContact").text(), "Toevoegen");
  auto& grid = Main<QTableView>("DBGrid1");
  EXPECT_EQ(grid.model()->headerData(2, Qt::Horizontal).toString(), "Bedrijf of Naam");
  EXPECT_EQ(grid.model()->headerData(11, Qt::Horizontal).toString(), "Remarks");
  EXPECT_EQ(grid.model()->headerData(12, Qt::Horizontal).toString(), "Address");
  // Mended: German has texts of its own, accelerators included.
  Variables().Language = 3;
  // Changes the texts of the window that is already open, its grid headers included, without
  // building it again.
  FMain->ApplyTexts();
  EXPECT_EQ(Main<QToolButton>("btnAddContact").text(), "&Neu");
  EXPECT_EQ(grid.model()->headerData(2, Qt::Horizontal).toString(), "Firma oder Name");
}

TEST_F(App, AConstraintShowsItsTextAndTheRecordStaysInEdit) {
  ASSERT_TRUE(Open(false));
  engine::TTesQuery& query = FDM->qryContacts();
  query.Append();
  // The id is not set here; the table gives the second contact id 2, which is the value the first
  // one is then changed to, so that its post breaks the primary key.
  query.FieldByName("companyorname").SetAsString("Second");
  query.Post();
  query.First();
  query.Edit();
  query.FieldByName("id").SetAsInteger(2);
  // The failure is reported in a dialog first and then ends the post with EAbort, which the caller
  // must expect.
  EXPECT_THROW(query.Post(), framework::EAbort);
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0], "Primary Key constraint 'C_PK$id' violated. Duplicate found. - Native error: 30319.");
  EXPECT_EQ(DialogContents[0], "Please change the record to make the constraint satisfied and re-post the record.");
  EXPECT_EQ(query.State(), framework::dsEdit);
  // Drops the refused change, so that no pending edit is left when the test ends.
  query.Cancel();
}

TEST_F(App, TheWheelMovesOneRowPerNotchAndARightClickSelectsBeforeTheMenu) {
  ASSERT_TRUE(Open());
  for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta"}) AddContact(*this, *FMain, name);
  auto& grid = Main<QTableView>("DBGrid1");
  SelectRow(*FMain, 0);
  FMain->activateWindow();
  // A widget only gets the keyboard focus in an active window, so the focus check below depends on
  // this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(FMain.get()));
  grid.setFocus();
  ASSERT_TRUE(grid.hasFocus());
  const QPoint inside = grid.visualRect(grid.model()->index(0, 2)).center();
  // A notch is 120 units, negative meaning downwards. From row 0, -120 goes to row 1, -240 to row
  // 3 and +120 back to row 2, which is Charlie among Alpha, Bravo, Charlie, Delta and the sample.
  auto wheel = [&](int delta) {
    QWheelEvent event(inside, grid.viewport()->mapToGlobal(inside), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.viewport(), &event);
  };
  wheel(-120);
  EXPECT_EQ(grid.currentIndex().row(), 1);
  wheel(-240);  // two notches at once
  EXPECT_EQ(grid.currentIndex().row(), 3);
  wheel(120);
  EXPECT_EQ(grid.currentIndex().row(), 2);
  // The query's record has to follow the grid's current row, because the commands work on that
  // record.
  EXPECT_EQ(FDM->qryContacts().FieldByName("companyorname").AsString(), "Charlie");

  // Row 1 but column 3, so the click need not be on the name for its row to become current.
  const QPoint second = grid.visualRect(grid.model()->index(1, 3)).center();
  QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, second);
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, second, grid.viewport()->mapToGlobal(second));
  QApplication::sendEvent(grid.viewport(), &menuEvent);
  EXPECT_EQ(grid.currentIndex().row(), 1);
  EXPECT_EQ(FDM->qryContacts().FieldByName("companyorname").AsString(), "Bravo");
  ASSERT_NE(FMain->GridMenu(), nullptr);
  EXPECT_TRUE(FMain->GridMenu()->isVisible());
  FMain->GridMenu()->hide();
}

TEST_F(App, TheGridReadsWhatItShowsNotTheWholeTable) {
  ASSERT_TRUE(Open(false));
  engine::TTesTable& table = FDM->tblContacts();
  // One transaction around all 3000 posts, so they are committed once and not one by one.
  FDM->dbZindo().StartTransaction();
  for (int i = 0; i < 3000; ++i) {
    table.Append();
    // Counting from 100000 keeps every number at six digits, so the text order is also the number
    // order, and all of them sort before Marvane Stationery.
    table.FieldByName("companyorname").SetAsString("Company " + std::to_string(100000 + i));
    // Every tenth contact gets Long Lane: 300 of the 3000.
    table.FieldByName("street").SetAsString(i % 10 == 0 ? "Long Lane" : "Short Road");
    table.Post();
  }
  FDM->dbZindo().Commit(false);
  // The contacts were added through the table, so the query is opened again to take them in before
  // a window is built on it.
  FDM->qryContacts().Close();
  FDM->qryContacts().Open();
  FMain = std::make_unique<TfrmMainForm>(*FDM);
  FMain->show();
  QApplication::processEvents();
  TContactGridModel& model = FMain->GridModel();
  // The 3000 added and the sample. Without a search the model knows the full count at once, though
  // it has read at most two blocks.
  EXPECT_EQ(model.rowCount(), 3001);
  EXPECT_LE(model.RecordsRead(), 2 * TContactGridModel::kBlockRows);
  // The end of the list reads the last block, not the ones between.
  auto& grid = Main<QTableView>("DBGrid1");
  QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
  QApplication::processEvents();
  // RecordsRead keeps adding up, so the jump to the end may cost two more blocks at most.
  EXPECT_LE(model.RecordsRead(), 4 * TContactGridModel::kBlockRows);
  EXPECT_EQ(FDM->qryContacts().FieldByName("companyorname").AsString(), "Marvane Stationery");
  EXPECT_EQ(model.data(model.index(3000, 2)).toString(), "Marvane Stationery");

  // A search reads onwards block by block as the view scrolls.
  WriteSearchItems(kAllSearchFields);
  Variables().SearchExpression = MakeSearchExpression("long");
  // Sorting builds the statement again, which brings in the expression set directly above. It also
  // turns the order to descending, which does not matter here as all the streets found are equal.
  FMain->DBGrid1CanSort(2);
  EXPECT_GT(model.rowCount(), 0);
  // With a search rowCount covers only the rows fetched so far, at most one block here; Column
  // then fetches the rest, up to all 300.
  EXPECT_LE(model.rowCount(), TContactGridModel::kBlockRows);
  EXPECT_EQ(Column(3), std::vector<std::string>(300, "Long Lane"));
}

}  // namespace
}  // namespace app::testing
