// TRibbonToolBar is one group of a ribbon page. The group's face is painted by
// the style sheet (app--TRibbonToolBar); its caption is a label of its own
// (object name "ToolBarCaption") across the bottom of the group, so that the
// style sheets can give the caption band its own background and colour.
//
// The groups' buttons and captions are set a point smaller than the rest of
// the window, as an office ribbon's are, so that a page of six groups fits a
// window of the main window's width in a desktop's usual 9 or 10 points.
//
// Invariants: the caption label always spans the group's width at its bottom
// edge, the group is never narrower than its caption, and the group's layout
// keeps a bottom margin at least as high as the label, so no button ever
// covers the caption.
#include "app/widgets/RibbonToolBar.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QStyleOption>

namespace app {

namespace {

// The space between the buttons and the caption band.
constexpr int kCaptionGap = 3;

}  // namespace

TRibbonToolBar::TRibbonToolBar(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_StyledBackground);
  FLabel = new QLabel(this);
  FLabel->setObjectName("ToolBarCaption");
  FLabel->setAlignment(Qt::AlignCenter);
  FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont smaller = font();
  if (smaller.pointSizeF() > 0) {
    smaller.setPointSizeF(qMax(7.0, smaller.pointSizeF() - 1.0));
    setFont(smaller);
  }
}

void TRibbonToolBar::SetCaption(const QString& caption) {
  FCaption = caption;
  FLabel->setText(caption);
  PlaceCaption();
}

int TRibbonToolBar::CaptionHeight() const { return FLabel->sizeHint().height(); }

bool TRibbonToolBar::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::LayoutRequest:
      KeepCaptionRoom();
      PlaceCaption();
      break;
    default: break;
  }
  return QWidget::event(event);
}

void TRibbonToolBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void TRibbonToolBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceCaption();
}

void TRibbonToolBar::KeepCaptionRoom() {
  setMinimumWidth(FLabel->sizeHint().width() + 2 * kCaptionGap);
  QLayout* buttons = layout();
  if (!buttons) return;
  QMargins margins = buttons->contentsMargins();
  const int needed = CaptionHeight() + kCaptionGap;
  if (margins.bottom() < needed) {
    margins.setBottom(needed);
    buttons->setContentsMargins(margins);
  }
}

void TRibbonToolBar::PlaceCaption() {
  const int h = CaptionHeight();
  FLabel->setGeometry(0, height() - h, width(), h);
  FLabel->raise();
}

}  // namespace app
