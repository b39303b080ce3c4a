// TCaptionStrip: the title bar every window of the program draws itself, since
// the windows are frameless. It shows the caption in 10-point regular type in
// the process's caption colour, indented by 57 pixels (room for the main
// window's circular application button), and two caption buttons on the
// right, minimise and close. Dragging the strip moves the window
// (QWindow::startSystemMove, with a manual move where the platform refuses);
// a double click does nothing. The close button sends the window a close
// request (QWidget::close), so the window's own close handling decides; the
// minimise button minimises it.
//
// The dialogs' strip is 29 pixels high; the main window's ribbon carries one
// above its pages.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QToolButton;

namespace app {

class TCaptionStrip : public QWidget {
  Q_OBJECT
 public:
  explicit TCaptionStrip(QWidget* parent = nullptr);

  QString Caption() const { return FCaption; }
  void SetCaption(const QString& caption);
  QColor CaptionColor() const { return FColor; }
  void SetCaptionColor(const QColor& color);
  int CaptionIndent() const { return FIndent; }
  void SetCaptionIndent(int pixels);
  QToolButton* CloseButton() const { return FClose; }
  QToolButton* MinimizeButton() const { return FMinimize; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString FCaption;
  QColor FColor;
  int FIndent = 57;
  QToolButton* FClose = nullptr;
  QToolButton* FMinimize = nullptr;
  QPoint FDragOffset;
  bool FDragging = false;
};

}  // namespace app
