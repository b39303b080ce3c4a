/*
 * Owns the contacts database, table and query, and decides what happens when a record operation or
 * the database itself fails. The constructor wires the events: the query's errors go to
 * HandleError, which asks RecordErrorAnswer for a plan and then shows the dialog, retries or
 * reopens. The repair events ask the user first and then drive a progress dialog that exists only
 * during the repair. The busy cursor is begun before an edit, post or delete and ended after it or
 * on its error, so each path must keep the two calls in balance.
 */
#include "app/DataModule.h"

#include <QApplication>
#include <QProgressDialog>

#include "app/Functions.h"
#include "app/SearchRules.h"
#include "app/Texts.h"
#include "app/Variables.h"
#include "engine/common/Exception.h"
#include "platform/desktop/BusyCursor.h"

namespace app {
namespace {

// One engine error with its dialog, looked up by operation and code together, because the same
// code has different texts for edit and delete.
struct TErrorRow {
  TRecordOperation Operation;
  int Code;
  TDialog Dialog;  // its texts in every language (Texts.h)
};

// The edit and delete dialogs follow the language; the post dialogs (and -8's
// constraint text) are the same in every language.
const TErrorRow kErrorRows[] = {
    {roDelete, -13, dlgDeleteTableLocked}, {roDelete, -12, dlgDeleteRecordLocked}, {roDelete, -7, dlgDeleteDeleted},
    {roDelete, -5, dlgDeleteModified},     {roEdit, -13, dlgEditTableLocked},      {roEdit, -12, dlgEditRecordLocked},
    {roEdit, -4, dlgEditModified},
};

TRecordErrorAnswer MessageAnswer(const QString& instruction) {
  TRecordErrorAnswer answer;
  answer.ShowDialog = true;
  answer.Instruction = instruction;
  answer.Button1 = "OK";
  return answer;
}

}  // namespace

// Only decides and shows nothing itself; HandleError carries the answer out. The fixed cases come
// first, then the table, and whatever matches neither shows its own message with an OK button and
// leaves the dataset as it is.
TRecordErrorAnswer RecordErrorAnswer(TRecordOperation operation, int code, const std::string& errorText,
                                     const std::string& message, int language) {
  // Reloads without a dialog, the only answer here that shows nothing.
  if (operation == roEdit && code == -6) {
    TRecordErrorAnswer answer;
    answer.Refresh = true;
    return answer;
  }
  if (operation == roPost && code == -8) {
    TRecordErrorAnswer answer = MessageAnswer(MessageText(errorText) + ".");
    answer.Content = "Please change the record to make the constraint satisfied and re-post the record.";
    return answer;
  }
  if (operation == roPost && code == -13) {
    TRecordErrorAnswer answer;
    // Refresh stays false: reopening the dataset would lose the record the user may want to post
    // again.
    answer.ShowDialog = answer.AskRetry = true;
    answer.Instruction = "The table is locked.";
    answer.Content = "Do you want to try to post this record again?";
    answer.Button1 = "Yes";
    answer.Button2 = "No";
    return answer;
  }
  for (const TErrorRow& row : kErrorRows) {
    if (row.Operation != operation || row.Code != code) continue;
    const TDialogTextsIn texts = DialogTextsIn(DialogTexts(row.Dialog), language);
    TRecordErrorAnswer answer;
    answer.ShowDialog = true;
    answer.AskRetry = DialogAsks(row.Dialog);
    // A dialog either offers a retry or is followed by a reload, never both. For edit with -4,
    // DialogAsks on dlgEditModified decides which.
    answer.Refresh = !answer.AskRetry;
    answer.Instruction = texts.Instruction;
    answer.Content = texts.Content;
    answer.Button1 = texts.Button1;
    answer.Button2 = texts.Button2;
    return answer;
  }
  return MessageAnswer(MessageText(message));
}

class TDM::TRepairProgress {
 public:
  explicit TRepairProgress(QWidget* parent) : FDialog(parent) {
    const TDialogTextsIn texts = DialogTextsIn(DialogTexts(dlgRepairProgress), Variables().Language);
    FDialog.setLabelText(texts.Instruction);
    FDialog.setCancelButtonText(texts.Button1);
    FDialog.setRange(0, 100);
    FDialog.setWindowTitle(kDialogTitle);
    FDialog.setWindowModality(Qt::ApplicationModal);
    // Zero makes the dialog appear without QProgressDialog's usual delay.
    FDialog.setMinimumDuration(0);
  }
  void Show(int percent, bool& abort) {
    FDialog.setValue(percent);
    // The repair runs in this thread, so a click on Cancel is noticed only if events are processed
    // here, before wasCanceled is read.
    QApplication::processEvents();
    abort = FDialog.wasCanceled();
  }

 private:
  QProgressDialog FDialog;
};

// Sets up the components and their events but opens nothing. The handlers capture this and read
// FDialogParent when they run, so a parent set later is still used.
TDM::TDM(QObject* parent)
    : QObject(parent),
      FDatabase(std::make_unique<engine::TTesDatabase>()),
      FTable(std::make_unique<engine::TTesTable>()),
      FQuery(std::make_unique<engine::TTesQuery>()) {
  FDatabase->SetDatabaseName("dbZindo");
  FDatabase->SetSessionName("Default");
  FDatabase->SetMaxConnections(1);
  FDatabase->SetMultiUser(false);
  FDatabase->SetExclusive(true);  // the stored form; start-up switches it off
  FDatabase->OnNeedRepair = [this](engine::TTesDatabase& database, bool& repair) { AskRepair(database, repair); };
  FDatabase->BeforeRepair = [this](engine::TTesDatabase&) {
    FRepairProgress = std::make_unique<TRepairProgress>(FDialogParent);
  };
  FDatabase->OnRepairProgress = [this](engine::TTesDatabase&, int percent, bool& abort) {
    ShowRepairProgress(percent, abort);
  };
  FDatabase->AfterRepair = [this](engine::TTesDatabase&) { FRepairProgress.reset(); };

  // Table and query find the database by this name, so it must equal the one given to FDatabase
  // above.
  FTable->SetDatabaseName("dbZindo");
  FTable->SetTableName("Contacts");
  DefineContactsTable();

  FQuery->SetDatabaseName("dbZindo");
  FQuery->SetRequestLive(true);
  FQuery->SetSQLText(kContactsStatement);
  auto begin = [](framework::TDataSet&) { platform::BeginBusyCursor(); };
  auto end = [](framework::TDataSet&) { platform::EndBusyCursor(); };
  // Each Before event begins the busy cursor and its After event ends it. When the operation
  // fails, HandleError ends it instead.
  FQuery->BeforeEdit = FQuery->BeforePost = FQuery->BeforeDelete = begin;
  FQuery->AfterEdit = FQuery->AfterPost = FQuery->AfterDelete = end;
  FQuery->OnEditError = [this](framework::TDataSet& d, framework::EDatabaseError& e, framework::TDataAction& a) {
    HandleError(roEdit, d, e, a);
  };
  FQuery->OnPostError = [this](framework::TDataSet& d, framework::EDatabaseError& e, framework::TDataAction& a) {
    HandleError(roPost, d, e, a);
  };
  FQuery->OnDeleteError = [this](framework::TDataSet& d, framework::EDatabaseError& e, framework::TDataAction& a) {
    HandleError(roDelete, d, e, a);
  };
}

TDM::~TDM() {
  // The datasets go before the database they use.
  FQuery.reset();
  FTable.reset();
  FDatabase.reset();
}

// Fills in the definitions of fields and indexes only; no table is created here. Both lists are
// cleared first, so a second call does not double the entries. For strings the number is the
// field's size, and 0 stands where the type has a fixed size.
void TDM::DefineContactsTable() {
  struct TFieldRow {
    const char* Name;
    framework::TFieldType Type;
    int Size;
  };
  static const TFieldRow fields[] = {
      {"id", framework::ftAutoInc, 0},         {"companyorname", framework::ftString, 50},
      {"street", framework::ftString, 50},     {"zipcode", framework::ftString, 20},
      {"place", framework::ftString, 30},      {"telephone", framework::ftString, 25},
      {"fax", framework::ftString, 25},        {"mobile", framework::ftString, 25},
      {"internet", framework::ftString, 50},   {"e-mail", framework::ftString, 50},
      {"remarks", framework::ftString, 1024},  {"address", framework::ftString, 200},
      {"salutation", framework::ftString, 50},
  };
  FTable->FieldDefs().Clear();
  for (const TFieldRow& field : fields) FTable->FieldDefs().Add(field.Name, field.Type, field.Size);
  FTable->IndexDefs().Clear();
  FTable->IndexDefs().Add("idxprimary", "id", framework::ixPrimary);
  // Each of these fields gets a case-insensitive index named after it, such as "idxstreet" for
  // "street".
  for (const char* field : {"companyorname", "street", "zipcode", "place"})
    FTable->IndexDefs().Add(std::string("idx") + field, field, framework::ixCaseInsensitive);
}

// Needs FTable open. The id is not set, being an autoinc field, and mobile is left out. The
// address uses CR LF between its lines, the form the memo stores.
void TDM::InsertSampleContact() {
  engine::TTesTable& table = *FTable;
  table.Append();
  table.FieldByName("companyorname").SetAsString("Marvane Stationery");
  table.FieldByName("street").SetAsString("12 Harbour Lane");
  table.FieldByName("zipcode").SetAsString("04101");
  table.FieldByName("place").SetAsString("Portland ME");
  table.FieldByName("telephone").SetAsString("+1 207 555 0142");
  table.FieldByName("fax").SetAsString("+1 207 555 0143");
  table.FieldByName("internet").SetAsString("https://www.example.com/");
  table.FieldByName("e-mail").SetAsString("info@example.com");
  table.FieldByName("remarks").SetAsString(
      "Paper, envelopes and office supplies. Orders placed before noon are delivered the same day. "
      "Ask for Anna when ordering printed letterheads.");
  table.FieldByName("address").SetAsString("Marvane Stationery\r\n12 Harbour Lane\r\nPortland ME 04101\r\nUSA");
  table.FieldByName("salutation").SetAsString("Dear Anna,");
  table.Post();
}

// A closed table counts as 0, so the result alone does not tell an empty table from a closed one.
int64_t TDM::ContactsCount() {
  if (!FTable->Active()) return 0;
  return FTable->RecordCount();
}

// Common end of the three error events. An error that is not the engine's passes code 0, which no
// case or table row matches, so its plain message is shown.
void TDM::HandleError(TRecordOperation operation, framework::TDataSet& dataSet, framework::EDatabaseError& error,
                      framework::TDataAction& action) {
  // Ends the cursor begun by the Before event, so the dialog appears with the normal one.
  platform::EndBusyCursor();
  // Abort is the default; only a confirmed retry changes it.
  action = framework::daAbort;
  auto* engineError = dynamic_cast<engine::ETesEngineError*>(&error);
  const int code = engineError ? engineError->ErrorCode() : 0;
  const TRecordErrorAnswer answer =
      RecordErrorAnswer(operation, engineError ? code : 0, engineError ? engineError->ErrorText() : std::string(),
                        error.what(), Variables().Language);
  int reply = 0;
  if (answer.ShowDialog)
    reply = ShowMessageDialog(kDialogTitle, answer.Instruction, answer.Content, answer.Button1, answer.Button2,
                              diInformation, FDialogParent);
  if (answer.AskRetry) {
    if (reply == kDialogButton1) {
      // The retried operation ends in an After event or in another error, and either will end the
      // cursor once more.
      platform::BeginBusyCursor();
      action = framework::daRetry;
    }
  } else if (answer.Refresh) {
    // Closing and opening runs the query again, so the dataset shows the records as they are now
    // stored.
    dataSet.Close();
    dataSet.Open();
  }
}

void TDM::AskRepair(engine::TTesDatabase&, bool& repair) {
  // The question may come up while a busy cursor is shown, so it is ended before the dialog.
  platform::EndBusyCursor();
  const TDialogTextsIn texts = DialogTextsIn(DialogTexts(dlgRepair), Variables().Language);
  const int reply = ShowMessageDialog(QString(kDialogTitle), texts.Instruction, texts.Content, texts.Button1,
                                      texts.Button2, diQuestion, FDialogParent);
  // Repair starts only on the first button; any other reply declines it.
  repair = reply == kDialogButton1;
}

void TDM::ShowRepairProgress(int percent, bool& abort) {
  // The dialog exists only between BeforeRepair and AfterRepair. Without it, abort keeps the value
  // the caller gave.
  if (FRepairProgress) FRepairProgress->Show(percent, abort);
}

}  // namespace app
