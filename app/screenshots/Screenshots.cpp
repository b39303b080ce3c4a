// zindo_screenshots FOLDER: renders every window of the address book in each
// of the six styles (main window, search, contact editor, export settings,
// help, about, a dialog, the application menu), and the main window in Dutch
// and in German with the export settings and help in German, to PNG files,
// over a database of generated contacts in a scratch folder. It runs offscreen, so it
// needs no display; scripts/screenshots builds and runs it.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/About.h"
#include "app/Contact.h"
#include "app/DataModule.h"
#include "app/Export.h"
#include "app/Functions.h"
#include "app/Help.h"
#include "app/MainForm.h"
#include "app/Search.h"
#include "app/Startup.h"
#include "app/Variables.h"
#include "app/widgets/Styles.h"
#include "platform/desktop/TaskDialog.h"

namespace {

// FillContacts picks from these with i % 16, so a changed count must be changed there as well.
const char* const kCompanies[] = {"Albatross Travel", "Bakker & Zonen",  "Café Lumière",   "Delta Freight",
                                  "Ellis, Janet",     "Fairview Dental", "Gruber GmbH",    "Harbour Books",
                                  "Ivory Tailors",    "Jansen, Pieter",  "Kingfisher Pub", "Lindqvist AB",
                                  "Meridian Clinic",  "Northwind Ltd",   "O'Brien, Sean",  "Pelican Press"};
// Picked with i % 8, like the places below.
const char* const kStreets[] = {"12 Harbour Lane", "Kerkstraat 4", "8 Rue de la Paix", "221 King Street",
                                "Hauptstraße 17",  "3 Mill Road",  "Dorpsweg 90",      "55 Elm Avenue"};
// Plain ASCII, which FillContacts stores without ToAnsi; an accented name would need that
// conversion.
const char* const kPlaces[] = {"Portland ME", "Amsterdam", "Paris", "Leeds", "Wien", "Cork", "Utrecht", "Boston MA"};

void FillContacts(app::TDM& dataModule) {
  engine::TTesTable& table = dataModule.tblContacts();
  for (int i = 0; i < 40; ++i) {
    table.Append();
    std::string company = kCompanies[i % 16];
    // Later rounds get a number so that names stay distinct: row 16 becomes "Albatross Travel 2"
    // and row 39 "Harbour Books 3".
    if (i >= 16) company += " " + std::to_string(i / 16 + 1);
    // The literals are UTF-8 while the table keeps windows-1252, hence the way through QString and
    // ToAnsi.
    table.FieldByName("companyorname").SetAsString(app::ToAnsi(QString::fromUtf8(company.c_str())));
    table.FieldByName("street").SetAsString(app::ToAnsi(QString::fromUtf8(kStreets[i % 8])));
    table.FieldByName("zipcode").SetAsString(std::to_string(1000 + i * 37));
    // A step of 3 shares no factor with 8, so the eight places all occur, but in another order
    // than the streets: row 1 pairs "Kerkstraat 4" with Leeds.
    table.FieldByName("place").SetAsString(kPlaces[(i * 3) % 8]);
    table.FieldByName("telephone").SetAsString("+31 20 555 " + std::to_string(1000 + i));
    table.FieldByName("e-mail").SetAsString("contact" + std::to_string(i) + "@example.org");
    table.FieldByName("internet").SetAsString("https://www.example.org/" + std::to_string(i));
    table.FieldByName("salutation").SetAsString("Dear customer,");
    table.Post();
  }
}

bool Save(QWidget& window, const QString& file) {
  // Runs the pending layout and paint events first, so that the picture shows the finished window.
  QApplication::processEvents();
  const bool saved = window.grab().save(file);
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.toLocal8Bit().constData());
  return saved;
}

// Grabs the modal window that opens next, then closes it.
void GrabModal(const QString& file, bool& ok) {
  // Call this before opening the window: opening it blocks the caller, and the timer then fires
  // inside the window's own event loop. The file name is copied because callers pass temporaries;
  // ok is held by reference and must outlive the timer.
  QTimer::singleShot(50, [file, &ok] {
    QWidget* modal = QApplication::activeModalWidget();
    // No modal window after 50 ms means a missing picture, which counts as a failure of the run.
    if (!modal) {
      ok = false;
      return;
    }
    QApplication::processEvents();
    // Saving stands left of &&, so this picture is written even after an earlier failure, and that
    // failure stays recorded.
    ok = modal->grab().save(file) && ok;
    std::printf("wrote %s\n", file.toLocal8Bit().constData());
    // Closing the window ends its event loop, and the blocked caller goes on to the next picture.
    modal->close();
  });
}

// The main window with its application menu open and the list of styles
// beside it: the menus are windows of their own, so they are painted over the
// main window's picture where they stand.
bool SaveApplicationMenu(app::TfrmMainForm& main, const QString& file) {
  QMenu& menu = *main.ApplicationMenu();
  QMenu* styles = menu.findChild<QMenu*>("StyleMenu");
  const QPoint corner = main.mapToGlobal(QPoint(4, 55));
  // popup returns at once, whereas exec would wait for a choice.
  menu.popup(corner);
  QApplication::processEvents();
  // Highlights the styles entry, as it looks while its submenu is open.
  menu.setActiveAction(styles->menuAction());
  // Puts the submenu level with its entry and lets it overlap the menu's right edge by two pixels.
  const QPoint beside = menu.geometry().topRight() + QPoint(-2, menu.actionGeometry(styles->menuAction()).top());
  styles->popup(beside);
  QApplication::processEvents();
  QPixmap picture = main.grab();
  {
    // The painter lives in its own block so that it has finished with the picture before the
    // picture is saved. mapFromGlobal turns screen positions into positions within the main
    // window.
    QPainter painter(&picture);
    painter.drawPixmap(main.mapFromGlobal(menu.geometry().topLeft()), menu.grab());
    painter.drawPixmap(main.mapFromGlobal(styles->geometry().topLeft()), styles->grab());
  }
  styles->close();
  menu.close();
  const bool saved = picture.save(file);
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.toLocal8Bit().constData());
  return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Must precede the QApplication, whose constructor chooses the platform plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir scratch;
  // Configuration looked up through this variable comes from the scratch folder, which keeps the
  // user's own settings out of the pictures.
  qputenv("XDG_CONFIG_HOME", scratch.filePath("config").toLocal8Bit());
  QApplication application(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  QDir().mkpath(folder);

  app::TDM dataModule;
  if (!app::OpenContactDatabase(dataModule, scratch.filePath("database").toStdString() + "/")) return 1;
  FillContacts(dataModule);
  bool ok = true;
  for (int style = 1; style <= app::kStyleCount; ++style) {
    for (int language : {1, 5, 3}) {
      // Dutch and German are drawn in style 1 only, so there are two rounds more than there are
      // styles.
      if (language != 1 && style != 1) continue;
      // Style and language are set before the round's new main window is built.
      app::Variables().Style = style;
      app::Variables().Language = language;
      app::ApplyStyle(style);
      app::TfrmMainForm main(dataModule);
      main.show();
      const QString suffix = QString("-style%1%2.png")
                                 .arg(style)
                                 .arg(language == 5   ? "-nl"
                                      : language == 3 ? "-de"
                                                      : "");
      // Save stands first here too, so one failure does not suppress later pictures.
      ok = Save(main, folder + "/main" + suffix) && ok;
      if (language == 5) continue;

      GrabModal(folder + "/export-settings" + suffix, ok);
      app::ShowExportSettings(&main);
      GrabModal(folder + "/help" + suffix, ok);
      app::ShowHelp(&main);
      // German ends here and Dutch ended after the main window; the rest is drawn in English only.
      if (language == 3) continue;
      if (style == 1) {
        // The letter's page, with the command line that starts the word processor.
        app::TfrmHelp help(&main);
        help.findChild<QTabWidget*>("OfficePager1")->setCurrentIndex(3);
        GrabModal(folder + "/help-msword" + suffix, ok);
        help.exec();
      }
      GrabModal(folder + "/about" + suffix, ok);
      app::ShowAbout(false, &main);
      ok = SaveApplicationMenu(main, folder + "/menu" + suffix) && ok;

      GrabModal(folder + "/search" + suffix, ok);
      app::AskSearchText(&main);

      engine::TTesQuery& query = dataModule.qryContacts();
      // The editor is pictured on the query's second row, already in edit state when it opens.
      query.First();
      query.Next();
      query.Edit();
      GrabModal(folder + "/contact" + suffix, ok);
      {
        // The block destroys this editor before the query is put into edit state again for the
        // next one.
        app::TfrmContact editor(query, &main);
        editor.exec();
      }
      query.SetReadOnly(false);

      GrabModal(folder + "/contact-msword" + suffix, ok);
      query.Edit();
      {
        app::TfrmContact editor(query, &main);
        editor.findChild<QTabWidget*>("OfficePager1")->setCurrentIndex(1);
        editor.exec();
      }

      platform::TTaskDialogRequest request;
      request.Title = "Zindo";
      request.Instruction = "Delete";
      request.Content = "Are you sure you want to delete this contact?";
      request.Buttons = {"Delete contact", "Don't delete contact"};
      request.Icon = platform::TTaskDialogIcon::Question;
      GrabModal(folder + "/dialog" + suffix, ok);
      // The answer is ignored: only the picture is wanted, and no contact is deleted.
      platform::TTaskDialog::Exec(request, &main);
    }
  }
  // The database is closed while its folder still exists; scratch removes the folder when main
  // returns.
  app::CloseContactDatabase(dataModule);
  // Exit status 1 tells the calling script that at least one picture failed.
  return ok ? 0 : 1;
}
