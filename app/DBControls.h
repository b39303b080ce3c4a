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
#include <functional>
#include <memory>
#include <string>

#include "framework/DataLink.h"

namespace framework {
class TDataSource;
}

namespace app {

// What both boxes share: the link to their field, showing it and writing it.
// The box gives the three ways in which it shows a text, tells its own read-only
// state and reads its text as stored.
class TFieldBinding {
 public:
  TFieldBinding(std::function<void(const QString&)> show, std::function<void(bool)> setReadOnly,
                std::function<QString()> storedText);
  ~TFieldBinding();
  TFieldBinding(const TFieldBinding&) = delete;
  TFieldBinding& operator=(const TFieldBinding&) = delete;

  void Bind(framework::TDataSource* source, const std::string& fieldName);
  framework::TFieldDataLink& Link() { return FLink; }
  framework::TField* Field() const { return FLink.Field(); }
  // Sets the field to text; raises EAnsiTextError and writes nothing then.
  void WriteField(const QString& text);
  // The box's text changed by the user: the dataset goes into edit.
  void Changed();
  // Whether the box is being filled from the field (no edit of the user's).
  bool Showing() const { return FShowing; }
  void UpdateReadOnly();

 private:
  void ShowField();
  framework::TFieldDataLink FLink;
  std::function<void(const QString&)> FShow;
  std::function<void(bool)> FSetReadOnly;
  std::function<QString()> FStoredText;
  bool FShowing = false;
};

class TDBEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TDBEdit(QWidget* parent = nullptr);
  void Bind(framework::TDataSource* source, const std::string& fieldName) { FBinding.Bind(source, fieldName); }
  framework::TFieldDataLink& Link() { return FBinding.Link(); }
  void WriteField(const QString& value) { FBinding.WriteField(value); }

 signals:
  void Entered();
  void KeyReleased();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  TFieldBinding FBinding;
};

class TDBMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TDBMemo(QWidget* parent = nullptr);
  void Bind(framework::TDataSource* source, const std::string& fieldName) { FBinding.Bind(source, fieldName); }
  framework::TFieldDataLink& Link() { return FBinding.Link(); }
  // The text as stored: lines joined by CR LF.
  QString StoredText() const;
  void WriteField(const QString& value) { FBinding.WriteField(value); }

 signals:
  void Entered();
  void KeyReleased();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void Limit();
  TFieldBinding FBinding;
};

}  // namespace app
