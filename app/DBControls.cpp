#include "app/DBControls.h"

#include <QKeyEvent>
#include <QTextBlock>

#include "app/Functions.h"
#include "framework/DataSource.h"
#include "framework/Field.h"

namespace app {
namespace {

// The bytes a text takes in the database, a line break stored as CR LF.
int StoredLength(const QString& text) { return static_cast<int>(text.size() + text.count('\n')); }

void Configure(framework::TFieldDataLink& link, framework::TDataSource* source, const std::string& fieldName) {
  link.SetFieldName(fieldName);
  link.SetDataSource(source);
}

}  // namespace

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent), FLink(std::make_unique<framework::TFieldDataLink>()) {
  FLink->OnDataChange = [this](framework::TFieldDataLink&) { ShowField(); };
  FLink->OnActiveChange = [this](framework::TFieldDataLink&) { ShowField(); };
  FLink->OnEditingChange = [this](framework::TFieldDataLink&) { UpdateReadOnly(); };
  FLink->OnUpdateData = [this](framework::TFieldDataLink&) { WriteField(text()); };
  FLink->OnFocusControl = [this](framework::TFieldDataLink&) { setFocus(); };
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (FShowing) return;
    if (!FLink->Editing()) FLink->Edit();
    FLink->Modify();
  });
}

TDBEdit::~TDBEdit() { FLink->SetDataSource(nullptr); }

void TDBEdit::Bind(framework::TDataSource* source, const std::string& fieldName) {
  Configure(*FLink, source, fieldName);
  ShowField();
}

void TDBEdit::WriteField(const QString& value) {
  framework::TField* field = FLink->Field();
  if (!field) return;
  field->SetAsString(ToAnsi(value));
}

void TDBEdit::ShowField() {
  FShowing = true;
  framework::TField* field = FLink->Field();
  if (field && field->Size() > 0) setMaxLength(field->Size());
  setText(field ? FromAnsi(field->AsString()) : QString());
  setCursorPosition(0);
  FShowing = false;
  UpdateReadOnly();
}

void TDBEdit::UpdateReadOnly() { setReadOnly(!FLink->Field() || !FLink->CanModify()); }

void TDBEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  emit Entered();
  UpdateReadOnly();
}

void TDBEdit::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  emit KeyReleased();
}

TDBMemo::TDBMemo(QWidget* parent)
    : QPlainTextEdit(parent), FLink(std::make_unique<framework::TFieldDataLink>()) {
  setTabChangesFocus(true);
  FLink->OnDataChange = [this](framework::TFieldDataLink&) { ShowField(); };
  FLink->OnActiveChange = [this](framework::TFieldDataLink&) { ShowField(); };
  FLink->OnEditingChange = [this](framework::TFieldDataLink&) { UpdateReadOnly(); };
  FLink->OnUpdateData = [this](framework::TFieldDataLink&) { WriteField(StoredText()); };
  FLink->OnFocusControl = [this](framework::TFieldDataLink&) { setFocus(); };
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (FShowing) return;
    Limit();
    if (!FLink->Editing()) FLink->Edit();
    FLink->Modify();
  });
}

TDBMemo::~TDBMemo() { FLink->SetDataSource(nullptr); }

void TDBMemo::Bind(framework::TDataSource* source, const std::string& fieldName) {
  Configure(*FLink, source, fieldName);
  ShowField();
}

QString TDBMemo::StoredText() const {
  QString text = toPlainText();
  text.replace('\n', QLatin1String("\r\n"));
  return text;
}

void TDBMemo::WriteField(const QString& value) {
  framework::TField* field = FLink->Field();
  if (!field) return;
  field->SetAsString(ToAnsi(value));
}

void TDBMemo::ShowField() {
  FShowing = true;
  framework::TField* field = FLink->Field();
  QString text = field ? FromAnsi(field->AsString()) : QString();
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  setPlainText(text);
  FShowing = false;
  UpdateReadOnly();
}

void TDBMemo::Limit() {
  framework::TField* field = FLink->Field();
  if (!field || field->Size() <= 0) return;
  const QString text = toPlainText();
  if (StoredLength(text) <= field->Size()) return;
  // Typing or pasting past the field's size keeps what fits.
  QString kept = text;
  while (!kept.isEmpty() && StoredLength(kept) > field->Size()) kept.chop(1);
  FShowing = true;
  QTextCursor cursor = textCursor();
  setPlainText(kept);
  cursor.setPosition(static_cast<int>(kept.size()));
  setTextCursor(cursor);
  FShowing = false;
}

void TDBMemo::UpdateReadOnly() { setReadOnly(!FLink->Field() || !FLink->CanModify()); }

void TDBMemo::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  emit Entered();
  UpdateReadOnly();
}

void TDBMemo::keyReleaseEvent(QKeyEvent* event) {
  QPlainTextEdit::keyReleaseEvent(event);
  emit KeyReleased();
}

}  // namespace app
