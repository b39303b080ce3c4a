// The letter: the current contact's address, salutation or both put into the
// text document the user has open in the running office (LibreOffice Writer),
// the work of the main window's three "MSWord" buttons.
//
// InsertIntoLetter does the insertion and answers with its outcome;
// LetterDialog is the dialog an outcome other than Inserted is shown with, in
// each language; ContactToLetter is the buttons' whole command, the only part
// that shows anything.
//
// Where the text goes: into the bookmark "bkm_zindo_address" (address, both)
// or "bkm_zindo_salutation" (salutation) when the document has it, and the
// bookmark is put back around the new text so that the next insertion
// replaces it; "Both" then fills the salutation's bookmark too, when there is
// one. Without the bookmark the text replaces the selection at the view cursor
// ("Both": the address, four paragraph breaks and the salutation) and the
// cursor ends directly after it.
//
// Nothing is changed in a document that is not a text document, that is
// read-only, or that has a protected section or table cell where the text
// would go: those are answered before the first change. The document's
// controllers are locked while it is written and unlocked on every path.
//
// The texts arrive as the database keeps them, windows-1252 with CR LF line
// ends; the office gets them as Unicode, each line end a paragraph break.
//
// Threads: the user-interface thread.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <string>

class QWidget;

namespace app {

// The tags of btnMSWordAddress, btnMSWordSalutation and btnMSWordBoth.
enum TLetterTag : int { ltAddress = 1, ltSalutation = 2, ltBoth = 3 };

inline constexpr const char* kAddressBookmark = "bkm_zindo_address";
inline constexpr const char* kSalutationBookmark = "bkm_zindo_salutation";
inline constexpr const char* kLetterDialogTitle = "MSWord";
// The office's connection string: group "Office", value "Connect".
inline constexpr const char* kOfficeKey = "\\Software\\Marvane\\Zindo\\Office";
inline constexpr const char* kOfficeConnectValue = "Connect";
// How long a connection attempt may take before the office counts as absent.
inline constexpr std::chrono::milliseconds kOfficeConnectTimeout{2000};

// The current row's texts, windows-1252 bytes as stored.
struct TLetterContact {
  std::string Address;
  std::string Salutation;
};

enum class TLetterResult { Inserted, NoOffice, NoDocument, Protected, Failed };

struct TLetterOutcome {
  TLetterResult Result = TLetterResult::Failed;
  std::string Message;  // Failed: the office's error message (UTF-8)
};

// Connects through connect (see OfficeConnection.h), calling whileWaiting while
// the connection is under way, and inserts the tag's texts.
TLetterOutcome InsertIntoLetter(int tag, const TLetterContact& contact, const std::string& connect,
                                const std::function<void()>& whileWaiting = {});

struct TLetterDialog {
  QString Title;
  QString Instruction;
  QString Content;
  QString Button;
};
TLetterDialog LetterDialog(const TLetterOutcome& outcome, int language);

// "pipe,name=zindo_" and the user's login name.
std::string DefaultOfficeConnect();
// The stored connection string, or the default when it is missing or empty.
std::string ReadOfficeConnect();

// The buttons' command: inserts into the letter through the stored connection
// string and shows the dialog of a failure (in Variables().Language) over
// parent; true when the texts were inserted.
bool ContactToLetter(int tag, const TLetterContact& contact, QWidget* parent);

}  // namespace app
