#include "app/Search.h"

#include "app/AppSettings.h"
#include "app/Texts.h"
#include "app/Variables.h"
#include "app/widgets/WindowFrame.h"
#include "ui_Search.h"

namespace app {

TfrmSearch::TfrmSearch(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmSearch>()) {
  ui->setupUi(this);
  ApplyTexts();
  ApplyWindowFrame(*this);
  ui->ToolBarPager1->SetCaptionColor(Variables().CaptionTextColor);
  setWindowTitle(ui->ToolBarPager1->Caption());
  ui->GlowButton1->SetDefault(true);

  connect(ui->TextEdit1, &QLineEdit::textChanged, this, &TfrmSearch::TextEdit1Changed);
  for (QCheckBox* box : {ui->CheckBox1, ui->CheckBox2, ui->CheckBox3, ui->CheckBox4})
    connect(box, &QCheckBox::clicked, this, &TfrmSearch::CheckBoxClick);
  connect(ui->GlowButton1, &QToolButton::clicked, this, &TfrmSearch::GlowButton1Click);
  connect(ui->GlowButton2, &QToolButton::clicked, this, &QDialog::reject);

  const std::optional<int> items = ReadSearchWindowItems();
  const TSearchBoxes ticked = items ? BoxesOfItems(*items) : TSearchBoxes{true, true, true, true};
  QCheckBox* boxes[] = {ui->CheckBox1, ui->CheckBox2, ui->CheckBox3, ui->CheckBox4};
  for (size_t i = 0; i < ticked.size(); ++i) boxes[i]->setChecked(ticked[i]);
  CheckBoxClick();
  ui->GlowButton1->setEnabled(false);
  ui->TextEdit1->setFocus();
}

TfrmSearch::~TfrmSearch() = default;

void TfrmSearch::ApplyTexts() { app::ApplyTexts(*this, SearchTexts(), Variables().Language); }

QString TfrmSearch::SearchText() const { return ui->TextEdit1->text().trimmed(); }

TSearchBoxes TfrmSearch::Ticked() const {
  return {ui->CheckBox1->isChecked(), ui->CheckBox2->isChecked(), ui->CheckBox3->isChecked(),
          ui->CheckBox4->isChecked()};
}

void TfrmSearch::TextEdit1Changed() { ui->GlowButton1->setEnabled(!SearchText().isEmpty()); }

void TfrmSearch::CheckBoxClick() {
  const TSearchBoxes enabled = SearchBoxesEnabled(Ticked());
  QCheckBox* boxes[] = {ui->CheckBox1, ui->CheckBox2, ui->CheckBox3, ui->CheckBox4};
  for (size_t i = 0; i < enabled.size(); ++i) boxes[i]->setEnabled(enabled[i]);
}

void TfrmSearch::GlowButton1Click() {
  if (SearchText().isEmpty()) return;
  WriteSearchItems(ItemsOfBoxes(Ticked()));
  accept();
}

QString AskSearchText(QWidget* parent) {
  TfrmSearch window(parent);
  return window.exec() == QDialog::Accepted ? window.SearchText() : QString();
}

}  // namespace app
