// The application menu behind the circular button (styles, the hidden
// language entry, hot keys with their dialogs and fallback, "Close menu"), the
// help and about windows, and every window and dialog in every language.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include "app/Help.h"
#include "app/HotKeys.h"
#include "app/Texts.h"
#include "app/widgets/CaptionStrip.h"
#include "app/widgets/Ribbon.h"
#include "app/widgets/Styles.h"
#include "platform/desktop/TaskDialog.h"
#include "tests/app/AppTestSupport.h"

namespace app::testing {
namespace {

// Fixture that adds lookups in the application menu and a scripted hot key registrar to TAppTest.
// The lookups go through FMain, so a test calls Open() before using them.
class ApplicationMenu : public TAppTest {
 public:
  // The functions that FakeHotKeys installs hold a pointer to this fixture, so they are taken out
  // before it is destroyed; left in place, a later test could call into a dead object.
  void TearDown() override {
    SetHotKeyRegistrar(nullptr);
    TAppTest::TearDown();
  }
  QMenu& List(const char* name) { return Child<QMenu>(*FMain->ApplicationMenu(), name); }
  // Finds an entry by the number in its data, which is also the number Variables() holds once the
  // entry is chosen. An action without data reads as 0, so a tag of 0 could match a separator.
  QAction& Choice(const char* list, int tag) {
    for (QAction* action : List(list).actions())
      if (action->data().toInt() == tag) return *action;
    // With no entry to refer to, the exception ends the test with a failure.
    throw std::runtime_error("no choice");
  }
  // The menu as it opens: its enabling is prepared first.
  void OpenMenu() { emit FMain->ApplicationMenu()->aboutToShow(); }

  // A hot key "server" where choices in Taken belong to another client.
  std::vector<int> Registered;
  // May be changed in the middle of a test: the registrar looks here at each call.
  std::vector<int> Taken;
  bool UnregisterFails = false;
  // Comes before Open() in a test, because opening the main window already registers the default
  // choice and that call has to reach the fake.
  void FakeHotKeys() {
    SetHotKeyRegistrar(
        [this](int choice) {
          // A refused choice returns before it is recorded, so Registered lists the successful
          // registrations only, in order.
          if (std::find(Taken.begin(), Taken.end(), choice) != Taken.end()) return false;
          Registered.push_back(choice);
          return true;
        },
        [this] { return !UnregisterFails; });
  }
};

TEST_F(ApplicationMenu, TheEntriesTheirTagsAndTheHiddenLanguage) {
  ASSERT_TRUE(Open());
  QMenu& menu = *FMain->ApplicationMenu();
  EXPECT_EQ(Main<QToolButton>("ShapeButton2").menu(), &menu);
  EXPECT_EQ(List("StyleMenu").title(), "Style");
  EXPECT_EQ(List("StyleMenu").actions().size(), 6);
  EXPECT_EQ(Choice("StyleMenu", 5).text(), "Office2007 Obsidian");
  EXPECT_FALSE(List("LanguageMenu").menuAction()->isVisible());
  EXPECT_EQ(Choice("LanguageMenu", 4).text(), "French");
  EXPECT_EQ(Choice("HotkeyMenu", 6).text(), "WIN + Z");
  EXPECT_EQ(List("HotkeyMenu").width(), 175);
  EXPECT_EQ(Child<QAction>(menu, "CloseMenuButton").text(), "Close menu");
  // One sum checks both the number of fillers and their state: a disabled, textless filler adds 1,
  // a wrong one adds 100. Five good ones give 5; four good ones and one enabled give 104.
  int fillers = 0;
  for (QAction* action : menu.actions())
    if (action->objectName().startsWith("PreviewMenuItem"))
      fillers += action->isEnabled() || !action->text().isEmpty() ? 100 : 1;
  EXPECT_EQ(fillers, 5);
  // Without an X server no hot key could be registered: the entry is disabled.
  OpenMenu();
  // This test installs no fake registrar, and -1 is the value for no hot key in force.
  EXPECT_EQ(Variables().HotKey, -1);
  EXPECT_FALSE(List("HotkeyMenu").menuAction()->isEnabled());
  // In Dutch.
  Variables().Language = 5;
  // The menu already exists, so its titles change only when the texts are applied again.
  FMain->ApplyTexts();
  EXPECT_EQ(List("HotkeyMenu").title(), "Sneltoets");
  EXPECT_EQ(Child<QAction>(menu, "CloseMenuButton").text(), "Sluit menu");
  EXPECT_EQ(Choice("LanguageMenu", 5).text(), "Nederlands");
}

// Follows one style change through the variables, the application's style sheet, the open window,
// a dialog opened afterwards and, at exit, the settings file.
TEST_F(ApplicationMenu, AStyleSwitchRecoloursTheOpenWindowsAtOnceAndWritesNothing) {
  ASSERT_TRUE(Open());
  OpenMenu();
  EXPECT_FALSE(Choice("StyleMenu", 1).isEnabled());  // the style in force
  EXPECT_TRUE(Choice("StyleMenu", 5).isEnabled());
  // Kept from before the switch, since the check below is only that the window colour differs, not
  // which colour it becomes.
  const QColor before = FMain->palette().color(QPalette::Window);
  Choice("StyleMenu", 5).trigger();
  QApplication::processEvents();
  EXPECT_EQ(Variables().Style, 5);
  EXPECT_EQ(qApp->styleSheet(), StyleSheet(5));
  EXPECT_NE(FMain->palette().color(QPalette::Window), before);
  EXPECT_EQ(Variables().CaptionTextColor, StyleCaptionTextColor(5));
  EXPECT_EQ(Main<TRibbon>("ToolBarPager1").Strip()->CaptionColor(), StyleCaptionTextColor(5));
  // Enabling is worked out as the menu opens, so it has to open again before the entries show the
  // new style.
  OpenMenu();
  EXPECT_FALSE(Choice("StyleMenu", 5).isEnabled());
  EXPECT_TRUE(Choice("StyleMenu", 1).isEnabled());
  // A dialog opened now takes the new caption colour.
  WhenModal([](QWidget& help) {
    EXPECT_EQ(Child<TCaptionStrip>(help, "ToolBarPager1").CaptionColor(), StyleCaptionTextColor(5));
    help.close();
  });
  // The action above is set up first because this click runs the help window's own event loop and
  // comes back only after that window has closed.
  Main<QToolButton>("GlowButton3").click();
  // Nothing is written before exit.
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  FMain->Exit1Click();
  // A separate QSettings object reads the file itself, so the check does not depend on what the
  // program holds in memory.
  QSettings settings(QString::fromStdString(SettingsFile()), QSettings::NativeFormat);
  EXPECT_EQ(settings.value("Style").toInt(), 5);
  // The style sheet belongs to the application object, which outlives this test, and SetUp resets
  // only the variables; without this line the following tests would start in style 5.
  ApplyStyle(1);
}

// Walks through a free choice, a refused one and a failed release. Registered shows which
// registrations went through, and Variables().HotKey which choice is in force after each step.
TEST_F(ApplicationMenu, AHotKeyAnotherClientHoldsIsRefusedAndThePreviousOneStays) {
  FakeHotKeys();
  ASSERT_TRUE(Open());
  EXPECT_EQ(Variables().HotKey, 1);
  EXPECT_EQ(Registered, std::vector<int>{1});
  OpenMenu();
  EXPECT_TRUE(List("HotkeyMenu").menuAction()->isEnabled());
  EXPECT_FALSE(Choice("HotkeyMenu", 1).isEnabled());
  // A free choice is taken.
  Choice("HotkeyMenu", 4).trigger();
  EXPECT_EQ(Variables().HotKey, 4);
  // A successful change shows no dialog.
  EXPECT_TRUE(Dialogs.empty());
  // Another client holds ALT + SHIFT + Z: the message, and CTRL + Z again.
  Taken = {3};
  Choice("HotkeyMenu", 3).trigger();
  ASSERT_EQ(Dialogs.size(), 1u);
  EXPECT_EQ(Dialogs[0], "RegisterHotKey");
  EXPECT_EQ(DialogContents[0], "Cannot register hotkey.");
  EXPECT_EQ(Variables().HotKey, 4);
  // 1 comes from opening and the first 4 from the free choice. Choice 3 was refused and left no
  // entry, and the second 4 is the previous key being registered again after it had been released
  // for the attempt.
  EXPECT_EQ(Registered, (std::vector<int>{1, 4, 4}));
  // The key cannot be let go: nothing changes.
  UnregisterFails = true;
  Choice("HotkeyMenu", 2).trigger();
  ASSERT_EQ(Dialogs.size(), 2u);
  EXPECT_EQ(Dialogs[1], "UnregisterHotKey");
  EXPECT_EQ(DialogContents[1], "Cannot unregister current hotkey.");
  EXPECT_EQ(Variables().HotKey, 4);
  // Still three entries: when the release fails, the new choice is not registered, although 2 is
  // free.
  EXPECT_EQ(Registered.size(), 3u);
  // In German the dialog has its text and its button.
  UnregisterFails = false;
  Variables().Language = 3;
  std::vector<std::string> buttons;
  // Replaces the hook from SetUp, which does not record the buttons. Taken still holds 3, so the
  // same refusal comes up again, now in German.
  platform::TTaskDialog::SetAnswerHook([&](const platform::TTaskDialogRequest& request) {
    Dialogs.push_back(request.Instruction);
    DialogContents.push_back(request.Content);
    buttons = request.Buttons;
    return 100;
  });
  Choice("HotkeyMenu", 3).trigger();
  EXPECT_EQ(DialogContents.back(), "Das Tastenkürzel kann nicht registriert werden.");
  EXPECT_EQ(buttons, std::vector<std::string>{"OK"});
}

TEST_F(ApplicationMenu, TheHelpWindowsFivePagesAndTheWriterCommandLine) {
  ASSERT_TRUE(Open());
  WhenModal([](QWidget& help) {
    auto& pages = Child<QTabWidget>(help, "OfficePager1");
    ASSERT_EQ(pages.count(), 5);
    EXPECT_EQ(pages.tabText(0), "&Getting started");
    EXPECT_EQ(pages.tabText(3), "&MSWord");
    EXPECT_EQ(pages.tabPosition(), QTabWidget::West);
    // A lower bound on the length catches an empty or cut-off page without tying the test to its
    // wording.
    for (const char* label : {"help_uk", "contact_uk", "search_uk", "msword_uk", "export_uk"})
      EXPECT_GT(Child<QLabel>(help, label).text().size(), 300) << label;
    const QString msword = Child<QLabel>(help, "msword_uk").text();
    // The label holds rich text, so quotes and angle brackets appear as entities here;
    // HelpMSWordCommand, checked at the end, gives the same command as plain text.
    EXPECT_TRUE(msword.contains("soffice --accept=&quot;pipe,name=zindo_&lt;user&gt;;urp;&quot;"))
        << msword.toStdString();
    EXPECT_TRUE(msword.contains("bkm_zindo_address") && msword.contains("bkm_zindo_salutation"));
    EXPECT_TRUE(Child<QLabel>(help, "help_uk").text().contains("CTRL + ALT + Z"));
    // "Close" moves to the page shown.
    auto& close = Child<QToolButton>(help, "GlowButton1");
    // There is a single close button, given a new parent as the page changes, so the page shown
    // must be its ancestor each time.
    pages.setCurrentIndex(4);
    EXPECT_TRUE(pages.widget(4)->isAncestorOf(&close));
    pages.setCurrentIndex(1);
    EXPECT_TRUE(pages.widget(1)->isAncestorOf(&close));
    // Closing through the button itself also tests it: the help window's event loop ends by this
    // click.
    QTest::mouseClick(&close, Qt::LeftButton);
  });
  Main<QToolButton>("GlowButton3").click();
  EXPECT_EQ(HelpMSWordCommand(), "soffice --accept=\"pipe,name=zindo_<user>;urp;\"");
}

// Dutch is set, yet English texts are expected: the about window does not follow the language.
TEST_F(ApplicationMenu, TheAboutWindow) {
  ASSERT_TRUE(Open());
  Variables().Language = 5;
  WhenModal([](QWidget& about) {
    EXPECT_EQ(Child<TCaptionStrip>(about, "ToolBarPager1").Caption(), "About");
    EXPECT_EQ(Child<QLabel>(about, "Label1").text(), "ZINDO");
    EXPECT_EQ(Child<QLabel>(about, "Label2").text(), "Single-User Version 1.0");
    EXPECT_TRUE(Child<QLabel>(about, "LinkLabel1").text().contains("https://www.marvane.example/"));
    EXPECT_EQ(Child<QToolButton>(about, "GlowButton1").text(), "Close");
    QTest::mouseClick(&Child<QToolButton>(about, "GlowButton1"), Qt::LeftButton);
  });
  Main<QToolButton>("GlowButton4").click();
}

// Every control of a window's table carries its text in the window.
void ExpectTexts(QWidget& window, const TTextTable& table, int language) {
  for (const TTextRow& row : table) {
    // findChild looks only at descendants, so a row naming the window itself is matched
    // separately.
    QObject* control = window.objectName() == row.Control ? &window : window.findChild<QObject*>(row.Control);
    // A fatal check leaves only this function, so the remaining rows are skipped while the caller
    // goes on.
    ASSERT_NE(control, nullptr) << row.Control;
    QString shown;
    // The casts run from the particular types to the general one. Labels, buttons, group boxes and
    // menus are all widgets too, so the plain QWidget case has to come last or it would catch
    // them.
    if (auto* strip = qobject_cast<TCaptionStrip*>(control))
      shown = strip->Caption();
    else if (auto* ribbon = qobject_cast<TRibbon*>(control))
      shown = ribbon->Caption();
    else if (auto* group = qobject_cast<QGroupBox*>(control))
      shown = group->title();
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
      shown = button->text();
    else if (auto* label = qobject_cast<QLabel*>(control))
      shown = label->text();
    else if (auto* action = qobject_cast<QAction*>(control))
      shown = action->text();
    else if (auto* menu = qobject_cast<QMenu*>(control))
      shown = menu->title();
    else if (auto* page = qobject_cast<QWidget*>(control)) {
      // A page's parent is the stacked widget inside QTabWidget, and the tab widget is one level
      // further up. Its text is on the tab, not on the page.
      auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget());
      if (tabs)
        shown = tabs->tabText(tabs->indexOf(page));
      else
        continue;  // a tool bar or list: set through its own property
    }
    EXPECT_EQ(shown, TextFor(row, language)) << row.Control << " " << language;
    // Needed besides the comparison: a blank entry in the table would equal a blank control and
    // pass.
    EXPECT_FALSE(shown.trimmed().isEmpty()) << row.Control << " " << language;
  }
}

// For each language, compares the main window and four modal windows with their text tables, then
// asks the delete question and declines it.
TEST_F(ApplicationMenu, EveryWindowAndDialogHasItsTextsAndButtonsInEveryLanguage) {
  ASSERT_TRUE(Open());
  std::vector<platform::TTaskDialogRequest> requests;
  platform::TTaskDialog::SetAnswerHook([&](const platform::TTaskDialogRequest& request) {
    requests.push_back(request);
    // Command links count from 100, so 101 is the second one.
    return 101;  // the second button: keep the contact
  });
  for (int language = 1; language <= kLanguageCount; ++language) {
    Variables().Language = language;
    FMain->ApplyTexts();
    ExpectTexts(*FMain, MainFormTexts(), language);
    // Pairs the main window's button that opens each modal window with the table its texts come
    // from.
    const struct {
      const char* Button;
      const TTextTable* Table;
    } windows[] = {{"btnSearchContact", &SearchTexts()},
                   {"btnExportSettings", &ExportTexts()},
                   {"GlowButton3", &HelpTexts()},
                   {"btnEditContact", &ContactTexts()}};
    for (const auto& window : windows) {
      // The action can refer to the loop's variables because the click below does not return until
      // the modal window has closed.
      WhenModal([&](QWidget& modal) {
        ExpectTexts(modal, *window.Table, language);
        modal.close();
      });
      Main<QToolButton>(window.Button).click();
      QApplication::processEvents();
    }
    // The delete question asks in the language and can be answered.
    requests.clear();
    Main<QToolButton>("btnDeleteContact").click();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].Instruction.empty()) << language;
    EXPECT_FALSE(requests[0].Content.empty()) << language;
    EXPECT_EQ(requests[0].Buttons.size(), 2u) << language;
    // The answer 101 must leave the contact in place; the next language edits it and asks about it
    // again.
    EXPECT_EQ(ContactsCount(), 1);
  }
}

}  // namespace
}  // namespace app::testing
