// A real headless LibreOffice for the letter's tests: started once per test
// program, on first use, with a private profile and a private pipe, so that it
// never meets an office of the user's; ended by the program's last step
// through the office's own terminate, and killed (its process group, which it
// was started in) only if it does not go.
//
// Letters are small flat ODF files (.fodt) the tests write and the office
// loads visibly, so that each becomes the office's current component, as a
// document the user opened does. What a test reads back comes through UNO on
// the test's own connection: the paragraphs of the body, a bookmark's text,
// the text before the view cursor; Plain converts a saved letter to text with
// `soffice --convert-to`, in an office of its own (a conversion handed to the
// running office would end it).
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <com/sun/star/frame/XModel.hpp>

#include "app/OfficeConnection.h"
#include "tests/engine/storage/TestFolder.h"

namespace app::testing {

class TTestOffice {
 public:
  // The program's one office, started on the first call; nullptr (with the
  // reason in Failure()) when it cannot be started.
  static TTestOffice* Get();
  static const std::string& Failure();
  // Ends the office, if one was started.
  static void Shutdown();

  ~TTestOffice();
  // The connection string the program is to be given.
  const std::string& Connect() const { return FConnect; }
  std::string Folder() const { return FFolder.File(""); }

  // Writes body into a letter file of that name and opens it, the view cursor
  // at the start of the text. A letter already open is closed first.
  css::uno::Reference<css::frame::XModel> Open(const std::string& name, const std::string& body, bool readOnly = false);
  // A spreadsheet, for an office whose current document is no text document.
  css::uno::Reference<css::frame::XModel> OpenSpreadsheet();
  // Closes every document.
  void CloseAll();

 private:
  TTestOffice() = default;
  void Start();
  void CloseEvery();

  engine::testing::TTestFolder FFolder;
  std::string FConnect;
  pid_t FProcess = -1;
  std::unique_ptr<TOfficeConnection> FConnection;
};

// The body's paragraphs, each as its text (a table shows as "<table>").
std::vector<std::string> Paragraphs(const css::uno::Reference<css::frame::XModel>& letter);
// The text inside the bookmark; nullopt when the letter has no such bookmark.
std::optional<std::string> BookmarkText(const css::uno::Reference<css::frame::XModel>& letter, const std::string& name);
// The text from the start of the view cursor's text up to the view cursor,
// which must be collapsed (else "<selection>").
std::string TextBeforeViewCursor(const css::uno::Reference<css::frame::XModel>& letter);
// Selects the first count characters of the text, as a user would with the mouse.
void SelectFromStart(const css::uno::Reference<css::frame::XModel>& letter, int count);
bool IsModified(const css::uno::Reference<css::frame::XModel>& letter);
// Saves the letter as file (flat ODF), then reads it back as plain text through
// `soffice --convert-to txt`, one line per paragraph.
std::vector<std::string> PlainText(const css::uno::Reference<css::frame::XModel>& letter, const std::string& file);

}  // namespace app::testing
