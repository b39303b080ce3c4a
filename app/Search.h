// TfrmSearch: the search window. The user types the text to look for and
// ticks the fields to look in; "OK" stores the fields ("Items") and closes the
// window, "Close" closes it and stores nothing. The window's rules: "OK" is
// enabled exactly when the trimmed text is not empty, and the last ticked
// field cannot be unticked.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "app/SearchRules.h"

namespace Ui {
class TfrmSearch;
}

namespace app {

class TfrmSearch : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmSearch(QWidget* parent = nullptr);
  ~TfrmSearch() override;

  QString SearchText() const;
  TSearchBoxes Ticked() const;

 private slots:
  void TextEdit1Changed();
  void CheckBoxClick();
  void GlowButton1Click();

 private:
  void ApplyTexts();
  std::unique_ptr<Ui::TfrmSearch> ui;
};

// Opens the search window modally; the trimmed text after "OK", else "".
QString AskSearchText(QWidget* parent);

}  // namespace app
