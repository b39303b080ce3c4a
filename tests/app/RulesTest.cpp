// The address book's rules without a window: the search statement, the
// enabling of the main window's commands, the sort direction, the composed
// address, the answers to record-operation errors and the texts per language.
#include <gtest/gtest.h>

#include "app/ContactRules.h"
#include "app/DataModule.h"
#include "app/MainFormRules.h"
#include "app/SearchRules.h"
#include "app/Texts.h"

namespace app {
namespace {

TEST(SearchRules, QuotingDoublesEveryQuoteSoTheTextCannotEndTheLiteral) {
  EXPECT_EQ(QuotedSQLString("O'Brien"), "'O''Brien'");
  EXPECT_EQ(QuotedSQLString("x'); DROP TABLE contacts; --"), "'x''); DROP TABLE contacts; --'");
  EXPECT_EQ(MakeSearchExpression("ab"), "UPPER('%ab%')");
}

TEST(SearchRules, ConditionsFollowTheMaskInFieldOrder) {
  const std::string e = MakeSearchExpression("ab");
  const std::string company = "(UPPER(COMPANYORNAME) LIKE UPPER('%ab%'))";
  const std::string street = "(UPPER(STREET) LIKE UPPER('%ab%'))";
  const std::string zip = "(UPPER(ZIPCODE) LIKE UPPER('%ab%'))";
  const std::string place = "(UPPER(PLACE) LIKE UPPER('%ab%'))";
  const struct {
    int Mask;
    std::string Expected;
  } cases[] = {
      {1, company},
      {2, street},
      {8, place},
      {5, company + " OR " + zip},
      {15, company + " OR " + street + " OR " + zip + " OR " + place},
      // Out of range, 0 included, searches the company or name: an empty
      // condition would make a statement the engine refuses.
      {0, company},
      {16, company},
      {-3, company},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildSearchConditions(c.Mask, e), c.Expected) << c.Mask;
}

TEST(SearchRules, TheStatementKeepsTheFilterAndTheOrder) {
  EXPECT_EQ(ContactsStatement("", 15, "companyorname", false), "SELECT * FROM CONTACTS\nORDER BY COMPANYORNAME");
  EXPECT_EQ(ContactsStatement(MakeSearchExpression("x"), 2, "street", true),
            "SELECT * FROM CONTACTS\nWHERE (UPPER(STREET) LIKE UPPER('%x%'))\nORDER BY STREET DESC");
  // A field name that is no identifier of the dialect is quoted.
  EXPECT_EQ(ContactsStatement("", 1, "e-mail", false), "SELECT * FROM CONTACTS\nORDER BY \"E-MAIL\"");
}

TEST(SearchRules, SearchBoxes) {
  EXPECT_EQ(BoxesOfItems(15), (TSearchBoxes{true, true, true, true}));
  EXPECT_EQ(BoxesOfItems(10), (TSearchBoxes{false, true, false, true}));
  EXPECT_EQ(ItemsOfBoxes({true, false, true, false}), 5);
  // The last ticked box cannot be unticked; with two or more all can.
  EXPECT_EQ(SearchBoxesEnabled({false, true, false, false}), (TSearchBoxes{true, false, true, true}));
  EXPECT_EQ(SearchBoxesEnabled({true, true, false, false}), (TSearchBoxes{true, true, true, true}));
}

TEST(MainFormRules, EnablingFollowsTheStateOfTheList) {
  TMainFormState empty;
  empty.Open = empty.Live = true;
  TMainFormEnabling e = MainFormEnabling(empty);
  EXPECT_TRUE(e.Add);
  EXPECT_TRUE(e.ExportSettings);
  EXPECT_FALSE(e.EditDelete);
  EXPECT_FALSE(e.Export);
  EXPECT_FALSE(e.Search);
  EXPECT_FALSE(e.ClearSearch);

  // A search that found nothing: the table still has contacts, so Search stays.
  TMainFormState nothingFound = empty;
  nothingFound.TableHasRecords = true;
  nothingFound.SearchActive = true;
  e = MainFormEnabling(nothingFound);
  EXPECT_TRUE(e.Search);
  EXPECT_TRUE(e.ClearSearch);
  EXPECT_FALSE(e.EditDelete);

  // A contact without a salutation.
  TMainFormState row = empty;
  row.HasRecords = row.TableHasRecords = row.HasAddress = true;
  e = MainFormEnabling(row);
  EXPECT_TRUE(e.WordAddress);
  EXPECT_FALSE(e.WordSalutation);
  EXPECT_FALSE(e.WordBoth);
  EXPECT_TRUE(e.EditDelete);
  EXPECT_TRUE(e.SortIndicator);

  // In view mode, or on a result that is not live, nothing can be done.
  for (auto change : {+[](TMainFormState& s) { s.ReadOnly = true; }, +[](TMainFormState& s) { s.Live = false; }}) {
    TMainFormState state = row;
    change(state);
    e = MainFormEnabling(state);
    EXPECT_FALSE(e.Add || e.EditDelete || e.Search || e.WordAddress || e.Export || e.ExportSettings || e.SortIndicator);
  }
}

TEST(MainFormRules, TheDirectionFlipsOnEveryClickUnlessSkipped) {
  TSortOrder order;  // company or name, ascending
  order = SortAfterClick(order, 2, false);
  EXPECT_TRUE(order.Descending);
  order = SortAfterClick(order, 3, false);
  EXPECT_EQ(order.Column, 3);
  EXPECT_FALSE(order.Descending);
  order = SortAfterClick(order, 3, true);
  EXPECT_FALSE(order.Descending);
}

TEST(MainFormRules, DeleteQuestionByLanguage) {
  EXPECT_EQ(DeleteQuestion(1).Content, "Are you sure you want to delete this contact?");
  EXPECT_EQ(DeleteQuestion(5).Delete, "Verwijder adres");
  // Mended: German, Spanish and French ask in their own words and can be answered.
  const TDeleteQuestion german = DeleteQuestion(3);
  EXPECT_EQ(german.Instruction, "Löschen");
  EXPECT_EQ(german.Delete, "Kontakt löschen");
  EXPECT_EQ(german.Keep, "Kontakt nicht löschen");
}

TEST(ContactRules, ComposedAddressSkipsEmptyFields) {
  EXPECT_EQ(ComposeAddress({"  Acme ", "", " ", "Springfield"}), "Acme\r\nSpringfield");
  EXPECT_EQ(ComposeAddress({"A", "B", "1234", "C"}), "A\r\nB\r\n1234\r\nC");
  EXPECT_FALSE(CanComposeAddress({"", " ", "", "  "}));
  EXPECT_TRUE(CanComposeAddress({"", "", "", "x"}));
}

TEST(DataModuleRules, RecordErrorAnswers) {
  const struct {
    TRecordOperation Operation;
    int Code;
    int Language;
    const char* Instruction;
    const char* Button1;
    bool AskRetry;
    bool Refresh;
  } cases[] = {
      {roDelete, -13, 1, "The table is locked.", "Yes", true, false},
      {roDelete, -12, 5, "Het record is gelocked.", "Ja", true, false},
      {roDelete, -7, 1, "The record you are trying to delete has been deleted by another user.", "OK", false, true},
      {roDelete, -5, 5, "Het record dat u probeert te verwijderen is gewijzigend door een andere gebruiker.", "OK",
       false, true},
      {roEdit, -12, 1, "The record you are trying to edit is locked.", "Yes", true, false},
      // The Dutch edit questions keep the English buttons.
      {roEdit, -13, 5, "De tabel die u wilt wijzigen is gelocked.", "Yes", true, false},
      {roEdit, -4, 1, "The record you are trying to edit has been modified by another user.", "OK", false, true},
      {roPost, -13, 5, "The table is locked.", "Yes", true, false},
      // Mended: Spanish, German and French have their texts and their buttons.
      {roDelete, -12, 2, "El registro está bloqueado.", "Sí", true, false},
      {roEdit, -13, 3, "Die Tabelle, die Sie bearbeiten möchten, ist gesperrt.", "Ja", true, false},
      {roEdit, -4, 4, "L'enregistrement que vous essayez de modifier a été modifié par un autre utilisateur.", "OK",
       false, true},
  };
  for (const auto& c : cases) {
    const TRecordErrorAnswer answer = RecordErrorAnswer(c.Operation, c.Code, "", "", c.Language);
    EXPECT_TRUE(answer.ShowDialog) << c.Code;
    EXPECT_EQ(answer.Instruction, c.Instruction) << c.Code;
    EXPECT_EQ(answer.Button1, c.Button1) << c.Code;
    EXPECT_EQ(answer.AskRetry, c.AskRetry) << c.Code;
    EXPECT_EQ(answer.Refresh, c.Refresh) << c.Code;
  }
  // An edit of a record another process deleted refreshes without a word.
  const TRecordErrorAnswer deleted = RecordErrorAnswer(roEdit, -6, "", "", 1);
  EXPECT_FALSE(deleted.ShowDialog);
  EXPECT_TRUE(deleted.Refresh);
  // A constraint: its own text with a full stop, the record stays in edit.
  const TRecordErrorAnswer constraint = RecordErrorAnswer(roPost, -8, "Value required", "", 3);
  EXPECT_EQ(constraint.Instruction, "Value required.");
  EXPECT_EQ(constraint.Content, "Please change the record to make the constraint satisfied and re-post the record.");
  EXPECT_FALSE(constraint.Refresh || constraint.AskRetry);
  // Anything else: the error's message and OK.
  const TRecordErrorAnswer other = RecordErrorAnswer(roDelete, -1, "", "Disk full", 1);
  EXPECT_EQ(other.Instruction, "Disk full");
  EXPECT_FALSE(other.Refresh || other.AskRetry);
}

TEST(Texts, EveryWindowHasEveryTextInEveryLanguage) {
  const QStringList dutch = GridTitles(5);
  ASSERT_EQ(dutch.size(), 14);
  EXPECT_EQ(dutch[2], "Bedrijf of Naam");
  EXPECT_EQ(dutch[11], "Remarks");
  EXPECT_EQ(dutch[12], "Address");
  EXPECT_EQ(dutch[13], "Aanhef");
  EXPECT_TRUE(dutch[0].isEmpty() && dutch[1].isEmpty());
  EXPECT_EQ(GridTitles(3)[3], "Straße");
  for (int language = 1; language <= kLanguageCount; ++language) {
    const QStringList titles = GridTitles(language);
    for (int i = 2; i < 14; ++i) EXPECT_FALSE(titles[i].trimmed().isEmpty()) << language << " " << i;
    for (const auto& [window, table] : WindowTextTables()) {
      for (const TTextRow& row : *table) {
        const QString text = TextFor(row, language);
        EXPECT_FALSE(text.trimmed().isEmpty()) << window << " " << row.Control << " " << language;
        // The Dutch captions carry no accelerators; the others have one where the English has one.
        const bool english = TextFor(row, 1).contains('&');
        EXPECT_EQ(text.contains('&'), language != 5 && english) << window << " " << row.Control << " " << language;
      }
    }
  }
}

TEST(Texts, EveryDialogHasItsTextsAndEveryQuestionItsButtonsInEveryLanguage) {
  for (int dialog = 0; dialog < dlgCount; ++dialog) {
    for (int language = 1; language <= kLanguageCount; ++language) {
      const TDialogTextsIn texts = DialogTextsIn(DialogTexts(static_cast<TDialog>(dialog)), language);
      EXPECT_FALSE(texts.Instruction.isEmpty()) << dialog << " " << language;
      EXPECT_FALSE(texts.Button1.isEmpty()) << dialog << " " << language;
      EXPECT_EQ(texts.Button2.isEmpty(), !DialogAsks(static_cast<TDialog>(dialog))) << dialog << " " << language;
      // A translation is not the English text, except for names and "OK".
      if (language != 1 && dialog != dlgHotKeyUnregister && dialog != dlgHotKeyRegister) {
        EXPECT_NE(texts.Instruction, DialogTextsIn(DialogTexts(static_cast<TDialog>(dialog)), 1).Instruction)
            << dialog << " " << language;
      }
    }
  }
  // The Dutch texts as written.
  EXPECT_EQ(DialogTextsIn(DialogTexts(dlgHotKeyRegister), 5).Content, "Kan de sneltoets niet registreren.");
  EXPECT_EQ(DialogTextsIn(DialogTexts(dlgHotKeyUnregister), 5).Content, "Kan de sneltoets niet deregistreren.");
  EXPECT_EQ(DialogTextsIn(DialogTexts(dlgAddressPresent), 5).Instruction, "Adres aanwezig.");
}

}  // namespace
}  // namespace app
