// Replays the expression fuzz seed corpus through the fuzz entry, so that every
// test run checks the invariants the fuzzer checks.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/ExpressionFuzz.h"

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int64_t RunEntry(const std::string& text) {
  return fuzz::ExpressionFuzzOne(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(ExprCorpus, EverySeedParsesOrFailsCleanly) {
  const std::filesystem::path folder = std::filesystem::path(ZINDO_SOURCE_DIR) / "fuzz" / "corpus" / "Expression";
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int seeds = 0;
  int parsed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++seeds;
    int64_t conditions = 0;
    EXPECT_NO_THROW(conditions = RunEntry(ReadFile(entry.path()))) << entry.path();
    parsed += conditions > 0 ? 1 : 0;
  }
  EXPECT_GE(seeds, 25);
  EXPECT_GE(parsed, 20);
}

TEST(ExprCorpus, EntryCountsParsedConditions) {
  EXPECT_EQ(RunEntry("a = 1; b = 'x'; c < 0"), 3);
  EXPECT_EQ(RunEntry("a = ; b = 1"), 1);
  EXPECT_EQ(RunEntry("a = (1"), -1);
  // Errors that are not the engine's would escape the entry; these must not.
  EXPECT_NO_THROW(RunEntry("x = 1 AND nosuch = 2 AND 1 / 0 = 1 AND SQRT(-1) = 1"));
}

}  // namespace
