#include "platform/core/Collation.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/CodePage.h"

namespace platform {
namespace {

struct TCompareCase {
  const char* A;  // windows-1252
  const char* B;
  int WithCase;
  int WithoutCase;
};

int Sign(int value) { return (value > 0) - (value < 0); }

TEST(CollationTest, RootOrderOfEightBitText) {
  const TCollation collation("");
  const TCodePage codePage("windows-1252");
  const TCompareCase cases[] = {
      {"abc", "abd", -1, -1},
      {"a", "A", -1, 0},
      {"abc", "ABC", -1, 0},
      {"apple", "Banana", -1, -1},
      {"Apple", "banana", -1, -1},
      {"", "a", -1, -1},
      {"abc", "abc", 0, 0},
      {"ab", "abc", -1, -1},
      // Hyphen and apostrophe count: these are not equal, not even without case.
      {"co-op", "coop", -1, -1},
      {"O'Neil", "ONeil", -1, -1},
      {"o'neil", "O'NEIL", -1, 0},
      // Accents differ also without case; e-acute sorts between e and f.
      {"e", "\xE9", -1, -1},
      {"\xE9", "f", -1, -1},
      {"\xC9", "\xE9", 1, 0},
      {"\xC4rger", "Bach", -1, -1},
      {"10", "9", -1, -1},
  };
  for (const TCompareCase& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " vs " + c.B);
    EXPECT_EQ(Sign(collation.CompareAnsi(c.A, c.B, false, codePage)), c.WithCase);
    EXPECT_EQ(Sign(collation.CompareAnsi(c.A, c.B, true, codePage)), c.WithoutCase);
    EXPECT_EQ(Sign(collation.CompareAnsi(c.B, c.A, false, codePage)), -c.WithCase);
    EXPECT_EQ(Sign(collation.CompareAnsi(c.B, c.A, true, codePage)), -c.WithoutCase);
    // The wide comparison of the decoded texts gives the same answer.
    EXPECT_EQ(collation.CompareWide(codePage.ToUtf16(c.A), codePage.ToUtf16(c.B), false),
              collation.CompareAnsi(c.A, c.B, false, codePage));
  }
}

TEST(CollationTest, TheLocaleDecidesWhereLettersGo) {
  // A-diaeresis is a kind of A in German and a letter after Z in Swedish.
  const TCollation german("de_DE");
  const TCollation swedish("sv_SE");
  EXPECT_LT(german.CompareWide(u"\u00C4", u"Z", false), 0);
  EXPECT_GT(swedish.CompareWide(u"\u00C4", u"Z", false), 0);
  EXPECT_EQ(german.LocaleId(), "de_DE");
  const std::string tag = german.VersionTag();
  EXPECT_EQ(tag.rfind("de_DE;", 0), 0u) << tag;
  EXPECT_GT(tag.size(), std::string("de_DE;").size());
  EXPECT_EQ(tag, TCollation("de_DE").VersionTag());
  EXPECT_EQ(TCollation("").VersionTag().rfind("root;", 0), 0u);
}

TEST(CollationTest, LongTextAndEmbeddedZeroBytesCompareWhole) {
  const TCollation collation("");
  const TCodePage codePage("windows-1252");
  const std::string longA(1000, 'x');
  std::string longB = longA;
  longB.back() = 'y';
  EXPECT_LT(collation.CompareAnsi(longA, longB, false, codePage), 0);
  EXPECT_EQ(collation.CompareAnsi(longA, longA, false, codePage), 0);
  // The caller decides where text ends: views are compared as given.
  EXPECT_LT(collation.CompareAnsi(std::string_view("ab\0a", 3), std::string_view("ab\0b", 4), false, codePage),
            0);
}

TEST(CollationTest, UserCollationIsOneObjectAndNamesIgnoreCase) {
  EXPECT_EQ(&UserCollation(), &UserCollation());
  EXPECT_TRUE(SameName("companyorname", "COMPANYORNAME"));
  EXPECT_TRUE(SameName("Contacts", "contacts"));
  EXPECT_FALSE(SameName("contacts", "contact"));
  EXPECT_FALSE(SameName("zip-code", "zipcode"));
}

}  // namespace
}  // namespace platform
