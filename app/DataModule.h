// TDM: the one owner of the program's data access. It holds the database
// component on the address book's file, the table component that creates
// "Contacts" (used at start-up only), and the live query that every window
// reads and edits. The query's hooks put the busy cursor up around edit, post
// and delete; its three error handlers end the busy cursor and answer each
// record-operation code with a dialog and a retry, a refresh or an abort, so
// that no record-operation error ever reaches the general error display.
//
// Schema of "Contacts" (the field order is the order of the grid's columns):
//   id autoinc | companyorname 50 | street 50 | zipcode 20 | place 30 |
//   telephone 25 | fax 25 | mobile 25 | internet 50 | e-mail 50 |
//   remarks 1024 | address 200 (lines joined by CR LF) | salutation 50
// Indexes: idxprimary (id, primary) and idxcompanyorname, idxstreet,
// idxzipcode, idxplace (case-insensitive).
//
// Ownership: the module owns its components for the life of the program; the
// windows borrow the query through their own data sources.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "engine/sql/Database.h"
#include "engine/sql/Query.h"
#include "engine/sql/Table.h"
#include "framework/DataSource.h"

class QWidget;

namespace app {

enum TRecordOperation { roEdit, roPost, roDelete };

// What a record-operation error handler shows and does for a code.
struct TRecordErrorAnswer {
  bool ShowDialog = false;
  QString Instruction;
  QString Content;
  QString Button1;
  QString Button2;
  bool AskRetry = false;  // a Yes/No question: yes retries
  bool Refresh = false;   // close and open the query again
};

// The dialog and the step for an error of code during operation, in language.
// errorText is the failed constraint's message for -8; message is the error's
// own text for codes without an answer of their own.
TRecordErrorAnswer RecordErrorAnswer(TRecordOperation operation, int code, const std::string& errorText,
                                     const std::string& message, int language);

class TDM : public QObject {
  Q_OBJECT
 public:
  explicit TDM(QObject* parent = nullptr);
  ~TDM() override;

  engine::TTesDatabase& dbZindo() { return *FDatabase; }
  engine::TTesTable& tblContacts() { return *FTable; }
  engine::TTesQuery& qryContacts() { return *FQuery; }

  // Gives tblContacts the field and index definitions of "Contacts".
  void DefineContactsTable();
  // Inserts the sample contact through the table component and posts it.
  void InsertSampleContact();
  // The window that owns the module's dialogs (the main window once it exists).
  void SetDialogParent(QWidget* parent) { FDialogParent = parent; }
  // The number of records of the whole table "Contacts" (not of the query).
  int64_t ContactsCount();

 private:
  void HandleError(TRecordOperation operation, framework::TDataSet& dataSet, framework::EDatabaseError& error,
                   framework::TDataAction& action);
  void AskRepair(engine::TTesDatabase& database, bool& repair);
  void ShowRepairProgress(int percent, bool& abort);

  std::unique_ptr<engine::TTesDatabase> FDatabase;
  std::unique_ptr<engine::TTesTable> FTable;
  std::unique_ptr<engine::TTesQuery> FQuery;
  QWidget* FDialogParent = nullptr;
  class TRepairProgress;
  std::unique_ptr<TRepairProgress> FRepairProgress;
};

}  // namespace app
