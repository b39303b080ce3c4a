// TCaptionStrip draws the title bar of a frameless window. The strip paints
// its background through the style (so the style sheets colour it) and the
// caption itself; the two caption buttons are tool buttons of a small class of
// this unit that draws its glyph, a bar or a cross, in the caption colour, or in
// the hover colour a style sheet gives it (qproperty-hoverGlyphColor), over the
// face the style sheet paints.
//
// Invariants: the buttons always sit at the right end of the strip, close last,
// each as high as the strip; the caption is drawn from FIndent to the left edge
// of the minimise button and elided when it does not fit. A drag started on
// the strip (not on a button) is handed to the window manager when it takes it
// (FDragging stays false); otherwise the strip moves the window itself until
// the button is released.
#include "app/widgets/CaptionStrip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QStylePainter>
#include <QToolButton>
#include <QWindow>

namespace app {

namespace {

constexpr int kStripHeight = 29;
constexpr int kButtonWidth = 34;
constexpr int kCaptionPointSize = 10;

// A caption button: the style sheet paints its face and may set the glyph's
// colours; without them the glyph takes the strip's caption colour.
class TCaptionButton : public QToolButton {
  Q_OBJECT
  Q_PROPERTY(QColor glyphColor READ GlyphColor WRITE SetGlyphColor)
  Q_PROPERTY(QColor hoverGlyphColor READ HoverGlyphColor WRITE SetHoverGlyphColor)
 public:
  enum class TGlyph { Minimize, Close };

  TCaptionButton(TGlyph glyph, QWidget* parent) : QToolButton(parent), FGlyph(glyph) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
  }

  QColor GlyphColor() const { return FGlyphColor; }
  void SetGlyphColor(const QColor& color) {
    FGlyphColor = color;
    update();
  }
  QColor HoverGlyphColor() const { return FHoverGlyphColor; }
  void SetHoverGlyphColor(const QColor& color) {
    FHoverGlyphColor = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(CurrentGlyphColor(), 1.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QPointF centre = QRectF(rect()).center();
    const qreal half = 4.5;
    if (FGlyph == TGlyph::Close) {
      painter.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
      painter.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
    } else {
      pen.setWidthF(2.0);
      pen.setCapStyle(Qt::FlatCap);
      painter.setPen(pen);
      painter.drawLine(centre + QPointF(-half - 0.5, half - 1), centre + QPointF(half + 0.5, half - 1));
    }
  }

 private:
  QColor CurrentGlyphColor() const {
    if ((underMouse() || isDown()) && FHoverGlyphColor.isValid()) return FHoverGlyphColor;
    if (FGlyphColor.isValid()) return FGlyphColor;
    const auto* strip = qobject_cast<const TCaptionStrip*>(parentWidget());
    if (strip && strip->CaptionColor().isValid()) return strip->CaptionColor();
    return palette().color(QPalette::ButtonText);
  }

  TGlyph FGlyph;
  QColor FGlyphColor;
  QColor FHoverGlyphColor;
};

}  // namespace

TCaptionStrip::TCaptionStrip(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_StyledBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QFont captionFont = font();
  captionFont.setPointSize(kCaptionPointSize);
  captionFont.setWeight(QFont::Normal);
  setFont(captionFont);

  auto* minimize = new TCaptionButton(TCaptionButton::TGlyph::Minimize, this);
  minimize->setObjectName("CaptionMinimize");
  minimize->setToolTip(tr("Minimize"));
  auto* close = new TCaptionButton(TCaptionButton::TGlyph::Close, this);
  close->setObjectName("CaptionClose");
  close->setToolTip(tr("Close"));
  FMinimize = minimize;
  FClose = close;

  connect(FClose, &QToolButton::clicked, this, [this] { window()->close(); });
  connect(FMinimize, &QToolButton::clicked, this, [this] { window()->showMinimized(); });
}

void TCaptionStrip::SetCaption(const QString& caption) {
  FCaption = caption;
  // The task bar and the window switcher still show the window's title.
  if (QWidget* top = window(); top != this) top->setWindowTitle(caption);
  update();
}

void TCaptionStrip::SetCaptionColor(const QColor& color) {
  FColor = color;
  update();
  FMinimize->update();
  FClose->update();
}

void TCaptionStrip::SetCaptionIndent(int pixels) {
  FIndent = pixels;
  update();
}

QSize TCaptionStrip::sizeHint() const {
  const int textWidth = fontMetrics().horizontalAdvance(FCaption);
  return {FIndent + textWidth + 2 * kButtonWidth + 16, kStripHeight};
}

void TCaptionStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

  const int right = FMinimize->geometry().left() - 8;
  if (right <= FIndent) return;
  const QRect textRect(FIndent, 0, right - FIndent, height());
  painter.setFont(font());
  painter.setPen(FColor.isValid() ? FColor : palette().color(QPalette::WindowText));
  const QString text = fontMetrics().elidedText(FCaption, Qt::ElideRight, textRect.width());
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void TCaptionStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  event->accept();
  QWidget* top = window();
  QWindow* handle = top->windowHandle();
  if (handle && handle->startSystemMove()) return;
  FDragging = true;
  FDragOffset = event->globalPosition().toPoint() - top->frameGeometry().topLeft();
}

void TCaptionStrip::mouseMoveEvent(QMouseEvent* event) {
  if (!FDragging || !(event->buttons() & Qt::LeftButton)) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  event->accept();
  window()->move(event->globalPosition().toPoint() - FDragOffset);
}

void TCaptionStrip::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) FDragging = false;
  QWidget::mouseReleaseEvent(event);
}

void TCaptionStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int h = height();
  FClose->setGeometry(width() - kButtonWidth, 0, kButtonWidth, h);
  FMinimize->setGeometry(width() - 2 * kButtonWidth, 0, kButtonWidth, h);
}

}  // namespace app

#include "CaptionStrip.moc"
