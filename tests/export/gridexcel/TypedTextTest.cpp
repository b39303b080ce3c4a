// Typing of cell texts: grouping separators, numbers, booleans, dates and times under
// a chosen locale, and the locale conventions read from ICU.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "export/TypedText.h"
#include "platform/core/LocaleFormats.h"

using exporter::TTypedTextReader;
using exporter::TTypedValue;
using Kind = exporter::TTypedValue::TKind;

// Separators are removed only when every one of them closes a proper group of three digits; a
// single misplaced one leaves the whole text as it was. So "1,234,567.5" becomes "1234567.5",
// while "1,234,56" keeps both commas. The decimal separator is never converted: "1.234,5" with a
// decimal comma gives "1234,5".
TEST(TypedText, ThousandSeparatorsRemovedOnlyWhereTheyBelong) {
  struct TCase {
    const char* Text;
    char Decimal, Thousand;
    const char* Expected;
  } cases[] = {
      {"1,234", '.', ',', "1234"},
      {"12,34", '.', ',', "12,34"},  // a comma at position 3: left as it is
      {"1,234,567.5", '.', ',', "1234567.5"},
      {"1,234.5,6", '.', ',', "1,234.5,6"},  // a separator after the decimal one
      {",123", '.', ',', ",123"},            // begins with a separator
      {"-1,234", '.', ',', "-1234"},
      {"1234", '.', ',', "1234"},
      {"12,345,67", '.', ',', "12,345,67"},
      {"1,5", '.', ',', "1,5"},  // too short for a group: a decimal comma
      {"1,2,3", '.', ',', "1,2,3"},
      {"12,3456", '.', ',', "12,3456"},
      {"1,234,56", '.', ',', "1,234,56"},
      {"1.5", ',', '.', "1.5"},
      {"1.234,5", ',', '.', "1234,5"},
      {"12.34", ',', '.', "12.34"},
      {"", '.', ',', ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(exporter::RemoveThousandSeparators(c.Text, c.Decimal, c.Thousand), c.Expected) << c.Text;
}

// Spaces around the number are tolerated, spaces inside it are not. Grouped text such as "1,234"
// is refused, so separators have to be removed before this call. A value too large for a double,
// such as "1e999", gives no result rather than infinity.
TEST(TypedText, TextToFloatReadsWholeTextsOnly) {
  struct TCase {
    const char* Text;
    char Decimal;
    std::optional<double> Expected;
  } cases[] = {
      {"0123", '.', 123.0},
      {" 42 ", '.', 42.0},
      {"-3.5", '.', -3.5},
      {"+7", '.', 7.0},
      {"1e3", '.', 1000.0},
      {"2.5E-1", '.', 0.25},
      {".5", '.', 0.5},
      {"5.", '.', 5.0},
      {"3,25", ',', 3.25},
      {"3.25", ',', std::nullopt},
      {"1e", '.', std::nullopt},
      {"12a", '.', std::nullopt},
      {"", '.', std::nullopt},
      {" ", '.', std::nullopt},
      {"-", '.', std::nullopt},
      {"1 2", '.', std::nullopt},
      {"1e999", '.', std::nullopt},
      {"0x10", '.', std::nullopt},
      {"089 1234", '.', std::nullopt},
      {"1,234", '.', std::nullopt},
  };
  // The comparison is exact, which works because each expected value, such as 0.25 or 3.25, has an
  // exact binary form. A new row with a value like 0.1 would depend on correct rounding.
  for (const auto& c : cases) EXPECT_EQ(exporter::TextToFloat(c.Text, c.Decimal), c.Expected) << c.Text;
}

// The marker is matched in any letter case, but text between double quotes is literal and must
// come through unchanged.
TEST(TypedText, AmPmBecomesTheWorkbooksMarkerOutsideQuotes) {
  EXPECT_EQ(exporter::TimeFormatWithAmPm("h:mm AMPM"), "h:mm AM/PM");
  EXPECT_EQ(exporter::TimeFormatWithAmPm("h:mm ampm"), "h:mm AM/PM");
  EXPECT_EQ(exporter::TimeFormatWithAmPm("h:mm \"AMPM\" AmPm"), "h:mm \"AMPM\" AM/PM");
  EXPECT_EQ(exporter::TimeFormatWithAmPm("hh:mm"), "hh:mm");
}

// A text is refused when it consists of two or more digit groups joined by dots. "12" has no dot,
// "12." has nothing after its dot and "12.3a" has a letter, so these pass.
TEST(TypedText, TimeWithoutDateIsRefusedWhenMadeOfDottedNumbers) {
  struct TCase {
    const char* Text;
    bool Accepted;
  } cases[] = {
      {"12:30", true}, {"12.30", false}, {"1.2.3", false},   {"12", true},
      {"a.b", true},   {"12.3a", true},  {"1.2.3.4", false}, {"12.", true},
  };
  for (const auto& c : cases) EXPECT_EQ(exporter::TimeTextAccepted(c.Text), c.Accepted) << c.Text;
}

// The expected values follow the locale data of ICU. Formats use the workbook's letters, except
// that the day-half marker is still AMPM here; TimeFormatWithAmPm turns it into AM/PM.
TEST(LocaleFormats, SeparatorsAndShortFormatsComeFromTheLocale) {
  const auto us = platform::LocaleFormats("en_US");
  EXPECT_EQ(us.DecimalSeparator, '.');
  EXPECT_EQ(us.ThousandSeparator, ',');
  EXPECT_EQ(us.DateSeparator, '/');
  EXPECT_EQ(us.TimeSeparator, ':');
  EXPECT_EQ(us.ShortDateFormat, "m/d/yy");
  EXPECT_EQ(us.ShortTimeFormat, "h:mm AMPM");
  const auto de = platform::LocaleFormats("de_DE");
  EXPECT_EQ(de.DecimalSeparator, ',');
  EXPECT_EQ(de.ThousandSeparator, '.');
  EXPECT_EQ(de.DateSeparator, '.');
  EXPECT_EQ(de.ShortDateFormat, "dd.mm.yy");
  EXPECT_EQ(de.ShortTimeFormat, "hh:mm");
}

// A lone y widens to yyyy, quoted literals change from single to double quotes, and the narrow
// no-break space becomes a plain one. Zone and era letters are dropped together with the space
// before them, as in "h:mm a z".
TEST(LocaleFormats, IcuPatternsBecomeWorkbookFormats) {
  struct TCase {
    const char16_t* Pattern;
    const char* Expected;
  } cases[] = {
      {u"M/d/yy", "m/d/yy"},         {u"dd.MM.y", "dd.mm.yyyy"},   {u"EEEE, MMMM d, y", "dddd, mmmm d, yyyy"},
      {u"h:mm\u202fa", "h:mm AMPM"}, {u"HH:mm:ss", "hh:mm:ss"},    {u"d 'de' MMMM", "d \"de\" mmmm"},
      {u"h:mm a z", "h:mm AMPM"},    {u"y-MM-dd G", "yyyy-mm-dd"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::FormatFromIcuPattern(c.Pattern), c.Expected);
}

// With day 0 on 30 December 1899, 1 March 1900 is 61, which agrees with Excel's 1900 date system
// from that day on. Earlier days count down below zero.
TEST(LocaleFormats, DaySerialsCountFrom30December1899) {
  struct TCase {
    int Y, M, D;
    long long Serial;
  } cases[] = {{1899, 12, 30, 0},    {1899, 12, 31, 1},     {1900, 3, 1, 61},    {1970, 1, 1, 25569},
               {2000, 2, 29, 36585}, {2026, 12, 18, 46374}, {1800, 1, 1, -36522}};
  for (const auto& c : cases) EXPECT_EQ(platform::DaySerial(c.Y, c.M, c.D), c.Serial) << c.Y << "-" << c.M;
}

namespace {

// Members are initialized in the order they are declared, so Formats and Parser must stay above
// Reader, whose constructor takes both.
struct TReaderFixture {
  // An empty date or time format leaves the one of the locale in force.
  explicit TReaderFixture(const char* locale, std::string date = {}, std::string time = {})
      : Formats(platform::LocaleFormats(locale)), Parser(locale), Reader(Formats, Parser, date, time) {}
  platform::TLocaleFormats Formats;
  platform::TLocaleDateParser Parser;
  TTypedTextReader Reader;
};

struct TTypedCase {
  const char* Text;
  Kind Expected;
  // For a Boolean, any value but 0 means true; for a String it is ignored.
  double Number;            // number, or date serial
  const char* Format = "";  // number format of a date
};

// A wrong kind ends only this call, so the caller's loop still checks its remaining rows. Serials
// may differ by 1e-9 day, about a tenth of a millisecond. A text that stays a String must come
// back exactly as given, separators included.
void Check(const TTypedTextReader& reader, const TTypedCase& c) {
  const TTypedValue v = reader.Read(c.Text);
  ASSERT_EQ(v.Kind, c.Expected) << "'" << c.Text << "'";
  switch (v.Kind) {
    case Kind::Number: EXPECT_DOUBLE_EQ(v.Number, c.Number) << c.Text; break;
    case Kind::Boolean: EXPECT_EQ(v.Boolean, c.Number != 0) << c.Text; break;
    case Kind::Date:
      EXPECT_NEAR(v.Number, c.Number, 1e-9) << c.Text;
      EXPECT_EQ(v.DateFormat, c.Format) << c.Text;
      break;
    case Kind::String: EXPECT_EQ(v.Text, c.Text); break;
  }
}

}  // namespace

TEST(TypedText, CommaThousandsLocale) {
  TReaderFixture f("en_US");
  // Serials hold the time as a fraction of a day: 12:30 is 12.5 hours of 24, about 0.5208.
  const double halfPast = 12.5 / 24;
  const TTypedCase cases[] = {
      {"0049301234567", Kind::Number, 49301234567.0},  // a telephone number loses its zeros
      {"01234", Kind::Number, 1234},                   // so does a postal code
      {"1,234", Kind::Number, 1234},
      {"12,34", Kind::String, 0},
      {"1,5", Kind::String, 0},
      {"1,234,567.25", Kind::Number, 1234567.25},
      {"-7.5", Kind::Number, -7.5},
      {"089 123456", Kind::String, 0},
      {"089/1234567", Kind::String, 0},
      {"true", Kind::Boolean, 1},
      {"TRUE", Kind::Boolean, 1},
      {"fAlSe", Kind::Boolean, 0},
      {"truex", Kind::String, 0},
      {"12/18/2026", Kind::Date, 46374, "m/d/yy"},
      {"12/18/26", Kind::Date, 46374, "m/d/yy"},
      {"2026-12-18", Kind::Date, 46374, "m/d/yy"},
      {"2/30/2026", Kind::String, 0},
      {"12:30 PM", Kind::Date, halfPast, "h:mm AM/PM"},
      {"12:30", Kind::Date, halfPast, "h:mm AM/PM"},
      {"12.30", Kind::Number, 12.3},
      {"12/18/26 12:30 PM", Kind::Date, 46374 + halfPast, "m/d/yy h:mm AM/PM"},
      {"1/1/1800", Kind::String, 0},
      {"1/2/3", Kind::String, 0},  // a one-digit year is the year 3, before any serial
      {"030-1234-5678", Kind::String, 0},
      {"12-345", Kind::String, 0},
      {"3/4", Kind::String, 0},  // a fraction, or a date without a year
      {"12/18/2026 noon", Kind::String, 0},
      {"user12@example.org", Kind::String, 0},
      {"25:00", Kind::String, 0},
      {"Main Street 5", Kind::String, 0},
      {"", Kind::String, 0},
  };
  // One reader serves all rows, so a result must not depend on texts read earlier.
  for (const auto& c : cases) Check(f.Reader, c);
}

// The dot groups digits here, so "1.234" is 1234, but "18.12.2026" has no valid groups and can be
// read as a date. The German word "wahr" is not taken as a Boolean.
TEST(TypedText, CommaDecimalLocale) {
  TReaderFixture f("de_DE");
  const TTypedCase cases[] = {
      {"12,34", Kind::Number, 12.34},
      {"1.234", Kind::Number, 1234},
      {"1.234,5", Kind::Number, 1234.5},
      {"1,234.5", Kind::String, 0},
      {"18.12.2026", Kind::Date, 46374, "dd.mm.yy"},
      {"18.12.26 08:15", Kind::Date, 46374 + 8.25 / 24, "dd.mm.yy hh:mm"},
      {"08:15", Kind::Date, 8.25 / 24, "hh:mm"},
      {"wahr", Kind::String, 0},
  };
  for (const auto& c : cases) Check(f.Reader, c);
}

// Finnish writes times with a dot: the parser reads "12.30" as half past twelve,
// which the export still keeps as text, while a colon makes it a time.
TEST(TypedText, DottedTimeLocale) {
  TReaderFixture f("fi_FI");
  ASSERT_EQ(f.Formats.TimeSeparator, '.');
  // Without this precondition the "12.30" row could pass merely because the parser failed to read
  // it. The refusal covers times standing alone: "18.12.2026 8.15" has a date and keeps its dotted
  // time.
  ASSERT_TRUE(f.Parser.Parse(u"12.30").has_value());
  const TTypedCase cases[] = {
      {"12.30", Kind::String, 0},
      {"12:30", Kind::Date, 12.5 / 24, "h.mm"},
      {"18.12.2026", Kind::Date, 46374, "d.m.yyyy"},
      {"18.12.2026 8.15", Kind::Date, 46374 + 8.25 / 24, "d.m.yyyy h.mm"},
      {"12,5", Kind::Number, 12.5},
  };
  for (const auto& c : cases) Check(f.Reader, c);
}

// Own formats change only how the value is shown. The text is still read by the locale, so
// "12/18/2026" stays month first.
TEST(TypedText, OwnDateAndTimeFormatsReplaceTheLocales) {
  TReaderFixture f("en_US", "yyyy-mm-dd", "hh:mm ampm");
  // 1:05 AM is 1 + 5/60 hours, about 0.0451 of a day; the two formats are joined by a space.
  Check(f.Reader, {"12/18/2026 1:05 AM", Kind::Date, 46374 + (1 + 5 / 60.0) / 24, "yyyy-mm-dd hh:mm AM/PM"});
  Check(f.Reader, {"12/18/2026", Kind::Date, 46374, "yyyy-mm-dd"});
}
