// The main window's rules, apart from its window: which commands are enabled
// for the state of the contact list, the delete question's texts, and the
// direction a header click sorts in.
#pragma once

#include <QString>

namespace app {

struct TMainFormState {
  bool Open = false;             // the query is open
  bool Live = false;             // its result is the table itself
  bool ReadOnly = false;         // the contact editor's view mode is on
  bool HasRecords = false;       // the query holds at least one record
  bool TableHasRecords = false;  // "Contacts" holds at least one record
  bool SearchActive = false;
  bool HasAddress = false;     // the current row's "address" is not empty
  bool HasSalutation = false;  // the current row's "salutation" is not empty
};

struct TMainFormEnabling {
  bool Add = false;             // btnAddContact, Add1
  bool EditDelete = false;      // btnEditContact, Edit1, btnDeleteContact, Delete1
  bool Search = false;          // btnSearchContact, MSWord1
  bool ClearSearch = false;     // btnClearSearchText
  bool WordAddress = false;     // btnMSWordAddress
  bool WordSalutation = false;  // btnMSWordSalutation
  bool WordBoth = false;        // btnMSWordBoth
  bool Export = false;          // btnExportContact
  bool ExportSettings = false;  // btnExportSettings
  bool SortIndicator = false;
};

// Modifiable: open, live and not in view mode. Search counts the whole table,
// so it stays enabled after a search that found nothing.
TMainFormEnabling MainFormEnabling(const TMainFormState& state);

struct TDeleteQuestion {
  QString Instruction;
  QString Content;
  QString Delete;
  QString Keep;
};
TDeleteQuestion DeleteQuestion(int language);

// The list's order: the grid column it is sorted by and the direction.
struct TSortOrder {
  int Column = 2;  // "companyorname"
  bool Descending = false;
};
// The order after a click on column's header: the direction flips on every
// click, whichever column was sorted before, unless skipToggle (a cleared
// search re-reads the list in the same order).
TSortOrder SortAfterClick(const TSortOrder& current, int column, bool skipToggle);

}  // namespace app
