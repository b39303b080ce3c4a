// The program's entry and exit: one instance per program file, the two
// instance marks, the contact database opened (and on the first run made),
// the settings read, the main window made; at "Exit" or at the end of the
// desktop session the settings saved, the hot key let go and the database
// disconnected.
//
// The database is "zindo_db.tdb" in the database folder (Functions.h); a new
// file gets 4096-byte pages and 4-page extents. "Contacts" is made when the
// file lacks it, and only then gets the one sample contact.
#pragma once

#include <memory>
#include <string>

namespace app {

class TDM;
class TfrmMainForm;
class TInstanceGuard;

inline constexpr const char* kDatabaseFileName = "zindo_db.tdb";

// Opens the database of folder (made when missing) through dataModule, the
// table and the live query, and reads the settings into Variables(). False
// after an error that it has already shown.
bool OpenContactDatabase(TDM& dataModule, const std::string& folder);
// Disconnects the database if it is connected; an error is shown.
void CloseContactDatabase(TDM& dataModule);

class TZindoApplication {
 public:
  TZindoApplication();
  ~TZindoApplication();
  // Runs the program; the process's exit code.
  int Run();
  TfrmMainForm* MainForm() const { return FMainForm.get(); }

 private:
  void SessionEnds();
  std::unique_ptr<TInstanceGuard> FGuard;
  std::unique_ptr<TDM> FDM;
  std::unique_ptr<TfrmMainForm> FMainForm;
  bool FEnded = false;
};

}  // namespace app
