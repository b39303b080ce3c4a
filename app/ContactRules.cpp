/*
 * Composes a postal address from search fields and looks up the texts of the question about an
 * address already present, by language.
 */
#include "app/ContactRules.h"

#include "app/Texts.h"

namespace app {

// The values "Acme ", "" and "12 Lane" give "Acme", CR LF, "12 Lane"; an empty field leaves no
// blank line.
QString ComposeAddress(const QStringList& searchFields) {
  QStringList lines;
  for (const QString& field : searchFields) {
    const QString value = field.trimmed();
    if (!value.isEmpty()) lines.push_back(value);
  }
  return lines.join(QStringLiteral("\r\n")).trimmed();
}

// Must use the same trimmed test as ComposeAddress, so that it is true exactly when that returns
// some text.
bool CanComposeAddress(const QStringList& searchFields) {
  for (const QString& field : searchFields)
    if (!field.trimmed().isEmpty()) return true;
  return false;
}

QString AddressPresentInstruction(int language) { return TextIn(DialogTexts(dlgAddressPresent).Instruction, language); }
QString AddressPresentContent(int language) { return TextIn(DialogTexts(dlgAddressPresent).Content, language); }
QString YesText(int language) { return TextIn(DialogTexts(dlgAddressPresent).Button1, language); }
QString NoText(int language) { return TextIn(DialogTexts(dlgAddressPresent).Button2, language); }

}  // namespace app
