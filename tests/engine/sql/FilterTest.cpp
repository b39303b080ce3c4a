// A dataset's filter text on the in-memory dataset: the application's search,
// case and partial options, NULL fields, Filtered on and off, errors, the
// program's own filter event, and re-binding after the fields change.
#include <bit>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/common/Exception.h"
#include "engine/sql/Filter.h"
#include "framework/MemoryDataSet.h"
#include "platform/core/ByteOrder.h"

namespace {

using namespace engine;
using zindo_test::TMemoryDataSet;
using zindo_test::TMemoryTable;

// Runs filter texts against a small in-memory contact table and compares the records that remain
// visible. Contacts builds the four rows, TTesDataSetFilter attaches to a TMemoryDataSet over
// them, and Names walks the dataset to collect what passes. The tests vary the order of setting
// the text, setting Filtered and opening, because a text can only be bound to fields while the
// dataset is open. Two tests go beneath the filter object: one calls ParseFilter directly, the
// other converts raw field bytes to variants.
std::shared_ptr<TMemoryTable> Contacts() {
  auto table = std::make_shared<TMemoryTable>();
  table->Defs.Add("id", framework::ftAutoInc);
  table->Defs.Add("companyorname", framework::ftString, 50);
  table->Defs.Add("street", framework::ftString, 40);
  table->Defs.Add("housenumber", framework::ftInteger);
  // The id is left empty for the auto-increment field to fill. The case "id IN (1, 4)" relies on
  // the rows being numbered from 1 in this order.
  table->AddRow({std::nullopt, "Smith & Co", "Main Street", "5"});
  table->AddRow({std::nullopt, "BLACKSMITH", std::nullopt, "12"});
  table->AddRow({std::nullopt, "Jones", "Park Lane", "3"});
  table->AddRow({std::nullopt, "smithers", "High Road", std::nullopt});
  return table;
}

// Moves the cursor and leaves it at Eof, so a test that checks the current record after a filter
// change has to do so before calling this.
std::vector<std::string> Names(TMemoryDataSet& dataSet) {
  std::vector<std::string> names;
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    names.push_back(dataSet.FieldByName("companyorname").AsString());
  }
  return names;
}

using TNames = std::vector<std::string>;

struct TFilterCase {
  std::string Text;
  TTesFilterOptions Options;
  TNames Expected;
};

TEST(Filter, TextsAndOptionsSelectTheRecords) {
  const TTesFilterOptions plain;
  // The first flag ignores case, the second lets "=" match the beginning of a value. With 'Smi',
  // partial alone finds "Smith & Co", and both flags add "smithers"; "BLACKSMITH" stays out
  // because its match is not at the start.
  const TTesFilterOptions noCase{true, false};
  const TTesFilterOptions partial{false, true};
  const TTesFilterOptions both{true, true};
  // Several rows hinge on NULL. BLACKSMITH has no street, yet LIKE '%' keeps it, while "= NULL"
  // selects nothing and only IS NULL finds it. The NULL house number of "smithers" fails "> 4" and
  // needs its own IS NULL test. A text of blanks filters nothing.
  const TFilterCase cases[] = {
      {"UPPER(COMPANYORNAME) LIKE UPPER('%smith%')", plain, {"Smith & Co", "BLACKSMITH", "smithers"}},
      {"COMPANYORNAME LIKE '%smith%'", plain, {"smithers"}},
      {"companyorname LIKE '%smith%'", noCase, {"Smith & Co", "BLACKSMITH", "smithers"}},
      {"companyorname = 'jones'", plain, {}},
      {"companyorname = 'jones'", noCase, {"Jones"}},
      {"companyorname = 'Smi'", plain, {}},
      {"companyorname = 'Smi'", partial, {"Smith & Co"}},
      {"companyorname = 'Smi'", both, {"Smith & Co", "smithers"}},
      {"UPPER(street) LIKE UPPER('%a%')", plain, {"Smith & Co", "Jones", "smithers"}},
      {"street LIKE '%'", plain, {"Smith & Co", "BLACKSMITH", "Jones", "smithers"}},
      {"street IS NULL", plain, {"BLACKSMITH"}},
      {"street = NULL", plain, {}},
      {"housenumber > 4", plain, {"Smith & Co", "BLACKSMITH"}},
      {"housenumber <= 4 OR housenumber IS NULL", plain, {"Jones", "smithers"}},
      {"housenumber BETWEEN 3 AND 5 AND street LIKE 'P%'", plain, {"Jones"}},
      {"id IN (1, 4)", plain, {"Smith & Co", "smithers"}},
      {"(companyorname = 'Jones')", plain, {"Jones"}},
      {"   ", plain, {"Smith & Co", "BLACKSMITH", "Jones", "smithers"}},
  };
  for (const TFilterCase& c : cases) {
    // A new table, dataset and filter for each case keep options and cursor state from leaking
    // into the next. The filter is declared after its dataset and so is destroyed before it.
    TMemoryDataSet dataSet(Contacts());
    TTesDataSetFilter filter(dataSet);
    filter.SetFilterOptions(c.Options);
    filter.SetFilter(c.Text);
    filter.SetFiltered(true);
    dataSet.Open();
    EXPECT_EQ(Names(dataSet), c.Expected) << c.Text;
    // The count has to follow the filter too, not the four stored rows.
    EXPECT_EQ(dataSet.RecordCount(), static_cast<int>(c.Expected.size())) << c.Text;
  }
}

TEST(Filter, FilteredSwitchesTheTextOnAndOffAndChangesRefilter) {
  TMemoryDataSet dataSet(Contacts());
  TTesDataSetFilter filter(dataSet);
  dataSet.Open();
  filter.SetFilter("housenumber > 4");
  EXPECT_EQ(Names(dataSet).size(), 4u);  // not filtered yet
  filter.SetFiltered(true);
  EXPECT_TRUE(filter.Filtered());
  // Names left the cursor at Eof, so this shows that switching the filter on itself moves to the
  // first passing record. It must come before the next Names call, which would move the cursor.
  EXPECT_EQ(dataSet.FieldByName("companyorname").AsString(), "Smith & Co");
  EXPECT_EQ(Names(dataSet), (TNames{"Smith & Co", "BLACKSMITH"}));

  // A new text on a filtered dataset goes to its first passing record at once.
  dataSet.Last();
  // Last stood on BLACKSMITH, number 12, which the new text refuses. Only Jones, number 3, is
  // below 4; the NULL number of "smithers" does not pass.
  filter.SetFilter("housenumber < 4");
  EXPECT_EQ(dataSet.FieldByName("companyorname").AsString(), "Jones");
  EXPECT_EQ(Names(dataSet), (TNames{"Jones"}));

  filter.SetFilterOptions({true, false});
  filter.SetFilter("companyorname = 'JONES'");
  EXPECT_EQ(Names(dataSet), (TNames{"Jones"}));
  // Changing only the options must evaluate the same text again: 'JONES' no longer equals "Jones"
  // once case counts. With no record left, Bof and Eof are both true.
  filter.SetFilterOptions({false, false});
  EXPECT_TRUE(dataSet.Eof() && dataSet.Bof());
  EXPECT_TRUE(Names(dataSet).empty());

  filter.SetFiltered(false);
  EXPECT_EQ(Names(dataSet).size(), 4u);
  // An empty text with Filtered on lets all four records through.
  filter.SetFilter("");
  filter.SetFiltered(true);
  EXPECT_EQ(Names(dataSet).size(), 4u);
}

TEST(Filter, MistakesAreReportedWhereTheyAreMade) {
  TMemoryDataSet dataSet(Contacts());
  TTesDataSetFilter filter(dataSet);
  dataSet.Open();
  filter.SetFilter("housenumber > 4");
  filter.SetFiltered(true);
  struct TBad {
    std::string Text;
    int32_t Number;
  };
  const TBad bad[] = {
      {"companyorname LIKE", 30063},          {"nosuchfield = 1", 30115},
      {"housenumber > 4 housenumber", 20260}, {"housenumber > 4; housenumber < 2", 20260},
      {"housenumber > (SELECT 1)", 30064},    {"housenumber > 4)", 30060},
  };
  for (const TBad& b : bad) {
    // Zero stands for "nothing raised", so a bad text that is accepted fails the comparison below.
    int32_t number = 0;
    try {
      filter.SetFilter(b.Text);
    } catch (const ETesException& e) {
      number = e.NativeErrorCode();
    }
    EXPECT_EQ(number, b.Number) << b.Text;
    // The previous filter stays in force.
    EXPECT_EQ(filter.Filter(), "housenumber > 4");
    // Walking the records shows that the old condition is still being evaluated, not merely that
    // its text was kept.
    EXPECT_EQ(Names(dataSet), (TNames{"Smith & Co", "BLACKSMITH"})) << b.Text;
  }
  // Types that do not meet fail when the record is read.
  filter.SetFiltered(false);
  // This call stands outside the try block because the text has to parse. The mismatch between an
  // integer field and LIKE appears only once Filtered makes the dataset evaluate a record.
  filter.SetFilter("housenumber LIKE 5");
  try {
    filter.SetFiltered(true);
    ADD_FAILURE() << "no error";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 30120);
  }
}

TEST(Filter, BlankParseOfTheExpressionItself) {
  TMemoryDataSet dataSet(Contacts());
  dataSet.Open();
  TTesDataSetFieldSource source(dataSet);
  // The expression parser treats a text without any statement as an error, whereas the dataset
  // filter takes a blank text to mean no filter. The lone ";" belongs here because the lexer drops
  // empty statements.
  for (const std::string text : {"", "  ", "-- only a comment", ";"}) {
    TTesExpression expression;
    int32_t number = 0;
    try {
      expression.ParseFilter(source, text, false, false);
    } catch (const ETesException& e) {
      number = e.NativeErrorCode();
      EXPECT_STREQ(e.what(), "Blank SQL command - Native error: 30119");
    }
    EXPECT_EQ(number, 30119) << "'" << text << "'";
  }
}

TEST(Filter, TextSetWhileClosedIsParsedWhenRecordsAreRead) {
  TMemoryDataSet dataSet(Contacts());
  TTesDataSetFilter filter(dataSet);
  // The dataset has no open fields yet, so the text is stored and bound on opening.
  filter.SetFilter("street LIKE '%Street%' OR street LIKE '%Road%'");
  filter.SetFiltered(true);
  dataSet.Open();
  EXPECT_EQ(Names(dataSet), (TNames{"Smith & Co", "smithers"}));
  dataSet.Close();

  // Another field order under the same names: the filter binds again.
  auto& table = dataSet.Table();
  framework::TFieldDefs defs;
  defs.Add("street", framework::ftString, 40);
  defs.Add("companyorname", framework::ftString, 50);
  // street moves from index 2 to index 0, so a field index kept from the first opening would read
  // the wrong column.
  table.Defs.Assign(defs);
  // The old rows hold four values and do not fit the two new fields.
  table.Rows.clear();
  table.AddRow({"Old Road", "Newcomer"});
  table.AddRow({"Market", "Other"});
  dataSet.Open();
  EXPECT_EQ(Names(dataSet), (TNames{"Newcomer"}));
  dataSet.Close();

  filter.SetFilter("nosuchfield = 1");  // closed: nothing to bind to yet
  try {
    // Filtered is still on from above, so opening has to bind the stored text, and the unknown
    // field is reported here.
    dataSet.Open();
    ADD_FAILURE() << "no error";
  } catch (const ETesException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 30115);
  }
}

TEST(Filter, TheProgramsOwnFilterEventIsAskedAfterTheText) {
  TMemoryDataSet dataSet(Contacts());
  TTesDataSetFilter filter(dataSet);
  std::vector<std::string> asked;
  filter.OnFilterRecord = [&asked](framework::TDataSet& ds, bool& accept) {
    asked.push_back(ds.FieldByName("companyorname").AsString());
    // The text passes three rows and the event then drops BLACKSMITH with its 12. "smithers" has a
    // NULL number, which does not read as 12, so it stays.
    accept = ds.FieldByName("housenumber").AsInteger() != 12;
  };
  filter.SetFilter("UPPER(companyorname) LIKE '%SMITH%'");
  dataSet.Open();
  filter.SetFiltered(true);
  // Switching the filter on may already have asked the event, and only the calls made by the walk
  // below are of interest.
  asked.clear();
  EXPECT_EQ(Names(dataSet), (TNames{"Smith & Co", "smithers"}));
  for (const std::string& name : asked) EXPECT_NE(name, "Jones");  // the text refused it first
  // Without this check the loop above would also pass if the event had never been called.
  EXPECT_FALSE(asked.empty());
}

TEST(Filter, FieldValuesOfEveryNativeForm) {
  struct TNative {
    framework::TFieldType Type;
    std::string Data;
    std::string Text;
    TTesBaseType Base;
  };
  // Each buffer has the byte width of its native form. dt holds the date in its first four bytes
  // and the time in the last four, so ftDate can use just the front half.
  std::string i16(2, '\0'), i32(4, '\0'), i64(8, '\0'), dbl(8, '\0'), dt(8, '\0'), wide(4, '\0');
  platform::WriteI16(i16.data(), -7);
  platform::WriteI32(i32.data(), 123456);
  platform::WriteI64(i64.data(), 9000000000LL);
  platform::WriteU64(dbl.data(), std::bit_cast<uint64_t>(2.5));
  platform::WriteI32(dt.data(), EncodeDate(2024, 2, 29));
  platform::WriteI32(dt.data() + 4, EncodeTime(1, 2, 3, 0));
  platform::WriteU16(wide.data(), u'h');
  platform::WriteU16(wide.data() + 2, u'\u00e9');
  // ftBoolean reuses the 16-bit -7, which shows that a nonzero value other than 1 reads as True.
  // The two UTF-16 units of the wide string come back as two single-byte characters.
  const TNative cases[] = {
      {framework::ftString, "abc", "abc", btString},
      {framework::ftSmallint, i16, "-7", btSmallInt},
      {framework::ftInteger, i32, "123456", btInteger},
      {framework::ftLargeint, i64, "9000000000", btLargeInt},
      {framework::ftFloat, dbl, "2.5", btDouble},
      {framework::ftBoolean, i16, "True", btLogical},
      {framework::ftDate, dt.substr(0, 4), "2024-02-29", btDate},
      {framework::ftDateTime, dt, "2024-02-29 01:02:03", btDateTime},
      {framework::ftWideString, wide, "h\xe9", btWideString},
      {framework::ftMemo, "memo", "memo", btMemo},
  };
  for (const TNative& c : cases) {
    TTesVariant value;
    TesFieldDataToVariant(c.Type, &c.Data, value);
    EXPECT_EQ(value.DataType(), c.Base) << c.Text;
    EXPECT_EQ(value.AsString(), c.Text);
    // A null data pointer means a NULL field. The variant still holds the previous value here, so
    // the conversion has to clear it.
    TesFieldDataToVariant(c.Type, nullptr, value);
    EXPECT_TRUE(value.IsNull());
  }
  // A native form too short for its type is not read past its end.
  const std::string shortData(2, '\0');
  TTesVariant value;
  TesFieldDataToVariant(framework::ftLargeint, &shortData, value);
  EXPECT_TRUE(value.IsNull());
}

}  // namespace
