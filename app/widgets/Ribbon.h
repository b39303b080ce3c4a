// TRibbon: the main window's ribbon: a caption strip (the window's title bar)
// above a row of page tabs and the tool bars of the current page. In the .ui
// file it is a container holding a TCaptionStrip named "CaptionStrip" and a
// QTabWidget named "RibbonPages" whose tabs are the pages ("Page1", ...); the
// ribbon finds them by name when it is polished (Attach) and forwards the
// caption. A page whose tab is hidden (SetPageVisible) can never be chosen.
// The ribbon cannot be collapsed: it has no collapse action, so a double click
// on a tab only selects it. A TShapeButton that is a direct child and not in
// the ribbon's layout is kept over the top left corner.
#pragma once

#include <QString>
#include <QWidget>

class QTabWidget;

namespace app {

class TCaptionStrip;
class TShapeButton;

class TRibbon : public QWidget {
  Q_OBJECT
 public:
  explicit TRibbon(QWidget* parent = nullptr);

  // Finds CaptionStrip and RibbonPages among the children (after setupUi).
  void Attach();
  TCaptionStrip* Strip() const { return FStrip; }
  QTabWidget* Pages() const { return FPages; }
  QString Caption() const;
  void SetCaption(const QString& caption);
  void SetPageVisible(int index, bool visible);
  int ActivePageIndex() const;

 signals:
  void PageChanged(int index);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PagesCurrentChanged(int index);
  int FirstVisiblePage() const;
  void PlaceShapeButton();

  TCaptionStrip* FStrip = nullptr;
  QTabWidget* FPages = nullptr;
  TShapeButton* FShape = nullptr;
  int FLastIndex = -1;
};

}  // namespace app
