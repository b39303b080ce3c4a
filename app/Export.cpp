/*
 * Fills the settings window from the stored values, or from defaults, and turns its controls back
 * into a TExportSettings on "OK". Items travels as a bit sum: BoxesOfItems spreads it over the
 * four group boxes and ItemsOfBoxes gathers it again in Shown. After a click, CheckBoxExportClick
 * asks SearchBoxesEnabled which boxes may still be clicked. Nothing is stored before
 * GlowButton1Click runs.
 */
#include "app/Export.h"

#include "app/SearchRules.h"
#include "app/Texts.h"
#include "app/Variables.h"
#include "app/widgets/WindowFrame.h"
#include "ui_Export.h"

namespace app {

TfrmExport::TfrmExport(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmExport>()) {
  ui->setupUi(this);
  ApplyTexts();
  ApplyWindowFrame(*this);
  ui->ToolBarPager1->SetCaptionColor(Variables().CaptionTextColor);
  setWindowTitle(ui->ToolBarPager1->Caption());
  ui->OfficePager1->setCurrentIndex(0);
  ui->GlowButton1->SetDefault(true);

  for (QCheckBox* box : {ui->CheckBox1, ui->CheckBox2, ui->CheckBox3, ui->CheckBox4})
    connect(box, &QCheckBox::clicked, this, &TfrmExport::CheckBoxExportClick);
  connect(ui->GlowButton1, &QToolButton::clicked, this, &TfrmExport::GlowButton1Click);
  connect(ui->GlowButton2, &QToolButton::clicked, this, &QDialog::reject);

  // Without the key: all four groups, no header, "Automatic", empty cells bare,
  // every cell quoted.
  TExportSettings settings;
  // 15 is 8 + 4 + 2 + 1, one bit for each group box.
  settings.Items = 15;
  if (const std::optional<TExportSettings> stored = ReadExportWindowSettings()) settings = *stored;
  const TSearchBoxes ticked = BoxesOfItems(settings.Items);
  QCheckBox* boxes[] = {ui->CheckBox1, ui->CheckBox2, ui->CheckBox3, ui->CheckBox4};
  // From the highest bit down, each tick counting as a click.
  for (size_t i = ticked.size(); i-- > 0;) {
    boxes[i]->setChecked(ticked[i]);
    // setChecked emits no clicked signal, so the enabling rule has to be run by hand; without this
    // call the boxes would open in a state that does not match their ticks.
    CheckBoxExportClick();
  }
  ui->CheckBox5->setChecked(settings.Header);
  ui->ComboBox1->setCurrentIndex(settings.Delimiter);
  ui->CheckBox6->setChecked(settings.QuoteEmptyCells);
  ui->CheckBox7->setChecked(settings.AlwaysQuotes);
}

// Defined here because unique_ptr needs the complete Ui::TfrmExport to delete it, and the header
// only declares that class.
TfrmExport::~TfrmExport() = default;

void TfrmExport::ApplyTexts() { app::ApplyTexts(*this, ExportTexts(), Variables().Language); }

TExportSettings TfrmExport::Shown() const {
  TExportSettings settings;
  settings.Items = ItemsOfBoxes(
      {ui->CheckBox1->isChecked(), ui->CheckBox2->isChecked(), ui->CheckBox3->isChecked(), ui->CheckBox4->isChecked()});
  settings.Header = ui->CheckBox5->isChecked();
  settings.Delimiter = ui->ComboBox1->currentIndex();
  settings.QuoteEmptyCells = ui->CheckBox6->isChecked();
  settings.AlwaysQuotes = ui->CheckBox7->isChecked();
  return settings;
}

void TfrmExport::CheckBoxExportClick() {
  QCheckBox* boxes[] = {ui->CheckBox1, ui->CheckBox2, ui->CheckBox3, ui->CheckBox4};
  const TSearchBoxes enabled =
      SearchBoxesEnabled({boxes[0]->isChecked(), boxes[1]->isChecked(), boxes[2]->isChecked(), boxes[3]->isChecked()});
  for (size_t i = 0; i < enabled.size(); ++i) boxes[i]->setEnabled(enabled[i]);
}

void TfrmExport::GlowButton1Click() {
  WriteExportSettings(Shown());
  accept();
}

void ShowExportSettings(QWidget* parent) {
  TfrmExport window(parent);
  window.exec();
}

}  // namespace app
