#include "platform/core/CaseMapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/BuiltInTables.h"
#include "platform/core/CodePage.h"

namespace platform {
namespace {

TEST(CaseMappingTest, Windows1252TablesUnderTheRootLocale) {
  const TCodePage codePage("windows-1252");
  const TCaseMapping mapping(codePage, "");
  struct TCase {
    const char* Text;
    const char* Upper;
    const char* Lower;
  };
  const TCase cases[] = {
      {"Smith & Co", "SMITH & CO", "smith & co"},
      {"caf\xE9", "CAF\xC9", "caf\xE9"},  // e-acute
      {"\xFF", "\x9F", "\xFF"},           // y-diaeresis has its capital at 0x9F
      {"\x9A", "\x8A", "\x9A"},           // s-caron
      {"stra\xDF"
       "e",
       "STRA\xDF"
       "E",
       "stra\xDF"
       "e"},                     // sharp s keeps its length
      {"\xB5", "\xB5", "\xB5"},  // micro sign: capital mu is not in the code page
      {"123-456", "123-456", "123-456"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(mapping.UpperCase(c.Text), c.Upper);
    EXPECT_EQ(mapping.LowerCase(c.Upper), c.Lower);
  }
}

TEST(CaseMappingTest, TurkishLocaleMapsDottedAndDotlessI) {
  const TCodePage turkish("windows-1254");
  const TCaseMapping mapping(turkish, "tr_TR");
  EXPECT_EQ(mapping.UpperCase("i"), "\xDD");  // capital I with dot
  EXPECT_EQ(mapping.LowerCase("I"), "\xFD");  // small dotless i
  // The same code page with another locale: the bytes available are equal, so the locale alone
  // decides whether i becomes 0xDD or I.
  const TCaseMapping root(turkish, "");
  EXPECT_EQ(root.UpperCase("i"), "I");
  EXPECT_EQ(WideUpperCase(u"istanbul", "tr"), u"\u0130STANBUL");
  EXPECT_EQ(WideUpperCase(u"istanbul", ""), u"ISTANBUL");
}

TEST(CaseMappingTest, WideTextKeepsItsLength) {
  // Sharp s stays one unit here, where a full case mapping would write SS and make the text
  // longer.
  EXPECT_EQ(WideUpperCase(u"stra\u00DFe \u03C9", ""), u"STRA\u00DFE \u03A9");
  EXPECT_EQ(WideLowerCase(u"\u00C4RGER", ""), u"\u00E4rger");
}

TEST(CaseMappingTest, ProcessWideFunctionsUseTheAnsiCodePage) {
  ASSERT_EQ(AnsiCodePage().Name(), DefaultAnsiCodePageName);
  EXPECT_EQ(AnsiUpperCase("blacksmith \xE9"), "BLACKSMITH \xC9");
  EXPECT_EQ(AnsiLowerCase("BLACKSMITH \xC9"), "blacksmith \xE9");
  EXPECT_EQ(&UserCaseMapping(), &UserCaseMapping());
}

// The case tables that come with the program are what ICU maps, for every code
// page and locale they cover.
TEST(CaseMappingTest, BuiltInTablesEqualIcusMapping) {
  const std::vector<std::string_view> codePages = builtin::CodePageNames();
  const std::vector<std::string_view> locales = builtin::LocaleIds();
  ASSERT_FALSE(codePages.empty());
  ASSERT_FALSE(locales.empty());
  for (const std::string_view name : codePages) {
    const TCodePage codePage(name, TCodePage::TSource::Converter);
    for (const std::string_view locale : locales) {
      SCOPED_TRACE(std::string(name) + " " + std::string(locale));
      ASSERT_NE(builtin::FindCaseTable(name, locale), nullptr);
      const TCaseMapping builtIn(codePage, locale);
      const TCaseMapping icu(codePage, locale, TCaseMapping::TSource::Icu);
      for (int byte = 0; byte < 256; ++byte) {
        ASSERT_EQ(builtIn.Upper(static_cast<uint8_t>(byte)), icu.Upper(static_cast<uint8_t>(byte))) << byte;
        ASSERT_EQ(builtIn.Lower(static_cast<uint8_t>(byte)), icu.Lower(static_cast<uint8_t>(byte))) << byte;
      }
    }
  }
  // A locale outside the tables (Turkish maps i apart) is mapped by ICU.
  EXPECT_EQ(builtin::FindCaseTable("windows-1254", "tr_TR"), nullptr);
  EXPECT_EQ(TCaseMapping(TCodePage("windows-1254"), "tr_TR").Upper('i'), 0xDD);
}

}  // namespace
}  // namespace platform
