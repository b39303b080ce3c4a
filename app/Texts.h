// The captions of the windows in each language, and the routine that puts them
// on a window's controls.
//
// A window's table names its controls by object name, in the order the text
// routine sets them. English and Dutch have texts; for Spanish, German and
// French the program carries none and every caption is empty, except the tabs
// of a dialog's pages and the grid's column titles, which become a single
// space (an empty tab or header would collapse).
//
// ApplyTexts sets each control by its kind: the caption of a caption strip or
// ribbon, the title of a group box or tool bar, the text of a button, label or
// action, or the tab text of a page in its tab widget.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

namespace app {

struct TTextRow {
  const char* Control;
  const char* English;
  const char* Dutch;  // nullptr: the same as English
  bool Tab = false;   // a dialog's page: a single space in the languages without texts
};

using TTextTable = std::vector<TTextRow>;

QString TextFor(const TTextRow& row, int language);
// One of the program's own texts by language (English, Dutch; empty otherwise).
QString LanguageText(int language, const char* english, const char* dutch);
void ApplyTexts(QWidget& window, const TTextTable& table, int language);

const TTextTable& MainFormTexts();
const TTextTable& ContactTexts();
const TTextTable& SearchTexts();
// The 14 column titles of the contact grid (0 and 1 empty).
QStringList GridTitles(int language);

}  // namespace app
