/*
 * Holds the wording of the windows, the contact grid and the message dialogs, and hands it out as
 * Qt strings. A wording is an array of UTF-8 pointers in language order; TextIn turns it and a
 * language number into a QString, and everything but LanguageText goes through it. For a window,
 * ApplyTexts walks the rows of its table, finds each control by object name and passes the text to
 * SetText, which picks the setter by the kind of control. Dialog wordings are instead looked up by
 * their position in the TDialog enumeration. Neither the column order nor the dialog order is
 * checked by the compiler, so both have to be kept by hand.
 */
#include "app/Texts.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>

#include "app/widgets/CaptionStrip.h"
#include "app/widgets/Ribbon.h"
#include "app/widgets/RibbonToolBar.h"

namespace app {
namespace {

// The tab widget that shows page, and its index there; nullptr when page is no tab.
QTabWidget* TabOf(QWidget& page, int& index) {
  // setupUi puts a tab's page under the tab widget's stacked widget.
  QWidget* stack = page.parentWidget();
  // Climbs two levels, from page to its stack and from there to the tab widget. A page without a
  // parent, or one whose grandparent is of another kind, ends up as nullptr.
  auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
  if (!tabs) return nullptr;
  index = tabs->indexOf(&page);
  // indexOf gives -1 for a widget that is no tab, and index then keeps that -1. Callers therefore
  // have to test the returned pointer before they use index.
  return index < 0 ? nullptr : tabs;
}

// The first cast that succeeds decides, and its return ends the chain. The plain QWidget test must
// stay last: group boxes, buttons, labels, menus and drop-down lists are widgets too, and would
// otherwise be treated as tab pages and keep their old text. An object of no listed kind is left
// unchanged without any notice, so a new kind of control needs its own line above the QWidget
// test.
void SetText(QObject& control, const QString& text) {
  if (auto* action = qobject_cast<QAction*>(&control)) return action->setText(text);
  // The program's own widgets are tried before the Qt classes, so their SetCaption is used even if
  // such a widget also counts as one of the kinds below.
  if (auto* strip = qobject_cast<TCaptionStrip*>(&control)) return strip->SetCaption(text);
  if (auto* ribbon = qobject_cast<TRibbon*>(&control)) return ribbon->SetCaption(text);
  if (auto* bar = qobject_cast<TRibbonToolBar*>(&control)) return bar->SetCaption(text);
  if (auto* group = qobject_cast<QGroupBox*>(&control)) return group->setTitle(text);
  // The base class covers push buttons, tool buttons and check boxes alike. Qt takes the shortcut
  // from the ampersand and replaces it with every setText: going from "&Street" to "&Calle" moves
  // it from Alt+S to Alt+C, and the Dutch "Straat" removes it.
  if (auto* button = qobject_cast<QAbstractButton*>(&control)) return button->setText(text);
  // Qt treats the ampersand of a label as an accelerator only when the label has a buddy; without
  // one the character itself is shown. A label whose row contains an ampersand therefore needs its
  // buddy set.
  if (auto* label = qobject_cast<QLabel*>(&control)) return label->setText(text);
  if (auto* menu = qobject_cast<QMenu*>(&control)) return menu->setTitle(text);
  // A drop-down list's table row is its first entry; the others are the same in every language.
  if (auto* list = qobject_cast<QComboBox*>(&control)) return list->count() > 0 ? list->setItemText(0, text) : void();
  if (auto* page = qobject_cast<QWidget*>(&control)) {
    int index = -1;
    // The caption belongs to the tab widget, not to the page, hence the way through TabOf. A
    // widget that is no tab page is left alone.
    if (QTabWidget* tabs = TabOf(*page, index)) tabs->setTabText(index, text);
  }
}

// The same text in every language (names, formats, "OK").
constexpr TLanguageTexts Same(const char* text) { return {text, text, text, text, text}; }

// Texts the main window and the dialogs share.
constexpr TLanguageTexts kClose = {"Close", "Cerrar", "Schließen", "Fermer", "Sluiten"};
// Spanish has its own word here, which is why this is not built with Same.
constexpr TLanguageTexts kOk = {"OK", "Aceptar", "OK", "OK", "OK"};
// Shared by the CSV1 row of the main window and the GroupBox3 row of the export window, so a
// change shows in both. The nullptr in the Dutch column makes TextIn use the English text.
constexpr TLanguageTexts kCsv = {"CSV (comma-separated values)", "CSV (valores separados por comas)",
                                 "CSV (kommagetrennte Werte)", "CSV (valeurs séparées par des virgules)", nullptr};

}  // namespace

// Language numbers start at 1 and array positions at 0, so 3 becomes index 2, German. Numbers
// outside the range, such as 0, -1 or 6, become index 0, so a bad stored setting still gives
// English instead of reading outside the array.
QString TextIn(const TLanguageTexts& texts, int language) {
  const int index = language >= 1 && language <= kLanguageCount ? language - 1 : 0;
  // The fallback works for each text on its own: kCsv in Dutch (5) finds nullptr at index 4 and
  // takes texts[0], while the rows around it stay Dutch.
  const char* text = texts[static_cast<size_t>(index)] ? texts[static_cast<size_t>(index)] : texts[0];
  // The literals must be compiled to UTF-8 bytes, or letters such as the ones in "Schließen" come
  // out wrong. If the English column is nullptr as well, the result is an empty string and no null
  // pointer is read.
  return QString::fromUtf8(text ? text : "");
}

QString TextFor(const TTextRow& row, int language) { return TextIn(row.Texts, language); }

// The 5 is the number of Dutch, not the number of languages, although both are 5 now; it must stay
// 5 when a language is added after Dutch. Unlike TextIn, this has no fallback: a nullptr for dutch
// gives an empty string, not the English text.
QString LanguageText(int language, const char* english, const char* dutch) {
  return QString::fromUtf8(language == 5 ? dutch : english);
}

// Only sets texts, so it can be run again on an open window whenever the language changes. Rows
// are applied from top to bottom; if a name stood in the table twice, the later row would win. A
// name that matches no control is skipped silently, so a misspelt one shows up only as a caption
// that never changes.
void ApplyTexts(QWidget& window, const TTextTable& table, int language) {
  for (const TTextRow& row : table) {
    // findChild looks at descendants only, so the window's own name is compared separately. The
    // search covers all levels and returns a single match, which means that object names must be
    // unique within a window.
    QObject* control = window.objectName() == row.Control ? &window : window.findChild<QObject*>(row.Control);
    if (control) SetText(*control, TextFor(row, language));
  }
}

//                     English                 Spanish                 German               French                Dutch
const TTextTable& MainFormTexts() {
  // Built at the first call and kept until the program ends, so references and pointers to it stay
  // valid. It holds all languages at once; a change of language needs no new table. Within one
  // language the ten btn rows use ten different accelerator letters, as two buttons with the same
  // letter would compete for it: "Add&ress" takes R because "&Add" has A, and "Sal&utation" takes
  // U because "&Search" has S. Check the whole column before changing a letter.
  static const TTextTable table = {
      {"ToolBarPager1", Same("Zindo")},
      {"Page1", {"Address book", "Libreta de direcciones", "Adressbuch", "Carnet d'adresses", "Adresboek"}},
      {"btnAddContact", {"&Add", "&Añadir", "&Neu", "&Ajouter", "Toevoegen"}},
      {"btnEditContact", {"&Edit", "&Editar", "&Ändern", "&Modifier", "Wijzigen"}},
      {"btnDeleteContact", {"&Delete", "E&liminar", "&Löschen", "&Supprimer", "Verwijderen"}},
      {"ToolBar1", {"Contact", "Contacto", "Kontakt", "Contact", "Contact"}},
      {"btnSearchContact", {"&Search", "&Buscar", "&Suchen", "&Chercher", "Zoeken"}},
      {"btnClearSearchText", {"&Clear", "&Quitar", "&Aufheben", "&Effacer", "Opheffen"}},
      {"ToolBar2", {"Search", "Búsqueda", "Suche", "Recherche", "Zoeken"}},
      {"btnMSWordAddress", {"Add&ress", "&Dirección", "Ad&resse", "A&dresse", "Adres"}},
      {"btnMSWordSalutation", {"Sal&utation", "&Saludo", "Anre&de", "&Formule", "Aanhef"}},
      {"btnMSWordBoth", {"&Both", "A&mbos", "&Beides", "&Les deux", "Beide"}},
      {"ToolBar3", Same("MSWord")},
      {"btnExportContact", {"E&xport", "E&xportar", "E&xport", "E&xporter", "Exporteren"}},
      {"btnExportSettings", {"Se&ttings", "Ajus&tes", "Op&tionen", "&Options", "Instellingen"}},
      {"ToolBar4", {"Export", "Exportar", "Export", "Exporter", "Exporteren"}},
      {"ToolBar5", {"Help", "Ayuda", "Hilfe", "Aide", "Help"}},
      {"ToolBar6", {"About", "Acerca de", "Info", "À propos", "About"}},
      // The application menu behind the circular button.
      {"StyleMenu", {"Style", "Estilo", "Stil", "Style", "Stijl"}},
      {"StyleChoice1", Same("Office2003 Blue")},
      {"StyleChoice2", Same("Office2003 Olive")},
      {"StyleChoice3", Same("Office2003 Silver")},
      {"StyleChoice4", Same("Office2007 Luna")},
      {"StyleChoice5", Same("Office2007 Obsidian")},
      {"StyleChoice6", Same("Office2007 Silver")},
      {"LanguageMenu", {"Language", "Idioma", "Sprache", "Langue", "Taal"}},
      {"LanguageChoice1", {"English", "Inglés", "Englisch", "Anglais", "Engels"}},
      {"LanguageChoice2", {"Spanish", "Español", "Spanisch", "Espagnol", "Spaans"}},
      {"LanguageChoice3", {"German", "Alemán", "Deutsch", "Allemand", "Duits"}},
      {"LanguageChoice4", {"French", "Francés", "Französisch", "Français", "Frans"}},
      {"LanguageChoice5", {"Dutch", "Neerlandés", "Niederländisch", "Néerlandais", "Nederlands"}},
      {"HotkeyMenu", {"Hotkey", "Tecla rápida", "Tastenkürzel", "Raccourci clavier", "Sneltoets"}},
      {"HotkeyChoice1", Same("CTRL + ALT + Z")},
      {"HotkeyChoice2", Same("CTRL + SHIFT + Z")},
      {"HotkeyChoice3", Same("ALT + SHIFT + Z")},
      {"HotkeyChoice4", Same("CTRL + Z")},
      {"HotkeyChoice5", Same("ALT + Z")},
      {"HotkeyChoice6", Same("WIN + Z")},
      {"CloseMenuButton", {"Close menu", "Cerrar menú", "Menü schließen", "Fermer le menu", "Sluit menu"}},
      {"Restore1", {"Restore", "Restaurar", "Wiederherstellen", "Restaurer", "Herstellen"}},
      {"Exit1", {"Exit", "Salir", "Beenden", "Quitter", "Afsluiten"}},
      {"Add1", {"Add", "Añadir", "Hinzufügen", "Ajouter", "Toevoegen"}},
      {"Edit1", {"Edit", "Editar", "Bearbeiten", "Modifier", "Wijzigen"}},
      {"Delete1", {"Delete", "Eliminar", "Löschen", "Supprimer", "Verwijderen"}},
      {"MSWord1", {"Search", "Buscar", "Suchen", "Rechercher", "Zoeken"}},
      {"CSV1", kCsv},
      {"XLS1",
       {"XLS (excel spreadsheet)", "XLS (hoja de cálculo de Excel)", "XLS (Excel-Tabelle)",
        "XLS (feuille de calcul Excel)", nullptr}},
      {"XML1",
       {"XML (extensible markup language)", "XML (lenguaje de marcado extensible)",
        "XML (erweiterbare Auszeichnungssprache)", "XML (langage de balisage extensible)", nullptr}},
      {"HTML1",
       {"HTML (hypertext markup language)", "HTML (lenguaje de marcado de hipertexto)",
        "HTML (Hypertext-Auszeichnungssprache)", "HTML (langage de balisage hypertexte)", nullptr}},
  };
  return table;
}

// Object names repeat between the tables: GroupBox1 is "MSWord" here but "Search for" in
// SearchTexts. A table must therefore be applied only to its own window, since a wrong pairing
// would set wrong captions without any error. The Save wording stands in two rows, GlowButton1 and
// GlowButton3, which have to be changed together. In English "M&obile" uses O because the
// "&MSWord" page has M.
const TTextTable& ContactTexts() {
  static const TTextTable table = {
      {"ToolBarPager1", {"Contact", "Contacto", "Kontakt", "Contact", "Contact"}},
      {"OfficePage1", {"&Details", "&Detalles", "&Details", "&Détails", "Details"}},
      {"OfficePage2", {"&MSWord", "&MSWord", "&MSWord", "&MSWord", "MSWord"}},
      {"GroupBox3",
       {"Search information", "Datos de búsqueda", "Suchangaben", "Données de recherche", "Zoek gegevens"}},
      {"Label1", {"&Company or Name", "&Empresa o nombre", "&Firma oder Name", "&Société ou nom", "Bedrijf of Naam"}},
      {"Label2", {"&Street", "&Calle", "&Straße", "&Rue", "Straat"}},
      {"Label3", {"&Zip Code", "Código &postal", "&Postleitzahl", "Code &postal", "Postcode"}},
      {"Label4", {"&Place", "&Localidad", "&Ort", "&Localité", "Plaats"}},
      {"GroupBox4",
       {"Contact information", "Datos de contacto", "Kontaktangaben", "Coordonnées", "Contact informatie"}},
      {"Label7", {"&Telephone", "&Teléfono", "&Telefon", "&Téléphone", "Telefoon"}},
      {"Label8", {"&Fax", "&Fax", "F&ax", "&Fax", "Fax"}},
      {"Label9", {"M&obile", "&Móvil", "&Mobil", "P&ortable", "Mobiel"}},
      {"Label10", {"&Internet", "&Internet", "&Internet", "&Internet", "Internet"}},
      {"Label11", {"&E-mail", "C&orreo electrónico", "&E-Mail", "&E-mail", "E-mail"}},
      {"GroupBox1", Same("MSWord")},
      {"Label5", {"&Address", "&Dirección", "&Adresse", "&Adresse", "Adres"}},
      {"GlowButton5",
       {"Copy search information", "Copiar datos de búsqueda", "Suchangaben übernehmen",
        "Copier les données de recherche", "Kopieer zoek gegevens"}},
      {"Label6", {"&Salutation", "&Saludo", "A&nrede", "&Formule d'appel", "Aanhef"}},
      {"GroupBox2", {"Remarks", "Observaciones", "Bemerkungen", "Remarques", "Opmerkingen"}},
      {"Label12", {"&Text", "&Texto", "&Text", "&Texte", "Tekst"}},
      {"GlowButton1", {"Save", "Guardar", "Speichern", "Enregistrer", "Bewaren"}},
      {"GlowButton3", {"Save", "Guardar", "Speichern", "Enregistrer", "Bewaren"}},
      {"GlowButton2", kClose},
      {"GlowButton4", kClose},
  };
  return table;
}

// CheckBox1 to CheckBox4 repeat the wordings and accelerators of Label1 to Label4 in ContactTexts,
// and GridTitles has them a third time without ampersands. They are separate copies, so renaming a
// field means changing all three places.
const TTextTable& SearchTexts() {
  static const TTextTable table = {
      {"ToolBarPager1", {"Search", "Buscar", "Suchen", "Rechercher", "Zoeken"}},
      {"OfficePage1", {"Search", "Buscar", "Suchen", "Rechercher", "Zoeken"}},
      {"GroupBox1", {"Search for", "Buscar el texto", "Suchen nach", "Rechercher le texte", "Zoek naar"}},
      {"GroupBox2", {"Search in", "Buscar en", "Suchen in", "Rechercher dans", "Zoek in"}},
      {"CheckBox1",
       {"&Company or Name", "&Empresa o nombre", "&Firma oder Name", "&Société ou nom", "Bedrijf of Naam"}},
      {"CheckBox2", {"&Street", "&Calle", "&Straße", "&Rue", "Straat"}},
      {"CheckBox3", {"&Zip Code", "Código &postal", "&Postleitzahl", "Code &postal", "Postcode"}},
      {"CheckBox4", {"&Place", "&Localidad", "&Ort", "&Localité", "Plaats"}},
      {"GlowButton1", kOk},
      {"GlowButton2", kClose},
  };
  return table;
}

// The ComboBox1 row replaces only entry 0 of the list, so the list must have its entries before
// ApplyTexts runs; an empty list is skipped and would keep its untranslated first entry when
// filled later. Accelerators are chosen across all the group boxes: "Al&ways quote cells" uses W
// because "&Add header information" has A, and the French "Re&marques" uses M because "Données de
// &recherche" has R.
const TTextTable& ExportTexts() {
  static const TTextTable table = {
      {"ToolBarPager1", {"Export", "Exportar", "Export", "Exporter", "Exporteren"}},
      {"OfficePage1", {"Settings", "Configuración", "Einstellungen", "Paramètres", "Instellingen"}},
      {"GroupBox1", {"Export", "Exportar", "Exportieren", "Exporter", "Exporteren van"}},
      {"CheckBox1",
       {"&Search information", "Datos de &búsqueda", "&Suchangaben", "Données de &recherche", "Zoek gegevens"}},
      {"CheckBox2",
       {"&Contact information", "Datos de &contacto", "&Kontaktangaben", "&Coordonnées", "Contact informatie"}},
      {"CheckBox3", {"&Remarks", "&Observaciones", "&Bemerkungen", "Re&marques", "Opmerkingen"}},
      {"CheckBox4",
       {"&MSWord (address + salutation)", "&MSWord (dirección + saludo)", "&MSWord (Adresse + Anrede)",
        "MS&Word (adresse + formule d'appel)", "MSWord (adres + aanhef)"}},
      {"GroupBox2",
       {"Common settings", "Configuración general", "Allgemeine Einstellungen", "Paramètres communs",
        "Algemene instellingen"}},
      {"CheckBox5",
       {"&Add header information", "&Añadir fila de títulos", "&Titelzeile hinzufügen", "&Ajouter la ligne d'en-tête",
        "Toevoegen titel informatie"}},
      {"GroupBox3", kCsv},
      {"Label1", {"&Delimiter", "&Separador", "Trenn&zeichen", "&Délimiteur", "Scheidingsteken"}},
      {"ComboBox1", {"Automatic", "Automático", "Automatisch", "Automatique", "Automatisch"}},
      {"CheckBox6",
       {"&Quote empty cells", "Entrecomillar celdas &vacías", "&Leere Zellen in Anführungszeichen",
        "Guillemets autour des cellules &vides", "Voeg quotes toe aan lege cellen"}},
      {"CheckBox7",
       {"Al&ways quote cells", "Entrecomillar siempre las c&eldas", "Zellen &immer in Anführungszeichen",
        "&Toujours mettre des guillemets", "Quote alle cellen"}},
      {"GlowButton1", kOk},
      {"GlowButton2", kClose},
  };
  return table;
}

// Letters are chosen per language, not copied from the English: the export page has E in English,
// but X in German, where "&Erste Schritte" already uses E.
const TTextTable& HelpTexts() {
  static const TTextTable table = {
      {"ToolBarPager1", {"Help", "Ayuda", "Hilfe", "Aide", "Help"}},
      {"OfficePage1", {"&Getting started", "&Primeros pasos", "&Erste Schritte", "&Premiers pas", "Getting started"}},
      {"OfficePage2", {"&Contact", "&Contacto", "&Kontakt", "&Contact", "Contact"}},
      {"OfficePage3", {"&Search", "&Buscar", "&Suchen", "&Recherche", "Zoeken"}},
      {"OfficePage4", {"&MSWord", "&MSWord", "&MSWord", "&MSWord", "MSWord"}},
      {"OfficePage5", {"&Export", "&Exportar", "E&xportieren", "E&xporter", "Exporteren"}},
      {"GlowButton1", kClose},
  };
  return table;
}

// Each call makes a new vector, but the pointers in it lead to the static tables and stay valid
// after the vector is gone. The first call builds whichever tables do not exist yet. The list is
// kept by hand, so a new window's table has to be added here to be included.
std::vector<std::pair<const char*, const TTextTable*>> WindowTextTables() {
  return {{"TfrmMainForm", &MainFormTexts()},
          {"TfrmContact", &ContactTexts()},
          {"TfrmSearch", &SearchTexts()},
          {"TfrmExport", &ExportTexts()},
          {"TfrmHelp", &HelpTexts()}};
}

// Titles start at column 2, so the twelve entries fill columns 2 to 13: titles[0], the company or
// name, goes to list[2] and titles[11], the salutation, to list[13]. The order of the entries is
// thus the order of the grid's columns.
QStringList GridTitles(int language) {
  static const TLanguageTexts titles[] = {
      {"Company or Name", "Empresa o nombre", "Firma oder Name", "Société ou nom", "Bedrijf of Naam"},
      {"Street", "Calle", "Straße", "Rue", "Straat"},
      {"Zip Code", "Código postal", "Postleitzahl", "Code postal", "Postcode"},
      {"Place", "Localidad", "Ort", "Localité", "Plaats"},
      {"Telephone", "Teléfono", "Telefon", "Téléphone", "Telefoon"},
      Same("Fax"),
      {"Mobile", "Móvil", "Mobil", "Portable", "Mobiel"},
      Same("Internet"),
      {"E-mail", "Correo electrónico", "E-Mail", "E-mail", "E-mail"},
      // "Remarks" and "Address" stay English in Dutch.
      {"Remarks", "Observaciones", "Bemerkungen", "Remarques", "Remarks"},
      {"Address", "Dirección", "Adresse", "Adresse", "Address"},
      {"Salutation", "Saludo", "Anrede", "Formule d'appel", "Aanhef"},
  };
  // Created at full length with empty strings, because the loop assigns by index and does not
  // append. The 14 is the 12 titles plus the two untitled columns; a further title changes the
  // array, this 14 and the 12 in the loop together.
  QStringList list(14);
  for (int i = 0; i < 12; ++i) list[i + 2] = TextIn(titles[i], language);
  return list;
}

// Resolves all four texts at once for one language; the result is a copy that does not follow a
// later change of language. Placeholders such as the %1 and %2 of dlgXlsTooLong are still in the
// returned content, and the caller has to fill them in.
TDialogTextsIn DialogTextsIn(const TDialogTexts& texts, int language) {
  return {TextIn(texts.Instruction, language), TextIn(texts.Content, language), TextIn(texts.Button1, language),
          TextIn(texts.Button2, language)};
}

namespace {

constexpr TLanguageTexts kNone = Same("");
constexpr TLanguageTexts kYes = {"Yes", "Sí", "Ja", "Oui", "Ja"};
constexpr TLanguageTexts kNo = {"No", "No", "Nein", "Non", "Nee"};
// The Dutch edit questions keep the English buttons.
constexpr TLanguageTexts kYesEdit = {"Yes", "Sí", "Ja", "Oui", "Yes"};
constexpr TLanguageTexts kNoEdit = {"No", "No", "Nein", "Non", "No"};
// Used by dlgDeleteDeleted and dlgEditModified. dlgDeleteModified has its own longer wording,
// because there the record still exists and the user is told how to delete it after the refresh.
constexpr TLanguageTexts kRefreshed = {"The table will now be refreshed.", "La tabla se actualizará ahora.",
                                       "Die Tabelle wird jetzt aktualisiert.",
                                       "La table va maintenant être actualisée.", "De tabel wordt nu geupdate."};
// The question of both delete lock dialogs, for the table and for the record. Their instruction
// says what is locked, so this text must fit either case.
constexpr TLanguageTexts kDeleteAgain = {"Do you want to try to delete this record again?",
                                         "¿Desea intentar eliminar este registro de nuevo?",
                                         "Möchten Sie erneut versuchen, diesen Datensatz zu löschen?",
                                         "Voulez-vous essayer à nouveau de supprimer cet enregistrement ?",
                                         "Wilt u opnieuw proberen het record te verwijderen?"};
// Does for the two edit lock dialogs what kDeleteAgain does for the delete ones. It is used with
// kYesEdit and kNoEdit, so the Dutch question appears with "Yes" and "No".
constexpr TLanguageTexts kTryAgain = {"Do you want to try again?", "¿Desea intentarlo de nuevo?",
                                      "Möchten Sie es erneut versuchen?", "Voulez-vous réessayer ?",
                                      "Wilt u het opnieuw proberen?"};

// Indexed by TDialog, so the entries must stand in exactly the order of the enumeration; the names
// in the comments are not checked. dlgRepair, for example, has the value 8 and must be the ninth
// entry, and one inserted too early shifts all later dialogs to the wrong text. An entry too many
// does not compile, but a missing one does: the last element is then filled with null pointers and
// its dialog has no text. In a question, Button1 has to be the consenting answer.
const TDialogTexts kDialogs[dlgCount] = {
    // dlgDeleteContact
    {{"Delete", "Eliminar", "Löschen", "Supprimer", "Verwijderen"},
     {"Are you sure you want to delete this contact?", "¿Seguro que desea eliminar este contacto?",
      "Möchten Sie diesen Kontakt wirklich löschen?", "Voulez-vous vraiment supprimer ce contact ?",
      "Weet u zeker dat u dit adres wilt verwijderen?"},
     {"Delete contact", "Eliminar contacto", "Kontakt löschen", "Supprimer le contact", "Verwijder adres"},
     {"Don't delete contact", "No eliminar contacto", "Kontakt nicht löschen", "Ne pas supprimer le contact",
      "Adres niet verwijderen"}},
    // dlgDeleteTableLocked
    {{"The table is locked.", "La tabla está bloqueada.", "Die Tabelle ist gesperrt.", "La table est verrouillée.",
      "De tabel is gelocked."},
     kDeleteAgain,
     kYes,
     kNo},
    // dlgDeleteRecordLocked
    {{"The record is locked.", "El registro está bloqueado.", "Der Datensatz ist gesperrt.",
      "L'enregistrement est verrouillé.", "Het record is gelocked."},
     kDeleteAgain,
     kYes,
     kNo},
    // dlgDeleteDeleted
    {{"The record you are trying to delete has been deleted by another user.",
      "El registro que intenta eliminar ha sido eliminado por otro usuario.",
      "Der Datensatz, den Sie löschen möchten, wurde von einem anderen Benutzer gelöscht.",
      "L'enregistrement que vous essayez de supprimer a été supprimé par un autre utilisateur.",
      "Het record dat u probeert te verwijderen is reeds verwijderd door een andere gebruiker."},
     kRefreshed,
     kOk,
     kNone},
    // dlgDeleteModified
    {{"The record you are trying to delete has been modified by another user.",
      "El registro que intenta eliminar ha sido modificado por otro usuario.",
      "Der Datensatz, den Sie löschen möchten, wurde von einem anderen Benutzer geändert.",
      "L'enregistrement que vous essayez de supprimer a été modifié par un autre utilisateur.",
      "Het record dat u probeert te verwijderen is gewijzigend door een andere gebruiker."},
     {"The table will now be refreshed. If you want to delete this record, try again.",
      "La tabla se actualizará ahora. Si desea eliminar este registro, inténtelo de nuevo.",
      "Die Tabelle wird jetzt aktualisiert. Wenn Sie diesen Datensatz löschen möchten, versuchen Sie es erneut.",
      "La table va maintenant être actualisée. Si vous voulez supprimer cet enregistrement, réessayez.",
      "De tabel wordt nu geupdate. Als u dit record wilt verwijderen, probeer het dan opnieuw."},
     kOk,
     kNone},
    // dlgEditTableLocked
    {{"The table you are trying to edit is locked.", "La tabla que intenta modificar está bloqueada.",
      "Die Tabelle, die Sie bearbeiten möchten, ist gesperrt.",
      "La table que vous essayez de modifier est verrouillée.", "De tabel die u wilt wijzigen is gelocked."},
     kTryAgain,
     kYesEdit,
     kNoEdit},
    // dlgEditRecordLocked
    {{"The record you are trying to edit is locked.", "El registro que intenta modificar está bloqueado.",
      "Der Datensatz, den Sie bearbeiten möchten, ist gesperrt.",
      "L'enregistrement que vous essayez de modifier est verrouillé.", "Het record dat u wilt wijzigen is gelocked."},
     kTryAgain,
     kYesEdit,
     kNoEdit},
    // dlgEditModified
    {{"The record you are trying to edit has been modified by another user.",
      "El registro que intenta modificar ha sido modificado por otro usuario.",
      "Der Datensatz, den Sie bearbeiten möchten, wurde von einem anderen Benutzer geändert.",
      "L'enregistrement que vous essayez de modifier a été modifié par un autre utilisateur.",
      "Het record dat u probeert te wijzigen is gewijzigd door een andere gebruiker."},
     kRefreshed,
     kOk,
     kNone},
    // dlgRepair
    {{"Database file was not correctly closed last time.",
      "El archivo de la base de datos no se cerró correctamente la última vez.",
      "Die Datenbankdatei wurde beim letzten Mal nicht korrekt geschlossen.",
      "Le fichier de la base de données n'a pas été fermé correctement la dernière fois.",
      "Het databasebestand is de vorige keer niet correct afgesloten."},
     {"Do you want to repair it?", "¿Desea repararlo?", "Möchten Sie sie reparieren?", "Voulez-vous le réparer ?",
      "Wilt u het herstellen?"},
     kYes,
     kNo},
    // dlgAddressPresent
    {{"Address present.", "Ya hay una dirección.", "Adresse vorhanden.", "Adresse présente.", "Adres aanwezig."},
     {"Do you want to proceed anyway?", "¿Desea continuar de todos modos?", "Möchten Sie trotzdem fortfahren?",
      "Voulez-vous continuer quand même ?", "Wilt u doorgaan?"},
     kYes,
     kNo},
    // dlgHotKeyUnregister
    {Same("UnregisterHotKey"),
     {"Cannot unregister current hotkey.", "No se puede anular el registro de la tecla rápida actual.",
      "Das aktuelle Tastenkürzel kann nicht freigegeben werden.", "Impossible de libérer le raccourci clavier actuel.",
      "Kan de sneltoets niet deregistreren."},
     kOk,
     kNone},
    // dlgHotKeyRegister
    {Same("RegisterHotKey"),
     {"Cannot register hotkey.", "No se puede registrar la tecla rápida.",
      "Das Tastenkürzel kann nicht registriert werden.", "Impossible d'enregistrer le raccourci clavier.",
      "Kan de sneltoets niet registreren."},
     kOk,
     kNone},
    // dlgXlsTooLong
    {{"The list is too long for an XLS file.", "La lista es demasiado larga para un archivo XLS.",
      "Die Liste ist zu lang für eine XLS-Datei.", "La liste est trop longue pour un fichier XLS.",
      "De lijst is te lang voor een XLS-bestand."},
     {"An Excel 97-2003 sheet holds at most %1 contacts with these settings; the list holds %2. Nothing was "
      "written. Export the list as CSV, which has no such limit.",
      "Una hoja de Excel 97-2003 admite como máximo %1 contactos con esta configuración; la lista tiene %2. No se ha "
      "escrito nada. Exporte la lista como CSV, que no tiene ese límite.",
      "Ein Excel-97-2003-Blatt fasst mit diesen Einstellungen höchstens %1 Kontakte; die Liste enthält %2. Es wurde "
      "nichts geschrieben. Exportieren Sie die Liste als CSV, das keine solche Grenze kennt.",
      "Une feuille Excel 97-2003 contient au plus %1 contacts avec ces paramètres ; la liste en compte %2. Rien n'a "
      "été écrit. Exportez la liste en CSV, qui n'a pas cette limite.",
      "Een Excel 97-2003-blad bevat met deze instellingen hoogstens %1 adressen; de lijst bevat er %2. Er is niets "
      "geschreven. Exporteer de lijst als CSV, dat zo'n grens niet kent."},
     kOk,
     kNone},
    // dlgExportProgress
    {{"Exporting contacts...", "Exportando contactos...", "Kontakte werden exportiert...",
      "Exportation des contacts...", "Adressen worden geëxporteerd..."},
     kNone,
     {"Cancel", "Cancelar", "Abbrechen", "Annuler", "Annuleren"},
     kNone},
    // dlgRepairProgress
    {{"Repairing Database...", "Reparando la base de datos...", "Datenbank wird repariert...",
      "Réparation de la base de données...", "Database wordt hersteld..."},
     kNone,
     {"Cancel", "Cancelar", "Abbrechen", "Annuler", "Annuleren"},
     kNone},
};

}  // namespace

// There is no range check, so dialog must be below dlgCount; dlgCount is the size of the table and
// not a dialog. The reference points into the static table and stays valid, so callers need no
// copy.
const TDialogTexts& DialogTexts(TDialog dialog) { return kDialogs[dialog]; }

// Lists the seven dialogs whose Button2 in kDialogs has a text of its own. The other eight have
// kNone there, among them the two progress dialogs, whose single button cancels and so must not be
// taken for a yes. The answer is not derived from the table: giving a dialog a second button, or
// taking one away, means changing this list as well.
bool DialogAsks(TDialog dialog) {
  switch (dialog) {
    case dlgDeleteContact:
    case dlgDeleteTableLocked:
    case dlgDeleteRecordLocked:
    case dlgEditTableLocked:
    case dlgEditRecordLocked:
    case dlgRepair:
    case dlgAddressPresent: return true;
    // A dialog added to the enumeration lands here and counts as a plain message until it gets its
    // own case. Because of the default, compilers do not warn about the missing case.
    default: return false;
  }
}

}  // namespace app
