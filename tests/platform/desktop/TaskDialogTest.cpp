// The task dialog driven as a user drives it (offscreen): which buttons it
// shows, what each way of closing it returns, how it looks, and the answer
// hook that lets other tests answer it without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCommandLinkButton>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "platform/desktop/TaskDialog.h"
#include "support/QtTestMain.h"

namespace {

using platform::TTaskDialog;
using platform::TTaskDialogIcon;
using platform::TTaskDialogRequest;

// Fills the request in field order: window title, instruction, content, buttons, icon. Later tests
// compare the dialog with these same literals, so a changed text here must be changed there too.
TTaskDialogRequest Question(std::vector<std::string> buttons) {
  return {"Zindo", "Do you want to delete this contact?", "Ada Lovelace, London", std::move(buttons),
          TTaskDialogIcon::Question};
}

// The tests index into this list and match position i with the name CommandLink(100 + i), so they
// rely on the links coming back in the order they were added. A dialog with only the plain OK
// gives an empty list.
QList<QCommandLinkButton*> Links(const TTaskDialog& dialog) { return dialog.findChildren<QCommandLinkButton*>(); }

// Shows dialog as a window of its own, active, with its first button focused.
void ShowActive(TTaskDialog& dialog) {
  dialog.show();
  dialog.activateWindow();
  // Showing and activating are only requests to the window system, so the event loop must run
  // until the window is active; before that there may be no focus widget to send keys to. ASSERT
  // needs a void function and leaves only this helper on failure, not the calling test.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

TEST(TaskDialogTest, CommandLinksAreNumberedFrom100InTheOrderAdded) {
  struct TCase {
    std::vector<std::string> Buttons;
    QStringList Shown;
    int Clicked;  // index among the shown links
    // 100 plus Clicked in every row. An empty text uses up no number: "No" after "" answers 100,
    // while "No" after "Yes" answers 101.
    int Result;
  } const cases[] = {
      {{"Yes", "No"}, {"Yes", "No"}, 0, 100},
      {{"Yes", "No"}, {"Yes", "No"}, 1, 101},
      {{"OK"}, {"OK"}, 0, 100},
      {{"First", "Second", "Third"}, {"First", "Second", "Third"}, 2, 102},
      {{"", "No"}, {"No"}, 0, 100},  // an empty text adds no button
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Shown.join(",").toStdString());
    TTaskDialog dialog(Question(c.Buttons));
    ShowActive(dialog);
    const QList<QCommandLinkButton*> links = Links(dialog);
    QStringList texts;
    for (int i = 0; i < links.size(); ++i) {
      texts << links[i]->text();
      EXPECT_EQ(links[i]->objectName(), QString("CommandLink%1").arg(100 + i));
    }
    // Fatal on a mismatch, because links[0] and links[c.Clicked] below are only valid when the
    // expected links are all there.
    ASSERT_EQ(texts, c.Shown);
    // QCommandLinkButton derives from QPushButton, so this search finds the links as well; equal
    // counts mean there is no other push button.
    EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), links.size());  // no OK besides
    EXPECT_TRUE(links[0]->isDefault());
    QTest::mouseClick(links[c.Clicked], Qt::LeftButton);
    EXPECT_EQ(dialog.Result(), c.Result);
    EXPECT_EQ(dialog.result(), c.Result);
    EXPECT_FALSE(dialog.isVisible());
  }
}

TEST(TaskDialogTest, KeysAndTheCloseButtonAnswer) {
  struct TCase {
    const char* Label;
    std::vector<std::string> Buttons;
    int Key;  // 0: the window's close button
    // Cancelling answers 0 with either kind of button, which keeps it apart from the plain OK's 1
    // and the custom buttons' numbers from 100.
    int Result;
  } const cases[] = {
      {"Enter takes the default", {"Yes", "No"}, Qt::Key_Return, 100},
      {"Escape cancels", {"Yes", "No"}, Qt::Key_Escape, 0},
      {"closing cancels", {"Yes", "No"}, 0, 0},
      {"Enter on a plain OK", {}, Qt::Key_Return, 1},
      {"Escape on a plain OK", {}, Qt::Key_Escape, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TTaskDialog dialog(Question(c.Buttons));
    ShowActive(dialog);
    if (c.Key == 0) {
      dialog.close();
    } else {
      // The key goes to the focused widget, as from a real keyboard, and not straight to the
      // dialog. This way the case also depends on where the focus is when the dialog opens.
      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      EXPECT_EQ(focus->window(), &dialog);
      QTest::keyClick(focus, static_cast<Qt::Key>(c.Key));
    }
    EXPECT_EQ(dialog.Result(), c.Result);
    EXPECT_FALSE(dialog.isVisible());
  }
}

TEST(TaskDialogTest, WithoutCustomButtonsAPlainOkAnswers1) {
  TTaskDialog dialog({"Zindo", "Error", "The table is locked.", {}, TTaskDialogIcon::Information});
  ShowActive(dialog);
  EXPECT_TRUE(Links(dialog).isEmpty());
  auto* ok = dialog.findChild<QPushButton*>("OkButton");
  ASSERT_NE(ok, nullptr);
  // The button's text may carry a '&' that marks its shortcut letter, so it is taken out of the
  // copy before comparing.
  EXPECT_EQ(ok->text().remove('&'), "OK");
  EXPECT_TRUE(ok->isDefault());
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(dialog.Result(), 1);
}

TEST(TaskDialogTest, ShowsTitleInstructionContentAndTheStylesIcon) {
  struct TCase {
    TTaskDialogIcon Icon;
    QStyle::StandardPixmap Pixmap;
  } const cases[] = {
      {TTaskDialogIcon::Question, QStyle::SP_MessageBoxQuestion},
      {TTaskDialogIcon::Information, QStyle::SP_MessageBoxInformation},
  };
  for (const TCase& c : cases) {
    TTaskDialogRequest request = Question({"Yes", "No"});
    request.Icon = c.Icon;
    TTaskDialog dialog(request);
    ShowActive(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Zindo");
    auto* instruction = dialog.findChild<QLabel*>("Instruction");
    auto* content = dialog.findChild<QLabel*>("Content");
    ASSERT_NE(instruction, nullptr);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(instruction->text(), "Do you want to delete this contact?");
    EXPECT_EQ(content->text(), "Ada Lovelace, London");
    EXPECT_GT(instruction->font().pointSizeF(), content->font().pointSizeF());
    EXPECT_GT(instruction->font().weight(), content->font().weight());
    // geometry() is relative to the parent widget, so these comparisons hold only while the labels
    // and links share one parent. The positions are read after ShowActive, when the layout has
    // been applied.
    EXPECT_LT(instruction->geometry().bottom(), content->geometry().top());
    EXPECT_LT(content->geometry().bottom(), Links(dialog)[0]->geometry().top());

    auto* icon = dialog.findChild<QLabel*>("Icon");
    ASSERT_NE(icon, nullptr);
    const int size = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
    // The expected picture is asked of the dialog's own style at that style's size, so the
    // comparison works under whichever style the test runs with.
    const QImage expected = dialog.style()->standardIcon(c.Pixmap, nullptr, &dialog).pixmap(size, size).toImage();
    // Two null images compare equal, so without this check a style that has no such icon would let
    // the next line pass with nothing shown.
    EXPECT_FALSE(expected.isNull());
    EXPECT_EQ(icon->pixmap().toImage(), expected);

    const QPixmap shot = dialog.grab();
    EXPECT_FALSE(shot.isNull());
    // Set ZINDO_TASK_DIALOG_PNG to a file name to look at the dialog.
    if (const char* file = std::getenv("ZINDO_TASK_DIALOG_PNG");
        file != nullptr && c.Icon == TTaskDialogIcon::Question) {
      EXPECT_TRUE(shot.save(QString::fromLocal8Bit(file)));
    }
  }
  // Without content there is no content line.
  TTaskDialog bare({"Zindo", "Saved.", "", {"OK"}, TTaskDialogIcon::Information});
  // This dialog is never shown: the constructor has already made the children, and a null result
  // means that the label does not exist, not that it is empty or hidden.
  EXPECT_EQ(bare.findChild<QLabel*>("Content"), nullptr);
}

TEST(TaskDialogTest, ExecShowsTheDialogOrAsksTheHook) {
  std::vector<TTaskDialogRequest> asked;
  // The hook belongs to the class, not to one dialog, and it holds a reference to asked. It has to
  // be cleared before this test returns, or a later Exec would call it with a dead reference.
  TTaskDialog::SetAnswerHook([&](const TTaskDialogRequest& request) {
    asked.push_back(request);
    return 101;
  });
  EXPECT_EQ(TTaskDialog::Exec(Question({"Yes", "No"})), 101);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Instruction, "Do you want to delete this contact?");
  EXPECT_EQ(asked[0].Buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(asked[0].Icon, TTaskDialogIcon::Question);
  TTaskDialog::SetAnswerHook({});

  // Without a hook the dialog runs modally until a button is clicked.
  bool clicked = false;
  // Exec blocks until the dialog closes, so the click must be queued first. The timer fires once
  // the dialog's own event loop runs, when it is the active modal widget.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<TTaskDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* no = dialog->findChild<QCommandLinkButton*>("CommandLink101");
    ASSERT_NE(no, nullptr);
    QTest::mouseClick(no, Qt::LeftButton);
    clicked = true;
  });
  EXPECT_EQ(TTaskDialog::Exec(Question({"Yes", "No"})), 101);
  // The hook also answered 101, so the result alone proves little. The flag shows that a real
  // click gave it, and the unchanged count shows that the hook was not asked again.
  EXPECT_TRUE(clicked);
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
