/*
 * Checks what is derived from a locale: its id from three environment values, the names of months
 * and days, separators and short formats, and the dates its users may type. Locale names are
 * passed in explicitly, with an empty one for the root locale, so the results do not follow the
 * machine's own settings. The date parser takes UTF-16, so the single-byte test texts are decoded
 * through AnsiCodePage first.
 */
#include "platform/core/Locale.h"
#include "platform/core/CodePage.h"
#include "platform/core/LocaleFormats.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(LocaleTest, LocaleIdFromTheEnvironment) {
  struct TCase {
    const char* LcAll;
    const char* LcCollate;
    const char* Lang;
    const char* Expected;
  };
  // The first value that is not empty decides, in the order LcAll, LcCollate, Lang. C and POSIX
  // yield the empty id and still hide the values after them. The code set and the modifier are cut
  // off, so "de_DE.UTF-8@euro" becomes "de_DE".
  const TCase cases[] = {
      {"", "", "", ""},
      {"", "", "C", ""},
      {"", "", "C.UTF-8", ""},
      {"POSIX", "nl_NL.UTF-8", "en_US.UTF-8", ""},
      {"", "nl_NL.UTF-8", "en_US.UTF-8", "nl_NL"},
      {"sv_SE.ISO-8859-1", "nl_NL.UTF-8", "en_US", "sv_SE"},
      {"", "", "de_DE@euro", "de_DE"},
      {"", "", "de_DE.UTF-8@euro", "de_DE"},
      {"", "", "en_GB", "en_GB"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(LocaleIdFromEnvironment(c.LcAll, c.LcCollate, c.Lang), c.Expected)
        << c.LcAll << "|" << c.LcCollate << "|" << c.Lang;
  }
}

TEST(LocaleTest, NamesOfMonthsAndDays) {
  const TLocaleNames english = LocaleNames("en");
  EXPECT_EQ(english.LongMonthNames[0], "January");
  EXPECT_EQ(english.ShortMonthNames[11], "Dec");
  // Day arrays run from Monday at 0 to Sunday at 6, not from Sunday.
  EXPECT_EQ(english.LongDayNames[0], "Monday");
  EXPECT_EQ(english.ShortDayNames[6], "Sun");
  const TLocaleNames german = LocaleNames("de");
  EXPECT_EQ(german.LongMonthNames[2], "M\xE4rz");  // in windows-1252
  EXPECT_EQ(german.LongDayNames[6], "Sonntag");
  // The root locale reads as English.
  EXPECT_EQ(LocaleNames("").LongMonthNames[11], "December");
}

TEST(LocaleTest, SeparatorsAndShortFormats) {
  struct TCase {
    const char* Locale;
    char Decimal;
    char Thousand;
    char Date;
    char Time;
    const char* ShortDate;
  };
  const TCase cases[] = {
      {"en_US", '.', ',', '/', ':', "m/d/yy"},
      {"nl_NL", ',', '.', '-', ':', "dd-mm-yyyy"},
      {"de_DE", ',', '.', '.', ':', "dd.mm.yy"},
      {"", '.', ',', '/', ':', "m/d/yy"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Locale);
    const TLocaleFormats formats = LocaleFormats(c.Locale);
    EXPECT_EQ(formats.DecimalSeparator, c.Decimal);
    EXPECT_EQ(formats.ThousandSeparator, c.Thousand);
    EXPECT_EQ(formats.DateSeparator, c.Date);
    EXPECT_EQ(formats.TimeSeparator, c.Time);
    EXPECT_EQ(formats.ShortDateFormat, c.ShortDate);
  }
  // Formats come in the workbook's letters; the day period is the system's "AMPM".
  EXPECT_EQ(LocaleFormats("en_US").ShortTimeFormat, "h:mm AMPM");
}

TEST(LocaleTest, DatesAsTheLocaleWritesThem) {
  // The whole part counts days and the fraction is the time of day: 18:00 adds 18 / 24 = 0.75. A
  // time without a date has no day part, so 10:30 PM is 22.5 / 24 = 0.9375.
  const double lastDayOf2007 = 39447;  // days since 30 December 1899
  struct TCase {
    const char* Locale;
    const char* Text;
    double Expected;  // -1 = no date
  };
  // The year-first form works under en_US, but day-first order is refused there, as 31 is no
  // month. Phone numbers, postcodes and decimals such as "12.5" must not pass for dates, and 30
  // February is refused instead of rolling over into March.
  const TCase cases[] = {
      {"en_US", "12/31/2007", lastDayOf2007},
      {"en_US", " 12/31/07 ", lastDayOf2007},
      {"en_US", "Dec 31, 2007", lastDayOf2007},
      {"en_US", "12/31/2007 18:00", lastDayOf2007 + 0.75},
      {"en_US", "10:30 AM", 0.4375},
      {"en_US", "10:30 PM", 0.9375},
      {"en_US", "10:30", 0.4375},
      {"en_US", "2007-12-31", lastDayOf2007},
      {"en_US", "31-12-2007", -1},
      {"nl_NL", "31-12-2007", lastDayOf2007},
      {"nl_NL", "31 dec 2007", lastDayOf2007},
      {"nl_NL", "31-12-2007 06:00", lastDayOf2007 + 0.25},
      {"de_DE", "31.12.2007", lastDayOf2007},
      {"de_DE", "12.5", -1},
      {"en_US", "0612345678", -1},
      {"nl_NL", "1234 AB", -1},
      {"en_US", "Smith & Co", -1},
      {"en_US", "", -1},
      {"en_US", "2007-02-30", -1},
  };
  for (const TCase& c : cases) {
    const auto value = TLocaleDateParser(c.Locale).Parse(AnsiCodePage().ToUtf16(c.Text));
    SCOPED_TRACE(std::string(c.Locale) + " '" + c.Text + "'");
    if (c.Expected < 0) {
      EXPECT_FALSE(value.has_value());
    } else {
      // Must be fatal, since the next line dereferences the optional.
      ASSERT_TRUE(value.has_value());
      EXPECT_DOUBLE_EQ(*value, c.Expected);
    }
  }
}

}  // namespace
}  // namespace platform
