#include "app/Texts.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>

#include "app/Variables.h"
#include "app/widgets/CaptionStrip.h"
#include "app/widgets/Ribbon.h"
#include "app/widgets/RibbonToolBar.h"

namespace app {
namespace {

bool HasTexts(int language) { return language == lnEnglish || language == lnDutch; }

// The tab widget that shows page, and its index there; nullptr when page is no tab.
QTabWidget* TabOf(QWidget& page, int& index) {
  // setupUi puts a tab's page under the tab widget's stacked widget.
  QWidget* stack = page.parentWidget();
  auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
  if (!tabs) return nullptr;
  index = tabs->indexOf(&page);
  return index < 0 ? nullptr : tabs;
}

void SetText(QObject& control, const QString& text) {
  if (auto* action = qobject_cast<QAction*>(&control)) return action->setText(text);
  if (auto* strip = qobject_cast<TCaptionStrip*>(&control)) return strip->SetCaption(text);
  if (auto* ribbon = qobject_cast<TRibbon*>(&control)) return ribbon->SetCaption(text);
  if (auto* bar = qobject_cast<TRibbonToolBar*>(&control)) return bar->SetCaption(text);
  if (auto* group = qobject_cast<QGroupBox*>(&control)) return group->setTitle(text);
  if (auto* button = qobject_cast<QAbstractButton*>(&control)) return button->setText(text);
  if (auto* label = qobject_cast<QLabel*>(&control)) return label->setText(text);
  if (auto* menu = qobject_cast<QMenu*>(&control)) return menu->setTitle(text);
  if (auto* page = qobject_cast<QWidget*>(&control)) {
    int index = -1;
    if (QTabWidget* tabs = TabOf(*page, index)) tabs->setTabText(index, text);
  }
}

}  // namespace

QString TextFor(const TTextRow& row, int language) {
  if (language == lnEnglish) return QString::fromUtf8(row.English);
  if (language == lnDutch) return QString::fromUtf8(row.Dutch ? row.Dutch : row.English);
  return row.Tab ? QStringLiteral(" ") : QString();
}

QString LanguageText(int language, const char* english, const char* dutch) {
  if (!HasTexts(language)) return {};
  return QString::fromUtf8(language == lnDutch ? dutch : english);
}

void ApplyTexts(QWidget& window, const TTextTable& table, int language) {
  for (const TTextRow& row : table) {
    QObject* control = window.objectName() == row.Control ? &window : window.findChild<QObject*>(row.Control);
    if (control) SetText(*control, TextFor(row, language));
  }
}

const TTextTable& MainFormTexts() {
  static const TTextTable table = {
      {"ToolBarPager1", "Zindo", "Zindo"},
      {"Page1", "Address book", "Adresboek"},
      {"btnAddContact", "&Add", "Toevoegen"},
      {"btnEditContact", "&Edit", "Wijzigen"},
      {"btnDeleteContact", "&Delete", "Verwijderen"},
      {"ToolBar1", "Contact", "Contact"},
      {"btnSearchContact", "&Search", "Zoeken"},
      {"btnClearSearchText", "&Clear", "Opheffen"},
      {"ToolBar2", "Search", "Zoeken"},
      {"btnMSWordAddress", "Add&ress", "Adres"},
      {"btnMSWordSalutation", "Sal&utation", "Aanhef"},
      {"btnMSWordBoth", "&Both", "Beide"},
      {"ToolBar3", "MSWord", "MSWord"},
      {"btnExportContact", "E&xport", "Exporteren"},
      {"btnExportSettings", "Se&ttings", "Instellingen"},
      {"ToolBar4", "Export", "Exporteren"},
      {"ToolBar5", "Help", "Help"},
      {"ToolBar6", "About", "About"},
      {"Restore1", "Restore", "Herstellen"},
      {"Exit1", "Exit", "Afsluiten"},
      {"Add1", "Add", "Toevoegen"},
      {"Edit1", "Edit", "Wijzigen"},
      {"Delete1", "Delete", "Verwijderen"},
      {"MSWord1", "Search", "Zoeken"},
      {"CSV1", "CSV (comma-separated values)", nullptr},
      {"XLS1", "XLS (excel spreadsheet)", nullptr},
      {"XML1", "XML (extensible markup language)", nullptr},
      {"HTML1", "HTML (hypertext markup language)", nullptr},
  };
  return table;
}

const TTextTable& ContactTexts() {
  static const TTextTable table = {
      {"ToolBarPager1", "Contact", "Contact"},
      {"OfficePage1", "&Details", "Details", true},
      {"OfficePage2", "&MSWord", "MSWord", true},
      {"GroupBox3", "Search information", "Zoek gegevens"},
      {"Label1", "&Company or Name", "Bedrijf of Naam"},
      {"Label2", "&Street", "Straat"},
      {"Label3", "&Zip Code", "Postcode"},
      {"Label4", "&Place", "Plaats"},
      {"GroupBox4", "Contact information", "Contact informatie"},
      {"Label7", "&Telephone", "Telefoon"},
      {"Label8", "&Fax", "Fax"},
      {"Label9", "M&obile", "Mobiel"},
      {"Label10", "&Internet", "Internet"},
      {"Label11", "&E-mail", "E-mail"},
      {"GroupBox1", "MSWord", "MSWord"},
      {"Label5", "&Address", "Adres"},
      {"GlowButton5", "Copy search information", "Kopieer zoek gegevens"},
      {"Label6", "&Salutation", "Aanhef"},
      {"GroupBox2", "Remarks", "Opmerkingen"},
      {"Label12", "&Text", "Tekst"},
      {"GlowButton1", "Save", "Bewaren"},
      {"GlowButton3", "Save", "Bewaren"},
      {"GlowButton2", "Close", "Sluiten"},
      {"GlowButton4", "Close", "Sluiten"},
  };
  return table;
}

const TTextTable& SearchTexts() {
  static const TTextTable table = {
      {"ToolBarPager1", "Search", "Zoeken"},
      {"OfficePage1", "Search", "Zoeken", true},
      {"GroupBox1", "Search for", "Zoek naar"},
      {"GroupBox2", "Search in", "Zoek in"},
      {"CheckBox1", "&Company or Name", "Bedrijf of Naam"},
      {"CheckBox2", "&Street", "Straat"},
      {"CheckBox3", "&Zip Code", "Postcode"},
      {"CheckBox4", "&Place", "Plaats"},
      {"GlowButton1", "OK", "OK"},
      {"GlowButton2", "Close", "Sluiten"},
  };
  return table;
}

QStringList GridTitles(int language) {
  static const TTextRow titles[] = {
      {"2", "Company or Name", "Bedrijf of Naam"}, {"3", "Street", "Straat"},
      {"4", "Zip Code", "Postcode"},               {"5", "Place", "Plaats"},
      {"6", "Telephone", "Telefoon"},              {"7", "Fax", "Fax"},
      {"8", "Mobile", "Mobiel"},                   {"9", "Internet", "Internet"},
      {"10", "E-mail", "E-mail"},                  {"11", "Remarks", "Remarks"},
      {"12", "Address", "Address"},                {"13", "Salutation", "Aanhef"},
  };
  QStringList list(14);
  for (int i = 0; i < 12; ++i) {
    const QString text = TextFor(titles[i], language);
    list[i + 2] = HasTexts(language) ? text : QStringLiteral(" ");
  }
  return list;
}

}  // namespace app
