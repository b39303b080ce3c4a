// The glow button as a dialog's default button: which key presses reach it
// and which are kept by the widget that has the focus.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/widgets/GlowButton.h"

namespace app::testing {
namespace {

// The search window's shape: a text box, a check box's place taken by a
// second glow button, OK as the default and Close; or, with pages, the
// contact editor's: a Save default button on each of two pages.
struct TDialog {
  QDialog Window;
  QLineEdit* Text = new QLineEdit(&Window);
  QTextEdit* Memo = new QTextEdit(&Window);
  TGlowButton* Ok = new TGlowButton(&Window);
  TGlowButton* Close = new TGlowButton(&Window);
  QSignalSpy OkClicks{Ok, &QToolButton::clicked};
  QSignalSpy CloseClicks{Close, &QToolButton::clicked};

  TDialog() {
    auto* column = new QVBoxLayout(&Window);
    for (QWidget* w : std::initializer_list<QWidget*>{Text, Memo, Ok, Close}) column->addWidget(w);
    Ok->setText("OK");
    Close->setText("Close");
    Ok->SetDefault(true);
    Window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
  }
};

TEST(GlowButton, EnterInTheWindowClicksTheDefaultButton) {
  const struct {
    const char* Case;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    int OkClicks;
  } cases[] = {
      {"Return", Qt::Key_Return, Qt::NoModifier, 1},
      {"Enter of the keypad", Qt::Key_Enter, Qt::KeypadModifier, 1},
      {"Control+Return is not Enter", Qt::Key_Return, Qt::ControlModifier, 0},
      {"another key", Qt::Key_A, Qt::NoModifier, 0},
  };
  for (const auto& c : cases) {
    TDialog dialog;
    dialog.Text->setFocus();
    QTest::keyClick(dialog.Text, c.Key, c.Modifiers);
    EXPECT_EQ(dialog.OkClicks.count(), c.OkClicks) << c.Case;
    EXPECT_EQ(dialog.CloseClicks.count(), 0) << c.Case;
  }
}

TEST(GlowButton, TheFocusedWidgetDecidesWhereEnterGoes) {
  {
    // A multi-line box keeps Enter for a new line.
    TDialog dialog;
    dialog.Memo->setFocus();
    QTest::keyClick(dialog.Memo, Qt::Key_Return);
    EXPECT_EQ(dialog.OkClicks.count(), 0);
    EXPECT_EQ(dialog.Memo->toPlainText(), "\n");
  }
  {
    // A glow button with the focus is the one Enter presses.
    TDialog dialog;
    dialog.Close->setFocus();
    QTest::keyClick(dialog.Close, Qt::Key_Return);
    EXPECT_EQ(dialog.OkClicks.count(), 0);
    EXPECT_EQ(dialog.CloseClicks.count(), 1);
  }
}

TEST(GlowButton, ADisabledOrNoLongerDefaultButtonIsNotClicked) {
  TDialog dialog;
  dialog.Ok->setEnabled(false);
  QTest::keyClick(dialog.Text, Qt::Key_Return);
  EXPECT_EQ(dialog.OkClicks.count(), 0);

  dialog.Ok->setEnabled(true);
  dialog.Ok->SetDefault(false);
  EXPECT_FALSE(dialog.Ok->IsDefault());
  QTest::keyClick(dialog.Text, Qt::Key_Return);
  EXPECT_EQ(dialog.OkClicks.count(), 0);

  // The property the .ui files set and the style sheets select on.
  dialog.Ok->setProperty("default", true);
  EXPECT_TRUE(dialog.Ok->IsDefault());
  QTest::keyClick(dialog.Text, Qt::Key_Return);
  EXPECT_EQ(dialog.OkClicks.count(), 1);
}

TEST(GlowButton, OfTheDefaultButtonsOnTwoPagesTheOneShownIsClicked) {
  QDialog window;
  auto* pages = new QTabWidget(&window);
  auto* column = new QVBoxLayout(&window);
  column->addWidget(pages);
  TGlowButton* saves[2];
  QLineEdit* texts[2];
  for (int i = 0; i < 2; ++i) {
    // As a .ui file's code makes a page: on its own, its buttons made default
    // there, and only then added to the tab widget.
    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    texts[i] = new QLineEdit(page);
    saves[i] = new TGlowButton(page);
    saves[i]->setText("Save");
    saves[i]->SetDefault(true);
    pageColumn->addWidget(texts[i]);
    pageColumn->addWidget(saves[i]);
    pages->addTab(page, QString::number(i));
  }
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QSignalSpy first(saves[0], &QToolButton::clicked);
  QSignalSpy second(saves[1], &QToolButton::clicked);

  QTest::keyClick(texts[0], Qt::Key_Return);
  EXPECT_EQ(first.count(), 1);
  EXPECT_EQ(second.count(), 0);

  pages->setCurrentIndex(1);
  QTest::keyClick(texts[1], Qt::Key_Return);
  EXPECT_EQ(first.count(), 1);
  EXPECT_EQ(second.count(), 1);
}

TEST(GlowButton, ADialogButtonWithTextHasTheWidthOfAPairAndAPictureOnlyOneDoesNot) {
  QDialog window;
  auto* ok = new TGlowButton(&window);
  ok->setText("OK");
  auto* web = new TGlowButton(&window);
  web->setIcon(QIcon(QPixmap(16, 16)));
  EXPECT_TRUE(ok->autoRaise());
  EXPECT_EQ(ok->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  EXPECT_GE(ok->sizeHint().width(), TGlowButton::kDialogButtonWidth);
  EXPECT_LT(web->sizeHint().width(), TGlowButton::kDialogButtonWidth);
}

}  // namespace
}  // namespace app::testing
