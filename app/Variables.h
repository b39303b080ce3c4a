// The program's process-wide state: the settings read at start-up and written
// at exit, the active search, the caption colour every window copies, and the
// three flags of the main window's life. One instance, reached through
// Variables(); the program has one thread, so nothing here is locked.
#pragma once

#include <QColor>
#include <string>

namespace app {

// Title of every message dialog.
inline constexpr const char* kDialogTitle = "Zindo";

enum TLanguage : int { lnEnglish = 1, lnSpanish = 2, lnGerman = 3, lnFrench = 4, lnDutch = 5 };

struct TVariables {
  int Language = lnEnglish;  // 1..5
  int Style = 1;             // 1..6
  int HotKey = 1;            // 1..6, -1 when no hot key is registered
  // The SQL pattern expression of the active search, UPPER('%text%'); empty
  // when no search is active.
  std::string SearchExpression;
  // The text of the active search as the user typed it (the caption of the
  // search-text button).
  std::string SearchText;
  QColor CaptionTextColor;
  bool ReallyExit = false;
  bool MinimizedStart = false;
  bool SkipSortToggle = false;
};

TVariables& Variables();

}  // namespace app
