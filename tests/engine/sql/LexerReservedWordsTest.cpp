// The reserved-word table: its size, the codes the parser relies on, and lookup.
#include "engine/sql/ReservedWords.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/sql/Lexer.h"

namespace engine {
namespace {

// Checks the reserved-word table in both directions: TesLookupKeyword turns a word into its code
// and TesReservedWord turns the code back into the word. Codes 1 to 291 must survive the round
// trip, while entry zero holds a word that lookup reports as kwNone. The lexer is used once, to
// show that this word scans as an ordinary name.
TEST(LexerReservedWords, CodesTheParserNames) {
  struct TCase {
    const char* Word;
    uint16_t Code;
  };
  const TCase cases[] = {
      {"ACTION", 1},  {"ALTER", 5},      {"COMMIT", 36},  {"CREATE", 45},    {"DELETE", 62},  {"DISTINCT", 68},
      {"DROP", 71},   {"INSERT", 108},   {"ORDER", 151},  {"ROLLBACK", 173}, {"SELECT", 179}, {"TABLE", 194},
      {"TOP", 202},   {"UNIQUE", 210},   {"UPDATE", 212}, {"PASSWORD", 230}, {"INDEX", 237},  {"RENAME", 259},
      {"START", 260}, {"TRUNCATE", 266}, {"RNDUP", 291},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TesLookupKeyword(c.Word), c.Code) << c.Word;
    EXPECT_EQ(TesReservedWord(c.Code), c.Word) << c.Code;
  }
  EXPECT_EQ(kwAlter, 5);
  EXPECT_EQ(kwSelect, 179);
  EXPECT_EQ(kwTruncate, 266);
  EXPECT_EQ(kwEndExec, 74);
}

TEST(LexerReservedWords, EveryEntryAfterTheFirstIsFoundInAnyCase) {
  EXPECT_EQ(TesReservedWordCount, 292);
  std::set<std::string> seen;
  for (uint16_t code = 1; code < TesReservedWordCount; ++code) {
    const std::string word(TesReservedWord(code));
    ASSERT_FALSE(word.empty()) << code;
    // A word entered twice could give back only one of its two codes.
    EXPECT_TRUE(seen.insert(word).second) << "twice: " << word;
    std::string lower = word;
    // The cast matters because tolower is undefined for negative char values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(TesLookupKeyword(word), code) << word;
    EXPECT_EQ(TesLookupKeyword(lower), code) << lower;
  }
}

TEST(LexerReservedWords, EntryZeroAndOtherWordsAreNotReserved) {
  ASSERT_FALSE(TesReservedWord(0).empty());
  const std::string entryZero(TesReservedWord(0));
  // SELECTX, ORDE and the trailing blank show that only a whole word matches, not a beginning or a
  // near miss.
  for (const std::string& word :
       {entryZero, std::string("absolute"), std::string("companyorname"), std::string("SELECTX"), std::string(""),
        std::string("ORDE"), std::string("order "), std::string(300, 'A')}) {
    EXPECT_EQ(TesLookupKeyword(word), kwNone) << word;
  }
  EXPECT_TRUE(TesReservedWord(kwNone).empty());
  TTesLexer lexer(entryZero, {});
  EXPECT_EQ(lexer.Statement(0).Tokens.at(0).Kind, ttWord);
}

TEST(LexerReservedWords, LocaleLettersDoNotMakeAKeyword) {
  // Only ASCII letters fold: a dotless or accented letter keeps the word a name.
  EXPECT_EQ(TesLookupKeyword("\xC4\xB1n"), kwNone);  // dotless i + n
  EXPECT_EQ(TesLookupKeyword("s\xE9lect"), kwNone);
  // Mixed-case ASCII still folds, in contrast to the two words above.
  EXPECT_EQ(TesLookupKeyword("iN"), kwIn);
}

}  // namespace
}  // namespace engine
