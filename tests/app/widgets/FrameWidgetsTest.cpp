// The widgets that make a window's frame and its ribbon, driven offscreen: the
// caption strip's buttons, drag and caption, the frameless window's centring
// and border, the ribbon's parts and hidden pages, the tool-bar group's
// caption and the application button's round face.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include "app/widgets/CaptionStrip.h"
#include "app/widgets/GlowButton.h"
#include "app/widgets/Ribbon.h"
#include "app/widgets/RibbonToolBar.h"
#include "app/widgets/ShapeButton.h"
#include "app/widgets/WindowFrame.h"

namespace app::testing {
namespace {

// A window that refuses to close while FRefuse is set, as the main window
// hides in the notification area instead.
class TRefusingWindow : public QWidget {
 public:
  bool FRefuse = true;
  int FCloseRequests = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    ++FCloseRequests;
    if (FRefuse) event->ignore();
  }
};

struct TStripWindow {
  std::unique_ptr<TRefusingWindow> Window = std::make_unique<TRefusingWindow>();
  TCaptionStrip* Strip = nullptr;

  TStripWindow() {
    auto* column = new QVBoxLayout(Window.get());
    column->setContentsMargins(0, 0, 0, 0);
    Strip = new TCaptionStrip(Window.get());
    column->addWidget(Strip);
    column->addStretch();
    ApplyWindowFrame(*Window);
    Window->resize(400, 200);
    Window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  }
};

// Sends a mouse event to widget as if the mouse were at the screen position
// global, wherever the widget has moved to by then.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(widget->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

TEST(CaptionStrip, TheCloseButtonAsksTheWindowWhichMayRefuse) {
  TStripWindow frame;
  QTest::mouseClick(frame.Strip->CloseButton(), Qt::LeftButton);
  EXPECT_EQ(frame.Window->FCloseRequests, 1);
  EXPECT_TRUE(frame.Window->isVisible());

  frame.Window->FRefuse = false;
  QTest::mouseClick(frame.Strip->CloseButton(), Qt::LeftButton);
  EXPECT_EQ(frame.Window->FCloseRequests, 2);
  EXPECT_FALSE(frame.Window->isVisible());
}

TEST(CaptionStrip, TheMinimiseButtonMinimisesTheWindow) {
  TStripWindow frame;
  ASSERT_FALSE(frame.Window->isMinimized());
  QTest::mouseClick(frame.Strip->MinimizeButton(), Qt::LeftButton);
  EXPECT_TRUE(frame.Window->isMinimized());
  EXPECT_EQ(frame.Window->FCloseRequests, 0);
}

TEST(CaptionStrip, DraggingTheStripMovesTheWindowButDraggingAButtonDoesNot) {
  TStripWindow frame;
  // Offscreen, the window system takes no moves, so this is the strip's own.
  const QPoint start = frame.Window->pos();
  const QPoint grip = frame.Strip->mapToGlobal(QPoint(120, 10));
  SendMouse(frame.Strip, QEvent::MouseButtonPress, grip, Qt::LeftButton);
  SendMouse(frame.Strip, QEvent::MouseMove, grip + QPoint(15, 5), Qt::LeftButton);
  SendMouse(frame.Strip, QEvent::MouseMove, grip + QPoint(40, 25), Qt::LeftButton);
  SendMouse(frame.Strip, QEvent::MouseButtonRelease, grip + QPoint(40, 25), Qt::NoButton);
  EXPECT_EQ(frame.Window->pos(), start + QPoint(40, 25));

  // Once released, moving the mouse leaves the window alone.
  const QPoint dropped = frame.Window->pos();
  SendMouse(frame.Strip, QEvent::MouseMove, grip + QPoint(90, 90), Qt::NoButton);
  EXPECT_EQ(frame.Window->pos(), dropped);

  QToolButton* close = frame.Strip->CloseButton();
  const QPoint onClose = close->mapToGlobal(QPoint(5, 5));
  SendMouse(close, QEvent::MouseButtonPress, onClose, Qt::LeftButton);
  SendMouse(close, QEvent::MouseMove, onClose + QPoint(60, 60), Qt::LeftButton);
  SendMouse(close, QEvent::MouseButtonRelease, onClose + QPoint(60, 60), Qt::NoButton);
  EXPECT_EQ(frame.Window->pos(), dropped);
}

// The first column, from the left, in which the image has a pixel of that
// colour; -1 when none has.
int FirstColumnOf(const QImage& image, const QColor& colour) {
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixelColor(x, y) == colour) return x;
  return -1;
}

TEST(CaptionStrip, TheCaptionIsTenPointRegularTypeIndentedBy57PixelsInTheCaptionColour) {
  TStripWindow frame;
  TCaptionStrip& strip = *frame.Strip;
  EXPECT_EQ(strip.CaptionIndent(), 57);
  EXPECT_EQ(strip.font().pointSize(), 10);
  EXPECT_EQ(strip.font().weight(), QFont::Normal);
  EXPECT_FALSE(strip.font().italic());
  EXPECT_EQ(strip.sizeHint().height(), 29);

  const QColor caption(200, 30, 40);
  strip.SetCaption("Export");
  strip.SetCaptionColor(caption);
  EXPECT_EQ(frame.Window->windowTitle(), "Export");
  // The caption's letters are drawn antialiased; the stems of "E" are solid.
  const int left = FirstColumnOf(strip.grab().toImage(), caption);
  EXPECT_GE(left, 57);
  EXPECT_LE(left, 60);

  strip.SetCaptionIndent(10);
  const int moved = FirstColumnOf(strip.grab().toImage(), caption);
  EXPECT_GE(moved, 10);
  EXPECT_LE(moved, 13);
}

TEST(CaptionStrip, TheButtonsStayAtTheRightEndCloseLast) {
  TStripWindow frame;
  for (const int width : {400, 250, 640}) {
    frame.Window->resize(width, 200);
    const QRect close = frame.Strip->CloseButton()->geometry();
    const QRect minimize = frame.Strip->MinimizeButton()->geometry();
    EXPECT_EQ(close.right(), frame.Strip->width() - 1) << width;
    EXPECT_EQ(minimize.right() + 1, close.left()) << width;
    EXPECT_EQ(close.height(), frame.Strip->height()) << width;
  }
}

TEST(WindowFrame, AFramedWindowIsFramelessCentredAndEdgedByItsBorderOnTop) {
  QWidget window;
  window.resize(300, 200);
  ApplyWindowFrame(window);
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  auto* late = new QLabel("added after the frame", &window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  const QRect work = window.screen()->availableGeometry();
  EXPECT_LE(std::abs(window.geometry().center().x() - work.center().x()), 1);
  EXPECT_LE(std::abs(window.geometry().center().y() - work.center().y()), 1);

  auto* border = window.findChild<QWidget*>("WindowFrameBorder");
  ASSERT_NE(border, nullptr);
  EXPECT_EQ(border->geometry(), window.rect());
  EXPECT_TRUE(border->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(window.childAt(late->geometry().center()), late);
  const QList<QWidget*> children = window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  EXPECT_EQ(children.last(), border);

  window.resize(420, 260);
  EXPECT_EQ(border->geometry(), window.rect());

  // Applied twice, a window still has one border.
  ApplyWindowFrame(window);
  EXPECT_EQ(window.findChildren<QWidget*>("WindowFrameBorder").size(), 1);
}

TEST(WindowFrame, AWindowThatAlreadyHasChildObjectsGetsItsFrameToo) {
  // The main window's actions are its children before the frame is applied.
  QWidget window;
  new QAction("Exit", &window);
  new QObject(&window);
  ApplyWindowFrame(window);
  EXPECT_EQ(window.findChildren<QWidget*>("WindowFrameBorder").size(), 1);
}

// A ribbon as a .ui file lays it out: the strip and the pages as children
// under their names, found by Attach.
struct TRibbonWindow {
  QWidget Window;
  TRibbon* Ribbon = new TRibbon(&Window);
  TCaptionStrip* Strip = new TCaptionStrip(Ribbon);
  QTabWidget* Pages = new QTabWidget(Ribbon);

  TRibbonWindow() {
    Strip->setObjectName("CaptionStrip");
    Pages->setObjectName("RibbonPages");
    auto* column = new QVBoxLayout(Ribbon);
    column->addWidget(Strip);
    column->addWidget(Pages);
    for (const char* name : {"Page1", "Page2", "Page3"}) {
      auto* page = new QWidget;
      page->setObjectName(name);
      Pages->addTab(page, name);
    }
    Ribbon->Attach();
  }
};

TEST(Ribbon, FindsItsStripAndPagesAndForwardsTheCaption) {
  TRibbonWindow ribbon;
  EXPECT_EQ(ribbon.Ribbon->Strip(), ribbon.Strip);
  EXPECT_EQ(ribbon.Ribbon->Pages(), ribbon.Pages);
  ribbon.Ribbon->SetCaption("Zindo");
  EXPECT_EQ(ribbon.Strip->Caption(), "Zindo");
  EXPECT_EQ(ribbon.Ribbon->Caption(), "Zindo");
  EXPECT_EQ(ribbon.Ribbon->ActivePageIndex(), 0);
}

TEST(Ribbon, AHiddenPageCanNeverBeChosen) {
  TRibbonWindow ribbon;
  QSignalSpy changes(ribbon.Ribbon, &TRibbon::PageChanged);
  ribbon.Ribbon->SetPageVisible(1, false);
  EXPECT_FALSE(ribbon.Pages->isTabVisible(1));

  ribbon.Pages->setCurrentIndex(1);
  EXPECT_EQ(ribbon.Ribbon->ActivePageIndex(), 0);
  EXPECT_EQ(changes.count(), 0);

  ribbon.Pages->setCurrentIndex(2);
  EXPECT_EQ(ribbon.Ribbon->ActivePageIndex(), 2);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.at(0).at(0).toInt(), 2);

  // Hiding the page that is shown brings up the first page that is not hidden.
  ribbon.Ribbon->SetPageVisible(2, false);
  EXPECT_EQ(ribbon.Ribbon->ActivePageIndex(), 0);
  ribbon.Pages->setCurrentIndex(2);
  EXPECT_EQ(ribbon.Ribbon->ActivePageIndex(), 0);

  ribbon.Ribbon->SetPageVisible(1, true);
  ribbon.Pages->setCurrentIndex(1);
  EXPECT_EQ(ribbon.Ribbon->ActivePageIndex(), 1);
}

TEST(Ribbon, KeepsAnApplicationButtonOutsideItsLayoutOverTheCaptionStart) {
  TRibbonWindow ribbon;
  auto* orb = new TShapeButton(ribbon.Ribbon);
  ribbon.Ribbon->Attach();
  ribbon.Window.resize(500, 160);
  ribbon.Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ribbon.Window));
  const QRect place = orb->geometry();
  EXPECT_EQ(place.size(), orb->sizeHint());
  // Within the caption's indent, reaching below the strip into the tab row.
  EXPECT_LE(place.right(), ribbon.Strip->CaptionIndent());
  EXPECT_GT(place.bottom(), ribbon.Strip->geometry().bottom());
  EXPECT_EQ(ribbon.Ribbon->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).last(), orb);
}

TEST(RibbonToolBar, TheCaptionIsCentredUnderTheButtons) {
  QWidget window;
  auto* bar = new TRibbonToolBar(&window);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(3, 3, 3, 0);
  auto* add = new TGlowButton(bar);
  add->setText("Add");
  auto* edit = new TGlowButton(bar);
  edit->setText("Edit");
  row->addWidget(add);
  row->addWidget(edit);
  bar->SetCaption("Contact");
  auto* column = new QVBoxLayout(&window);
  column->addWidget(bar);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  EXPECT_EQ(add->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  // The group's writing is a point smaller than the window's.
  EXPECT_EQ(add->font().pointSizeF(), window.font().pointSizeF() - 1) << window.font().pointSizeF();
  EXPECT_EQ(bar->CaptionLabel()->font().pointSizeF(), window.font().pointSizeF() - 1);
  EXPECT_EQ(add->iconSize(), QSize(32, 32));
  const QLabel* caption = bar->CaptionLabel();
  EXPECT_EQ(caption->text(), "Contact");
  EXPECT_EQ(caption->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
  EXPECT_EQ(caption->geometry(), QRect(0, bar->height() - bar->CaptionHeight(), bar->width(), bar->CaptionHeight()));
  EXPECT_GT(caption->geometry().top(), add->geometry().bottom());
  EXPECT_GT(caption->geometry().top(), edit->geometry().bottom());
  EXPECT_GE(bar->width(), caption->sizeHint().width());

  // A longer caption widens the group rather than being cut.
  bar->SetCaption("Contacts of the address book");
  window.adjustSize();
  QApplication::processEvents();
  EXPECT_GE(bar->width(), caption->sizeHint().width());
}

TEST(ShapeButton, OnlyAClickInsideTheDiscPressesIt) {
  QWidget window;
  auto* orb = new TShapeButton(&window);
  orb->resize(orb->sizeHint());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QSignalSpy clicks(orb, &QToolButton::clicked);
  QTest::mouseClick(orb, Qt::LeftButton, {}, QPoint(1, 1));
  QTest::mouseClick(orb, Qt::LeftButton, {}, QPoint(orb->width() - 2, orb->height() - 2));
  EXPECT_EQ(clicks.count(), 0);
  QTest::mouseClick(orb, Qt::LeftButton, {}, orb->rect().center());
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_FALSE(orb->icon().isNull());

  // The corners stay clear; the middle carries the disc.
  QImage face(orb->size(), QImage::Format_ARGB32_Premultiplied);
  face.fill(Qt::transparent);
  orb->render(&face, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(face.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(face.pixelColor(face.width() / 2, 2).alpha(), 255);
}

}  // namespace
}  // namespace app::testing
