// TfrmExport: the export settings window. Its four boxes choose
// the column groups written, "Add header information" the header row, and the
// CSV group the delimiter and the quoting. "OK" writes all five values under
// "Address book\Export" and closes; "Close" closes and writes nothing. As in
// the search window, the last ticked group cannot be unticked.
#pragma once

#include <QDialog>
#include <memory>

#include "app/AppSettings.h"

namespace Ui {
class TfrmExport;
}

namespace app {

class TfrmExport : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmExport(QWidget* parent = nullptr);
  ~TfrmExport() override;

  // The five values as the window shows them.
  TExportSettings Shown() const;

 private slots:
  void GlowButton1Click();
  void CheckBoxExportClick();

 private:
  void ApplyTexts();
  std::unique_ptr<Ui::TfrmExport> ui;
};

// Opens the settings window modally and releases it afterwards.
void ShowExportSettings(QWidget* parent);

}  // namespace app
