// Replays the lexer's fuzz seed corpus through the fuzz entry, so that every test
// run checks the same invariants the fuzzer does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/LexerFuzz.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LexerCorpus, EverySeedScansOrFailsCleanly) {
  const std::filesystem::path folder = std::filesystem::path(ZINDO_SOURCE_DIR) / "fuzz" / "corpus" / "Lexer";
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int seeds = 0;
  int accepted = 0;
  int rejected = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = ReadFile(entry.path());
    ++seeds;
    int64_t tokens = 0;
    EXPECT_NO_THROW(tokens = fuzz::LexerFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        << entry.path();
    (tokens < 0 ? rejected : accepted)++;
  }
  // The corpus holds both texts that scan and texts with every lexical error.
  EXPECT_GE(seeds, 20);
  EXPECT_GE(accepted, 10);
  EXPECT_GE(rejected, 5);
}

TEST(LexerCorpus, EntryReportsTokensAndRejections) {
  const std::string good = "SELECT a, b FROM t WHERE c = :P1 AND d = ?";
  EXPECT_EQ(fuzz::LexerFuzzOne(reinterpret_cast<const uint8_t*>(good.data()), good.size()), 14);
  const std::string bad = "SELECT (1";
  EXPECT_EQ(fuzz::LexerFuzzOne(reinterpret_cast<const uint8_t*>(bad.data()), bad.size()), -1);
}

}  // namespace
