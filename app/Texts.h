// The texts of every window and dialog in each language, and the routine that
// puts a window's texts on its controls.
//
// A text is given once per language, in the order of the Language numbers:
// English, Spanish, German, French, Dutch (TLanguageTexts; nullptr means "as
// in English"). A window's table names its controls by object name, in the
// order the text routine sets them; a dialog's table holds its instruction,
// content and buttons. So a sixth language is one more column in each table
// and one more number in kLanguageCount.
//
// Spanish, German and French are translated in full, with accelerators where
// the English has them (the Dutch captions carry none), and every question has
// its buttons in every language, so that a lock question can be answered yes
// and a delete confirmed whatever the language.
//
// ApplyTexts sets each control by its kind: the caption of a caption strip or
// ribbon, the title of a group box, tool bar or menu, the text of a button,
// label or action, the first entry of a drop-down list, or the tab text of a
// page in its tab widget.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

class QWidget;

namespace app {

inline constexpr int kLanguageCount = 5;

// One text in every language: English, Spanish, German, French, Dutch.
using TLanguageTexts = std::array<const char*, kLanguageCount>;

// The text for language (1..kLanguageCount; anything else is English).
QString TextIn(const TLanguageTexts& texts, int language);

struct TTextRow {
  const char* Control;
  TLanguageTexts Texts;
};

using TTextTable = std::vector<TTextRow>;

QString TextFor(const TTextRow& row, int language);
// A text given in English and Dutch only: English
// in the other languages. A text of a window or a dialog belongs in its table.
QString LanguageText(int language, const char* english, const char* dutch);
void ApplyTexts(QWidget& window, const TTextTable& table, int language);

const TTextTable& MainFormTexts();
const TTextTable& ContactTexts();
const TTextTable& SearchTexts();
const TTextTable& ExportTexts();
const TTextTable& HelpTexts();
// Every window's table, by the window's class name, for the tests of all languages.
std::vector<std::pair<const char*, const TTextTable*>> WindowTextTables();

// The 14 column titles of the contact grid (0 and 1 empty).
QStringList GridTitles(int language);

// A message dialog's texts; an empty button adds none.
struct TDialogTexts {
  TLanguageTexts Instruction;
  TLanguageTexts Content;
  TLanguageTexts Button1;
  TLanguageTexts Button2;
};

struct TDialogTextsIn {
  QString Instruction;
  QString Content;
  QString Button1;
  QString Button2;
};
TDialogTextsIn DialogTextsIn(const TDialogTexts& texts, int language);

// The dialogs, by the window or module that shows them (the letter's are in
// WordLetter.cpp beside the letter).
enum TDialog {
  dlgDeleteContact,       // main window: delete confirmation
  dlgDeleteTableLocked,   // data module: delete, -13
  dlgDeleteRecordLocked,  // data module: delete, -12
  dlgDeleteDeleted,       // data module: delete, -7
  dlgDeleteModified,      // data module: delete, -5
  dlgEditTableLocked,     // data module: edit, -13
  dlgEditRecordLocked,    // data module: edit, -12
  dlgEditModified,        // data module: edit, -4
  dlgRepair,              // data module: the database file was not closed
  dlgAddressPresent,      // contact editor: "Copy search information" over an address
  dlgHotKeyUnregister,    // application menu
  dlgHotKeyRegister,      // application menu
  dlgXlsTooLong,          // export: %1 the limit of contacts, %2 the contacts of the list
  dlgExportProgress,      // export: the progress dialog's label and its button
  dlgRepairProgress,      // data module: the repair's progress dialog
  dlgCount
};
const TDialogTexts& DialogTexts(TDialog dialog);
// Whether the dialog asks (two buttons, the first one is yes).
bool DialogAsks(TDialog dialog);

}  // namespace app
