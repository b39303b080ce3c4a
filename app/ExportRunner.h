// TExportRunner: one run of the export command from the main
// window: the save dialog SaveDialog1 with the format's extension and filter,
// the stored settings with the command's fallbacks, the grid prepared (the
// chosen groups' columns shown, columns 0 and 1 never) and restored on every
// path, the busy cursor, the writer, and a progress dialog with "Cancel" once
// the export runs longer than about half a second.
//
// A cancelled export stops at the next row and, like a failed one, leaves an
// existing file as it was: every writer replaces the file only with a complete
// new one. A list too long for an XLS file is refused with a message in the
// user's language before anything is written. Any other failure is not caught:
// the grid and the cursor are restored and the error reaches the general error
// display with the writer's message.
#pragma once

#include <functional>

class QProgressDialog;
class QTableView;
class QWidget;

namespace framework {
class TDataSet;
}

namespace app {

class TExportRunner {
 public:
  TExportRunner(QWidget& window, QTableView& grid, framework::TDataSet& list);
  // Runs the export of the format of a menu item's tag.
  void Run(int tag);

  // For the tests: while set, the progress dialog shows at the first row and
  // the hook is called with it then (to press "Cancel", say).
  static void SetProgressHook(std::function<void(QProgressDialog&)> hook);

 private:
  QWidget& FWindow;
  QTableView& FGrid;
  framework::TDataSet& FList;
};

// Restores the grid's columns of the contact list: all shown, then
// columns 2 and 3 235 pixels wide and column 4 100, then 0, 1 and 6 to 13 hidden.
void RestoreListColumns(QTableView& grid);

}  // namespace app
