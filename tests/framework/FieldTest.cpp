// Field objects: conversions of every field type, NULL, range and parse
// errors, sizes of the native forms, display texts; dates and times.
#include <gtest/gtest.h>

#include <cmath>

#include "MemoryDataSet.h"
#include "framework/DateTime.h"
#include "framework/Field.h"

namespace zindo_test {
namespace {

using namespace framework;

// A one-row table with one field per type, opened and put into edit.
class FieldFixture : public ::testing::Test {
 protected:
  // AddRow receives no texts, so each slot of the single row is stored as nullopt and each test
  // starts with all fields NULL. The final Edit() leaves the dataset in edit state, which is why
  // the tests can write fields without calling Edit themselves.
  void SetUp() override {
    auto table = std::make_shared<TMemoryTable>();
    // The third argument is the field size. The tests below lean on these small numbers: "s" is
    // cut at 5 characters, "w" at 4 and "by" is filled up to 3 bytes, so changing a size here
    // changes their expected texts.
    table->Defs.Add("s", ftString, 5);
    table->Defs.Add("fc", ftFixedChar, 3);
    table->Defs.Add("w", ftWideString, 4);
    table->Defs.Add("si", ftSmallint);
    table->Defs.Add("i", ftInteger);
    table->Defs.Add("wd", ftWord);
    table->Defs.Add("li", ftLargeint);
    table->Defs.Add("f", ftFloat);
    table->Defs.Add("cur", ftCurrency);
    table->Defs.Add("b", ftBoolean);
    table->Defs.Add("d", ftDate);
    table->Defs.Add("t", ftTime);
    table->Defs.Add("dt", ftDateTime);
    table->Defs.Add("by", ftBytes, 3);
    table->Defs.Add("vb", ftVarBytes, 3);
    table->Defs.Add("bl", ftBlob);
    table->Defs.Add("m", ftMemo);
    table->Defs.Add("g", ftGuid);
    table->AddRow({});
    FData = std::make_unique<TMemoryDataSet>(table);
    FData->Open();
    FData->Edit();
  }
  // Looks the field up by name on each call, so a test can close and reopen the dataset and keep
  // using F without holding an old reference.
  TField& F(const char* name) { return FData->FieldByName(name); }
  std::unique_ptr<TMemoryDataSet> FData;
};

// A dynamic_cast on a pointer yields nullptr when the object is of another class, so each check
// passes only if the field has the named class or one derived from it.
TEST_F(FieldFixture, FieldClassesFollowTheTypes) {
  EXPECT_NE(dynamic_cast<TStringField*>(&F("s")), nullptr);
  EXPECT_NE(dynamic_cast<TWideStringField*>(&F("w")), nullptr);
  EXPECT_NE(dynamic_cast<TSmallintField*>(&F("si")), nullptr);
  EXPECT_NE(dynamic_cast<TWordField*>(&F("wd")), nullptr);
  EXPECT_NE(dynamic_cast<TLargeintField*>(&F("li")), nullptr);
  EXPECT_NE(dynamic_cast<TCurrencyField*>(&F("cur")), nullptr);
  EXPECT_NE(dynamic_cast<TBooleanField*>(&F("b")), nullptr);
  EXPECT_NE(dynamic_cast<TDateField*>(&F("d")), nullptr);
  EXPECT_NE(dynamic_cast<TTimeField*>(&F("t")), nullptr);
  EXPECT_NE(dynamic_cast<TVarBytesField*>(&F("vb")), nullptr);
  EXPECT_NE(dynamic_cast<TMemoField*>(&F("m")), nullptr);
  EXPECT_NE(dynamic_cast<TGuidField*>(&F("g")), nullptr);
  // SetUp gives no size for "g", so the 38 is supplied by the framework and not by the field
  // definition.
  EXPECT_EQ(F("g").Size(), 38);
  // The cast makes a type value for which CreateField has no field class. ADD_FAILURE reports the
  // case where nothing is raised, which would otherwise pass silently.
  try {
    CreateField(static_cast<TFieldType>(22), "cursor");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'cursor' is of an unknown type");
  }
}

TEST_F(FieldFixture, NullFieldsGiveEmptyValuesAndClearSetsNull) {
  // This loop has to run before the setters below, because it relies on the untouched row from
  // SetUp. The field name is streamed so that a failure shows which type broke.
  for (int i = 0; i < FData->FieldCount(); ++i) {
    TField& f = FData->Fields(i);
    EXPECT_TRUE(f.IsNull()) << f.FieldName();
    EXPECT_EQ(f.AsString(), "") << f.FieldName();
  }
  // Typed getters on a NULL field give zero or false instead of raising, so only IsNull tells a
  // NULL from a stored 0.
  EXPECT_EQ(F("i").AsInteger(), 0);
  EXPECT_EQ(F("f").AsFloat(), 0.0);
  EXPECT_FALSE(F("b").AsBoolean());
  F("i").SetAsInteger(5);
  EXPECT_FALSE(F("i").IsNull());
  F("i").Clear();
  EXPECT_TRUE(F("i").IsNull());
  F("s").SetAsString("");
  EXPECT_FALSE(F("s").IsNull());  // an empty text is a value for strings
  F("i").SetAsString("  ");
  EXPECT_TRUE(F("i").IsNull());  // and NULL for numbers
}

TEST_F(FieldFixture, TextRoundTripsPerType) {
  // In and AsString are std::string and not char pointers because some cases hold zero bytes,
  // which would end a plain C string early.
  struct TCase {
    const char* Field;
    std::string In;
    std::string AsString;
  };
  // Cases with zero bytes pass an explicit length, as in std::string("ab\0", 3). The two byte
  // types differ on the same input: "by" fills "ab" up to its 3 bytes with a zero, while "vb"
  // keeps the 2 bytes it was given.
  const std::vector<TCase> cases = {
      {"s", "abc", "abc"},
      {"s", "abcdefg", "abcde"},  // cut to the size
      {"fc", "xyzw", "xyz"},
      {"w", "caf\xE9s!", "caf\xE9"},  // windows-1252 through the wide form, cut to 4
      {"si", "-32768", "-32768"},
      {"i", " +42 ", "42"},
      {"wd", "65535", "65535"},
      {"li", "-9000000000", "-9000000000"},
      {"f", "0.1", "0.1"},
      {"f", "-2.5e3", "-2500"},
      {"cur", "12.5", "12.5"},
      {"b", "true", "True"},
      {"b", "F", "False"},
      {"b", "1", "True"},
      {"d", "2007-12-31", "2007-12-31"},
      {"t", "23:59:58", "23:59:58"},
      {"t", "08:00:00.250", "08:00:00.250"},
      {"dt", "2024-02-29 12:30:00", "2024-02-29 12:30:00"},
      {"dt", "1899-12-30", "1899-12-30"},
      {"by", "ab", std::string("ab\0", 3)},
      {"vb", "ab", "ab"},
      {"bl", std::string("\0\1\2", 3), std::string("\0\1\2", 3)},
      {"m", std::string(5000, 'x'), std::string(5000, 'x')},
  };
  // All cases write to the same row in order, so a later case for a field simply overwrites the
  // earlier one: "b" goes from True to False and back to True.
  for (const TCase& c : cases) {
    F(c.Field).SetAsString(c.In);
    EXPECT_EQ(F(c.Field).AsString(), c.AsString) << c.Field << " " << c.In;
  }
}

TEST_F(FieldFixture, BadTextAndOutOfRangeValuesRaiseAndKeepTheOldValue) {
  // Set is a callable because the cases go through different setters; the expected message
  // includes the field name, so it must match the Field entry.
  struct TCase {
    const char* Field;
    std::function<void(TField&)> Set;
    std::string Message;
  };
  // The range cases use values that the setter's own argument type can hold, so the field has to
  // reject them: 40000 fits an int but exceeds 32767, and 3e9 fits a double but exceeds
  // 2147483647. The last three cases fail on the accessor type, whatever the value is.
  const std::vector<TCase> cases = {
      {"i", [](TField& f) { f.SetAsString("12x"); }, "'12x' is not a valid integer value for field 'i'"},
      {"si", [](TField& f) { f.SetAsInteger(40000); },
       "40000 is not a valid value for field 'si'. The allowed range is -32768 to 32767"},
      {"wd", [](TField& f) { f.SetAsInteger(-1); },
       "-1 is not a valid value for field 'wd'. The allowed range is 0 to 65535"},
      {"i", [](TField& f) { f.SetAsFloat(3e9); },
       "3e+09 is not a valid value for field 'i'. The allowed range is -2147483648 to 2147483647"},
      {"f", [](TField& f) { f.SetAsString("1,5"); }, "'1,5' is not a valid floating point value for field 'f'"},
      {"b", [](TField& f) { f.SetAsString("maybe"); }, "'maybe' is not a valid boolean value for field 'b'"},
      {"d", [](TField& f) { f.SetAsString("2023-02-29"); }, "'2023-02-29' is not a valid date and time for field 'd'"},
      {"t", [](TField& f) { f.SetAsString("24:00:00"); }, "'24:00:00' is not a valid date and time for field 't'"},
      {"b", [](TField& f) { f.SetAsInteger(1); }, "Cannot access field 'b' as type Integer"},
      {"i", [](TField& f) { f.SetAsDateTime(1.0); }, "Cannot access field 'i' as type DateTime"},
      {"i", [](TField& f) { f.SetAsBoolean(true); }, "Cannot access field 'i' as type Boolean"},
  };
  for (const TCase& c : cases) {
    TField& f = F(c.Field);
    // Clearing first gives a known old value, NULL. If a failing setter stored anything before
    // raising, the IsNull check at the end of the loop would catch it.
    f.Clear();
    try {
      c.Set(f);
      ADD_FAILURE() << c.Message;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.what(), c.Message);
    }
    EXPECT_TRUE(f.IsNull()) << c.Message;
  }
}

TEST_F(FieldFixture, NumericConversionsBetweenAccessors) {
  F("s").SetAsString("17");
  EXPECT_EQ(F("s").AsInteger(), 17);
  EXPECT_EQ(F("s").AsFloat(), 17.0);
  F("i").SetAsFloat(2.5);  // rounds half away from zero
  EXPECT_EQ(F("i").AsInteger(), 3);
  EXPECT_EQ(F("i").AsFloat(), 3.0);
  // The braces make the 1 a 64-bit value; shifting a plain int by 40 would be undefined. The
  // result, 1099511627776, is far above the 32-bit maximum, so AsLargeInt returns it while
  // AsInteger must raise.
  F("li").SetAsLargeInt(int64_t{1} << 40);
  EXPECT_EQ(F("li").AsLargeInt(), int64_t{1} << 40);
  EXPECT_THROW((void)F("li").AsInteger(), EDatabaseError);
  F("f").SetAsInteger(7);
  EXPECT_EQ(F("f").AsInteger(), 7);
  // The same value has two texts: the display form of a currency field shows two decimals, while
  // AsString gives the shortest form.
  F("cur").SetAsFloat(3.0);
  EXPECT_EQ(F("cur").DisplayText(), "3.00");
  EXPECT_EQ(F("cur").AsString(), "3");
  // A string field accepts any text on writing; the conversion error appears only when the text is
  // read as a number.
  F("s").SetAsString("abc");
  EXPECT_THROW((void)F("s").AsInteger(), EDatabaseError);
  F("b").SetAsBoolean(true);
  // Carries the boolean through a string field: it is stored as the text "True" and parsed back
  // from that text.
  F("s").SetAsBoolean(F("b").AsBoolean());
  EXPECT_EQ(F("s").AsString(), "True");
  EXPECT_TRUE(F("s").AsBoolean());
}

TEST_F(FieldFixture, DateTimesThroughTheirFields) {
  int32_t day = 0;
  // ASSERT stops the test here on failure, since every value below is computed from day.
  ASSERT_TRUE(TryEncodeDate(2007, 12, 31, day));
  // Six hours are 21600000 ms, a quarter of a day, so dt is 39447.25. The date field should then
  // return 39447 and the time field 0.25.
  const TDateTime dt = TimeStampToDateTime({day, 6 * 3600000});
  F("dt").SetAsDateTime(dt);
  EXPECT_EQ(F("dt").AsString(), "2007-12-31 06:00:00");
  EXPECT_DOUBLE_EQ(F("dt").AsDateTime(), dt);
  F("d").SetAsDateTime(dt);  // keeps the date only
  EXPECT_DOUBLE_EQ(F("d").AsDateTime(), std::floor(dt));
  F("t").SetAsDateTime(dt);  // keeps the time only
  EXPECT_DOUBLE_EQ(F("t").AsDateTime(), 0.25);
  F("s").SetAsDateTime(dt);
  EXPECT_EQ(F("s").AsString(), "2007-")  // cut to size 5
      << "a string field stores the text form";
}

TEST_F(FieldFixture, NativeFormsAreCheckedForSize) {
  const std::string four(4, '\1');
  // SetData takes the native bytes directly, without text conversion. Four equal bytes read as
  // 0x01010101 in either byte order, so this check does not depend on the layout.
  F("i").SetData(&four);
  EXPECT_EQ(F("i").AsInteger(), 0x01010101);
  struct TCase {
    const char* Field;
    std::size_t Bytes;
  };
  // Each length is wrong for its field: "i" needs 4 bytes and gets 2, "s" holds at most 5 and gets
  // 6, and "by" needs exactly 3. For "w", 3 bytes is not a whole number of two-byte characters,
  // and 10 bytes is 5 characters where 4 are allowed.
  for (const TCase& c : std::vector<TCase>{{"i", 2}, {"si", 4}, {"s", 6}, {"w", 3}, {"w", 10}, {"by", 2}, {"f", 4}}) {
    const std::string data(c.Bytes, 'a');
    EXPECT_THROW(F(c.Field).SetData(&data), EDatabaseError) << c.Field << " " << c.Bytes;
  }
  // "bl" is defined without a size, so no length limit applies and all 100000 bytes must come
  // back.
  const std::string big(100000, 'b');
  F("bl").SetData(&big);
  EXPECT_EQ(F("bl").AsString().size(), big.size());
}

TEST(FieldNative, AStoredValueOfTheWrongSizeIsAnErrorNotAnOverread) {
  auto table = ContactTable({"a"});
  // Writing into the table row bypasses the size check in SetData. GetFieldData hands the slot
  // over as it is, so the 2 bytes reach the field's own check on reading.
  table->Rows[0].Values[0] = std::string("\1\2", 2);  // "id" holds 4 bytes
  TMemoryDataSet data(table);
  data.Open();
  try {
    (void)data.FieldByName("id").AsInteger();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Value of 2 bytes does not fit field 'id' of size 4");
  }
}

TEST_F(FieldFixture, DisplayTextAndEvents) {
  // The display text of a blob or memo is a marker and not its content. The case of the letters
  // carries the state: "(Memo)" while NULL, "(MEMO)" once there is a value.
  EXPECT_EQ(F("bl").DisplayText(), "(Blob)");
  EXPECT_EQ(F("m").DisplayText(), "(Memo)");
  F("m").SetAsString("note");
  EXPECT_EQ(F("m").DisplayText(), "(MEMO)");
  EXPECT_EQ(F("m").AsString(), "note");
  // The hook receives the text already filled in and may replace it. DisplayText calls it with
  // display true and gets "#4"; Text passes false, so the hook leaves "4" alone.
  F("i").OnGetText = [](const TField& f, std::string& text, bool display) {
    if (display) text = "#" + f.AsString();
  };
  F("i").SetAsInteger(4);
  EXPECT_EQ(F("i").DisplayText(), "#4");
  EXPECT_EQ(F("i").Text(), "4");
  std::vector<std::string> changes;
  F("s").OnChange = [&](TField& f) { changes.push_back(f.AsString()); };
  // With OnSetText assigned, SetText leaves the storing to the hook, so "hi" ends up as "hi!". The
  // single entry in changes shows that OnChange fires once for this, after the new value is in
  // place.
  F("s").OnSetText = [](TField& f, std::string_view text) { f.SetAsString(std::string(text) + "!"); };
  F("s").SetText("hi");
  EXPECT_EQ(F("s").AsString(), "hi!");
  EXPECT_EQ(changes, std::vector<std::string>{"hi!"});
  // Until a label is set, the field name serves as the label.
  EXPECT_EQ(F("s").DisplayLabel(), "s");
  F("s").SetDisplayLabel("Short");
  EXPECT_EQ(F("s").DisplayLabel(), "Short");
}

TEST_F(FieldFixture, ValuesSurvivePostAndReopen) {
  F("i").SetAsInteger(-7);
  F("dt").SetAsString("2001-01-01 00:00:01");
  dynamic_cast<TWideStringField&>(F("w")).SetAsWideString(u"\u20AC\u00FF");
  // Post copies the buffer into the shared table, and reopening reads it back from there, so the
  // checks below see stored values and not the old edit buffer.
  FData->Post();
  FData->Close();
  FData->Open();
  EXPECT_EQ(F("i").AsInteger(), -7);
  EXPECT_EQ(F("dt").AsString(), "2001-01-01 00:00:01");
  EXPECT_EQ(dynamic_cast<TWideStringField&>(F("w")).AsWideString(), u"\u20AC\u00FF");
  EXPECT_EQ(F("w").AsString(), "\x80\xFF");  // the euro sign is 0x80 in windows-1252
}

TEST(DateTime, CalendarAndTextForms) {
  struct TCase {
    int Y, M, D;
    int32_t DayNumber;
  };
  // Day 1 is 0001-01-01, and DateDelta is the day number of 1899-12-30, the zero point of
  // TDateTime. Each row is checked in both directions, encode then decode.
  for (const TCase& c : std::vector<TCase>{{1, 1, 1, 1},
                                           {1899, 12, 30, DateDelta},
                                           {1970, 1, 1, 719163},
                                           {2000, 2, 29, 730179},
                                           {9999, 12, 31, 3652059}}) {
    int32_t day = 0;
    ASSERT_TRUE(TryEncodeDate(c.Y, c.M, c.D, day));
    EXPECT_EQ(day, c.DayNumber) << c.Y;
    int y = 0, m = 0, d = 0;
    DecodeDate(day, y, m, d);
    EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({c.Y, c.M, c.D}));
  }
  int32_t day = 0;
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, unlike 2000 in the table
  // above.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, day));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, day));
  EXPECT_FALSE(TryEncodeDate(2000, 13, 1, day));

  // Before 1899-12-30 the fraction still counts forward from midnight.
  const TTimeStamp early = DateTimeToTimeStamp(-1.25);
  // The value splits into day -1, which is 1899-12-29, and 0.25 of a day, which is 06:00. Taking
  // the floor instead would give day -2 at 18:00.
  EXPECT_EQ(TimeStampToText(early), "1899-12-29 06:00:00");
  EXPECT_DOUBLE_EQ(TimeStampToDateTime(early), -1.25);
  // Rounding to the millisecond carries into the next day.
  EXPECT_EQ(TimeStampToText(DateTimeToTimeStamp(1.0 - 1e-10)), "1899-12-31");

  TTimeStamp stamp;
  // Blanks around the text are accepted, and 23:59:59.999 is the last millisecond that still
  // belongs to the day.
  EXPECT_TRUE(TextToTimeStamp(" 2024-02-29 23:59:59.999 ", stamp));
  EXPECT_EQ(stamp.Time, MSecsPerDay - 1);
  // In turn: a one-digit month, a "T" separator, missing seconds, an empty text and a day that
  // February does not have.
  for (const char* bad : {"2024-2-29", "2024-02-29T10:00:00", "2024-02-29 10:00", "", "2024-02-30"})
    EXPECT_FALSE(TextToTimeStamp(bad, stamp)) << bad;
}

}  // namespace
}  // namespace zindo_test
