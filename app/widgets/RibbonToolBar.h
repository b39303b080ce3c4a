// TRibbonToolBar: one group of buttons on a ribbon page, its caption drawn
// centred under the buttons, as an office ribbon's group. In the .ui file it is
// a container with a horizontal layout of buttons; the bottom margin leaves
// room for the caption (the group widens it when the caption needs more).
#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace app {

class TRibbonToolBar : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString caption READ Caption WRITE SetCaption)
 public:
  explicit TRibbonToolBar(QWidget* parent = nullptr);
  QString Caption() const { return FCaption; }
  void SetCaption(const QString& caption);
  QLabel* CaptionLabel() const { return FLabel; }
  int CaptionHeight() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void KeepCaptionRoom();
  void PlaceCaption();

  QString FCaption;
  QLabel* FLabel = nullptr;
};

}  // namespace app
