#include "platform/core/Collation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "platform/core/CodePage.h"
#include "platform/core/Locale.h"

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

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Runs in every process: the user collation is the one the environment names, and
// a Swedish user sees A-diaeresis after Z.
TEST(CollationTest, UserCollationFollowsTheEnvironment) {
  const std::string expected = LocaleIdFromEnvironment(Env("LC_ALL"), Env("LC_COLLATE"), Env("LANG"));
  EXPECT_EQ(UserLocaleId(), expected);
  EXPECT_EQ(UserCollation().LocaleId(), expected);
  const bool swedish = expected.rfind("sv", 0) == 0;
  EXPECT_EQ(UserCollation().CompareWide(u"\u00C4", u"Z", false) > 0, swedish);
}

// Starts this test program again under a Swedish locale and runs the test above
// there, so that the environment really reaches the process-wide collator.
TEST(CollationTest, ASwedishProcessOrdersTheSwedishWay) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("LC_ALL", "sv_SE.UTF-8", 1);
    const char* args[] = {"/proc/self/exe", "--gtest_filter=CollationTest.UserCollationFollowsTheEnvironment",
                          nullptr};
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    execv(args[0], const_cast<char* const*>(args));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CollationTest, UserCollationIsOneObjectAndNamesIgnoreCase) {
  EXPECT_EQ(&UserCollation(), &UserCollation());
  EXPECT_TRUE(SameName("companyorname", "COMPANYORNAME"));
  EXPECT_TRUE(SameName("Contacts", "contacts"));
  EXPECT_FALSE(SameName("contacts", "contact"));
  EXPECT_FALSE(SameName("zip-code", "zipcode"));
}


// The rank tables must give exactly ICU's order, or a file's keys would be out of
// order. Random texts over an alphabet heavy in near-equal characters (case
// pairs, accents, punctuation, control bytes, the letters of contractions), in
// locales with contractions, backwards accents and moved letters.
TEST(CollationTest, RankTablesAgreeWithTheCollatorOnRandomText) {
  const TCodePage codePage("windows-1252");
  const std::string alphabet =
      "aAbBcChHlLiIsSzZ \x01-'.,_09\t"
      "\xE4\xC4\xE9\xC9\xE5\xF6\xFC\xDF\xE6\xB7\xF1\xA0\x9F";
  std::mt19937 random(20261218);
  auto text = [&] {
    std::string s(std::uniform_int_distribution<size_t>(0, 6)(random), ' ');
    for (char& c : s) c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
    return s;
  };
  for (const char* locale : {"", "en_US", "de", "cs", "da", "sv", "tr", "fr_CA", "es@collation=traditional"}) {
    SCOPED_TRACE(locale);
    const TCollation collation(locale);
    int fastLetters = 0;
    for (char16_t c = u'a'; c <= u'z'; ++c) fastLetters += collation.HasFastOrder(c);
    EXPECT_GE(fastLetters, 20);
    int fastPairs = 0;
    for (int n = 0; n < 40000; ++n) {
      std::string a = text();
      // Near pairs: the same text with one character replaced.
      std::string b = n % 2 == 0 || a.empty() ? text() : a;
      if (n % 2 == 1 && !b.empty()) b[random() % b.size()] = alphabet[random() % alphabet.size()];
      bool fast = true;
      for (char c : a + b) fast = fast && collation.HasFastOrder(codePage.Decode(static_cast<uint8_t>(c)));
      fastPairs += fast;
      for (bool ignoreCase : {false, true}) {
        const int expected = collation.CompareWide(codePage.ToUtf16(a), codePage.ToUtf16(b), ignoreCase);
        ASSERT_EQ(collation.CompareAnsi(a, b, ignoreCase, codePage), expected)
            << "'" << a << "' / '" << b << "' ignoreCase " << ignoreCase;
      }
    }
    // The tables took part: a good share of the pairs never reached ICU.
    EXPECT_GT(fastPairs, 2000);
  }
}

TEST(CollationTest, ContractionsAndSpecialCharactersStayWithTheCollator) {
  const TCollation czech("cs");
  // "ch" is a letter of its own in Czech.
  EXPECT_FALSE(czech.HasFastOrder(u'c') && czech.HasFastOrder(u'h'));
  const TCollation root("");
  EXPECT_FALSE(root.HasFastOrder(u'\0'));
  EXPECT_FALSE(root.HasFastOrder(u'\x01'));      // no weight at all
  EXPECT_FALSE(root.HasFastOrder(u'\u00E4'));    // a with diaeresis: letter plus accent
  EXPECT_FALSE(root.HasFastOrder(u'\u00DF'));    // sharp s expands to two elements
  EXPECT_FALSE(root.HasFastOrder(u'\u20AC'));    // beyond the tables
  EXPECT_TRUE(root.HasFastOrder(u'Z'));
  EXPECT_TRUE(root.HasFastOrder(u'-'));
}

}  // namespace
}  // namespace platform
