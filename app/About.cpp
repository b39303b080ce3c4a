/*
 * Builds the about dialog completely in its constructor: the form and caption first, then the
 * frame, then the colours and texts, and last the connections. One colour read from the shared
 * variables serves the caption, the labels and the link. ShowAbout keeps the dialog on the stack
 * and runs it modally, so its caller goes on only after the window has closed.
 */
#include "app/About.h"

#include "app/Variables.h"
#include "app/widgets/WindowFrame.h"
#include "platform/desktop/ShellOpen.h"
#include "ui_About.h"

namespace app {

TfrmAbout::TfrmAbout(bool multiUser, QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmAbout>()) {
  ui->setupUi(this);
  ui->ToolBarPager1->SetCaption(QStringLiteral("About"));
  ApplyWindowFrame(*this);
  const QColor colour = Variables().CaptionTextColor;
  ui->ToolBarPager1->SetCaptionColor(colour);
  setWindowTitle(ui->ToolBarPager1->Caption());
  ui->Label2->setText(multiUser ? QStringLiteral("Multi-User Version 1.0") : QStringLiteral("Single-User Version 1.0"));
  QFont title = ui->Label1->font();
  title.setPointSizeF(title.pointSizeF() * 2);
  title.setBold(true);
  ui->Label1->setFont(title);
  // The link is drawn in the caption colour, visited or not.
  const QString address = QString::fromLatin1(kMakerAddress);
  ui->LinkLabel1->setText(QStringLiteral("<a href=\"%1\" style=\"color: %2;\">www.marvane.example</a>")
                              .arg(address, colour.isValid() ? colour.name() : QStringLiteral("#000000")));
  // With this off, QLabel emits linkActivated instead of opening the address itself, so the slot
  // below runs.
  ui->LinkLabel1->setOpenExternalLinks(false);
  connect(ui->LinkLabel1, &QLabel::linkActivated, this,
          [](const QString& link) { platform::ShellOpen(link.toStdString()); });
  // The style sheets colour labels themselves, so the colour is a sheet of the label's own.
  if (colour.isValid()) {
    for (QLabel* label : {ui->Label1, ui->Label2, ui->LinkLabel1, ui->Label3})
      label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
  }
  ui->GlowButton1->SetDefault(true);
  connect(ui->GlowButton1, &QToolButton::clicked, this, &QDialog::reject);
}

// Defined here because the unique_ptr needs the complete Ui::TfrmAbout to delete it.
TfrmAbout::~TfrmAbout() = default;

void ShowAbout(bool multiUser, QWidget* parent) {
  TfrmAbout window(multiUser, parent);
  window.exec();
}

}  // namespace app
