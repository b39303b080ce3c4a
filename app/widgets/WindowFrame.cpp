// The shared window frame. ApplyWindowFrame drops the system caption and
// leaves a small filter on the window that centres it when it is first shown
// (by then its layout has given it its size) and keeps a maximised window to
// the available geometry of its screen: a frameless window gets no work area
// from a window manager that only sizes decorated windows. Without the
// system's frame a window would have no edge against the desktop, so the
// filter also keeps a child "WindowFrameBorder" over the whole window, on top
// of every other child and transparent for the mouse, whose 1-pixel border the
// style sheets colour.
//
// Invariants: a window carries at most one frame filter; centring happens on
// the first show only, so a window the user moved stays where it was put when
// it is hidden and shown again; the border child always covers the window and
// is its topmost child.
#include "app/widgets/WindowFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace app {

namespace {

class TFrameFilter : public QObject {
 public:
  explicit TFrameFilter(QWidget& window) : QObject(&window), FWindow(window) {
    // Found again by name: without a meta-object of its own, findChild would
    // take any child QObject for it.
    setObjectName("WindowFrameFilter");
    FBorder = new QWidget(&window);
    FBorder->setObjectName("WindowFrameBorder");
    FBorder->setAttribute(Qt::WA_TransparentForMouseEvents);
    FBorder->setFocusPolicy(Qt::NoFocus);
    FBorder->setGeometry(window.rect());
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &FWindow) return false;
    if (event->type() == QEvent::Resize) {
      FBorder->setGeometry(FWindow.rect());
    } else if (event->type() == QEvent::ChildAdded) {
      if (static_cast<QChildEvent*>(event)->child() != FBorder) FBorder->raise();
    } else if (event->type() == QEvent::Show && !FShown) {
      FShown = true;
      FBorder->raise();
      if (!(FWindow.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) CentreOnScreen(FWindow);
    } else if (event->type() == QEvent::WindowStateChange && (FWindow.windowState() & Qt::WindowMaximized)) {
      if (QScreen* screen = ScreenOf(FWindow)) {
        const QRect work = screen->availableGeometry();
        if (FWindow.geometry() != work) FWindow.setGeometry(work);
      }
    }
    return false;
  }

  static QScreen* ScreenOf(const QWidget& window) {
    QScreen* screen = window.screen();
    return screen ? screen : QGuiApplication::primaryScreen();
  }

 private:
  QWidget& FWindow;
  QWidget* FBorder = nullptr;  // a child of FWindow
  bool FShown = false;
};

}  // namespace

void ApplyWindowFrame(QWidget& window) {
  window.setWindowFlag(Qt::FramelessWindowHint, true);
  if (!window.findChild<QObject*>("WindowFrameFilter", Qt::FindDirectChildrenOnly))
    window.installEventFilter(new TFrameFilter(window));
}

void CentreOnScreen(QWidget& window) {
  QScreen* screen = TFrameFilter::ScreenOf(window);
  if (!screen) return;
  const QRect work = screen->availableGeometry();
  QSize size = window.size();
  if (!window.testAttribute(Qt::WA_Resized) && !window.isVisible()) size = size.expandedTo(window.sizeHint());
  QRect frame(QPoint(), size.boundedTo(work.size()));
  frame.moveCenter(work.center());
  window.move(frame.topLeft());
}

}  // namespace app
