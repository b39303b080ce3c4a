// TRibbon ties together the parts its .ui file gives it: the caption strip,
// the tab widget of pages and, when the window has one, the circular
// application button, which the ribbon keeps over the top left corner of the
// strip and the tab row (unless a layout places it).
//
// Invariants: the current page is always one whose tab is visible (as long as
// any is); PageChanged is emitted once for each page that becomes current, never
// for a hidden page that was chosen and at once put back. There is no collapsed
// state to leave, so the tool bars are always shown.
#include "app/widgets/Ribbon.h"

#include <QEvent>
#include <QLayout>
#include <QTabBar>
#include <QTabWidget>

#include "app/widgets/CaptionStrip.h"
#include "app/widgets/ShapeButton.h"

namespace app {

namespace {

// Where the application button sits: over the left end of the caption strip
// and the tab row, inside the 57 pixels the caption is indented by.
constexpr QPoint kShapeButtonOrigin(5, 4);

}  // namespace

TRibbon::TRibbon(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground); }

void TRibbon::Attach() {
  auto* strip = findChild<TCaptionStrip*>("CaptionStrip");
  auto* pages = findChild<QTabWidget*>("RibbonPages");
  if (pages != FPages) {
    if (FPages) disconnect(FPages, nullptr, this, nullptr);
    FPages = pages;
    FLastIndex = -1;
    if (FPages) {
      connect(FPages, &QTabWidget::currentChanged, this, &TRibbon::PagesCurrentChanged);
      FPages->tabBar()->setExpanding(false);
      FPages->setDocumentMode(false);
      PagesCurrentChanged(FPages->currentIndex());
    }
  }
  FStrip = strip;
  FShape = findChild<TShapeButton*>(QString(), Qt::FindDirectChildrenOnly);
  PlaceShapeButton();
}

QString TRibbon::Caption() const { return FStrip ? FStrip->Caption() : QString(); }

void TRibbon::SetCaption(const QString& caption) {
  if (!FStrip) Attach();
  if (FStrip) FStrip->SetCaption(caption);
}

void TRibbon::SetPageVisible(int index, bool visible) {
  if (!FPages) Attach();
  if (!FPages || index < 0 || index >= FPages->count()) return;
  FPages->setTabVisible(index, visible);
  if (!visible && FPages->currentIndex() == index) {
    const int other = FirstVisiblePage();
    if (other >= 0) FPages->setCurrentIndex(other);
  }
}

int TRibbon::ActivePageIndex() const { return FPages ? FPages->currentIndex() : -1; }

bool TRibbon::event(QEvent* event) {
  if (event->type() == QEvent::Polish) Attach();
  if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
    // A .ui file adds the parts after the ribbon exists; find them again once
    // they are all there.
    if (isVisible()) Attach();
  }
  return QWidget::event(event);
}

void TRibbon::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceShapeButton();
}

void TRibbon::PagesCurrentChanged(int index) {
  if (index >= 0 && !FPages->isTabVisible(index)) {
    // Chosen through setCurrentIndex or a shortcut: a hidden page stays out
    // of reach, so go back to the page that was shown.
    int back = FLastIndex;
    if (back < 0 || back >= FPages->count() || !FPages->isTabVisible(back)) back = FirstVisiblePage();
    if (back >= 0) {
      FPages->setCurrentIndex(back);
      return;
    }
  }
  if (index == FLastIndex) return;
  FLastIndex = index;
  emit PageChanged(index);
}

int TRibbon::FirstVisiblePage() const {
  for (int i = 0; i < FPages->count(); ++i)
    if (FPages->isTabVisible(i)) return i;
  return -1;
}

void TRibbon::PlaceShapeButton() {
  if (!FShape || (layout() && layout()->indexOf(FShape) >= 0)) return;
  FShape->resize(FShape->sizeHint());
  FShape->move(kShapeButtonOrigin);
  FShape->raise();
}

}  // namespace app
