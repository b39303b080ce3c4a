#include "platform/core/Locale.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(LocaleTest, LocaleIdFromTheEnvironment) {
  struct TCase {
    const char* LcAll;
    const char* LcCollate;
    const char* Lang;
    const char* Expected;
  };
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
  EXPECT_EQ(english.LongDayNames[0], "Monday");
  EXPECT_EQ(english.ShortDayNames[6], "Sun");
  const TLocaleNames german = LocaleNames("de");
  EXPECT_EQ(german.LongMonthNames[2], "M\xE4rz");  // in windows-1252
  EXPECT_EQ(german.LongDayNames[6], "Sonntag");
  // The root locale reads as English.
  EXPECT_EQ(LocaleNames("").LongMonthNames[11], "December");
}

}  // namespace
}  // namespace platform
