// The data-aware edit boxes of the contact editor: a line edit and a memo, each
// bound to one field of a dataset through a field data link.
//
// They show the field's text (the database's windows-1252 bytes decoded; a memo
// shows the stored CR LF line ends as lines) and write the typed text back when
// the dataset asks for pending edits (UpdateRecord, Post): WriteField raises
// EAnsiTextError, naming the character, when the text holds one that
// windows-1252 cannot keep, and nothing is written then. The first keystroke
// puts a browsing dataset into edit (the data source's auto-edit); while the
// dataset cannot be modified (the editor's view mode) the box is read-only.
// A box holds at most the field's size in bytes (a memo's line break counts
// two, as stored).
//
// Entered is emitted when the box gets the focus, KeyReleased after every key
// released in it: the contact editor's rules hang on both.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <memory>
#include <string>

#include "framework/DataLink.h"

namespace framework {
class TDataSource;
}

namespace app {

class TDBEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TDBEdit(QWidget* parent = nullptr);
  ~TDBEdit() override;
  void Bind(framework::TDataSource* source, const std::string& fieldName);
  framework::TFieldDataLink& Link() { return *FLink; }
  // Sets the field to text (trimmed by the caller); raises EAnsiTextError.
  void WriteField(const QString& text);

 signals:
  void Entered();
  void KeyReleased();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void ShowField();
  void UpdateReadOnly();
  std::unique_ptr<framework::TFieldDataLink> FLink;
  bool FShowing = false;
};

class TDBMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TDBMemo(QWidget* parent = nullptr);
  ~TDBMemo() override;
  void Bind(framework::TDataSource* source, const std::string& fieldName);
  framework::TFieldDataLink& Link() { return *FLink; }
  // The text as stored: lines joined by CR LF.
  QString StoredText() const;
  void WriteField(const QString& text);

 signals:
  void Entered();
  void KeyReleased();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void ShowField();
  void UpdateReadOnly();
  void Limit();
  std::unique_ptr<framework::TFieldDataLink> FLink;
  bool FShowing = false;
};

}  // namespace app
