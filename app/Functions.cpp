/*
 * Small helpers shared by the windows: message dialogs, the place of the database, and conversion
 * between Qt text and the address book's windows-1252 bytes. DatabaseFolder builds on
 * ProgramFolder and only picks a path; it creates nothing. ToAnsi refuses text it cannot represent
 * instead of substituting characters, so what is stored can be read back through FromAnsi
 * unchanged.
 */
#include "app/Functions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cstdlib>
#include <filesystem>

#include "platform/core/CodePage.h"
#include "platform/desktop/TaskDialog.h"

namespace app {

int ShowMessageDialog(const QString& title, const QString& instruction, const QString& content, const QString& button1,
                      const QString& button2, TDialogIcon icon, QWidget* parent) {
  platform::TTaskDialogRequest request;
  request.Title = title.toStdString();
  request.Instruction = instruction.toStdString();
  request.Content = content.toStdString();
  // An empty text leaves its button out, so callers with a single choice pass an empty button2.
  if (!button1.isEmpty()) request.Buttons.push_back(button1.toStdString());
  if (!button2.isEmpty()) request.Buttons.push_back(button2.toStdString());
  request.Icon = icon == diQuestion ? platform::TTaskDialogIcon::Question : platform::TTaskDialogIcon::Information;
  return platform::TTaskDialog::Exec(request, parent);
}

int ShowMessageDialog(const std::string& title, const std::string& instruction, const std::string& content,
                      const std::string& button1, const std::string& button2, TDialogIcon icon, QWidget* parent) {
  return ShowMessageDialog(QString::fromStdString(title), QString::fromStdString(instruction),
                           QString::fromStdString(content), QString::fromStdString(button1),
                           QString::fromStdString(button2), icon, parent);
}

// Reads the link to the running executable, so the result does not depend on the current directory
// unless the link cannot be read. It ends in a slash either way, and callers append names
// directly.
std::string ProgramFolder() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "./";
  std::string folder = exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Prefers "database/" beside the program if it is a writable directory, or if it is absent and the
// program folder is writable. A read-only directory, or a plain file of that name, leads to the
// user's data folder instead.
std::string DatabaseFolder() {
  const std::string beside = ProgramFolder() + "database/";
  struct stat info {};
  if (stat(beside.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode) && access(beside.c_str(), W_OK | X_OK) == 0) return beside;
  } else if (access(ProgramFolder().c_str(), W_OK | X_OK) == 0) {
    return beside;
  }
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // An XDG_DATA_HOME that is set but empty counts as unset.
  std::string base = dataHome && *dataHome ? dataHome : QDir::homePath().toStdString() + "/.local/share";
  return base + "/zindo/database/";
}

// Works on single UTF-16 units, each giving one byte: the euro sign U+20AC becomes 0x80. The first
// character without a byte raises EAnsiTextError, and no partial result is returned.
std::string ToAnsi(const QString& text) {
  const platform::TCodePage& codePage = platform::AnsiCodePage();
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text.at(i).unicode();
    if (!codePage.CanEncode(unit)) {
      // Characters above U+FFFF arrive as two surrogates, neither of which can be encoded. They
      // are joined so that the message names the real character, such as U+1F600; a high surrogate
      // at the end of the text is reported alone.
      const char32_t code = QChar::isHighSurrogate(unit) && i + 1 < text.size()
                                ? QChar::surrogateToUcs4(unit, text.at(i + 1).unicode())
                                : unit;
      const QString shown = QString::fromUcs4(&code, 1);
      const QString number = QString::number(static_cast<uint>(code), 16).toUpper().rightJustified(4, '0');
      throw EAnsiTextError(QString("The character \"%1\" (U+%2) cannot be stored: the address book keeps text "
                                   "in the Western European character set (windows-1252).")
                               .arg(shown, number)
                               .toStdString());
    }
    bytes += static_cast<char>(codePage.Encode(unit));
  }
  return bytes;
}

QString FromAnsi(const std::string& bytes) {
  const std::u16string units = platform::AnsiCodePage().ToUtf16(bytes);
  // Passing the length keeps any zero characters inside the text, where a terminated string would
  // stop at the first.
  return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

QString MessageText(const std::string& message) { return FromAnsi(message); }

}  // namespace app
