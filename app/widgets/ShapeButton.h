// TShapeButton: the circular application button at the top left of the main
// window, over the start of its caption strip. It draws the program's icon in
// a round, style-coloured disc and opens its menu (QToolButton's instant popup)
// when clicked. The style sheets colour the disc through the properties below;
// only a click inside the disc presses the button.
#pragma once

#include <QColor>
#include <QMenu>
#include <QToolButton>

namespace app {

class TShapeButton : public QToolButton {
  Q_OBJECT
  Q_PROPERTY(QColor discColor READ DiscColor WRITE SetDiscColor)
  Q_PROPERTY(QColor rimColor READ RimColor WRITE SetRimColor)
  Q_PROPERTY(QColor glowColor READ GlowColor WRITE SetGlowColor)
 public:
  explicit TShapeButton(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  QColor DiscColor() const { return FDisc; }
  void SetDiscColor(const QColor& color);
  QColor RimColor() const { return FRim; }
  void SetRimColor(const QColor& color);
  QColor GlowColor() const { return FGlow; }
  void SetGlowColor(const QColor& color);

 protected:
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor FDisc;
  QColor FRim;
  QColor FGlow;
};

}  // namespace app
