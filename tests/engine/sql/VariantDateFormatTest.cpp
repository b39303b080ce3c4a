#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/common/Exception.h"
#include "engine/sql/DateFormater.h"

namespace engine {
namespace {

TTesDateTime At(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0, int32_t second = 0) {
  return {EncodeDate(year, month, day), EncodeTime(hour, minute, second, 0)};
}

// Gives the message of the exception, or "no error", which no table row expects, so a parse that
// wrongly succeeds is reported.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ETesException& e) {
    return e.what();
  }
  return "no error";
}

// Holds an English formatter for the tests. The language is given explicitly so that month and day
// names do not depend on the machine.
class VariantDateFormatTest : public ::testing::Test {
 protected:
  const TDateFormater FEnglish{platform::LocaleNames("en")};
};

// TesToDate yields a date-time even when the format has only date tokens, with the time at
// midnight. TesToString also takes a plain date, falls back to the standard form without a format,
// and passes NULL through.
TEST_F(VariantDateFormatTest, ToDateAndToStringOfTheLastDayOf2007) {
  TTesVariant text;
  text.SetAsString("2007-12-31");
  const TTesVariant date = TesToDate(text, "YYYY-MM-DD");
  EXPECT_EQ(date.DataType(), btDateTime);
  EXPECT_EQ(date.AsDateTime(), At(2007, 12, 31));
  EXPECT_EQ(TesToString(date, "DD.MM.YYYY").AsString(), "31.12.2007");
  TTesVariant plainDate;
  plainDate.SetAsDate(EncodeDate(2007, 12, 31));
  EXPECT_EQ(TesToString(plainDate, "DD.MM.YYYY").AsString(), "31.12.2007");
  EXPECT_EQ(TesToString(plainDate).AsString(), "2007-12-31");
  TTesVariant number;
  number.SetAsInteger(42);
  // A number is not a date, so the format is ignored and the value is simply written as text.
  EXPECT_EQ(TesToString(number, "YYYY").AsString(), "42");
  TTesVariant null;
  null.SetNull(btString);
  EXPECT_TRUE(TesToDate(null, "YYYY").IsNull());
  EXPECT_TRUE(TesToString(null).IsNull());
}

TEST_F(VariantDateFormatTest, EveryTokenWhenFormatting) {
  const TTesDateTime value = At(2007, 12, 31, 13, 5, 9);  // a Monday
  struct TCase {
    const char* Format;
    const char* Expected;
  };
  // Tokens are read without regard to case, and other characters such as "at " are copied. MM is
  // the month and NN the minute. Doubled letters pad with a zero while single ones do not:
  // HH:NN:SS gives 13:05:09 but H:N:S gives 13:5:9. MONTH, MON and M start alike, so the longest
  // token has to win.
  const TCase cases[] = {
      {"YYYY-MM-DD HH24:NN:SS", "2007-12-31 13:05:09"},
      {"yyyy/mm/dd hh:nn:ss", "2007/12/31 13:05:09"},
      {"YY", "07"},
      {"YEAR", "2007"},
      {"Q", "4"},
      {"DD MONTH YYYY", "31 December 2007"},
      {"DY, D MON YY", "Mon, 31 Dec 07"},
      {"DAY", "Monday"},
      {"DW", "1"},
      {"RM", "XII"},
      {"DDD", "365"},
      {"M/D", "12/31"},
      {"HH12:NN AMPM", "01:05 PM"},
      {"H12", "1"},
      {"H24", "13"},
      {"H:N:S", "13:5:9"},
      {"at HH", "at 13"},
      {"", ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FEnglish.Format(value, c.Format), c.Expected) << c.Format;
  }
  const TTesDateTime morning = At(2008, 2, 3, 0, 7, 0);
  // Midnight is 12 AM on the 12-hour clock. 3 February is day 31 + 3 = 34, written with three
  // digits, and as a Sunday it is weekday 7, with Monday as 1.
  EXPECT_EQ(FEnglish.Format(morning, "HH12 AMPM D.M.YEAR Q RM DDD DW"), "12 AM 3.2.2008 1 II 034 7");
  EXPECT_EQ(FEnglish.Format(At(1, 1, 1), "YYYY-MM-DD YY"), "0001-01-01 01");
}

TEST_F(VariantDateFormatTest, FormatAndParseRoundTrips) {
  const TTesDateTime values[] = {
      At(2007, 12, 31, 13, 5, 9),   At(1, 1, 1),
      At(9999, 12, 31, 23, 59, 59), At(2000, 2, 29, 12, 0, 0),
      At(1899, 12, 30, 0, 0, 1),    At(2024, 9, 9, 9, 9, 9),
  };
  const char* formats[] = {
      "YYYY-MM-DD HH24:NN:SS", "DD.MM.YYYY HH:NN:SS", "DD MONTH YYYY, HH12:NN:SS AMPM",  "DY DD MON YYYY H24.N.S",
      "YEAR RM D HH:NN:SS",    "YYYY DDD HH24NNSS",   "DAY, MONTH D, YEAR H12 AMPM N S",
  };
  for (const TTesDateTime& value : values) {
    for (const char* format : formats) {
      const std::string text = FEnglish.Format(value, format);
      EXPECT_EQ(FEnglish.Parse(text, format), value) << format << " -> " << text;
    }
  }
}

TEST_F(VariantDateFormatTest, ParsingReadsNamesWithoutCaseAndFillsGaps) {
  struct TCase {
    const char* Text;
    const char* Format;
    TTesDateTime Expected;
  };
  // Missing parts are filled in: a month without a day starts on the 1st, and a time alone gets
  // ZeroDateDayNumber. Two-digit years up to 49 belong to 2000 and from 50 to 1900. A weekday
  // number is read but does not move the date, so "2007 7" is still 1 January.
  const TCase cases[] = {
      {"31 DECEMBER 2007", "DD MONTH YYYY", At(2007, 12, 31)},
      {"mon, 31 dec 07", "DY, DD MON YY", At(2007, 12, 31)},
      {"31-xii-2007", "DD-RM-YYYY", At(2007, 12, 31)},
      {"IX 1 49", "RM D YY", At(2049, 9, 1)},
      {"1.1.50", "D.M.YY", At(1950, 1, 1)},
      {"2008-366", "YYYY-DDD", At(2008, 12, 31)},
      {"7:30 pm", "H12:NN AMPM", {ZeroDateDayNumber, EncodeTime(19, 30, 0, 0)}},
      {"12:00 AM", "HH12:NN AMPM", {ZeroDateDayNumber, 0}},
      {"10:30", "HH24:NN", {ZeroDateDayNumber, EncodeTime(10, 30, 0, 0)}},
      {"2007-12", "YYYY-MM", At(2007, 12, 1)},
      {"2007-12-31  ", "YYYY-MM-DD", At(2007, 12, 31)},
      {"2007 7", "YYYY DW", At(2007, 1, 1)},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FEnglish.Parse(c.Text, c.Format), c.Expected) << c.Text << " / " << c.Format;
  }
}

TEST_F(VariantDateFormatTest, ParseErrors) {
  struct TCase {
    const char* Text;
    const char* Format;
    const char* Message;
  };
  const char* castError = "Cannot cast from 'STRING' to 'DATETIME' - Native error: 30052";
  // AMPM reports the word it found, and Q can be written but not read, since a quarter fixes no
  // date. The other rows share one message: values out of range, such as 13 on the 12-hour clock
  // or weekday 8, separators that differ, an unknown month name and text left over after the
  // format.
  const TCase cases[] = {
      {"10:30 XM", "HH12:NN AMPM", "AM/PM word expected, but 'XM' found - Native error: 30129"},
      {"10:30 ", "HH12:NN AMPM", "AM/PM word expected, but '' found - Native error: 30129"},
      {"4 2007", "Q YYYY", "Unknown DateFormatType - Native error: 30130"},
      {"2007-13-01", "YYYY-MM-DD", castError},
      {"2007-02-29", "YYYY-MM-DD", castError},
      {"2007-12-31 extra", "YYYY-MM-DD", castError},
      {"2007/12/31", "YYYY-MM-DD", castError},
      {"-12-31", "YYYY-MM-DD", castError},
      {"13:00 PM", "HH12:NN AMPM", castError},
      {"24:00", "HH24:NN", castError},
      {"12:60", "HH24:NN", castError},
      {"2007-367", "YYYY-DDD", castError},
      {"31 Decembre 2007", "DD MONTH YYYY", castError},
      {"2007 8", "YYYY DW", castError},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ErrorOf([&] { FEnglish.Parse(c.Text, c.Format); }), c.Message) << c.Text << " / " << c.Format;
  }
}

TEST_F(VariantDateFormatTest, NamesComeFromTheLocale) {
  const TDateFormater german(platform::LocaleNames("de"));
  EXPECT_EQ(german.Format(At(2008, 3, 31), "DAY, D. MONTH YYYY"), "Montag, 31. M\xE4rz 2008");
  // The month is typed with a capital umlaut, C4 instead of E4, so ignoring case has to work
  // beyond the plain letters A to Z.
  EXPECT_EQ(german.Parse("31. m\xC4rz 2008", "DD. MONTH YYYY"), At(2008, 3, 31));
  const TDateFormater dutch(platform::LocaleNames("nl"));
  EXPECT_EQ(dutch.Format(At(2007, 12, 31), "DAY D MONTH"), "maandag 31 december");
}

}  // namespace
}  // namespace engine
