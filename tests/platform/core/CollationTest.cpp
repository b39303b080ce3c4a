#include "platform/core/Collation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/core/BuiltInTables.h"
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
  EXPECT_LT(collation.CompareAnsi(std::string_view("ab\0a", 3), std::string_view("ab\0b", 4), false, codePage), 0);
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
    const char* args[] = {"/proc/self/exe", "--gtest_filter=CollationTest.UserCollationFollowsTheEnvironment", nullptr};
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
  for (const char* locale : {"", "en_US", "de", "cs", "da", "sv", "tr", "fr_CA", "ca", "es@collation=traditional"}) {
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
  EXPECT_FALSE(root.HasFastOrder(u'\x01'));    // no weight at all
  EXPECT_FALSE(root.HasFastOrder(u'\u00E4'));  // a with diaeresis: letter plus accent
  EXPECT_FALSE(root.HasFastOrder(u'\u00DF'));  // sharp s expands to two elements
  EXPECT_FALSE(root.HasFastOrder(u'\u20AC'));  // beyond the tables
  EXPECT_TRUE(root.HasFastOrder(u'Z'));
  EXPECT_TRUE(root.HasFastOrder(u'-'));
  // "l" with a middle dot is one letter in Catalan: the dot leaves the tables, "l"
  // stays in them.
  const TCollation catalan("ca");
  EXPECT_TRUE(root.HasFastOrder(u'l') && catalan.HasFastOrder(u'l'));
  EXPECT_FALSE(root.HasFastOrder(u'\u00B7') || catalan.HasFastOrder(u'\u00B7'));
}

// Random texts over an alphabet heavy in near-equal characters, with near pairs
// (one character replaced) and prefixes, for the checks below.
class TTextPairs {
 public:
  explicit TTextPairs(uint32_t seed) : FRandom(seed) {}
  std::string Text() {
    std::string s(std::uniform_int_distribution<size_t>(0, 7)(FRandom), ' ');
    for (char& c : s) c = Pick();
    return s;
  }
  std::pair<std::string, std::string> Pair(int n) {
    std::string a = Text();
    std::string b;
    switch (n % 4) {
      case 0: b = Text(); break;
      case 1:
        b = a;
        if (!b.empty()) b[FRandom() % b.size()] = Pick();
        break;
      case 2: b = a.substr(0, a.empty() ? 0 : FRandom() % a.size()); break;
      default:
        b = a;
        for (char& c : b)
          if (FRandom() % 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        break;
    }
    return {a, b};
  }

 private:
  char Pick() { return kAlphabet[FRandom() % (sizeof(kAlphabet) - 1)]; }
  static constexpr char kAlphabet[] =
      "aAbBcChHiIsSzZvVwW \x01-'.,_09\t"
      "\xE4\xC4\xE9\xC9\xE5\xF6\xFC\xDF\xE6\xB7\xF1\xA0\x9F\xB1";
  std::mt19937 FRandom;
};

int MemoryOrder(const std::string& a, const std::string& b) { return Sign(a.compare(b)); }

TEST(CollationTest, SortKeysOrderAsTheComparison) {
  const TCodePage codePage("windows-1252");
  using TForm = TCollation::TSortKeyForm;
  for (const char* locale : {"", "de", "cs", "sv", "fr_CA"}) {
    SCOPED_TRACE(locale);
    const TCollation collation(locale);
    TTextPairs pairs(7 + static_cast<uint32_t>(std::string(locale).size()));
    int rankPairs = 0;
    for (int n = 0; n < 12000; ++n) {
      const auto [a, b] = pairs.Pair(n);
      for (bool ignoreCase : {false, true}) {
        const int expected = collation.CompareAnsi(a, b, ignoreCase, codePage);
        std::string keyA = "x";
        std::string keyB = "x";
        ASSERT_TRUE(collation.AppendSortKey(TForm::Collator, a, ignoreCase, codePage, keyA));
        ASSERT_TRUE(collation.AppendSortKey(TForm::Collator, b, ignoreCase, codePage, keyB));
        ASSERT_EQ(MemoryOrder(keyA, keyB), expected) << "'" << a << "' / '" << b << "' ignoreCase " << ignoreCase;
        if (expected != 0) {
          ASSERT_NE(keyA.compare(0, keyB.size(), keyB), 0) << "a key is a prefix of another";
        }

        bool ranked = true;
        for (char c : a + b) ranked = ranked && collation.HasFastOrder(codePage.Decode(static_cast<uint8_t>(c)));
        std::string rankA;
        std::string rankB;
        const bool madeA = collation.AppendSortKey(TForm::Ranks, a, ignoreCase, codePage, rankA);
        const bool madeB = collation.AppendSortKey(TForm::Ranks, b, ignoreCase, codePage, rankB);
        ASSERT_EQ(madeA && madeB, ranked);
        if (!madeA) {
          ASSERT_TRUE(rankA.empty());
        }
        if (!ranked) continue;
        ++rankPairs;
        ASSERT_EQ(MemoryOrder(rankA, rankB), expected) << "'" << a << "' / '" << b << "' ignoreCase " << ignoreCase;
        if (expected != 0) {
          ASSERT_NE(rankA.compare(0, rankB.size(), rankB), 0) << "a key is a prefix of another";
        }
      }
    }
    EXPECT_GT(rankPairs, 1000);
  }
}

TEST(CollationTest, NameEqualityAgreesWithTheComparison) {
  const TCodePage codePage("windows-1252");
  const TCollation collation("");
  // Ignorable control characters, different lengths, case and accents.
  const std::pair<const char*, const char*> fixed[] = {{"a\x01"
                                                        "b",
                                                        "ab"},
                                                       {"Name", "NAME"},
                                                       {"name", "names"},
                                                       {"", ""},
                                                       {"", "\x01"},
                                                       {"caf\xE9", "CAF\xC9"},
                                                       {"cafe", "caf\xE9"},
                                                       {"zip-code", "zipcode"},
                                                       {"Stra\xDF"
                                                        "e",
                                                        "STRASSE"}};
  for (const auto& [a, b] : fixed) {
    EXPECT_EQ(collation.EqualWithoutCase(a, b, codePage), collation.CompareAnsi(a, b, true, codePage) == 0)
        << "'" << a << "' / '" << b << "'";
  }
  EXPECT_TRUE(
      collation.EqualWithoutCase("a\x01"
                                 "b",
                                 "ab", codePage));
  EXPECT_TRUE(collation.EqualWithoutCase("CompanyOrName", "COMPANYORNAME", codePage));
  EXPECT_FALSE(collation.EqualWithoutCase("name", "names", codePage));
  for (const char* locale : {"", "sv", "tr"}) {
    SCOPED_TRACE(locale);
    const TCollation local(locale);
    TTextPairs pairs(99);
    int equal = 0;
    for (int n = 0; n < 20000; ++n) {
      const auto [a, b] = pairs.Pair(n);
      const bool expected = local.CompareAnsi(a, b, true, codePage) == 0;
      equal += expected;
      ASSERT_EQ(local.EqualWithoutCase(a, b, codePage), expected) << "'" << a << "' / '" << b << "'";
    }
    EXPECT_GT(equal, 1000);
  }
}

// Longer texts (the equality test reads them eight bytes at a time), printable
// ASCII or not, of equal and of different lengths.
TEST(CollationTest, NameEqualityOfLongTextsAgreesWithTheComparison) {
  const TCodePage codePage("windows-1252");
  for (const char* locale : {"", "sv", "cs"}) {
    SCOPED_TRACE(locale);
    const TCollation local(locale);
    TTextPairs pairs(31);
    int equal = 0;
    for (int n = 0; n < 6000; ++n) {
      auto [a, b] = pairs.Pair(n);
      const auto [c, d] = pairs.Pair(n + 1);
      // the same prefix on both, so that long pairs are often near-equal
      const std::string prefix = n % 3 == 0 ? "CompanyOrName" : n % 3 == 1 ? "street" + c : c + d + c;
      a = prefix + a;
      b = (n % 2 ? prefix : prefix + "_1") + b;
      const bool expected = local.CompareAnsi(a, b, true, codePage) == 0;
      equal += expected;
      ASSERT_EQ(local.EqualWithoutCase(a, b, codePage), expected) << "'" << a << "' / '" << b << "'";
    }
    EXPECT_GT(equal, 300);
  }
  const TCollation root("");
  EXPECT_FALSE(root.EqualWithoutCase("companyorname", "companyorname_1", codePage));
  EXPECT_TRUE(root.EqualWithoutCase("CompanyOrName-Street", "companyorname-street", codePage));
  EXPECT_TRUE(root.EqualWithoutCase("companyorname\x01", "COMPANYORNAME", codePage));
  // a control byte inside the first eight
  EXPECT_EQ(root.EqualWithoutCase("comp\x7F"
                                  "anyorname",
                                  "COMPANYORNAME", codePage),
            root.CompareAnsi("comp\x7F"
                             "anyorname",
                             "COMPANYORNAME", true, codePage) == 0);
}

// A name set finds a name exactly when SameName would find it among the names
// added, whether the names have rank keys or need the collator.
TEST(CollationTest, NameSetAgreesWithSameName) {
  TNameSet fixed;
  for (const char* name : {"id", "Contacts",
                           "a\x01"
                           "b",
                           "zip-code", "caf\xE9"})
    fixed.Add(name);
  const std::pair<const char*, bool> probes[] = {{"ID", true},    {"contacts", true}, {"ab", true},
                                                 {"AB", true},    {"zipcode", false}, {"CAF\xC9", true},
                                                 {"cafe", false}, {"contact", false}, {"", false}};
  for (const auto& [name, found] : probes) {
    EXPECT_EQ(fixed.Contains(name), found) << "'" << name << "'";
  }
  TTextPairs pairs(7);
  int equal = 0;
  for (int n = 0; n < 5000; ++n) {
    const auto [a, b] = pairs.Pair(n);
    const auto [c, d] = pairs.Pair(n + 5000);
    TNameSet set;
    set.Add(a);
    set.Add(c);
    const bool expected = SameName(a, b) || SameName(c, b);
    equal += expected;
    ASSERT_EQ(set.Contains(b), expected) << "'" << a << "', '" << c << "' / '" << b << "'";
  }
  EXPECT_GT(equal, 100);

  // equal names hash alike, in every locale's tables
  const TCodePage codePage("windows-1252");
  for (const char* locale : {"", "sv", "cs"}) {
    SCOPED_TRACE(locale);
    const TCollation local(locale);
    int hashedEqual = 0;
    for (int n = 0; n < 5000; ++n) {
      const auto [a, b] = pairs.Pair(n);
      uint64_t x = 0;
      uint64_t y = 0;
      if (!local.NameHash(a, codePage, x) || !local.NameHash(b, codePage, y)) continue;
      if (local.EqualWithoutCase(a, b, codePage)) {
        ++hashedEqual;
        ASSERT_EQ(x, y) << "'" << a << "' / '" << b << "'";
      }
    }
    EXPECT_GT(hashedEqual, 50);
  }
  uint64_t hash = 0;
  EXPECT_FALSE(
      TCollation("").NameHash("a\x01"
                              "b",
                              codePage, hash));
}

// The rank tables that come with the program are the ones the collators give,
// for every locale they cover; stored index keys depend on it.
TEST(CollationTest, BuiltInRankTablesEqualTheCollators) {
  const std::vector<std::string_view> ids = builtin::LocaleIds();
  ASSERT_NE(std::find(ids.begin(), ids.end(), ""), ids.end());
  for (const std::string_view id : ids) {
    SCOPED_TRACE(std::string(id));
    ASSERT_NE(builtin::FindRanks(id), nullptr);
    const builtin::TRankTable builtIn = TCollation(id).RankTable();
    const builtin::TRankTable collator = TCollation(id, TCollation::TRankSource::Collator).RankTable();
    EXPECT_EQ(builtIn.SecondaryBackwards, collator.SecondaryBackwards);
    for (int level = 0; level < 3; ++level) EXPECT_EQ(builtIn.RankBytes[level], collator.RankBytes[level]);
    for (int unit = 0; unit < builtin::kRankUnits; ++unit) {
      for (int level = 0; level < 3; ++level) {
        ASSERT_EQ(builtIn.Ranks[unit][level], collator.Ranks[unit][level]) << "unit " << unit << " level " << level;
      }
    }
  }
}

// With built-in tables the collators are opened only when a comparison needs
// them, and then answer as a collation built from them from the start.
TEST(CollationTest, BuiltInTablesOpenTheCollatorsOnlyWhenNeeded) {
  const TCodePage codePage("windows-1252");
  const TCollation lazy("");
  const TCollation eager("", TCollation::TRankSource::Collator);
  EXPECT_TRUE(eager.CollatorsOpen());
  EXPECT_FALSE(lazy.CollatorsOpen());
  EXPECT_LT(lazy.CompareAnsi("apple", "Banana", false, codePage), 0);
  EXPECT_TRUE(lazy.EqualWithoutCase("Smith", "SMITH", codePage));
  std::string key;
  EXPECT_TRUE(lazy.AppendSortKey(TCollation::TSortKeyForm::Ranks, "Zindo", true, codePage, key));
  EXPECT_FALSE(lazy.CollatorsOpen());
  // A control byte has no ranks of its own: ICU decides.
  EXPECT_EQ(lazy.CompareAnsi("a"
                             "b",
                             "ab", false, codePage),
            eager.CompareAnsi("a"
                              "b",
                              "ab", false, codePage));
  EXPECT_TRUE(lazy.CollatorsOpen());
  TTextPairs pairs(11);
  for (int n = 0; n < 4000; ++n) {
    const auto [a, b] = pairs.Pair(n);
    for (bool ignoreCase : {false, true}) {
      ASSERT_EQ(lazy.CompareAnsi(a, b, ignoreCase, codePage), eager.CompareAnsi(a, b, ignoreCase, codePage))
          << "'" << a << "' / '" << b << "' ignoreCase " << ignoreCase;
      std::string lazyKey;
      std::string eagerKey;
      lazy.AppendSortKey(TCollation::TSortKeyForm::Collator, a, ignoreCase, codePage, lazyKey);
      eager.AppendSortKey(TCollation::TSortKeyForm::Collator, a, ignoreCase, codePage, eagerKey);
      ASSERT_EQ(lazyKey, eagerKey);
    }
  }
  EXPECT_EQ(lazy.VersionTag(), eager.VersionTag());
}

// A probe readied once orders as the collator, either way round, with and without
// case: over plain printable text (the probe's quickest path), over text with
// accents, control bytes and the letters of contractions, long and short, in
// locales with contractions and backwards accents and in two code pages.
TEST(CollationTest, ProbesOrderAsTheCollator) {
  const TCodePage western("windows-1252");
  const TCodePage central("ISO-8859-2");
  std::mt19937 random(1217);
  const std::string printable = "aAbBcChHlLsSzZ -'.,09&";
  auto plain = [&] {
    std::string s(random() % 24, ' ');
    for (char& c : s) c = printable[random() % printable.size()];
    return s;
  };
  for (const char* locale : {"", "de", "cs", "da", "sv", "fr_CA", "ca"}) {
    SCOPED_TRACE(locale);
    const TCollation collation(locale);
    TTextPairs pairs(41);
    int rankedPairs = 0;
    for (int n = 0; n < 16000; ++n) {
      auto [a, b] = pairs.Pair(n);
      switch (n % 5) {
        case 0:
          a = plain();
          b = plain();
          break;
        case 1:
          b = a = plain();
          if (!b.empty()) b[random() % b.size()] = printable[random() % printable.size()];
          break;
        case 2:
          a = "Jansen Installatie" + a;
          b = "Jansen Installatie" + b;
          break;
        default: break;
      }
      const TCodePage& codePage = n % 4 == 3 ? central : western;
      bool ranked = true;
      for (char c : a + b) ranked = ranked && collation.HasFastOrder(codePage.Decode(static_cast<uint8_t>(c)));
      rankedPairs += ranked;
      const TCollation::TAnsiProbe probeA = collation.PrepareAnsi(a, codePage);
      const TCollation::TAnsiProbe probeB = collation.PrepareAnsi(b, codePage);
      ASSERT_EQ(probeA.Text(), a);
      for (bool ignoreCase : {false, true}) {
        const int expected = collation.CompareWide(codePage.ToUtf16(a), codePage.ToUtf16(b), ignoreCase);
        ASSERT_EQ(collation.CompareAnsi(probeA, b, ignoreCase), expected)
            << codePage.Name() << " '" << a << "' / '" << b << "' ignoreCase " << ignoreCase;
        ASSERT_EQ(collation.CompareAnsi(probeB, a, ignoreCase), -expected)
            << codePage.Name() << " '" << b << "' / '" << a << "' ignoreCase " << ignoreCase;
      }
    }
    // Both paths took part: many pairs were ranked throughout, many were not.
    EXPECT_GT(rankedPairs, 3000);
    EXPECT_LT(rankedPairs, 14000);
  }
}

// The byte tables are kept per code page: switching between code pages whose
// bytes mean different characters must follow the code page of each call.
TEST(CollationTest, EachCodePageOrdersByItsOwnCharacters) {
  const TCodePage western("windows-1252");
  const TCodePage central("ISO-8859-2");
  const TCollation collation("");
  // 0xB1 is a plus-minus sign in one and a with ogonek in the other.
  ASSERT_NE(western.Decode(0xB1), central.Decode(0xB1));
  TTextPairs pairs(5);
  for (int n = 0; n < 6000; ++n) {
    const auto [a, b] = pairs.Pair(n);
    const TCodePage& codePage = n % 3 == 0 ? western : central;
    for (bool ignoreCase : {false, true}) {
      const int expected = collation.CompareWide(codePage.ToUtf16(a), codePage.ToUtf16(b), ignoreCase);
      ASSERT_EQ(collation.CompareAnsi(a, b, ignoreCase, codePage), expected)
          << codePage.Name() << " '" << a << "' / '" << b << "' ignoreCase " << ignoreCase;
    }
    ASSERT_EQ(collation.EqualWithoutCase(a, b, codePage),
              collation.CompareWide(codePage.ToUtf16(a), codePage.ToUtf16(b), true) == 0);
  }
  // Plus-minus sorts among the symbols, a with ogonek right after a.
  EXPECT_LT(collation.CompareAnsi("\xB1", "b", false, central), 0);
  EXPECT_GT(collation.CompareAnsi("\xB1", "a", false, central), 0);
  EXPECT_LT(collation.CompareAnsi("\xB1", "a", false, western), 0);
}

}  // namespace
}  // namespace platform
