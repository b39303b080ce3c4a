/*
 * Writes a contact's texts into the document that is current in a running office and turns the
 * outcome into a dialog. ContactToLetter reads the connection string and hands it to
 * InsertIntoLetter, which connects, takes the current document and lets a TLetterWriter first
 * check for protection and then write. Office errors end there as a TLetterOutcome, so
 * LetterDialog works from that and a language number alone. The check and the writing choose their
 * target by the same rule, the bookmark if the document has it and otherwise the view cursor, so a
 * change to one must be made in the other.
 */
#include "app/WordLetter.h"

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <vector>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/text/ControlCharacter.hpp>
#include <com/sun/star/text/XBookmarksSupplier.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextSection.hpp>
#include <com/sun/star/text/XTextViewCursor.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>

#include "app/Functions.h"
#include "app/OfficeConnection.h"
#include "app/Variables.h"
#include "platform/desktop/BusyCursor.h"
#include "platform/desktop/Settings.h"

namespace app {

using ::rtl::OString;
using ::rtl::OUString;

namespace {

using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

OUString ToOUString(const QString& text) {
  // Both string types hold UTF-16, so the units are copied as they are; size() counts units, not
  // characters, which is the length OUString expects.
  return OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()), static_cast<sal_Int32>(text.size()));
}

std::string ToUtf8(const OUString& text) {
  const OString bytes = OUStringToOString(text, RTL_TEXTENCODING_UTF8);
  // Passing the length keeps a NUL inside the text from cutting it short.
  return std::string(bytes.getStr(), static_cast<size_t>(bytes.getLength()));
}

// A stored text as Writer takes it: Unicode, and every line end (CR LF as the
// editor stores it, a lone CR or LF too) the CR at which setString splits the
// paragraph. A LF would become a line break inside the paragraph instead.
OUString LetterText(const std::string& ansi) {
  QString text = FromAnsi(ansi);
  // CR LF must become one CR before lone LFs are converted. In the other order "a\r\nb" would turn
  // into "a\r\rb", with an empty paragraph between the lines.
  text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
  text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
  return ToOUString(text);
}

bool BoolProperty(const Reference<css::beans::XPropertySet>& properties, const OUString& name) {
  bool value = false;
  // A missing object, a missing property and a value that is not a boolean all answer false: >>=
  // assigns only when the type fits. The name is tested first because getPropertyValue throws for
  // an unknown one.
  if (properties.is() && properties->getPropertySetInfo()->hasPropertyByName(name))
    properties->getPropertyValue(name) >>= value;
  return value;
}

// Whether the text at position is protected against changes: a protected
// section around it (sections nest, and protecting one protects those inside)
// or a protected table cell.
bool IsProtectedAt(const Reference<css::text::XTextRange>& position) {
  // The cursor comes from the position's own text, since a table cell, frame or header has a text
  // separate from the document's body.
  const Reference<css::text::XTextCursor> cursor = position->getText()->createTextCursorByRange(position);
  const Reference<css::beans::XPropertySet> properties(cursor, UNO_QUERY_THROW);
  Reference<css::text::XTextSection> section;
  properties->getPropertyValue("TextSection") >>= section;
  // Climbs from the innermost section outwards until there is no parent. Outside a section the
  // reference stays empty and the loop does not run.
  for (; section.is(); section = section->getParentSection()) {
    if (BoolProperty(Reference<css::beans::XPropertySet>(section, UNO_QUERY), "IsProtected")) return true;
  }
  Reference<css::beans::XPropertySet> cell;
  // Outside a table the reference stays empty, which BoolProperty answers with false.
  properties->getPropertyValue("Cell") >>= cell;
  return BoolProperty(cell, "IsProtected");
}

bool IsProtectedRange(const Reference<css::text::XTextRange>& range) {
  return IsProtectedAt(range->getStart()) || IsProtectedAt(range->getEnd());
}

// The document's controllers stay locked, so that no view repaints a half
// written letter, until the lock goes out of scope, however that happens.
class TControllerLock {
 public:
  // If lockControllers throws, the object was not constructed and its destructor does not run, so
  // there is no unlock without a lock.
  explicit TControllerLock(const Reference<css::frame::XModel>& model) : FModel(model) { FModel->lockControllers(); }
  ~TControllerLock() {
    // An exception leaving a destructor would end the program, and this one also runs while an
    // error from the writing is on its way to InsertIntoLetter.
    try {
      FModel->unlockControllers();
    } catch (const css::uno::Exception&) {
      // the office or the document has gone: nothing is left to unlock
    }
  }
  // Locks are counted, so a copy would unlock once too often.
  TControllerLock(const TControllerLock&) = delete;
  TControllerLock& operator=(const TControllerLock&) = delete;

 private:
  Reference<css::frame::XModel> FModel;
};

// Ties EndBusyCursor to the end of a scope, so the busy state also ends when the office throws in
// the middle of the writing.
class TBusyCursor {
 public:
  TBusyCursor() { platform::BeginBusyCursor(); }
  ~TBusyCursor() { platform::EndBusyCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// One insertion into one text document.
class TLetterWriter {
 public:
  // With ltBoth, FName and FText are the address's, and the salutation waits in FSalutation for a
  // second step. A document that offers no bookmark interface makes the constructor throw, which
  // InsertIntoLetter reports as Failed.
  TLetterWriter(const Reference<css::text::XTextDocument>& document, int tag, const TLetterContact& contact)
      : FDocument(document),
        FBookmarks(Reference<css::text::XBookmarksSupplier>(document, UNO_QUERY_THROW)->getBookmarks()),
        FTag(tag),
        FName(OUString::createFromAscii(tag == ltSalutation ? kSalutationBookmark : kAddressBookmark)),
        FText(LetterText(tag == ltSalutation ? contact.Salutation : contact.Address)),
        FSalutation(LetterText(contact.Salutation)) {}

  // Read-only, or protected wherever this insertion would write.
  bool IsProtected() const {
    if (Reference<css::frame::XStorable>(FDocument, UNO_QUERY_THROW)->isReadonly()) return true;
    // The view cursor is the target whenever the first bookmark is missing. With ltBoth and no
    // address bookmark this holds even if the document has a salutation bookmark.
    if (!FBookmarks->hasByName(FName)) return IsProtectedRange(ViewCursor().get());
    if (IsProtectedRange(Anchor(FName))) return true;
    const OUString salutation = OUString::createFromAscii(kSalutationBookmark);
    // ltBoth writes in a second place, so that is tested too before the first change; otherwise
    // the address could already be in the letter when the salutation is refused.
    return FTag == ltBoth && FBookmarks->hasByName(salutation) && IsProtectedRange(Anchor(salutation));
  }

  void Write() {
    // The two guards are undone in reverse order: the controllers are unlocked first, then the
    // busy cursor ends.
    TBusyCursor busy;
    TControllerLock lock(Reference<css::frame::XModel>(FDocument, UNO_QUERY_THROW));
    if (FBookmarks->hasByName(FName)) {
      WriteBookmark(FName, FText);
      const OUString salutation = OUString::createFromAscii(kSalutationBookmark);
      // If the document has only the address bookmark, ltBoth inserts the address alone and the
      // outcome is still Inserted.
      if (FTag == ltBoth && FBookmarks->hasByName(salutation)) WriteBookmark(salutation, FSalutation);
      return;
    }
    const Reference<css::text::XTextViewCursor> view = ViewCursor();
    const Reference<css::text::XText> text = view->getText();
    // This cursor covers the user's selection, so setString replaces selected text, or simply
    // inserts when nothing is selected.
    const Reference<css::text::XTextCursor> range = text->createTextCursorByRange(view.get());
    // The cursor spans what it wrote, and grows with what is added at its end.
    range->setString(FText);
    // An empty salutation is left out together with its breaks, so the letter gets no trailing
    // empty paragraphs.
    if (FTag == ltBoth && !FSalutation.isEmpty()) {
      // Four breaks leave three empty paragraphs between the address and the salutation, which
      // stands in the fourth new one.
      for (int i = 0; i < 4; ++i)
        text->insertControlCharacter(range->getEnd(), css::text::ControlCharacter::PARAGRAPH_BREAK, false);
      text->insertString(range->getEnd(), FSalutation, false);
    }
    // False moves the cursor without extending the selection, so the user's next key does not
    // overwrite the inserted text.
    view->gotoRange(range->getEnd(), false);
  }

 private:
  // getByName throws for an unknown name, so callers ask hasByName first. The bookmark is looked
  // up at each call because WriteBookmark replaces the object.
  Reference<css::text::XTextRange> Anchor(const OUString& name) const {
    return Reference<css::text::XTextContent>(FBookmarks->getByName(name), UNO_QUERY_THROW)->getAnchor();
  }

  Reference<css::text::XTextViewCursor> ViewCursor() const {
    const Reference<css::frame::XController> controller =
        Reference<css::frame::XModel>(FDocument, UNO_QUERY_THROW)->getCurrentController();
    // A document can be loaded without a window, and then there is no view cursor. This message
    // reaches the user through the Failed outcome.
    if (!controller.is()) throw css::uno::RuntimeException("The document has no window");
    return Reference<css::text::XTextViewCursorSupplier>(controller, UNO_QUERY_THROW)->getViewCursor();
  }

  // Replaces the bookmark's text, then puts the bookmark back around the new
  // text: Writer keeps the old one over its first paragraph at most, and takes
  // no second bookmark of the same name.
  void WriteBookmark(const OUString& name, const OUString& text) {
    // Taken once and used to the end: after the old bookmark is removed, this range is what still
    // marks the new text for the new bookmark.
    const Reference<css::text::XTextRange> range = Anchor(name);
    range->setString(text);
    const Reference<css::text::XTextContent> old(FBookmarks->getByName(name), UNO_QUERY_THROW);
    old->getAnchor()->getText()->removeTextContent(old);
    // The document itself is the factory for its contents; the bookmark belongs to no place in the
    // text until it is inserted below.
    const Reference<css::text::XTextContent> bookmark(
        Reference<css::lang::XMultiServiceFactory>(FDocument, UNO_QUERY_THROW)
            ->createInstance("com.sun.star.text.Bookmark"),
        UNO_QUERY_THROW);
    // The name is set before the insertion, so the bookmark enters the document under the name the
    // next insertion looks for.
    Reference<css::container::XNamed>(bookmark, UNO_QUERY_THROW)->setName(name);
    // Absorbing: a bookmark takes the range as its own and leaves its text be.
    range->getText()->insertTextContent(range, bookmark, true);
  }

  Reference<css::text::XTextDocument> FDocument;
  Reference<css::container::XNameAccess> FBookmarks;
  int FTag;
  OUString FName;
  OUString FText;
  OUString FSalutation;
};

// The dialogs' texts, by language in the order of TLanguage.
struct TLetterText {
  // Both are UTF-8, which LetterDialog decodes.
  const char* Instruction;
  const char* Content;
};

// The length of each table below. It must keep step with TLanguage, because LetterDialog uses the
// language minus one as the index.
constexpr int kLanguages = 5;

const TLetterText kNoOffice[kLanguages] = {
    {"Cannot connect to MSWord", "Please start MSWord and try again."},
    {"No se puede conectar con MSWord", "Inicie MSWord y vuelva a intentarlo."},
    {"Keine Verbindung zu MSWord möglich", "Bitte starten Sie MSWord und versuchen Sie es erneut."},
    {"Impossible de se connecter à MSWord", "Veuillez démarrer MSWord et réessayer."},
    {"Kan geen verbinding maken met MSWord", "Start MSWord en probeer het opnieuw."},
};
const TLetterText kNoDocument[kLanguages] = {
    {"No document found", "Please open a document and try again."},
    {"No se ha encontrado ningún documento", "Abra un documento y vuelva a intentarlo."},
    {"Kein Dokument gefunden", "Bitte öffnen Sie ein Dokument und versuchen Sie es erneut."},
    {"Aucun document trouvé", "Veuillez ouvrir un document et réessayer."},
    {"Geen document gevonden", "Open een document en probeer het opnieuw."},
};
const TLetterText kProtected[kLanguages] = {
    {"Word Document Protection", "This document has been protected."},
    {"Protección del documento de Word", "Este documento está protegido."},
    {"Word-Dokumentschutz", "Dieses Dokument ist geschützt."},
    {"Protection du document Word", "Ce document est protégé."},
    {"Het document is beveiligd", "Het document is beveiligd."},
};
// Content is only a lead-in here: LetterDialog adds the office's own message below it.
const TLetterText kFailed[kLanguages] = {
    {"Cannot insert address", "Error message:"},
    {"No se puede insertar la dirección", "Mensaje de error:"},
    {"Die Adresse kann nicht eingefügt werden", "Fehlermeldung:"},
    {"Impossible d'insérer l'adresse", "Message d'erreur :"},
    {"Kan het adres niet invoegen", "Error code:"},
};
const char* const kButton[kLanguages] = {"OK", "Aceptar", "OK", "OK", "OK"};

}  // namespace

TLetterOutcome InsertIntoLetter(int tag, const TLetterContact& contact, const std::string& connect,
                                const std::function<void()>& whileWaiting) {
  // Declared first and so destroyed last: the document reference and the writer are released while
  // the connection object still exists.
  std::unique_ptr<TOfficeConnection> office;
  try {
    office = TOfficeConnection::Connect(connect, kOfficeConnectTimeout, whileWaiting);
  } catch (const EOfficeUnavailable& error) {
    // The reason travels in Message, but LetterDialog shows Message only for Failed.
    return {TLetterResult::NoOffice, error.what()};
  }
  Reference<css::text::XTextDocument> document;
  try {
    // The query leaves the reference empty when nothing is open and also when the current
    // component is something else, such as a spreadsheet. Both become NoDocument.
    document.set(office->Desktop()->getCurrentComponent(), UNO_QUERY);
  } catch (const css::uno::Exception&) {
    // an office that cannot name its current document has none to offer
  }
  if (!document.is()) return {TLetterResult::NoDocument, {}};
  try {
    TLetterWriter writer(document, tag, contact);
    if (writer.IsProtected()) return {TLetterResult::Protected, {}};
    writer.Write();
  } catch (const css::uno::Exception& error) {
    // The error may come from the constructor, the check or the writing. Whatever Write had
    // changed by then stays in the document.
    return {TLetterResult::Failed, ToUtf8(error.Message)};
  }
  return {TLetterResult::Inserted, {}};
}

TLetterDialog LetterDialog(const TLetterOutcome& outcome, int language) {
  // Languages count from 1 and the tables from 0, so German, 3, reads entry 2. A number outside 1
  // to 5, such as 0 or 6, falls back to English.
  const int index = language >= 1 && language <= kLanguages ? language - 1 : 0;
  // The starting value serves Failed, and also Inserted, with which ContactToLetter does not call
  // this. Without a default label a compiler can warn about a result that has no case.
  const TLetterText* texts = kFailed;
  switch (outcome.Result) {
    case TLetterResult::NoOffice: texts = kNoOffice; break;
    case TLetterResult::NoDocument: texts = kNoDocument; break;
    case TLetterResult::Protected: texts = kProtected; break;
    case TLetterResult::Inserted:
    case TLetterResult::Failed: break;
  }
  TLetterDialog dialog;
  dialog.Title = QString::fromUtf8(kLetterDialogTitle);
  dialog.Instruction = QString::fromUtf8(texts[index].Instruction);
  dialog.Content = QString::fromUtf8(texts[index].Content);
  if (outcome.Result == TLetterResult::Failed)
    dialog.Content += QStringLiteral("\n\n") + QString::fromStdString(outcome.Message);
  dialog.Button = QString::fromUtf8(kButton[index]);
  return dialog;
}

std::string DefaultOfficeConnect() {
  std::string user;
  // getpwuid_r stores the strings entry points to in this buffer, so the name is copied into user
  // while the buffer lives.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 with found still null means there is no such user, so both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    user = found->pw_name;
  if (user.empty()) {
    const char* name = std::getenv("USER");
    // The numeric id is the last resort, so the pipe name does not end at the bare prefix: user id
    // 1000 without a name gives "pipe,name=zindo_1000".
    user = name && *name ? name : std::to_string(getuid());
  }
  return "pipe,name=zindo_" + user;
}

std::string ReadOfficeConnect() {
  std::string connect;
  platform::TSettingsKey key;
  if (key.OpenKeyReadOnly(kOfficeKey)) {
    // Caught inside the open key's block, so that CloseKey is reached after a failed read too.
    try {
      if (key.ValueExists(kOfficeConnectValue)) connect = key.ReadString(kOfficeConnectValue);
    } catch (const platform::ESettingsError&) {
      // unreadable: the default serves
    }
    key.CloseKey();
  }
  // Trimming comes before the test for empty, so a value of nothing but blanks also selects the
  // default.
  connect = QString::fromStdString(connect).trimmed().toStdString();
  return connect.empty() ? DefaultOfficeConnect() : connect;
}

bool ContactToLetter(int tag, const TLetterContact& contact, QWidget* parent) {
  // The string is read anew for each command, so a changed setting counts from the next click.
  // Letting user input through here could start a second insertion inside this one.
  const TLetterOutcome outcome = InsertIntoLetter(tag, contact, ReadOfficeConnect(), [] {
    // Paint, but take no clicks or keys while the office is being reached.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  if (outcome.Result == TLetterResult::Inserted) return true;
  const TLetterDialog dialog = LetterDialog(outcome, Variables().Language);
  ShowMessageDialog(dialog.Title, dialog.Instruction, dialog.Content, dialog.Button, QString(), diInformation, parent);
  return false;
}

}  // namespace app
