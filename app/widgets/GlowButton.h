// TGlowButton: the program's push button: a flat tool button whose face lights
// up under the mouse (the style sheets draw the glow through :hover). On a
// ribbon it shows its icon above its text; in a dialog, the text beside a small
// icon or alone. It can be a dialog's default button (SetDefault: Enter clicks
// it) and a dialog's cancel button (Escape closes the dialog anyway).
// An ampersand in the text marks the accelerator, as for every Qt button.
// Made with a TRibbonToolBar as parent it starts as a large ribbon button
// (32-pixel icon above the text); the .ui file's own settings come after.
#pragma once

#include <QPointer>
#include <QToolButton>

namespace app {

class TGlowButton : public QToolButton {
  Q_OBJECT
  Q_PROPERTY(bool default READ IsDefault WRITE SetDefault)
 public:
  explicit TGlowButton(QWidget* parent = nullptr);
  bool IsDefault() const { return FDefault; }
  void SetDefault(bool value);
  // A dialog button with text is never narrower than kDialogButtonWidth, so
  // that "OK" and "Close" stand as a pair; ribbon and picture-only buttons
  // take what their content needs.
  QSize sizeHint() const override;
  static constexpr int kDialogButtonWidth = 75;

 protected:
  bool event(QEvent* event) override;

 private:
  void WatchWindow();

  bool FDefault = false;
  QObject* FFilter = nullptr;  // owned as a child; made when first default
  QPointer<QWidget> FWatched;  // the window whose keys the filter sees
};

}  // namespace app
