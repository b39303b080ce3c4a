/*
 * Brings the program up and takes it down in a fixed order. Run looks for an earlier instance,
 * builds the data module, opens the database, builds the main window on top of it and enters the
 * event loop. Settings go from storage into the shared Variables() and are written back by
 * SessionEnds. Shutdown can come through a session request, through aboutToQuit or through the
 * destructor, so SessionEnds and CloseContactDatabase both allow for an earlier call.
 */
#include "app/Startup.h"

#include <QApplication>
#include <QSessionManager>
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "app/AppSettings.h"
#include "app/CheckPrevious.h"
#include "app/DataModule.h"
#include "app/Functions.h"
#include "app/MainForm.h"
#include "app/Variables.h"
#include "app/widgets/Styles.h"
#include "platform/desktop/HotKey.h"
#include "platform/desktop/InstanceServer.h"

namespace app {

bool OpenContactDatabase(TDM& dataModule, const std::string& folder) {
  try {
    std::filesystem::create_directories(folder);
    engine::TTesDatabase& database = dataModule.dbZindo();
    // No separator is added, so folder must end in one: "/a/" gives "/a/zindo_db.tdb", but "/a"
    // gives "/azindo_db.tdb".
    database.SetDatabaseFileName(folder + kDatabaseFileName);
    // The layout has to be set before CreateDatabase, which gives it to a new file: 4 pages of
    // 4096 bytes make an extent of 16384 bytes.
    database.SetPageSize(4096);
    database.SetExtentPageCount(4);
    database.SetMaxConnections(1);
    database.SetExclusive(false);
    database.SetMultiUser(false);
    if (!database.Exists()) database.CreateDatabase();
    bool created = false;
    if (!dataModule.tblContacts().Exists()) {
      dataModule.DefineContactsTable();
      dataModule.tblContacts().CreateTable();
      created = true;
    }
    database.SetConnected(true);
    dataModule.tblContacts().Open();
    dataModule.qryContacts().Open();
    // Depends on this call having made the table, so a sample the user has deleted does not return
    // at the next start.
    if (created) dataModule.InsertSampleContact();
    if (database.ReadOnly()) {
      // Another process holds the file (a shell, a second copy of the address
      // book at the same file): its commits show here, nothing can be changed.
      ShowMessageDialog(QString(kDialogTitle), QStringLiteral("The address book is opened read-only."),
                        QStringLiteral("Another program uses the database file %1, so contacts can be looked at "
                                       "but not changed until it ends.")
                            .arg(QString::fromStdString(folder + kDatabaseFileName)),
                        QStringLiteral("OK"), QString(), diInformation);
    }

    // Still inside the try: an error here also returns false, with the database connected, and the
    // destructor then disconnects it.
    const TMainSettings settings = ReadMainSettings();
    TVariables& variables = Variables();
    variables.Language = settings.Language;
    variables.Style = settings.Style;
    variables.HotKey = settings.HotKey;
    ApplyStyle(variables.Style);
    return true;
  } catch (const std::exception& error) {
    ShowMessageDialog(QString(kDialogTitle), QStringLiteral("Error"), MessageText(error.what()), QStringLiteral("OK"),
                      QString(), diInformation);
    return false;
  }
}

void CloseContactDatabase(TDM& dataModule) {
  engine::TTesDatabase& database = dataModule.dbZindo();
  if (!database.Connected()) return;
  // The destructor calls this too, and an exception leaving a destructor would end the process.
  try {
    database.SetConnected(false);
  } catch (const std::exception& error) {
    ShowMessageDialog(QString(kDialogTitle), MessageText(error.what()), QString(), QStringLiteral("OK"), QString(),
                      diInformation);
  }
}

TZindoApplication::TZindoApplication() : FGuard(std::make_unique<TInstanceGuard>()) {}

TZindoApplication::~TZindoApplication() {
  // The window works on *FDM, so it goes first and the data module last. FDM is null when Run
  // returned before creating it.
  FMainForm.reset();
  if (FDM) CloseContactDatabase(*FDM);
  FDM.reset();
}

int TZindoApplication::Run() {
  try {
    if (FGuard->FindPreviousInstance(0, 1)) return 0;
  } catch (const std::system_error& error) {
    ShowMessageDialog(QString(kDialogTitle), QStringLiteral("Error"), QString::fromLocal8Bit(error.what()),
                      QStringLiteral("OK"), QString(), diInformation);
    return 1;
  }
  CreateInstanceMutexes("ZindoMutex");
  QApplication::setApplicationName("Zindo");
  QApplication::setApplicationDisplayName("Zindo");
  QApplication::setOrganizationName("Marvane");
  QApplication::setDesktopFileName("zindo");
  // Closing the main window only hides it, which must not end the event loop.
  QApplication::setQuitOnLastWindowClosed(false);

  FDM = std::make_unique<TDM>();
  if (!OpenContactDatabase(*FDM, DatabaseFolder())) return 1;
  FMainForm = std::make_unique<TfrmMainForm>(*FDM);
  FDM->SetDialogParent(FMainForm.get());
  QObject::connect(FGuard->Server(), &platform::TInstanceServer::ActivateRequested, FMainForm.get(),
                   &TfrmMainForm::RestoreFromTray);
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, [this](QSessionManager&) { SessionEnds(); });
  // Covers a quit without ReallyExit; if commitDataRequest came first, FEnded makes this call do
  // nothing.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [this] {
    if (!Variables().ReallyExit) SessionEnds();
  });
  if (!Variables().MinimizedStart) {
    FMainForm->show();
    FMainForm->raise();
    FMainForm->activateWindow();
  }
  // winId() creates the native window if needed, so there is an id even when the window was never
  // shown.
  FGuard->Register(static_cast<uint32_t>(FMainForm->winId()));
  return QApplication::exec();
}

void TZindoApplication::SessionEnds() {
  if (FEnded) return;
  // Set before the work, so that a call arriving during close() returns at once.
  FEnded = true;
  FMainForm->close();  // refused: the window hides, as every close does
  const TVariables& variables = Variables();
  try {
    SaveSettings({variables.Language, variables.Style, variables.HotKey});
  } catch (const std::exception&) {
    // the session ends regardless
  }
  if (variables.HotKey != -1) FMainForm->HotKey().Unregister();
  CloseContactDatabase(*FDM);
}

}  // namespace app
