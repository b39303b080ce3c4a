// TGlowButton is a flat QToolButton; the style sheets give it its glow. A
// default button watches its window's key presses through an event filter:
// Return or Enter that no widget took (a line edit passes it on, a text edit
// keeps it for a new line) clicks the focused glow button when one has the
// focus, and the default button otherwise, as a dialog's default push button
// does. Only a default button that is shown and enabled reacts, so of the
// default buttons on the pages of a tab widget, the one on the page shown wins.
//
// Invariants: a default button that is shown has its filter on its current
// window and on no other widget; the style sheets see the state as the
// property "default".
#include "app/widgets/GlowButton.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QStyle>

#include "app/widgets/RibbonToolBar.h"

namespace app {

namespace {

// The size of the pictures of the large ribbon buttons.
constexpr int kRibbonIconSize = 32;

class TDefaultKeyFilter : public QObject {
 public:
  explicit TDefaultKeyFilter(TGlowButton* button) : QObject(button), FButton(button) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || watched != FButton->window()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    if (!FButton->isVisible() || !FButton->isEnabled()) return false;
    auto* focused = qobject_cast<TGlowButton*>(FButton->window()->focusWidget());
    TGlowButton* target = focused && focused->isVisible() && focused->isEnabled() ? focused : FButton;
    target->click();
    return true;
  }

 private:
  TGlowButton* FButton;
};

}  // namespace

TGlowButton::TGlowButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setFocusPolicy(Qt::StrongFocus);
  if (qobject_cast<TRibbonToolBar*>(parent)) {
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(kRibbonIconSize, kRibbonIconSize));
  } else {
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  }
}

QSize TGlowButton::sizeHint() const {
  QSize hint = QToolButton::sizeHint();
  if (!text().isEmpty() && toolButtonStyle() != Qt::ToolButtonTextUnderIcon &&
      !qobject_cast<TRibbonToolBar*>(parentWidget()))
    hint.setWidth(qMax(hint.width(), kDialogButtonWidth));
  return hint;
}

void TGlowButton::SetDefault(bool value) {
  if (value == FDefault) return;
  FDefault = value;
  WatchWindow();
  // The sheets draw a default button with a rim of its own.
  style()->unpolish(this);
  style()->polish(this);
  update();
}

bool TGlowButton::event(QEvent* event) {
  // A .ui file's code makes the pages of a tab widget on their own and adds
  // them afterwards, which tells the page but not its buttons; by the time a
  // button is shown its window is the final one.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) WatchWindow();
  return QToolButton::event(event);
}

void TGlowButton::WatchWindow() {
  QWidget* target = FDefault ? window() : nullptr;
  if (target == FWatched) return;
  if (FWatched) FWatched->removeEventFilter(FFilter);
  FWatched = target;
  if (!FWatched) return;
  if (!FFilter) FFilter = new TDefaultKeyFilter(this);
  FWatched->installEventFilter(FFilter);
}

}  // namespace app
