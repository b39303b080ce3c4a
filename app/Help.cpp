/*
 * Builds a modal window that shows five pages of help text on tabs. HelpPageText turns a page
 * number into finished rich text, filling the login name into the page about the word processor,
 * and the TfrmHelp constructor puts each result into the label of that page. A single close button
 * serves all the pages: OfficePager1Changing moves it into the button row of the page that has
 * just come up. The arrays kPageLabels and kPages share one index, 0 to 4, so a page added,
 * removed or moved in one must change in the other and in the limits that HelpPageText and the
 * constructor use.
 */
#include "app/Help.h"

#include <pwd.h>
#include <unistd.h>

#include <QBoxLayout>
#include <QLabel>

#include "app/Texts.h"
#include "app/Variables.h"
#include "app/widgets/WindowFrame.h"
#include "ui_Help.h"

namespace app {
namespace {

// Object names of the labels in the form, looked up with findChild. A name that no longer matches
// the form leaves its page without text and raises no error.
const char* const kPageLabels[] = {"help_uk", "contact_uk", "search_uk", "msword_uk", "export_uk"};

// The pages' rich text, in Verdana of about 9 points.
const char* const kPages[] = {
    // help_uk: Getting started
    "<h3>Getting started</h3>"
    "<p>Zindo keeps your addresses: companies and people, with their street, zip code, place, telephone and fax "
    "numbers, mobile number, web and mail addresses, remarks, and the postal address and salutation of a letter. "
    "It writes the list to CSV, XLS, XML and HTML files and puts an address into the letter you are writing.</p>"
    "<p>Closing the window does not end the program: it waits in the notification area. There are four ways to "
    "bring it up again:</p>"
    "<ul>"
    "<li>the hot key, by default <b>CTRL + ALT + Z</b>;</li>"
    "<li>a shortcut on the desktop;</li>"
    "<li>a shortcut in the quick-launch bar;</li>"
    "<li>the icon in the notification area: choose <b>Restore</b> from its menu or double-click it.</li>"
    "</ul>"
    "<p>A double click on a contact (or Enter) opens it. A click on a column header sorts the list by that "
    "column; a second click reverses the order.</p>"
    "<p>The round button at the top left holds the <b>style</b> of the windows and the <b>hot key</b>. To end "
    "the program, choose <b>Exit</b> from the menu of the notification-area icon.</p>",
    // contact_uk: Contact
    "<h3>Contact</h3>"
    "<p>The contact window has two pages. <b>Details</b> holds the search information (company or name, street, "
    "zip code, place) and the contact information (telephone, fax, mobile, internet, e-mail); the buttons beside "
    "the web and mail address open the site or start a new mail. <b>MSWord</b> holds the postal address and the "
    "salutation of a letter, and the remarks.</p>"
    "<p>Enter the search information with care: a contact is found only by what stands there. A person who works "
    "for a company is easiest to find when the name follows the company name in brackets, for example "
    "<i>Harbour Books (Anna Smith)</i>: a search for Harbour or for Smith then finds it.</p>"
    "<p>On the MSWord page, <b>Copy search information</b> composes the postal address from the search "
    "information, one line each for the company or name, the street, the zip code and the place; change it "
    "freely afterwards. The salutation is the greeting line of a letter, such as <i>Dear Anna,</i>.</p>"
    "<p>The <b>remarks</b> take any text you want to keep with the contact, up to 1024 characters.</p>",
    // search_uk: Search
    "<h3>Search</h3>"
    "<p><b>Search</b> shows only the contacts that contain a piece of text. Type the text and tick the fields "
    "to look in: <b>Company or Name</b>, <b>Street</b>, <b>Zip Code</b> and <b>Place</b>. The text is found "
    "anywhere inside a field and in any letter case: <i>brien</i> finds O'Brien.</p>"
    "<p>The text of the active search is shown beside the search buttons, and sorting by a column keeps the "
    "search. <b>Clear</b> ends it and shows every contact again, in the same order.</p>",
    // msword_uk: MSWord (the word processor is LibreOffice Writer)
    "<h3>MSWord</h3>"
    "<p>The buttons of the MSWord tool bar put the current contact's <b>address</b>, its <b>salutation</b>, or "
    "<b>both</b> into the document that is open in the word processor, LibreOffice Writer, at its text cursor. "
    "After that the program steps back into the notification area, so that you can go on writing.</p>"
    "<p>Zindo does not start the word processor itself; it connects to a running LibreOffice, which must accept "
    "the connection. Start LibreOffice Writer with this command line:</p>"
    "<pre>%1</pre>"
    "<p>where <i>&lt;user&gt;</i> is your login name; for you the line reads:</p>"
    "<pre>%2</pre>"
    "<p>A letter template can mark the places of the address and the salutation with the bookmarks "
    "<b>bkm_zindo_address</b> and <b>bkm_zindo_salutation</b> (in the header, a table or a frame, say). The "
    "text then goes into the bookmark instead of the cursor, and the bookmark is put back around it: choosing "
    "another contact and pressing the button again replaces the text.</p>",
    // export_uk: Export
    "<h3>Export</h3>"
    "<p><b>Export</b> writes the list as it is shown, with an active search and in its order, to a file in "
    "one of four formats: <b>CSV</b> (comma-separated values), <b>XLS</b> (an Excel 97-2003 workbook; the "
    "contacts go into the sheet <i>Zindo</i>, and the other sheets of an existing workbook are kept), "
    "<b>XML</b> and <b>HTML</b>. A long export shows its progress and can be cancelled; a cancelled or failed "
    "export leaves an existing file as it was. An XLS sheet holds at most 65,536 rows: export a longer list "
    "as CSV.</p>"
    "<p><b>Settings</b> chooses the groups of columns that are written: <b>Search information</b>, "
    "<b>Contact information</b>, <b>Remarks</b> and <b>MSWord (address + salutation)</b>; at least one stays "
    "ticked. <b>Add header information</b> writes a first row of column titles.</p>"
    "<p>For CSV files, the <b>delimiter</b> is a comma (also when <i>Automatic</i> is chosen), a semicolon or a "
    "Tab; <b>Quote empty cells</b> writes an empty cell as two double quotes, and <b>Always quote cells</b> puts "
    "every cell in double quotes.</p>",
};

// The login name: the user database's, else $USER.
QString UserName() {
  // getpwuid returns null for a user id without an entry, so the pointer is tested before the
  // name. The result lies in storage that a later call may overwrite; converting it to a QString
  // at once takes a copy.
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name && *entry->pw_name)
    return QString::fromLocal8Bit(entry->pw_name);
  // With neither an entry nor the variable, the word "user" stands in, so the command line on the
  // page never ends up with an empty name.
  const QString user = qEnvironmentVariable("USER");
  return user.isEmpty() ? QStringLiteral("user") : user;
}

}  // namespace

// The text keeps <user> as a literal mark. HelpPageText relies on that exact spelling when it
// replaces it with the login name.
QString HelpMSWordCommand() { return QStringLiteral("soffice --accept=\"pipe,name=zindo_<user>;urp;\""); }

QString HelpPageText(int page) {
  // Both -1 and 5 give an empty string instead of reading outside kPages; the 4 is the last index
  // of that array.
  if (page < 0 || page > 4) return {};
  QString text = QString::fromUtf8(kPages[page]);
  // Page 3 is the one text that holds %1 and %2, so only it goes through arg. It shows the command
  // twice: once with the literal <user>, once with the name of the person logged in.
  if (page == 3) {
    QString own = HelpMSWordCommand();
    own.replace(QStringLiteral("<user>"), UserName());
    // Escaping is needed because a rich-text label would take <user> for a tag and drop it. Both
    // values go in with one arg call, so a percent sign and digit inside the first value is not
    // taken for a placeholder when the second is filled in.
    text = text.arg(HelpMSWordCommand().toHtmlEscaped(), own.toHtmlEscaped());
  }
  return QStringLiteral("<div style=\"font-family: Verdana, 'DejaVu Sans', sans-serif; font-size: 9pt;\">") + text +
         QStringLiteral("</div>");
}

TfrmHelp::TfrmHelp(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmHelp>()) {
  ui->setupUi(this);
  app::ApplyTexts(*this, HelpTexts(), Variables().Language);
  ApplyWindowFrame(*this);
  ui->ToolBarPager1->SetCaptionColor(Variables().CaptionTextColor);
  // Read after ApplyTexts, so that the window title follows the caption in the chosen language.
  setWindowTitle(ui->ToolBarPager1->Caption());
  for (int page = 0; page < 5; ++page) {
    if (auto* label = findChild<QLabel*>(kPageLabels[page])) label->setText(HelpPageText(page));
  }
  ui->GlowButton1->SetDefault(true);
  connect(ui->GlowButton1, &QToolButton::clicked, this, &QDialog::reject);
  connect(ui->OfficePager1, &QTabWidget::currentChanged, this, &TfrmHelp::OfficePager1Changing);
  ui->OfficePager1->setCurrentIndex(0);
  // currentChanged is not emitted when the index stays the same, so setting index 0 on a pager
  // already there would leave the button where it was. The direct call places it in any case, and
  // does nothing if it is already in that row.
  OfficePager1Changing(0);
}

// Defined here and not in the header, where Ui::TfrmHelp is only declared: unique_ptr needs the
// complete type to delete it.
TfrmHelp::~TfrmHelp() = default;

void TfrmHelp::OfficePager1Changing(int index) {
  QWidget* page = ui->OfficePager1->widget(index);
  // The index is -1 when the pager has no current page, and widget then returns null.
  if (!page) return;
  // The row is found by name: a page called Page1 would need a layout called Page1Buttons.
  // Renaming a page in the form without its layout leaves the button on the page shown before.
  auto* row = page->findChild<QHBoxLayout*>(page->objectName() + "Buttons");
  if (!row || row->indexOf(ui->GlowButton1) >= 0) return;
  row->addWidget(ui->GlowButton1);
  // addWidget gives the button a new parent, and a widget that changes its parent is hidden until
  // it is shown again.
  ui->GlowButton1->show();
}

void ShowHelp(QWidget* parent) {
  TfrmHelp window(parent);
  window.exec();
}

}  // namespace app
