// TfrmHelp: the help window: five pages of help text on tabs at
// the left (getting started, the contact editor, search, the letter to the
// word processor, export), each a read-only rich-text label in English, and
// one "Close" button that moves to whichever page is shown.
//
// The letter page also says how LibreOffice Writer is started so that it
// accepts the program's connection (HelpMSWordCommand).
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmHelp;
}

namespace app {

// The rich text of each page (0..4): help_uk, contact_uk, search_uk,
// msword_uk, export_uk.
QString HelpPageText(int page);
// The command line that starts LibreOffice Writer for the program's
// connection: soffice --accept="pipe,name=zindo_<user>;urp;".
QString HelpMSWordCommand();

class TfrmHelp : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmHelp(QWidget* parent = nullptr);
  ~TfrmHelp() override;

 private slots:
  void OfficePager1Changing(int index);

 private:
  std::unique_ptr<Ui::TfrmHelp> ui;
};

// Opens the help window modally and releases it afterwards.
void ShowHelp(QWidget* parent);

}  // namespace app
