/*
 * Binds a line edit and a memo to dataset fields through a shared TFieldBinding. Link events fill
 * the box by ShowField or ask for its text by WriteField, while the user's changes go through
 * Changed, which puts the dataset into edit. Filling a box can look like typing, so FShowing marks
 * that time. Inside the boxes line breaks are single LFs, and the memo restores CR LF when it is
 * stored.
 */
#include "app/DBControls.h"

#include <QKeyEvent>

#include "app/Functions.h"
#include "framework/DataSource.h"
#include "framework/Field.h"

namespace app {
namespace {

// The bytes a text takes in the database, a line break stored as CR LF.
int StoredLength(const QString& text) { return static_cast<int>(text.size() + text.count('\n')); }

}  // namespace

TFieldBinding::TFieldBinding(std::function<void(const QString&)> show, std::function<void(bool)> setReadOnly,
                             std::function<QString()> storedText)
    : FShow(std::move(show)), FSetReadOnly(std::move(setReadOnly)), FStoredText(std::move(storedText)) {
  FLink.OnDataChange = [this](framework::TFieldDataLink&) { ShowField(); };
  FLink.OnActiveChange = [this](framework::TFieldDataLink&) { ShowField(); };
  FLink.OnEditingChange = [this](framework::TFieldDataLink&) { UpdateReadOnly(); };
  FLink.OnUpdateData = [this](framework::TFieldDataLink&) { WriteField(FStoredText()); };
}

// Detaches the link while the callbacks it calls are still alive.
TFieldBinding::~TFieldBinding() { FLink.SetDataSource(nullptr); }

void TFieldBinding::Bind(framework::TDataSource* source, const std::string& fieldName) {
  // The name is set before the source, so the link already knows its field when the source is
  // attached.
  FLink.SetFieldName(fieldName);
  FLink.SetDataSource(source);
  ShowField();
}

void TFieldBinding::WriteField(const QString& text) {
  if (framework::TField* field = FLink.Field()) field->SetAsString(ToAnsi(text));
}

void TFieldBinding::Changed() {
  // Without this test, filling a box from its field would put the dataset into edit.
  if (FShowing) return;
  if (!FLink.Editing()) FLink.Edit();
  FLink.Modify();
}

void TFieldBinding::ShowField() {
  FShowing = true;
  framework::TField* field = FLink.Field();
  QString text = field ? FromAnsi(field->AsString()) : QString();
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  FShow(text);
  FShowing = false;
  UpdateReadOnly();
}

void TFieldBinding::UpdateReadOnly() { FSetReadOnly(!FLink.Field() || !FLink.CanModify()); }

TDBEdit::TDBEdit(QWidget* parent)
    : QLineEdit(parent),
      FBinding(
          [this](const QString& text) {
            // The limit is set before the text, since QLineEdit cuts a text to the maximum length
            // in force.
            if (framework::TField* field = FBinding.Field(); field && field->Size() > 0) setMaxLength(field->Size());
            setText(text);
            setCursorPosition(0);
          },
          [this](bool readOnly) { setReadOnly(readOnly); }, [this] { return text(); }) {
  FBinding.Link().OnFocusControl = [this](framework::TFieldDataLink&) { setFocus(); };
  // textEdited is not emitted by setText, so only the user's typing arrives here.
  connect(this, &QLineEdit::textEdited, this, [this] { FBinding.Changed(); });
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  emit Entered();
  FBinding.UpdateReadOnly();
}

void TDBEdit::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  emit KeyReleased();
}

TDBMemo::TDBMemo(QWidget* parent)
    : QPlainTextEdit(parent),
      FBinding([this](const QString& text) { setPlainText(text); }, [this](bool readOnly) { setReadOnly(readOnly); },
               [this] { return StoredText(); }) {
  setTabChangesFocus(true);
  FBinding.Link().OnFocusControl = [this](framework::TFieldDataLink&) { setFocus(); };
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // Unlike textEdited, textChanged also fires for setPlainText, so a fill from the field must be
    // told apart here.
    if (FBinding.Showing()) return;
    Limit();
    FBinding.Changed();
  });
}

QString TDBMemo::StoredText() const {
  QString text = toPlainText();
  text.replace('\n', QLatin1String("\r\n"));
  return text;
}

// Cuts from the end, wherever the user typed. With size 10, "abcdefgh", a break and "i" take 10 +
// 1 = 11 bytes; dropping "i" leaves 9 + 1 = 10, which fits. A field without a size has no limit.
void TDBMemo::Limit() {
  framework::TField* field = FBinding.Field();
  if (!field || field->Size() <= 0) return;
  const QString text = toPlainText();
  if (StoredLength(text) <= field->Size()) return;
  // Typing or pasting past the field's size keeps what fits.
  QString kept = text;
  while (!kept.isEmpty() && StoredLength(kept) > field->Size()) kept.chop(1);
  // Keeps the setPlainText below from emitting textChanged and entering Limit again. It also moves
  // the cursor to the start, hence the move to the end.
  const QSignalBlocker quiet(this);
  setPlainText(kept);
  QTextCursor cursor = textCursor();
  cursor.movePosition(QTextCursor::End);
  setTextCursor(cursor);
}

void TDBMemo::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  emit Entered();
  FBinding.UpdateReadOnly();
}

void TDBMemo::keyReleaseEvent(QKeyEvent* event) {
  QPlainTextEdit::keyReleaseEvent(event);
  emit KeyReleased();
}

}  // namespace app
