// The small routines every window of the program shares: the message dialog,
// the folders the program works in, and the conversions between the Qt strings
// of the windows and the windows-1252 bytes the database keeps.
#pragma once

#include <QString>
#include <stdexcept>
#include <string>

class QWidget;

namespace app {

enum TDialogIcon { diInformation, diQuestion };
// The buttons' numbers: button 1 is 100, button 2 is 101.
inline constexpr int kDialogButton1 = 100;
inline constexpr int kDialogButton2 = 101;

// The program's message dialog: title, instruction, content, up to two
// command-link buttons (an empty text adds none); returns the number of the
// button that closed it, anything else for a dialog closed otherwise.
int ShowMessageDialog(const QString& title, const QString& instruction, const QString& content, const QString& button1,
                      const QString& button2, TDialogIcon icon, QWidget* parent = nullptr);
// The same with UTF-8 texts, for the engine's messages.
int ShowMessageDialog(const std::string& title, const std::string& instruction, const std::string& content,
                      const std::string& button1, const std::string& button2, TDialogIcon icon,
                      QWidget* parent = nullptr);

// The folder of the running program file (of /proc/self/exe), ending in "/".
std::string ProgramFolder();
// Where the database lives: "database" beside the program when that folder is
// writable (or can be made there), else $XDG_DATA_HOME/zindo/database; ends in "/".
std::string DatabaseFolder();

// A text that the windows-1252 code page cannot hold.
class EAnsiTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The windows-1252 bytes of text; raises EAnsiTextError naming the first
// character that has no byte there (never stores it as "?").
std::string ToAnsi(const QString& text);
QString FromAnsi(const std::string& bytes);
// The engine's messages are windows-1252 too.
QString MessageText(const std::string& message);

}  // namespace app
