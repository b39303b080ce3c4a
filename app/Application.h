// TZindoQApplication: the program's QApplication with its general error
// display. An exception that leaves an event handler (an engine error while a
// list opens, a settings file that cannot be written) reaches the user as one
// message dialog with its text instead of ending the program; the silent abort
// of an operation that a handler has already answered shows nothing.
#pragma once

#include <QApplication>

namespace app {

class TZindoQApplication : public QApplication {
  Q_OBJECT
 public:
  TZindoQApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the message of an error that no handler answered.
void ShowGeneralError(const std::string& message);

}  // namespace app
