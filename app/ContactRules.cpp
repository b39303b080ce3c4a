#include "app/ContactRules.h"

#include "app/Texts.h"

namespace app {

QString ComposeAddress(const QStringList& searchFields) {
  QStringList lines;
  for (const QString& field : searchFields) {
    const QString value = field.trimmed();
    if (!value.isEmpty()) lines.push_back(value);
  }
  return lines.join(QStringLiteral("\r\n")).trimmed();
}

bool CanComposeAddress(const QStringList& searchFields) {
  for (const QString& field : searchFields)
    if (!field.trimmed().isEmpty()) return true;
  return false;
}

QString AddressPresentInstruction(int language) { return LanguageText(language, "Address present.", "Adres aanwezig."); }
QString AddressPresentContent(int language) {
  return LanguageText(language, "Do you want to proceed anyway?", "Wilt u doorgaan?");
}
QString YesText(int language) { return LanguageText(language, "Yes", "Ja"); }
QString NoText(int language) { return LanguageText(language, "No", "Nee"); }

}  // namespace app
