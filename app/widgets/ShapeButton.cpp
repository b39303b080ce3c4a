// TShapeButton paints itself: a glassy disc in the style's colours (set by the
// style sheets as qproperty-discColor, qproperty-rimColor and
// qproperty-glowColor), lit when the mouse is over it and darker while
// pressed, with the program's icon in the middle. Only a click inside the disc
// presses it, not one in the corners of its square.
#include "app/widgets/ShapeButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "app/widgets/Icons.h"

namespace app {

namespace {

constexpr int kDiameter = 44;
// The program icon takes this share of the disc's diameter.
constexpr qreal kIconShare = 0.62;

}  // namespace

TShapeButton::TShapeButton(QWidget* parent) : QToolButton(parent) {
  setPopupMode(QToolButton::InstantPopup);
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
  setIcon(ProgramIcon());
  setAttribute(Qt::WA_Hover);
}

QSize TShapeButton::sizeHint() const { return {kDiameter, kDiameter}; }
QSize TShapeButton::minimumSizeHint() const { return sizeHint(); }

void TShapeButton::SetDiscColor(const QColor& color) {
  FDisc = color;
  update();
}
void TShapeButton::SetRimColor(const QColor& color) {
  FRim = color;
  update();
}
void TShapeButton::SetGlowColor(const QColor& color) {
  FGlow = color;
  update();
}

bool TShapeButton::hitButton(const QPoint& pos) const {
  const QPointF centre = QRectF(rect()).center();
  const qreal radius = qMin(width(), height()) / 2.0;
  const QPointF d = QPointF(pos) - centre;
  return d.x() * d.x() + d.y() * d.y() <= radius * radius;
}

void TShapeButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);

  const qreal side = qMin(width(), height());
  const QRectF disc(QPointF((width() - side) / 2.0 + 0.5, (height() - side) / 2.0 + 0.5),
                    QSizeF(side - 1.0, side - 1.0));
  const QPointF centre = disc.center();
  const bool down = isDown() || (menu() && menu()->isVisible());
  const bool lit = underMouse() && isEnabled();

  QColor base = FDisc.isValid() ? FDisc : palette().color(QPalette::Highlight);
  if (lit && FGlow.isValid()) base = FGlow;
  if (down) base = base.darker(125);
  const QColor rim = FRim.isValid() ? FRim : base.darker(160);

  // The body: dark at the rim, the style colour in the middle and a light
  // centre below the middle, as a lit glass bead.
  QRadialGradient body(centre + QPointF(0, disc.height() * 0.18), disc.width() * 0.62);
  body.setColorAt(0.0, base.lighter(150));
  body.setColorAt(0.55, base);
  body.setColorAt(1.0, base.darker(150));
  painter.setPen(QPen(rim, 1.0));
  painter.setBrush(body);
  painter.drawEllipse(disc);

  // The reflection over the upper half.
  const QRectF shine(disc.left() + disc.width() * 0.14, disc.top() + disc.height() * 0.05, disc.width() * 0.72,
                     disc.height() * 0.5);
  QLinearGradient gloss(shine.topLeft(), shine.bottomLeft());
  gloss.setColorAt(0.0, QColor(255, 255, 255, down ? 110 : 170));
  gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gloss);
  painter.drawEllipse(shine);

  const int iconSide = qRound(side * kIconShare);
  const QRect iconRect(qRound(centre.x() - iconSide / 2.0), qRound(centre.y() - iconSide / 2.0), iconSide, iconSide);
  icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

}  // namespace app
