#include "app/MainFormRules.h"

#include "app/Texts.h"

namespace app {

TMainFormEnabling MainFormEnabling(const TMainFormState& state) {
  const bool modifiable = state.Open && state.Live && !state.ReadOnly;
  TMainFormEnabling enabling;
  enabling.Add = modifiable;
  enabling.EditDelete = modifiable && state.HasRecords;
  enabling.Search = modifiable && (state.TableHasRecords || state.SearchActive);
  enabling.ClearSearch = modifiable && state.SearchActive;
  enabling.WordAddress = modifiable && state.HasAddress;
  enabling.WordSalutation = modifiable && state.HasSalutation;
  enabling.WordBoth = modifiable && state.HasAddress && state.HasSalutation;
  enabling.Export = modifiable && state.HasRecords;
  enabling.ExportSettings = modifiable;
  enabling.SortIndicator = modifiable;
  return enabling;
}

TDeleteQuestion DeleteQuestion(int language) {
  return {LanguageText(language, "Delete", "Verwijderen"),
          LanguageText(language, "Are you sure you want to delete this contact?",
                       "Weet u zeker dat u dit adres wilt verwijderen?"),
          LanguageText(language, "Delete contact", "Verwijder adres"),
          LanguageText(language, "Don't delete contact", "Adres niet verwijderen")};
}

TSortOrder SortAfterClick(const TSortOrder& current, int column, bool skipToggle) {
  TSortOrder next = current;
  next.Column = column;
  if (!skipToggle) next.Descending = !current.Descending;
  return next;
}

}  // namespace app
