// The letter against a real headless LibreOffice (TestOffice.h): letters with
// both bookmarks, with the salutation's only and with none; documents that
// are read-only or protected where the text would go; no office, an office
// that does not answer, an office without a text document; the dialogs in
// every language; and the main window's buttons. Each result is read back from
// the office: the body's paragraphs, the bookmarks' texts, the view cursor,
// and once the saved letter converted to plain text by the office.
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QToolButton>

#include "app/WordLetter.h"
#include "support/QtTestMain.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/letter/TestOffice.h"

namespace app::testing {
namespace {

using Lines = std::vector<std::string>;

// GoogleTest owns the registered object and calls TearDown once, after the last test of the
// program. Shutting down there ends the shared office at a known point instead of during static
// destruction. When no test asked for an office, there is nothing to end and the call does
// nothing.
class TOfficeEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { TTestOffice::Shutdown(); }
};
::testing::Environment* const kOfficeEnvironment = ::testing::AddGlobalTestEnvironment(new TOfficeEnvironment);

// Two contacts as the database keeps them: windows-1252, CR LF line ends.
const TLetterContact kAcme{"Acme Ltd\r\nKeizersgracht 1\r\n1015 CJ Amsterdam", "Dear Mr Smith,"};
// What kAcme's address must become in the letter: each CR LF ends a paragraph, so two of them give
// three paragraphs.
const Lines kAcmeLines{"Acme Ltd", "Keizersgracht 1", "1015 CJ Amsterdam"};
// The bytes check the conversion from windows-1252: \xe9 is é, \xfc is ü, \xdf is ß, and \x80 is
// the euro sign, which Latin-1 does not have at that place. The literal is split after \xdf
// because a hex escape takes in every hex digit that follows, and the "e" of "e 5" is one.
const TLetterContact kMueller{
    "Caf\xe9 M\xfcller \x80\r\nHauptstra\xdf"
    "e 5",
    "Sehr geehrte Frau M\xfcller,"};
// UTF-8, as the office's texts are read back. This address has one line fewer than kAcme's, so
// replacing the one by the other also shows that no old paragraph stays behind.
const Lines kMuellerLines{"Café Müller €", "Hauptstraße 5"};
const char kMuellerSalutation[] = "Sehr geehrte Frau Müller,";

// Makes a bookmark that spans text, with a start and an end mark of the same name. The text goes
// into the XML unescaped, so it must not hold characters such as & or <.
std::string Bookmarked(const char* name, const std::string& text) {
  return std::string("<text:bookmark-start text:name=\"") + name + "\"/>" + text + "<text:bookmark-end text:name=\"" +
         name + "\"/>";
}

// Five paragraphs: a letterhead, the address, an empty one, the salutation and a closing line. The
// ones without a bookmark must come through each insertion unchanged.
const std::string kBothBookmarks = "<text:p>Marvane Stationery, 12 Harbour Lane</text:p><text:p>" +
                                   Bookmarked(kAddressBookmark, "[address]") + "</text:p><text:p/><text:p>" +
                                   Bookmarked(kSalutationBookmark, "[salutation]") +
                                   "</text:p><text:p>Thank you for your order.</text:p>";
// Here the bookmark is a single point without text, in the second paragraph. The first, empty
// paragraph is where the view cursor stands once the letter is open.
const std::string kSalutationBookmarkOnly =
    "<text:p/><text:p><text:bookmark text:name=\"bkm_zindo_salutation\"/></text:p>"
    "<text:p>Thank you for your order.</text:p>";
const std::string kNoBookmark = "<text:p/><text:p>Thank you for your order.</text:p>";

// Flattens the parts in order, so that an expected body can mix the constants above with
// paragraphs written out in braces.
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Puts "\n" between the lines and none after the last, which is how the office returns a range
// that runs over several paragraphs. An empty list gives an empty text.
std::string Text(const Lines& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

// A pipe where the office's would be, listened on but never answered: an
// office that hangs.
class TMutePipe {
 public:
  // The path is the one LibreOffice's own pipes use: a socket in /tmp named after the user's id
  // and the pipe's name. The constructor does not throw; Listening tells whether it worked.
  explicit TMutePipe(const std::string& name)
      : FPath("/tmp/OSL_PIPE_" + std::to_string(getuid()) + "_" + name), FSocket(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", FPath.c_str());
    // bind fails when the path exists, so a socket file left by an earlier run has to go first.
    unlink(FPath.c_str());
    // Listening is enough for a client to connect, since the kernel queues up to the backlog
    // without an accept. The client then waits for an answer that does not come.
    Listening = bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(FSocket, 4) == 0;
  }
  // Closing a Unix socket leaves its file in place, so the file is removed separately.
  ~TMutePipe() {
    close(FSocket);
    unlink(FPath.c_str());
  }
  bool Listening = false;

 private:
  std::string FPath;
  int FSocket;
};

// The tests of this fixture share one office process, started by the first of them. A failed
// ASSERT in SetUp keeps the test's body from running, so the bodies can use Office without
// checking it.
class Letter : public TAppTest {
 public:
  void SetUp() override {
    TAppTest::SetUp();
    Office = TTestOffice::Get();
    ASSERT_NE(Office, nullptr) << TTestOffice::Failure();
  }

  // Hands over the connection string only, not the test's own connection, so the insertion has to
  // reach the office by itself. The message must be empty for refusals too, not just for
  // successes. That is an EXPECT, so the result still gets back to the caller to be judged.
  TLetterResult Insert(int tag, const TLetterContact& contact) {
    const TLetterOutcome outcome = InsertIntoLetter(tag, contact, Office->Connect());
    EXPECT_EQ(outcome.Message, "");
    return outcome.Result;
  }

  // Borrowed from TTestOffice, which keeps the only instance; the fixture must not delete it.
  TTestOffice* Office = nullptr;
};

// Runs three rounds on one letter, each building on the last: the body goes from five paragraphs
// to seven with the three address lines of kAcme, to six with the two of kMueller, and back to
// seven.
TEST_F(Letter, BothTwiceWithTwoContactsReplacesTheTextsOfBothBookmarks) {
  const auto letter = Office->Open("both", kBothBookmarks);
  ASSERT_EQ(Insert(ltBoth, kAcme), TLetterResult::Inserted);
  EXPECT_EQ(
      Paragraphs(letter),
      Join({{"Marvane Stationery, 12 Harbour Lane"}, kAcmeLines, {"", "Dear Mr Smith,", "Thank you for your order."}}));
  // The bookmark has to span all three new paragraphs. Were it left around the first only, the
  // next insertion would replace one line and leave the other two.
  EXPECT_EQ(BookmarkText(letter, kAddressBookmark), Text(kAcmeLines));
  EXPECT_EQ(BookmarkText(letter, kSalutationBookmark), "Dear Mr Smith,");

  // The bookmarks surround the new texts, so the next contact replaces them,
  // in Unicode from the stored bytes.
  ASSERT_EQ(Insert(ltBoth, kMueller), TLetterResult::Inserted);
  EXPECT_EQ(Paragraphs(letter), Join({{"Marvane Stationery, 12 Harbour Lane"},
                                      kMuellerLines,
                                      {"", kMuellerSalutation, "Thank you for your order."}}));
  EXPECT_EQ(BookmarkText(letter, kAddressBookmark), Text(kMuellerLines));
  EXPECT_EQ(BookmarkText(letter, kSalutationBookmark), kMuellerSalutation);

  // Address and Salutation alone replace their own bookmark only.
  ASSERT_EQ(Insert(ltSalutation, kAcme), TLetterResult::Inserted);
  // The address follows the salutation here, the reverse of their order in the letter, and the
  // result must be the same as for both at once.
  ASSERT_EQ(Insert(ltAddress, kAcme), TLetterResult::Inserted);
  EXPECT_EQ(
      Paragraphs(letter),
      Join({{"Marvane Stationery, 12 Harbour Lane"}, kAcmeLines, {"", "Dear Mr Smith,", "Thank you for your order."}}));
  // Controllers stay locked until each lock has its unlock, and a lock left behind would keep the
  // letter's view from being updated.
  EXPECT_FALSE(letter->hasControllersLocked());
}

TEST_F(Letter, AddressIntoALetterWithOnlyTheSalutationsBookmarkGoesToTheCursor) {
  const auto letter = Office->Open("salutation-only", kSalutationBookmarkOnly);
  ASSERT_EQ(Insert(ltAddress, kAcme), TLetterResult::Inserted);
  // The first line goes into the empty paragraph at the cursor and the other two add paragraphs,
  // so three paragraphs become five. The "" is the bookmark's own, still empty.
  EXPECT_EQ(Paragraphs(letter), Join({kAcmeLines, {"", "Thank you for your order."}}));
  // Equal to "" only when the bookmark still exists; a bookmark that is gone gives nullopt, which
  // differs from an empty text.
  EXPECT_EQ(BookmarkText(letter, kSalutationBookmark), "");
  EXPECT_EQ(TextBeforeViewCursor(letter), Text(kAcmeLines));
  EXPECT_FALSE(letter->hasControllersLocked());
}

TEST_F(Letter, WithoutBookmarksTheTextReplacesTheSelectionAndTheCursorEndsAfterIt) {
  const struct {
    const char* Label;
    std::string Body;
    // Zero leaves the cursor as Open puts it, at the start with nothing selected; 4 covers exactly
    // "Sirs".
    int Selected;  // characters selected from the start
    int Tag;
    Lines Paragraphs;
    // Everything from the start of the text up to the cursor, so it ends with the last inserted
    // line and holds nothing of the closing paragraph.
    std::string BeforeCursor;
  } cases[] = {
      {"address", kNoBookmark, 0, ltAddress, Join({kAcmeLines, {"Thank you for your order."}}), Text(kAcmeLines)},
      {"salutation over a selection",
       "<text:p>Sirs</text:p><text:p>Thank you for your order.</text:p>",
       4,
       ltSalutation,
       {"Dear Mr Smith,", "Thank you for your order."},
       "Dear Mr Smith,"},
      {"both: three empty paragraphs between", kNoBookmark, 0, ltBoth,
       Join({kAcmeLines, {"", "", "", "Dear Mr Smith,", "Thank you for your order."}}),
       Text(Join({kAcmeLines, {"", "", "", "Dear Mr Smith,"}}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const auto letter = Office->Open("no-bookmark", c.Body);
    if (c.Selected) SelectFromStart(letter, c.Selected);
    ASSERT_EQ(Insert(c.Tag, kAcme), TLetterResult::Inserted);
    EXPECT_EQ(Paragraphs(letter), c.Paragraphs);
    EXPECT_EQ(TextBeforeViewCursor(letter), c.BeforeCursor);
    EXPECT_FALSE(letter->hasControllersLocked());
    // A conversion starts a second office process, so one case has it. This one has empty
    // paragraphs between its texts, and the saved file must keep all three.
    if (c.Tag == ltBoth) {
      EXPECT_EQ(PlainText(letter, Office->Folder() + "saved.fodt"), c.Paragraphs);
    }
  }
}

TEST_F(Letter, ReadOnlyOrProtectedWhereTheTextWouldGoIsRefusedWithNothingChanged) {
  // Used below with the address in an ordinary paragraph before the table. The address alone could
  // be written there, so refusing without a change means that both places are checked before
  // either is filled.
  const std::string table =
      "<table:table table:name=\"Card\"><table:table-column/><table:table-row>"
      "<table:table-cell table:protected=\"true\" office:value-type=\"string\"><text:p>" +
      Bookmarked(kSalutationBookmark, "[salutation]") + "</text:p></table:table-cell></table:table-row></table:table>";
  const struct {
    const char* Label;
    std::string Body;
    bool ReadOnly;
    int Tag;
    TLetterResult Result;
  } cases[] = {
      {"read-only", kBothBookmarks, true, ltBoth, TLetterResult::Protected},
      {"the address in a protected section",
       "<text:section text:name=\"Head\" text:protected=\"true\"><text:p>" + Bookmarked(kAddressBookmark, "[address]") +
           "</text:p></text:section><text:p>Thanks</text:p>",
       false, ltAddress, TLetterResult::Protected},
      {"the salutation in a section inside a protected one",
       "<text:section text:name=\"Outer\" text:protected=\"true\"><text:section text:name=\"Inner\"><text:p>" +
           Bookmarked(kSalutationBookmark, "[salutation]") + "</text:p></text:section></text:section>",
       false, ltSalutation, TLetterResult::Protected},
      {"both, the salutation in a protected cell",
       "<text:p>" + Bookmarked(kAddressBookmark, "[address]") + "</text:p>" + table, false, ltBoth,
       TLetterResult::Protected},
      {"the cursor in a protected section",
       "<text:section text:name=\"Head\" text:protected=\"true\"><text:p>Head</text:p></text:section><text:p/>", false,
       ltAddress, TLetterResult::Protected},
      {"a section that is not protected",
       "<text:section text:name=\"Head\"><text:p>" + Bookmarked(kAddressBookmark, "[address]") +
           "</text:p></text:section>",
       false, ltAddress, TLetterResult::Inserted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const auto letter = Office->Open("protected", c.Body, c.ReadOnly);
    // Taken from the opened letter rather than written out in the table above, so that it holds
    // whatever the office made of each body.
    const Lines before = Paragraphs(letter);
    ASSERT_EQ(Insert(c.Tag, kAcme), c.Result);
    EXPECT_FALSE(letter->hasControllersLocked());
    if (c.Result == TLetterResult::Protected) {
      EXPECT_EQ(Paragraphs(letter), before);
      // Paragraphs shows a table as a single mark, so a change inside the protected cell would
      // show up here and not in the comparison above.
      EXPECT_FALSE(IsModified(letter));
    } else {
      // The counterpart of the refusals: a section by itself is no reason to refuse, only its
      // protection is.
      EXPECT_EQ(BookmarkText(letter, kAddressBookmark), Text(kAcmeLines));
    }
  }
}

TEST_F(Letter, WithoutAnOfficeOrATextDocumentNothingIsInserted) {
  // The process id keeps the pipe names of test runs at the same time apart.
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(InsertIntoLetter(ltBoth, kAcme, "pipe,name=zindo_test_nobody_" + pid).Result, TLetterResult::NoOffice);

  // An office that takes the connection and never answers is given up on,
  // while the caller keeps getting its turns.
  TMutePipe mute("zindo_test_mute_" + pid);
  ASSERT_TRUE(mute.Listening);
  // Counts the calls of the function passed in. How many there are depends on timing, so the test
  // asks only for more than none.
  int turns = 0;
  EXPECT_EQ(InsertIntoLetter(ltBoth, kAcme, "pipe,name=zindo_test_mute_" + pid, [&turns] { ++turns; }).Result,
            TLetterResult::NoOffice);
  EXPECT_GT(turns, 0);

  // The office keeps running without a document, which must be told apart from having no office at
  // all.
  Office->CloseAll();
  EXPECT_EQ(Insert(ltBoth, kAcme), TLetterResult::NoDocument);
  // Now there is a current document, but not a text document. It must be reported like none and
  // stay unmodified.
  const auto sheet = Office->OpenSpreadsheet();
  EXPECT_EQ(Insert(ltBoth, kAcme), TLetterResult::NoDocument);
  EXPECT_FALSE(IsModified(sheet));
}

TEST_F(Letter, TheButtonsInsertAndHideTheWindowAFailureKeepsItOnScreen) {
  // Unquoted, as a user would write it: the file's format reads it as a list.
  WriteSettingsFile("[Office]\nConnect=" + Office->Connect() + "\n");
  ASSERT_TRUE(Open());
  std::vector<platform::TTaskDialogRequest> shown;
  // Takes the place of the dialog: each request is recorded and answered at once, so no window
  // waits for a user.
  platform::TTaskDialog::SetAnswerHook([&shown](const platform::TTaskDialogRequest& request) {
    shown.push_back(request);
    return 100;
  });
  // The sample contact.
  const auto letter = Office->Open("window", kNoBookmark);
  Main<QToolButton>("btnMSWordBoth").click();
  // Lets Qt handle what the click left in its queue before the window's state is looked at.
  QApplication::processEvents();
  EXPECT_TRUE(shown.empty());
  // Hidden and minimized both count as out of the way; the window must only not be visible at its
  // normal size.
  EXPECT_FALSE(FMain->isVisible() && !FMain->isMinimized());
  // The contact's four lines, three empty paragraphs, the salutation and the letter's own line:
  // nine paragraphs.
  EXPECT_EQ(Paragraphs(letter), (Lines{"Marvane Stationery", "12 Harbour Lane", "Portland ME 04101", "USA", "", "", "",
                                       "Dear Anna,", "Thank you for your order."}));

  // The first click took the window off the screen. It has to be back before the second, or the
  // last expectation could not show that a failure leaves it there.
  FMain->RestoreFromTray();
  QApplication::processEvents();
  Variables().Language = lnDutch;
  Office->CloseAll();
  Main<QToolButton>("btnMSWordAddress").click();
  QApplication::processEvents();
  // An ASSERT, since the lines below read the first element.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Title, "MSWord");
  EXPECT_EQ(shown[0].Instruction, "Geen document gevonden");
  EXPECT_EQ(shown[0].Content, "Open een document en probeer het opnieuw.");
  EXPECT_EQ(shown[0].Buttons, (std::vector<std::string>{"OK"}));
  EXPECT_TRUE(FMain->isVisible() && !FMain->isMinimized());
}

// Separate from Letter so that these tests neither start nor need an office.
class LetterSettings : public TAppTest {};

TEST_F(LetterSettings, TheConnectionStringIsStoredOrThePipeOfTheUser) {
  passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  const std::string fallback = std::string("pipe,name=zindo_") + user->pw_name;
  EXPECT_EQ(DefaultOfficeConnect(), fallback);
  const struct {
    // Null stands for no settings file at all, which must give the same fallback as a missing,
    // empty or blank value.
    const char* File;
    std::string Connect;
  } cases[] = {
      {nullptr, fallback},
      {"[Office]\nOther=1\n", fallback},
      {"[Office]\nConnect=\n", fallback},
      {"[Office]\nConnect=\"  \"\n", fallback},
      {"[Office]\nConnect=socket,host=localhost,port=2002\n", "socket,host=localhost,port=2002"},
      {"[Office]\nConnect=\"pipe,name=letters\"\n", "pipe,name=letters"},
  };
  for (const auto& c : cases) {
    // Each case starts without the file of the one before; removing a file that does not exist is
    // no error.
    std::filesystem::remove(SettingsFile());
    if (c.File) WriteSettingsFile(c.File);
    EXPECT_EQ(ReadOfficeConnect(), c.Connect) << (c.File ? c.File : "no file");
  }
}

TEST_F(LetterSettings, EveryDialogInEveryLanguage) {
  const struct {
    TLetterResult Result;
    const char* English[2];
    const char* Dutch[2];
  } cases[] = {
      {TLetterResult::NoOffice,
       {"Cannot connect to MSWord", "Please start MSWord and try again."},
       {"Kan geen verbinding maken met MSWord", "Start MSWord en probeer het opnieuw."}},
      {TLetterResult::NoDocument,
       {"No document found", "Please open a document and try again."},
       {"Geen document gevonden", "Open een document en probeer het opnieuw."}},
      {TLetterResult::Protected,
       {"Word Document Protection", "This document has been protected."},
       {"Het document is beveiligd", "Het document is beveiligd."}},
      {TLetterResult::Failed,
       {"Cannot insert address", "Error message:\n\nThe bridge is gone"},
       {"Kan het adres niet invoegen", "Error code:\n\nThe bridge is gone"}},
  };
  for (const auto& c : cases) {
    // Failed is the one result given a message here, and the expected contents show it after an
    // empty line.
    const TLetterOutcome outcome{c.Result, c.Result == TLetterResult::Failed ? "The bridge is gone" : ""};
    const TLetterDialog english = LetterDialog(outcome, lnEnglish);
    const TLetterDialog dutch = LetterDialog(outcome, lnDutch);
    EXPECT_EQ(english.Instruction, c.English[0]);
    EXPECT_EQ(english.Content, c.English[1]);
    EXPECT_EQ(dutch.Instruction, c.Dutch[0]);
    EXPECT_EQ(dutch.Content, c.Dutch[1]);
    // Each language its own texts, every dialog titled "MSWord" with one button.
    std::set<QString> instructions;
    // Goes through the languages by number, so it relies on lnEnglish and lnDutch being the first
    // and the last of them.
    for (int language = lnEnglish; language <= lnDutch; ++language) {
      const TLetterDialog dialog = LetterDialog(outcome, language);
      EXPECT_EQ(dialog.Title, "MSWord");
      EXPECT_FALSE(dialog.Content.isEmpty()) << language;
      EXPECT_FALSE(dialog.Button.isEmpty()) << language;
      instructions.insert(dialog.Instruction);
    }
    // One distinct instruction for each of the five languages. Were one language to fall back on
    // another's text, the set would hold four.
    EXPECT_EQ(instructions.size(), 5u) << english.Instruction.toStdString();
  }
}

}  // namespace
}  // namespace app::testing
