// TfrmMainForm: the program's one non-modal window. It shows the contacts of
// the live query in the grid, offers add, edit, delete and search from the
// ribbon and the grid's context menu, re-sorts the list by a header click,
// hides in the notification area instead of closing, and comes back when the
// hot key is pressed or the notification icon's "Restore" is chosen.
//
// The window wires the controls to the rules (MainFormRules.h, SearchRules.h)
// and to the data module; it holds no rule of its own. Every other window is a
// modal dialog opened from here.
#pragma once

#include <QWidget>
#include <memory>

#include "app/MainFormRules.h"
#include "framework/DataSource.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QModelIndex;

namespace Ui {
class TfrmMainForm;
}

namespace platform {
class THotKey;
}

namespace app {

class TDM;
class TContactGridModel;

class TfrmMainForm : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmMainForm(TDM& dataModule, QWidget* parent = nullptr);
  ~TfrmMainForm() override;

  TContactGridModel& GridModel() { return *FModel; }
  const TMainFormEnabling& Enabling() const { return FEnabling; }
  const TSortOrder& SortOrder() const { return FSort; }
  QSystemTrayIcon* TrayIcon() const { return FTrayIcon; }
  QMenu* GridMenu() const { return PopupMenu2; }
  QMenu* ApplicationMenu() const { return PreviewMenu1; }
  platform::THotKey& HotKey() { return *FHotKey; }
  // The texts of the language, again after a change of language.
  void ApplyTexts();
  // Brings the window back from the notification area and gives the grid the
  // focus (the hot key, "Restore", a second start of the program).
  void RestoreFromTray();
  // "Exit": saves the settings, lets the hot key go and ends the program.
  void Exit1Click();
  // Registers the hot key of Variables().HotKey with its fallback to choice 1.
  void RegisterHotKeyWithFallback();

 public slots:
  void btnAddContactClick();
  void btnEditContactClick();
  void btnDeleteContactClick();
  void btnSearchContactClick();
  void btnClearSearchTextClick();
  void DBGrid1CanSort(int column);
  void DBGrid1DblClickCell(const QModelIndex& index);
  // The export of the format of a menu item of "Export as" (its tag).
  void btnExportClick(QAction* item);
  void btnExportSettingsClick();
  // The help and the about window.
  void GlowButton3Click();
  void GlowButton4Click();
  // The application menu: its enabling before it opens, and a choice of entry
  // 0 "Style", 1 "Language" or 2 "Hotkey" with the choice's tag.
  void ShapeButton2Click();
  void PreviewMenu1SubMenuItemClick(int entry, int tag);
  // btnMSWordAddress, btnMSWordSalutation, btnMSWordBoth: the current contact
  // into the letter open in the office (WordLetter.h), by the button's tag.
  void btnContactToMSWordClick(int tag);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void dsContactsDataChange();
  void SetUpGrid();
  void SetUpTray();
  void SetUpIcons();
  void SetUpApplicationMenu();
  void SetCaptionTextColor();
  void OpenContact();
  void RunStatement(const std::string& statement);
  void SelectCurrentRow(int row);
  void GridContextMenu(const QPoint& position);
  void ShowSearchText(const QString& text);
  void FitRibbon();
  void HotKeyPressed(uint32_t identifier);

  std::unique_ptr<Ui::TfrmMainForm> ui;
  TDM& FDM;
  framework::TDataSource dsContacts;
  TContactGridModel* FModel = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QMenu* PopupMenu2 = nullptr;
  QMenu* PopupMenu3 = nullptr;
  QMenu* PreviewMenu1 = nullptr;
  QSystemTrayIcon* FTrayIcon = nullptr;
  std::unique_ptr<platform::THotKey> FHotKey;
  TMainFormEnabling FEnabling;
  TSortOrder FSort;
  bool FSelecting = false;
};

}  // namespace app
