/*
 * Passes each event on to Qt and turns a standard exception that escapes a handler into a message
 * dialog, after which the event counts as not handled.
 */
#include "app/Application.h"

#include "app/Functions.h"
#include "app/Variables.h"
#include "framework/DatabaseError.h"
#include "platform/desktop/BusyCursor.h"

namespace app {

TZindoQApplication::TZindoQApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TZindoQApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const framework::EAbort&) {
    return false;
  } catch (const std::exception& error) {
    ShowGeneralError(error.what());
    return false;
  }
}

void ShowGeneralError(const std::string& message) {
  // A failed operation may have left the busy cursor on, so it ends before the dialog waits.
  platform::EndBusyCursor();
  ShowMessageDialog(QString(kDialogTitle), MessageText(message), QString(), QStringLiteral("OK"), QString(),
                    diInformation, QApplication::activeWindow());
}

}  // namespace app
