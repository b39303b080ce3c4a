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
  const TDialogTextsIn texts = DialogTextsIn(DialogTexts(dlgDeleteContact), language);
  return {texts.Instruction, texts.Content, texts.Button1, texts.Button2};
}

TSortOrder SortAfterClick(const TSortOrder& current, int column, bool skipToggle) {
  TSortOrder next = current;
  next.Column = column;
  if (!skipToggle) next.Descending = !current.Descending;
  return next;
}

}  // namespace app
