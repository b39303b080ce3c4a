// The value functions behind the nodes: LIKE matching, trimming, substrings,
// positions, the rounding words and base64.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/sql/Functions.h"

namespace {

using namespace engine;

// An empty Escape means that no escape character is given, so '!' or any other character in the
// pattern stands for itself.
struct TLikeCase {
  std::string Value;
  std::string Pattern;
  std::optional<char> Escape;
  bool Matches;
};

TEST(ExprFunctions, LikeMatchesWildcardsAndEscapes) {
  // The pattern must cover the whole value, so "a_" does not match "abc", while "%" also takes an
  // empty stretch and "_" needs exactly one character. In "100!%" the escape turns "%" into a
  // literal, which is why "1000" fails.
  const TLikeCase cases[] = {
      {"abc", "a%", {}, true},
      {"abc", "%c", {}, true},
      {"abc", "%", {}, true},
      {"", "%", {}, true},
      {"", "_", {}, false},
      {"", "", {}, true},
      {"abc", "", {}, false},
      {"abc", "a_c", {}, true},
      {"abc", "a_", {}, false},
      {"abc", "___", {}, true},
      {"abc", "____", {}, false},
      {"Smith & Co", "%smith%", {}, false},  // bytes compare with case
      {"BLACKSMITH", "%SMITH%", {}, true},
      {"abcabd", "%abd", {}, true},  // needs the backtrack past the first "ab"
      {"aXbXc", "a%b%c", {}, true},
      {"aXbXd", "a%b%c", {}, false},
      {"abc", "abc%%", {}, true},  // trailing "%" runs match the empty rest
      {"", "%%", {}, true},
      {"100%", "100!%", '!', true},
      {"1000", "100!%", '!', false},
      {"a_b", "a!_b", '!', true},
      {"axb", "a!_b", '!', false},
      {"a!", "a!", '!', true},     // a trailing escape stands for itself
      {"a%b", "a%%b", '%', true},  // "%" as escape: "%%" is a literal "%"
      {"aXb", "a%%b", '%', false},
  };
  for (const TLikeCase& c : cases) {
    // The views are written out to choose between the narrow and the UTF-16 form of the matcher;
    // the last two checks use the wide one.
    EXPECT_EQ(TesLikeMatch(std::string_view(c.Value), std::string_view(c.Pattern), c.Escape), c.Matches)
        << "'" << c.Value << "' LIKE '" << c.Pattern << "'";
  }
  EXPECT_TRUE(TesLikeMatch(std::u16string_view(u"\u00e9t\u00e9"), std::u16string_view(u"_t_"), std::nullopt));
  // An accented letter is not its base letter, so e does not match it; "_" in the line above does,
  // as one character.
  EXPECT_FALSE(TesLikeMatch(std::u16string_view(u"\u00e9t\u00e9"), std::u16string_view(u"e%"), std::nullopt));
}

TEST(ExprFunctions, LikeStaysFastOnPathologicalPatterns) {
  // A matcher that retried every "%" recursively would need ~n^10 steps here and
  // never finish; the bounded one answers at once.
  const std::string value(20000, 'a');
  // The value has no 'b', so every part but the last matches and the failure shows at the very
  // end, where the most backtracking could follow.
  const std::string pattern = "%a%a%a%a%a%a%a%a%a%a%b";
  EXPECT_FALSE(TesLikeMatch(std::string_view(value), std::string_view(pattern), std::nullopt));
  // With a 'b' appended the same pattern matches, so the quick false above is not the result of
  // giving up.
  EXPECT_TRUE(TesLikeMatch(std::string_view(value + "b"), std::string_view(pattern), std::nullopt));
}

TEST(ExprFunctions, TrimSubstringAndPosition) {
  EXPECT_EQ(TesTrim(std::string_view(" \t x y \r\n"), TTesTrimSide::Both), "x y");
  EXPECT_EQ(TesTrim(std::string_view(" \t x y \r\n"), TTesTrimSide::Left), "x y \r\n");
  EXPECT_EQ(TesTrim(std::string_view(" \t x y \r\n"), TTesTrimSide::Right), " \t x y");
  // Trimming removes control characters as well as blanks, so a text made of nothing else becomes
  // empty. White space between other characters stays, as in "x y".
  EXPECT_EQ(TesTrim(std::string_view("\x01\x1f"), TTesTrimSide::Both), "");
  EXPECT_EQ(TesTrim(std::u16string_view(u"  w\u00e9  "), TTesTrimSide::Both), u"w\u00e9");

  struct TSub {
    int64_t Start;
    std::optional<int64_t> Count;
    std::string Result;
  };
  // Positions count from 1. A start below 1 is taken as 1 and does not use up the count: both 0
  // and -5 with a count of 2 give "Am". A count that runs past the end is cut off (9, 5 gives
  // "m"), a start past the end gives empty text, and so does a count of 0 or less. No count means
  // up to the end.
  const TSub subs[] = {{1, 3, "Ams"}, {4, {}, "terdam"}, {0, 2, "Am"}, {-5, 2, "Am"},
                       {9, 5, "m"},   {10, 1, ""},       {3, 0, ""},   {3, -1, ""}};
  for (const TSub& s : subs) {
    EXPECT_EQ(TesSubstring(std::string_view("Amsterdam"), s.Start, s.Count), s.Result) << s.Start;
  }
  EXPECT_EQ(TesSubstring(std::u16string_view(u"\u00e9t\u00e9"), 2, 1), u"t");

  // The text looked for comes first. Six characters precede "dam", so the answer is 7; 0 is
  // reserved for "not found", and empty text is found at 1.
  EXPECT_EQ(TesPosition(std::string_view("dam"), std::string_view("Amsterdam")), 7);
  EXPECT_EQ(TesPosition(std::string_view("x"), std::string_view("Amsterdam")), 0);
  EXPECT_EQ(TesPosition(std::string_view(""), std::string_view("Amsterdam")), 1);
  EXPECT_EQ(TesPosition(std::u16string_view(u"\u00e9"), std::u16string_view(u"t\u00e9")), 2);
}

TEST(ExprFunctions, RoundingWordsAtHalvesAndBetween) {
  struct TRound {
    long double Value;
    int Digits;
    TTesRoundMode Mode;
    long double Result;
  };
  using M = TTesRoundMode;
  // The Half words differ only at an exact half: HalfPos and HalfNeg go towards plus or minus
  // infinity, HalfDown towards zero, HalfUp away from it. The Rnd words move any fraction, so 2.1
  // becomes 3 with RndPos. Negative digits round left of the decimal point: 125 with -1 is scaled
  // to 12.5, goes to the even 12 and comes back as 120, while 135 goes from 13.5 to 140.
  const TRound cases[] =
      {
          {2.5L, 0, M::HalfEven, 2},   {3.5L, 0, M::HalfEven, 4},   {-2.5L, 0, M::HalfEven, -2},
          {2.5L, 0, M::HalfPos, 3},    {-2.5L, 0, M::HalfPos, -2},  {2.5L, 0, M::HalfNeg, 2},
          {-2.5L, 0, M::HalfNeg, -3},  {2.5L, 0, M::HalfDown, 2},   {-2.5L, 0, M::HalfDown, -2},
          {2.5L, 0, M::HalfUp, 3},     {-2.5L, 0, M::HalfUp, -3},   {2.4L, 0, M::HalfUp, 2},
          {2.6L, 0, M::HalfDown, 3},   {2.1L, 0, M::RndPos, 3},     {-2.1L, 0, M::RndPos, -2},
          {2.9L, 0, M::RndNeg, 2},     {-2.1L, 0, M::RndNeg, -3},   {2.9L, 0, M::RndDown, 2},
          {-2.9L, 0, M::RndDown, -2},  {2.1L, 0, M::RndUp, 3},      {-2.1L, 0, M::RndUp, -3},
          {1.1L, 1, M::RndPos, 1.1L},  {1.1L, 1, M::RndNeg, 1.1L},  // whole after scaling: unchanged
          {125, -1, M::HalfEven, 120}, {135, -1, M::HalfEven, 140}, {125, -1, M::HalfUp, 130},
      };
  for (const TRound& c : cases) {
    // Compared within a tolerance, because results such as 1.1 have no exact binary form.
    EXPECT_NEAR(static_cast<double>(TesRound(c.Value, c.Digits, c.Mode)), static_cast<double>(c.Result), 1e-12)
        << static_cast<double>(c.Value) << " digits " << c.Digits << " mode " << static_cast<int>(c.Mode);
  }
  // 2.675 is held just below the half; decimal input still rounds as written.
  EXPECT_NEAR(static_cast<double>(TesRound(2.675, 2, M::HalfUp)), 2.68, 1e-12);
  EXPECT_NEAR(static_cast<double>(TesRound(2.665, 2, M::HalfEven)), 2.66, 1e-12);
}

TEST(ExprFunctions, Base64DecodesAndRejects) {
  // The line break inside the text is skipped, as base64 is often wrapped over several lines.
  const auto hello = TesDecodeBase64("SGVs\r\nbG8=");
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(std::string(hello->begin(), hello->end()), "Hello");
  const auto bytes = TesDecodeBase64("AP8=");
  ASSERT_TRUE(bytes.has_value());
  // The leading zero byte must survive, so the result is compared as bytes and not as a terminated
  // string.
  EXPECT_EQ(*bytes, (std::vector<uint8_t>{0x00, 0xFF}));
  EXPECT_EQ(TesDecodeBase64("AP8")->size(), 2u);  // padding may be left out
  EXPECT_FALSE(TesDecodeBase64("AP*8").has_value());
  // Nothing may follow the padding.
  EXPECT_FALSE(TesDecodeBase64("AP8=A").has_value());
  // One character carries 6 bits, too few for a byte.
  EXPECT_FALSE(TesDecodeBase64("A").has_value());
  // Empty input is a success with no bytes, distinct from the missing value that reports bad
  // input.
  EXPECT_TRUE(TesDecodeBase64("")->empty());
}

TEST(ExprFunctions, RandomStaysInItsRange) {
  bool sawLow = false;
  bool sawHigh = false;
  // The bound itself is excluded, so TesRandom(3) may give 0, 1 or 2. With 2000 draws a fair
  // generator practically cannot miss either end, which keeps the check below steady.
  for (int i = 0; i < 2000; ++i) {
    const int64_t value = TesRandom(3);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 3);
    sawLow = sawLow || value == 0;
    sawHigh = sawHigh || value == 2;
  }
  EXPECT_TRUE(sawLow && sawHigh);
  // A bound of 0 leaves no value in the range; the answer is 0 rather than an error.
  EXPECT_EQ(TesRandom(0), 0);
}

}  // namespace
