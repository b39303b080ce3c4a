// The busy cursor as one entry on Qt's override cursor stack: the flag says
// whether this unit's entry is on it, so Begin pushes at most one and End pops
// only its own.
#include "platform/desktop/BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform {

namespace {

bool busyCursorShown = false;

bool HaveGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

void BeginBusyCursor() {
  if (busyCursorShown || !HaveGuiApplication()) return;
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  busyCursorShown = true;
}

void EndBusyCursor() {
  if (!busyCursorShown) return;
  busyCursorShown = false;
  if (HaveGuiApplication()) QGuiApplication::restoreOverrideCursor();
}

bool BusyCursorShown() { return busyCursorShown; }

}  // namespace platform
